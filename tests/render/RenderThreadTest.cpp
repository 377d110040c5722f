// The render thread drawing for real through EGL on Mesa: batching, flushes,
// dynamic draws, materials, the command log and the context hand-off, each
// checked at chosen pixels.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <vector>

#include "RenderFixture.h"
#include "engine/gl/EglHeadlessView.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramState.h"
#include "renderer/RenderCommands.h"

namespace kiln::test {
namespace {

using namespace std::chrono_literals;

const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};
const Rgba kBlue{0, 0, 255, 255};
// This is also the default clear colour of frame(), so a check for kBlack means that nothing was
// drawn at that pixel.
const Rgba kBlack{0, 0, 0, 255};
// With blending off a source colour reaches the frame unchanged, alpha included, so tests that use
// this state can compare against plain texture or vertex colours.
const BlendFunc kOpaque = BlendFunc::disable();

// Keeps the fixture's defaults. The pixel positions and quad sizes in these tests assume the 64 x
// 64 frame, so a change of the default size would move what they hit.
class RenderThreadTest : public RenderFixture {};

TEST_F(RenderThreadTest, ClearColourFillsTheFrame) {
  const CapturedFrame f = frame([](Renderer&) {}, {0.2f, 0.4f, 0.6f, 1.0f});
  // The clear colour is scaled to bytes: 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.6 * 255 = 153.
  // Opposite corners are read, so a clear that covered part of the frame would show.
  EXPECT_TRUE(pixelNear(f, 0, 0, {51, 102, 153, 255}));
  EXPECT_TRUE(pixelNear(f, 63, 63, {51, 102, 153, 255}));
  // A new colour shows in the frame that sets it.
  const CapturedFrame g = frame([](Renderer&) {}, {1, 1, 0, 1});
  EXPECT_TRUE(pixelNear(g, 32, 32, {255, 255, 0, 255}));
  // The clear is not counted as a draw call, so the counts in the other tests are those of the
  // geometry alone.
  EXPECT_EQ(renderer().getLastFrameStatistics().drawCalls, 0u);
}

TEST_F(RenderThreadTest, QuadsOfOneTextureShareADrawCall) {
  Texture2D* red = solidTexture({255, 0, 0, 255});
  Texture2D* green = solidTexture({0, 255, 0, 255});
  const CapturedFrame f = frame([&](Renderer& r) {
    // The three quads have the same local corners and differ by their model-view alone. Joining
    // the two red ones therefore needs their vertices moved to world space: the second must land
    // at 22..42, and a lost translation would leave pixel 31 black.
    const auto a = quadAt(0, 0, 20, 64);
    const auto b = quadAt(0, 0, 20, 64);
    const auto c = quadAt(0, 0, 20, 64);
    // Three sprites at different places: two with one texture, one with another.
    r.drawQuads(red->getHandle(), textured(), kOpaque, Mat4::translation(0, 0, 0), nullptr, 1, &a, true);
    r.drawQuads(red->getHandle(), textured(), kOpaque, Mat4::translation(22, 0, 0), nullptr, 1, &b, true);
    r.drawQuads(green->getHandle(), textured(), kOpaque, Mat4::translation(44, 0, 0), nullptr, 1, &c, true);
  });
  EXPECT_TRUE(pixelNear(f, 10, 32, kRed));
  EXPECT_TRUE(pixelNear(f, 31, 32, kRed));
  // The first quad ends at x = 20 and the second starts at 22, so this pixel lies in the gap. It
  // would turn red if joining stretched or shifted a quad.
  EXPECT_TRUE(pixelNear(f, 21, 32, kBlack));
  EXPECT_TRUE(pixelNear(f, 54, 32, kGreen));
  const FrameStatistics stats = renderer().getLastFrameStatistics();
  EXPECT_EQ(stats.drawCalls, 2u) << "the two red quads are one call, the green one a second";
  // Vertices are counted as the indices drawn, six per quad for its two triangles: 3 * 6 = 18, not
  // 3 * 4 = 12.
  EXPECT_EQ(stats.vertices, 18u);
}

TEST_F(RenderThreadTest, DifferentBlendsAreNotMerged) {
  Texture2D* white = solidTexture({255, 255, 255, 255});
  const CapturedFrame f = frame([&](Renderer& r) {
    const auto left = quadAt(0, 0, 32, 64, {255, 0, 0, 128});
    const auto right = quadAt(32, 0, 64, 64, {255, 0, 0, 128});
    r.drawQuads(white->getHandle(), textured(), kOpaque, Mat4(), nullptr, 1, &left, true);
    r.drawQuads(white->getHandle(), textured(), BlendFunc::alphaNonPremultiplied(), Mat4(), nullptr, 1, &right, true);
  });
  EXPECT_TRUE(pixelNear(f, 16, 32, {255, 0, 0, 128})) << "written as is";
  // Source alpha is 128 / 255, about 0.502. Red becomes 255 * 0.502 = 128, and alpha becomes 128 *
  // 0.502 + 255 * 0.498 = 191, because the cleared background has alpha 255. The tolerance is one
  // wider to allow for rounding in the blend.
  EXPECT_TRUE(pixelNear(f, 48, 32, {128, 0, 0, 191}, 4)) << "blended over black";
  EXPECT_EQ(renderer().getLastFrameStatistics().drawCalls, 2u);
}

// Both draws have the same material and model-view, so the viewport change is all that keeps them
// apart. If the first quad were still waiting in the batch when the viewport changed, both would
// land in the right half and pixel 8 would stay black.
TEST_F(RenderThreadTest, ViewportChangeFlushesTheBatch) {
  Texture2D* red = solidTexture({255, 0, 0, 255});
  const CapturedFrame f = frame([&](Renderer& r) {
    const auto q = quadAt(0, 0, 32, 64);
    r.drawQuads(red->getHandle(), textured(), kOpaque, Mat4(), nullptr, 1, &q, true);
    // The projection still spans 64 units, now squeezed into 32 pixels, so a point x lands at 32 +
    // x / 2 and the quad's right edge at 32 + 32 / 2 = 48.
    r.setViewport(32, 0, 32, 64);  // the same quad now lands in [32, 48)
    r.drawQuads(red->getHandle(), textured(), kOpaque, Mat4(), nullptr, 1, &q, true);
  });
  EXPECT_TRUE(pixelNear(f, 8, 32, kRed)) << "the first quad was drawn with the first viewport";
  EXPECT_TRUE(pixelNear(f, 40, 32, kRed));
  EXPECT_TRUE(pixelNear(f, 56, 32, kBlack));
  EXPECT_EQ(renderer().getLastFrameStatistics().drawCalls, 2u);
}

TEST_F(RenderThreadTest, DynamicDrawWithInlineIndicesLeavesTheQuadIndicesAlone) {
  Texture2D* green = solidTexture({0, 255, 0, 255});
  // Kept as a lambda because the same commands run in two frames: the second shows whether the
  // inline indices of the first left anything behind in the state that quads are drawn with.
  auto drawBoth = [&](Renderer& r) {
    // One triangle, twice: indices that would halve a quad read as the quad pattern.
    const V3F_C4B_T2F v[3] = {{{0, 0, 0}, {0, 0, 255, 255}, {0, 0}},
                              {{30, 0, 0}, {0, 0, 255, 255}, {0, 0}},
                              {{0, 64, 0}, {0, 0, 255, 255}, {0, 0}}};
    const uint16_t indices[6] = {0, 1, 2, 0, 1, 2};
    r.drawDynVBO(nullptr, coloured(), kOpaque, Mat4(), nullptr, 3, v, indices, 6, nullptr, 4);
    const auto q = quadAt(34, 0, 64, 64);
    r.drawQuads(green->getHandle(), textured(), kOpaque, Mat4(), nullptr, 1, &q, true);
  };
  CapturedFrame f = frame(drawBoth);
  EXPECT_TRUE(pixelNear(f, 5, 5, kBlue));
  // At y = 60 the triangle is about 2 pixels wide, since 30 * (1 - 60 / 64) is 1.9, so x = 28 is
  // well clear of its slanted edge.
  EXPECT_TRUE(pixelNear(f, 28, 60, kBlack)) << "outside the triangle";
  EXPECT_TRUE(pixelNear(f, 50, 32, kGreen));
  EXPECT_EQ(renderer().getLastFrameStatistics().drawCalls, 2u);
  // Once more: the batch's own index buffer still holds the quad pattern, so
  // both halves of the quad are drawn.
  f = frame(drawBoth);
  // The two pixels sit near the quad's top left and bottom right corners, on opposite sides of
  // either diagonal. If one of the quad's triangles were missing, one of them would be black.
  EXPECT_TRUE(pixelNear(f, 36, 60, kGreen));
  EXPECT_TRUE(pixelNear(f, 62, 2, kGreen));
  EXPECT_FALSE(logs().contains("OpenGL error"));
}

TEST_F(RenderThreadTest, UnknownCommandIsLoggedWithThePreviousId) {
  renderer().flush();
  // The log line names the id read just before the unknown one, so a command written between the
  // flush and this call would change the text expected below.
  renderer().writeRawCommand(12345);
  const CapturedFrame f = frame([](Renderer&) {}, {0, 0, 1, 1});
  EXPECT_TRUE(logs().contains("Gfx command not handled: 12345 (Last command: 10032)"));
  EXPECT_TRUE(pixelNear(f, 1, 1, kBlue)) << "the stream goes on after the unknown id";
}

TEST_F(RenderThreadTest, PauseAndResumeKeepAWorkingContext) {
  // Created before the pause, so the draw at the end also shows that a texture and its handle stay
  // usable after the context has been given up and taken back.
  Texture2D* red = solidTexture({255, 0, 0, 255});
  renderer().makeNoContext();
  EXPECT_FALSE(renderer().hasWorkingContext());
  renderer().makeContextCurrent();
  EXPECT_TRUE(renderer().hasWorkingContext());
  EXPECT_FALSE(logs().contains("Gfx command not handled: 10105"));
  const CapturedFrame f = frame([&](Renderer& r) {
    const auto q = quadAt(0, 0, 64, 64);
    r.drawQuads(red->getHandle(), textured(), kOpaque, Mat4(), nullptr, 1, &q, true);
  });
  EXPECT_TRUE(pixelNear(f, 32, 32, kRed));
}

TEST_F(RenderThreadTest, UniformBytesAreAppliedToTheirProgramStateOnly) {
  GLProgram* tint = GLProgram::createWithSources("Tint", R"(
attribute vec4 a_position;
attribute vec4 a_color;
uniform mat4 u_MVPMatrix;
varying vec4 v_color;
void main() { gl_Position = u_MVPMatrix * a_position; v_color = a_color; }
)",
                                                 R"(
precision mediump float;
varying vec4 v_color;
uniform vec4 u_tint;
void main() { gl_FragColor = v_color * u_tint; }
)",
                                                 {{"u_tint", UniformKind::Vec4}});
  // Two states of one program: the shader is shared and the tint is held per state. The quads are
  // white, so the fragment colour equals the tint and a mixed-up uniform shows directly as the
  // wrong colour.
  GLProgramState* left = GLProgramState::create(tint);
  GLProgramState* right = GLProgramState::create(tint);
  ASSERT_TRUE(left->setUniformVec4("u_tint", {1, 0, 0, 1}));
  ASSERT_TRUE(right->setUniformVec4("u_tint", {0, 1, 0, 1}));
  EXPECT_FALSE(left->setUniformFloat("u_tint", 1)) << "a uniform of another kind";
  const CapturedFrame f = frame([&](Renderer& r) {
    const auto a = quadAt(0, 0, 32, 64, {255, 255, 255, 255});
    const auto b = quadAt(32, 0, 64, 64, {255, 255, 255, 255});
    r.setMaterialProperties(left, left->getUniformBytes(), left->getUniformByteCount());
    // Bytes pending for `left` are not taken by a draw of another state.
    r.drawDynVBO(nullptr, coloured(), kOpaque, Mat4(), nullptr, 4, nullptr, nullptr, 0, nullptr, 5);
    r.drawQuads(nullptr, left, kOpaque, Mat4(), nullptr, 1, &a, true);
    r.setMaterialProperties(right, right->getUniformBytes(), right->getUniformByteCount());
    r.drawQuads(nullptr, right, kOpaque, Mat4(), nullptr, 1, &b, true);
  });
  EXPECT_TRUE(pixelNear(f, 16, 32, kRed));
  EXPECT_TRUE(pixelNear(f, 48, 32, kGreen));
  EXPECT_EQ(renderer().getLastFrameStatistics().drawCalls, 2u) << "two states are two calls";
  EXPECT_FALSE(logs().contains("does not compile"));
}

