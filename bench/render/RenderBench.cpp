// The render-command stream and the render thread, each figure next to an
// anchor measured in the same run:
//   - 96-byte quad records streamed from this thread to a reader thread,
//     against memcpy of the same bytes into a ring of the same size;
//   - a frame of 10 000 sprites' quads (records written, batched, drawn on
//     Mesa's software rasteriser), against an empty frame (clear and present);
//   - the same 10 000-sprite frame with a frame trace recording, against it
//     untraced (ratio = untraced / traced time). On a busy machine compare
//     medians: --benchmark_filter=Frame10000 --benchmark_repetitions=6
//     --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/app/Director.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/FrameTrace.h"
#include "engine/gl/EglHeadlessView.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Texture2D.h"
#include "renderer/ThreadedRenderer.h"
#include "renderer/ThreadedStreamBuffer.h"

namespace kiln {
namespace {

constexpr uint32_t kRecordBytes = 96;
constexpr uint32_t kRing = ThreadedRenderer::kStreamSize;

struct Record {
  uint8_t bytes[kRecordBytes];
};

void BM_StreamQuadRecords(benchmark::State& state) {
  const auto records = static_cast<uint32_t>(state.range(0));
  Record source{};
  for (uint32_t i = 0; i < kRecordBytes; ++i) source.bytes[i] = static_cast<uint8_t>(i);
  for (auto _ : state) {
    ThreadedStreamBuffer stream;
    stream.Create(ThreadedStreamBuffer::kModeThreaded, kRing);
    std::atomic<uint64_t> sum{0};
    std::thread reader([&] {
      uint64_t local = 0;
      uint32_t releasedAt = 0;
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
    uint32_t submittedAt = 0;
    for (uint32_t i = 0; i < records; ++i) {
      std::memcpy(stream.GetWriteDataPointer(kRecordBytes, 4), &source, kRecordBytes);
      if (stream.GetWriteTotal() - submittedAt >= 64 * 1024) {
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

void BM_MemcpyQuadRecords(benchmark::State& state) {
  const auto records = static_cast<uint32_t>(state.range(0));
  Record source{};
  std::vector<uint8_t> ring(kRing);
  for (auto _ : state) {
    uint32_t position = 0;
    for (uint32_t i = 0; i < records; ++i) {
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

// A director with the threaded renderer on a 1136 x 640 headless view.
class Scene10k {
 public:
  Scene10k() {
    Director* director = Director::getInstance();
    auto owned = std::make_unique<ThreadedRenderer>();
    renderer_ = owned.get();
    director->setRenderer(std::move(owned));
    view_ = EglHeadlessView::create("bench", 1136, 640);
    if (!view_) return;
    director->setOpenGLView(view_);
    const uint8_t white[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    texture_ = Texture2D::createWithData(white, sizeof white, PixelFormat::RGBA8888, 2, 2);
    texture_->retain();
    state_ = GLProgramCache::getInstance()->getGLProgramState(GLProgramCache::SHADER_NAME_POSITION_TEXTURE_COLOR);
    renderer_->waitForPendingPresent();
  }
  ~Scene10k() {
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
    r.setViewport(0, 0, 1136, 640);
    r.setProjectionMatrix(Mat4::orthographic(0, 1136, 0, 640, -1024, 1024));
    r.setViewMatrix(Mat4());
    V3F_C4B_T2F_Quad quad;
    quad.tl = {{0, 8, 0}, {255, 255, 255, 255}, {0, 0}};
    quad.bl = {{0, 0, 0}, {255, 255, 255, 255}, {0, 1}};
    quad.tr = {{8, 8, 0}, {255, 255, 255, 255}, {1, 0}};
    quad.br = {{8, 0, 0}, {255, 255, 255, 255}, {1, 1}};
    for (int i = 0; i < sprites; ++i) {
      // Every sprite at its own place: its own model-view.
      const Mat4 modelView = Mat4::translation(static_cast<float>(i % 140) * 8, static_cast<float>(i / 140) * 8, 0);
      r.drawQuads(texture_->getHandle(), state_, BlendFunc::alphaNonPremultiplied(), modelView, nullptr, 1, &quad,
                  true);
    }
    r.presentFrame(++frame_);
    phases.next("present wait");
    r.waitForPendingPresent();  // one frame in flight at most, as the director has it
  }
  FrameStatistics statistics() const { return renderer_->getLastFrameStatistics(); }

 private:
  AutoreleasePool pool_;
  ThreadedRenderer* renderer_ = nullptr;
  GLView* view_ = nullptr;
  Texture2D* texture_ = nullptr;
  GLProgramState* state_ = nullptr;
  uint64_t frame_ = 0;
};

void runFrames(benchmark::State& state, int sprites) {
  Scene10k scene;
  if (!scene.ok()) {
    state.SkipWithError("no headless EGL context");
    return;
  }
  scene.frame(sprites);  // compiles the program, uploads the texture
  for (auto _ : state) scene.frame(sprites);
  const FrameStatistics stats = scene.statistics();
  state.counters["draw_calls"] = stats.drawCalls;
  state.counters["vertices"] = stats.vertices;
}

void BM_Frame10000Sprites(benchmark::State& state) { runFrames(state, 10000); }
BENCHMARK(BM_Frame10000Sprites)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EmptyFrame(benchmark::State& state) { runFrames(state, 0); }
BENCHMARK(BM_EmptyFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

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

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatio(const std::string& figure, const std::string& anchor) const {
    auto f = times_.find(figure), a = times_.find(anchor);
    if (f == times_.end() || a == times_.end() || a->second <= 0) {
      std::printf("%-44s / %-36s n/a\n", figure.c_str(), anchor.c_str());
      return;
    }
    std::printf("%-44s / %-36s %8.2fx\n", figure.c_str(), anchor.c_str(), f->second / a->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace
}  // namespace kiln

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kiln::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nfigure / anchor (same run), ratio of real times:\n");
  reporter.printRatio("BM_StreamQuadRecords/1000000/real_time", "BM_MemcpyQuadRecords/1000000/real_time");
  reporter.printRatio("BM_Frame10000Sprites/real_time", "BM_EmptyFrame/real_time");
  std::printf("\ntracing on against off (goal >= 0.97):\n");
  reporter.printRatio("BM_Frame10000Sprites/real_time", "BM_Frame10000SpritesTraced/real_time");
  benchmark::Shutdown();
  return 0;
}
