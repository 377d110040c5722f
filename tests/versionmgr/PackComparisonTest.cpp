// The version comparison as a table: local and remote lists, and what the
// walk makes of them.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "update/PackComparison.h"

namespace kiln {
namespace {

// cfg may be left out of a row and is then 0. md5 is a borrowed pointer, so the string behind it
// must live until listOf has copied the text.
struct P {
  int32_t version;
  const char* md5;
  int32_t cfg = 0;
};

std::string digest(char c) { return std::string(32, c); }

// Builds one side of a comparison. maxVersion is given separately from the packs, so a list can be
// empty and still claim a version, as a fresh install does with listOf({}, 3, 7, 2).
PackVersionFile listOf(const std::vector<P>& packs, int32_t maxVersion, int32_t cfg = 0, int32_t map = 0,
                       int32_t firstVersion = -1) {
  PackVersionFile f;
  for (const P& p : packs) {
    PackInfo info{};
    info.version = p.version;
    info.cfgVersion = p.cfg;
    setPackText(info.md5, p.md5);
    setPackText(info.name, "p" + std::to_string(p.version));
    f.packList.push_back(info);
  }
  f.maxVersion = maxVersion;
  f.cfgVersion = cfg;
  f.mapVersion = map;
  // A negative firstVersion means "derive it": the first pack's version, or maxVersion for an
  // empty list. listOf({}, 3) gives 3 and a list starting at pack 5 gives 5. A negative first
  // version passed on purpose also takes this path, so it only comes out as asked when the first
  // pack carries the same number.
  f.firstVersion = firstVersion >= 0 ? firstVersion : (packs.empty() ? maxVersion : packs.front().version);
  return f;
}

// Reduces the jobs to their versions in the order they were produced, so comparing with a row's
// list checks the order as well. The kind check is non-fatal: a wrong kind is reported and the
// versions are still compared.
std::vector<int32_t> jobVersions(const PackComparison& c) {
  std::vector<int32_t> out;
  for (const DiffPackInfo& job : c.jobs) {
    EXPECT_EQ(job.kind, PackKindDiff);
    out.push_back(job.info.version);
  }
  return out;
}

// Namespace constants, so the c_str() pointers in the rows stay valid through the tests. X appears
// only in remote lists and serves as the digest that matches no local pack.
const std::string A = digest('A'), B = digest('B'), C = digest('C'), D = digest('D'), E = digest('E'),
                  F = digest('F'), X = digest('9');

// One row: the two lists, then the expected result. keep is compared only when clearLocal is true;
// in other rows its value has no effect.
struct Case {
  const char* what;
  PackVersionFile local;
  PackVersionFile remote;
  int32_t version;
  int32_t cfg;
  bool clearLocal;
  int32_t keep;
  std::vector<int32_t> jobs;
};

TEST(PackComparison, Table) {
  // Where the walk stops early, the expected cfg is one below that of the local pack it stopped
  // at. With a mismatch at pack 3 (cfg 30) the row expects 29, and with pack 2 (cfg 6) missing
  // from the remote list it expects 5. Going one lower leaves room for the configuration to be
  // fetched again, and a pack with cfg 0 would give -1, hence the clamping row.
  const std::vector<Case> cases = {
      {"equal up to the local latest: the remote packs above it",
       listOf({{1, A.c_str(), 1}, {2, B.c_str(), 2}}, 2),
       listOf({{1, A.c_str(), 1}, {2, B.c_str(), 2}, {3, C.c_str(), 3}, {4, D.c_str(), 4}}, 4), 2, 2, false, 2,
       {3, 4}},
      {"digest mismatch at 3 of 1-5: effective 2, jobs from 3",
       listOf({{1, A.c_str(), 10}, {2, B.c_str(), 20}, {3, C.c_str(), 30}, {4, D.c_str(), 40}, {5, E.c_str(), 50}}, 5),
       listOf({{1, A.c_str()}, {2, B.c_str()}, {3, X.c_str()}, {4, D.c_str()}, {5, E.c_str()}, {6, F.c_str()}}, 6), 2,
       29, true, 2, {3, 4, 5, 6}},
      {"fresh install: empty local list, no walk, jobs after maxVersion",
       listOf({}, 3, 7, 2), listOf({{1, A.c_str()}, {2, B.c_str()}, {3, C.c_str()}, {4, D.c_str()}, {5, E.c_str()}}, 5),
       3, 7, false, 3, {4, 5}},
      {"nothing new: no jobs", listOf({{1, A.c_str(), 1}}, 1), listOf({{1, A.c_str(), 1}}, 1), 1, 1, false, 1, {}},
      {"digests compare without regard to case",
       listOf({{1, "abcdefabcdefabcdefabcdefabcdefab", 1}}, 1),
       listOf({{1, "ABCDEFABCDEFABCDEFABCDEFABCDEFAB"}, {2, B.c_str()}}, 2), 1, 1, false, 1, {2}},
      {"remote lacks a local pack: the walk stops at it and keeps it",
       listOf({{1, A.c_str(), 5}, {2, B.c_str(), 6}, {3, C.c_str(), 7}}, 3),
       listOf({{1, A.c_str()}, {3, C.c_str()}, {4, D.c_str()}}, 4), 2, 5, true, 2, {3, 4}},
      {"local has a gap: the walk stops at the pack before it",
       listOf({{1, A.c_str(), 5}, {3, C.c_str(), 7}}, 3),
       listOf({{1, A.c_str()}, {2, B.c_str()}, {3, C.c_str()}, {4, D.c_str()}}, 4), 1, 4, true, 1, {2, 3, 4}},
      {"mismatch at the first pack: everything again from version 1",
       listOf({{1, A.c_str(), 3}, {2, B.c_str(), 4}}, 2), listOf({{1, X.c_str()}, {2, B.c_str()}}, 2), 0, 2, true, 0,
       {1, 2}},
      {"remote versions with gaps: only the versions it has",
       listOf({{5, E.c_str(), 5}}, 5), listOf({{4, D.c_str()}, {5, E.c_str()}, {6, F.c_str()}, {8, A.c_str()}}, 8), 5, 5,
       false, 5, {6, 8}},
      {"a configuration version below 0 is clamped",
       listOf({{1, A.c_str(), 0}}, 1), listOf({{1, X.c_str()}}, 1), 0, 0, true, 0, {1}},
      {"version 0 as the latest local pack: no walk",
       listOf({{0, A.c_str(), 4}}, 0), listOf({{0, X.c_str()}, {1, B.c_str()}}, 1), 0, 4, false, 0, {1}},
      {"an empty remote list gives no jobs", listOf({{1, A.c_str(), 1}}, 1), listOf({}, 0), 1, 0, false, 1, {}},
  };
  for (const Case& c : cases) {
    // Rows share the same expectations, so the trace is what tells which one failed.
    SCOPED_TRACE(c.what);
    const PackComparison out = comparePackLists(c.local, c.remote);
    EXPECT_EQ(out.effectiveVersion, c.version);
    EXPECT_EQ(out.effectiveCfgVersion, c.cfg);
    EXPECT_EQ(out.clearLocalAbove, c.clearLocal);
    if (c.clearLocal) {
      EXPECT_EQ(out.keepVersion, c.keep);
    }
    EXPECT_EQ(jobVersions(out), c.jobs);
  }
}

// The remote lists here have map version 0, so the 9 can only come from the local list. The local
// lists are empty, which also shows that the clamping to 0 does not depend on a walk.
TEST(PackComparison, MapVersionIsTheLocalOneClamped) {
  EXPECT_EQ(comparePackLists(listOf({}, 3, 0, 9), listOf({}, 0)).effectiveMapVersion, 9);
  EXPECT_EQ(comparePackLists(listOf({}, 3, -4, -2), listOf({}, 0)).effectiveMapVersion, 0);
  EXPECT_EQ(comparePackLists(listOf({}, 3, -4, -2), listOf({}, 0)).effectiveCfgVersion, 0);
}

// Hostile version numbers: no walk over the numeric range, no overflow.
TEST(PackComparison, ExtremeVersionsEndQuickly) {
  // Signed overflow is undefined behaviour, so top + 1 and bottom - 1 are the two steps that the
  // comparison must not compute in int32_t.
  const int32_t top = std::numeric_limits<int32_t>::max();
  const int32_t bottom = std::numeric_limits<int32_t>::min();
  // A walk from a tiny first version up to INT32_MAX stops at the first
  // version the local list lacks.
  PackVersionFile local = listOf({{bottom, A.c_str(), bottom}, {top, B.c_str(), bottom}}, top, 0, 0, bottom);
  PackVersionFile remote = listOf({{bottom, A.c_str()}, {top, B.c_str()}}, top);
  // Counting through each number between the two packs would take about 4.29 billion steps, so a
  // slow run here is a failure too, though no expectation measures the time.
  PackComparison out = comparePackLists(local, remote);
  EXPECT_EQ(out.effectiveVersion, 0);    // clamped from INT32_MIN
  EXPECT_EQ(out.effectiveCfgVersion, 0); // INT32_MIN - 1 saturates, then clamps
  // Of the two remote packs only top lies above the effective version 0, so there can be one job
  // at most. The exact number is left open.
  EXPECT_TRUE(out.jobs.size() <= 1);

  // Both lists end at INT32_MAX with the same digests: the walk ends there.
  local = listOf({{top - 1, A.c_str(), 1}, {top, B.c_str(), 2}}, top);
  remote = listOf({{top - 1, A.c_str()}, {top, B.c_str()}}, top);
  out = comparePackLists(local, remote);
  // A loop that steps past the last version before testing its bound would overflow here, as top
  // has no successor in int32_t.
  EXPECT_EQ(out.effectiveVersion, top);
  EXPECT_TRUE(out.jobs.empty());
}

}  // namespace
}  // namespace kiln
