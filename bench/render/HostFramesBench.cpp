// Peak memory of kiln-host running the sample for many frames against the
// same sample for few frames, in the same run: the headless view bounds the
// frames in flight, so the long run should stay near the short one (within
// 1.5x). Prints ratio= short-run peak RSS / long-run peak RSS.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::map<int64_t, double> g_peakMiB;

// Runs kiln-host for `frames` frames; the child's peak resident set in MiB, or -1.
double runHost(int64_t frames) {
  char dir[] = "/tmp/kiln-host-frames-XXXXXX";
  if (!mkdtemp(dir)) return -1;
  const std::string base(dir);
  std::vector<std::string> args = {KILN_HOST, "--frames", std::to_string(frames), "--fixed-dt", "0.016",
                                   "--external", base + "/external", "--writable", base + "/writable",
                                   "--log", "/dev/null"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, KILN_HOST, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  double peak = -1;
  if (rc == 0) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      peak = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
  }
  const std::string remove = "rm -rf '" + base + "'";
  if (std::system(remove.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", base.c_str());
  return peak;
}

void BM_HostFramesPeakRss(benchmark::State& state) {
  for (auto _ : state) {
    const double peak = runHost(state.range(0));
    if (peak < 0) {
      state.SkipWithError("kiln-host failed");
      return;
    }
    g_peakMiB[state.range(0)] = peak;
    state.counters["peak_rss_MiB"] = peak;
  }
}
BENCHMARK(BM_HostFramesPeakRss)->Arg(1000)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_peakMiB.count(1000) && g_peakMiB.count(20000) && g_peakMiB[20000] > 0) {
    std::printf("\n%-40s %-40s %10s\n", "figure", "anchor (same run)", "ratio");
    std::printf("%-40s %-40s ratio=%.3f\n", "peak RSS, 20000 frames", "peak RSS, 1000 frames",
                g_peakMiB[1000] / g_peakMiB[20000]);
    std::printf("(%.1f MiB vs %.1f MiB; a ratio of 0.667 or more is within 1.5x)\n", g_peakMiB[20000],
                g_peakMiB[1000]);
  }
  return 0;
}
