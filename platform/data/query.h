// SQL queries with named parameters, master-detail and live editing of their origin table.
#pragma once

#include "platform/data/dataset.h"

#include <QString>
#include <QVariant>
#include <vector>

namespace vx {

class Connection;

// A named parameter (":Name" in the SQL text). Values are always bound, never spliced into the text.
class Param {
public:
    explicit Param(const QString& name = {}) : name_(name) {}
    const QString& Name() const { return name_; }
    FieldType DataType = FieldType::Unknown;  // Unknown binds the value as it is; text by default

    QVariant Value() const { return value_; }
    void SetValue(const QVariant& value) { value_ = value; }
    bool IsNull() const { return value_.isNull(); }
    void Clear() { value_ = QVariant(); }
    QString AsString() const { return value_.toString(); }
    void SetAsString(const QString& value) { value_ = value; }
    qint64 AsInteger() const { return value_.toLongLong(); }
    void SetAsInteger(qint64 value) { value_ = value; }
    double AsFloat() const { return value_.toDouble(); }
    void SetAsFloat(double value) { value_ = value; }
    bool AsBoolean() const { return value_.toBool(); }
    void SetAsBoolean(bool value) { value_ = value; }
    QDateTime AsDateTime() const { return value_.toDateTime(); }
    void SetAsDateTime(const QDateTime& value) { value_ = value; }
    void SetAsDate(const QDate& value) { value_ = value; }

private:
    QString name_;
    QVariant value_;
};

class ParamList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    Param& Items(int index) { return items_.at(static_cast<size_t>(index)); }
    const Param& Items(int index) const { return items_.at(static_cast<size_t>(index)); }
    Param* FindParam(const QString& name);    // names compare without case
    Param& ParamByName(const QString& name);  // throws EDatabaseError when missing
    // Rebuilds the list for new names, keeping the values of names that stay.
    void Rebuild(const QStringList& names);
    void Clear() { items_.clear(); }

private:
    std::vector<Param> items_;
};

// The ":Name" parameters of an SQL text, in order of first appearance, outside quotes and comments.
QStringList ParseParamNames(const QString& sql);

class Query : public DataSet {
public:
    explicit Query(Connection* connection = nullptr);
    ~Query() override;

    Connection* GetConnection() const { return connection_; }
    void SetConnection(Connection* connection) { connection_ = connection; }

    QString SQL() const { return sql_; }
    // Closes the query and rebuilds its parameters.
    void SetSQL(const QString& sql);
    ParamList& Params() { return params_; }
    Param& ParamByName(const QString& name) { return params_.ParamByName(name); }

    // Parameters take their values from the master's fields of the same names; the query reopens
    // whenever the master moves to another record.
    void SetMasterSource(DataSource* master);
    DataSource* MasterSource() const { return master_; }

    // Runs the text as a statement without a result set; answers the rows it changed.
    qint64 ExecSQL();
    qint64 RowsAffected() const { return rowsAffected_; }

    // The table posted records are written to: the origin table of the first column unless set.
    QString UpdateTableName() const { return updateTable_; }
    void SetUpdateTableName(const QString& table) { updateTable_ = table; }
    // Cached updates keep edits in memory only; otherwise each Post writes to the database.
    bool CachedUpdates = false;
    bool ReadOnly = false;

protected:
    void InternalOpen() override;
    void InternalPost(bool inserting, const Row& oldRow, Row& newRow) override;
    void InternalDelete(const Row& row) override;

private:
    void RequireConnection() const;
    void BindMasterValues();
    void MasterEvent(DataEvent event);
    QString WhereForRow(const Row& row, QVariantList& values) const;
    std::vector<int> UpdatableFields() const;

    Connection* connection_ = nullptr;
    QString sql_;
    ParamList params_;
    DataSource* master_ = nullptr;
    int masterSubscription_ = 0;
    qint64 rowsAffected_ = 0;
    QString updateTable_;
};

}  // namespace vx
