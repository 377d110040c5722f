// The ring queue: never overwrites, grows under a lock, and carries values
// between one producer and one consumer thread in order.
#include <gtest/gtest.h>

#include <thread>

#include "resource/CircularBuffer.h"

namespace kiln {
namespace {

TEST(CircularBufferTest, CapacityIsAPowerOfTwoAndEverySlotIsUsable) {
  struct Case {
    uint32_t asked, capacity;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{3, 4}, Case{4, 4}, Case{1000, 1024}, Case{1024, 1024}}) {
    CircularBuffer<int> ring(c.asked);
    EXPECT_EQ(ring.capacity(), c.capacity) << c.asked;
    // Filling the ring to exactly its capacity shows that no slot is held back to tell full from
    // empty: asking for 3 gives 4 slots, and all four pushes must succeed.
    for (uint32_t i = 0; i < c.capacity; ++i) ASSERT_TRUE(ring.tryPush(static_cast<int>(i)));
    EXPECT_TRUE(ring.full());
    EXPECT_EQ(ring.validate(), "");
  }
}

TEST(CircularBufferTest, AFullRingRefusesAndKeepsItsOldestEntry) {
  CircularBuffer<int> ring(4);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(ring.tryPush(i));
  // The refused 99 must leave no trace, so the pops below yield 0 to 3 and then fail.
  EXPECT_FALSE(ring.tryPush(99));
  int v = -1;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(ring.tryPop(v));
    EXPECT_EQ(v, i);
  }
  EXPECT_FALSE(ring.tryPop(v));
  EXPECT_TRUE(ring.empty());
}

TEST(CircularBufferTest, IndicesWrapModuloTwiceTheCapacity) {
  CircularBuffer<int> ring(4);
  int v = 0;
  // Many passes with the ring at every fill level: order and size hold.
  int next = 0, expect = 0;
  for (int round = 0; round < 50; ++round) {
    // The fill cycles through 0 to 4, so both the empty and the full ring come up. Ten cycles of
    // 0+1+2+3+4 pass 100 entries through 4 slots, which takes the indices around many times.
    const int fill = round % 5;
    for (int i = 0; i < fill; ++i) ASSERT_TRUE(ring.tryPush(next++));
    ASSERT_EQ(ring.size(), static_cast<uint32_t>(fill));
    ASSERT_EQ(ring.validate(), "");
    while (ring.tryPop(v)) ASSERT_EQ(v, expect++);
  }
  EXPECT_EQ(next, expect);
}

TEST(CircularBufferTest, PushUnderALockGrowsInOrder) {
  CircularBuffer<int> ring(4);
  int v = 0;
  ASSERT_TRUE(ring.tryPush(-2));
  ASSERT_TRUE(ring.tryPush(-1));
  ASSERT_TRUE(ring.tryPop(v));  // the read index is no longer 0 when the ring grows
  for (int i = 0; i < 3000; ++i) ring.push(i);
  // One of the two early entries is still queued, so 3000 pushes make 3001, and -1 has to come out
  // before 0.
  EXPECT_EQ(ring.size(), 3001u);
  EXPECT_GE(ring.capacity(), 3001u);
  EXPECT_EQ(ring.validate(), "");
  ASSERT_TRUE(ring.tryPop(v));
  EXPECT_EQ(v, -1);
  for (int i = 0; i < 3000; ++i) {
    ASSERT_TRUE(ring.tryPop(v));
    ASSERT_EQ(v, i);
  }
}

TEST(CircularBufferTest, OneProducerAndOneConsumerThreadKeepOrder) {
  CircularBuffer<uint32_t> ring(64);
  constexpr uint32_t kCount = 200000;
  std::thread producer([&] {
    // The counter moves on only after a successful push, so a refused value is tried again and
    // none is dropped.
    for (uint32_t i = 0; i < kCount;) {
      if (ring.tryPush(i)) {
        ++i;
      } else {
        std::this_thread::yield();
      }
    }
  });
  uint32_t expect = 0, v = 0, outOfOrder = 0;
  while (expect < kCount) {
    if (ring.tryPop(v)) {
      // Mismatches are counted instead of asserted, because an early return would destroy a thread
      // that is still joinable and end the process.
      if (v != expect) ++outOfOrder;
      ++expect;
    } else {
      std::this_thread::yield();
    }
  }
  producer.join();
  EXPECT_EQ(outOfOrder, 0u);
  EXPECT_TRUE(ring.empty());
  EXPECT_EQ(ring.validate(), "");
}

}  // namespace
}  // namespace kiln
