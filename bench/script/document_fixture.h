// The document both sides of document_script_bench recalculate: the datasets the forms hand to
// f.fs, with a 300-line document at three VAT rates. Shared by the engine's side and the Lua side's
// dataset module (vxdoc_lua.cpp), so both read the same rows from the same kind of dataset.
#pragma once

#include "platform/data/client_dataset.h"

#include <initializer_list>
#include <utility>

namespace vxbench {

// A multiple of three, so the rates in Document's loop, picked by i % 3, fall on 100 lines each.
constexpr int kDocumentLines = 300;

// Appends one FieldDef per pair, in the order listed, and creates the dataset from them. Run it
// once per dataset and before the first Append or FieldByName, since it adds to whatever FieldDefs
// already holds.
inline void Define(vx::ClientDataSet& ds, const QString& name,
                   std::initializer_list<std::pair<const char*, vx::FieldType>> fields) {
    ds.SetName(name);
    for (const auto& [field, type] : fields) {
        vx::FieldDef d;
        d.Name = QString::fromLatin1(field);
        d.DataType = type;
        // Only strings get a length. With the default count the longest text written is a
        // description such as Línea 299, nine characters, well within 50.
        d.Size = type == vx::FieldType::String ? 50 : 0;
        ds.FieldDefs.push_back(d);
    }
    ds.CreateDataSet();
}

// The datasets the forms hand to f.fs, with a document of count lines at three VAT rates.
struct Document {
    // document_script_bench hands the addresses of these members to its interpreter, so a Document
    // has to outlive the script; there it is created before the Interpreter and so destroyed after
    // it.
    vx::ClientDataSet master, lines, instalments, config, query, customers, suppliers;

    explicit Document(int count = kDocumentLines) {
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
        // These three get one ID column and no rows. They can share the name Q because the bench
        // exposes each under its own name through AddObject.
        for (vx::ClientDataSet* d : {&query, &customers, &suppliers}) {
            Define(*d, QStringLiteral("Q"), {{"ID", T::String}});
        }
        config.Append();
        // One loop fills integer and float fields alike because each value goes through
        // SetAsFloat; the Boolean CalcularIRPFGlobal is set apart below.
        const std::pair<const char*, double> settings[] = {
            {"DecimalesMoneda", 2}, {"IVAGeneral", 21},  {"IVAReducido", 10},     {"IVASuperReducido", 4},
            {"REGeneral", 5.2},     {"REReducido", 1.4}, {"RESuperReducido", 0.5}};
        for (const auto& [name, value] : settings)
            config.FieldByName(QString::fromLatin1(name))->SetAsFloat(value);
        config.FieldByName(QStringLiteral("CalcularIRPFGlobal"))->SetAsBoolean(false);
        config.Post();
        // Only the inputs are filled in; the bases, tax amounts and TOTAL are left unset here, and
        // the bench reads TOTAL after calling the script.
        master.Append();
        master.FieldByName(QStringLiteral("ID_INGRESOS"))->SetAsString(QStringLiteral("26A00001"));
        master.FieldByName(QStringLiteral("Descuento"))->SetAsFloat(5);
        master.FieldByName(QStringLiteral("ConRE"))->SetAsBoolean(true);
        master.FieldByName(QStringLiteral("ConIRPF"))->SetAsBoolean(true);
        master.FieldByName(QStringLiteral("IRPF"))->SetAsFloat(15);
        master.Post();
        // Equal to IVAGeneral, IVAReducido and IVASuperReducido in config, so every line carries a
        // configured rate.
        const double rates[] = {21, 10, 4};
        for (int i = 0; i < count; ++i) {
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

}  // namespace vxbench
