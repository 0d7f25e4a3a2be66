// The grid of a dataset: a table model over a DataSet's rows, with the dataset's cursor as the
// current row. It never sorts or filters by itself; it asks its owner (the list form re-queries).
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/data/dataset.h"
#include "platform/data/row_data.h"

#include <unordered_map>

class QListWidget;
class QAbstractItemView;
class QTableView;

namespace vx::ui {

// The text a field's value shows with a display format: FormatFloat patterns for numbers
// ("#,##0.00 €"), FormatDateTime patterns for dates ("dd/mm/yyyy"); Spanish separators. Without a
// format numbers show in general form with a decimal comma and dates as dd/mm/yyyy. Null shows empty.
QString FieldDisplayText(FieldType type, const QVariant& value, const QString& displayFormat);

// A grid column: the field it shows, its title and whether the column chooser left it visible.
struct GridColumn {
    QString FieldName;
    QString Title;
    bool Visible = true;
    int Width = 0;
    // The column's own format; the field's display format when empty.
    QString DisplayFormat;
    // The field holds a picture (a captured signature, PNG or any format Qt reads): the cell shows it
    // instead of text.
    bool Image = false;
    // A number field shown as a check box, ticked when it holds 1, as a Boolean field is (read-only).
    bool CheckBox = false;
};

class DataSetTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // Roles beyond Qt's: the stored value and the field name of a cell.
    // ImageRole: the picture of a cell of an image column (a QPixmap), invalid in other columns.
    enum { ValueRole = Qt::UserRole + 1, FieldNameRole, ImageRole };

    explicit DataSetTableModel(vx::DataSet* dataSet = nullptr, QObject* parent = nullptr);
    ~DataSetTableModel() override;

    vx::DataSet* DataSet() const { return dataSet_; }
    void SetDataSet(vx::DataSet* dataSet);

    // Cells can be edited only when asked for (list grids are read-only), never for read-only fields.
    bool Editable() const { return editable_; }
    void SetEditable(bool editable) { editable_ = editable; }

    // Columns follow the dataset's visible fields until they are set or changed here.
    const std::vector<GridColumn>& Columns() const { return columns_; }
    void SetColumns(std::vector<GridColumn> columns);
    // Adds a column for the field, or retitles the one it has; answers its index among all columns.
    int AddColumn(const QString& fieldName, const QString& title);
    // Moves a column to a position among all columns.
    void MoveColumn(const QString& fieldName, int position);
    void SetColumnVisible(const QString& fieldName, bool visible);
    void SetColumnWidth(const QString& fieldName, int width);
    void SetColumnImage(const QString& fieldName, bool image);
    // Moves the shown column at model column from so that it is shown at model column to; hidden
    // columns keep their places among the others.
    void MoveVisibleColumn(int from, int to);
    // The column shown at a model column (hidden columns are not in the model), nullptr when none.
    const GridColumn* VisibleColumn(int column) const;
    int ColumnOfField(const QString& fieldName) const;  // model column, -1 when not shown

    // The value of a field (shown or not) on a model row, as the views last saw it; invalid when none.
    QVariant RowValue(int row, const QString& fieldName) const;

    // The dataset's current record as a model row, -1 when there is none.
    int CurrentRow() const { return currentRow_; }
    // Moves the dataset's cursor to a row (pending edits are posted first, as any move does).
    void SetCurrentRow(int row);

    // A sort request for a column: the same column again toggles the direction, another starts
    // ascending. The model only emits SortRequested; the owner reorders the rows.
    void RequestSort(int column);
    QString SortField() const { return sortField_; }
    bool SortAscending() const { return sortAscending_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // A header click through Qt's sorting: reported, not performed.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    void CurrentRowChanged(int row);
    void SortRequested(const QString& fieldName, bool ascending);
    void ColumnsChanged();

private:
    // The rows the views were last told of: the dataset's stored rows, shared with it (their buffers
    // never change and their arenas stay alive with this list), and as values only the rows that
    // differ from them, the record being edited or inserted.
    class GridRows {
    public:
        size_t size() const { return stored_.size() + (insertedAt_ >= 0 ? 1 : 0); }
        bool empty() const { return size() == 0; }
        void clear();
        void SetStored(const RowList& rows) { stored_ = rows; }
        // Row `at` (0..size()) is a new row that holds `row`.
        void Insert(size_t at, Row row);
        // Row `at` shows `row` instead of its stored values.
        void Replace(size_t at, Row row);
        // One value of a row already taken as values (Replace or Insert), or first taken as values.
        void SetValue(size_t at, size_t field, const QVariant& value);
        size_t Width(size_t at) const;
        QVariant Value(size_t at, size_t field) const;

    private:
        const RowData* StoredAt(size_t at) const;
        RowList stored_;
        long insertedAt_ = -1;
        std::unordered_map<size_t, Row> changed_;
    };

    void Attach();
    void Detach();
    void OnDataEvent(DataEvent event, Field* field);
    // Takes the dataset's rows again and tells the views what changed.
    void Sync();
    struct Snapshot {
        GridRows Rows;
        QStringList Names;
        std::vector<FieldType> Types;
    };
    Snapshot MakeSnapshot() const;
    void TakeSnapshot();
    void UpdateCurrentRow();
    void RebuildAutoColumns();
    void RebuildVisible();
    int SnapshotFieldIndex(const QString& fieldName) const;
    vx::Field* FieldOf(const GridColumn& column) const;

    vx::DataSet* dataSet_ = nullptr;
    int listener_ = 0;
    bool editable_ = false;
    bool autoColumns_ = true;
    std::vector<GridColumn> columns_;
    std::vector<int> visible_;  // indices into columns_
    // What the views were last told: rows with the pending edit in place, and the field layout.
    GridRows rows_;
    QStringList fieldNames_;
    std::vector<FieldType> fieldTypes_;
    int currentRow_ = -1;
    QString sortField_;
    bool sortAscending_ = true;
};

// Puts a model into a table view: whole-row selection, the view's current row following the dataset's
// cursor and the other way round, title clicks as sort requests, pictures of image columns drawn
// to fit their cells. A title the user drags to another place moves the model's column, so the
// model's column order is always the order the grid shows (exports and the chooser follow it).
void AttachGrid(QTableView& view, DataSetTableModel& model);
// Writes what the open cell editors of view hold into the model (a value picked from a cell's list
// is only in its editor until the cell is left).
void CommitGridEditors(QAbstractItemView& view);

// Fills a column chooser (one checkable item per column: title shown, field name in Qt::UserRole,
// checked when visible) and makes its check boxes show and hide the columns.
void BindColumnChooser(QListWidget& list, DataSetTableModel& model);

}  // namespace vx::ui
