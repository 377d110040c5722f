#pragma once
// Warnings about particle scripts that the engine silently tolerates
// (unregistered types, unrecognised keys, unknown dynamic kinds, dynamic
// text without a prefix). Nothing listens in the game; the script checker
// installs a sink while it reads. Main thread only.
#include <string>

namespace kiln {

class ParticleDiagnostics {
 public:
  virtual ~ParticleDiagnostics() = default;
  virtual void warn(const std::string& message) = 0;

  // The sink in use (null: warnings are dropped); returns the previous one.
  static ParticleDiagnostics* install(ParticleDiagnostics* sink);
  static void report(const std::string& message);
};

}  // namespace kiln
