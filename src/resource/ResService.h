#pragma once
// The asynchronous resource service. Only what the launch calls exists yet.
#include <string>

namespace kiln {

class ResService {
 public:
  static ResService* getInstance();
  static void destroyInstance();
  // Opens the main resource package inside the application package.
  bool OpenAssetsPak(const std::string& path);
};

}  // namespace kiln
