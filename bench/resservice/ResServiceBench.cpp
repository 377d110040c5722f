// The resource service's local reads, each figure against an anchor from the
// same run:
//   request to completion on the main thread, for N small files of the
//     assets package (the loader reads, update() delivers at most 4 a frame,
//     frames run back to back)          vs  reading the same files
//     synchronously from the same package (zp readFile);
//   the main thread's own time per completed request (the request call plus
//     its share of update(), measured once the loader has finished)
//                                       vs  the same synchronous read.
// Also shown: the service's synchronous lookup (patchs/, packages, search
// paths) for the same files.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/FileUtils.h"
#include "resource/Package.h"
#include "resource/ResService.h"
#include "support/BenchRatio.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 1024;
constexpr size_t kFileSize = 2048;

fs::path g_dir;
std::vector<std::string> g_names;

std::string fileBytes(uint32_t seed) {
  static const char* words[] = {"frame ", "sprite ", "0.25, ", "{ x = 1 }\n", "layer ", "alpha "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < kFileSize) s += words[rng() % 6];
  s.resize(kFileSize);
  return s;
}

// One assets package of kFiles small compressed files; the service reads it.
void setUp() {
  if (!g_dir.empty()) return;
  g_dir = fs::temp_directory_path() / ("kiln-resservice-bench-" + std::to_string(::getpid()));
  fs::create_directories(g_dir / "assets");
  fs::create_directories(g_dir / "external");
  const std::string pak = (g_dir / "assets" / "game.data").string();
  zp::IPackage* package = zp::create(pak.c_str(), 4096, 0);
  for (int i = 0; i < kFiles; ++i) {
    g_names.push_back("ui/frames/f" + std::to_string(i) + ".txt");
    const std::string bytes = fileBytes(static_cast<uint32_t>(i));
    const std::string source = (g_dir / "src").string();
    FILE* f = std::fopen(source.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    uint32_t stored = 0, flags = 0;
    package->addFile(g_names.back().c_str(), source.c_str(), 0, zp::FILE_COMPRESS, &stored, &flags, 4096, 0);
  }
  package->flush();
  zp::close(package);
  kiln::FileUtils* files = kiln::FileUtils::getInstance();
  files->setDefaultResourceRootPath((g_dir / "assets").string());
  files->setExternalStoragePath((g_dir / "external").string());
  kiln::ResService* service = kiln::ResService::getInstance();
  service->OpenAssetsPak("game.data");
  service->Start();
}

void tearDown() {
  kiln::ResService::destroyInstance();
  std::error_code ec;
  fs::remove_all(g_dir, ec);
}

class Counter : public kiln::IResourceLoadListner {
 public:
  void OperationCompleted(uint32_t, kiln::ResLoadInfo& info) override {
    bytes += info.size;
    if (info.result == kiln::ResResultOk) ++ok;
  }
  void Free() override { ++freed; }
  long bytes = 0;
  int ok = 0;
  int freed = 0;
};

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

uint32_t g_round = 0;  // fresh keys every round: nothing merges with the last one

void BM_ServiceRequests(benchmark::State& state) {
  setUp();
  kiln::ResService* service = kiln::ResService::getInstance();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Counter counter;
    const uint32_t base = (++g_round) * kFiles;
    for (int i = 0; i < n; ++i) service->RequestAsyncLoad(g_names[i], base + i, &counter, 1);
    while (counter.freed < n) {
      service->update(0);  // one frame
      if (counter.freed < n && service->completedQueueSize() == 0) std::this_thread::yield();
    }
    if (counter.ok != n) state.SkipWithError("a read failed");
    benchmark::DoNotOptimize(counter.bytes);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_MainThreadPerRequest(benchmark::State& state) {
  setUp();
  kiln::ResService* service = kiln::ResService::getInstance();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Counter counter;
    const uint32_t base = (++g_round) * kFiles;
    double mainThread = 0;
    double t0 = threadCpuSeconds();
    for (int i = 0; i < n; ++i) service->RequestAsyncLoad(g_names[i], base + i, &counter, 1);
    mainThread += threadCpuSeconds() - t0;
    while (service->completedQueueSize() < static_cast<size_t>(n)) std::this_thread::yield();
    t0 = threadCpuSeconds();
    while (counter.freed < n) service->update(0);
    mainThread += threadCpuSeconds() - t0;
    state.SetIterationTime(mainThread);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_SyncPackageReads(benchmark::State& state) {
  setUp();
  const std::string pak = (g_dir / "assets" / "game.data").string();
  zp::IPackage* package = zp::open(pak.c_str(), zp::OPEN_READONLY);
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    long bytes = 0;
    for (int i = 0; i < n; ++i) {
      uint32_t size = 0;
      uint8_t* data = package->readFile(g_names[i].c_str(), &size, true);
      bytes += size;
      std::free(data);
    }
    benchmark::DoNotOptimize(bytes);
  }
  zp::close(package);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_SyncServiceLookup(benchmark::State& state) {
  setUp();
  kiln::ResService* service = kiln::ResService::getInstance();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    long bytes = 0;
    for (int i = 0; i < n; ++i) {
      uint32_t size = 0;
      uint8_t* data = service->getFileDataFromFileSytem(g_names[i], &size, false);
      bytes += size;
      std::free(data);
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_ServiceRequests)->Arg(64)->Arg(1024)->UseRealTime();
BENCHMARK(BM_MainThreadPerRequest)->Arg(64)->Arg(1024)->UseManualTime();
BENCHMARK(BM_SyncPackageReads)->Arg(64)->Arg(1024)->UseRealTime();
BENCHMARK(BM_SyncServiceLookup)->Arg(64)->Arg(1024)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int rc = kiln::bench::runWithRatios(
      argc, argv,
      {{"BM_ServiceRequests/64/real_time", "BM_SyncPackageReads/64/real_time"},
       {"BM_ServiceRequests/1024/real_time", "BM_SyncPackageReads/1024/real_time"},
       {"BM_MainThreadPerRequest/64/manual_time", "BM_SyncPackageReads/64/real_time"},
       {"BM_MainThreadPerRequest/1024/manual_time", "BM_SyncPackageReads/1024/real_time"},
       {"BM_SyncServiceLookup/1024/real_time", "BM_SyncPackageReads/1024/real_time"}});
  tearDown();
  return rc;
}
