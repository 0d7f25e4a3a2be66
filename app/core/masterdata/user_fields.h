// Editors and grid columns of user-defined fields (rows of CAMPOS): built into an edit form's tab
// control or a document's line grid, named table + field so that scripts find them.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>

class QTabWidget;
class QTableView;
class QToolBar;

namespace vx {

class Connection;
class DataSet;
class DataSource;
class TVxDBForm;

// Propiedades as key=value items: for the edit form every line feed separates items like a comma,
// for grids only a CR LF pair does; items follow the comma-text rule (double quotes group).
std::map<QString, QString> vxPropertyItems(const QString& propiedades, bool forGrid);

// The kind of editor a "Texto" definition's Valores asks for.
enum class TextKind { Plain, Lookup, PacketLookup, ValueList };
TextKind vxTextKind(const QString& valores);

// Valores that may run as a look-up: exactly one statement that only reads. Answers the Spanish
// reason when not, empty when it may run.
QString vxCheckLookupSQL(Connection& connection, const QString& sql);

// The memo packet with every "orvane" option removed (what the grid and the stored memo keep).
QString vxStripPacketOptions(const QString& valores);

// A signature pad: the pen draws with the mouse; leaving the pad reports it (SignatureLeave).
class TVxSignaturePad : public QWidget {
    Q_OBJECT

public:
    explicit TVxSignaturePad(QWidget* parent = nullptr);
    void SetPen(double width, const QColor& color);
    bool IsEmpty() const { return path_.isEmpty(); }
    void Clear();
    // The drawing as a PNG image of the pad's size, white background.
    QByteArray ToPNG() const;
    QString Text;  // shown while empty
    std::function<void()> OnLeave;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPainterPath path_;
    double penWidth_ = 2;
    QColor penColor_ = Qt::black;
};

// The navigator bar of an embedded packet grid: "Crear", "Modificar", "Eliminar", "Aceptar",
// "Cancelar" on one dataset.
class TVxFormHelpers : public QWidget {
    Q_OBJECT

public:
    explicit TVxFormHelpers(QWidget* parent = nullptr);
    void SetDataSet(DataSet* dataSet) { dataSet_ = dataSet; }
    void FormCreate();
    void LiveBindingsBindNavigateInsert1Execute();
    QToolBar* ToolBar = nullptr;

private:
    DataSet* dataSet_ = nullptr;
};

// Keeps editor at its distances to the sides of its parent that anchors names ("Left", "Top", "Right",
// "Bottom") while the parent resizes.
void vxKeepAnchors(QWidget* editor, const QString& anchors);

// TVxDBForm's builders; installed once at start-up.
void vxCreateRelatedComponents(TVxDBForm& form, const QString& sTableName, QTabWidget* pPC, DataSource* pDSM);
void vxAddFieldsToGrid(TVxDBForm& form, QTableView* wwDataGrid, const QString& sT);
void InstallUserFieldBuilder();

}  // namespace vx
