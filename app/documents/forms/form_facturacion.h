// The edit window of every commercial-document kind: header, lines and instalments of the list
// form's one record. It shows what the table has, numbers new documents by series, builds
// rectifying invoices from the invoice they correct and reorders lines; every calculation is asked
// of the document script through the list form.
#pragma once

#include "app/core/forms/form_edit.h"
#include "platform/ui/timer.h"

#include <QString>
#include <array>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;

namespace vx {

class DataSet;
class Field;
class TVxDBFormListFacturacion;

namespace ui {
class DataSetTableModel;
class FieldBinder;
}  // namespace ui

// The width a grid column needs to show its whole title, at least width (0 stays 0: default width).
int FitTitle(const QTableView& grid, const QString& title, int width);

class TVxDBFormFacturacion : public TVxDBForm {
    Q_OBJECT

public:
    TVxDBFormFacturacion(TVxDBFormListFacturacion* owner, ui::TimerFactory timers = ui::QtTimerFactory());
    ~TVxDBFormFacturacion() override;

    // Sales agent and payment method of the last ticket closed.
    QString sComercial;
    QString sFormaPago;
    // The user-defined columns are in the grids.
    bool bShow = false;

    ui::FieldBinder* BindSourceDBDetalles = nullptr;
    ui::FieldBinder* BindSourceDBPlazos = nullptr;

    QTabWidget* TabControl = nullptr;
    // "Datos generales".
    QLineEdit* EditNumero = nullptr;
    QComboBox* cxComboBoxSerie = nullptr;
    QLabel* LabelFecha = nullptr;
    QDateEdit* DateEditFecha = nullptr;
    QLabel* LabelDoc = nullptr;
    QLineEdit* EditDocumentoExterno = nullptr;
    QWidget* PanelTercero = nullptr;
    QComboBox* DBEditNombre = nullptr;
    QToolButton* EditButtonClientes = nullptr;
    QLineEdit* EditTercero = nullptr;  // the hidden partner key
    QLineEdit* EditNombreComercial = nullptr;
    QLineEdit* EditDireccion = nullptr;
    QLineEdit* EditCodigoPostal = nullptr;
    QLineEdit* EditCiudad = nullptr;
    QLineEdit* EditNIF = nullptr;
    QGroupBox* GroupBoxCondiciones = nullptr;
    QLabel* LabelTarifa = nullptr;
    QComboBox* ComboBoxTarifa = nullptr;
    QCheckBox* CheckBoxSinIVA = nullptr;
    QCheckBox* CheckBoxPagado = nullptr;
    QCheckBox* CheckBoxIRPF = nullptr;
    QCheckBox* CheckBoxRE = nullptr;
    QCheckBox* CheckBoxRectificativa = nullptr;
    QCheckBox* CheckBoxTraspasado = nullptr;
    QGroupBox* GroupBoxTPV = nullptr;
    QComboBox* ComboBoxVendedor = nullptr;
    QComboBox* ComboBoxFPago = nullptr;
    QLineEdit* EditTotalEntrega = nullptr;
    QLineEdit* EditTotalCambio = nullptr;
    QGroupBox* GroupBoxDetalles = nullptr;
    QToolBar* NavigatorDetalles = nullptr;
    QAction* LiveBindingsBindNavigateInsert1 = nullptr;
    QAction* LiveBindingsBindNavigateEdit1 = nullptr;
    QAction* LiveBindingsBindNavigateDelete1 = nullptr;
    QAction* LiveBindingsBindNavigatePost1 = nullptr;
    QAction* LiveBindingsBindNavigateCancel1 = nullptr;
    QToolButton* EditButtonProductos = nullptr;
    QPushButton* SpeedButtonUp = nullptr;
    QPushButton* SpeedButtonDown = nullptr;
    QTableView* GridDetalles = nullptr;
    ui::DataSetTableModel* ModelDetalles = nullptr;
    QGroupBox* GroupBoxPeriodicidad = nullptr;
    QSpinBox* SpinEditDiaEmision = nullptr;
    std::array<QCheckBox*, 12> CheckBoxMeses{};
    QPushButton* cxButton1 = nullptr;
    QDateEdit* DateEditProxima = nullptr;
    QGroupBox* GroupBoxRectificativa = nullptr;
    QLineEdit* cxDBTextEditRectificativa = nullptr;
    QToolButton* SearchEditButtonRectificativa = nullptr;
    QLineEdit* EditMotivoRectificacion = nullptr;
    QGroupBox* GroupBoxTotales = nullptr;
    QLabel* LabelIRPF = nullptr;
    QLineEdit* EditIRPF = nullptr;
    QLineEdit* EditTotalIRPF = nullptr;
    QLabel* LabelPorcentajeRE = nullptr;
    QLabel* LabelRE = nullptr;
    std::array<QLineEdit*, 3> EditRE{};
    std::array<QLineEdit*, 3> EditTotalRE{};
    // "Datos adicionales".
    QGroupBox* GroupBoxComercial = nullptr;
    QComboBox* ComboBoxComercial = nullptr;
    QLineEdit* EditComision = nullptr;
    QGroupBox* GroupBoxFormaPago = nullptr;
    QComboBox* ComboEditFormaPago = nullptr;
    QComboBox* ComboEditIBAN = nullptr;
    QLineEdit* EditBIC = nullptr;
    QLabel* ImageIBAN = nullptr;
    QGroupBox* GroupBoxPlazos = nullptr;
    QToolBar* NavigatorPlazos = nullptr;
    QAction* BindNavigateInsert1 = nullptr;
    QAction* BindNavigateEdit1 = nullptr;
    QAction* BindNavigateDelete1 = nullptr;
    QAction* BindNavigatePost1 = nullptr;
    QAction* BindNavigateCancel1 = nullptr;
    QTableView* GridPlazos = nullptr;
    ui::DataSetTableModel* ModelPlazos = nullptr;
    QPushButton* ButtonGenerar = nullptr;
    // "Observaciones".
    QPlainTextEdit* MemoObservaciones = nullptr;
    // Bottom.
    QPushButton* ButtonAceptar = nullptr;
    QPushButton* ButtonCancelar = nullptr;
    QPushButton* ButtonStock = nullptr;
    QCheckBox* CheckBoxProximaVenta = nullptr;

