// The id table against std::unordered_map, with ids that only grow (as quest
// ids do) and erases in every order, through several growths; then random
// 32-bit keys (as resource handles are), 0 among them.
#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "app/IdHashTable.h"

namespace kiln {
namespace {

TEST(IdHashTable, MatchesAHashMapModel) {
  std::mt19937 random(5);
  IdHashTable<int> index;
  std::unordered_map<uint32_t, int> model;
  std::vector<uint32_t> live;
  uint32_t next = 1;
  for (int step = 0; step < 60000; ++step) {
    const unsigned op = random() % 10;
    if (op < 5 || live.empty()) {
      index.insert(next, step);
      model[next] = step;
      live.push_back(next++);
    } else if (op < 9) {
      // Mostly the oldest ids finish first, as one-shot quests do.
      const size_t at = (op < 7) ? 0 : random() % live.size();
      const uint32_t id = live[at];
      live.erase(live.begin() + static_cast<long>(at));
      ASSERT_TRUE(index.erase(id));
      model.erase(id);
    } else {
      ASSERT_FALSE(index.erase(next + 5));  // never added
      ASSERT_FALSE(index.contains(0));
    }
    ASSERT_EQ(index.size(), model.size());
    if (step % 977 == 0) {
      ASSERT_TRUE(index.validate());
      for (const auto& [id, value] : model) {
        const int* found = index.find(id);
        ASSERT_NE(found, nullptr);
        ASSERT_EQ(*found, value);
      }
      size_t visited = 0;
      index.forEach([&](uint32_t id, int value) {
        ++visited;
        EXPECT_EQ(model.at(id), value);
      });
      ASSERT_EQ(visited, model.size());
    }
  }
  index.insert(7, 1);
  index.insert(7, 2);  // replaces
  EXPECT_EQ(*index.find(7), 2);
  index.clear();
  EXPECT_EQ(index.size(), 0u);
  EXPECT_EQ(index.find(7), nullptr);
}

TEST(IdHashTable, RandomKeysAndZero) {
  std::mt19937 random(9);
  IdHashTable<int> table;
  std::unordered_map<uint32_t, int> model;
  for (int step = 0; step < 40000; ++step) {
    // A small key range forces collisions and long probe runs to shift.
    const uint32_t key = (random() % 4 == 0) ? static_cast<uint32_t>(random() % 8) : static_cast<uint32_t>(random());
    if (random() % 3 == 0) {
      ASSERT_EQ(table.erase(key), model.erase(key) == 1);
    } else {
      table.insert(key, step);
      model[key] = step;
    }
    ASSERT_EQ(table.size(), model.size());
    const int* found = table.find(key);
    auto it = model.find(key);
    ASSERT_EQ(found != nullptr, it != model.end());
    if (found) {
      ASSERT_EQ(*found, it->second);
    }
    if (step % 1009 == 0) {
      ASSERT_TRUE(table.validate());
    }
  }
  size_t visited = 0;
  table.forEach([&](uint32_t id, int value) {
    ++visited;
    EXPECT_EQ(model.at(id), value);
  });
  EXPECT_EQ(visited, model.size());
}

}  // namespace
}  // namespace kiln
