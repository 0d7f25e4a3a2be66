// Recalculating a 300-line document (prices, three VAT groups, surcharge, withholding, totals) in
// our script engine and, in the same run, the same algorithm in Lua 5.4 (recalc.lua, run as a
// subprocess that times itself). Each side is timed by its CPU clock over kCalls recalculations per
// repetition; the shared reporter gives the median of the repetitions and their spread, and the
// time ratio engine / Lua is printed from the medians.
#include "platform/script/interpreter.h"
#include "platform/script/registry.h"

#include "bench/support/repetitions.h"
#include "lua_side.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace vs = vx::script;

namespace {

// Also passed to recalc.lua as its first argument, so one constant sets the document size for both
// sides.
constexpr int kLines = 300;
constexpr int kCalls = 2000;  // recalculations per repetition, on both sides

// Parallel columns: the same index in each vector is one document line, so all five must keep the
// same length.
struct Lines {
    std::vector<double> cantidad, precio, descuento, iva, importe;
};

Lines MakeLines() {
    Lines l;
    const double rates[] = {21, 10, 4};
    for (int i = 0; i < kLines; ++i) {
        l.cantidad.push_back((i % 7) + 1);
        l.precio.push_back(1.25 * (i % 13) + 0.99);
        l.descuento.push_back(i % 5 == 0 ? 10 : 0);
        l.iva.push_back(rates[i % 3]);
        // The result column is filled with zeros up front because SetColumn only overwrites
        // existing elements and never grows a vector.
        l.importe.push_back(0);
    }
    return l;
}

// Builds the getter for one column. The closure holds just the member pointer and finds the Lines
// through the script object on each call, so it can be registered once and serve a new Lines in
// every repetition.
vs::PropertyGetter Column(std::vector<double> Lines::*column) {
    return [column](vs::ScriptObject& o, std::span<const vs::Value> ix) -> vs::Value {
        const auto& v = o.As<Lines>()->*column;
        int64_t i = ix[0].ToInt();
        // Indices count from zero: with 300 lines, 0 to 299 are valid, while -1 and 300 raise a
        // host error. The test is done on the signed value, before the cast to size_t.
        if (i < 0 || i >= static_cast<int64_t>(v.size()))
            throw vs::EHostError(QStringLiteral("Line index out of range"));
        return vs::Value(v[static_cast<size_t>(i)]);
    };
}

// The writing counterpart of Column, with the same index rule; the value is converted with ToFloat
// before it is stored.
vs::PropertySetter SetColumn(std::vector<double> Lines::*column) {
    return [column](vs::ScriptObject& o, std::span<const vs::Value> ix, const vs::Value& value) {
        auto& v = o.As<Lines>()->*column;
        int64_t i = ix[0].ToInt();
        if (i < 0 || i >= static_cast<int64_t>(v.size()))
            throw vs::EHostError(QStringLiteral("Line index out of range"));
        v[static_cast<size_t>(i)] = value.ToFloat();
    };
}

// A file that cannot be opened gives an empty string, just as an empty file does.
QString ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

// Set by the benchmarks and printed by main once they have run; a side that did not run leaves its
// total at 0.
double g_engineTotal = 0, g_luaTotal = 0;

void BM_EngineRecalc(benchmark::State& state) {
    // The benchmark function is entered again for each repetition, so the unit is static and the
    // flag keeps the function and class from being registered twice. The lines and the interpreter
    // are built afresh each time.
    static vs::Unit unit(&vs::GlobalUnit());
    static bool registered = false;
    if (!registered) {
        registered = true;
        unit.AddFunction(QStringLiteral("function vxRound(dValue: double; nDigits: integer = 2): double"),
                         [](vs::CallContext& c) -> vs::Value {
                             double f = vxbench::LuaPow(10.0, c.Arg(1).RawInt());
                             double y = c.Arg(0).RawFloat() * f;
                             // Rounds halves away from zero by working on the magnitude: 0.125 to
                             // two digits gives y = 12.5 and then 0.13, and -0.125 gives -0.13.
                             return vs::Value((y < 0 ? -std::floor(-y + 0.5) : std::floor(y + 0.5)) / f);
                         });
        vs::ClassDef& cls = unit.AddClass(QStringLiteral("TBenchLines"));
        cls.AddProperty(QStringLiteral("Count"), [](vs::ScriptObject& o, std::span<const vs::Value>) -> vs::Value {
            return vs::Value(static_cast<int64_t>(o.As<Lines>()->cantidad.size()));
        });
        cls.AddIndexedProperty(QStringLiteral("Cantidad"), 1, Column(&Lines::cantidad), SetColumn(&Lines::cantidad));
        cls.AddIndexedProperty(QStringLiteral("Precio"), 1, Column(&Lines::precio), SetColumn(&Lines::precio));
        cls.AddIndexedProperty(QStringLiteral("Descuento"), 1, Column(&Lines::descuento), SetColumn(&Lines::descuento));
        cls.AddIndexedProperty(QStringLiteral("IVA"), 1, Column(&Lines::iva), SetColumn(&Lines::iva));
        cls.AddIndexedProperty(QStringLiteral("Importe"), 1, Column(&Lines::importe), SetColumn(&Lines::importe));
    }
    // The script object only points at this local, so it must be declared before the interpreter
    // in order to be destroyed after it.
    Lines lines = MakeLines();
    vs::Interpreter script(&unit);
    script.AddObject(QStringLiteral("Doc"),
                     vs::Value(vs::MakeBorrowedObject(unit.FindClass(QStringLiteral("tbenchlines")), &lines)));
    vs::Value none[] = {vs::Value(QString())};
    // These assignments become the script's main block, so they run once in RunMain and are not
    // part of the timed calls.
    const char* init =
        "Decimales := 2; Descuento := 5; IRPFRate := 15; ConRE := True; ConIRPF := True; IRPFGlobal := False;"
        "IVAGeneral := 21; IVAReducido := 10; IVASuperReducido := 4; REGeneral := 5.2; REReducido := 1.4;"
        "RESuperReducido := 0.5;";
    // The leading newline keeps begin off the last line of recalc.pas, which might end without
    // one.
    script.Compile(ReadFile(QStringLiteral(VX_BENCH_DIR "/recalc.pas")) + QStringLiteral("\nbegin ") +
                   QString::fromLatin1(init) + QStringLiteral(" end."));
    script.RunMain();
    // This untimed call comes after RunMain has set the parameters; it supplies the total that
    // main prints and keeps the first execution out of the measurement.
    g_engineTotal = script.Call(QStringLiteral("CalcularPrecios"), none)->ToFloat();
    for (auto _ : state) {
        // CpuSecondsPerCall already divides by kCalls, so the reported time is that of one
        // recalculation. DoNotOptimize keeps the result in use.
        state.SetIterationTime(vxbench::CpuSecondsPerCall(
            kCalls, [&] { benchmark::DoNotOptimize(script.Call(QStringLiteral("CalcularPrecios"), none)); }));
    }
}

void BM_LuaRecalc(benchmark::State& state) {
    vxbench::RunLuaSide(state, QStringLiteral(VX_BENCH_DIR "/recalc.lua"),
                        {QString::number(kLines), QString::number(kCalls)}, g_luaTotal);
}

}  // namespace

