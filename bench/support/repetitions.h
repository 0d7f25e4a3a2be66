// The timing scheme the side-by-side benchmarks share: other work shares the machine, so every
// benchmark runs several repetitions and reports their median together with the spread (fastest and
// slowest repetition relative to the median), so a noisy run shows in its own output. The reporter
// prints Google Benchmark's usual table and keeps, per benchmark function, the median seconds per call
// and the spread, from which each benchmark prints its ratio lines through RatioLine.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/table_row.h"

namespace vxbench {

// Statistics registered with ComputeStatistics (Google Benchmark adds its own mean, median and stddev).
inline double Fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }
inline double Slowest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

// For Benchmark::Apply: `Repetitions` runs that report only their aggregates.
template <int Repetitions>
void MedianOf(benchmark::internal::Benchmark* b) {
    b->Repetitions(Repetitions)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", Fastest)
        ->ComputeStatistics("max", Slowest);
}

// Seconds per call of one benchmark function over its repetitions.
struct Timing {
    double median = 0;
    double fastest = 0;
    double slowest = 0;
    int repetitions = 0;
    // Largest distance of a repetition from the median, in percent of the median.
    double SpreadPercent() const {
        if (median <= 0) {
            return 0;
        }
        return 100.0 * std::max(median - fastest, slowest - median) / median;
    }
};

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.iterations <= 0 || r.run_type != Run::RT_Aggregate) {
                continue;
            }
            const double s = r.real_accumulated_time / static_cast<double>(r.iterations);
            Timing& t = timings_[r.run_name.function_name];
            t.repetitions = static_cast<int>(r.repetitions);
            if (r.aggregate_name == "median") {
                t.median = s;
            } else if (r.aggregate_name == "min") {
                t.fastest = s;
            } else if (r.aggregate_name == "max") {
                t.slowest = s;
            }
        }
    }

    // The timing of `name`; false when it is missing (filtered out on the command line, skipped with an
    // error, or run without MedianOf).
    bool Get(const std::string& name, Timing& out) const {
        const auto it = timings_.find(name);
        if (it == timings_.end() || it->second.median <= 0) {
            return false;
        }
        out = it->second;
        return true;
    }

    // Median seconds per call of `ours` and `peer`; false when either is missing.
    bool Pair(const std::string& ours, const std::string& peer, double& oursSeconds, double& peerSeconds) const {
        Timing o, p;
        if (!Get(ours, o) || !Get(peer, p)) {
            return false;
        }
        oursSeconds = o.median;
        peerSeconds = p.median;
        return true;
    }

    // One line "  <what>  <peer time / our time>  (ours <median> s ±x%, peer <median> s ±y%, median of N)";
    // above 1 means faster than the peer; and the row of the closing table (table_row.h) under `row`
    // (`what` when empty) with `aim`. Prints nothing and answers false when either side is missing.
    bool RatioLine(const char* what, const std::string& ours, const std::string& peer, const char* aim = "",
                   const char* row = "") const {
        Timing o, p;
        if (!Get(ours, o) || !Get(peer, p)) {
            return false;
        }
        std::printf("  %-48s %7.3f  (ours %.3g s ±%.1f%%, peer %.3g s ±%.1f%%, median of %d)\n", what,
                    p.median / o.median, o.median, o.SpreadPercent(), p.median, p.SpreadPercent(),
                    std::min(o.repetitions, p.repetitions));
        TableRow(*row ? row : what, o.median / p.median, o.fastest / p.slowest, o.slowest / p.fastest, aim);
        return true;
    }

private:
    std::map<std::string, Timing> timings_;
};

}  // namespace vxbench
