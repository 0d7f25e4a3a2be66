// "Impresión múltiple": prints, or saves as PDF files in the data folder, the documents of one
// kind chosen by partner name, number range and date range.
#pragma once

#include "app/documents/batch/batch_print.h"
#include "app/documents/batch/batch_selection.h"

#include <QWidget>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace vx {

class TFormImprimir : public QWidget {
    Q_OBJECT

public:
    explicit TFormImprimir(QWidget* parent = nullptr);
    ~TFormImprimir() override;

    QComboBox* cxDBLookupComboBoxTipo = nullptr;
    QLineEdit* cxTextEditNombre = nullptr;
    QToolButton* EditButtonClientes = nullptr;
    QLineEdit* EditDesde = nullptr;
    QLineEdit* EditHasta = nullptr;
    QToolButton* ButtonBuscarDesde = nullptr;
    QToolButton* ButtonBuscarHasta = nullptr;
    QLineEdit* EditFechaInicial = nullptr;
    QLineEdit* EditFechaFinal = nullptr;
    QSpinBox* EditCopias = nullptr;
    QCheckBox* CheckBoxPDF = nullptr;
    QPushButton* ButtonAceptar = nullptr;
    QPushButton* ButtonCancel = nullptr;

    void FormCreate();
    void EditButtonClientesClick();
    // The picker of "Desde:" (bHasta false) or "Hasta:".
    void ButtonBuscarDesdeClick(bool bHasta);
    void ButtonAceptarClick();
    void ButtonCancelClick();

    // The selected kind; nullopt when the kinds list is empty.
    std::optional<TDocumentoTipo> SelectedKind() const;
    bool SelectKind(const QString& sID);
    TBatchFilter Filter() const;
    // The outcome of the last run, for whoever wants to show it.
    const TPrintResult& LastResult() const { return last_; }

private:
    std::vector<TDocumentoTipo> kinds_;
    TPrintResult last_;
};

// "Desde:"/"Hasta:" pickers: the list-form class of a document table, empty for tables without one.
QString PickerClassOfTable(const QString& sTabla);

}  // namespace vx
