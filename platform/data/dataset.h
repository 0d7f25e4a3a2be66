// Datasets: rows held in memory, a cursor, record states and field access.
#pragma once

#include "platform/data/field.h"
#include "platform/data/row_data.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace vx {

enum class DataSetState { Inactive, Browse, Edit, Insert };

enum class DataEvent {
    ActiveChanged,   // opened or closed
    RecordChanged,   // the cursor moved to another record
    FieldChanged,    // a field of the current record got a new value (the field is passed)
    StateChanged,    // browse/edit/insert
    DataSetChanged,  // rows were added, removed or reloaded
    Destroying,
};

enum LocateOption { loCaseInsensitive = 1, loPartialKey = 2 };

class DataSetProvider;

class DataSet {
public:
    DataSet();
    virtual ~DataSet();
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    QString Name() const { return name_; }
    void SetName(const QString& name) { name_ = name; }
    int Tag = 0;

    void Open();
    void Close();
    bool Active() const { return state_ != DataSetState::Inactive; }
    void SetActive(bool on) { on ? Open() : Close(); }
    // Closes and opens again, keeping the cursor on the same record number when possible.
    void Refresh();
    DataSetState State() const { return state_; }

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    Field* Fields(int index) const;
    Field* FindField(const QString& name) const;    // nullptr when missing; names compare without case
    Field* FieldByName(const QString& name) const;  // throws EDatabaseError when missing
    QStringList FieldNames() const;

    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    int RecordCount() const;
    int RecNo() const;  // 1-based, 0 when empty
    void SetRecNo(int recNo);
    bool IsEmpty() const { return RecordCount() == 0; }
    // keyFields separated by ";"; values one per key field.
    bool Locate(const QString& keyFields, const QVariantList& values, int options = 0);
    bool Locate(const QString& keyField, const QVariant& value, int options = 0) {
        return Locate(keyField, QVariantList{value}, options);
    }
    QVariant Lookup(const QString& keyFields, const QVariantList& values, const QString& resultField);

    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    // Edits still pending are posted first.
    void CheckBrowseMode();

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    using Listener = std::function<void(DataEvent, Field*)>;
    int AddListener(Listener listener);
    void RemoveListener(int id);

    // Events in the order the operations run them.
    std::function<void(DataSet&)> BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    std::function<void(DataSet&)> BeforeInsert, AfterInsert, OnNewRecord;
    std::function<void(DataSet&)> BeforeEdit, AfterEdit, BeforePost, AfterPost;
    std::function<void(DataSet&)> BeforeCancel, AfterCancel, BeforeDelete, AfterDelete;
    std::function<void(DataSet&)> AfterScroll;

    // Raw access for the field classes and subclasses.
    QVariant CurrentValue(int fieldIndex) const { return CurrentValueRef(fieldIndex); }
    // The stored value itself (a null QVariant when there is none), valid until the record changes.
    const QVariant& CurrentValueRef(int fieldIndex) const;
    QVariant CurrentOldValue(int fieldIndex) const;
    void SetCurrentValue(int fieldIndex, const QVariant& value);

protected:
    // Subclasses fill the fields with AddField and the rows with AppendRow.
    virtual void InternalOpen() = 0;
    virtual void InternalClose() {}
    // Writes a posted record; newRow may be changed (a key the database assigned).
    virtual void InternalPost(bool inserting, const Row& oldRow, Row& newRow) = 0;
    virtual void InternalDelete(const Row& row) = 0;

    // Hooks for subclasses that keep their own record bookkeeping: InternalInitRecord sees the blank
    // record of an insert before OnNewRecord runs; InternalNotify sees every event of the dataset, also
    // while controls are disabled (it is not a screen update).
    virtual void InternalInitRecord(Row& /*buffer*/) {}
    virtual void InternalNotify(DataEvent /*event*/, Field* /*field*/) {}
    // Replaces the rows of an open dataset in browse state and puts the cursor on index (clamped).
    void ReplaceRows(std::vector<Row> rows, int index);
    void ReplaceRows(RowList rows, int index);

