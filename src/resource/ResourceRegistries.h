#pragma once
// The resource registries the director holds: the sprite, skeleton and mesh
// registries are held while the director initialises, right after the
// resource service and the texture decoder. Each held registry's update
// runs every frame at the system priority, in the order they were held;
// RecycleRes reaches every one when the application goes to the
// background; the director's purge destroys their objects (last held
// first, so that a kind can still release what it holds in an earlier
// registry) before the resource service stops.
//
// A further kind (the 2D skeletal data registry, test kinds) joins by
// hold(). Main thread only.
#include <vector>

namespace kiln {

class ResObjManager;

class ResourceRegistries {
 public:
  // Takes a reference and schedules the registry's update after everything
  // scheduled at the system priority so far. Holding one twice does nothing.
  static void hold(ResObjManager* registry);
  static bool isHeld(const ResObjManager* registry);
  static const std::vector<ResObjManager*>& held();

  // RecycleRes on each held registry.
  static void RecycleRes();
  // cleanErrorResObj on each held registry.
  static void cleanErrorResObj();
  // Unschedules every registry, DestroyAll on each (last held first) and
  // drops the references.
  static void releaseAll();
};

}  // namespace kiln
