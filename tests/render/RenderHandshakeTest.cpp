// The renderer's threads without GL: the frame handshake, handles moving
// between the threads, owned memory and the stream under load, with a view
// that has no graphics context (run under ThreadSanitizer as well).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <random>
#include <vector>

#include "engine/app/GLView.h"
#include "engine/render/GLID.h"
#include "renderer/RenderCommands.h"
#include "renderer/ThreadedRenderer.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;

// Two corners are set and the rest stay zero, which is enough here because no test in this file
// looks at drawn pixels.
V3F_C4B_T2F_Quad someQuad(float x) {
  V3F_C4B_T2F_Quad q{};
  q.tl.vertices = {x, 1, 0};
  q.br.vertices = {x + 1, 0, 0};
  return q;
}

TextureDescriptor tinyTexture() {
  TextureDescriptor d;
  d.width = d.height = 2;
  return d;
}

// 16 bytes are 2 x 2 pixels of 4 bytes. The tests don't free the block after passing it to
// createTexture, not even when the texture is refused.
void* tinyPixels() { return std::calloc(16, 1); }

template <class F>
void within(std::chrono::seconds limit, F&& body, const char* what) {
  auto done = std::async(std::launch::async, std::forward<F>(body));
  if (done.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "%s did not finish within %lld s\n", what, static_cast<long long>(limit.count()));
    // The process ends at once because a future from std::async blocks in its destructor until the
    // task is done; returning or throwing here would hang on the very task that is stuck.
    std::_Exit(3);
  }
  // Rethrows whatever the body threw on the other thread, so that an exception is not lost.
  done.get();
}

TEST(RenderHandshake, FramesRunWithAViewWithoutAContext) {
  test::LogCapture logs;
  // A small ring, so that the frames below wrap it many times.
  ThreadedRenderer renderer(256 * 1024);
  GLView* view = new GLView("no context", 32, 32);
  renderer.initGLView(view);
  EXPECT_TRUE(logs.contains("the view has no graphics context"));
  EXPECT_FALSE(renderer.hasWorkingContext());
  renderer.setCaptureFilter([](uint64_t) { return true; });

  const uint32_t freeAtStart = renderer.handles().freeCount();
  // A fixed seed gives the same sequence of quad counts in each run.
  std::mt19937 rng(9);
  std::vector<V3F_C4B_T2F_Quad> quads(3000);
  for (size_t i = 0; i < quads.size(); ++i) quads[i] = someQuad(static_cast<float>(i));
  std::vector<GLID*> live;
  within(120s, [&] {
    for (uint64_t frame = 1; frame <= 300; ++frame) {
      renderer.waitForPendingPresent();
      renderer.beginFrame({0, 0, 0, 1});
      renderer.setViewport(0, 0, 32, 32);
      const uint32_t n = 1 + rng() % 3000;
      renderer.drawQuads(nullptr, nullptr, BlendFunc(), Mat4(), nullptr, n, quads.data(), true);
      // Textures come and go; their handles travel back from the render thread.
      if (GLID* t = renderer.createTexture(tinyTexture(), tinyPixels(), 16)) live.push_back(t);
      // The 21st live texture pushes out the oldest, so from then on each frame both takes a
      // handle and gives one back, and 20 stay live.
      if (live.size() > 20) {
        renderer.deleteTexture(live.front());
        live.erase(live.begin());
      }
      renderer.freeRenderData(std::malloc(64));
      renderer.presentFrame(frame);
    }
    // The loop waits at the start of a frame, so frame 300 is still pending when it ends. Without
    // this wait the frame number and the free count below would race with the render thread.
    renderer.waitForPendingPresent();
  }, "frames");
  EXPECT_EQ(renderer.getLastPresentedFrame(), 300u);
  EXPECT_TRUE(renderer.takeCapturedFrames().empty()) << "nothing to read back without a context";
  // Handles of deleted textures are back in the pool by now; those in `live` are still out.
  EXPECT_EQ(renderer.handles().freeCount(), freeAtStart - live.size());
  // Deleted before the quit, so the quit has to work off these last deletes for the free count to
  // return to its starting value.
  for (GLID* t : live) renderer.deleteTexture(t);
  within(30s, [&] { renderer.quitRenderThread(); }, "quit");
  EXPECT_EQ(renderer.handles().freeCount(), freeAtStart);
  std::string why;
  EXPECT_TRUE(renderer.handles().validate(&why)) << why;
  EXPECT_TRUE(renderer.stream().validate(&why)) << why;
  EXPECT_FALSE(renderer.stream().HasFailed());
  // After the quit nothing waits and nothing is written.
  within(5s, [&] {
    renderer.waitForPendingPresent();
    renderer.presentFrame(301);
    renderer.makeNoContext();
  }, "calls after the quit");
  view->release();
}

