#pragma once
// Helpers shared by the resource service's source files.
#include <string>

namespace kiln::resservice {

// The HTTP layer's process-wide set-up and clean-up, paired per service.
void httpGlobalInit();
void httpGlobalCleanup();

// Has the script global `function` called with `argument` on the main
// thread (posted through the scheduler when called from a worker).
void postScriptCall(const char* function, const std::string& argument);

}  // namespace kiln::resservice