// One iteration is kCalls recalculations timed by the CPU clock; the repetitions of both sides are
// interleaved.
BENCHMARK(BM_EngineRecalc)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond)->Apply(vxbench::MedianOf<9>);
// main looks the timings up by these function names, so renaming a benchmark means changing its
// string there too.
BENCHMARK(BM_LuaRecalc)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond)->Apply(vxbench::MedianOf<9>);

int main(int argc, char** argv) {
    vxbench::Timing engine, lua;
    const bool both = vxbench::RunBothSides(argc, argv, "BM_EngineRecalc", "BM_LuaRecalc", engine, lua);
    std::printf("document totals: engine %.2f, Lua %.2f\n", g_engineTotal, g_luaTotal);
    if (both) {
        std::printf(
            "script engine / Lua 5.4 time ratio: %.2f (engine %.1f us ±%.1f%%, Lua %.1f us ±%.1f%% per 300-line "
            "recalculation, median of %d)\n",
            engine.median / lua.median, engine.median * 1e6, engine.SpreadPercent(), lua.median * 1e6,
            lua.SpreadPercent(), std::min(engine.repetitions, lua.repetitions));
        // The last two figures bound the ratio by pairing opposite extremes: with the engine at 90
        // to 110 us and Lua at 95 to 105, they are 90/105 = 0.86 and 110/95 = 1.16.
        vxbench::TableRow("script engine recalculation, 300 lines vs Lua 5.4", engine.median / lua.median,
                          engine.fastest / lua.slowest, engine.slowest / lua.fastest);
    }
    return 0;
}
