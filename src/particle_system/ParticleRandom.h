#pragma once
// The one generator behind all particle randomness: the 48-bit linear
// congruential sequence of the C library's srand48/lrand48, kept here so a
// seed gives the same effects on every target (and kiln-host
// --particle-seed makes runs repeatable). Main thread only.
#include <cstdint>

namespace kiln {

class ParticleRandom {
 public:
  // As srand48(seed): the state becomes (seed << 16) | 0x330E.
  static void seed(uint32_t seed);
  // As lrand48(): the next non-negative 31-bit number.
  static int32_t next();
  // next() x 2^-31: uniform in [0, 1).
  static float unit();
  // Uniform in [low, high).
  static float range(float low, float high) { return low + (high - low) * unit(); }

 private:
  static uint64_t state_;
};

}  // namespace kiln
