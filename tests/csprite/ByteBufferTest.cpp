/*
 * Pins down how the byte reader moves through its data and who owns that data. A read advances the
 * cursor when enough bytes are left and otherwise fails without touching the cursor or the target,
 * so callers can test the return value and stop. Offsets and lengths are compared in a way that
 * huge values cannot wrap round. A borrowed buffer depends on its source staying alive until
 * align() gives it bytes of its own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "resource/ByteBuffer.h"

namespace kiln {
namespace {

TEST(ByteBuffer, ReadsLittleEndianAndStopsAtTheEnd) {
  // Read in order: four bytes make 0x04030201, FE FF is 0xFFFE or -2, and 00 00 80 3F is
  // 0x3F800000, the bits of 1.0f. That uses 10 of the 11 bytes.
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0xFE, 0xFF, 0x00, 0x00, 0x80, 0x3F, 0xAA};
  ByteBuffer b(bytes, sizeof bytes);
  uint32_t u32 = 0;
  int16_t i16 = 0;
  float f = 0;
  uint16_t u16 = 0x1234;
  ASSERT_TRUE(b.readU32(u32));
  EXPECT_EQ(u32, 0x04030201u);
  ASSERT_TRUE(b.readI16(i16));
  EXPECT_EQ(i16, -2);
  ASSERT_TRUE(b.readF32(f));
  EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(b.remaining(), 1u);
  // Too few bytes: false, target and cursor unchanged.
  EXPECT_FALSE(b.readU16(u16));
  EXPECT_EQ(u16, 0x1234);
  EXPECT_EQ(b.position(), 10u);
  uint8_t last = 0;
  EXPECT_TRUE(b.readU8(last));
  EXPECT_EQ(last, 0xAA);
  EXPECT_FALSE(b.readU8(last));
}

TEST(ByteBuffer, RangesAreCheckedWithoutWrapping) {
  uint8_t bytes[16] = {};
  ByteBuffer b(bytes, sizeof bytes);
  EXPECT_TRUE(b.contains(0, 16));
  // An empty range at the very end counts as inside, just as seek accepts 16 but not 17.
  EXPECT_TRUE(b.contains(16, 0));
  EXPECT_FALSE(b.contains(1, 16));
  // Added in 64 bits, 8 and this length would wrap to 3 and look as if they fitted in 16. The next
  // case does the same to a 32-bit sum, which would wrap to 1.
  EXPECT_FALSE(b.contains(8, UINT64_MAX - 4));
  EXPECT_FALSE(b.contains(UINT32_MAX, 2));
  EXPECT_FALSE(b.seek(17));
  EXPECT_TRUE(b.seek(16));
  EXPECT_FALSE(b.skip(1));
  uint8_t out[4];
  EXPECT_FALSE(b.read(out, UINT64_MAX));
  uint32_t v;
  // peekU32 takes an offset from the start, not from the cursor, which stands at 16 here. Four
  // bytes from 13 would end at 17; from 12 they end at 16.
  EXPECT_FALSE(b.peekU32(13, v));
  EXPECT_TRUE(b.peekU32(12, v));
}

TEST(ByteBuffer, FixedStringsStopAtTheFieldEnd) {
  char field[8] = {'a', 'b', 'c', 0, 'x', 'x', 'x', 'x'};
  char unterminated[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  std::string s;
  ByteBuffer b(field, sizeof field);
  ASSERT_TRUE(b.readFixedString(s, 8));
  EXPECT_EQ(s, "abc");
  ByteBuffer u(unterminated, sizeof unterminated);
  ASSERT_TRUE(u.readFixedString(s, 8));
  EXPECT_EQ(s, "abcdefgh");
  // The first read used up the whole field, so not even one byte is left.
  EXPECT_FALSE(u.readFixedString(s, 1));
}

TEST(ByteBuffer, OwnershipAlignAndCopies) {
  std::string owner = "borrowed bytes";
  ByteBuffer borrowed(owner.data(), static_cast<uint32_t>(owner.size()));
  EXPECT_FALSE(borrowed.isOwned());
  ByteBuffer shared(borrowed);  // a copy of a borrow shares the bytes
  EXPECT_EQ(shared.data(), borrowed.data());
  ASSERT_TRUE(borrowed.align());
  EXPECT_TRUE(borrowed.isOwned());
  EXPECT_NE(borrowed.data(), reinterpret_cast<const uint8_t*>(owner.data()));
  // Overwriting the source shows that align() really separated the two.
  owner.assign(owner.size(), '#');
  EXPECT_EQ(borrowed.view(), "borrowed bytes");
  ByteBuffer copy(borrowed);  // a copy of owned bytes duplicates them
  EXPECT_NE(copy.data(), borrowed.data());
  EXPECT_EQ(copy.view(), "borrowed bytes");
  ByteBuffer moved(std::move(copy));
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(moved.view(), "borrowed bytes");

  ByteBuffer grown;
  grown.setGrowToPowerOfTwo(true);
  ASSERT_TRUE(grown.append("abc", 3));
  ASSERT_TRUE(grown.append("defgh", 5));
  ASSERT_TRUE(grown.append("i", 1));
  EXPECT_EQ(grown.view(), "abcdefghi");
  // The sizes go 3, 8, 9; the ninth byte no longer fits in 8, and the next power of two is 16.
  EXPECT_EQ(grown.capacity(), 16u);
}

}  // namespace
}  // namespace kiln
