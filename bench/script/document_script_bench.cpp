// The delivered document script f.fs recalculating a 300-line document in client datasets after
// one line's Cantidad changed (DataChange, as the forms call it), against the same algorithm in
// Lua 5.4 over rows read and written by field name (recalc_rows.lua, a subprocess that times
// itself), in the same run. Prints milliseconds per recalculation and the ratio.
#include "platform/data/client_dataset.h"
#include "platform/script/data/data_bindings.h"
#include "platform/script/interpreter.h"
#include "platform/script/registry.h"

#include "bench/support/repetitions.h"
#include "lua_side.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace vs = vx::script;

namespace {

constexpr int kLines = 300;
constexpr int kCalls = 300;  // recalculations per repetition, on both sides

QString ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

void Define(vx::ClientDataSet& ds, const QString& name,
            std::initializer_list<std::pair<const char*, vx::FieldType>> fields) {
    ds.SetName(name);
    for (const auto& [field, type] : fields) {
        vx::FieldDef d;
        d.Name = QString::fromLatin1(field);
        d.DataType = type;
        d.Size = type == vx::FieldType::String ? 50 : 0;
        ds.FieldDefs.push_back(d);
    }
    ds.CreateDataSet();
}

// The datasets the forms hand to f.fs, with a document of kLines lines at three VAT rates.
struct Document {
    vx::ClientDataSet master, lines, instalments, config, query, customers, suppliers;

    Document() {
        using T = vx::FieldType;
        Define(master, QStringLiteral("ClientDataSetMaster"),
               {{"ID_INGRESOS", T::String},
                {"Descuento", T::Float},
                {"ConRE", T::Boolean},
                {"ConIRPF", T::Boolean},
                {"IRPF", T::Float},
                {"SinIVA", T::Boolean},
                {"BaseImponible1", T::Float},
                {"BaseImponible2", T::Float},
                {"BaseImponible3", T::Float},
                {"IVA1", T::Float},
                {"IVA2", T::Float},
                {"IVA3", T::Float},
                {"RE1", T::Float},
                {"RE2", T::Float},
                {"RE3", T::Float},
                {"TotalIVA1", T::Float},
                {"TotalIVA2", T::Float},
                {"TotalIVA3", T::Float},
                {"TotalRE1", T::Float},
                {"TotalRE2", T::Float},
                {"TotalRE3", T::Float},
                {"TotalDescuento", T::Float},
                {"TotalIRPF", T::Float},
                {"TOTAL", T::Float}});
        Define(lines, QStringLiteral("ClientDataSetDetalles"),
               {{"ID_INGRESOS_DATOS", T::Integer},
                {"ID_INGRESOS", T::String},
                {"Posicion", T::Integer},
                {"ID_PRODUCTOS", T::String},
                {"Descripcion", T::String},
                {"Cantidad", T::Float},
                {"Precio", T::Float},
                {"Descuento", T::Float},
                {"IVA", T::Float},
                {"Importe", T::Float}});
        Define(instalments, QStringLiteral("ClientDataSetPlazos"), {{"Posicion", T::Integer}, {"Importe", T::Float}});
        Define(config, QStringLiteral("QueryConfiguracion"),
               {{"DecimalesMoneda", T::Integer},
                {"IVAGeneral", T::Float},
                {"IVAReducido", T::Float},
                {"IVASuperReducido", T::Float},
                {"REGeneral", T::Float},
                {"REReducido", T::Float},
                {"RESuperReducido", T::Float},
                {"CalcularIRPFGlobal", T::Boolean}});
        for (vx::ClientDataSet* d : {&query, &customers, &suppliers}) {
            Define(*d, QStringLiteral("Q"), {{"ID", T::String}});
        }
        config.Append();
        const std::pair<const char*, double> settings[] = {
            {"DecimalesMoneda", 2}, {"IVAGeneral", 21},  {"IVAReducido", 10},     {"IVASuperReducido", 4},
            {"REGeneral", 5.2},     {"REReducido", 1.4}, {"RESuperReducido", 0.5}};
        for (const auto& [name, value] : settings)
            config.FieldByName(QString::fromLatin1(name))->SetAsFloat(value);
        config.FieldByName(QStringLiteral("CalcularIRPFGlobal"))->SetAsBoolean(false);
        config.Post();
        master.Append();
        master.FieldByName(QStringLiteral("ID_INGRESOS"))->SetAsString(QStringLiteral("26A00001"));
        master.FieldByName(QStringLiteral("Descuento"))->SetAsFloat(5);
        master.FieldByName(QStringLiteral("ConRE"))->SetAsBoolean(true);
        master.FieldByName(QStringLiteral("ConIRPF"))->SetAsBoolean(true);
        master.FieldByName(QStringLiteral("IRPF"))->SetAsFloat(15);
        master.Post();
        const double rates[] = {21, 10, 4};
        for (int i = 0; i < kLines; ++i) {
            lines.Append();
            lines.FieldByName(QStringLiteral("ID_INGRESOS_DATOS"))->SetAsInteger(i + 1);
            lines.FieldByName(QStringLiteral("Posicion"))->SetAsInteger(i);
            lines.FieldByName(QStringLiteral("Descripcion"))->SetAsString(QStringLiteral("Línea %1").arg(i));
            lines.FieldByName(QStringLiteral("Cantidad"))->SetAsFloat((i % 7) + 1);
            lines.FieldByName(QStringLiteral("Precio"))->SetAsFloat(1.25 * (i % 13) + 0.99);
            lines.FieldByName(QStringLiteral("Descuento"))->SetAsFloat(i % 5 == 0 ? 10 : 0);
            lines.FieldByName(QStringLiteral("IVA"))->SetAsFloat(rates[i % 3]);
            lines.Post();
        }
        lines.First();
    }
};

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

double g_engineTotal = 0, g_luaTotal = 0;

void BM_DocumentScriptRecalc(benchmark::State& state) {
    vs::Unit& unit = BenchUnit();
    auto doc = std::make_unique<Document>();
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
    vxbench::RunLuaSide(state, QStringLiteral(VX_BENCH_DIR "/recalc_rows.lua"),
                        {QString::number(kLines), QString::number(kCalls)}, g_luaTotal);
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

int main(int argc, char** argv) {
    vxbench::Timing engine, lua;
    const bool both = vxbench::RunBothSides(argc, argv, "BM_DocumentScriptRecalc", "BM_LuaRecalc", engine, lua);
    std::printf("document TOTAL: f.fs %.2f, Lua %.2f\n", g_engineTotal, g_luaTotal);
    if (both) {
        std::printf(
            "f.fs in client datasets: %.3f ms ±%.1f%%, Lua 5.4 over rows by field name: %.3f ms ±%.1f%% per "
            "300-line recalculation (median of %d); ratio %.2f (aim: 1.2 or less)\n",
            engine.median * 1e3, engine.SpreadPercent(), lua.median * 1e3, lua.SpreadPercent(),
            std::min(engine.repetitions, lua.repetitions), engine.median / lua.median);
        vxbench::TableRow("document script f.fs, 300 lines vs Lua 5.4", engine.median / lua.median,
                          engine.fastest / lua.slowest, engine.slowest / lua.fastest, "<= 1.2");
    }
    return 0;
}
