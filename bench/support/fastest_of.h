// Older names of the shared timing scheme, kept so benchmarks written against them still build: they now
// report the median of the repetitions and its spread (repetitions.h).
#pragma once

#include "bench/support/repetitions.h"

namespace vxbench {

template <int Repetitions>
void FastestOf(benchmark::internal::Benchmark* b) {
    MedianOf<Repetitions>(b);
}
using FastestReporter = MedianReporter;

}  // namespace vxbench
