/*
 * Turns a template into prepared pages. Loading parses the text; PrepareReport then opens the
 * template's own queries on the connection's reader and lets Layout build the pages. Table markers
 * and query parameters take their values from the current rows of datasets found by name through
 * FindDataSet, so those datasets, the connection and the allowed tables have to be set beforehand.
 * queries_ matches template_.queries by index, and both are reset together.
 */
#include "platform/report/report.h"

#include "platform/data/connection.h"
#include "platform/data/errors.h"
#include "platform/data/query.h"
#include "platform/report/layout.h"

#include <QFile>
#include <QRegularExpression>

namespace vx::report {

Report::Report() = default;
// Defined here, where vx::Query is complete: the header only declares it, and destroying the
// unique_ptr elements needs the full type.
Report::~Report() = default;

void Report::Clear() {
    template_ = ReportTemplate();
    name_.clear();
    queries_.clear();
    pages_ = PreparedReport();
    prepared_ = false;
}

// The report is emptied before the file is looked at, so it is also empty after a failed open. The
// name kept for messages is the part after the last slash: "informes/lista.txt" gives "lista.txt".
void Report::LoadFromFile(const QString& file) {
    Clear();
    QFile f(file);
    if (!f.exists()) {
        return;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        throw EReportError(QStringLiteral("No se puede abrir el informe «%1»: %2").arg(file, f.errorString()));
    }
    LoadFromText(f.readAll(), file.section(QLatin1Char('/'), -1));
}

void Report::LoadFromText(const QByteArray& text, const QString& name) {
    Clear();
    name_ = name;
    if (!text.trimmed().isEmpty()) {
        template_ = ParseTemplate(text, name);
    }
}

// Names differing only in case share one key, so a later call replaces the earlier dataset.
void Report::AddDataSet(const QString& userName, vx::DataSet* dataSet) { datasets_[userName.toUpper()] = dataSet; }

void Report::ClearDataSets() { datasets_.clear(); }

vx::DataSet* Report::FindDataSet(const QString& name) const {
    const QString key = name.toUpper();
    // The template's own queries come first and hide a registered dataset of the same name. The
    // bound is queries_.size() because that list is empty until OpenQueries fills it.
    for (std::size_t i = 0; i < queries_.size(); ++i) {
        if (template_.queries[i].name.toUpper() == key) {
            return queries_[i].get();
        }
    }
    const auto it = datasets_.find(key);
    return it == datasets_.end() ? nullptr : it->second;
}

void CheckReadOnlyStatement(vx::Connection& connection, const QString& sql) {
    if (!connection.Connected()) {
        throw EReportError(QStringLiteral("No hay conexión con la base de datos."));
    }
    // Compiled on the reader only: what the reader's authorizer refuses never reaches the program's
    // connection, not even to be compiled.
    const vx::StatementShape shape = connection.Reader().DescribeStatement(sql);
    if (!shape.valid) {
        throw EReportError(QStringLiteral("La consulta no es válida: %1").arg(shape.error));
    }
    if (!shape.IsSingleSelect()) {
        throw EReportError(QStringLiteral("Solo se admite una consulta de lectura (SELECT)."));
    }
}

// Opens or reopens one query from the current rows of its sources: it fills in the table markers,
// checks the final SQL, sets the parameters and opens. Every failure found here leaves as
// EReportError.
void Report::OpenQuery(std::size_t index) {
    const TemplateQuery& tq = template_.queries[index];
    vx::Query& q = *queries_[index];
    // One table may come from the parameters; it must be one the program allows, never free text.
    static const QRegularExpression tableRef(QStringLiteral("\\{table:([^}]*)\\}"));
    QString sql = tq.sql;
    // Matching runs over the unchanged tq.sql while the copy is edited, so inserted names are not
    // scanned again and the markers remain for the next opening. If T is allowed and Docs.Tabla
    // holds "t", {table:Docs.Tabla} becomes T.
    auto it = tableRef.globalMatch(tq.sql);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString source = m.captured(1).trimmed();
        const QString ds = source.section(QLatin1Char('.'), 0, 0);
        const QString field = source.section(QLatin1Char('.'), 1).remove(QLatin1Char('"'));
        vx::DataSet* d = FindDataSet(ds);
        vx::Field* f = d && d->Active() ? d->FindField(field) : nullptr;
        // A missing field, a closed dataset or one without rows gives an empty name, which goes
        // through the same comparison with the allowed list.
        const QString table = f && !d->IsEmpty() ? f->AsString().trimmed() : QString();
        bool allowed = false;
        for (const QString& t : allowedTables_) {
            allowed = allowed || t.compare(table, Qt::CaseInsensitive) == 0;
        }
        if (!allowed) {
            throw EReportError(QStringLiteral("La tabla «%1» no es una tabla de documentos.").arg(table));
        }
        sql.replace(m.captured(0), table.toUpper());
    }
    if (!connection_ || !connection_->Connected()) {
        throw EReportError(QStringLiteral("El informe «%1» necesita la base de datos.").arg(name_));
    }
    try {
        CheckReadOnlyStatement(*connection_, sql);
    } catch (const EReportError& e) {
        throw EReportError(QStringLiteral("Error en el informe «%1», consulta «%2»: %3")
                               .arg(name_, tq.name, QString::fromUtf8(e.what())));
    }
    q.Close();
    if (q.SQL() != sql) {
        q.SetSQL(sql);
    }
    for (const QueryParam& p : tq.params) {
        const QString ds = p.source.section(QLatin1Char('.'), 0, 0);
        const QString field = p.source.section(QLatin1Char('.'), 1).remove(QLatin1Char('"'));
        vx::DataSet* d = FindDataSet(ds);
        vx::Field* f = d && d->Active() ? d->FindField(field) : nullptr;
        // An unknown dataset, or an open one lacking the field, is an error; a closed one is
        // accepted and its parameter becomes null, as with a dataset without rows.
        if (!d || (d->Active() && !f)) {
            throw EReportError(QStringLiteral("Error en el informe «%1», línea %2: no existe «%3».")
                                   .arg(name_)
                                   .arg(tq.line)
                                   .arg(p.source));
        }
        vx::Param* param = q.Params().FindParam(p.name);
        if (!param) {
            throw EReportError(
                QStringLiteral("Error en el informe «%1», línea %2: la consulta no tiene el parámetro «%3».")
                    .arg(name_)
                    .arg(tq.line)
                    .arg(p.name));
        }
        QVariant v = f && !d->IsEmpty() ? f->Value() : QVariant();
        if (v.typeId() == QMetaType::QDate) {
            v = v.toDate().toString(Qt::ISODate);  // dates are stored as yyyy-mm-dd text
        }
        param->SetValue(v);
    }
    try {
        // The limit lasts until the end of this try block, so it covers the Open call; its
        // callback lets Terminate or Cancelled stop the query.
        vx::Connection::Limit limit(connection_->Reader(), QueryTimeLimitMs,
                                    [this] { return terminated_ || (Cancelled && Cancelled()); });
        q.Open();
    } catch (const vx::EDatabaseError& e) {
        throw EReportError(QStringLiteral("Error en el informe «%1», consulta «%2»: %3")
                               .arg(name_, tq.name, QString::fromUtf8(e.what())));
    }
}

