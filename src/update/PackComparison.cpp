#include "update/PackComparison.h"

#include <algorithm>
#include <limits>

#include "update/Md5.h"

namespace kiln {
namespace {

int32_t clampToInt32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A configuration version one below the pack's, saturating.
int32_t cfgBefore(const PackInfo& pack) { return clampToInt32(static_cast<int64_t>(pack.cfgVersion) - 1); }

}  // namespace

PackComparison comparePackLists(const PackVersionFile& local, const PackVersionFile& remote) {
  int32_t v = local.maxVersion;
  int32_t c = local.cfgVersion;
  const int32_t m = local.mapVersion;

  PackInfo lastRead{};  // the local record read last: the latest pack, then each pack the walk finds
  if (local.GetLatestPack(lastRead)) {
    v = lastRead.version;
    c = lastRead.cfgVersion;
    if (v != 0) {
      // 64-bit, so that a walk reaching INT32_MAX ends instead of wrapping.
      for (int64_t i = local.firstVersion; i <= v; ++i) {
        PackInfo mine{};
        PackInfo theirs{};
        const bool haveMine = local.GetPack(static_cast<int32_t>(i), mine);
        if (haveMine) lastRead = mine;
        const bool haveTheirs = haveMine && remote.GetPack(static_cast<int32_t>(i), theirs);
        if (haveMine && haveTheirs) {
          if (md5TextEquals(packText(mine.md5), packText(theirs.md5))) continue;
          v = clampToInt32(i - 1);
          c = cfgBefore(mine);
          break;
        }
        v = lastRead.version;
        c = cfgBefore(lastRead);
        break;
      }
    }
  }

  PackComparison out;
  out.clearLocalAbove = v != local.maxVersion;
  out.keepVersion = v;
  out.effectiveVersion = std::max(v, 0);
  out.effectiveCfgVersion = std::max(c, 0);
  out.effectiveMapVersion = std::max(m, 0);
  remote.GetDiffPacks(out.effectiveVersion, out.jobs);
  return out;
}

}  // namespace kiln
