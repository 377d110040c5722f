// The texture decoder's worker and per-frame delivery: option rules, aborts,
// delivery limits, failures, stop and restart, and the director's hooks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "csprite/TexDecoder.h"
#include "engine/app/Director.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

using Bytes = std::vector<uint8_t>;

// One call of the completion. The vectors run in parallel, with one entry per image of the
// request, in the order the decoder handed them over.
struct Delivery {
  bool ok = false;
  std::vector<int> widths;
  std::vector<PixelFormat> formats;
  std::vector<bool> successes;
  std::vector<std::unique_ptr<Image>> images;  // kept past the delivery
};

// Stores what the decoder delivers so that a test can look at it after update() has returned. It
// has to outlive the requests that name it, because the decoder calls it through a plain pointer.
class RecordingCompletion : public DecodeProtocol {
 public:
  void setDecodeData(std::vector<TextureDecoderResult>& results, bool ok) override {
    Delivery d;
    d.ok = ok;
    for (TextureDecoderResult& r : results) {
      d.widths.push_back(r.width);
      // The format has to be read before the image is moved out below; afterwards r.image is null
      // and NONE would be recorded for good images too.
      d.formats.push_back(r.image ? r.image->getPixelFormat() : PixelFormat::NONE);
      d.successes.push_back(r.success);
      d.images.push_back(std::move(r.image));
    }
    // Delivery holds unique_ptrs and cannot be copied, hence the move.
    deliveries.push_back(std::move(d));
  }
  std::vector<Delivery> deliveries;
};

// An ETC1 file of w x h whose blocks are zero: decoding is a copy.
Bytes pkm(uint16_t w, uint16_t h) {
  // ETC1 stores a 4 x 4 block in 8 bytes, after a 16-byte header: 8 x 4 pixels make 2 blocks and
  // 32 bytes in all. Both sides must be multiples of 4, since the divisions would drop a partial
  // block.
  Bytes b(16 + size_t(w / 4) * (h / 4) * 8, 0);
  std::memcpy(b.data(), "PKM 10", 6);
  // The header is big-endian, so a width of 2048 is stored as 8, 0. The block-aligned size comes
  // first and the real size after it; they are equal here because the sides are multiples of 4.
  b[8] = w >> 8, b[9] = w & 0xFF, b[10] = h >> 8, b[11] = h & 0xFF;
  b[12] = w >> 8, b[13] = w & 0xFF, b[14] = h >> 8, b[15] = h & 0xFF;
  return b;
}

