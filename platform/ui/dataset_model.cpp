/*
 * Shows a dataset as a Qt table from a snapshot of its rows, so views read cells without moving
 * the cursor. Dataset events reach OnDataEvent, which patches a cell, updates the current row or
 * calls Sync for a new snapshot. Edits and row moves go the other way, through setData and
 * SetCurrentRow. columns_ is the full list and visible_ maps view columns into it; a change to
 * either belongs between the matching begin and end calls of Qt's model. Sorting is only asked
 * for, by signal.
 */
#include "platform/ui/dataset_model.h"

#include "platform/data/errors.h"
#include "platform/rtl/format.h"
#include "platform/ui/dialog_service.h"

#include <QHash>
#include <QPixmap>
#include <QPixmapCache>
#include <algorithm>

namespace vx::ui {

namespace {

// DataSet gives its rows to subclasses only; the grid reads them without moving the cursor, which
// would post edits and run the dataset's scroll events.
struct RowsReader : vx::DataSet {
    // Naming the protected member through this subclass is allowed and gives a pointer to a member
    // of DataSet itself, which then works on a dataset of another class. No RowsReader is ever
    // created.
    static const RowList& Of(const vx::DataSet& dataSet) {
        using Getter = const RowList& (vx::DataSet::*)() const;
        constexpr Getter rows = &RowsReader::StoredRows;
        return (dataSet.*rows)();
    }
};

bool IsNullValue(const QVariant& v) { return !v.isValid() || v.isNull(); }

bool IsIntegerType(FieldType type) {
    return type == FieldType::Integer || type == FieldType::LargeInt || type == FieldType::AutoInc;
}

bool IsNumberType(FieldType type) {
    return IsIntegerType(type) || type == FieldType::Float || type == FieldType::Currency;
}

// Formats by the type of the stored value first and the field's type second; a value that is not a
// date or time, such as a text, is shown as it is.
QString DateText(FieldType type, const QVariant& value, const QString& displayFormat) {
    const rtl::TFormatSettings& fs = rtl::DefaultFormatSettings();
    rtl::TDateTime t = 0;
    bool hasTime = false;
    switch (value.typeId()) {
    case QMetaType::QDate: t = rtl::DateTimeFromQDate(value.toDate()); break;
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        t = rtl::DateTimeFromQDateTime(dt);
        // Midnight counts as no time, so without a format of its own such a DateTime shows only
        // the date.
        hasTime = dt.time() != QTime(0, 0);
        break;
    }
    case QMetaType::QTime:
        // A TDateTime counts in days: 12:00 is 43200000 ms, which gives 0.5.
        t = value.toTime().msecsSinceStartOfDay() / 86400000.0;
        hasTime = true;
        break;
    default: return value.toString();
    }
    QString format = displayFormat;
    if (format.isEmpty()) {
        if (type == FieldType::Time) {
            format = fs.LongTimeFormat;
        } else if (type == FieldType::DateTime && hasTime) {
            format = fs.ShortDateFormat + QLatin1Char(' ') + fs.LongTimeFormat;
        } else {
            format = fs.ShortDateFormat;
        }
    }
    return rtl::FormatDateTime(format, t);
}

// The picture a blob holds, decoded once per distinct content; a null pixmap when it is no picture.
QPixmap BlobPixmap(const QVariant& value) {
    const QByteArray bytes = value.toByteArray();
    if (bytes.isEmpty()) {
        return QPixmap();
    }
    // The key comes from the content and not from the record, so equal pictures in several rows
    // share one pixmap. The cache may drop it at will, and it is then decoded again.
    const QString key = QStringLiteral("vxgrid:%1:%2").arg(qHash(bytes)).arg(bytes.size());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap.loadFromData(bytes);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

}  // namespace

// Null gives an empty text for every type. The display format means a number pattern, a date
// pattern or a pair of words, depending on the field type.
QString FieldDisplayText(FieldType type, const QVariant& value, const QString& displayFormat) {
    if (IsNullValue(value)) {
        return QString();
    }
    try {
        if (IsNumberType(type)) {
            bool ok = false;
            const double d = value.toDouble(&ok);
            // A value that is not numeric in a numeric field is shown as its text and not as 0.
            if (!ok) {
                return value.toString();
            }
            if (!displayFormat.isEmpty()) {
                return rtl::FormatFloat(displayFormat, d);
            }
            if (IsIntegerType(type)) {
                // Read as an integer and not through d, which would lose digits above 2^53.
                return QString::number(value.toLongLong());
            }
            return rtl::FloatToStr(d);
        }
        switch (type) {
        case FieldType::Date:
        case FieldType::DateTime:
        case FieldType::Time: return DateText(type, value, displayFormat);
        case FieldType::Boolean: {
            // A format "yes;no" names the two texts.
            const QStringList texts = displayFormat.split(QLatin1Char(';'));
            const bool on = value.toBool();
            // Only a format of exactly two parts is used; anything else falls back to the Spanish
            // words.
            if (texts.size() == 2) {
                return on ? texts.at(0) : texts.at(1);
            }
            return on ? QStringLiteral("Sí") : QStringLiteral("No");
        }
        case FieldType::Blob: return QString();
        default: return value.toString();
        }
    } catch (const rtl::EConvertError&) {
        // A pattern the formatter refuses shows the value plainly rather than failing the paint.
        return FieldDisplayText(type, value, QString());
    }
}

DataSetTableModel::DataSetTableModel(vx::DataSet* dataSet, QObject* parent) : QAbstractTableModel(parent) {
    SetDataSet(dataSet);
}

DataSetTableModel::~DataSetTableModel() { Detach(); }

void DataSetTableModel::SetDataSet(vx::DataSet* dataSet) {
    // Setting the same dataset again does nothing, but null always goes through and empties the
    // model.
    if (dataSet == dataSet_ && dataSet) {
        return;
    }
    beginResetModel();
    // Detach works on dataSet_, so it must run before the new pointer is stored.
    Detach();
    dataSet_ = dataSet;
    Attach();
    TakeSnapshot();
    if (autoColumns_) {
        RebuildAutoColumns();
    }
    RebuildVisible();
    endResetModel();
    emit ColumnsChanged();
    // -2 is a value no real state has, so UpdateCurrentRow emits even when the row is -1 or the
    // same as before. Views lose their current row in a reset and need that signal.
    currentRow_ = -2;
    UpdateCurrentRow();
}

void DataSetTableModel::Attach() {
    if (dataSet_) {
        listener_ = dataSet_->AddListener([this](DataEvent e, Field* f) { OnDataEvent(e, f); });
    }
}

void DataSetTableModel::Detach() {
    // Zero stands for no listener, which makes a second Detach harmless.
    if (dataSet_ && listener_) {
        dataSet_->RemoveListener(listener_);
    }
    listener_ = 0;
}

// Collects names, types and rows without touching the model, so Sync can compare the result with
// what the views still show. A missing or closed dataset gives an empty snapshot.
DataSetTableModel::Snapshot DataSetTableModel::MakeSnapshot() const {
    Snapshot snap;
    if (!dataSet_ || !dataSet_->Active()) {
        return snap;
    }
    const int n = dataSet_->FieldCount();
    for (int i = 0; i < n; ++i) {
        snap.Names << dataSet_->Fields(i)->FieldName();
        snap.Types.push_back(dataSet_->Fields(i)->DataType());
    }
    snap.Rows.SetStored(RowsReader::Of(*dataSet_));
    auto currentValues = [&] {
        Row row(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            row[static_cast<size_t>(i)] = dataSet_->CurrentValue(i);
        }
        return row;
    };
    // The record being edited or inserted shows as the user has it, before it is posted.
    const int at = dataSet_->RecNo() - 1;
    // RecNo counts from 1 and at from 0. The edited record covers its stored row, so the number of
    // rows stays the same.
    if (dataSet_->State() == DataSetState::Edit && at >= 0 && at < static_cast<int>(snap.Rows.size())) {
        snap.Rows.Replace(static_cast<size_t>(at), currentValues());
    } else if (dataSet_->State() == DataSetState::Insert) {
        // The new record takes an extra row at the cursor. With RecNo 0, at is -1 and the record
        // shows first.
        const int pos = std::clamp(at, 0, static_cast<int>(snap.Rows.size()));
        snap.Rows.Insert(static_cast<size_t>(pos), currentValues());
    }
    return snap;
}

// Replaces the data at once, so it may only be called between beginResetModel and endResetModel.
void DataSetTableModel::TakeSnapshot() {
    Snapshot snap = MakeSnapshot();
    rows_ = std::move(snap.Rows);
    fieldNames_ = std::move(snap.Names);
    fieldTypes_ = std::move(snap.Types);
}

void DataSetTableModel::OnDataEvent(DataEvent event, Field* field) {
    switch (event) {
    case DataEvent::Destroying:
        beginResetModel();
        // The dataset is on its way out, so the listener is forgotten and not removed. columns_
        // stays as it was, which leaves the headers in place over no rows.
        listener_ = 0;
        dataSet_ = nullptr;
        rows_.clear();
        fieldNames_.clear();
        fieldTypes_.clear();
        RebuildVisible();
        endResetModel();
        UpdateCurrentRow();
        return;
    // Only the cursor moved; the rows of the snapshot still hold.
    case DataEvent::RecordChanged: UpdateCurrentRow(); return;
    case DataEvent::FieldChanged: {
        const int row = dataSet_->RecNo() - 1;
        const int fieldIndex = field ? field->Index() : -1;
        // One cell is patched only if the snapshot has that row and the same field at the same
        // position. Otherwise the snapshot no longer matches the dataset and Sync rebuilds it.
        if (field && row >= 0 && row < static_cast<int>(rows_.size()) && fieldIndex >= 0 &&
            fieldIndex < fieldNames_.size() && fieldNames_.at(fieldIndex) == field->FieldName()) {
            rows_.SetValue(static_cast<size_t>(row), static_cast<size_t>(fieldIndex),
                           dataSet_->CurrentValue(fieldIndex));
            const int column = ColumnOfField(field->FieldName());
            // The field may have no visible column; the snapshot is updated all the same, so
            // RowValue sees the new value.
            if (column >= 0) {
                const QModelIndex cell = index(row, column);
                emit dataChanged(cell, cell);
            }
            return;
        }
        Sync();
        return;
    }
    case DataEvent::ActiveChanged:
    case DataEvent::StateChanged:
    case DataEvent::DataSetChanged: Sync(); return;
    }
}

// Takes a new snapshot and tells the views as little as will do: a reset when the fields or the
// number of rows changed, otherwise a repaint, which keeps selection and scroll position.
void DataSetTableModel::Sync() {
    // The views must hear of a reset before the data changes, so the new rows are taken aside first.
    Snapshot snap = MakeSnapshot();
    const QStringList oldNames = fieldNames_;
    const size_t oldCount = rows_.size();
    GridRows newRows = std::move(snap.Rows);
    QStringList newNames = std::move(snap.Names);
    std::vector<FieldType> newTypes = std::move(snap.Types);
    const bool layoutChanged = newNames != oldNames;
    if (layoutChanged || newRows.size() != oldCount) {
        beginResetModel();
        rows_ = std::move(newRows);
        fieldNames_ = std::move(newNames);
        fieldTypes_ = std::move(newTypes);
        // Columns set by hand stay even when the dataset's fields change; those without a field
        // then show empty cells.
        if (layoutChanged && autoColumns_) {
            RebuildAutoColumns();
        }
        RebuildVisible();
        endResetModel();
        if (layoutChanged) {
            emit ColumnsChanged();
        }
        // A reset leaves the views without a current row: give it back.
        currentRow_ = -2;
        UpdateCurrentRow();
        return;
    }
    rows_ = std::move(newRows);
    fieldTypes_ = std::move(newTypes);
    if (!rows_.empty() && columnCount() > 0) {
        // Rows are known by position alone, so when the count is equal, new contents are just
        // changed cells.
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
    UpdateCurrentRow();
}

// GridRows lays a few changed rows over the stored ones: changed_ is keyed by the row as shown,
// and insertedAt_ marks the one shown row with no stored counterpart, or -1.
void DataSetTableModel::GridRows::clear() {
    stored_.Clear();
    insertedAt_ = -1;
    changed_.clear();
}

void DataSetTableModel::GridRows::Insert(size_t at, Row row) {
    // A snapshot has at most the one record being inserted.
    insertedAt_ = static_cast<long>(at);
    changed_[at] = std::move(row);
}

void DataSetTableModel::GridRows::Replace(size_t at, Row row) { changed_[at] = std::move(row); }

// Turns a shown row into a stored one. With a record inserted at 2, shown row 3 is stored slot 2.
// The inserted row itself has no slot, so callers must look in changed_ first. Past the end the
// answer is null.
const RowData* DataSetTableModel::GridRows::StoredAt(size_t at) const {
    size_t i = at;
    if (insertedAt_ >= 0 && at > static_cast<size_t>(insertedAt_)) {
        --i;
    }
    return i < stored_.Slots.size() ? stored_.Slots[i].Data : nullptr;
}

void DataSetTableModel::GridRows::SetValue(size_t at, size_t field, const QVariant& value) {
    auto it = changed_.find(at);
    if (it == changed_.end()) {
        const RowData* data = StoredAt(at);
        // The first change to a row copies it into changed_, and later reads prefer that copy; the
        // stored row is not written.
        it = changed_.emplace(at, data ? data->ToRow() : Row()).first;
    }
    // A field beyond the row's width is ignored; the row does not grow.
    if (field < it->second.size()) {
        it->second[field] = value;
    }
}

size_t DataSetTableModel::GridRows::Width(size_t at) const {
    if (auto it = changed_.find(at); it != changed_.end()) {
        return it->second.size();
    }
    const RowData* data = StoredAt(at);
    return data ? static_cast<size_t>(data->Count()) : 0;
}

// A changed row checks the field itself, but a stored one is asked directly, so callers compare
// the field with Width first.
QVariant DataSetTableModel::GridRows::Value(size_t at, size_t field) const {
    if (auto it = changed_.find(at); it != changed_.end()) {
        return field < it->second.size() ? it->second[field] : QVariant();
    }
    const RowData* data = StoredAt(at);
    return data ? data->Value(static_cast<int>(field)) : QVariant();
}

void DataSetTableModel::UpdateCurrentRow() {
    int row = -1;
    if (dataSet_ && dataSet_->Active() && !rows_.empty()) {
        // RecNo 0 gives -1, no current row, and a number past the snapshot gives its last row.
        row = std::clamp(dataSet_->RecNo() - 1, -1, static_cast<int>(rows_.size()) - 1);
    }
    // Emitting only on a real change lets several events for one move arrive without moving the
    // views again.
    if (row != currentRow_) {
        currentRow_ = row;
        emit CurrentRowChanged(row);
    }
}

// Moves the dataset's cursor to a shown row; rows out of range and the row already current do
// nothing. The move can post a pending edit and raise EDatabaseError, which the callers handle.
void DataSetTableModel::SetCurrentRow(int row) {
    if (!dataSet_ || !dataSet_->Active() || row < 0 || row >= static_cast<int>(rows_.size())) {
        return;
    }
    if (row == dataSet_->RecNo() - 1) {
        return;
    }
    dataSet_->SetRecNo(row + 1);
    // Reads the position back from the dataset, which may have stopped somewhere else. If its own
    // events already reported the move, nothing is emitted here.
    UpdateCurrentRow();
}

// Makes one column for each visible field that is not a nested dataset, and none when the dataset
// is closed. The caller must be inside a reset and call RebuildVisible afterwards.
void DataSetTableModel::RebuildAutoColumns() {
    std::vector<GridColumn> columns;
    if (dataSet_ && dataSet_->Active()) {
        for (int i = 0; i < dataSet_->FieldCount(); ++i) {
            const Field* f = dataSet_->Fields(i);
            if (!f->Visible || f->IsDataSetField()) {
                continue;
            }
            GridColumn c;
            c.FieldName = f->FieldName();
            c.Title = f->DisplayLabel.isEmpty() ? f->FieldName() : f->DisplayLabel;
            // The chooser's choice survives a reopen of the same query.
            for (const GridColumn& old : columns_) {
                // Only visibility and width carry over from the old column; other settings start
                // at their defaults.
                if (old.FieldName.compare(c.FieldName, Qt::CaseInsensitive) == 0) {
                    c.Visible = old.Visible;
                    c.Width = old.Width;
                }
            }
            columns.push_back(c);
        }
    }
    columns_ = std::move(columns);
}

// Keeps the order of columns_. With A, a hidden B and C it gives 0 and 2, so view column 1 is C.
void DataSetTableModel::RebuildVisible() {
    visible_.clear();
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].Visible) {
            visible_.push_back(static_cast<int>(i));
        }
    }
}

