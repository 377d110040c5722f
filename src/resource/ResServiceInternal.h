#pragma once
// Helpers shared by the resource service's source files.
#include <cstdint>
#include <string>

namespace kiln::resservice {

// The HTTP layer's process-wide set-up and clean-up, paired per service.
void httpGlobalInit();
void httpGlobalCleanup();

// Has the script global `function` called with `argument` on the main
// thread (posted through the scheduler when called from a worker).
void postScriptCall(const char* function, const std::string& argument);

// The transfer layer's progress function: hands (bytes since the last
// report, total) to the service's relay; never asks the transfer to stop.
int relayProgress(void* service, uint32_t bytesSinceLastReport, uint32_t total);

}  // namespace kiln::resservice
