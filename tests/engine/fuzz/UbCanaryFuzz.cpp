// Undefined behaviour on purpose for one input ("UB!!"): fuzz.ub_is_fatal
// checks that the fuzz tree stops on it instead of reporting and going on.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 4 && std::memcmp(data, "UB!!", 4) == 0) {
    volatile int big = INT_MAX;
    const int sum = big + static_cast<int>(data[3]);  // signed overflow
    return sum == 0 ? 1 : 0;
  }
  return 0;
}
