// kiln-host with kill points, for the update tests that end a run abruptly:
//   KILN_KILL_AT_IO=N     ends the process (_exit(77)) just before the Nth
//                         disk-changing operation of the resource packages
//   KILN_KILL_ON_LOG=TEXT ends it when a log line containing TEXT is written
//   KILN_IO_COUNT_FILE=F  writes the number of package operations to F at exit
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "HostRunner.h"
#include "engine/core/Log.h"
#include "resource/PackageFile.h"

namespace {

long g_killAt = 0;
long g_count = 0;

bool countAndMaybeDie(zp::IoOp, const char*) {
  ++g_count;
  if (g_killAt > 0 && g_count == g_killAt) _exit(77);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  kiln::host::HostOptions options;
  std::string error;
  bool help = false;
  if (!kiln::host::parseHostOptions(argc, argv, options, error, help) || help) {
    std::fprintf(stderr, "update_child_host: %s\n", error.c_str());
    return 2;
  }
  if (const char* at = std::getenv("KILN_KILL_AT_IO")) g_killAt = std::atol(at);
  zp::setIoHook(&countAndMaybeDie);
  if (const char* text = std::getenv("KILN_KILL_ON_LOG"); text && *text) {
    const std::string needle = text;
    kiln::addLogListener([needle](std::string_view line) {
      if (line.find(needle) != std::string_view::npos) _exit(78);
    });
  }
  std::signal(SIGPIPE, SIG_IGN);
  int status = 0;
  {
    kiln::host::HostRunner runner(options);
    status = runner.run();
  }
  if (const char* file = std::getenv("KILN_IO_COUNT_FILE")) {
    if (FILE* f = std::fopen(file, "w")) {
      std::fprintf(f, "%ld\n", g_count);
      std::fclose(f);
    }
  }
  return status;
}