TEST_F(RenderThreadTest, DepthWritesComeBackAfterAStencilPass) {
  Texture2D* red = solidTexture({255, 0, 0, 255});
  Texture2D* green = solidTexture({0, 255, 0, 255});
  // The picture of this frame is not checked. It exists to leave behind whatever GL state a
  // stencil pass changes, for the next frame to start from.
  frame([&](Renderer& r) {
    StencilState mask;  // write 1 wherever the mask quad is drawn
    r.setStencilState(mask);
    const auto q = quadAt(0, 0, 64, 64);
    r.drawQuads(red->getHandle(), textured(), kOpaque, Mat4(), nullptr, 1, &q, true);
    r.disableStencilState();
  });
  const CapturedFrame f = frame([&](Renderer& r) {
    r.setDepthTest(true);
    const auto nearQuad = quadAt(0, 0, 64, 64, {}, 500);
    const auto farQuad = quadAt(0, 0, 64, 64, {}, -500);
    // The near quad has to come first. Drawn last, it would cover the green one by order alone and
    // the test would pass without any depth test. In this order red survives only if the near
    // quad's depth was written.
    r.drawQuads(red->getHandle(), textured(), kOpaque, Mat4(), nullptr, 1, &nearQuad, true);
    r.drawQuads(green->getHandle(), textured(), kOpaque, Mat4(), nullptr, 1, &farQuad, true);
    r.setDepthTest(false);
  });
  EXPECT_TRUE(pixelNear(f, 32, 32, kRed)) << "the far quad must fail the depth test";
}

