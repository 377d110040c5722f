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
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        units_[run.benchmark_name()] = benchmark::GetTimeUnitString(run.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const {
    std::printf("\n%-48s %-40s %14s %14s %s\n", "figure", "anchor (same run)", "ours", "anchor",
                "ratio (anchor/ours)");
    for (const auto& [figure, anchor] : pairs) {
      auto f = times_.find(figure);
      auto a = times_.find(anchor);
      if (f == times_.end() || a == times_.end() || f->second <= 0) {
        std::printf("%-48s %-40s %14s %14s ratio=n/a\n", figure.c_str(), anchor.c_str(), "-", "-");
        continue;
      }
      // Both in the figure's unit, whatever unit the anchor reported in.
      const double anchorTime = a->second * unitSeconds(units_.at(anchor)) / unitSeconds(units_.at(figure));
      std::printf("%-48s %-40s %11.1f %-2s %11.1f %-2s ratio=%.3f\n", figure.c_str(), anchor.c_str(), f->second,
                  units_.at(figure).c_str(), anchorTime, units_.at(figure).c_str(), anchorTime / f->second);
    }
  }

 private:
  static double unitSeconds(const std::string& unit) {
    if (unit == "ns") return 1e-9;
    if (unit == "us") return 1e-6;
    if (unit == "ms") return 1e-3;
    return 1.0;
  }

  std::map<std::string, double> times_;
  std::map<std::string, std::string> units_;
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
