// "Envío de documentos por email": the documents of one kind filtered by partner name, dates,
// number range and paid state, listed, then each sent to its partner with its PDF attached. The
// run (TVxGenerateAndSend) reports how far it is; "Detener" ends it after the current document.
#pragma once

#include "app/documents/batch/batch_selection.h"
#include "app/documents/batch/generate_and_send.h"
#include "platform/data/query.h"
#include "platform/ui/timer.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableView;

namespace vx {

namespace ui {
class DataSetTableModel;
}

class TFormEnviar : public QWidget {
    Q_OBJECT

public:
    explicit TFormEnviar(QWidget* parent = nullptr, ui::TimerFactory timers = ui::QtTimerFactory());
    ~TFormEnviar() override;

    bool bStop = false;
    vx::Query Query;

    QLineEdit* EditNombre = nullptr;
    QComboBox* cxDBLookupComboBoxTipo = nullptr;
    QRadioButton* cxRadioButtonTodas = nullptr;
    QRadioButton* cxRadioButtonPagadas = nullptr;
    QRadioButton* cxRadioButtonPendientes = nullptr;
    QLineEdit* EditFechaInicial = nullptr;
    QLineEdit* EditFechaFinal = nullptr;
    QLineEdit* EditDesde = nullptr;
    QLineEdit* EditHasta = nullptr;
    QTableView* cxGridDocs = nullptr;
    QPushButton* ButtonAceptar = nullptr;
    QPushButton* ButtonCancelar = nullptr;
    QLabel* LabelEstado = nullptr;
    QProgressBar* ProgressBarEnvio = nullptr;

    void FormCreate();
    // Builds the document statement from the controls and lists its documents.
    void RefreshDocuments();
    void ButtonAceptarClick();
    void ButtonCancelarClick();

    std::optional<TDocumentoTipo> SelectedKind() const;
    bool SelectKind(const QString& sID);
    TBatchFilter Filter() const;
    // The statement the grid shows; nullopt while the filters cannot be read.
    const std::optional<TBatchStatement>& DocumentSQL() const { return sSQL_; }
    // The run in progress or the last one, until the next "Enviar".
    enviar::TVxGenerateAndSend* Run() const { return run_.get(); }
    bool Running() const;
    ui::DataSetTableModel* GridModel() const { return model_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SetRunning(bool running);
    void RunEnded();

    ui::TimerFactory timers_;
    std::vector<TDocumentoTipo> kinds_;
    std::optional<TBatchStatement> sSQL_;
    ui::DataSetTableModel* model_ = nullptr;
    std::unique_ptr<enviar::TVxGenerateAndSend> run_;
    bool bLoaded_ = false;
    bool closeAfterRun_ = false;
};

}  // namespace vx