// A quad has 4 vertices, so 16384 quads use indices 0..65535, the whole 16-bit range. The 20000
// quads therefore take two runs, 16384 and 3616, which is the draw call count expected at the end.
TEST_F(RenderThreadTest, RecordBeyondTheIndexRangeIsDrawnInRuns) {
  // 20000 quads by pointer in one record: more than 16-bit indices reach.
  std::vector<V3F_C4B_T2F_Quad> quads;
  for (int i = 0; i < 20000; ++i) {
    const float x = static_cast<float>(i % 64);
    const float y = static_cast<float>((i / 64) % 64);
    // The colour changes exactly where the second run starts. The first 16384 quads cover the 64 x
    // 64 frame four times, so quad 16384 begins again at pixel (0, 0), and a second run drawn from
    // the wrong vertices would show the wrong colour.
    const Color4B c = i < 16384 ? Color4B{255, 0, 0, 255} : Color4B{0, 0, 255, 255};
    quads.push_back(quadAt(x, y, x + 1, y + 1, c));
  }
  Texture2D* white = solidTexture({255, 255, 255, 255});
  const CapturedFrame f = frame([&](Renderer& r) {
    // The record refers to the vector's memory, so the vector must stay alive and unchanged until
    // the render thread has drawn it. That holds because frame() returns after the present.
    r.drawQuads(white->getHandle(), textured(), kOpaque, Mat4(), nullptr, static_cast<uint32_t>(quads.size()),
                quads.data(), false);
  });
  // Quads 16384.. (blue) cover 3616 pixels again: rows 0..55 and half of row 56.
  EXPECT_TRUE(pixelNear(f, 0, 0, kBlue));
  // This is the last quad: 16384 + 56 * 64 + 31 = 19999. The next pixel to the right is past the
  // end and keeps the red of the first run.
  EXPECT_TRUE(pixelNear(f, 31, 56, kBlue));
  EXPECT_TRUE(pixelNear(f, 32, 56, kRed));
  EXPECT_TRUE(pixelNear(f, 10, 60, kRed));
  EXPECT_EQ(renderer().getLastFrameStatistics().drawCalls, 2u);
  EXPECT_FALSE(logs().contains("OpenGL error"));
}

