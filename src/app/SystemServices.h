#pragma once
// The system's services that live with the director: created while the
// director initialises (each one's per-frame update scheduled at the system
// priority, in order), started when the view is set, stopped at the purge.
namespace kiln {

class SystemServices {
 public:
  static void onDirectorInit();
  static void onViewSet();
  static void onDirectorPurge();
  // The registries drop what nothing references any more.
  static void recycleCache();
  // Reroutes the file utilities' reads through the system's formats.
  static void installFileHooks();
};

}  // namespace kiln
