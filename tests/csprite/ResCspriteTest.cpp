// Sprites through the sprite registry on a real director loop: the resource
// service reads the file, the decoder's thread decodes the images, the
// registry calls the users; malformed files fail and are retried; the
// memory-driven cache.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "CspriteTestFiles.h"
#include "app/AppSettings.h"
#include "csprite/ResCsprite.h"
#include "csprite/ResCspriteLoader.h"
#include "csprite/ResCspriteManager.h"
#include "csprite/TexDecoder.h"
#include "engine/app/Director.h"
#include "engine/render/TextureMemory.h"
#include "engine/scene/SpriteFrame.h"
#include "resource/ResourceProtocol.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

using Bytes = std::vector<uint8_t>;

std::string spriteFixture(const char* name) { return test::readFile(std::string(KILN_SPRITE_FIXTURES) + "/" + name); }
// Copies by iterator range, so zero bytes inside the data do not end the string early.
std::string asText(const Bytes& b) { return {b.begin(), b.end()}; }

// Records what the registry reports. The state is copied during the call, because the sprite may
// have moved on by the time a test looks at it.
class User : public ResourceProtocol {
 public:
  void setResource(ResObj* res, void* extra) override {
    ++calls;
    last = res;
    stateSeen = res->GetState();
    extraWasNull = extra == nullptr;
  }
  int calls = 0;
  ResObj* last = nullptr;
  ResState stateSeen = Unloaded;
  bool extraWasNull = false;
};

class ResCspriteTest : public test::EngineFixture {
 protected:
  // The script and both sprites are written before launch, and the first step runs before a test
  // body starts.
  void SetUp() override {
    EngineFixture::SetUp();
    writeScript("main", "function Start() end\nfunction Update() end\nfunction Stop() end\n");
    test::writeFile(assets() + "/sprites/hero.csprite", spriteFixture("hero.csprite"));
    test::writeFile(assets() + "/sprites/hero_scrambled.csprite", spriteFixture("hero_scrambled.csprite"));
    launch();
    step();
  }
  ResCspriteManager& registry() { return *ResCspriteManager::getInstance(); }

