// The render-command stream and the render thread, each figure next to fair
// anchors measured in the same run (ratio = anchor time / ours, above 1 is
// faster than the anchor):
//   - 96-byte quad records streamed from this thread to a reader thread,
//     against an ideal two-thread ring (acquire/release counters on their own
//     cache lines, the same records, submissions and releases) and against
//     memcpy of the same bytes into a ring of the same size;
//   - frames of 1 000 / 10 000 / 50 000 sprites (one quad and one model-view
//     each, as a Sprite draws) through the threaded renderer on Mesa, against
//     direct GLES2 drawing of the same quads on the same headless view size
//     (same shader, blend, batch of 1024 quads, clear and swap), all on this
//     thread; counters show the draw calls and how long the writer waited
//     for ring space per frame;
//   - the 10 000-sprite frame with a frame trace recording, against it untraced.
// On a busy machine compare medians: --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/app/Director.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/FrameTrace.h"
#include "engine/core/Thread.h"
#include "engine/gl/EglHeadlessView.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/Texture2D.h"
#include "renderer/ThreadedRenderer.h"
#include "renderer/ThreadedStreamBuffer.h"
#include "support/BenchRatio.h"

namespace kiln {
namespace {

constexpr uint32_t kRecordBytes = 96;
constexpr uint32_t kRing = ThreadedRenderer::kStreamSize;
constexpr uint32_t kSubmitBytes = 64 * 1024;  // the renderer's submission step
constexpr int kViewWidth = 1136, kViewHeight = 640;

struct Record {
  uint8_t bytes[kRecordBytes];
};

void BM_StreamQuadRecords(benchmark::State& state) {
  const auto records = static_cast<uint32_t>(state.range(0));
  Record source{};
  for (uint32_t i = 0; i < kRecordBytes; ++i) source.bytes[i] = static_cast<uint8_t>(i);
  // One ring for the whole run, as the renderer has it (its pages are touched
  // once, not in every iteration); each iteration goes on where the last stopped.
  ThreadedStreamBuffer stream;
  stream.Create(ThreadedStreamBuffer::kModeThreaded, kRing);
  for (auto _ : state) {
    std::atomic<uint64_t> sum{0};
    std::thread reader([&] {
      uint64_t local = 0;
      uint32_t releasedAt = stream.GetReadTotal();
      for (uint32_t i = 0; i < records; ++i) {
        // The render thread's policy: release before blocking and every eighth of the ring.
        if (!stream.HasDataToRead() || stream.GetReadTotal() - releasedAt >= kRing / 8) {
          stream.ReadReleaseData();
          releasedAt = stream.GetReadTotal();
        }
        const auto* p = static_cast<const uint8_t*>(stream.GetReadDataPointer(kRecordBytes, 4));
        local += p[i % kRecordBytes];
      }
      stream.ReadReleaseData();
      sum = local;
    });
    uint32_t submittedAt = stream.GetWriteTotal();
    for (uint32_t i = 0; i < records; ++i) {
      std::memcpy(stream.GetWriteDataPointer(kRecordBytes, 4), &source, kRecordBytes);
      if (stream.GetWriteTotal() - submittedAt >= kSubmitBytes) {
        stream.WriteSubmitData();
        submittedAt = stream.GetWriteTotal();
      }
    }
    stream.WriteSubmitData();
    reader.join();
    benchmark::DoNotOptimize(sum.load());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * records * kRecordBytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * records);
}
BENCHMARK(BM_StreamQuadRecords)->Arg(1'000'000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The anchor: the least a two-thread ring of these records can do. Monotonic
// byte counters (written, released) on their own cache lines, each side
// caching the other's counter and reloading it only when it runs out; the
// writer publishes every 64 KiB and the reader releases before it waits and
// every eighth of the ring, as above; waiting is a spin.
struct alignas(64) IdealRing {
  explicit IdealRing(uint32_t size) : data(size), size(size) {}
  std::vector<uint8_t> data;
  uint32_t size;
  alignas(64) std::atomic<uint64_t> written{0};   // published by the writer
  alignas(64) std::atomic<uint64_t> released{0};  // published by the reader
};

void BM_IdealRingQuadRecords(benchmark::State& state) {
  const auto records = static_cast<uint32_t>(state.range(0));
  Record source{};
  for (uint32_t i = 0; i < kRecordBytes; ++i) source.bytes[i] = static_cast<uint8_t>(i);
  auto ring = std::make_unique<IdealRing>(kRing);
  uint64_t read = 0, written = 0;      // each side's own count, kept across iterations
  uint32_t readOffset = 0, writeOffset = 0;
  for (auto _ : state) {
    std::atomic<uint64_t> sum{0};
    std::thread reader([&] {
      IdealRing& r = *ring;
      uint64_t local = 0, releasedAt = read, available = r.written.load(std::memory_order_acquire);
      uint32_t& offset = readOffset;
      for (uint32_t i = 0; i < records; ++i) {
        if (offset + kRecordBytes > r.size) {  // the tail of the lap stays unused, as in ours
          read += r.size - offset;
          offset = 0;
        }
        if (read + kRecordBytes > available || read - releasedAt >= r.size / 8) {
          r.released.store(read, std::memory_order_release);
          releasedAt = read;
        }
        while (read + kRecordBytes > available) {
          available = r.written.load(std::memory_order_acquire);
          if (read + kRecordBytes > available) cpuRelax();
        }
        local += r.data[offset + i % kRecordBytes];
        offset += kRecordBytes;
        read += kRecordBytes;
      }
      r.released.store(read, std::memory_order_release);
      sum = local;
    });
    IdealRing& r = *ring;
    uint64_t publishedAt = written, releasedSeen = r.released.load(std::memory_order_acquire);
    uint32_t& offset = writeOffset;
    for (uint32_t i = 0; i < records; ++i) {
      if (offset + kRecordBytes > r.size) {
        written += r.size - offset;
        offset = 0;
      }
      while (written + kRecordBytes - releasedSeen > r.size) {
        r.written.store(written, std::memory_order_release);  // before waiting, as ours
        publishedAt = written;
        releasedSeen = r.released.load(std::memory_order_acquire);
        if (written + kRecordBytes - releasedSeen > r.size) cpuRelax();
      }
      std::memcpy(r.data.data() + offset, &source, kRecordBytes);
      offset += kRecordBytes;
      written += kRecordBytes;
      if (written - publishedAt >= kSubmitBytes) {
        r.written.store(written, std::memory_order_release);
        publishedAt = written;
      }
    }
    r.written.store(written, std::memory_order_release);
    reader.join();
    benchmark::DoNotOptimize(sum.load());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * records * kRecordBytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * records);
}
BENCHMARK(BM_IdealRingQuadRecords)->Arg(1'000'000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MemcpyQuadRecords(benchmark::State& state) {
  const auto records = static_cast<uint32_t>(state.range(0));
  Record source{};
  std::vector<uint8_t> ring(kRing);
  for (auto _ : state) {
    uint32_t position = 0;
    for (uint32_t i = 0; i < records; ++i) {
      // A record is never split: when fewer than 96 bytes remain, the copy restarts at the front,
      // which also keeps it inside the vector.
      if (position + kRecordBytes > kRing) position = 0;
      source.bytes[0] = static_cast<uint8_t>(i);
      std::memcpy(ring.data() + position, &source, kRecordBytes);
      position += kRecordBytes;
    }
    benchmark::DoNotOptimize(ring.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * records * kRecordBytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * records);
}
BENCHMARK(BM_MemcpyQuadRecords)->Arg(1'000'000)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- sprite frames

// Sprite i's quad: an 8 x 8 square in a grid of 140 columns, placed by its own model-view.
V3F_C4B_T2F_Quad localQuad() {
  V3F_C4B_T2F_Quad quad;
  quad.tl = {{0, 8, 0}, {255, 255, 255, 255}, {0, 0}};
  quad.bl = {{0, 0, 0}, {255, 255, 255, 255}, {0, 1}};
  quad.tr = {{8, 8, 0}, {255, 255, 255, 255}, {1, 0}};
  quad.br = {{8, 0, 0}, {255, 255, 255, 255}, {1, 1}};
  return quad;
}
Mat4 spriteTransform(int i) {
  return Mat4::translation(static_cast<float>(i % 140) * 8, static_cast<float>((i / 140) % 80) * 8, 0);
}
Mat4 projection() { return Mat4::orthographic(0, kViewWidth, 0, kViewHeight, -1024, 1024); }

// A director with the threaded renderer on a headless view.
class SpriteScene {
 public:
  SpriteScene() {
    Director* director = Director::getInstance();
    auto owned = std::make_unique<ThreadedRenderer>();
    renderer_ = owned.get();
    director->setRenderer(std::move(owned));
    view_ = EglHeadlessView::create("bench", kViewWidth, kViewHeight);
    if (!view_) return;
    director->setOpenGLView(view_);
    const uint8_t white[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    texture_ = Texture2D::createWithData(white, sizeof white, PixelFormat::RGBA8888, 2, 2);
    texture_->retain();
    state_ = GLProgramCache::getInstance()->getGLProgramState(GLProgramCache::SHADER_NAME_POSITION_TEXTURE_COLOR);
    renderer_->waitForPendingPresent();
  }
  ~SpriteScene() {
    if (texture_) texture_->release();
    pool_.clear();
    Director::destroyInstance();
    if (view_) view_->release();
  }
  bool ok() const { return view_ != nullptr; }

  void frame(int sprites) {
    // The director's frame phases, as a traced frame records them.
    FrameTrace::Phases phases("frame");
    phases.next("visit/draw");
    Renderer& r = *renderer_;
    r.beginFrame({0, 0, 0, 1});
    r.setViewport(0, 0, kViewWidth, kViewHeight);
    r.setProjectionMatrix(projection());
    r.setViewMatrix(Mat4());
    const V3F_C4B_T2F_Quad quad = localQuad();
    for (int i = 0; i < sprites; ++i)
      r.drawQuads(texture_->getHandle(), state_, BlendFunc::alphaNonPremultiplied(), spriteTransform(i), nullptr, 1,
                  &quad, true);
    r.presentFrame(++frame_);
    phases.next("present wait");
    r.waitForPendingPresent();  // one frame in flight at most, as the director has it
  }
  FrameStatistics statistics() const { return renderer_->getLastFrameStatistics(); }
  double writerWaitSeconds() { return renderer_->stream().GetWriterWaitTime(); }

 private:
  AutoreleasePool pool_;
  ThreadedRenderer* renderer_ = nullptr;
  GLView* view_ = nullptr;
  Texture2D* texture_ = nullptr;
  GLProgramState* state_ = nullptr;
  uint64_t frame_ = 0;
};

void runFrames(benchmark::State& state, int sprites) {
  SpriteScene scene;
  if (!scene.ok()) {
    state.SkipWithError("no headless EGL context");
    return;
  }
  scene.frame(sprites);  // compiles the program, uploads the texture
  const double waitedBefore = scene.writerWaitSeconds();
  for (auto _ : state) scene.frame(sprites);
  const FrameStatistics stats = scene.statistics();
  state.counters["draw_calls"] = stats.drawCalls;
  state.counters["vertices"] = stats.vertices;
  // Time the main thread slept waiting for ring space (a stalled ring), per frame.
  state.counters["ring_wait_us"] =
      benchmark::Counter((scene.writerWaitSeconds() - waitedBefore) * 1e6 / double(state.iterations()));
}

void BM_FrameSprites(benchmark::State& state) { runFrames(state, static_cast<int>(state.range(0))); }
BENCHMARK(BM_FrameSprites)->Arg(1000)->Arg(10000)->Arg(50000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The anchor: the same frames drawn with GLES2 directly on this thread: the
// renderer's textured-colour shader, the same blend, the quads moved to their
// places on the CPU and drawn 1024 at a time from one dynamic vertex buffer
// with the static quad index pattern, the same clear and the same swap (which
// waits for the GPU every other frame, as the render thread's does).
class DirectGLScene {
 public:
  DirectGLScene() {
    // The shader source as the renderer compiles it.
    AutoreleasePool pool;
    GLProgramState* state =
        GLProgramCache::getInstance()->getGLProgramState(GLProgramCache::SHADER_NAME_POSITION_TEXTURE_COLOR);
    const ProgramSource source = state->getGLProgram()->getSource();
    Director::destroyInstance();
    view_ = EglHeadlessView::create("bench-direct", kViewWidth, kViewHeight);
    if (!view_ || !view_->makeCurrent()) return;
    program_ = glCreateProgram();
    glAttachShader(program_, compile(GL_VERTEX_SHADER, source.vertex));
    glAttachShader(program_, compile(GL_FRAGMENT_SHADER, source.fragment));
    glBindAttribLocation(program_, GLProgram::VERTEX_ATTRIB_POSITION, GLProgram::ATTRIBUTE_NAME_POSITION);
    glBindAttribLocation(program_, GLProgram::VERTEX_ATTRIB_COLOR, GLProgram::ATTRIBUTE_NAME_COLOR);
    glBindAttribLocation(program_, GLProgram::VERTEX_ATTRIB_TEX_COORD, GLProgram::ATTRIBUTE_NAME_TEX_COORD);
    glLinkProgram(program_);
    GLint linked = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (!linked) return;
    mvpLocation_ = glGetUniformLocation(program_, "u_MVPMatrix");
    const GLint sampler = glGetUniformLocation(program_, "u_texture");
    glUseProgram(program_);
    if (sampler >= 0) glUniform1i(sampler, 0);
    const uint8_t white[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    std::vector<uint16_t> indices(size_t(kBatch) * 6);
    for (uint32_t k = 0; k < kBatch; ++k) {
      const uint16_t b = static_cast<uint16_t>(4 * k);
      const uint16_t pattern[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 3), uint16_t(b + 2),
                                   uint16_t(b + 1)};
      std::memcpy(&indices[size_t(k) * 6], pattern, sizeof pattern);
    }
    glGenBuffers(1, &vertexBuffer_);
    glGenBuffers(1, &indexBuffer_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(kBatch) * 96, nullptr, GL_DYNAMIC_DRAW);
    quads_.resize(kBatch);
    ok_ = true;
  }
  ~DirectGLScene() {
    if (view_) {
      if (ok_) {
        glDeleteBuffers(1, &vertexBuffer_);
        glDeleteBuffers(1, &indexBuffer_);
        glDeleteTextures(1, &texture_);
        glDeleteProgram(program_);
      }
      view_->releaseCurrent();
      view_->release();
    }
  }
  bool ok() const { return ok_; }

  void frame(int sprites) {
    glViewport(0, 0, kViewWidth, kViewHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(program_);
    const Mat4 mvp = projection();
    glUniformMatrix4fv(mvpLocation_, 1, GL_FALSE, mvp.m);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    const BlendFunc blend = BlendFunc::alphaNonPremultiplied();
    glEnable(GL_BLEND);
    glBlendFunc(blend.src, blend.dst);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24,
                          reinterpret_cast<const void*>(12));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 24,
                          reinterpret_cast<const void*>(16));
    const V3F_C4B_T2F_Quad local = localQuad();
    uint32_t batched = 0;
    auto draw = [&] {
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(batched) * 96, quads_.data(), GL_DYNAMIC_DRAW);
      glDrawElements(GL_TRIANGLES, GLsizei(batched * 6), GL_UNSIGNED_SHORT, nullptr);
      batched = 0;
    };
    for (int i = 0; i < sprites; ++i) {
      const Mat4 m = spriteTransform(i);
      V3F_C4B_T2F_Quad& q = quads_[batched++];
      q = local;
      q.tl.vertices = m.transformPoint(q.tl.vertices);
      q.bl.vertices = m.transformPoint(q.bl.vertices);
      q.tr.vertices = m.transformPoint(q.tr.vertices);
      q.br.vertices = m.transformPoint(q.br.vertices);
      if (batched == kBatch) draw();
    }
    if (batched) draw();
    view_->swapBuffers();
  }

 private:
  static constexpr uint32_t kBatch = 1024;
  static GLuint compile(GLenum kind, const std::string& text) {
    const GLuint shader = glCreateShader(kind);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
  }

  EglHeadlessView* view_ = nullptr;
  bool ok_ = false;
  GLuint program_ = 0, texture_ = 0, vertexBuffer_ = 0, indexBuffer_ = 0;
  GLint mvpLocation_ = -1;
  std::vector<V3F_C4B_T2F_Quad> quads_;
};

void BM_DirectGLSprites(benchmark::State& state) {
  DirectGLScene scene;
  if (!scene.ok()) {
    state.SkipWithError("no headless EGL context");
    return;
  }
  const int sprites = static_cast<int>(state.range(0));
  scene.frame(sprites);
  for (auto _ : state) scene.frame(sprites);
}
BENCHMARK(BM_DirectGLSprites)->Arg(1000)->Arg(10000)->Arg(50000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Frame10000SpritesTraced(benchmark::State& state) {
  const std::string path = "/tmp/kiln_render_bench_trace_" + std::to_string(::getpid()) + ".json";
  std::string error;
  if (!FrameTrace::start(path, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  runFrames(state, 10000);
  std::string summary;
  FrameTrace::finish(summary);
  std::remove(path.c_str());
  if (FrameTrace::capped()) state.SkipWithError("the trace reached its cap");
}
BENCHMARK(BM_Frame10000SpritesTraced)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kiln

KILN_BENCH_MAIN({
    {"BM_StreamQuadRecords/1000000/real_time", "BM_IdealRingQuadRecords/1000000/real_time"},
    {"BM_StreamQuadRecords/1000000/real_time", "BM_MemcpyQuadRecords/1000000/real_time"},
    {"BM_FrameSprites/1000/real_time", "BM_DirectGLSprites/1000/real_time"},
    {"BM_FrameSprites/10000/real_time", "BM_DirectGLSprites/10000/real_time"},
    {"BM_FrameSprites/50000/real_time", "BM_DirectGLSprites/50000/real_time"},
    // Tracing against not tracing (goal >= 0.97).
    {"BM_Frame10000SpritesTraced/real_time", "BM_FrameSprites/10000/real_time"},
})