void DataSetTableModel::SetColumns(std::vector<GridColumn> columns) {
    beginResetModel();
    // From here on the columns belong to the caller, and a change of the dataset's fields no
    // longer rebuilds them.
    autoColumns_ = false;
    columns_ = std::move(columns);
    RebuildVisible();
    endResetModel();
    emit ColumnsChanged();
    currentRow_ = -2;
    UpdateCurrentRow();
}

// A field already listed only gets the new title. The answer is an index into the full list,
// hidden columns included, and not a view column.
int DataSetTableModel::AddColumn(const QString& fieldName, const QString& title) {
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].FieldName.compare(fieldName, Qt::CaseInsensitive) == 0) {
            autoColumns_ = false;
            columns_[i].Title = title;
            const int column = ColumnOfField(fieldName);
            // A hidden column has no header to repaint.
            if (column >= 0) {
                emit headerDataChanged(Qt::Horizontal, column, column);
            }
            emit ColumnsChanged();
            return static_cast<int>(i);
        }
    }
    // Works on a copy, because columns_ may only change inside the reset that SetColumns opens.
    std::vector<GridColumn> columns = columns_;
    GridColumn c;
    c.FieldName = fieldName;
    c.Title = title;
    columns.push_back(c);
    SetColumns(std::move(columns));
    return static_cast<int>(columns_.size()) - 1;
}