// Gives each test a fresh decoder that is not yet running. Tests call Start() themselves, which
// lets them queue, abort or misuse requests while no worker is taking them.
class TexDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { decoder = std::make_unique<TexDecoder>(); }
  void TearDown() override {
    // The consistency check has to come before the reset, while the decoder and whatever the test
    // left in it still exist.
    EXPECT_TRUE(decoder->validate());
    decoder.reset();
  }
  // Waits (bounded) until the worker has finished everything submitted.
  void waitForWorker() {
    for (int i = 0; i < 5000 && !decoder->workerIdle(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A fatal assertion leaves only this helper. The calling test carries on, with the failure
    // recorded.
    ASSERT_TRUE(decoder->workerIdle());
  }

  // Returns the request id, which AbortDecode and isPending take. A null alpha name becomes an
  // empty buffer of length 0, meaning no alpha file.
  uint32_t submitFixture(const char* colour, const char* alpha, uint8_t option, DecodeProtocol* completion) {
    const Bytes c = test::fixtureBytes(colour);
    const Bytes a = alpha ? test::fixtureBytes(alpha) : Bytes{};
    // The caller's bytes go away at once: the decoder has its own copy.
    return decoder->DecodeOneTextureAsync(colour, c.data(), static_cast<int64_t>(c.size()), a.data(),
                                          static_cast<int64_t>(a.size()), completion, option);
  }

  std::unique_ptr<TexDecoder> decoder;
};

// Runs frames until `count` deliveries reached the completion (bounded).
void deliverUntil(TexDecoder& decoder, RecordingCompletion& completion, size_t count) {
  // Completions arrive from update() on the calling thread, so the loop must keep calling it;
  // sleeping alone would deliver nothing. It sleeps only while deliveries are short, to give the
  // worker time.
  for (int i = 0; i < 5000 && completion.deliveries.size() < count; ++i) {
    decoder.update(1.0f / 60);
    ASSERT_TRUE(decoder.validate());
    if (completion.deliveries.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Equality also catches surplus deliveries, for example two arriving in the last update when one
  // was expected.
  ASSERT_EQ(completion.deliveries.size(), count);
}

TEST_F(TexDecoderTest, OptionsDecideTheSixteenBitReduction) {
  // In these cases option 1 keeps full colour, option 0 reduces only images without an alpha file,
  // and option 2 reduces those with one as well. Grey and ETC images keep their format even under
  // option 2.
  struct Case {
    const char* colour;
    const char* alpha;
    uint8_t option;
    PixelFormat format;
  } cases[] = {
      {"rgba.png", nullptr, 1, PixelFormat::RGBA8888},  // interface art stays full colour
      {"rgb.png", nullptr, 0, PixelFormat::RGB565},
      {"rgba.png", nullptr, 0, PixelFormat::RGBA4444},
      {"rgb.jpg", "alpha.jpg", 0, PixelFormat::RGBA8888},  // option 0 keeps images with an alpha file
      {"rgb.jpg", "alpha.jpg", 2, PixelFormat::RGBA4444},
      {"rgb.jpg", "alpha.png", 1, PixelFormat::RGBA8888},
      {"rgb.jpg", nullptr, 2, PixelFormat::RGB565},
      {"rgb.jxr", "alpha.jpg", 2, PixelFormat::RGBA4444},
      {"grey.jpg", nullptr, 2, PixelFormat::I8},
      {"rgb.pkm", nullptr, 2, PixelFormat::ETC},
  };
  decoder->Start();
  RecordingCompletion completion;
  for (const Case& c : cases) submitFixture(c.colour, c.alpha, c.option, &completion);
  deliverUntil(*decoder, completion, std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Deliveries are matched to cases by index, so this relies on requests completing in the order
    // they were submitted.
    const Delivery& d = completion.deliveries[i];
    EXPECT_TRUE(d.ok) << cases[i].colour;
    EXPECT_EQ(d.formats[0], cases[i].format) << cases[i].colour << " option " << int(cases[i].option);
  }
  // The JPEG with a JPEG alpha file under option 2: alpha nibbles from the alpha file.
  const Image& merged = *completion.deliveries[4].images[0];
  const test::Pixels rgb = test::readNetpbm("rgb.jpg.ref.ppm");
  const test::Pixels a = test::readNetpbm("alpha.jpg.ref.pgm");
  // Comparing with the reference pixels checks the alpha nibbles too, which the format alone would
  // not show. The result -1 means that the buffers are equal.
  EXPECT_EQ(test::firstDifference(merged.pixels(), test::convertReference(rgb, PixelFormat::RGBA4444, &a.bytes)), -1);
  ASSERT_NE(merged.getAlphaImage(), nullptr);
  EXPECT_EQ(merged.getAlphaImage()->getPixelFormat(), PixelFormat::I8);
}

TEST_F(TexDecoderTest, MultiImageRequestsKeepImageOrder) {
  const Bytes png = test::fixtureBytes("rgb.png");
  const Bytes small = pkm(8, 4);
  const Bytes jpg = test::fixtureBytes("rgb.jpg");
  const Bytes alpha = test::fixtureBytes("alpha.jpg");
  RecordingCompletion completion;
  // Opens a request with three slots. The first argument of AppendMultiDecode is the slot, so
  // filling them as 2, 0, 1 must still deliver 0, 1, 2.
  decoder->BeginMultiDecode(3);
  decoder->AppendMultiDecode(2, "c", jpg.data(), jpg.size(), alpha.data(), alpha.size());
  decoder->AppendMultiDecode(0, "a", png.data(), png.size(), nullptr, 0);
  decoder->AppendMultiDecode(1, "b", small.data(), small.size(), alpha.data(), 0);  // length 0: no alpha
  // The option covers the whole request. With 1 nothing is reduced, which is why RGB888 and
  // RGBA8888 are expected below.
  const uint32_t id = decoder->EndMultiDecode(&completion, 1);
  EXPECT_NE(id, 0u);
  // The worker has not been started, so the request is certain to be waiting still.
  EXPECT_TRUE(decoder->isPending(id));
  decoder->Start();
  deliverUntil(*decoder, completion, 1);
  const Delivery& d = completion.deliveries[0];
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.widths, (std::vector<int>{37, 8, 37}));
  EXPECT_EQ(d.formats, (std::vector<PixelFormat>{PixelFormat::RGB888, PixelFormat::ETC, PixelFormat::RGBA8888}));
  EXPECT_FALSE(decoder->isPending(id));
}

TEST_F(TexDecoderTest, MisusedMultiDecodeIsRefusedAndLogged) {
  test::LogCapture logs;
  RecordingCompletion completion;
  const Bytes png = test::fixtureBytes("rgb.png");
  // No request is open yet, so this append is refused and logged, and the EndMultiDecode after it
  // returns id 0.
  decoder->AppendMultiDecode(0, "x", png.data(), png.size(), nullptr, 0);
  EXPECT_EQ(decoder->EndMultiDecode(&completion, 0), 0u);
  decoder->BeginMultiDecode(1);
  // With one slot the only valid index is 0. The refusal leaves the request open, so the next
  // append still fills it and the request completes normally.
  decoder->AppendMultiDecode(1, "past the end", png.data(), png.size(), nullptr, 0);
  decoder->AppendMultiDecode(0, "x", png.data(), png.size(), nullptr, 0);
  EXPECT_NE(decoder->EndMultiDecode(&completion, 0), 0u);
  EXPECT_EQ(logs.count("outside the open request"), 2u);
  EXPECT_TRUE(logs.contains("EndMultiDecode without BeginMultiDecode"));
  decoder->Start();
  deliverUntil(*decoder, completion, 1);
  EXPECT_TRUE(completion.deliveries[0].ok);
}

TEST_F(TexDecoderTest, AFailedImageFailsTheRequestButStillCompletes) {
  // Colour and alpha fail separately: the last two cases have a good colour image, yet an alpha
  // file that is unreadable or of the wrong size fails the image as a whole.
  struct Case {
    const char* what;
    Bytes colour;
    Bytes alpha;
  } cases[] = {
      {"garbage colour", {'n', 'o', 'p', 'e'}, {}},
      {"alpha does not decode", test::fixtureBytes("rgb.jpg"), {'n', 'o', 'p', 'e'}},
      {"alpha of another size", test::fixtureBytes("rgb.jpg"), test::fixtureBytes("rgb.pkm.ref.png")},
  };
  RecordingCompletion completion;
  for (const Case& c : cases)
    decoder->DecodeOneTextureAsync(c.what, c.colour.data(), c.colour.size(), c.alpha.data(), c.alpha.size(),
                                   &completion, 2);
  decoder->Start();
  deliverUntil(*decoder, completion, std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_FALSE(completion.deliveries[i].ok) << cases[i].what;
    EXPECT_FALSE(completion.deliveries[i].successes[0]) << cases[i].what;
  }
}

TEST_F(TexDecoderTest, AbortedRequestIsNeverCompleted) {
  RecordingCompletion aborted, kept;
  const uint32_t a = submitFixture("rgb.png", nullptr, 0, &aborted);
  const uint32_t b = submitFixture("rgb.png", nullptr, 0, &kept);
  decoder->AbortDecode(a);  // before the worker has seen it
  decoder->AbortDecode(12345);  // unknown ids are ignored
  decoder->Start();
  // kept was queued behind aborted, so once it arrives a completion for the aborted request would
  // already have shown up.
  deliverUntil(*decoder, kept, 1);
  EXPECT_TRUE(aborted.deliveries.empty());
  EXPECT_FALSE(decoder->isPending(a));
  EXPECT_FALSE(decoder->isPending(b));
  EXPECT_EQ(decoder->pendingCount(), 0u);
}

TEST_F(TexDecoderTest, AtMostFiveRequestsPerFrame) {
  RecordingCompletion completion;
  // At 16 pixels each, seven images stay far below the pixel budget, so only the request limit can
  // stop the first update.
  const Bytes small = pkm(4, 4);
  decoder->Start();
  for (int i = 0; i < 7; ++i)
    decoder->DecodeOneTextureAsync("s", small.data(), small.size(), nullptr, 0, &completion, 0);
  // Everything must be decoded before the first update; otherwise the count would depend on the
  // worker's speed and not on the limit.
  waitForWorker();
  decoder->update(0);
  EXPECT_EQ(completion.deliveries.size(), 5u);
  decoder->update(0);
  EXPECT_EQ(completion.deliveries.size(), 7u);
}

TEST_F(TexDecoderTest, PixelBudgetSpreadsLargeImagesOverFrames) {
  RecordingCompletion completion;
  const Bytes big = pkm(2048, 1024);   // 2 M pixels
  const Bytes huge = pkm(4096, 2048);  // 8 M pixels: over the budget on its own
  // Pointers avoid copying the large files. The huge image sits fourth so that it meets a sum that
  // is already above zero but still under the budget.
  const Bytes* order[] = {&big, &big, &big, &huge, &big};
  decoder->Start();
  for (const Bytes* b : order) decoder->DecodeOneTextureAsync("big", b->data(), b->size(), nullptr, 0, &completion, 0);
  waitForWorker();
  // The sum is tested before each request: 0, 2 M (< 4 M) go; 4 M stops.
  decoder->update(0);
  EXPECT_EQ(completion.deliveries.size(), 2u);
  // 0 goes, then 2 M lets the 8 M one through; 10 M stops.
  decoder->update(0);
  EXPECT_EQ(completion.deliveries.size(), 4u);
  // Only the last 2 M request is left, and it goes out because each update starts its sum at 0.
  decoder->update(0);
  EXPECT_EQ(completion.deliveries.size(), 5u);
}

TEST_F(TexDecoderTest, StopDropsPendingRequestsAndStartRunsAgain) {
  RecordingCompletion dropped, later;
  for (int i = 0; i < 4; ++i) submitFixture("rgb.png", nullptr, 0, &dropped);
  decoder->Start();
  // Stop follows Start at once, so the worker may have decoded none, some or all four. The checks
  // below must hold in each case, since no update() has run to deliver anything.
  decoder->Stop();
  EXPECT_EQ(decoder->pendingCount(), 0u);
  EXPECT_TRUE(decoder->validate());
  decoder->update(0);  // nothing left to deliver, nothing freed twice
  EXPECT_TRUE(dropped.deliveries.empty());
  decoder->Start();
  submitFixture("rgb.png", nullptr, 0, &later);
  deliverUntil(*decoder, later, 1);
  EXPECT_TRUE(later.deliveries[0].ok);
}

TEST_F(TexDecoderTest, ManyRequestsInFlightAreAllDelivered) {
  // More than any fixed queue would hold: none is lost.
  RecordingCompletion completion;
  const Bytes small = pkm(4, 4);
  // The requests are queued before Start, so all 1500 wait at once. At five per update they need
  // at least 300 updates, well within the bound of deliverUntil.
  for (int i = 0; i < 1500; ++i)
    decoder->DecodeOneTextureAsync("s", small.data(), small.size(), nullptr, 0, &completion, 0);
  decoder->Start();
  deliverUntil(*decoder, completion, 1500);
}

class TexDecoderDirectorTest : public test::EngineFixture {};

TEST_F(TexDecoderDirectorTest, DirectorCreatesStartsAndStopsTheDecoder) {
  // The script supplies the three functions as empty stubs, so the frames do nothing but drive the
  // engine.
  writeScript("main", "function Start() end\nfunction Update() end\nfunction Stop() end\n");
  launch();
  ASSERT_TRUE(TexDecoder::hasInstance());
  TexDecoder* decoder = TexDecoder::sharedTexDecoder();
  EXPECT_TRUE(decoder->isRunning());
  RecordingCompletion completion;
  const Bytes png = test::fixtureBytes("rgba.png");
  decoder->DecodeOneTextureAsync("rgba.png", png.data(), png.size(), nullptr, 0, &completion, 1);
  for (int i = 0; i < 2000 && completion.deliveries.empty(); ++i) {
    // The test never calls update() on the decoder itself, so a delivery here shows that the
    // director's frame does it.
    step();
    if (completion.deliveries.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(completion.deliveries.size(), 1u);
  EXPECT_EQ(completion.deliveries[0].formats[0], PixelFormat::RGBA8888);
  EXPECT_TRUE(logs().contains("total memory 2048"));
  // The shared decoder is gone after this step, so the pointer taken above must not be used any
  // more.
  Director::getInstance()->end();
  step();
  EXPECT_FALSE(TexDecoder::hasInstance());
}

}  // namespace
}  // namespace kiln
