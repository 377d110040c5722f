// kiln-host: runs the library as the Android activity would, headless.
#include <csignal>
#include <cstdio>

#include "HostRunner.h"
#include "engine/yvsdk/FakeVoiceScript.h"

#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_signalled = 0;

// The first SIGINT/SIGTERM ends the engine the orderly way (the running
// script is interrupted); a second one exits at once.
void onSignal(int signal) {
  if (g_signalled) _exit(128 + signal);
  g_signalled = signal;
  kiln::host::HostRunner::requestStop(signal);
}
}  // namespace

int main(int argc, char** argv) {
  kiln::host::HostOptions options;
  std::string error;
  bool help = false;
  if (!kiln::host::parseHostOptions(argc, argv, options, error, help)) {
    std::fprintf(stderr, "kiln-host: %s\n%s", error.c_str(), kiln::host::hostUsage());
    return 2;
  }
  if (help) {
    std::fputs(kiln::host::hostUsage(), stdout);
    return 0;
  }
  if (!options.voiceScript.empty() && !YVSDK::fake::loadScriptFile(options.voiceScript, error)) {
    std::fprintf(stderr, "kiln-host: %s\n", error.c_str());
    return 2;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::signal(SIGPIPE, SIG_IGN);
  kiln::host::HostRunner runner(options);
  return runner.run();
}
