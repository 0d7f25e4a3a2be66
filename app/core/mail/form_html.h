// The e-mail composer: an HTML editor or a plain-text memo with recipients, subject and
// attachments. Stand-alone it sends through TDataModuleMain::SendEmailIndy; the configuration window
// and the newsletter editor embed it (massive mode: recipients from a table or query, placeholders
// filled per row, a preview that pages through the recipients and a test message).
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class QAction;
class QColor;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QTabWidget;
class QTextBrowser;
class QTextCharFormat;
class QTextEdit;
class QToolButton;
class QDateEdit;

namespace vx {

class Query;

class TFormHTML : public QWidget {
    Q_OBJECT

public:
    // Without a parent the composer is a window of its own, freed when it closes; with one it is a
    // child widget of that host (the host may also move PanelContainer into itself).
    explicit TFormHTML(QWidget* parent = nullptr);
    ~TFormHTML() override;

    bool bPlainText = false;
    bool bMassiveMode = false;
    Query* pDSPreview = nullptr;  // owned by the window
    QStringList FontNames;

    // All the window's content, for hosts that re-parent it.
    QWidget* PanelContainer = nullptr;
    QTabWidget* Ribbon = nullptr;
    QWidget* dxRibbonEditor = nullptr;    // "Inicio"
    QWidget* dxRibbon1TabHTML = nullptr;  // "Sólo texto"
    QWidget* TabItemPreview = nullptr;    // "Vista previa"
    QWidget* PanelHeader = nullptr;       // the mail header: recipients, subject, attachments
    QLineEdit* EditPara = nullptr;
    QLabel* LabelCC = nullptr;
    QLineEdit* EditCC = nullptr;
    QLineEdit* EditBCC = nullptr;
    QLineEdit* EditAsunto = nullptr;
    QListWidget* EditAdjunto = nullptr;
    QTextEdit* HtmlEditor = nullptr;
    QPlainTextEdit* MemoHTML = nullptr;
    QWidget* PanelCamp = nullptr;
    QLineEdit* EditNombre = nullptr;
    QDateEdit* EditFecha = nullptr;
    QLineEdit* EditNumero = nullptr;
    QToolButton* ButtonComenzar = nullptr;
    QWidget* PanelFieldsPreview = nullptr;
    QLabel* LabelPara = nullptr;
    QLabel* LabelAsunto = nullptr;
    QLabel* LabelAdjunto = nullptr;
    QTextBrowser* HTMLView = nullptr;
    QPlainTextEdit* MemoView = nullptr;
    QWidget* PanelButtons = nullptr;
    QToolButton* ButtonEnviar = nullptr;
    // Formatting controls of "Inicio".
    QComboBox* ComboFont = nullptr;
    QComboBox* ComboSize = nullptr;
    QToolButton* ButtonTextColor = nullptr;
    QToolButton* ButtonBackColor = nullptr;
    QToolButton* ButtonInsertField = nullptr;
    // Preview controls.
    QLineEdit* dxBarEditPos = nullptr;
    QLabel* dxBarStaticCount = nullptr;
    QLineEdit* cxBarEditItemEmailTest = nullptr;
    QMenu* PopupMenuFields = nullptr;
    // "Adjuntar archivo": a chosen file becomes an attachment; hidden, callers bring the attachments.
    QAction* ActionAdjuntarArchivo = nullptr;

    // The body of a new message.
    static QString InitialHtml();

    void SetEditorMode(bool bHTML);
    QString GetHTML() const;
    QString SetHTML(const QString& sText);
    void AddAttachment(const QString& sFile, bool bStream);
    void SetMassiveMode();
    void PreviewData(const Query* pDS, QString& sSubject, const QString& sBody);
    void DataSetOpExecute();
    void MenuItemFieldClick(QAction* Sender);

    // The recipients query built from EditPara (massive mode), empty while there is none.
    QString RecipientsQueryText() const;
    // Values (full paths) of the attachment items, in list order.
    QStringList AttachmentPaths() const;

    // Handlers of the window's buttons, callable directly. A failed send shows its message and
    // keeps the window open with its content; true when the message went.
    bool ButtonEnviarClick();
    bool ButtonTestClick();
    void ButtonInsertFieldClick();
    void ButtonComenzarClick();
    void ActionInsertImageExecute();
    void InsertLink(const QString& url);
    void NavigatePreview(int step);  // -2 first, -1 prior, 1 next, 2 last
    // The size list's choice, in points, as the editor keeps it.
    void SetFontSize(int points);
    void SetFontName(const QString& name);
    // Sets the formatting controls from the style at the caret without running their handlers.
    void UpdateFormatControls();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildRibbon();
    void BuildBody();
    void RibbonTabChanged(int index);
    void ShowPreview(bool on);
    void UpdateMassiveRecipients();
    void MergeFormat(const QTextCharFormat& format);
    static void SetSwatch(QToolButton* button, const QColor& color);

    int lastTab_ = 0;
    QPointer<QWidget> fieldTarget_;
};

}  // namespace vx