    Field* AddField(const QString& name, FieldType type, int size = 0);
    void ClearFields();
    void AppendRow(Row row);
    void Notify(DataEvent event, Field* field = nullptr);
    // The rows as stored, one compact buffer each (row_data.h).
    RowList& StoredRows() { return rows_; }
    const RowList& StoredRows() const { return rows_; }
    // Every row as values, made on first use and kept up to date with posts and deletes until the
    // rows are replaced.
    const std::vector<Row>& Rows() const;
    // Rows that carry a number of their own (a client dataset's record ids): it reads and writes as
    // one value after the fields (at index FieldCount()).
    void SetNumberedRows(bool on) { numberedRows_ = on; }
    Row StoredRow(size_t index) const;

private:
    friend class DataSetProvider;
    static constexpr qsizetype kLookupLimit = 256;
    void SetState(DataSetState state);
    void MoveTo(int index);
    void Scrolled();
    void CheckActive() const;
    void BeginNewRecord(bool append);
    int pendingFieldIndex() const;

    QString name_;
    DataSetState state_ = DataSetState::Inactive;
    std::vector<std::unique_ptr<Field>> fields_;
    // FindField's answers by the name exactly as asked: callers (scripts above all) ask for the same
    // few names on every row, and the search compares without case. Emptied whenever the fields or
    // their names change.
    mutable QHash<QString, Field*> lookup_;
    // In front of it, by the address of the text asked for: a script's name literal is the same
    // stored text on every call, known without hashing or comparing characters. Each entry keeps
    // its text alive, so an address seen again is that same unchanged text.
    struct RecentLookup {
        QString name;
        Field* field = nullptr;
    };
    static constexpr size_t kRecentLookups = 64;
    static constexpr size_t kRecentProbe = 8;
    mutable RecentLookup recent_[kRecentLookups];
    void ForgetLookups();
    RowSlot EncodeRow(const Row& row, RowArena& arena) const;
    void RowsChanged();
    RowList rows_;
    bool numberedRows_ = false;
    // The current record's values as read, built field by field on first read.
    mutable std::vector<QVariant> currentValues_;
    mutable std::vector<uint32_t> currentStamps_;
    mutable uint32_t stamp_ = 0;
    mutable int currentRow_ = -1;
    mutable uint64_t currentGeneration_ = 0;
    uint64_t generation_ = 1;
    mutable std::vector<Row> decoded_;
    mutable bool decodedValid_ = false;
    int current_ = -1;  // index into rows_, -1 when empty
    bool eof_ = true;
    bool bof_ = true;
    Row editBuffer_;  // the record while in edit or insert state
    Row oldBuffer_;
    int insertAt_ = -1;
    int savedCurrent_ = -1;
    int disableCount_ = 0;
    bool pendingNotify_ = false;
    int nextListenerId_ = 1;
    std::vector<std::pair<int, Listener>> listeners_;
};

// Links controls and detail queries to a dataset; survives a change of its dataset.
class DataSource {
public:
    explicit DataSource(vx::DataSet* dataSet = nullptr);
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    QString Name() const { return name_; }
    void SetName(const QString& name) { name_ = name; }
    vx::DataSet* DataSet() const { return dataSet_; }
    void SetDataSet(vx::DataSet* dataSet);
    bool Enabled = true;

    int AddListener(vx::DataSet::Listener listener);
    void RemoveListener(int id);

private:
    void Attach();
    void Detach();
    void Forward(DataEvent event, Field* field);

    QString name_;
    vx::DataSet* dataSet_ = nullptr;
    int subscription_ = 0;
    int nextListenerId_ = 1;
    std::vector<std::pair<int, vx::DataSet::Listener>> listeners_;
};

}  // namespace vx
