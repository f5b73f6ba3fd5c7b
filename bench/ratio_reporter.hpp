#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace wrenmoor::bench {

// Prints the usual table, then the ratio of each measured benchmark to its baseline in wall time
// and in CPU time (of the whole process, so a server's threads count). Both sides are repeated
// in random interleaving within the same run, so a burst of machine load falls on them alike;
// the ratio is of their medians.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Ratio {
    std::string measured;
    std::string baseline;
    double goal;
  };
  explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[run.run_name.function_name] = {run.GetAdjustedRealTime(),
                                                run.GetAdjustedCPUTime()};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& ratio : ratios_) {
      const auto measured = medians_.find(ratio.measured);
      const auto baseline = medians_.find(ratio.baseline);
      if (measured == medians_.end() || baseline == medians_.end()) continue;
      fmt::print("ratio {} / {}: wall {:.2f}x, cpu {:.2f}x (goal <= {:.1f}x)\n", ratio.measured,
                 ratio.baseline, measured->second.first / baseline->second.first,
                 measured->second.second / baseline->second.second, ratio.goal);
    }
  }

 private:
  std::vector<Ratio> ratios_;
  std::map<std::string, std::pair<double, double>> medians_;  // name: wall, cpu
};

// Runs the benchmarks with these defaults, which the command line may override: 9 repetitions
// in random order, aggregates only.
inline int run_with_ratios(int argc, char** argv, std::vector<RatioReporter::Ratio> ratios) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=9";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {repetitions.data(), interleave.data(), aggregates.data()});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter(std::move(ratios));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace wrenmoor::bench
