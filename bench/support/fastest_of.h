// The timing scheme the side-by-side benchmarks share: other work shares the machine, so every
// benchmark runs several repetitions and only the fastest one counts. The reporter prints Google
// Benchmark's usual table and keeps, per benchmark function, the seconds per call of that fastest
// repetition, from which each benchmark prints its own ratio lines.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace vxbench {

// The statistic registered as "min" with ComputeStatistics.
inline double Fastest(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// For Benchmark::Apply: `Repetitions` runs that report only their aggregates, the fastest among them.
template <int Repetitions>
void FastestOf(benchmark::internal::Benchmark* b) {
    b->Repetitions(Repetitions)->ReportAggregatesOnly(true)->ComputeStatistics("min", Fastest);
}

class FastestReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.iterations > 0 && r.run_type == Run::RT_Aggregate && r.aggregate_name == "min") {
                seconds_[r.run_name.function_name] = r.real_accumulated_time / static_cast<double>(r.iterations);
            }
        }
    }

    // Seconds per call of the fastest repetitions of `ours` and `peer`; false when either is missing
    // (filtered out on the command line, or skipped with an error).
    bool Pair(const std::string& ours, const std::string& peer, double& oursSeconds, double& peerSeconds) const {
        const auto o = seconds_.find(ours);
        const auto p = seconds_.find(peer);
        if (o == seconds_.end() || p == seconds_.end() || o->second <= 0 || p->second <= 0) {
            return false;
        }
        oursSeconds = o->second;
        peerSeconds = p->second;
        return true;
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace vxbench