TEST_F(RenderThreadTest, TextureUpdateStreamsNewPixels) {
  Texture2D* texture = solidTexture({255, 0, 0, 255}, 4);
  std::vector<uint8_t> pixels(4 * 4 * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 0;
    pixels[i + 1] = 0;
    pixels[i + 2] = 255;
    pixels[i + 3] = 255;
  }
  ASSERT_TRUE(texture->updateWithData(pixels.data(), pixels.size(), 0, 0, 4, 4));
  // A 4 x 4 update at (2, 2) would reach texel 6 of 4. It carries the same blue pixels as the
  // accepted update, so the return value is what tests the refusal, not the picture.
  EXPECT_FALSE(texture->updateWithData(pixels.data(), pixels.size(), 2, 2, 4, 4)) << "outside the texture";
  const CapturedFrame f = frame([&](Renderer& r) {
    const auto q = quadAt(0, 0, 64, 64);
    r.drawQuads(texture->getHandle(), textured(), kOpaque, Mat4(), nullptr, 1, &q, true);
  });
  EXPECT_TRUE(pixelNear(f, 32, 32, kBlue));
}

TEST_F(RenderThreadTest, RenderSurfaceDrawsIntoATexture) {
  // The target starts fully transparent black, so any green read from it later must come from the
  // pass that draws into it.
  std::vector<uint8_t> none(16 * 16 * 4, 0);
  Texture2D* target = Texture2D::createWithData(none.data(), none.size(), PixelFormat::RGBA8888, 16, 16);
  Texture2D* green = solidTexture({0, 255, 0, 255});
  GLID* surface = renderer().createRenderSurface(target->getHandle(), 16, 16);
  ASSERT_NE(surface, nullptr);
  const CapturedFrame f = frame([&](Renderer& r) {
    r.setRenderTarget(surface);
    // The projection keeps its 64 units, so the 64 x 64 quad below fills all 16 x 16 texels. The
    // viewport has to be set back to the frame's size after the pass, or the textured quad would
    // be drawn at a quarter of its width and height.
    r.setViewport(0, 0, 16, 16);
    const auto full = quadAt(0, 0, 64, 64);
    r.drawQuads(green->getHandle(), textured(), kOpaque, Mat4(), nullptr, 1, &full, true);
    r.restoreRenderTarget();
    r.setViewport(0, 0, 64, 64);
    const auto left = quadAt(0, 0, 32, 64);
    r.drawQuads(target->getHandle(), textured(), kOpaque, Mat4(), nullptr, 1, &left, true);
  });
  renderer().destroyRenderSurface(surface);
  // This pixel is above the 16 x 16 corner that the pass would have filled had it gone to the
  // frame by mistake, so green here can only have come through the texture.
  EXPECT_TRUE(pixelNear(f, 16, 32, kGreen)) << "the texture holds what was drawn into it";
  EXPECT_TRUE(pixelNear(f, 48, 32, kBlack));
  EXPECT_FALSE(logs().contains("Could not attach texture to framebuffer"));
}

