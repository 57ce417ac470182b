// The console report of a benchmark program that prints ratios after the runs: keeps
// each benchmark's time per iteration, in seconds, under its name without arguments.
// With --benchmark_repetitions the median of the repetitions counts (the mean, spread
// and cv that come with it are not times); a failed run counts as not run. A ratio a
// benchmark measures itself (both sides in turn in one loop) is kept as its counters.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  enum class TClock { Real, Cpu };
  explicit TRatioReporter(TClock clock = TClock::Real) : clock_(clock) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        const double total = clock_ == TClock::Real ? r.real_accumulated_time : r.cpu_accumulated_time;
        runs_[name].push_back(total / static_cast<double>(r.iterations));
        for (const auto& [c, v] : r.counters) counterRuns_[name][c].push_back(v.value);
      } else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        const double t = clock_ == TClock::Real ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
        medians_[name] = t / benchmark::GetTimeUnitMultiplier(r.time_unit);
        for (const auto& [c, v] : r.counters) counterMedians_[name][c] = v.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Seconds per iteration, or 0 when the benchmark did not run (left out by a filter,
  // or failed).
  double Seconds(const std::string& name) const {
    if (auto m = medians_.find(name); m != medians_.end()) return m->second;
    auto it = runs_.find(name);
    if (it == runs_.end() || it->second.empty()) return 0;
    return Median(it->second);
  }

  // A counter of a benchmark (its median over the repetitions), or 0 when the
  // benchmark did not run or has no such counter.
  double Counter(const std::string& name, const std::string& counter) const {
    if (auto m = counterMedians_.find(name); m != counterMedians_.end())
      if (auto c = m->second.find(counter); c != m->second.end()) return c->second;
    auto it = counterRuns_.find(name);
    if (it == counterRuns_.end()) return 0;
    auto c = it->second.find(counter);
    return c == it->second.end() || c->second.empty() ? 0 : Median(c->second);
  }

  // a / b, or 0 when either did not run.
  double Ratio(const std::string& a, const std::string& b) const {
    const double x = Seconds(a), y = Seconds(b);
    return x > 0 && y > 0 ? x / y : 0;
  }

 private:
  static double Median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  }

  TClock clock_;
  std::map<std::string, std::vector<double>> runs_;
  std::map<std::string, double> medians_;
  std::map<std::string, std::map<std::string, std::vector<double>>> counterRuns_;
  std::map<std::string, std::map<std::string, double>> counterMedians_;
};
