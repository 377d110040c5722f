#pragma once
// A benchmark main that prints, after the usual table, each measured figure
// as a ratio to its anchor from the same run:
//
//   KILN_BENCH_MAIN({{"BM_Ours/1000", "BM_Anchor/1000"}, ...})
//
// Names are Google Benchmark run names. Each line shows both times (real time
// per iteration, ns) and `ratio=` anchor time / our time: a throughput ratio,
// above 1 means faster than the anchor.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kiln::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const {
    std::printf("\n%-48s %-40s %14s %14s %s\n", "figure", "anchor (same run)", "ours ns", "anchor ns",
                "ratio (anchor/ours)");
    for (const auto& [figure, anchor] : pairs) {
      auto f = times_.find(figure);
      auto a = times_.find(anchor);
      if (f == times_.end() || a == times_.end() || f->second <= 0) {
        std::printf("%-48s %-40s %14s %14s ratio=n/a\n", figure.c_str(), anchor.c_str(), "-", "-");
        continue;
      }
      std::printf("%-48s %-40s %14.1f %14.1f ratio=%.3f\n", figure.c_str(), anchor.c_str(), f->second,
                  a->second, a->second / f->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

inline int runWithRatios(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios(pairs);
  benchmark::Shutdown();
  return 0;
}

}  // namespace kiln::bench

#define KILN_BENCH_MAIN(...) \
  int main(int argc, char** argv) { return ::kiln::bench::runWithRatios(argc, argv, __VA_ARGS__); }
