// The voice service script parser on arbitrary bytes: an error or a script,
// never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/yvsdk/FakeVoiceScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  YVSDK::fake::Script script;
  std::string error;
  const bool ok = YVSDK::fake::parseScript(std::string(reinterpret_cast<const char*>(data), size), script, error);
  if (!ok && error.rfind("line ", 0) != 0) __builtin_trap();
  return 0;
}
