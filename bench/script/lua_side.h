// What the script benchmarks share: the Lua 5.4 side, run as a subprocess that times itself by its CPU
// clock and rounds through the same native helper as the engine (vxround_lua.c), and the engine's side
// timed the same way. Both report through bench/support/repetitions.h.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>

#include <benchmark/benchmark.h>

#include "bench/support/repetitions.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <vector>

namespace vxbench {

// x ^ n as Lua 5.4 computes it (luai_numpow: a square for the exponent 2, pow otherwise), for the
// host functions that stand in for the Lua scripts' own vxRound, so both sides do the same arithmetic.
inline double LuaPow(double x, int64_t n) { return n == 2 ? x * x : std::pow(x, static_cast<double>(n)); }

// Runs `lua5.4 script args` once per iteration; the script prints "<seconds per iteration> <total>"
// by its own CPU clock, which becomes the iteration's time. Keeps the document total in total.
inline void RunLuaSide(benchmark::State& state, const QString& script, const QStringList& args, double& total) {
    const QString lua = QStandardPaths::findExecutable(QStringLiteral("lua5.4"));
    if (lua.isEmpty()) {
        state.SkipWithError("lua5.4 is not installed");
        return;
    }
    for (auto _ : state) {
        QProcess p;
        // The native rounding module (vxround_lua.c) the scripts require.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUA_CPATH_5_4"), QStringLiteral(VX_LUA_CPATH));
        p.setProcessEnvironment(env);
        p.start(lua, QStringList{script} + args);
        p.waitForFinished(120000);
        const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char(' '));
        if (out.size() < 2) {
            std::fprintf(stderr, "%s\n", p.readAllStandardError().constData());
            state.SkipWithError("lua5.4 printed nothing");
            return;
        }
        total = out[1].toDouble();
        state.SetIterationTime(out[0].toDouble());
    }
}

// The engine's side timed as the Lua side times itself: `calls` calls in a row by this thread's CPU
// clock, so builds sharing the machine slow both sides alike. Seconds per call.
template <class F>
double CpuSecondsPerCall(int calls, F&& call) {
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    for (int i = 0; i < calls; ++i)
        call();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return (static_cast<double>(end.tv_sec - start.tv_sec) + 1e-9 * static_cast<double>(end.tv_nsec - start.tv_nsec)) /
           calls;
}

// Arguments for benchmark::Initialize with the repetitions of both sides interleaved at random, so
// a change of load during the run falls on both.
struct InterleavedArgs {
    InterleavedArgs(int argc, char** argv) {
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.insert(args.begin() + (argc > 0 ? 1 : 0),
                    const_cast<char*>("--benchmark_enable_random_interleaving=true"));
        count = static_cast<int>(args.size());
    }
    std::vector<char*> args;
    int count = 0;
};

// Runs the registered benchmarks with both sides interleaved; true with the median timings of the
// engine's benchmark and of the Lua one when both ran (and of a further one, for reference, in extra).
inline bool RunBothSides(int argc, char** argv, const char* engineName, const char* luaName, Timing& engine,
                         Timing& lua, const char* extraName = nullptr, Timing* extra = nullptr) {
    InterleavedArgs args(argc, argv);
    benchmark::Initialize(&args.count, args.args.data());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (extraName && extra && !reporter.Get(extraName, *extra)) *extra = Timing();
    return reporter.Get(engineName, engine) && reporter.Get(luaName, lua);
}

}  // namespace vxbench