// position counts hidden columns too and applies after the column is taken out: with A B C D,
// moving A to 2 gives B C A D. Positions out of range go to the nearest end, and an unknown field
// does nothing.
void DataSetTableModel::MoveColumn(const QString& fieldName, int position) {
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].FieldName.compare(fieldName, Qt::CaseInsensitive) == 0) {
            std::vector<GridColumn> columns = columns_;
            GridColumn c = columns[i];
            columns.erase(columns.begin() + static_cast<long>(i));
            const int to = std::clamp(position, 0, static_cast<int>(columns.size()));
            columns.insert(columns.begin() + to, c);
            SetColumns(std::move(columns));
            return;
        }
    }
}

// Adds or removes a single view column without a reset, so selection and scroll position survive.
// The columns stay automatic if they were.
void DataSetTableModel::SetColumnVisible(const QString& fieldName, bool visible) {
    for (size_t i = 0; i < columns_.size(); ++i) {
        GridColumn& c = columns_[i];
        if (c.FieldName.compare(fieldName, Qt::CaseInsensitive) != 0 || c.Visible == visible) {
            continue;
        }
        if (!visible) {
            // Looked up while the column is still visible, because ColumnOfField searches only
            // visible_.
            const int column = ColumnOfField(c.FieldName);
            beginRemoveColumns(QModelIndex(), column, column);
            c.Visible = false;
            RebuildVisible();
            endRemoveColumns();
        } else {
            // The new view column is the number of visible columns before it: with A shown, B and
            // C hidden, showing C puts it at 1.
            int position = 0;
            for (size_t j = 0; j < i; ++j) {
                position += columns_[j].Visible ? 1 : 0;
            }
            beginInsertColumns(QModelIndex(), position, position);
            c.Visible = true;
            RebuildVisible();
            endInsertColumns();
        }
        return;
    }
}

