// Typed fields of a dataset's current record.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>

namespace vx {

class DataSet;
class Query;

enum class FieldType {
    Unknown,
    String,  // text with a width
    Memo,    // text without a width
    Integer,
    LargeInt,
    AutoInc,  // integer key the database assigns
    Float,
    Currency,
    Boolean,   // stored as 0 and 1
    Date,      // stored as "yyyy-mm-dd"
    DateTime,  // stored as "yyyy-mm-dd hh:mm:ss", a bare date when there is no time of day
    Time,
    Blob,
};

QString FieldTypeName(FieldType type);
// The field kind a declared column type names ("VARCHAR(50)", "MEMO", "BIT", "DATETIME" ...).
FieldType FieldTypeFromDeclared(const QString& declared, int* size = nullptr);

// A field reads and writes the current record of its dataset. Writing needs the dataset in edit or
// insert state.
class Field {
public:
    Field(vx::DataSet* owner, int index, const QString& name, FieldType type, int size = 0);

    vx::DataSet* DataSet() const { return owner_; }
    int Index() const { return index_; }
    const QString& FieldName() const { return name_; }
    FieldType DataType() const { return type_; }
    int Size() const { return size_; }
    bool IsBlob() const { return type_ == FieldType::Blob || type_ == FieldType::Memo; }
    bool IsNumeric() const;

    // Where the column comes from, for writing edits back.
    QString OriginTable;
    QString OriginColumn;
    bool IsPrimaryKey = false;
    bool IsAutoInc = false;
    bool Required = false;
    bool ReadOnly = false;
    bool Visible = true;
    QString DisplayLabel;
    int DisplayWidth = 0;
    QString DisplayFormat;
    QString EditFormat;
    int Tag = 0;
    // Runs after every assignment, also of the value the field already holds.
    std::function<void(Field&)> OnChange;
    // For a field that holds nested detail rows: the dataset showing the current record's rows.
    vx::DataSet* NestedDataSet = nullptr;
    bool IsDataSetField() const { return NestedDataSet != nullptr; }

    QVariant Value() const;
    void SetValue(const QVariant& value);
    QVariant OldValue() const;
    bool IsNull() const;
    void Clear();

    QString AsString() const;
    void SetAsString(const QString& value);
    double AsFloat() const;
    void SetAsFloat(double value);
    qint64 AsInteger() const;
    void SetAsInteger(qint64 value);
    bool AsBoolean() const;
    void SetAsBoolean(bool value);
    QDateTime AsDateTime() const;
    void SetAsDateTime(const QDateTime& value);
    QDate AsDate() const;
    void SetAsDate(const QDate& value);
    QByteArray AsBytes() const;
    void SetAsBytes(const QByteArray& value);

    // The value in the form this field keeps it (a QDate for a date field, a bool for a boolean ...).
    QVariant Coerce(const QVariant& value) const;

private:
    friend class vx::DataSet;
    friend class vx::Query;
    vx::DataSet* owner_;
    int index_;
    QString name_;
    FieldType type_;
    int size_;
};

}  // namespace vx
