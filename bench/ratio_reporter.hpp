#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace wrenmoor::bench {

// Prints the usual table, then the ratio of each measured benchmark to its baseline, both taken
// in the same run so machine load affects them alike.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Ratio {
    std::string measured;
    std::string baseline;
    double goal;
  };
  explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& ratio : ratios_) {
      const auto measured = times_.find(ratio.measured);
      const auto baseline = times_.find(ratio.baseline);
      if (measured == times_.end() || baseline == times_.end()) continue;
      fmt::print("ratio {} / {} = {:.2f}x (goal <= {:.1f}x)\n", ratio.measured, ratio.baseline,
                 measured->second / baseline->second, ratio.goal);
    }
  }

 private:
  std::vector<Ratio> ratios_;
  std::map<std::string, double> times_;
};

inline int run_with_ratios(int argc, char** argv, std::vector<RatioReporter::Ratio> ratios) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(ratios));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace wrenmoor::bench