// Runs of quads of one material extend one open record while the render
// thread reads what was submitted before it: through a small ring that the
// records fill, wait on and wrap, between other commands, with the record
// never changed after it was published (ThreadSanitizer sees any such write).
TEST(RenderHandshake, OpenQuadRecordsAreNeverChangedOnceSubmitted) {
  test::LogCapture logs;
  ThreadedRenderer renderer(64 * 1024);
  GLView* view = new GLView("no context", 32, 32);
  renderer.initGLView(view);
  GLID* textures[2] = {renderer.createTexture(tinyTexture(), tinyPixels(), 16),
                       renderer.createTexture(tinyTexture(), tinyPixels(), 16)};
  std::mt19937 rng(34);
  std::vector<V3F_C4B_T2F_Quad> quads(40);
  for (size_t i = 0; i < quads.size(); ++i) quads[i] = someQuad(static_cast<float>(i));
  uint64_t drawn = 0;
  within(120s, [&] {
    for (uint64_t frame = 1; frame <= 60; ++frame) {
      renderer.waitForPendingPresent();
      renderer.beginFrame({0, 0, 0, 1});
      for (int i = 0; i < 4000; ++i) {
        const uint32_t pick = rng();
        const uint32_t n = 1 + pick % 40;
        // Mostly one texture; now and then another material or a state change.
        GLID* texture = textures[pick % 23 == 0 ? 1 : 0];
        const Mat4 m = pick % 5 == 0 ? Mat4() : Mat4::translation(float(i % 17), 0, 0);
        renderer.drawQuads(texture, nullptr, BlendFunc(), m, nullptr, n, quads.data(), true);
        drawn += n;
        if (pick % 97 == 0) renderer.setViewport(0, 0, 32, 32);
        if (pick % 211 == 0) renderer.writeRawCommand(render::kBeginFrame);  // a submission mid-record
      }
      renderer.presentFrame(frame);
    }
    renderer.waitForPendingPresent();
  }, "frames");
  EXPECT_GT(drawn * 96, 100u * 64 * 1024) << "the ring wrapped many times";
  for (GLID* t : textures) renderer.deleteTexture(t);
  within(30s, [&] { renderer.quitRenderThread(); }, "quit");
  std::string why;
  EXPECT_TRUE(renderer.stream().validate(&why)) << why;
  EXPECT_FALSE(renderer.stream().HasFailed());
  EXPECT_EQ(renderer.stream().GetReadTotal(), renderer.stream().GetWriteTotal());
  EXPECT_FALSE(logs.contains("desync"));
  EXPECT_FALSE(logs.contains("not handled")) << "the render thread read something else than the records";
  view->release();
}

// Without a render thread the quit drains the stream on this thread; quads
// of the same material drawn afterwards must not grow the record already read.
TEST(RenderHandshake, QuadsAfterAQuitWithoutAThreadAreDropped) {
  test::LogCapture logs;
  {
    ThreadedRenderer renderer(64 * 1024);
    const V3F_C4B_T2F_Quad q = someQuad(1);
    renderer.drawQuads(nullptr, nullptr, BlendFunc(), Mat4(), nullptr, 1, &q, true);
    renderer.quitRenderThread();
    const uint32_t written = renderer.stream().GetWriteTotal();
    renderer.drawQuads(nullptr, nullptr, BlendFunc(), Mat4(), nullptr, 1, &q, true);
    EXPECT_EQ(renderer.stream().GetWriteTotal(), written);
  }
  EXPECT_FALSE(logs.contains("not handled"));
}

TEST(RenderHandshake, ContextHandOffWaitsForTheRenderThread) {
  test::LogCapture logs;
  ThreadedRenderer renderer;
  GLView* view = new GLView("no context", 8, 8);
  renderer.initGLView(view);
  within(10s, [&] {
    // Each round gives the context up and takes it back with no frame in between, so a hand-off
    // that loses a wake-up shows as a timeout.
    for (int i = 0; i < 50; ++i) {
      renderer.makeNoContext();
      renderer.makeContextCurrent();
    }
  }, "pause and resume");
  EXPECT_FALSE(logs.contains("Gfx command not handled"));
  within(10s, [&] { renderer.quitRenderThread(); }, "quit");
  view->release();
}

TEST(RenderHandshake, FramesWithoutAViewDoNotHang) {
  ThreadedRenderer renderer;
  within(10s, [&] {
    for (uint64_t frame = 1; frame <= 5; ++frame) {
      renderer.waitForPendingPresent();
      renderer.beginFrame({0, 0, 0, 1});
      if (GLID* t = renderer.createTexture(tinyTexture(), tinyPixels(), 16)) renderer.deleteTexture(t);
      renderer.presentFrame(frame);
    }
  }, "frames without a view");
  // A frame is run by the wait of the frame after it. Frame 5 has no successor, so 4 is the last
  // one presented until the quit runs what is left.
  EXPECT_EQ(renderer.getLastPresentedFrame(), 4u) << "run when the next frame waited for it";
  renderer.quitRenderThread();
  EXPECT_EQ(renderer.getLastPresentedFrame(), 5u);
}

TEST(RenderHandshake, TexturesWithTooFewPixelsAreRefused) {
  test::LogCapture logs;
  ThreadedRenderer renderer;
  TextureDescriptor d = tinyTexture();
  d.width = 100;  // 100 x 2 RGBA needs 800 bytes
  EXPECT_EQ(renderer.createTexture(d, tinyPixels(), 16), nullptr);
  EXPECT_TRUE(logs.contains("is refused"));
  std::vector<V3F_C4B_T2F> v(3);
  // Three vertices allow indices 0 to 2. The bad index comes last, so checking the first ones
  // would not be enough to find it.
  const uint16_t bad[3] = {0, 1, 7};
  renderer.drawDynVBO(nullptr, nullptr, BlendFunc(), Mat4(), nullptr, 3, v.data(), bad, 3, nullptr, 4);
  EXPECT_TRUE(logs.contains("with index 7 of 3 vertices is refused"));
}

}  // namespace
}  // namespace kiln