// Reaches the views through ColumnsChanged, on which an attached grid applies the widths. It also
// ends automatic columns.
void DataSetTableModel::SetColumnWidth(const QString& fieldName, int width) {
    for (GridColumn& c : columns_) {
        if (c.FieldName.compare(fieldName, Qt::CaseInsensitive) == 0) {
            c.Width = width;
            autoColumns_ = false;
            emit ColumnsChanged();
            return;
        }
    }
}

void DataSetTableModel::SetColumnImage(const QString& fieldName, bool image) {
    for (GridColumn& c : columns_) {
        if (c.FieldName.compare(fieldName, Qt::CaseInsensitive) == 0 && c.Image != image) {
            c.Image = image;
            autoColumns_ = false;
            const int column = ColumnOfField(c.FieldName);
            if (column >= 0 && rowCount() > 0) {
                // The same values are now drawn another way, so every cell of the column needs a
                // repaint.
                emit dataChanged(index(0, column), index(rowCount() - 1, column));
            }
            emit ColumnsChanged();
            return;
        }
    }
}

// Both positions are view columns; equal or out-of-range ones do nothing.
void DataSetTableModel::MoveVisibleColumn(int from, int to) {
    const int shown = static_cast<int>(visible_.size());
    if (from == to || from < 0 || to < 0 || from >= shown || to >= shown) {
        return;
    }
    // Translated to the full list, so hidden columns keep their place. With A, hidden H, B and C,
    // moving view column 0 to 1 takes index 0 to 2 and gives H B A C, shown as B A C.
    const auto fromAll = static_cast<size_t>(visible_[static_cast<size_t>(from)]);
    const auto targetAll = static_cast<size_t>(visible_[static_cast<size_t>(to)]);
    std::vector<GridColumn> columns = columns_;
    GridColumn c = columns[fromAll];
    columns.erase(columns.begin() + static_cast<long>(fromAll));
    // Moving right it goes after the column it was dropped on, moving left before it: after the
    // removal both are the target's old index.
    columns.insert(columns.begin() + static_cast<long>(targetAll), c);
    SetColumns(std::move(columns));
}

