// The delivered document script f.fs recalculating a 300-line document in client datasets after
// one line's Cantidad changed (DataChange, as the forms call it), against the same script in Lua 5.4
// over the same client datasets (recalc_datasets.lua with the dataset module vxdoc_lua.cpp, a
// subprocess that times itself), in the same run: both look every field up by name on each access,
// read and write the current record through the data layer and round through a native helper.
// Prints milliseconds per recalculation and the ratio; for reference also the Lua calculation over
// plain Lua tables (recalc_rows.lua), which skips the data layer altogether.
#include "platform/script/data/data_bindings.h"
#include "platform/script/interpreter.h"
#include "platform/script/registry.h"

#include "bench/support/repetitions.h"
#include "document_fixture.h"
#include "lua_side.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace vs = vx::script;

namespace {

constexpr int kLines = vxbench::kDocumentLines;
constexpr int kCalls = 300;  // recalculations per repetition, on both sides

QString ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

// What f.fs needs of the program besides the data classes, for a run without windows: the host
// functions and the picker classes (never called here).
vs::Unit& BenchUnit() {
    static vs::Unit unit(&vs::GlobalUnit());
    static bool done = false;
    if (done) return unit;
    done = true;
    vs::RegisterDataClasses(unit, [] { return nullptr; });
    unit.AddFunction(QStringLiteral("function vxRound(dValue: double; nDigits: integer = 2): double"),
                     [](vs::CallContext& c) -> vs::Value {
                         const double f = vxbench::LuaPow(10.0, c.Arg(1).RawInt());
                         const double y = std::fabs(c.Arg(0).RawFloat()) * f;
                         const double r = std::floor(y + 0.5 + y * 5.5e-16) / f;
                         return vs::Value(c.Arg(0).RawFloat() < 0 ? -r : r);
                     });
    unit.AddFunction(QStringLiteral("function vxReplace(s, t, r: string): string"),
                     [](vs::CallContext& c) -> vs::Value {
                         QString s = c.Arg(0).RawString();
                         return vs::Value(s.replace(c.Arg(1).RawString(), c.Arg(2).RawString()));
                     });
    unit.AddFunction(QStringLiteral("function vxLocalize(sValue: string; sLang: string = ''): string"),
                     [](vs::CallContext& c) -> vs::Value { return c.Arg(0); });
    unit.AddFunction(QStringLiteral("function vxMsg(sValue: string; nType, nButtons: integer): integer"),
                     [](vs::CallContext&) -> vs::Value { return vs::Value(6); });
    vs::ClassDef& form = unit.AddClass(QStringLiteral("TForm"), QStringLiteral("TComponent"));
    form.AddClassMethod(QStringLiteral("function Create(AOwner: TComponent): TForm"),
                        [](vs::CallContext&) -> vs::Value { return vs::Value(nullptr); });
    form.AddProperty(
        QStringLiteral("Parent"), [](vs::ScriptObject&, std::span<const vs::Value>) { return vs::Value(nullptr); },
        [](vs::ScriptObject&, std::span<const vs::Value>, const vs::Value&) {});
    form.AddProperty(QStringLiteral("ModalResult"),
                     [](vs::ScriptObject&, std::span<const vs::Value>) { return vs::Value(0); });
    form.AddMethod(QStringLiteral("procedure Show"), [](vs::CallContext&) { return vs::Value(); });
    form.AddEvent(QStringLiteral("OnCloseQuery"));
    for (const char* name : {"TVxDBFormListProductos", "TVxDBFormListClientes", "TVxDBFormListProveedores"}) {
        unit.AddClass(QString::fromLatin1(name), QStringLiteral("TForm"));
    }
    unit.AddFunction(QStringLiteral("function vxGetActiveForm(): TForm"),
                     [](vs::CallContext&) { return vs::Value(nullptr); });
    unit.AddFunction(QStringLiteral("function vxGetCurrentValue(sFormList: TForm; sField: string): string"),
                     [](vs::CallContext&) { return vs::Value(QString()); });
    return unit;
}

double g_engineTotal = 0, g_luaTotal = 0, g_luaTablesTotal = 0;

void BM_DocumentScriptRecalc(benchmark::State& state) {
    vs::Unit& unit = BenchUnit();
    auto doc = std::make_unique<vxbench::Document>(kLines);
    vs::Interpreter script(&unit);
    script.AddObject(QStringLiteral("ClientDataSetMaster"),
                     vs::DataSetValue(&doc->master, QStringLiteral("TClientDataSet")));
    script.AddObject(QStringLiteral("ClientDataSetDetalles"),
                     vs::DataSetValue(&doc->lines, QStringLiteral("TClientDataSet")));
    script.AddObject(QStringLiteral("ClientDataSetPlazos"),
                     vs::DataSetValue(&doc->instalments, QStringLiteral("TClientDataSet")));
    script.AddObject(QStringLiteral("QueryConfiguracion"),
                     vs::DataSetValue(&doc->config, QStringLiteral("TClientDataSet")));
    script.AddObject(QStringLiteral("Query"), vs::DataSetValue(&doc->query, QStringLiteral("TClientDataSet")));
    script.AddObject(QStringLiteral("QueryClientes"),
                     vs::DataSetValue(&doc->customers, QStringLiteral("TClientDataSet")));
    script.AddObject(QStringLiteral("QueryProveedores"),
                     vs::DataSetValue(&doc->suppliers, QStringLiteral("TClientDataSet")));
    try {
        script.Compile(ReadFile(QStringLiteral(VX_SOURCE_DIR "/app/resources/scripts/f.fs")));
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    vs::Value arg[] = {vs::Value(QStringLiteral("DataSet=ClientDataSetDetalles, Field=Cantidad\n"))};
    vx::Field* cantidad = doc->lines.FieldByName(QStringLiteral("Cantidad"));
    int step = 0;
    for (auto _ : state) {
        state.SetIterationTime(vxbench::CpuSecondsPerCall(kCalls, [&] {
            // One line's quantity typed, then the script's recalculation of the whole document.
            doc->lines.Edit();
            cantidad->SetAsFloat(1 + (++step % 5));
            doc->lines.Post();
            script.Call(QStringLiteral("DataChange"), arg);
        }));
    }
    doc->lines.Edit();
    cantidad->SetAsFloat(1);
    doc->lines.Post();
    script.Call(QStringLiteral("DataChange"), arg);
    g_engineTotal = doc->master.FieldByName(QStringLiteral("TOTAL"))->AsFloat();
}

void BM_LuaRecalc(benchmark::State& state) {
    vxbench::RunLuaSide(state, QStringLiteral(VX_BENCH_DIR "/recalc_datasets.lua"),
                        {QString::number(kLines), QString::number(kCalls)}, g_luaTotal);
}

void BM_LuaTablesRecalc(benchmark::State& state) {
    vxbench::RunLuaSide(state, QStringLiteral(VX_BENCH_DIR "/recalc_rows.lua"),
                        {QString::number(kLines), QString::number(kCalls)}, g_luaTablesTotal);
}

}  // namespace

// One iteration is kCalls recalculations timed by the CPU clock; the repetitions of both sides are
// interleaved.
BENCHMARK(BM_DocumentScriptRecalc)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Apply(vxbench::MedianOf<7>);
BENCHMARK(BM_LuaRecalc)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)->Apply(vxbench::MedianOf<7>);
BENCHMARK(BM_LuaTablesRecalc)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Apply(vxbench::MedianOf<7>);

