// StackStringT: the inline/heap boundary, growth, aliasing sources, value
// semantics, and its use as a hash-map key.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <unordered_map>
#include <utility>

#include "app/StackString.h"
#include "app/StringHash.h"

namespace kiln {
namespace {

template <class S>
class StackStringSizes : public ::testing::Test {};
using Sizes = ::testing::Types<StackStringT<char, 64>, StackStringT<char, 256>, StackStringT<char, 1024>>;
TYPED_TEST_SUITE(StackStringSizes, Sizes);

TYPED_TEST(StackStringSizes, StaysInlineUpToNMinusOneCharacters) {
  constexpr uint32_t N = TypeParam::kInlineCapacity + 1;
  const std::string fits(N - 1, 'x');
  TypeParam s(fits.c_str());
  EXPECT_TRUE(s.isInline());
  EXPECT_EQ(s.length(), N - 1);
  EXPECT_EQ(s.capacity(), N - 1);
  EXPECT_TRUE(s.validate());

  const std::string over(N, 'y');
  TypeParam t(over.c_str());
  EXPECT_FALSE(t.isInline());
  EXPECT_EQ(t.capacity(), N);  // a block of length + 1 bytes
  EXPECT_EQ(std::string(t.c_str()), over);
  EXPECT_TRUE(t.validate());

  // The same through assignment into a used string, and back.
  s = over.c_str();
  EXPECT_FALSE(s.isInline());
  EXPECT_EQ(s.capacity(), N);
  s = fits.c_str();  // a large enough block stays in use
  EXPECT_FALSE(s.isInline());
  EXPECT_EQ(s, fits.c_str());
  s.assign(nullptr);  // null frees it
  EXPECT_TRUE(s.isInline());
  EXPECT_TRUE(s.empty());
  EXPECT_TRUE(s.validate());
}

TEST(StackString, EmptyAndNullTexts) {
  StackString64 a;
  StackString64 b(nullptr);
  StackString64 c("");
  for (const StackString64* s : {&a, &b, &c}) {
    EXPECT_TRUE(s->isInline());
    EXPECT_EQ(s->length(), 0u);
    EXPECT_STREQ(s->c_str(), "");
    EXPECT_TRUE(s->validate());
  }
  c += nullptr;
  c += "";
  EXPECT_TRUE(c.empty());
}

TEST(StackString, AppendGrowsToTwiceTheLengthOrWhatIsNeeded) {
  struct Step {
    size_t append;
    uint32_t capacity;
  } steps[] = {
      {3, 63},     // inline
      {60, 63},    // 63: still inline
      {1, 126},    // 64 > 63: max(2 x 63, 64, 8)
      {62, 126},   // 126 fits in place
      {200, 326},  // 326 > 2 x 126
  };
  StackString64 s;
  std::string model;
  for (const Step& step : steps) {
    const std::string piece(step.append, static_cast<char>('a' + model.size() % 26));
    s += piece.c_str();
    model += piece;
    EXPECT_EQ(s.capacity(), step.capacity) << "after " << model.size();
    EXPECT_EQ(std::string(s.c_str()), model);
    EXPECT_TRUE(s.validate());
  }
  // The floor of 8 applies to a tiny heap string (N = 2 keeps one character inline).
  StackStringT<char, 2> tiny("a");
  tiny += "b";
  EXPECT_EQ(tiny.capacity(), 8u);
  EXPECT_STREQ(tiny.c_str(), "ab");
  EXPECT_TRUE(tiny.validate());
}

TEST(StackString, SourcesInsideTheStringItself) {
  for (size_t length : {10u, 100u}) {  // inline and heap for N = 64
    std::string model;
    for (size_t i = 0; i < length; ++i) model += static_cast<char>('a' + i % 26);
    StackString64 s(model.c_str());

    const StackString64& same = s;
    s = same;  // self-assignment
    EXPECT_EQ(std::string(s.c_str()), model);

    s.assign(s.c_str() + 3);  // a suffix of itself
    model = model.substr(3);
    EXPECT_EQ(std::string(s.c_str()), model);

    s += s.c_str();  // append itself: grows when heap-bound
    model += model;
    EXPECT_EQ(std::string(s.c_str()), model);

    s += s.c_str() + s.length() / 2;  // append a part of itself
    model += model.substr(model.size() / 2);
    EXPECT_EQ(std::string(s.c_str()), model);

    s.assign(s.c_str() + 1, s.c_str() + 5);
    EXPECT_EQ(std::string(s.c_str()), model.substr(1, 4));
    EXPECT_TRUE(s.validate());
  }
}

TEST(StackString, AssignRangeReadsNothingPastTheEnd) {
  // The range ends at a page boundary with no NUL in it; the next page is
  // inaccessible, so any read past `end` would fault.
  const long page = sysconf(_SC_PAGESIZE);
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  char* base = static_cast<char*>(map);
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  char* end = base + page;
  char* begin = end - 5;
  std::memcpy(begin, "hello", 5);

  StackString64 s;
  s.assign(begin, end);
  EXPECT_STREQ(s.c_str(), "hello");
  begin[2] = '\0';  // a NUL inside the range ends the copy
  s.assign(begin, end);
  EXPECT_STREQ(s.c_str(), "he");
  s.assign(end, begin);  // a reversed range is empty
  EXPECT_TRUE(s.empty());
  s.assign(nullptr, end);
  EXPECT_TRUE(s.empty());
  munmap(map, 2 * page);
}

TEST(StackString, CopiesAndMovesOwnTheirStorage) {
  const std::string longText(300, 'L');
  for (const char* text : {"short", longText.c_str()}) {
    StackString256 original(text);
    StackString256 copy(original);
    EXPECT_EQ(copy, original);
    EXPECT_NE(copy.c_str(), original.c_str());
    copy[0] = '#';
    EXPECT_EQ(original[0], text[0]);

    StackString256 assigned;
    assigned = original;
    EXPECT_EQ(assigned, original);
    EXPECT_NE(assigned.c_str(), original.c_str());

    StackString256 moved(std::move(copy));
    EXPECT_EQ(moved[0], '#');
    EXPECT_TRUE(copy.empty() && copy.isInline());  // NOLINT: the moved-from state is defined
    EXPECT_TRUE(moved.validate());

    StackString256 target("old");
    target = std::move(moved);
    EXPECT_EQ(target[0], '#');
    EXPECT_TRUE(moved.empty() && moved.isInline());  // NOLINT
    target = std::move(target);
    EXPECT_EQ(target[0], '#');
    EXPECT_TRUE(target.validate());
  }
}

TEST(StackString, HashMapKey) {
  std::unordered_map<StackString64, int> map;
  map.emplace("ui/main.png", 1);
  map.emplace(std::string(100, 'p').c_str(), 2);
  EXPECT_EQ(map.at(StackString64("ui/main.png")), 1);
  EXPECT_EQ(map.at(StackString64(std::string(100, 'p').c_str())), 2);
  EXPECT_EQ(map.count(StackString64("UI/main.png")), 0u);  // equality is exact even though the hash folds case
  EXPECT_EQ(std::hash<StackString64>()(StackString64("Game.Data")), hashString("game.data", 0));
}

}  // namespace
}  // namespace kiln