// The pointer goes into columns_ and is good only until the columns are next replaced; null when
// out of range.
const GridColumn* DataSetTableModel::VisibleColumn(int column) const {
    if (column < 0 || column >= static_cast<int>(visible_.size())) {
        return nullptr;
    }
    return &columns_[static_cast<size_t>(visible_[static_cast<size_t>(column)])];
}

// Gives the view column, so a hidden field answers -1 just like an unknown one.
int DataSetTableModel::ColumnOfField(const QString& fieldName) const {
    for (size_t i = 0; i < visible_.size(); ++i) {
        if (columns_[static_cast<size_t>(visible_[i])].FieldName.compare(fieldName, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Reads the snapshot by field name, so it also works for fields that have no column. An unknown
// field or row gives an invalid value.
QVariant DataSetTableModel::RowValue(int row, const QString& fieldName) const {
    const int field = SnapshotFieldIndex(fieldName);
    if (row < 0 || row >= int(rows_.size()) || field < 0 || field >= int(rows_.Width(size_t(row)))) {
        return {};
    }
    return rows_.Value(size_t(row), size_t(field));
}

int DataSetTableModel::SnapshotFieldIndex(const QString& fieldName) const {
    for (int i = 0; i < fieldNames_.size(); ++i) {
        if (fieldNames_.at(i).compare(fieldName, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

vx::Field* DataSetTableModel::FieldOf(const GridColumn& column) const {
    return dataSet_ ? dataSet_->FindField(column.FieldName) : nullptr;
}

// A valid parent is a cell, and cells of a flat table have no children.
int DataSetTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DataSetTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(visible_.size());
}

QVariant DataSetTableModel::data(const QModelIndex& index, int role) const {
    const GridColumn* column = VisibleColumn(index.column());
    if (!index.isValid() || !column || index.row() >= static_cast<int>(rows_.size())) {
        return QVariant();
    }
    // Answered before the field is looked up, so a column with no field in the dataset still tells
    // its name.
    if (role == FieldNameRole) {
        return column->FieldName;
    }
    const int fi = SnapshotFieldIndex(column->FieldName);
    const size_t at = static_cast<size_t>(index.row());
    if (fi < 0 || fi >= static_cast<int>(rows_.Width(at))) {
        return QVariant();
    }
    const QVariant value = rows_.Value(at, static_cast<size_t>(fi));
    const FieldType type = fieldTypes_[static_cast<size_t>(fi)];
    if (column->Image) {
        if (role == ValueRole) {
            return value;
        }
        // ImageRole is what the grid's delegate asks for; the decoration serves views without that
        // delegate.
        if (role == ImageRole || role == Qt::DecorationRole) {
            const QPixmap pixmap = BlobPixmap(value);
            return pixmap.isNull() ? QVariant() : QVariant(pixmap);
        }
        return QVariant();  // no text for a picture
    }
    switch (role) {
    case ValueRole: return value;
    case Qt::DisplayRole: {
        if (type == FieldType::Boolean || column->CheckBox) {
            return QVariant();  // shown as a check box
        }
        QString format = column->DisplayFormat;
        // The column's own format wins over the field's.
        if (format.isEmpty()) {
            if (const Field* f = FieldOf(*column)) {
                format = f->DisplayFormat;
            }
        }
        return FieldDisplayText(type, value, format);
    }
    case Qt::EditRole:
        if (IsNullValue(value)) {
            return QVariant();
        }
        if (type == FieldType::Float || type == FieldType::Currency) {
            // Edited in the same form that setData reads back, so an unchanged number survives
            // opening and closing the editor.
            return rtl::FloatToStr(value.toDouble());
        }
        return value;
    case Qt::CheckStateRole:
        if (type == FieldType::Boolean) {
            return !IsNullValue(value) && value.toBool() ? Qt::Checked : Qt::Unchecked;
        }
        if (column->CheckBox) {
            // A check box over a field that is not Boolean is ticked for exactly 1; null and other
            // numbers leave it clear.
            return !IsNullValue(value) && value.toInt() == 1 ? Qt::Checked : Qt::Unchecked;
        }
        return QVariant();
    case Qt::TextAlignmentRole:
        if (IsNumberType(type)) {
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        }
        return QVariant();
    default: return QVariant();
    }
}

QVariant DataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) {
        return QVariant();
    }
    const GridColumn* column = VisibleColumn(section);
    if (!column) {
        return QVariant();
    }
    if (role == Qt::DisplayRole) {
        return column->Title.isEmpty() ? column->FieldName : column->Title;
    }
    if (role == FieldNameRole) {
        return column->FieldName;
    }
    return QVariant();
}

Qt::ItemFlags DataSetTableModel::flags(const QModelIndex& index) const {
    const GridColumn* column = VisibleColumn(index.column());
    if (!index.isValid() || !column) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const Field* f = FieldOf(*column);
    if (editable_ && f && !f->ReadOnly && !f->IsDataSetField()) {
        // A Boolean field is changed by its check box alone and opens no text editor. FieldOf
        // gives null without a dataset, and the column is then read-only.
        flags |= f->DataType() == FieldType::Boolean ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    }
    return flags;
}

// Turns the editor's value into the field's type, moves the cursor to the row and writes through
// the field. The text is converted before the dataset is touched, so a text that does not parse
// leaves cursor and record alone.
bool DataSetTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const GridColumn* column = VisibleColumn(index.column());
    if (!index.isValid() || !column || !editable_ || !dataSet_ || !dataSet_->Active()) {
        return false;
    }
    Field* f = FieldOf(*column);
    if (!f || f->ReadOnly || f->IsDataSetField()) {
        return false;
    }
    QVariant v = value;
    if (role == Qt::CheckStateRole) {
        if (f->DataType() != FieldType::Boolean) {
            return false;
        }
        v = value.toInt() == Qt::Checked;
    } else if (role != Qt::EditRole) {
        return false;
    } else if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        // Clearing a cell stores null, not an empty text or zero.
        if (text.isEmpty()) {
            v = QVariant();
        } else if (f->DataType() == FieldType::Float || f->DataType() == FieldType::Currency) {
            double d = 0;
            if (!rtl::TryStrToFloat(text, d)) {
                return false;
            }
            v = d;
        } else if (IsIntegerType(f->DataType())) {
            int64_t i = 0;
            if (!rtl::TryStrToInt64(text, i)) {
                return false;
            }
            v = static_cast<qlonglong>(i);
        } else if (f->DataType() == FieldType::Date || f->DataType() == FieldType::DateTime) {
            rtl::TDateTime t = 0;
            if (!rtl::TryStrToDateTime(text, t)) {
                return false;
            }
            v = rtl::QDateTimeFromDateTime(t);
        }
    }
    try {
        SetCurrentRow(index.row());
        // Without this check the value would go into whichever record the cursor stayed on.
        if (dataSet_->RecNo() - 1 != index.row()) {
            return false;
        }
        // A record already being edited or inserted goes on in that state; several cells can
        // change before one post.
        if (dataSet_->State() == DataSetState::Browse) {
            dataSet_->Edit();
        }
        // No dataChanged is emitted here: the snapshot and the views get the new value through
        // OnDataEvent.
        f->SetValue(v);
    } catch (const EDatabaseError& e) {
        // Called from a view's editor: the refusal is shown here, the cell keeps its value.
        Dialogs().Error(e.Message());
        return false;
    }
    return true;
}

// Reorders nothing itself. It records the choice and emits SortRequested; rows in a new order
// arrive later through the dataset's events.
void DataSetTableModel::sort(int column, Qt::SortOrder order) {
    const GridColumn* c = VisibleColumn(column);
    if (!c) {
        return;
    }
    sortField_ = c->FieldName;
    sortAscending_ = order == Qt::AscendingOrder;
    emit SortRequested(sortField_, sortAscending_);
}

// Repeated requests for one column alternate ascending and descending; another column starts
// ascending.
void DataSetTableModel::RequestSort(int column) {
    const GridColumn* c = VisibleColumn(column);
    if (!c) {
        return;
    }
    const bool same = c->FieldName.compare(sortField_, Qt::CaseInsensitive) == 0;
    sort(column, same && sortAscending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
}

}  // namespace vx::ui