int main(int argc, char** argv) {
    vxbench::Timing engine, lua, luaTables;
    const bool both = vxbench::RunBothSides(argc, argv, "BM_DocumentScriptRecalc", "BM_LuaRecalc", engine, lua,
                                            "BM_LuaTablesRecalc", &luaTables);
    std::printf("document TOTAL: f.fs %.2f, Lua over the datasets %.2f, Lua over tables %.2f\n", g_engineTotal,
                g_luaTotal, g_luaTablesTotal);
    if (both) {
        std::printf(
            "f.fs in client datasets: %.3f ms ±%.1f%%, Lua 5.4 in the same client datasets: %.3f ms ±%.1f%% per "
            "300-line recalculation (median of %d); ratio %.2f (aim: 1.2 or less)\n",
            engine.median * 1e3, engine.SpreadPercent(), lua.median * 1e3, lua.SpreadPercent(),
            std::min(engine.repetitions, lua.repetitions), engine.median / lua.median);
        if (luaTables.median > 0) {
            std::printf(
                "for reference, Lua 5.4 over plain Lua tables (no data layer): %.3f ms ±%.1f%%; f.fs / that "
                "%.2f\n",
                luaTables.median * 1e3, luaTables.SpreadPercent(), engine.median / luaTables.median);
        }
        vxbench::TableRow("document script f.fs, 300 lines vs Lua 5.4 (same datasets)", engine.median / lua.median,
                          engine.fastest / lua.slowest, engine.slowest / lua.fastest, "<= 1.2");
        if (luaTables.median > 0) {
            // Shown beside the aim so the table keeps the figure against Lua without the data layer.
            vxbench::TableRow("document script f.fs, 300 lines vs Lua 5.4 over plain tables (less work)",
                              engine.median / luaTables.median, engine.fastest / luaTables.slowest,
                              engine.slowest / luaTables.fastest);
        }
    }
    return 0;
}
