// Side-by-side timing that holds up on a shared machine: our call and the peer's are timed in turns
// (ours then peer, peer then ours, alternately), each turn long enough (tens of milliseconds) that the
// clock's grain and one preemption do not matter, on the thread's processor clock so time spent
// descheduled does not count. The ratio of each pair of neighbouring turns is taken, and the median of
// those ratios reported with its spread, next to each side's median throughput: a load that comes and
// goes during the run slows both sides of a pair alike instead of one whole side.
#pragma once

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/table_row.h"

namespace vxbench {

struct InterleavedResult {
    double ratio = 0;     // peer time / our time, median of the turn pairs (above 1: we are faster)
    double ratioLow = 0;  // lowest and highest pair ratio
    double ratioHigh = 0;
    double oursMBps = 0;  // median throughput of each side
    double peerMBps = 0;
    double oursSpread = 0;  // largest distance of a turn from its side's median, percent
    double peerSpread = 0;
    int pairs = 0;
};

class Interleaved {
public:
    // turns: pairs of turns per comparison; turnSeconds: the least processor time of one turn.
    explicit Interleaved(int turns = 9, double turnSeconds = 0.03) : turns_(turns), turnSeconds_(turnSeconds) {}

    // ours and peer each do one call of the same work, `bytes` bytes of it; both are checked for the same
    // answer by the caller beforehand. Prints one line, and the row of the closing table (table_row.h)
    // under `row` (`what` when empty) with `aim`, and returns the figures.
    InterleavedResult Compare(const char* what, const std::function<void()>& ours, const std::function<void()>& peer,
                              double bytes, const char* aim = "", const char* row = "") const {
        const int64_t n = CallsPerTurn(ours, peer);
        std::vector<double> o, p, r;
        for (int i = 0; i < turns_; ++i) {
            double to, tp;
            if (i % 2 == 0) {
                to = Time(ours, n);
                tp = Time(peer, n);
            } else {
                tp = Time(peer, n);
                to = Time(ours, n);
            }
            o.push_back(to);
            p.push_back(tp);
            r.push_back(tp / to);
        }
        InterleavedResult res;
        res.pairs = turns_;
        res.ratio = Median(r);
        res.ratioLow = *std::min_element(r.begin(), r.end());
        res.ratioHigh = *std::max_element(r.begin(), r.end());
        const double mo = Median(o), mp = Median(p);
        res.oursMBps = bytes * double(n) / mo / 1e6;
        res.peerMBps = bytes * double(n) / mp / 1e6;
        res.oursSpread = Spread(o, mo);
        res.peerSpread = Spread(p, mp);
        std::printf("  %-52s %6.3f  [%5.3f..%5.3f]  ours %8.1f MB/s ±%4.1f%%  peer %8.1f MB/s ±%4.1f%%\n", what,
                    res.ratio, res.ratioLow, res.ratioHigh, res.oursMBps, res.oursSpread, res.peerMBps, res.peerSpread);
        std::fflush(stdout);
        TableRowFromSpeedup(*row ? row : what, res.ratio, res.ratioLow, res.ratioHigh, aim);
        return res;
    }

    static void Header(int turns) {
        std::printf(
            "  %-52s %6s  %-14s  (ratio: peer time / our time, median of %d interleaved turn pairs,\n"
            "  %-52s %6s  %-14s   lowest..highest pair; each side's median and spread)\n",
            "", "ratio", "", turns, "", "", "");
    }

private:
    static double Now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    }
    static double Time(const std::function<void()>& f, int64_t n) {
        const double t0 = Now();
        for (int64_t i = 0; i < n; ++i) {
            f();
        }
        return Now() - t0;
    }
    // Enough calls that the faster side's turn takes turnSeconds_ (after one warm-up turn of each).
    int64_t CallsPerTurn(const std::function<void()>& ours, const std::function<void()>& peer) const {
        int64_t n = 1;
        for (;;) {
            const double t = std::min(Time(ours, n), Time(peer, n));
            if (t >= turnSeconds_ / 4) {
                return std::max<int64_t>(1, int64_t(double(n) * turnSeconds_ / t));
            }
            n *= 4;
        }
    }
    static double Median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t m = v.size() / 2;
        return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
    }
    static double Spread(const std::vector<double>& v, double median) {
        double worst = 0;
        for (double x : v) {
            worst = std::max(worst, std::abs(x - median));
        }
        return 100.0 * worst / median;
    }

    int turns_;
    double turnSeconds_;
};

}  // namespace vxbench
