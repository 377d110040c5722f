// Pack list operations: the diff jobs, dropping dirty packs, adding applied
// packs, clone and compare. The one-pass forms are checked against the
// version-by-version rules they replace.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "update/PackVersionFile.h"

namespace kiln {
namespace {

// Checks the in-memory pack list by building small lists by hand, running one operation and
// comparing the versions that remain or come out. Tables of named cases pin down the edges: gaps,
// equal versions, empty lists and the ends of the int32_t range. Two slow reference functions
// count through a version range one step at a time, and a seeded random test requires the same
// results from GetDiffPacks and clearDirtyData. Lists go straight into packList without sorting,
// so callers pass ascending versions unless disorder is the point.
PackVersionFile fileWith(const std::vector<int32_t>& versions, int32_t maxVersion = -1) {
  PackVersionFile f;
  int32_t tag = 0;
  for (int32_t v : versions) {
    PackInfo p{};
    p.version = v;
    p.cfgVersion = ++tag;  // tells equal versions apart
    f.packList.push_back(p);
  }
  f.maxVersion = maxVersion;
  return f;
}

std::vector<int32_t> versionsOf(const std::vector<PackInfo>& packs) {
  std::vector<int32_t> v;
  for (const PackInfo& p : packs) v.push_back(p.version);
  return v;
}

// Also fails the running test when a job has another kind, so callers need to compare only the
// versions.
std::vector<int32_t> jobVersions(const std::vector<DiffPackInfo>& jobs) {
  std::vector<int32_t> v;
  for (const DiffPackInfo& j : jobs) {
    EXPECT_EQ(j.kind, PackKindDiff);
    v.push_back(j.info.version);
  }
  return v;
}

// The rules as first written: one lookup per version of the range.
bool literalDiffPacks(const PackVersionFile& f, int32_t from, std::vector<DiffPackInfo>& out) {
  // Cleared before the early return, so a refused request leaves no old jobs behind.
  out.clear();
  PackInfo latest{};
  if (!f.GetLatestPack(latest) || from >= latest.version) return false;
  // The counter has 64 bits because latest.version may be INT_MAX, and an int32_t could not step
  // past that to end the loop.
  for (int64_t v = int64_t{from} + 1; v <= latest.version; ++v) {
    PackInfo p{};
    // One lookup per version means a gap adds nothing and equal versions add one job: {1, 2, 2, 3}
    // from 1 asks for 2 and 3 and gives two jobs.
    if (f.GetPack(static_cast<int32_t>(v), p)) out.push_back(makeDiffPack(PackKindDiff, p));
  }
  return true;
}

// Counts down from maxVersion to keep + 1 and removes at most one pack per step, looking only at
// the back of the list. With {1, 2, 2}, maxVersion 2 and keep 1 there is a single step, so one 2
// stays. With {1, 2, 9}, maxVersion 5 and keep 0 the 9 never matches and shields the packs before
// it.
void literalClearDirty(PackVersionFile& f, int32_t keep) {
  // Widened before the addition, since keep + 1 would overflow for INT_MAX.
  for (int64_t v = f.maxVersion; v >= int64_t{keep} + 1; --v) {
    if (!f.packList.empty() && f.packList.back().version == v) f.packList.pop_back();
  }
}

TEST(PackVersionList, DiffPackCases) {
  struct Case {
    const char* name;
    std::vector<int32_t> remote;
    int32_t from;
    bool ok;
    std::vector<int32_t> jobs;
  } cases[] = {
      {"gaps are skipped", {4, 6, 8}, 5, true, {6, 8}},
      {"everything above the local version", {1, 2, 3, 4, 5}, 3, true, {4, 5}},
      {"from below the first pack", {4, 6, 8}, -1, true, {4, 6, 8}},
      {"not below the latest", {4, 6, 8}, 8, false, {}},
      {"above the latest", {4, 6, 8}, 100, false, {}},
      {"empty list", {}, 0, false, {}},
      {"the first of equal versions only", {1, 2, 2, 3}, 1, true, {2, 3}},
      {"a huge version range costs one pass", {1, INT_MAX}, 0, true, {1, INT_MAX}},
      {"the lowest from-version", {INT_MIN, 0, INT_MAX}, INT_MIN, true, {0, INT_MAX}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackVersionFile remote = fileWith(c.remote);
    std::vector<DiffPackInfo> jobs(3);  // cleared first
    EXPECT_EQ(remote.GetDiffPacks(c.from, jobs), c.ok);
    // Compared for refused requests too: the three entries put in beforehand must be gone even
    // when the result is false.
    EXPECT_EQ(jobVersions(jobs), c.jobs);
  }
  // The job carries the first pack of its version.
  PackVersionFile remote = fileWith({2, 2});
  std::vector<DiffPackInfo> jobs;
  ASSERT_TRUE(remote.GetDiffPacks(0, jobs));
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].info.cfgVersion, 1);
  // The padding bytes have to be zero for jobs to be comparable byte by byte, as the random test
  // does.
  for (uint8_t b : jobs[0].extra) ASSERT_EQ(b, 0);
}

TEST(PackVersionList, ClearDirtyDataCases) {
  struct Case {
    const char* name;
    std::vector<int32_t> packs;
    int32_t maxVersion;
    int32_t keep;
    std::vector<int32_t> left;
  } cases[] = {
      {"drops the packs above the kept version", {1, 2, 3, 4, 5}, 5, 2, {1, 2}},
      {"gaps in the list are walked over", {1, 3, 7}, 7, 1, {1}},
      {"one pack per version: a duplicate stays", {1, 2, 2}, 2, 1, {1, 2}},
      {"a pack above maxVersion is never reached", {1, 2, 9}, 5, 0, {1, 2, 9}},
      {"maxVersion below the kept version drops nothing", {1, 2, 3}, 1, 2, {1, 2, 3}},
      {"a huge maxVersion costs one pass", {1, 2, 3}, INT_MAX, 1, {1}},
      {"keep at the top of the range", {1, INT_MAX}, INT_MAX, INT_MAX, {1, INT_MAX}},
      {"down to the bottom of the range", {INT_MIN, 0}, 0, INT_MIN, {INT_MIN}},
      {"empty list", {}, 10, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackVersionFile f = fileWith(c.packs, c.maxVersion);
    f.clearDirtyData(c.keep);
    EXPECT_EQ(versionsOf(f.packList), c.left);
    // Dropping packs leaves maxVersion alone, even when the pack with that version is gone.
    EXPECT_EQ(f.maxVersion, c.maxVersion);
    EXPECT_TRUE(f.validate());
  }
}

// Random sorted lists over a small range, where the literal rules can run.
TEST(PackVersionList, OnePassFormsMatchTheLiteralRules) {
  // The fixed seed repeats the same rounds on each run with a given standard library, so a
  // reported round number can be reproduced.
  std::mt19937 random(20240611);
  for (int round = 0; round < 3000; ++round) {
    std::vector<int32_t> versions;
    int n = std::uniform_int_distribution<int>(0, 8)(random);
    // Up to eight draws from sixteen values make duplicates and gaps common, and n may be 0 for
    // the empty list.
    for (int i = 0; i < n; ++i) versions.push_back(std::uniform_int_distribution<int32_t>(-3, 12)(random));
    std::sort(versions.begin(), versions.end());
    // Reaches two past both ends of the pack versions, so some rounds start below the first pack
    // or above the last.
    int32_t from = std::uniform_int_distribution<int32_t>(-5, 14)(random);
    int32_t maxVersion = std::uniform_int_distribution<int32_t>(-5, 14)(random);
    PackVersionFile f = fileWith(versions, maxVersion);

    std::vector<DiffPackInfo> ours, literal;
    ASSERT_EQ(f.GetDiffPacks(from, ours), literalDiffPacks(f, from, literal));
    ASSERT_EQ(ours.size(), literal.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      // Compares whole structs, so the embedded pack must match as well as the version; with equal
      // versions this shows which of them was chosen.
      ASSERT_EQ(0, std::memcmp(&ours[i], &literal[i], sizeof(DiffPackInfo)));
    }

    // Both forms change the list, so each works on its own copy. The from value doubles as the
    // version to keep.
    PackVersionFile a = f, b = f;
    a.clearDirtyData(from);
    literalClearDirty(b, from);
    ASSERT_EQ(versionsOf(a.packList), versionsOf(b.packList)) << "round " << round;
  }
}

TEST(PackVersionList, AddDiffPackRecordsAppliedPatches) {
  PackVersionFile local = fileWith({1, 2}, 2);
  PackInfo p{};
  p.version = 3;
  p.cfgVersion = 30;
  p.mapVersion = 31;
  local.AddDiffPack(makeDiffPack(PackKindDiff, p));
  EXPECT_EQ(versionsOf(local.packList), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(local.maxVersion, 3);
  EXPECT_EQ(local.cfgVersion, 30);
  EXPECT_EQ(local.mapVersion, 31);

  // Other kinds are not part of the pack list.
  for (uint32_t kind : {PackKindLevel, PackKindConfig, PackKindExtra, PackKindMap, PackKindRoleLevel}) {
    // Version 9 is above the rest, so a wrongly accepted kind would show up in the list or in
    // maxVersion.
    p.version = 9;
    local.AddDiffPack(makeDiffPack(kind, p));
  }
  EXPECT_EQ(versionsOf(local.packList), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(local.maxVersion, 3);

  // Applied out of order, the list stays sorted for the lookups.
  p.version = 5;
  local.AddDiffPack(makeDiffPack(PackKindDiff, p));
  p.version = 4;
  p.cfgVersion = 40;
  local.AddDiffPack(makeDiffPack(PackKindDiff, p));
  EXPECT_EQ(versionsOf(local.packList), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(local.maxVersion, 4);  // the job's version, as the fields are taken from it
  EXPECT_TRUE(local.validate());
  PackInfo found{};
  // Finding 4 after 5 was added first shows that the late pack landed where the lookup expects it,
  // and cfgVersion 40 that it is the right one.
  ASSERT_TRUE(local.GetPack(4, found));
  EXPECT_EQ(found.cfgVersion, 40);
}

TEST(PackVersionList, CloneCopiesTheHeaderAndEmptiesTheList) {
  PackVersionFile packaged = fileWith({1, 2, 3}, 3);
  packaged.mapVersion = 4;
  packaged.firstVersion = 1;
  packaged.lastCombinedVersion = 2;
  packaged.cfgVersion = 5;
  packaged.appVersion = "1.2";
  packaged.versionCode = 12;
  packaged.gameSize = 100;
  packaged.gameCode = "code";
  packaged.level = 6;
  packaged.localFlag = 1;
  packaged.timestamp = 777;
  packaged.install = "inst";
  packaged.gameUrl = "http://packaged";

  // Starts with a pack of its own, so the empty list after clone is the work of clone and not the
  // starting state.
  PackVersionFile local = fileWith({8});
  local.localFlag = 2;
  local.gameUrl = "http://local";
  EXPECT_TRUE(local.compare(packaged));
  EXPECT_TRUE(local.clone(packaged));
  // True means different. The two files still differ in packList, localFlag and gameUrl here, so
  // compare must not count those.
  EXPECT_FALSE(local.compare(packaged));
  EXPECT_TRUE(local.packList.empty());
  EXPECT_EQ(local.maxVersion, 3);
  EXPECT_EQ(local.mapVersion, 4);
  EXPECT_EQ(local.firstVersion, 1);
  EXPECT_EQ(local.lastCombinedVersion, 2);
  EXPECT_EQ(local.cfgVersion, 5);
  EXPECT_EQ(local.appVersion, "1.2");
  EXPECT_EQ(local.versionCode, 12);
  EXPECT_EQ(local.gameSize, 100);
  EXPECT_EQ(local.gameCode, "code");
  EXPECT_EQ(local.level, 6);
  EXPECT_EQ(local.timestamp, 777);
  EXPECT_EQ(local.install, "inst");
  // These two keep the local values, although the source file has its own.
  EXPECT_EQ(local.localFlag, 2);
  EXPECT_EQ(local.gameUrl, "http://local");

  // A fresh file (timestamp -1) differs from any saved one.
  PackVersionFile fresh;
  EXPECT_TRUE(fresh.compare(packaged));
  EXPECT_FALSE(fresh.compare(PackVersionFile{}));
  PackInfo none{};
  EXPECT_FALSE(fresh.GetLatestPack(none));
  EXPECT_FALSE(fresh.GetPack(0, none));
}

TEST(PackVersionList, ValidateSeesBrokenInvariants) {
  PackVersionFile f = fileWith({1, 2, 3});
  EXPECT_TRUE(f.validate());
  // Leaves the versions as 3, 2, 1, which breaks the ascending order.
  std::swap(f.packList[0], f.packList[2]);
  EXPECT_FALSE(f.validate());
  PackVersionFile g = fileWith({1});
  // Fills the name to its last byte, leaving no terminating zero.
  std::memset(g.packList[0].name, 'x', sizeof g.packList[0].name);
  EXPECT_FALSE(g.validate());
}

}  // namespace
}  // namespace kiln
