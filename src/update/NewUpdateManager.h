#pragma once
// The file-level updater. Only what the launch and the shutdown call exists yet.
namespace kiln {

class NewUpdateManager {
 public:
  static NewUpdateManager* getInstance();
  static void releaseInstance();
  static bool hasInstance();
  // Builds the updater's list of local files.
  bool InitLocalFiles();
};

}  // namespace kiln
