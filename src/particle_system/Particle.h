#pragma once
// One simulated element. Emitters derive from it so that a technique can fly
// copies of an emitter around as particles (emitted emitters).
#include <cstdint>

#include "engine/core/Geometry.h"
#include "engine/core/Mat4.h"

namespace kiln {

class ParticleEmitter;

struct Particle {
  enum Type : int32_t { Visual = 0, EmittedEmitter = 1 };

  virtual ~Particle() = default;

  int32_t particleType = Visual;
  Vec3 position;         // world space, or technique space when the technique is local
  Vec3 direction;        // velocity, units per second
  float timeToLive = 10;
  float totalTimeToLive = 10;
  bool liveForever = false;  // its time to live restarts instead of running out
  float rotation = 0;        // degrees
  Color4F colour;
  bool enabled = true;
  float width = 0, height = 0, depth = 0;
  ParticleEmitter* emitter = nullptr;        // borrowed: the emitter that made it, cleared when that goes
  float texRect[4] = {0, 0, 1, 1};           // left u, top v, right u, bottom v
  int32_t rendererSlot = -1;                 // renderer-owned object bound to it, -1 = none
  int32_t startFrame = -1;                   // texture animation; not reset at emission

  bool isEmittedEmitter() const { return particleType == EmittedEmitter; }
};

}  // namespace kiln
