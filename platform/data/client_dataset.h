// Client datasets: rows held in memory with a change log, nested detail rows, clone cursors and
// XML data packets; changes reach the database only through a provider's apply.
#pragma once

#include "platform/data/data_packet.h"
#include "platform/data/dataset.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace vx {

class DataSetProvider;
class ClientDataSet;

enum class RecordStatus { Unmodified, Inserted, Modified, Deleted };

// One record of a client dataset's data; Original holds the values as loaded while Status is Modified
// or Deleted. The values are compact rows in the store's arenas (row_data.h).
struct ClientRecord {
    qint64 Id = 0;
    RowRef Values;
    RowRef Original;
    RecordStatus Status = RecordStatus::Unmodified;
};

// The data that the cursors of a client dataset (the dataset itself and its clones) share. Detail rows
// live in one store per record and nested column.
struct ClientStore {
    std::vector<FieldDef> Fields;
    std::vector<ClientRecord, LargeAllocator<ClientRecord>>
        Records;       // in order, deleted ones kept until merged or applied
    RowArenas Arenas;  // where the records' values live
    std::map<std::pair<qint64, int>, std::shared_ptr<ClientStore>> Nested;
    std::vector<std::pair<QString, QString>> Params;
    QString TableName;
    qint64 NextId = 1;
    std::vector<ClientDataSet*> Cursors;

    int IndexOf(qint64 id) const;
    // values as a row of this store, of exactly one value per field.
    RowRef Encode(const Row& values);
    ClientRecord* Find(qint64 id);
    // The detail rows of a record's nested column, created empty on first use.
    std::shared_ptr<ClientStore> NestedStore(qint64 id, int field);
    std::shared_ptr<ClientStore> FindNested(qint64 id, int field) const;
    // Whether the record's values differ from its original ones, or it was inserted or deleted.
    int ChangeCount() const;
    void Merge();
    void Cancel();
};

class ClientDataSet : public DataSet {
public:
    ClientDataSet();
    ~ClientDataSet() override;

    // Where the rows come from and where ApplyUpdates sends the changes.
    DataSetProvider* Provider() const { return provider_; }
    void SetProvider(DataSetProvider* provider) { provider_ = provider; }

    // Structure of a dataset made in code (CreateDataSet) instead of a provider or a packet.
    std::vector<FieldDef> FieldDefs;
    void CreateDataSet();
    void EmptyDataSet();

    // Replaces data and structure from a packet; the whole data as a packet (pending changes included
    // as current values).
    void LoadPacket(const DataPacket& packet);
    DataPacket Packet() const;
    QString XMLData() const { return DataPacketToXml(Packet()); }
    void SetXMLData(const QString& xml) { LoadPacket(DataPacketFromXml(xml)); }
    // Parameters of the packet last loaded.
    const std::vector<std::pair<QString, QString>>& PacketParams() const;

    // The change log: records inserted, changed or deleted since the data was loaded or merged,
    // nested rows included.
    int ChangeCount() const;
    RecordStatus UpdateStatus() const;  // of the current record
    void MergeChangeLog();
    void CancelUpdates();
    // Sends the change log through the provider in one transaction. Answers the number of refused
    // changes: 0 when everything was written (the log is then merged); otherwise nothing is written,
    // the log is kept and LastApplyError tells why. A nested dataset applies its whole master.
    int ApplyUpdates(int maxErrors = 0);
    QString LastApplyError() const { return lastApplyError_; }
    std::function<void(ClientDataSet&, const QString& message)> OnReconcileError;

    // Makes this dataset a second cursor over source's data: rows posted or deleted through either are
    // seen by both.
    void CloneCursor(ClientDataSet& source);

    // Shows the detail rows that the nested column field holds for its dataset's current record.
    void SetDataSetField(Field* field);
    Field* DataSetField() const;
    ClientDataSet* Master() const { return master_; }

    // "Campo = valor" terms joined by AND; texts in single quotes, numbers, True/False, Null.
    QString Filter() const { return filter_; }
    void SetFilter(const QString& filter);
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool on);
    // Sort order of the rows: field names separated by ";".
    QString IndexFieldNames() const { return indexFieldNames_; }
    void SetIndexFieldNames(const QString& names);

    // A master link without master fields: it filters nothing and only records which record's
    // dataset this one belongs to.
    DataSource* MasterSource() const { return masterSource_; }
    void SetMasterSource(DataSource* source) { masterSource_ = source; }

    bool ReadOnly = false;

    std::shared_ptr<ClientStore> Store() const { return store_; }
    // Rebuilds the rows shown from the shared data, keeping the cursor on the same record if it stays.
    void RefreshView();

protected:
    void InternalOpen() override;
    void InternalClose() override;
    void InternalPost(bool inserting, const Row& oldRow, Row& newRow) override;
    void InternalDelete(const Row& row) override;
    void InternalInitRecord(Row& buffer) override;
    void InternalNotify(DataEvent event, Field* field) override;

private:
    friend class DataSetProvider;
    void Attach(std::shared_ptr<ClientStore> store);
    void Detach();
    void Unbind();
    RowList BuildView() const;
    qint64 CurrentId() const;
    qint64 RowId(const Row& row) const;
    void SiblingsChanged();
    void MasterMoved();
    std::shared_ptr<ClientStore> MasterStore() const;
    void SyncFieldFlags(std::vector<FieldDef>& defs) const;
    ClientDataSet* Root();
    ClientDataSet* InternalNested(int fieldIndex);

    DataSetProvider* provider_ = nullptr;
    DataSource* masterSource_ = nullptr;
    std::shared_ptr<ClientStore> store_;
    ClientDataSet* master_ = nullptr;
    QString masterFieldName_;
    std::vector<ClientDataSet*> details_;  // nested datasets bound to this one's columns
    std::map<QString, std::unique_ptr<ClientDataSet>> ownNested_;
    QString filter_;
    bool filtered_ = false;
    QString indexFieldNames_;
    QString lastApplyError_;
    std::vector<std::pair<QString, QString>> emptyParams_;
};

}  // namespace vx
