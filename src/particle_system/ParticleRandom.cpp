#include "particle_system/ParticleRandom.h"

namespace kiln {
namespace {
constexpr uint64_t kMultiplier = 0x5DEECE66DULL;
constexpr uint64_t kIncrement = 0xB;
constexpr uint64_t kMask = (1ULL << 48) - 1;
}  // namespace

// The C library's state before any srand48 call.
uint64_t ParticleRandom::state_ = 0x1234ABCD330EULL;

void ParticleRandom::seed(uint32_t seed) { state_ = ((static_cast<uint64_t>(seed) << 16) | 0x330E) & kMask; }

int32_t ParticleRandom::next() {
  state_ = (kMultiplier * state_ + kIncrement) & kMask;
  return static_cast<int32_t>(state_ >> 17);
}

float ParticleRandom::unit() {
  const float r = static_cast<float>(static_cast<double>(next()) * (1.0 / 2147483648.0));
  return r < 1.0f ? r : 0.99999994f;  // rounding to float must not reach 1
}

}  // namespace kiln