    TVxDBFormListFacturacion* List() const { return list_; }
    // The lines and instalments grids take the datasets their bind sources were given.
    void TakeDataSets();

    void FormCreate();
    void FormShowDocument();
    void cxComboBoxSerieChange();
    void CheckBoxRectificativaClick();
    void CheckBoxRectificativaChange();
    void cxDBTextEditRectificativaChange();
    void SearchEditButtonRectificativaClick();
    void ComboEditIBANExit();
    void TimerIBANTimer();
    void SpeedButtonUpClick();
    void SpeedButtonDownClick();
    void ButtonStockClick();
    void ButtonGenerarClick();
    void EditButtonClientesClick();
    void EditButtonProductosClick();
    void CheckBoxIRPFChange();
    void CheckBoxREChange();
    void cxButton1Click();
    void BindNavigateInsert1Execute();
    void BindNavigateDelete1Execute();
    void LiveBindingsBindNavigateInsert1Execute();
    void LiveBindingsBindNavigateDelete1Execute();
    void DBEditNombreTyping(QComboBox* combo);
    void DBEditNombreClosePopup(QWidget* control);
    void ComboEditFormaPagoClosePopup();
    void FormResize();
    // Shows the IBAN validity image for text.
    void RefreshIBANImage(const QString& text);

    ui::OneShotTimer& TimerIBAN() { return *timerIBAN_; }
    // Called when the ticket chain should go on (the list starts the next ticket).
    std::function<void()> OnNextTicket;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildGeneral(QWidget* page);
    void BuildAdditional(QWidget* page);
    void BuildTotals(QWidget* parent);
    void ApplyTableRules();
    // A field request or a call request through the list form.
    void RequestField(vx::DataSet& dataSet, const QString& field);
    void RequestCall(const QString& function, const QString& argument);
    QString KeyArgument() const;
    // Renumbers the header with the series prefix followed by the chosen series.
    void Renumber(const QString& prefix);
    void MoveLine(bool up);
    vx::DataSet* Master() const;
    vx::DataSet* Lines() const;
    vx::DataSet* Instalments() const;

    TVxDBFormListFacturacion* list_;
    std::unique_ptr<ui::OneShotTimer> timerIBAN_;
    QString ibanText_;
};

// The widest amount an amount box of the form is made to show whole: of the TOTAL box or of the
// boxes of its parts, with that many decimals.
QString vxLargestAmountText(bool total, int decimals);

}  // namespace vx
