// The provider between a query (with its detail queries) and client datasets: builds the nested data
// packet and writes a client dataset's change log back in one transaction.
#pragma once

#include "platform/data/client_dataset.h"
#include "platform/data/data_packet.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

namespace vx {

class Connection;
class Query;

class DataSetProvider {
public:
    explicit DataSetProvider(Query* dataSet = nullptr) : dataSet_(dataSet) {}
    DataSetProvider(const DataSetProvider&) = delete;
    DataSetProvider& operator=(const DataSetProvider&) = delete;

    QString Name() const { return name_; }
    void SetName(const QString& name) { name_ = name; }
    Query* DataSet() const { return dataSet_; }
    void SetDataSet(Query* dataSet) { dataSet_ = dataSet; }

    // A query whose master source shows the provider's query (or another detail added here): its rows
    // for each record become that record's nested column, named after the query.
    void AddDetail(Query* detail);
    const std::vector<Query*>& Details() const { return details_; }

    // The table the top-level rows are written to; the query's own when empty.
    QString UpdateTableName;

    // Reopens the query with its current parameters and answers all its rows with their details.
    DataPacket GetData();

    // Writes the change log of store, level by level: a record, then its detail rows (deletions first);
    // a deleted record's detail rows go before it. Keys come from the fields marked as keys (only they
    // select the row), auto-increment columns left for the database to number, detail columns that
    // repeat the master's take its values. Everything is written in one transaction and values are
    // always bound. Answers the number of refused statements; on any refusal nothing stays written and
    // message gets the reason in Spanish. maxErrors bounds how many refusals are collected before
    // stopping (negative: all).
    int ApplyStore(ClientStore& store, const std::vector<FieldDef>& fields, int maxErrors, QString* message);

    // Whether table has a row whose keyField equals value (a bound parameter).
    bool KeyExists(const QString& table, const QString& keyField, const QVariant& value) const;

private:
    Connection& RequireConnection() const;
    std::vector<Query*> DetailsOf(const Query* master) const;
    std::vector<FieldDef> DefsOf(Query* query);
    std::vector<PacketRow> RowsOf(Query* query, const std::vector<FieldDef>& defs);
    bool TakeRows(Query* query, RowList& packed);

    QString name_;
    Query* dataSet_ = nullptr;
    std::vector<Query*> details_;
};

// The LIKE condition that selects the keys of the same series as key: everything up to and including
// the last non-digit before the final character, followed by "%"; empty when those are all digits.
QString KeySeriesCondition(const QString& key);

// Before a new record is applied: when its key is taken in table meanwhile, gives it nextKey(condition)
// (the next free key of its series) and answers true.
bool AvoidKeyViolation(ClientDataSet& dataSet, const DataSetProvider& provider, const QString& table,
                       const QString& keyField, const std::function<QString(const QString& condition)>& nextKey);

}  // namespace vx
