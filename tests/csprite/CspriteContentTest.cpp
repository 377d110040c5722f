// Building textures and animations from a packed sprite made by kiln-sprite,
// decoded on the texture decoder's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "CspriteTestFiles.h"
#include "csprite/CspriteContent.h"
#include "csprite/TexDecoder.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/image/Image.h"
#include "engine/render/TextureMemory.h"
#include "engine/scene/SpriteFrame.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

// Receives the outcome of a decode and keeps it after the decoder is gone. The results are moved
// out of the caller's vector, and done says that an answer came, whatever ok says about it.
class Collect : public DecodeProtocol {
 public:
  void setDecodeData(std::vector<TextureDecoderResult>& r, bool o) override {
    results = std::move(r);
    ok = o;
    done = true;
  }
  std::vector<TextureDecoderResult> results;
  bool ok = false;
  bool done = false;
};

// Parses and decodes a whole file the way the sprite resource does.
bool decodeSprite(const std::vector<uint8_t>& bytes, CspriteFile& file, Collect& out, uint8_t option = 1) {
  std::string error;
  if (!parseCsprite(bytes.data(), bytes.size(), file, error)) {
    ADD_FAILURE() << error;
    return false;
  }
  TexDecoder decoder;
  decoder.Start();
  // The number of images is announced first, then each is appended under its index, and
  // EndMultiDecode names the receiver and the pixel option.
  decoder.BeginMultiDecode(static_cast<uint32_t>(file.images.size()));
  for (uint32_t i = 0; i < file.images.size(); ++i) {
    // The decoder is given pointers into the file's bytes, so bytes must stay alive and unchanged
    // until the decode has finished. An image without alpha passes null and length 0.
    const CspriteImageRecord& r = file.images[i];
    decoder.AppendMultiDecode(i, "img", bytes.data() + r.colourOffset, r.colourLength,
                              r.hasAlpha ? bytes.data() + r.alphaOffset : nullptr, r.hasAlpha ? r.alphaLength : 0);
  }
  decoder.EndMultiDecode(&out, option);
  // Calls update until the answer arrives. With a sleep of 1 ms per round it gives up after at
  // least five seconds, so a lost result fails the test instead of hanging it.
  for (int i = 0; i < 5000 && !out.done; ++i) {
    decoder.update(0);
    if (!out.done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // True means that an answer arrived, not that decoding worked; callers check out.ok for that.
  return out.done;
}

std::vector<uint8_t> spriteFixture(const char* name) {
  const std::string s = test::readFile(std::string(KILN_SPRITE_FIXTURES) + "/" + name);
  return {s.begin(), s.end()};
}

class CspriteContentTest : public ::testing::Test {
 protected:
  // Holds autoreleased objects for the length of a test. As a fixture member it outlives the
  // test's local variables, so a content object drops its textures before the pool goes.
  AutoreleasePool pool;
};

TEST_F(CspriteContentTest, PackedSpriteFramesDelaysAndLoopTypes) {
  const std::vector<uint8_t> bytes = spriteFixture("hero.csprite");
  CspriteFile file;
  Collect decoded;
  ASSERT_TRUE(decodeSprite(bytes, file, decoded));
  ASSERT_TRUE(decoded.ok);
  // Capture starts before the build, because the line about the skipped region group is looked for
  // further down.
  test::LogCapture logs;
  CspriteContent content;
  // Textures have to be added before animations are built, as the frames refer to them; with none
  // added, nothing is built.
  ASSERT_TRUE(content.addDecodedTextures(file, decoded.results, "hero.csprite"));
  content.buildAnimations(file, "hero.csprite");
  EXPECT_TRUE(content.validate());
  ASSERT_EQ(content.textures().size(), 1u);
  Texture2D* atlas = content.getFirstTexture();

  // walk: base 100 ms; the third frame is 120 ms, so every frame is timed.
  Animation* walk = content.getAnimation("walk");
  ASSERT_NE(walk, nullptr);
  EXPECT_EQ(walk->getLoopType(), 0);
  EXPECT_TRUE(walk->isCustomTime());
  EXPECT_FLOAT_EQ(walk->getDelayPerUnit(), 0.1f);
  EXPECT_EQ(walk->getLoops(), 2u);
  EXPECT_FALSE(walk->getRestoreOriginalFrame());
  ASSERT_EQ(walk->getFrames().size(), 3u);
  EXPECT_FLOAT_EQ(walk->getFrames()[0]->getDelayUnits(), 1.0f);
  // Delay units are the frame's delay divided by the base delay: 120 ms / 100 ms = 1.2. The unit
  // itself is stored in seconds, so 100 ms is 0.1.
  EXPECT_FLOAT_EQ(walk->getFrames()[2]->getDelayUnits(), 1.2f);
  for (size_t i = 0; i < 3; ++i) {
    const CspriteFrameRecord& r = file.animations[0].frames[i];
    const SpriteFrame* f = walk->getFrames()[i]->getSpriteFrame();
    EXPECT_EQ(f->getTexture(), atlas);
    // The record stores left and top as fractions of the texture and the size in pixels. The
    // product is cut to a whole pixel, not rounded: 0.5 of a 37-pixel texture is 18.5 and gives
    // 18.
    EXPECT_EQ(f->getRect(), Rect(float(int(float(atlas->getPixelsWide()) * r.left)),
                                 float(int(float(atlas->getPixelsHigh()) * r.top)), float(r.width), float(r.height)));
    EXPECT_EQ(f->getOriginalSize(), Size(float(r.width), float(r.height)));
    EXPECT_FALSE(f->isMirrored());
  }
  EXPECT_EQ(walk->getFrames()[2]->getSpriteFrame()->getOffset(), Vec2(1.5f, -2.0f));
  EXPECT_EQ(walk->getFrames()[0]->getSpriteFrame()->getRect().size, Size(24, 32));

  // The twin: the same frames, mirrored.
  Animation* mirror = content.getAnimation("walk_mirror");
  ASSERT_NE(mirror, nullptr);
  ASSERT_EQ(mirror->getFrames().size(), 3u);
  EXPECT_TRUE(mirror->getFrames()[1]->getSpriteFrame()->isMirrored());
  // Mirroring is a flag on the sprite frame; the rectangle in the texture stays the same as
  // walk's.
  EXPECT_EQ(mirror->getFrames()[1]->getSpriteFrame()->getRect(), walk->getFrames()[1]->getSpriteFrame()->getRect());

  // idle: 250 and 245 ms are within 10 ms below the base: uniform.
  Animation* idle = content.getAnimation("idle");
  ASSERT_NE(idle, nullptr);
  EXPECT_FALSE(idle->isCustomTime());
  EXPECT_EQ(idle->getLoopType(), 2);
  // Two frames at the 250 ms base make 0.5 s. Adding the recorded delays would give 0.495 s, so
  // this also shows that the small difference was dropped.
  EXPECT_FLOAT_EQ(idle->getDuration(), 0.5f);

  // Aliases: run is walk; ghost's target is missing and it is not stored.
  EXPECT_EQ(content.getAnimation("run"), walk);
  EXPECT_EQ(content.getAnimation("ghost"), nullptr);

  // Regions: the group for a missing animation is skipped with a line, the
  // next one applies to door's single frame.
  EXPECT_TRUE(logs.contains("region group for missing animation [missing]: decoder result skipped"));
  const SpriteFrame* door = content.getAnimation("door")->getFrames()[0]->getSpriteFrame();
  EXPECT_TRUE(door->hasRegionKind());
  EXPECT_EQ(door->getRegionValue(), 7u);
  ASSERT_EQ(door->getRegions().size(), 2u);
  EXPECT_EQ(door->getRegions()[1], Rect(30, 0, 10, 20));
  EXPECT_EQ(content.getAnimation("door")->getLoopType(), 1);

  // The sort point is the last record's; the first animation is the file's first.
  EXPECT_EQ(content.getSortPoint(), Vec2(20, -10));
  EXPECT_EQ(content.getFirstAnimation(), walk);
}

TEST_F(CspriteContentTest, ScrambledSpriteBuildsTheSame) {
  std::vector<uint8_t> bytes = spriteFixture("hero_scrambled.csprite");
  ASSERT_EQ(cspriteMagic(bytes.data(), bytes.size()), csprite::kScrambledMagic);
  // Unscrambling works in place and has to come before parsing, which is why this copy of the
  // bytes is not const. The magic tells beforehand whether the step is needed.
  ASSERT_TRUE(cspriteUnscramble(bytes.data(), bytes.size(), "kiln-fixture-key"));
  CspriteFile file;
  Collect decoded;
  ASSERT_TRUE(decodeSprite(bytes, file, decoded));
  CspriteContent content;
  ASSERT_TRUE(content.addDecodedTextures(file, decoded.results, "hero_scrambled.csprite"));
  content.buildAnimations(file, "hero_scrambled.csprite");
  EXPECT_NE(content.getAnimation("walk"), nullptr);
  // An alias counts as an entry of its own although it shares walk's Animation object; ghost adds
  // nothing.
  EXPECT_EQ(content.animationCount(), 5u);  // walk, walk_mirror, idle, door, run
}

TEST_F(CspriteContentTest, ZeroBaseDelayAndOversizedRectsAreRepaired) {
  CspriteFile file = test::sampleSprite();
  file.animations[1].baseDelay = 0;       // idle: one frame of 100 ms
  file.animations[0].frames[0].width = 5000;  // past the texture's edge
  std::vector<uint8_t> bytes;
  std::string error;
  // A null key writes the plain form, so the bytes can be parsed straight away.
  ASSERT_TRUE(writeCsprite(file, test::sampleImages(), nullptr, bytes, error)) << error;
  CspriteFile parsed;
  Collect decoded;
  ASSERT_TRUE(decodeSprite(bytes, parsed, decoded));
  ASSERT_TRUE(decoded.ok);
  test::LogCapture logs;
  CspriteContent content;
  ASSERT_TRUE(content.addDecodedTextures(parsed, decoded.results, "sample"));
  content.buildAnimations(parsed, "sample");
  EXPECT_TRUE(content.validate());
  EXPECT_TRUE(logs.contains("has a base delay of 0; timed by 100 ms"));
  EXPECT_FLOAT_EQ(content.getAnimation("idle")->getDelayPerUnit(), 0.1f);
  const Rect& r = content.getAnimation("walk")->getFrames()[0]->getSpriteFrame()->getRect();
  EXPECT_EQ(r.getMaxX(), 37.0f);  // the 37-pixel texture's edge
  // The JPEG with its alpha file became one RGBA texture.
  EXPECT_EQ(content.textures()[1]->getPixelFormat(), PixelFormat::RGBA8888);
}

TEST_F(CspriteContentTest, TextureMemoryCountsLiveTextures) {
  std::vector<uint8_t> bytes = test::sampleBytes();
  CspriteFile file;
  Collect decoded;
  ASSERT_TRUE(decodeSprite(bytes, file, decoded, 2));  // 16-bit: 2 bytes per pixel
  // Anything the decode left in the pool is released before the baseline is taken. Otherwise it
  // could go later and pull the count below before.
  pool.clear();
  const uint64_t before = textureMemoryBytes();
  {
    // The inner block destroys the content before the pool is cleared below. Both hold references
    // to the textures, so the memory count returns to its old value only after both have let go.
    CspriteContent content;
    ASSERT_TRUE(content.addDecodedTextures(file, decoded.results, "sample"));
    ASSERT_EQ(content.textures().size(), 2u);
    EXPECT_EQ(content.textures()[0]->getByteCount(), size_t(37 * 23 * 2));
    // One texture of 37 by 23 pixels at 2 bytes each takes 1702 bytes, so the two add 3404.
    EXPECT_EQ(textureMemoryBytes(), before + 2 * 37 * 23 * 2);
  }
  pool.clear();  // the textures' creation references
  EXPECT_EQ(textureMemoryBytes(), before);
}

TEST_F(CspriteContentTest, NoTexturesBuildsNoAnimations) {
  test::LogCapture logs;
  CspriteContent content;
  // The sample file does contain animations; it is the lack of textures that stops the build, with
  // one log line naming the file.
  content.buildAnimations(test::sampleSprite(), "empty.csprite");
  EXPECT_TRUE(logs.contains("csprite error:empty.csprite"));
  EXPECT_EQ(content.animationCount(), 0u);
}

TEST_F(CspriteContentTest, EtcImagesMakeCompressedTexturesDirectly) {
  CspriteFile file = test::sampleSprite();
  file.flags |= csprite::kFlagEtcCombinedAlpha;
  // The two images cover both ways of carrying alpha: the first has no alpha file and relies on
  // the flag set above, the second brings a separate JPEG.
  const std::vector<CspriteImageBytes> images = {{test::fixtureBytes("rgb.pkm"), {}},
                                                 {test::fixtureBytes("rgb.pkm"), test::fixtureBytes("alpha.jpg")}};
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(writeCsprite(file, images, nullptr, bytes, error));
  CspriteFile parsed;
  ASSERT_TRUE(parseCsprite(bytes.data(), bytes.size(), parsed, error));
  std::vector<TextureDecoderResult> results(parsed.images.size());
  // No decoder runs here. The results are filled by hand with pointers to the compressed bytes
  // inside the file, so bytes must outlive the call to addEtcTextures. Without alpha, the alpha
  // fields keep their initial values.
  for (size_t i = 0; i < results.size(); ++i) {
    results[i].colourBytes = bytes.data() + parsed.images[i].colourOffset;
    results[i].colourLength = parsed.images[i].colourLength;
    if (parsed.images[i].hasAlpha) {
      results[i].alphaBytes = bytes.data() + parsed.images[i].alphaOffset;
      results[i].alphaLength = parsed.images[i].alphaLength;
    }
  }
  CspriteContent content;
  ASSERT_TRUE(content.addEtcTextures(parsed, results, "etc"));
  content.buildAnimations(parsed, "etc");
  ASSERT_EQ(content.textures().size(), 2u);
  EXPECT_EQ(content.textures()[0]->getPixelFormat(), PixelFormat::ETC);
  EXPECT_TRUE(content.textures()[0]->hasCombinedAlpha());
  EXPECT_TRUE(content.textures()[0]->hasPremultipliedAlpha());
  ASSERT_NE(content.textures()[1]->getAlphaTexture(), nullptr);
  EXPECT_EQ(content.textures()[1]->getAlphaTexture()->getPixelFormat(), PixelFormat::I8);
  // The flag belongs to the whole file, yet an image with its own alpha file is not treated as
  // combined; its alpha comes from the separate I8 texture.
  EXPECT_FALSE(content.textures()[1]->hasCombinedAlpha());
}

}  // namespace
}  // namespace kiln
