// VectorMap against std::multimap as a model, with newest-first duplicates.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "app/VectorMap.h"

namespace kiln {
namespace {

// Checks VectorMap, which keeps its pairs sorted by key and puts the newest of equal keys first.
// Fixed inserts pin the order, the lookups and erase(); then random steps apply the same
// operations to a std::multimap and compare; a last test changes the ordering.
TEST(VectorMap, EqualKeysNewestFirst) {
  VectorMap<int, char> map;
  map.insert({5, 'a'});
  map.insert({1, 'x'});
  map.insert({5, 'b'});
  map.insert({9, 'z'});
  map.insert({5, 'c'});
  std::string order;
  for (const auto& pair : map) order += pair.second;
  EXPECT_EQ(order, "xcbaz");
  EXPECT_EQ(map.find(5)->second, 'c');
  EXPECT_EQ(map.find(4), map.end());
  EXPECT_EQ(map.lower_bound(4)->second, 'c');
  EXPECT_EQ(map.lower_bound(10), map.end());
  EXPECT_EQ(map.erase(5), 1u);  // one pair, the newest
  EXPECT_EQ(map.find(5)->second, 'b');
  EXPECT_EQ(map.erase(4), 0u);
  const size_t capacity = map.capacity();
  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.capacity(), capacity);
}

TEST(VectorMap, MatchesAMultimapModel) {
  std::mt19937 random(7);
  VectorMap<int, int> map;
  std::multimap<int, int> model;  // insertion with the lower-bound hint puts a pair first among equals
  for (int step = 0; step < 20000; ++step) {
    // Just 64 keys over 20000 steps, with two inserts for one erase, build up long runs of equal
    // keys.
    const int key = static_cast<int>(random() % 64);
    switch (random() % 3) {
      case 0:
      case 1:
        map.insert({key, step});
        model.emplace_hint(model.lower_bound(key), key, step);
        break;
      case 2: {
        const size_t removed = map.erase(key);
        // lower_bound gives the first of the equal keys, here the newest, which is the pair
        // map.erase(key) must remove.
        auto it = model.lower_bound(key);
        const bool present = it != model.end() && it->first == key;
        if (present) model.erase(it);
        ASSERT_EQ(removed, present ? 1u : 0u);
        break;
      }
    }
    ASSERT_EQ(map.size(), model.size());
    // Comparing the whole contents takes time in proportion to their size, so it is done only now
    // and then.
    if (step % 997 == 0) {
      ASSERT_TRUE(map.validate());
      ASSERT_TRUE(std::equal(map.begin(), map.end(), model.begin(), model.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; }));
    }
    auto found = map.find(key);
    auto modelFound = model.lower_bound(key);
    if (modelFound != model.end() && modelFound->first == key) {
      ASSERT_NE(found, map.end());
      // The value is the step that inserted the pair, so this catches a find() that returns an
      // older pair with the right key.
      ASSERT_EQ(found->second, modelFound->second);
    } else {
      ASSERT_EQ(found, map.end());
    }
  }
}

// A schedule's use: prefixes erased (only the head moves), new earliest keys
// inserted into dead slots, lookups and single erases anywhere, against the
// same multimap model, with compaction crossed many times.
TEST(VectorMap, PrefixErasesMatchTheModel) {
  std::mt19937 random(11);
  VectorMap<int, int> map;
  std::multimap<int, int> model;
  int low = 0;
  for (int step = 0; step < 40000; ++step) {
    switch (random() % 5) {
      case 0:
      case 1: {
        const int key = low + static_cast<int>(random() % 200);
        map.insert({key, step});
        model.emplace_hint(model.lower_bound(key), key, step);
        break;
      }
      case 2: {  // a new earliest key, as a re-added quest due soonest
        const int key = map.empty() ? low : map.begin()->first - static_cast<int>(random() % 2);
        map.insert({key, step});
        model.emplace_hint(model.lower_bound(key), key, step);
        break;
      }
      case 3: {  // everything below a bound, as an Update takes its due prefix
        low += static_cast<int>(random() % 8);
        map.erase(map.begin(), map.lower_bound(low));
        model.erase(model.begin(), model.lower_bound(low));
        break;
      }
      case 4: {
        const int key = low + static_cast<int>(random() % 200);
        const size_t removed = map.erase(key);
        auto it = model.lower_bound(key);
        const bool present = it != model.end() && it->first == key;
        if (present) model.erase(it);
        ASSERT_EQ(removed, present ? 1u : 0u);
        break;
      }
    }
    ASSERT_TRUE(map.validate());
    ASSERT_EQ(map.size(), model.size());
    ASSERT_EQ(map.empty(), model.empty());
    if (step % 101 == 0) {
      ASSERT_TRUE(std::equal(map.begin(), map.end(), model.begin(), model.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; }));
      for (size_t i = 0; i < map.size(); ++i) ASSERT_EQ(&map[i], &*(map.begin() + static_cast<long>(i)));
    }
  }
  // The dead front does not grow without bound.
  EXPECT_LE(map.capacity(), 4 * (model.size() + 64));
}

TEST(VectorMap, CustomOrdering) {
  VectorMap<int, int, std::greater<int>> map;
  for (int k : {3, 1, 2}) map.insert({k, k});
  // The index is a position, not a key: with std::greater the largest key, 3, is at 0.
  EXPECT_EQ(map[0].first, 3);
  EXPECT_EQ(map[2].first, 1);
  EXPECT_TRUE(map.validate());
}

}  // namespace
}  // namespace kiln
