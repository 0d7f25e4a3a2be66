// The closing table of `make bench`: every benchmark prints one tagged line per ratio it measures, and
// scripts/run-bench gathers them over its runs into one table with the spread over runs and the aim.
// The table states every ratio one way: our time over the peer's, so above 1 means slower than the peer.
#pragma once

#include <cstdio>

namespace vxbench {

// row: what is compared, said once for the table (the same text in every run); oursOverPeer: our time /
// the peer's time; low, high: the range of that ratio within this run (repetitions or turn pairs); aim:
// the bound it should meet, e.g. "<= 0.9", or "" when there is none.
inline void TableRow(const char* row, double oursOverPeer, double low, double high, const char* aim = "") {
    std::printf("@row\t%s\t%.4f\t%.4f\t%.4f\t%s\n", row, oursOverPeer, low, high, aim);
    std::fflush(stdout);
}

// For a ratio stated the other way (peer time / our time, above 1: faster), with its range.
inline void TableRowFromSpeedup(const char* row, double peerOverOurs, double low, double high, const char* aim = "") {
    if (peerOverOurs <= 0 || low <= 0 || high <= 0) {
        return;
    }
    TableRow(row, 1.0 / peerOverOurs, 1.0 / high, 1.0 / low, aim);
}

}  // namespace vxbench
