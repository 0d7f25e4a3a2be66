// "Traspaso de documentos": choose the origin and destination kinds, find the origin documents not
// yet converted, mark those to convert and hand them to the conversion script (g.fs).
#pragma once

#include "platform/ui/dataset_model.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class QToolButton;

namespace vx {

class TFormGenerarArchivos : public QDialog {
    Q_OBJECT

public:
    explicit TFormGenerarArchivos(QWidget* parent = nullptr);
    ~TFormGenerarArchivos() override;

    // The origin type (ID_DOCUMENTOS_TIPOS) chosen in "De:", set before the window is shown.
    void SetOrigen(const QString& sDocID);
    QString Origen() const;
    QString Destino() const;

    // 1 when opened for one document of a list: the window then closes with OK once converted.
    int Tag = 0;

    QGroupBox* GroupBoxTraspasar = nullptr;
    QComboBox* cxDBLookupComboBoxOrigen = nullptr;
    QComboBox* cxDBLookupComboBoxDestino = nullptr;
    QGroupBox* GroupBoxNombre = nullptr;
    QLineEdit* EditNombre = nullptr;
    QToolButton* ButtonBuscar = nullptr;
    QGroupBox* GroupBoxFechas = nullptr;
    QDateEdit* DateEditInicial = nullptr;
    QDateEdit* DateEditFinal = nullptr;
    QGroupBox* GroupBoxRango = nullptr;
    QLineEdit* EditDesde = nullptr;
    QLineEdit* EditHasta = nullptr;
    QRadioButton* RadioButtonPagados = nullptr;
    QRadioButton* RadioButtonPendientes = nullptr;
    QRadioButton* RadioButtonTodos = nullptr;
    QPushButton* BitBtnBuscar = nullptr;
    QLabel* LabelLista = nullptr;
    QTableView* cxGrid = nullptr;
    ui::DataSetTableModel* ModelLista = nullptr;
    QPushButton* dxBarButtonCheckAll = nullptr;
    QPushButton* dxBarButtonUncheckAll = nullptr;
    QCheckBox* CheckBoxIncluirOrigen = nullptr;
    QPushButton* ButtonAceptar = nullptr;
    QPushButton* ButtonCancelar = nullptr;

    // An empty date edit holds its minimum date.
    static bool IsEmptyDate(const QDateEdit* edit);
    static void ClearDate(QDateEdit* edit);

    void FormCreate();
    void FormShow();
    void cxDBLookupComboBoxOrigenClosePopup();
    void BitBtnBuscarClick();
    void dxBarButtonCheckAllClick();
    void dxBarButtonUncheckAllClick();
    void ButtonBuscarClick();
    void ButtonAceptarClick();
    void ButtonCancelarClick();
    // Reduces the window to its first group, for one document of a list.
    void ReduceToOneDocument();

private:
    void FillDestinations();
    void DestinationChanged();
    void SetAllMarks(bool bMark);
    // The numbers of the rows marked in the list.
    QStringList MarkedNumbers();
    QString sTablaOrigen_;
};

// Opens the conversion window as a child of parent with its origin type preset (the main window's
// conversion entries); it frees itself when closed.
TFormGenerarArchivos* vxShowFormGenerarArchivos(QWidget* parent, const QString& sDocID);

}  // namespace vx