TEST_F(RenderThreadTest, HandlesGoBackToThePoolOnce) {
  const uint32_t before = renderer().handles().freeCount();
  GLID* buffer = renderer().constructorVBO();
  ASSERT_NE(buffer, nullptr);
  // The handle leaves the pool during the call itself, so the count drops at once, with no frame
  // in between.
  EXPECT_EQ(renderer().handles().freeCount(), before - 1);
  renderer().destructorVBO(buffer);
  renderer().destructorVBO(buffer);  // a second delete must not free the handle twice
  // Handles come back from the render thread, so a frame is drawn and waited for before the count
  // is read.
  frame([](Renderer&) {});
  EXPECT_EQ(renderer().handles().freeCount(), before);
  EXPECT_TRUE(logs().contains("given back twice"));
  std::string why;
  EXPECT_TRUE(renderer().handles().validate(&why)) << why;
}

// A small ring reused many times between the uniform bytes and their draw.
class SmallRingTest : public RenderFixture {
 protected:
  // The size is assigned in the constructor because SetUp, which runs afterwards, needs it.
  SmallRingTest() { streamSize_ = 64 * 1024; }
};

TEST_F(SmallRingTest, UniformBytesSurviveTheRingBeingReused) {
  GLProgram* tint = GLProgram::createWithSources("Tint", R"(
attribute vec4 a_position;
uniform mat4 u_MVPMatrix;
void main() { gl_Position = u_MVPMatrix * a_position; }
)",
                                                 R"(
precision mediump float;
uniform vec4 u_tint;
void main() { gl_FragColor = u_tint; }
)",
                                                 {{"u_tint", UniformKind::Vec4}});
  GLProgramState* state = GLProgramState::create(tint);
  ASSERT_TRUE(state->setUniformVec4("u_tint", {0, 1, 0, 1}));
  // All the vertices are one point outside the frame, so the filler uses up ring space without
  // touching a pixel.
  std::vector<V3F_C4B_T2F> filler(500, V3F_C4B_T2F{{-10, -10, 0}, {255, 255, 255, 255}, {0, 0}});
  const CapturedFrame f = frame([&](Renderer& r) {
    // The bytes are sent well before the quad that uses them. The filler, 200 * 500 vertices of 24
    // bytes, passes through the ring about 36 times in between, so bytes that were merely pointed
    // at in the ring would be overwritten by then. The filler uses another program state and so
    // must not take them.
    r.setMaterialProperties(state, state->getUniformBytes(), state->getUniformByteCount());
    // About 2.4 MB of other draws through a 64 KB ring (off screen).
    for (int i = 0; i < 200; ++i)
      r.drawDynVBO(nullptr, coloured(), kOpaque, Mat4(), nullptr, 500, filler.data(), nullptr, 0, nullptr, 0);
    const auto q = quadAt(0, 0, 64, 64);
    r.drawQuads(nullptr, state, kOpaque, Mat4(), nullptr, 1, &q, true);
  });
  EXPECT_TRUE(pixelNear(f, 32, 32, kGreen));
  EXPECT_EQ(renderer().getLastFrameStatistics().drawCalls, 201u);
}

