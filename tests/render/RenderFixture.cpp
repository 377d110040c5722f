/*
 * Puts a director with a threaded renderer behind a headless view and turns one drawing callback
 * into one frame of pixels. SetUp installs the renderer before the view and switches capture on;
 * frame() then begins, draws, presents and waits for the render thread before it collects the
 * pixels, so a test can check them at once. The quad and texture helpers make input for the
 * callback, and pixelNear judges the output. TearDown empties the pool while the director and its
 * renderer still exist, then destroys them.
 */
#include "RenderFixture.h"

#include <cstdlib>
#include <vector>

#include "engine/gl/EglHeadlessView.h"

namespace kiln::test {

// Texture v is 0 at the top edge (y1) and 1 at the bottom, so the first row of texture data lands
// at the top of the quad.
V3F_C4B_T2F_Quad quadAt(float x0, float y0, float x1, float y1, Color4B colour, float z) {
  V3F_C4B_T2F_Quad q;
  q.tl = {{x0, y1, z}, colour, {0, 0}};
  q.bl = {{x0, y0, z}, colour, {0, 1}};
  q.tr = {{x1, y1, z}, colour, {1, 0}};
  q.br = {{x1, y0, z}, colour, {1, 1}};
  return q;
}

Texture2D* solidTexture(Color4B colour, int size) {
  std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = colour.r;
    pixels[i + 1] = colour.g;
    pixels[i + 2] = colour.b;
    pixels[i + 3] = colour.a;
  }
  return Texture2D::createWithData(pixels.data(), pixels.size(), PixelFormat::RGBA8888, size, size);
}

::testing::AssertionResult pixelNear(const CapturedFrame& frame, int x, int y, Rgba want, int tolerance) {
  const uint32_t p = frame.rgbaAt(x, y);
  // Red is in the highest byte. The channels become signed ints so that the differences below can
  // go negative before std::abs.
  const Rgba got{int(p >> 24), int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << got.r << ", " << got.g << ", "
                                       << got.b << ", " << got.a << "), wanted (" << want.r << ", " << want.g << ", "
                                       << want.b << ", " << want.a << ") within " << tolerance;
}

void RenderFixture::SetUp() {
  pool_ = std::make_unique<AutoreleasePool>();
  logs_ = std::make_unique<LogCapture>();
  Director* director = Director::getInstance();
  auto renderer = std::make_unique<ThreadedRenderer>(streamSize_);
  // The plain pointer is taken before the move; the director owns the renderer from the next line
  // on.
  renderer_ = renderer.get();
  director->setRenderer(std::move(renderer));
  GLView* view = EglHeadlessView::create("render test", width_, height_);
  // Rendering tests need a real context; without one they fail here, loudly.
  ASSERT_NE(view, nullptr) << "no headless EGL context on this machine";
  director->setOpenGLView(view);
  view->release();
  ASSERT_TRUE(renderer_->hasWorkingContext());
  renderer_->setCaptureFilter([](uint64_t) { return true; });
  renderer_->waitForPendingPresent();  // the first frame does not wait
}

void RenderFixture::TearDown() {
  pool_->clear();
  Director::destroyInstance();  // programs deleted, render thread quit and joined
  renderer_ = nullptr;
  pool_.reset();
  logs_.reset();
}

CapturedFrame RenderFixture::frame(const std::function<void(Renderer&)>& draw, Color4F clear) {
  Renderer& r = *renderer_;
  r.beginFrame(clear);
  r.setViewport(0, 0, static_cast<float>(width_), static_cast<float>(height_));
  r.setProjectionMatrix(Mat4::orthographic(0, static_cast<float>(width_), 0, static_cast<float>(height_), -1024, 1024));
  r.setViewMatrix(Mat4());
  draw(r);
  r.presentFrame(++frameNumber_);
  r.waitForPendingPresent();
  // The present has finished by now, so the render thread has already handed over this frame's
  // pixels.
  std::vector<CapturedFrame> frames = r.takeCapturedFrames();
  if (frames.empty()) {
    ADD_FAILURE() << "frame " << frameNumber_ << " was not read back";
    return {};
  }
  return std::move(frames.back());
}

}  // namespace kiln::test
