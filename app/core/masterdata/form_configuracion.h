// The configuration window "Configuración general": the configuration record, the e-mail templates of
// the document kinds and the definitions of user-defined fields.
#pragma once

#include "platform/data/query.h"
#include "platform/ui/timer.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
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

// The HTML editor of the templates page: the e-mail composer's content where it is built in, a rich
// text editor until then.
class ITemplateHtmlEditor {
public:
    virtual ~ITemplateHtmlEditor() = default;
    virtual QWidget* Panel() = 0;
    virtual QString GetHTML() const = 0;
    virtual void SetHTML(const QString& html) = 0;
};
using TemplateHtmlEditorFactory = std::function<std::unique_ptr<ITemplateHtmlEditor>(QWidget* owner)>;
// Replaces the editor the window embeds (nullptr restores the built-in one).
void SetTemplateHtmlEditorFactory(TemplateHtmlEditorFactory factory);

class TFormConfiguracion : public QWidget {
    Q_OBJECT

public:
    // timers makes TimerChanged (tests fire it by hand).
    explicit TFormConfiguracion(QWidget* parent = nullptr, ui::TimerFactory timers = ui::QtTimerFactory());
    ~TFormConfiguracion() override;

    QTabWidget* TabControl = nullptr;
    QPushButton* ButtonAceptar = nullptr;
    QPushButton* ButtonCancel = nullptr;
    ui::FieldBinder* BindSourceConfiguracion = nullptr;
    QLineEdit* DBEditNumeroCuenta = nullptr;
    QLabel* ImageIBAN = nullptr;
    QLabel* ImageLogo = nullptr;
    QLabel* ImageFondo = nullptr;
    QLineEdit* EditSMTPPassword = nullptr;
    QLineEdit* EditFirmaCertificadoPassword = nullptr;
    QToolButton* ComboColorBoxA = nullptr;
    QToolButton* ComboColorBoxB = nullptr;
    QToolButton* ComboColorBoxFuente = nullptr;
    QLabel* LabelFuente = nullptr;

    // E-mail templates.
    vx::Query QueryEmails;
    QTabWidget* PageControlEmail = nullptr;
    QComboBox* cxDBLookupComboBoxDocs = nullptr;
    QPlainTextEdit* MemoDocumentos = nullptr;
    QPlainTextEdit* MemoEstandar = nullptr;
    QRadioButton* cxRadioButtonHTML = nullptr;
    QRadioButton* cxRadioButtonText = nullptr;
    ui::FieldBinder* BindSourceEmails = nullptr;
    std::unique_ptr<ITemplateHtmlEditor> FormHTML;

    // User-defined field definitions.
    vx::Query QueryCampos;
    QTableView* GridCampos = nullptr;
    ui::DataSetTableModel* ModelCampos = nullptr;
    ui::FieldBinder* BindSourceCampos = nullptr;
    QPlainTextEdit* MemoValores = nullptr;
    QPlainTextEdit* MemoPropiedades = nullptr;

    void ButtonAceptarClick();
    void ButtonCancelClick();
    void DBEditNumeroCuentaExit();
    void cxButton4Click();  // logo: "Cambiar"
    void cxButton5Click();  // logo: "Eliminar"
    void cxButton2Click();  // background: "Cambiar"
    void cxButton3Click();  // background: "Eliminar"
    void cxButton6Click();  // certificate
    void ComboColorBoxFuenteChange();
    void cxRadioButtonHTMLClick();
    void cxRadioButtonTextClick();
    void PageControlEmailChange(int index);
    void cxDBLookupComboBoxDocsChange();
    void cxDBLookupComboBoxDocsEnter();
    void TimerChangedTimer();
    void TabControlChange();
    ui::OneShotTimer& TimerChanged() { return *timerChanged_; }

    // The definitions' navigator: create, change, delete, post, cancel. A refusal is shown.
    void DefinitionAction(const QString& action);

    // Stored colour (red in the low byte) to the colour shown, and back.
    static QColor ShownColor(qint64 stored);
    static qint64 StoredColor(const QColor& shown);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildFacturacion();
    void BuildCorreo();
    void BuildFacturaElectronica();
    void BuildSistema();
    void BuildApariencia();
    void BuildCampos();
    void ShowPictures();
    void ChangePicture(const char* field, QLabel* image, bool remove);
    void SetColorBox(QToolButton* box, const QColor& color);
    QColor ColorOf(QToolButton* box) const;
    void StoreHtmlInto(int page);
    void FollowBody();
    bool OnEstandar() const;
    void QueryCamposBeforePost();
    void QueryCamposBeforeDelete();
    void SetCellEditing(bool on);
    QString RevealPassword(const char* field);

    std::unique_ptr<ui::OneShotTimer> timerChanged_;
    bool inserting_ = false;
    int emailPage_ = 0;
};

// "Configuración general..." of the main window: the window made with parent as owner, the
// configuration record in edit state.
void RegisterConfigurationWindow();

}  // namespace vx
