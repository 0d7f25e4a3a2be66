// The receipts window: instalments of sales invoices searched, marked, printed one receipt each, a
// free receipt typed by hand, and the SEPA or Norma 58 file of the marked ones. It reads the
// database and never changes it: the marks live in the list's cache only.
#pragma once

#include "app/documents/receipts/bank_files.h"
#include "platform/data/client_dataset.h"
#include "platform/data/query.h"

#include <QWidget>

#include <memory>
#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class QToolButton;

namespace vx {

namespace ui {
class DataSetTableModel;
class FieldBinder;
}  // namespace ui

// The one-row query of a receipt: invoice, customer ("_1" on repeated names) and instalment columns,
// then Numero (the invoice key) and Tipo (empty), the layout template "16.fr3" reads.
QString vxReceiptRowSQL();

// The search text of "Buscar vencimientos" with its bound values (":Nombre", ":FormaPago"); dates
// are written into the text as "yyyy-mm-dd", so they cannot carry anything else.
struct TReceiptSearch {
    QString sQuien;
    QDate dInicial, dFinal;  // null: no condition
    enum Estado { Pendientes, Pagados, Todos } eEstado = Pendientes;
    QString sFormaPago;  // ID_FORMAS_PAGO, empty: any
};
QString vxReceiptSearchSQL(const TReceiptSearch& search);

class TFormRecibos : public QWidget {
    Q_OBJECT

public:
    explicit TFormRecibos(QWidget* parent = nullptr);
    ~TFormRecibos() override;

    QTabWidget* TabControl = nullptr;
    QWidget* TabItemLista = nullptr;
    QWidget* TabItemLibre = nullptr;
    QWidget* TabItemSEPA = nullptr;

    QLineEdit* EditQuien = nullptr;
    QToolButton* EditButtonClientes = nullptr;
    QDateEdit* EditFechaInicial = nullptr;
    QDateEdit* EditFechaFinal = nullptr;
    QComboBox* EditFormaPago = nullptr;
    QRadioButton* RadioButtonPendientes = nullptr;
    QRadioButton* RadioButtonPagados = nullptr;
    QRadioButton* RadioButtonTodos = nullptr;
    QPushButton* BitBtnBuscar = nullptr;
    QToolButton* dxBarButtonCheckAll = nullptr;
    QToolButton* dxBarButtonUncheckAll = nullptr;
    QTableView* cxGridDocsDBTableView1 = nullptr;
    QPushButton* cxButtonSEPA19 = nullptr;
    QPushButton* cxButtonLista = nullptr;
    QPushButton* Button2 = nullptr;

    QComboBox* cxTextEditCliente = nullptr;
    QToolButton* SearchEditButtonLibre = nullptr;
    QPushButton* cxButtonLibre = nullptr;
    QPushButton* ButtonCancelarLibre = nullptr;

    QLineEdit* EditPresentador = nullptr;
    QLineEdit* EditPresentadorNIF = nullptr;
    QLineEdit* EditPresentadorSufijo = nullptr;
    QLineEdit* EditOrdenante = nullptr;
    QLineEdit* EditOrdenanteNIF = nullptr;
    QLineEdit* EditOrdenanteSufijo = nullptr;
    QLineEdit* EditCCC = nullptr;
    QDateEdit* EditFecha = nullptr;
    QComboBox* cxComboBoxTipo = nullptr;
    QComboBox* cxComboBoxSchema = nullptr;
    QPushButton* ButtonAceptar = nullptr;
    QPushButton* ButtonCancelar = nullptr;

    // The list (null until the first search) and the free receipt.
    Query* ListQuery() const { return query_.get(); }
    ClientDataSet ClientDataSetLibre;

    void TabControlChange();
    void EditButtonClientesClick();
    void SearchEditButtonLibreClick();
    void BitBtnBuscarClick();
    void dxBarButtonCheckAllClick(bool bMarcar);
    void cxButtonListaClick();
    void cxTextEditClienteChange();
    void cxButtonLibreClick();
    void cxButtonSEPA19Click();
    void ButtonAceptarClick();
    void ButtonCancelarClick();

    // The receipt rows of the marked instalments, in the list's order.
    std::vector<TReceiptRow> MarkedReceipts();
    // The filter index the save dialog starts with: 1 to 4 after the user chose a scheme, 0 before.
    int SchemaFilterIndex() const;

private:
    void BuildListTab();
    void BuildFreeTab();
    void BuildSEPATab();
    void SetupFreeReceipt();
    void OpenCustomerPicker(QLineEdit* target);
    QString CountryCode(const QString& sNombre) const;
    bool WriteFile(const QString& path, const QByteArray& bytes);
    TSEPAInput SEPAInput(const QString& companyCountry) const;
    TNorma58Input Norma58Input() const;

    std::unique_ptr<Query> query_;
    ui::DataSetTableModel* model_ = nullptr;
    ui::FieldBinder* binderLibre_ = nullptr;
    bool schemaChosen_ = false;
};

// Makes "TFormRecibos" known to the main window by class name.
void RegisterReceiptsWindow();

}  // namespace vx