// Consecutive sprites of one material extend one quad record, moved to world
// space by the main thread: the frame must be the very pixels the render
// thread gives when every sprite comes as a record of its own (a bare command
// between the draws keeps them apart). Turned, scaled and blended sprites in
// runs of two textures, some runs sharing one model-view, more than a batch,
// through a ring that the records fill and wrap.
TEST_F(SmallRingTest, JoinedQuadRecordsDrawTheSamePixelsAsOneRecordPerSprite) {
  Texture2D* red = solidTexture({255, 0, 0, 160});
  Texture2D* blue = solidTexture({0, 80, 255, 200});
  const BlendFunc blend = BlendFunc::alphaNonPremultiplied();
  constexpr int kSprites = 3000;
  auto draw = [&](Renderer& r, bool separate) {
    // Fractional corners and offsets put edges between pixel centres, so a small difference
    // between the two ways of transforming can show up as a changed pixel. The sprites are
    // translucent and overlap, so a change in their order would show as well.
    const auto q = quadAt(-3.3f, -2.1f, 3.7f, 2.9f);
    for (int i = 0; i < kSprites; ++i) {
      Texture2D* t = (i / 700) % 2 ? blue : red;
      // Pairs share a model-view in the first run (kept in their own space).
      const int k = i < 700 ? i / 2 : i;
      const Mat4 m = Mat4::translation(float(k % 61) + 0.37f, float((k * 7) % 59) + 0.61f, 0) *
                     Mat4::rotationZ(0.013f * float(k)) * Mat4::scale(1.0f + 0.01f * float(k % 13), 0.9f, 1);
      r.drawQuads(t->getHandle(), textured(), blend, m, nullptr, 1, &q, true);
      if (separate) renderer().writeRawCommand(render::kBeginFrame);
    }
  };
  const uint32_t before = renderer().stream().GetWriteTotal();
  const CapturedFrame joined = frame([&](Renderer& r) { draw(r, false); });
  // The totals keep counting when the ring wraps, and the unsigned difference stays right even if
  // the counter itself overflows.
  const uint32_t joinedBytes = renderer().stream().GetWriteTotal() - before;
  const CapturedFrame separate = frame([&](Renderer& r) { draw(r, true); });
  // An ASSERT, because the loop below indexes both images by the size of the first.
  ASSERT_EQ(joined.pixels.size(), separate.pixels.size());
  int differing = 0, covered = 0;
  for (size_t i = 0; i < joined.pixels.size(); i += 4) {
    // All four channels are compared exactly, with no tolerance.
    differing += std::memcmp(&joined.pixels[i], &separate.pixels[i], 4) != 0;
    // Red and blue are tested because the background has alpha 255 too, so alpha could not tell a
    // sprite from the clear.
    covered += joined.pixels[i] != 0 || joined.pixels[i + 2] != 0;
  }
  EXPECT_EQ(differing, 0) << "pixels that differ";
  EXPECT_GT(covered, 64 * 64 / 2) << "the sprites cover most of the frame";
  // A quad per sprite and a record header now and then, no model-view per sprite.
  EXPECT_LT(joinedBytes, kSprites * 96u + 32 * 1024u);
  EXPECT_FALSE(logs().contains("desync"));
}

