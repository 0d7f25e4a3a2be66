// What the script benchmarks share: the Lua 5.4 side, run as a subprocess that times itself, and the
// reporter that keeps the engine's fastest repetition for the ratio each benchmark prints.
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace vxbench {

// Runs `lua5.4 script args` once per iteration; the script prints "<seconds per iteration> <total>"
// by its own CPU clock. Keeps the fastest run in fastest and the document total in total.
inline void RunLuaSide(benchmark::State& state, const QString& script, const QStringList& args, double& fastest,
                       double& total) {
    const QString lua = QStandardPaths::findExecutable(QStringLiteral("lua5.4"));
    if (lua.isEmpty()) {
        state.SkipWithError("lua5.4 is not installed");
        return;
    }
    for (auto _ : state) {
        QProcess p;
        p.start(lua, QStringList{script} + args);
        p.waitForFinished(120000);
        const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char(' '));
        if (out.size() < 2) {
            state.SkipWithError("lua5.4 printed nothing");
            return;
        }
        const double perIteration = out[0].toDouble();
        total = out[1].toDouble();
        if (fastest == 0 || perIteration < fastest) fastest = perIteration;
        state.SetIterationTime(perIteration);
    }
}

// Keeps, in seconds, the fastest repetition's CPU time per iteration of the benchmark whose name
// contains `name`.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string name, double& fastest) : name_(std::move(name)), fastest_(fastest) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            const double seconds = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            if (r.benchmark_name().find(name_) != std::string::npos && (fastest_ == 0 || seconds < fastest_)) {
                fastest_ = seconds;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::string name_;
    double& fastest_;
};

}  // namespace vxbench
