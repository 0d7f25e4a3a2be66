// The report engine: a template, the datasets it reads by their user names, its own read-only
// queries on the reader of the program's connection, and the layout into prepared pages.
#pragma once

#include "platform/report/report_model.h"

#include <QHash>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>

namespace vx {
class Connection;
class DataSet;
class Query;
namespace script {
class Unit;
}
}  // namespace vx

namespace vx::report {

class ExpressionEvaluator;

class Report {
public:
    Report();
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // Forgets the template and the prepared pages (the datasets stay).
    void Clear();
    // Reads the template file; a missing file leaves an empty report, a file that does not parse
    // raises EReportError with the file's name and the line.
    void LoadFromFile(const QString& file);
    void LoadFromText(const QByteArray& text, const QString& name);
    const ReportTemplate& Template() const { return template_; }
    QString Name() const { return name_; }

    // Datasets by user name ("frxDBDataset1", "frxQR1" ...), compared without case. Borrowed.
    void AddDataSet(const QString& userName, vx::DataSet* dataSet);
    void ClearDataSets();
    vx::DataSet* FindDataSet(const QString& name) const;

    // The program's connection; the template's own queries run on its reader (read-only, reading
    // only), and the tables a query may name through {table:dataset.Field} (anything else is refused).
    void SetConnection(vx::Connection* connection) { connection_ = connection; }
    // Each of the template's queries stops after this long, or when Cancelled answers true (the
    // progress window's "Cancelar"), or at Terminate().
    int QueryTimeLimitMs = 30000;
    std::function<bool()> Cancelled;
    void SetAllowedTables(const QStringList& tables) { allowedTables_ = tables; }
    // The unit the script expressions see beside their own; unset, the engine's standard library
    // alone. A name the program's scripts know and this unit does not is refused by name.
    void SetScriptParent(const vx::script::Unit* parent) { scriptParent_ = parent; }

    // Runs the template into pages; EReportError on any failure, and then no pages.
    void PrepareReport();
    bool Prepared() const { return prepared_; }
    const PreparedReport& Pages() const { return pages_; }
    // Stops a preparation in progress at the next band (the preview's "stop").
    void Terminate() { terminated_ = true; }

private:
    friend class Layout;
    void OpenQueries();
    void RefreshDetails(const QString& master);
    void OpenQuery(std::size_t index);

    ReportTemplate template_;
    QString name_;
    std::map<QString, vx::DataSet*> datasets_;  // upper-cased user name
    std::vector<std::unique_ptr<vx::Query>> queries_;
    vx::Connection* connection_ = nullptr;
    QStringList allowedTables_;
    const vx::script::Unit* scriptParent_ = nullptr;
    PreparedReport pages_;
    bool prepared_ = false;
    bool terminated_ = false;
};

// Refuses, with the Spanish reason, anything but one statement that reads rows; the statement is
// compiled on the connection's reader only.
void CheckReadOnlyStatement(vx::Connection& connection, const QString& sql);

// The text of a value as a report shows it: format applied to numbers (FormatFloat) and dates
// (FormatDateTime); dates default to "dd/mm/yyyy".
QString FormatValue(const QVariant& value, const QString& format);

}  // namespace vx::report
