/*
 * Proves that the writer and the parser agree, by writing the sample sprite with and without a key
 * and comparing the parsed records with those that went in. A file written with a key has to pass
 * through cspriteUnscramble, which changes it in place, before it is parsed. The remaining tests
 * fix where scrambling acts, the 16 bytes from 142 to 157, and what is refused before a byte is
 * changed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "CspriteTestFiles.h"
#include "csprite/CspriteFormat.h"

namespace kiln {
namespace {

TEST(CspriteFormat, WrittenFilesParseBackToTheSameStructure) {
  const CspriteFile expected = test::sampleSprite();
  const std::vector<CspriteImageBytes> images = test::sampleImages();
  const std::string key = "kiln-fixture-key";
  // A null pointer stands for the plain form. The cast gives both list elements the same type,
  // without which the compiler could not deduce the list's type.
  for (const std::string* k : {static_cast<const std::string*>(nullptr), &key}) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(writeCsprite(expected, images, k, bytes, error)) << error;
    if (k) {
      ASSERT_TRUE(cspriteUnscramble(bytes.data(), bytes.size(), key));
    }
    CspriteFile file;
    ASSERT_TRUE(parseCsprite(bytes.data(), bytes.size(), file, error)) << error;
    EXPECT_TRUE(file.validate(bytes.size()));
    // The parsed file still reports that it was scrambled, even though its bytes have been
    // restored by now.
    EXPECT_EQ(file.scrambled, k != nullptr);
    EXPECT_EQ(file.flags, csprite::kFlagPremultiplied | csprite::kFlagRegions);
    ASSERT_EQ(file.images.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      ASSERT_EQ(file.images[i].colourLength, images[i].colour.size());
      // Offsets count from the start of the file. The length was asserted equal just before, so
      // the comparison covers the whole image and stays within the source vector.
      EXPECT_EQ(std::memcmp(bytes.data() + file.images[i].colourOffset, images[i].colour.data(), images[i].colour.size()), 0);
      EXPECT_EQ(file.images[i].hasAlpha, !images[i].alpha.empty());
    }
    EXPECT_EQ(std::memcmp(bytes.data() + file.images[1].alphaOffset, images[1].alpha.data(), images[1].alpha.size()), 0);
    ASSERT_EQ(file.animations.size(), 2u);
    for (size_t a = 0; a < 2; ++a) {
      const CspriteAnimationRecord& got = file.animations[a];
      const CspriteAnimationRecord& want = expected.animations[a];
      EXPECT_EQ(got.name, want.name);
      EXPECT_EQ(got.hasTwin, want.hasTwin);
      EXPECT_EQ(got.twinName, want.twinName);
      EXPECT_EQ(got.loopType, want.loopType);
      EXPECT_EQ(got.baseDelay, want.baseDelay);
      EXPECT_EQ(got.sortX, want.sortX);
      EXPECT_EQ(got.sortY, want.sortY);
      ASSERT_EQ(got.frames.size(), want.frames.size());
      for (size_t f = 0; f < got.frames.size(); ++f) {
        // Exact comparison is right for these floats: they are stored as their 32 bits and read
        // back without any arithmetic.
        EXPECT_EQ(got.frames[f].left, want.frames[f].left);
        EXPECT_EQ(got.frames[f].top, want.frames[f].top);
        EXPECT_EQ(got.frames[f].offsetX, want.frames[f].offsetX);
        EXPECT_EQ(got.frames[f].offsetY, want.frames[f].offsetY);
        EXPECT_EQ(got.frames[f].rotated, want.frames[f].rotated);
        EXPECT_EQ(got.frames[f].width, want.frames[f].width);
        EXPECT_EQ(got.frames[f].height, want.frames[f].height);
        EXPECT_EQ(got.frames[f].delay, want.frames[f].delay);
        EXPECT_EQ(got.frames[f].imageIndex, want.frames[f].imageIndex);
      }
    }
    ASSERT_EQ(file.aliases.size(), 2u);
    EXPECT_EQ(file.aliases[0].name, "run");
    EXPECT_EQ(file.aliases[0].target, "walk");
    ASSERT_EQ(file.regions.size(), 2u);
    EXPECT_EQ(file.regions[1].animation, "idle");
    EXPECT_EQ(file.regions[1].value, 7u);
    EXPECT_EQ(file.regions[1].kind, 1);
    ASSERT_EQ(file.regions[1].rects.size(), 2u);
    EXPECT_EQ(file.regions[1].rects[1].x, 30u);
    EXPECT_EQ(file.regions[1].rects[1].height, 20u);
  }
}

TEST(CspriteFormat, ScramblingTouchesOnlySixteenBytesAfterTheHeader) {
  const std::string key = "kiln-fixture-key";
  const std::vector<uint8_t> plain = test::sampleBytes();
  const std::vector<uint8_t> scrambled = test::sampleBytes(&key);
  ASSERT_EQ(plain.size(), scrambled.size());
  EXPECT_EQ(cspriteMagic(plain.data(), plain.size()), csprite::kPlainMagic);
  EXPECT_EQ(cspriteMagic(scrambled.data(), scrambled.size()), csprite::kScrambledMagic);
  // Starts after the four magic bytes, which differ on purpose and were compared above.
  for (size_t i = 4; i < plain.size(); ++i) {
    const bool inRange = i >= 142 && i < 158;
    // Each byte is XORed with one key character: byte 142 with key[0], byte 157 with key[15].
    // Applying the same key again restores it, since XOR undoes itself.
    const uint8_t expected = inRange ? static_cast<uint8_t>(plain[i] ^ key[i - 142]) : plain[i];
    ASSERT_EQ(scrambled[i], expected) << "byte " << i;
  }
}

TEST(CspriteFormat, UnscrambleChecksTheSizeAndKeyFirst) {
  // One byte short of 142 + 16 = 158, the smallest size that holds the scrambled range. A refusal
  // must leave the buffer as it was.
  std::vector<uint8_t> shortFile(157, 0x11);
  EXPECT_FALSE(cspriteUnscramble(shortFile.data(), shortFile.size(), "kiln-fixture-key"));
  EXPECT_EQ(shortFile, std::vector<uint8_t>(157, 0x11));
  std::vector<uint8_t> exact(158, 0);
  // This key has 9 characters and cannot cover 16 bytes.
  EXPECT_FALSE(cspriteUnscramble(exact.data(), exact.size(), "short key"));
  EXPECT_TRUE(cspriteUnscramble(exact.data(), exact.size(), "kiln-fixture-key"));
  // Zero XOR a key byte is the key byte itself, so the last position shows the key's sixteenth
  // character.
  EXPECT_EQ(exact[157], 'y');
}

}  // namespace
}  // namespace kiln