void Report::OpenQueries() {
    queries_.clear();
    if (!template_.queries.empty() && (!connection_ || !connection_->Connected())) {
        throw EReportError(QStringLiteral("El informe «%1» necesita la base de datos.").arg(name_));
    }
    for (std::size_t i = 0; i < template_.queries.size(); ++i) {
        // A template's queries run on the reader: they can read, never write or reach other files.
        queries_.push_back(std::make_unique<vx::Query>(&connection_->Reader()));
        queries_.back()->ReadOnly = true;
        queries_.back()->SetName(template_.queries[i].name);
    }
    // A second loop, so that every query can already be found by name when the first one opens. A
    // parameter whose source is a query further down the list gets null, as that query is not open
    // yet.
    for (std::size_t i = 0; i < template_.queries.size(); ++i) {
        OpenQuery(i);
    }
}

// Reopens the queries that follow this master, each before its own details, because their
// parameters read its new current row. With A over B over C, a new row in A reopens B and then C.
void Report::RefreshDetails(const QString& master) {
    for (std::size_t i = 0; i < template_.queries.size(); ++i) {
        if (template_.queries[i].master.compare(master, Qt::CaseInsensitive) == 0) {
            OpenQuery(i);
            RefreshDetails(template_.queries[i].name);
        }
    }
}

void Report::PrepareReport() {
    // State is reset first, so an exception from the queries or the layout leaves no pages and
    // Prepared() false. After Terminate the pages returned by the layout are kept, but Prepared()
    // still answers false.
    prepared_ = false;
    terminated_ = false;
    pages_ = PreparedReport();
    OpenQueries();
    Layout layout(*this);
    PreparedReport result = layout.Run();
    pages_ = std::move(result);
    prepared_ = !terminated_;
}

}  // namespace vx::report