  // Frames until `done`, bounded in real time (the service and the decoder are threads).
  bool frameUntil(const std::function<bool()>& done, double seconds = 10) {
    // A steady clock keeps the limit right even if the system time is changed during the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the first step, so one that already holds costs no frame; the
    // tests that count frames depend on that.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      step();
      // Checks the registry's own consistency after every frame, so a broken state is reported
      // close to where it arose and not at the end of the test.
      EXPECT_EQ(registry().validate(), "");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Loads through a loader and waits for the user's call.
  std::unique_ptr<ResCspriteLoader> load(const char* path, User& user, uint8_t priority = 1) {
    // The loader keeps a pointer to the user, so callers declare the user first and let the
    // returned loader go before it. A failed load calls the user too: returning from here means
    // finished, not loaded, and each test checks the state itself.
    auto loader = std::make_unique<ResCspriteLoader>(path, &user, priority);
    EXPECT_NE(loader->get(), nullptr) << path;
    EXPECT_TRUE(frameUntil([&] { return user.calls > 0; })) << path << " never finished";
    return loader;
  }
};

TEST_F(ResCspriteTest, PackedSpriteLoadsWithItsFramesAndAnimations) {
  User user;
  auto loader = load("sprites/hero.csprite", user);
  ResCsprite* sprite = loader->get();
  // The user hears about one load once, even though frames may go on running.
  ASSERT_EQ(user.calls, 1);
  EXPECT_EQ(user.last, sprite);
  EXPECT_TRUE(user.extraWasNull);
  ASSERT_EQ(sprite->GetState(), Loaded);
  EXPECT_EQ(sprite->GetKind(), ResCsprite::Kind::Packed);
  EXPECT_EQ(sprite->GetData(), nullptr) << "the file's bytes are freed once built";
  EXPECT_TRUE(sprite->content().validate());

  Texture2D* atlas = sprite->GetFirstTexture2D();
  ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(atlas->getPixelFormat(), PixelFormat::RGBA8888) << "priority 1 keeps full colour";
  Animation* walk = sprite->GetAnimationByName("walk");
  ASSERT_NE(walk, nullptr);
  EXPECT_EQ(sprite->GetFirstAnimation(), walk);
  EXPECT_TRUE(walk->isCustomTime());
  EXPECT_FLOAT_EQ(walk->getFrames()[2]->getDelayUnits(), 1.2f);
  EXPECT_EQ(walk->getFrames()[0]->getSpriteFrame()->getRect().size, Size(24, 32));
  EXPECT_TRUE(sprite->GetAnimationByName("walk_mirror")->getFrames()[0]->getSpriteFrame()->isMirrored());
  EXPECT_FALSE(sprite->GetAnimationByName("idle")->isCustomTime());
  EXPECT_EQ(sprite->GetAnimationByName("idle")->getLoopType(), 2);
  // An alias leads to the very same Animation object, not to a copy.
  EXPECT_EQ(sprite->GetAnimationByName("run"), walk);
  // An alias whose target does not exist gives null and does not make the sprite fail.
  EXPECT_EQ(sprite->GetAnimationByName("ghost"), nullptr);
  // A region group is looked up like an animation, and its value is carried by the sprite frame.
  EXPECT_EQ(sprite->GetAnimationByName("door")->getFrames()[0]->getSpriteFrame()->getRegionValue(), 7u);
  EXPECT_EQ(sprite->GetSortPoint(), Vec2(20, -10));
  EXPECT_TRUE(logs().contains("decoder result skipped"));
}

// Loads the same file as the test above with priority 2 instead of 1; the priority alone changes
// the texture from RGBA8888 to RGBA4444.
TEST_F(ResCspriteTest, GameSpritesAreReducedToSixteenBits) {
  User user;
  auto loader = load("sprites/hero.csprite", user, 2);
  ASSERT_EQ(loader->get()->GetState(), Loaded);
  EXPECT_EQ(loader->get()->GetFirstTexture2D()->getPixelFormat(), PixelFormat::RGBA4444);
}

TEST_F(ResCspriteTest, ScrambledSpriteLoadsWithTheConfiguredKey) {
  // The key is a setting shared by the whole process, so the old one is kept to be put back.
  const std::string saved = appSettings().cspriteScrambleKey;
  appSettings().cspriteScrambleKey = "kiln-fixture-key";
  User user;
  auto loader = load("sprites/hero_scrambled.csprite", user);
  // Restored once load has returned, when the sprite no longer needs the key, and before the
  // assertion, which could leave the test early.
  appSettings().cspriteScrambleKey = saved;
  ASSERT_EQ(loader->get()->GetState(), Loaded);
  EXPECT_NE(loader->get()->GetAnimationByName("door"), nullptr);
}

// A plain picture becomes a sprite with one animation, "main", of one frame. The PNG and the PKM
// cover uncompressed and block-compressed textures.
TEST_F(ResCspriteTest, SingleImagesBecomeOneAnimationMain) {
  test::writeFile(assets() + "/ui/icon.png", asText(test::fixtureBytes("rgba.png")));
  test::writeFile(assets() + "/ui/tile.pkm", asText(test::fixtureBytes("rgb.pkm")));
  for (const char* path : {"ui/icon.png", "ui/tile.pkm"}) {
    User user;
    auto loader = load(path, user);
    ResCsprite* sprite = loader->get();
    ASSERT_EQ(sprite->GetState(), Loaded) << path;
    EXPECT_EQ(sprite->GetKind(), ResCsprite::Kind::SingleImage);
    Animation* main = sprite->GetAnimationByName("main");
    ASSERT_NE(main, nullptr) << path;
    ASSERT_EQ(main->getFrames().size(), 1u);
    EXPECT_FLOAT_EQ(main->getDelayPerUnit(), 1.0f);
    EXPECT_EQ(main->getLoops(), 2u);
    EXPECT_EQ(main->getLoopType(), 0);
    const SpriteFrame* frame = main->getFrames()[0]->getSpriteFrame();
    // The frame spans the whole texture. For the PKM that is the size rounded up to whole blocks,
    // 32 x 20, as the image layer reports it.
    EXPECT_EQ(frame->getRect(), Rect(0, 0, float(sprite->GetFirstTexture2D()->getPixelsWide()),
                                     float(sprite->GetFirstTexture2D()->getPixelsHigh())));
    EXPECT_EQ(frame->getOffset(), Vec2());
  }
}

TEST_F(ResCspriteTest, MalformedSpritesFailAndTheirUsersAreTold) {
  const std::string key = "kiln-fixture-key";
  Bytes badIndex = test::sampleBytes();
  // Reads the frame table's offset from the header as a little-endian number, then overwrites a
  // byte of the first frame's record. That frame named image 0, so the index becomes 9, while the
  // sample has two images.
  badIndex[loadLE32(badIndex.data() + csprite::kFrameTableAt) + 45] = 9;
  Bytes shortScrambled = test::sampleBytes(&key);
  // Cuts the scrambled file off after 150 bytes.
  shortScrambled.resize(150);
  struct Case {
    const char* path;
    std::string bytes;
    // Log text the failure must leave behind; null where the case checks no particular line.
    const char* line;
  } cases[] = {
      {"bad/magic.csprite", "SENT" + std::string(200, '\0'), "Csprite Fmt Error![bad/magic.csprite] 1397050964 1413565761"},
      {"bad/short.csprite", "TNES", "Csprite Fmt Error![bad/short.csprite] shorter than the header"},
      {"bad/index.csprite", asText(badIndex), "Csprite Fmt Error![bad/index.csprite] frame 0 of [walk] names image 9"},
      {"bad/amat.csprite", asText(shortScrambled), "Csprite Fmt Error![bad/amat.csprite] scrambled file of 150 bytes"},
      {"bad/noise.png", "not a picture at all", "Csprite decode is not all suc! name is [bad/noise.png]"},
      {"bad/noextension", asText(test::fixtureBytes("rgba.png")), nullptr},
      {"bad/missing.csprite", "", "load error: bad/missing.csprite"},
  };
  for (const Case& c : cases)
    if (!c.bytes.empty()) test::writeFile(assets() + "/" + c.path, c.bytes);
  // Runs the failures one after another in the same registry, so each also shows that the ones
  // before it did no lasting harm.
  for (const Case& c : cases) {
    User user;
    auto loader = load(c.path, user);
    // A failure is reported exactly once, like a success, so a user is not left waiting.
    EXPECT_EQ(user.calls, 1) << c.path;
    EXPECT_EQ(user.stateSeen, Failed) << c.path;
    EXPECT_EQ(loader->get()->GetFirstTexture2D(), nullptr);
    if (c.line) {
      EXPECT_TRUE(logs().contains(c.line)) << c.path;
    }
  }
  // No failure may leave a job behind in the decoder.
  EXPECT_EQ(TexDecoder::sharedTexDecoder()->pendingCount(), 0u);
}

// A failed sprite is kept while someone holds it, so its users share one result and the file is
// not read again for each of them. Once nobody does, the next frame drops it and a later load
// starts afresh from the file.
TEST_F(ResCspriteTest, AFailedSpriteIsTriedAgainOnceNobodyHoldsIt) {
  test::writeFile(assets() + "/sprites/later.csprite", "SENT" + std::string(200, '\0'));
  {
    User user;
    auto loader = load("sprites/later.csprite", user);
    EXPECT_EQ(user.stateSeen, Failed);
    // A second user while it is held gets the same failed object, a frame later.
    User second;
    ResCspriteLoader again("sprites/later.csprite", &second);
    EXPECT_EQ(again.get(), loader->get());
    // The sprite has already failed, yet the user is not called from within the loader's
    // constructor; the call comes with the next frame.
    EXPECT_EQ(second.calls, 0);
    step();
    EXPECT_EQ(second.stateSeen, Failed);
  }
  step();  // the fast queue drops the unheld failed sprite
  // The failed object has to be gone before the file is replaced, or the next loader would be
  // given the old failure again.
  EXPECT_EQ(registry().GetByName("sprites/later.csprite"), nullptr);
  test::writeFile(assets() + "/sprites/later.csprite", spriteFixture("hero.csprite"));
  User user;
  auto loader = load("sprites/later.csprite", user);
  EXPECT_EQ(user.stateSeen, Loaded);
}

TEST_F(ResCspriteTest, ReleasedWhileDecodingAbortsTheDecode) {
  // The decoder's worker is held back so the sprite is certainly still
  // presenting when it is released (a fast decode could otherwise finish
  // within the frame that submitted it).
  TexDecoder* decoder = TexDecoder::sharedTexDecoder();
  // With the worker stopped, a submitted job stays queued and the sprite remains in Presenting for
  // as long as the test needs.
  decoder->Stop();
  {
    User user;
    ResCspriteLoader loader("sprites/hero.csprite", &user);
    ASSERT_TRUE(frameUntil([&] { return loader.get()->GetState() == Presenting; }));
    // A nonzero value marks a decode still under way for this sprite.
    EXPECT_NE(loader.get()->GetPendingDecode(), 0u);
    EXPECT_EQ(user.calls, 0);
  }  // cancelled and released while the decoder has it
  // One frame is enough to drop the released sprite, although its job has not run.
  step();
  EXPECT_EQ(registry().GetByName("sprites/hero.csprite"), nullptr);
  // The decoder is shared, so it is started again, both to clear the abandoned job and to serve
  // the tests that follow.
  decoder->Start();
  ASSERT_TRUE(frameUntil([decoder] { return decoder->pendingCount() == 0; }));
}

// No frame runs between SyncLoad and the state check, so the file must have been read, decoded and
// built by the time the call returns.
TEST_F(ResCspriteTest, SyncLoadDecodesOnTheCallingThread) {
  User user;
  ResCspriteLoader loader("sprites/hero.csprite", &user);
  loader.get()->SyncLoad();
  EXPECT_EQ(loader.get()->GetState(), Loaded);
  EXPECT_NE(loader.get()->GetAnimationByName("walk"), nullptr);
  // It presents asynchronously again after a reload.
  loader.get()->Reload();
  // After the reload the sprite needs frames of the loop again, which frameUntil supplies.
  ASSERT_TRUE(frameUntil([&] { return loader.get()->GetState() == Loaded; }));
  EXPECT_NE(loader.get()->GetAnimationByName("walk"), nullptr);
}

TEST_F(ResCspriteTest, UnheldSpritesStayUntilTextureMemoryIsShort) {
  {
    User user;
    auto loader = load("sprites/hero.csprite", user);
  }
  // Not released by time: seconds later it is still cached.
  for (int i = 0; i < 30; ++i) step(0.2);
  // Thirty steps of 0.2 make six seconds of game time, with no loader holding the sprite.
  EXPECT_NE(registry().GetByName("sprites/hero.csprite"), nullptr);

  // 4 MiB of other textures against a budget of 2: the oldest unheld sprite goes.
  std::vector<uint8_t> pixels(size_t(1024) * 1024 * 4, 0);
  // 1024 x 1024 pixels at 4 bytes are exactly 4 MiB. RefPtr keeps the texture alive, so its memory
  // counts until the test ends.
  RefPtr<Texture2D> big(Texture2D::createWithData(pixels.data(), pixels.size(), PixelFormat::RGBA8888, 1024, 1024));
  // Confirms the texture is really counted; without that, the budget below might not be exceeded
  // and the test would prove nothing.
  ASSERT_GE(textureMemoryMiB(), 4u);
  registry().setBudgetMiB(2);
  // The budget is applied during a frame, so the sprite goes in this step and not inside
  // setBudgetMiB.
  step();
  EXPECT_EQ(registry().GetByName("sprites/hero.csprite"), nullptr);
}

// When the budget is exceeded but the queue holds nothing that may be released, the budget gives
// way by one MiB a frame until it covers the memory in use.
TEST_F(ResCspriteTest, BudgetRisesWhileEveryQueuedSpriteIsHeld) {
  {
    User user;
    auto loader = load("sprites/hero.csprite", user);
  }  // released: queued for release
  User user;
  // Taken back before any frame has run, so the sprite is held while its entry is still in the
  // release queue. It is Loaded at once, without a second load.
  ResCspriteLoader held("sprites/hero.csprite", &user);  // and held again
  ASSERT_EQ(held.get()->GetState(), Loaded);
  std::vector<uint8_t> pixels(size_t(1024) * 1024 * 4, 0);
  RefPtr<Texture2D> big(Texture2D::createWithData(pixels.data(), pixels.size(), PixelFormat::RGBA8888, 1024, 1024));
  const uint32_t memory = textureMemoryMiB();
  // Also keeps the unsigned subtraction below from wrapping: memory - 3 is at least 1.
  ASSERT_GE(memory, 4u);
  // Starts three short. With 4 MiB in use, the budget goes from 1 to 3 in the two frames below.
  registry().setBudgetMiB(memory - 3);
  step();
  step();
  EXPECT_EQ(registry().budgetMiB(), memory - 1) << "one MiB a frame";
  EXPECT_EQ(held.get()->GetState(), Loaded) << "a held sprite is never released";
  // One more frame would close the gap; the other three show that the budget then stops rising.
  for (int i = 0; i < 4; ++i) step();
  EXPECT_EQ(registry().budgetMiB(), memory) << "no higher than needed";
}

}  // namespace
}  // namespace kiln