// A command larger than the ring could never find room, so waiting for space would block the main
// thread for good. It is dropped and logged instead, and the rest of the frame, here the blue
// clear, is still shown.
TEST_F(SmallRingTest, CommandLargerThanAllowedIsRefusedNotHung) {
  std::vector<V3F_C4B_T2F> many(5000, V3F_C4B_T2F{});  // 120 KB of vertices in a 64 KB ring
  const CapturedFrame f = frame([&](Renderer& r) {
    r.drawDynVBO(nullptr, coloured(), kOpaque, Mat4(), nullptr, 5000, many.data(), nullptr, 0, nullptr, 4);
  }, {0, 0, 1, 1});
  EXPECT_TRUE(logs().contains("larger than a command may be"));
  EXPECT_TRUE(pixelNear(f, 5, 5, kBlue));
}

// Builds its own renderer instead of using the fixture, so that the wait is the first thing asked
// of it after the view is set. With nothing presented yet, the wait has to return at once.
TEST(RenderThreadStart, FirstFrameDoesNotWait) {
  // Declared before the renderer, so it is destroyed after it.
  AutoreleasePool pool;
  ThreadedRenderer renderer;
  GLView* view = EglHeadlessView::create("first frame", 16, 16);
  ASSERT_NE(view, nullptr) << "no headless EGL context on this machine";
  renderer.initGLView(view);
  // The wait runs on another thread so that this one can put a time limit on it.
  auto waited = std::async(std::launch::async, [&] { renderer.waitForPendingPresent(); });
  ASSERT_EQ(waited.wait_for(5s), std::future_status::ready) << "the first frame waited for a present";
  renderer.presentFrame(1);
  renderer.quitRenderThread();
  // The view is released after the quit, when the render thread no longer draws into it.
  view->release();
}

}  // namespace
}  // namespace kiln::test
