#pragma once
// The version comparison of the pack-level update: how far the local pack
// list agrees with the remote one, and which remote packs the client lacks.
// A pure function of the two lists, so the version manager can check the
// resulting jobs before it changes anything.
#include <cstdint>
#include <vector>

#include "update/PackInfo.h"
#include "update/PackVersionFile.h"

namespace kiln {

struct PackComparison {
  // The last local version that agrees with the remote list; the local packs
  // above it are dirty. Clamped to at least 0, like the two below.
  int32_t effectiveVersion = 0;
  int32_t effectiveCfgVersion = 0;
  int32_t effectiveMapVersion = 0;
  // The walk's version differs from the local maxVersion: the local list is
  // to be cut back to keepVersion (clearDirtyData), the unclamped version.
  bool clearLocalAbove = false;
  int32_t keepVersion = 0;
  // One PackKindDiff job per remote version above effectiveVersion.
  std::vector<DiffPackInfo> jobs;
};

// Walks the local packs from the local firstVersion while both lists hold
// each version with the same digest. The first version whose digests differ
// makes the one before it effective; a version either list lacks ends the
// walk at the last local pack read (that version itself when only the remote
// list lacks it). The walk takes at most one step per local pack, whatever
// the version numbers.
PackComparison comparePackLists(const PackVersionFile& local, const PackVersionFile& remote);

}  // namespace kiln
