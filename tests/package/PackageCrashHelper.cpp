// Patches SOURCE into TARGET and closes both; with KILN_PACKAGE_KILL_AT=N the
// process ends abruptly (_exit(77)) just before its Nth disk-changing
// operation, as if killed there. Prints the number of operations it made.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "resource/Package.h"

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
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TARGET SOURCE\n", argv[0]);
    return 2;
  }
  if (const char* at = std::getenv("KILN_PACKAGE_KILL_AT")) g_killAt = std::atol(at);
  zp::setIoHook(&countAndMaybeDie);
  zp::IPackage* target = zp::open(argv[1], 0);
  zp::IPackage* source = zp::open(argv[2], zp::OPEN_READONLY);
  if (!target || !source) return 3;
  const bool ok = target->patch(source, nullptr, nullptr, false);
  zp::close(source);
  zp::close(target);
  std::printf("%ld\n", g_count);
  return ok ? 0 : 4;
}
