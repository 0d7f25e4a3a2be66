// The composer's tabs and its massive mode: source view, recipients query, field menu, preview
// paging and the test message.
#include "app/core/mail/form_html.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/mail/mail_text.h"
#include "app/core/query_progress.h"
#include "app/core/utilities.h"
#include "platform/data/field.h"
#include "platform/data/query.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>

namespace vx {
namespace {

// Runs the composer's tab switching and, in massive mode, turns the recipients text into a query
// whose rows fill the placeholders. UpdateMassiveRecipients keeps the built SQL as a property of
// EditPara; the preview and the field menu both read it back through RecipientsQueryText and check
// it before opening. RibbonTabChanged starts the preview through ShowPreview, which ends in
// DataSetOpExecute, and paging calls that again to render the new row with PreviewData.
// ButtonTestClick sends what the preview widgets hold, so a preview must have been rendered first.
constexpr const char* kRecipientsQuery = "vxRecipientsQuery";
constexpr const char* kRecipientsText = "vxRecipientsText";

// Turns a missing module into an exception, so that callers with a try block show a message
// instead of using a null pointer.
TDataModuleMain& Module() {
    if (!DataModuleMain) {
        throw std::runtime_error("El módulo de datos no está disponible.");
    }
    return *DataModuleMain;
}

}  // namespace

QString TFormHTML::RecipientsQueryText() const { return EditPara->property(kRecipientsQuery).toString(); }

void TFormHTML::SetMassiveMode() {
    // Must be set before the call at the end: UpdateMassiveRecipients returns at once while the
    // flag is false.
    bMassiveMode = true;
    Ribbon->setTabVisible(Ribbon->indexOf(dxRibbon1TabHTML), false);
    PanelButtons->setVisible(false);
    LabelCC->setVisible(false);
    EditCC->setVisible(false);
    EditBCC->setVisible(false);
    PanelCamp->setVisible(true);
    ButtonInsertField->setVisible(true);
    UpdateMassiveRecipients();
}

void TFormHTML::UpdateMassiveRecipients() {
    if (!bMassiveMode) {
        return;
    }
    const QString text = EditPara->text();
    Ribbon->setTabVisible(Ribbon->indexOf(TabItemPreview), !text.isEmpty());
    ButtonInsertField->setEnabled(!text.isEmpty());
    if (text.isEmpty()) {
        // Both properties are cleared together. If the old text stayed, erasing it and typing the
        // same text again would match the stored copy and leave the query empty.
        EditPara->setProperty(kRecipientsQuery, QString());
        EditPara->setProperty(kRecipientsText, QString());
        return;
    }
    // Built once per text: the WHERE of a parenthesised condition is inserted only when building, or
    // every later update would insert it again.
    if (text != EditPara->property(kRecipientsText).toString()) {
        EditPara->setProperty(kRecipientsQuery, RecipientsQuery(text));
        EditPara->setProperty(kRecipientsText, text);
    }
}

void TFormHTML::RibbonTabChanged(int index) {
    const int textTab = Ribbon->indexOf(dxRibbon1TabHTML);
    const int previewTab = Ribbon->indexOf(TabItemPreview);
    const int previous = lastTab_;
    // Stored before any setCurrentIndex below, because that call enters this method again through
    // currentChanged. Going from "Inicio" (0) to the preview (2) without a query stores 2; the
    // nested call for tab 0 then sees 2 as the previous tab and restores the edit view.
    lastTab_ = index;
    if (index == previewTab) {
        if (RecipientsQueryText().isEmpty()) {
            Ribbon->setCurrentIndex(Ribbon->indexOf(dxRibbonEditor));
            return;
        }
        try {
            ShowPreview(true);
        } catch (const std::exception& e) {
            ShowPreview(false);
            Ribbon->setCurrentIndex(Ribbon->indexOf(dxRibbonEditor));
            vxShowException(e);
        }
        return;
    }
    if (previous == previewTab) {
        ShowPreview(false);
    }
    // In plain-text mode the memo is the message itself, so it must not pass through the HTML
    // conversion below. In massive mode the source tab is hidden.
    if (bPlainText || bMassiveMode) {
        return;
    }
    // HTML mode: "Sólo texto" shows the source in the memo; leaving it takes the source back.
    if (index == textTab) {
        MemoHTML->setPlainText(GetHTML());
        MemoHTML->setVisible(true);
        HtmlEditor->setVisible(false);
    } else if (previous == textTab) {
        SetHTML(MemoHTML->toPlainText());
        MemoHTML->setVisible(false);
        HtmlEditor->setVisible(true);
    }
}

void TFormHTML::ShowPreview(bool on) {
    if (on) {
        const QString sql = RecipientsQueryText();
        TDataModuleMain& dm = Module();
        // The query is checked and opened before any panel is swapped, so a throw up to that point
        // leaves the edit view as it was.
        CheckRecipientsQuery(dm.Connection, sql);
        // The campaign's text comes from the user or a stored row: it reads on the reader, within a
        // time limit and with "Cancelar".
        Connection& reader = dm.Connection.Reader();
        vx::SetQuery(reader, pDSPreview, sql, this, nullptr, false);
        QueryProgress wait(this);
        wait.Run([&] {
            Connection::Limit limit(reader, reader.DefaultTimeLimit(), wait.Cancelled());
            pDSPreview->Open();
        });
        PanelCamp->setVisible(false);
        PanelHeader->setVisible(false);
        PanelFieldsPreview->setVisible(true);
        HtmlEditor->setVisible(false);
        MemoHTML->setVisible(false);
        HTMLView->setVisible(!bPlainText);
        MemoView->setVisible(bPlainText);
        DataSetOpExecute();
        return;
    }
    // The query stays open here. When the user goes on to the source tab, RibbonTabChanged swaps
    // editor and memo after this returns.
    PanelFieldsPreview->setVisible(false);
    HTMLView->setVisible(false);
    MemoView->setVisible(false);
    PanelHeader->setVisible(true);
    PanelCamp->setVisible(bMassiveMode);
    HtmlEditor->setVisible(!bPlainText);
    MemoHTML->setVisible(bPlainText);
}

void TFormHTML::DataSetOpExecute() {
    if (!pDSPreview || !pDSPreview->Active()) {
        return;
    }
    dxBarEditPos->setText(QString::number(pDSPreview->RecNo()));
    dxBarStaticCount->setText(Module().vxLocalize(QStringLiteral(" de ")) + QLatin1Char(' ') +
                              QString::number(pDSPreview->RecordCount()));
    // The body being edited: the memo in plain-text mode, the editor's HTML otherwise (the editor
    // itself is hidden while the preview shows).
    const QString body = bPlainText ? MemoHTML->toPlainText() : GetHTML();
    // PreviewData replaces the placeholders in place, so it works on a copy and EditAsunto keeps
    // its "[...]" for the next row.
    QString subject = EditAsunto->text();
    PreviewData(pDSPreview, subject, body);
    LabelPara->setText(pDSPreview->IsEmpty() ? QString()
                                             : pDSPreview->FieldByName(QStringLiteral("Email"))->AsString());
    LabelAsunto->setText(subject);
    QStringList names;
    const QStringList paths = AttachmentPaths();
    for (const QString& p : paths) {
        names << QFileInfo(p).fileName();
    }
    LabelAdjunto->setText(names.join(QStringLiteral(", ")));
    // The tooltip is data too: ButtonTestClick passes it on as the attachment list. For two files
    // the label reads "a.pdf, b.pdf" and the tooltip holds both full paths joined by ";".
    LabelAdjunto->setToolTip(paths.join(QLatin1Char(';')));
}

void TFormHTML::PreviewData(const Query* pDS, QString& sSubject, const QString& sBody) {
    if (!pDS) {
        return;
    }
    QString body = sBody;
    // With no recipients there is no row to read, so subject and body show with their placeholders
    // unfilled.
    if (!pDS->IsEmpty()) {
        if (sSubject.contains(QLatin1Char('['))) {
            sSubject = MergeRow(*pDS, sSubject, false);
        }
        if (body.contains(QLatin1Char('['))) {
            // A value such as "Pérez & Hijos <S.L.>" is text, never markup, in an HTML body.
            body = MergeRow(*pDS, body, !bPlainText);
        }
    }
    // Both views are filled in either mode; ShowPreview decides which one is seen and
    // ButtonTestClick which one is sent.
    HTMLView->setHtml(body);
    MemoView->setPlainText(body);
}

void TFormHTML::NavigatePreview(int step) {
    if (!pDSPreview || !pDSPreview->Active()) {
        return;
    }
    switch (step) {
    case -2: pDSPreview->First(); break;
    case -1: pDSPreview->Prior(); break;
    case 1: pDSPreview->Next(); break;
    default: pDSPreview->Last(); break;
    }
    DataSetOpExecute();
}

void TFormHTML::ButtonInsertFieldClick() {
    if (EditPara->text().isEmpty()) {
        return;
    }
    // Remembered before the progress display and the menu can take the focus; MenuItemFieldClick
    // uses it to tell whether the subject was being edited.
    fieldTarget_ = QApplication::focusWidget();
    try {
        TDataModuleMain& dm = Module();
        const QString sql = RecipientsQueryText();
        CheckRecipientsQuery(dm.Connection, sql);
        Connection& reader = dm.Connection.Reader();
        // A query of its own, needed just for the field names, so pDSPreview keeps its row.
        Query fields(&reader);
        fields.SetSQL(sql);
        QueryProgress wait(this);
        wait.Run([&] {
            Connection::Limit limit(reader, reader.DefaultTimeLimit(), wait.Cancelled());
            fields.Open();
        });
        // The old menu goes only once the new query has opened; after a failure it is still there.
        delete PopupMenuFields;
        PopupMenuFields = new QMenu(this);
        PopupMenuFields->setObjectName(QStringLiteral("PopupMenuFields"));
        for (int i = 0; i < fields.FieldCount(); ++i) {
            QAction* item = PopupMenuFields->addAction(fields.Fields(i)->FieldName());
            connect(item, &QAction::triggered, this, [this, item] { MenuItemFieldClick(item); });
        }
    } catch (const std::exception& e) {
        vxShowException(e);
        return;
    }
    if (isVisible()) {
        PopupMenuFields->popup(ButtonInsertField->mapToGlobal(QPoint(0, ButtonInsertField->height())));
    }
}

void TFormHTML::MenuItemFieldClick(QAction* Sender) {
    // Menu texts can carry "&" as a shortcut mark, which is not part of the placeholder: "&Email"
    // becomes "[Email]".
    const QString field = QLatin1Char('[') + Sender->text().remove(QLatin1Char('&')) + QLatin1Char(']');
    if (EditAsunto->hasFocus() || fieldTarget_ == EditAsunto) {
        EditAsunto->setText(EditAsunto->text() + field);
    } else if (!MemoHTML->isHidden()) {
        MemoHTML->insertPlainText(field);
    } else {
        // textCursor returns a copy, but inserting through it changes the editor's document
        // directly.
        HtmlEditor->textCursor().insertText(field);
    }
}

bool TFormHTML::ButtonTestClick() {
    try {
        // The views hold the text already merged for the current row, so the test shows that
        // recipient's values while going to the test address.
        const QString body = bPlainText ? MemoView->toPlainText() : InnerBodyHtml(HTMLView->toHtml());
        Module().SendEmailIndy(cxBarEditItemEmailTest->text(), LabelAsunto->text(), body, LabelAdjunto->toolTip(),
                               QString(), QString());
    } catch (const std::exception& e) {
        vxShowException(e);
        return false;
    }
    return true;
}

void TFormHTML::ButtonComenzarClick() { EditNumero->setText(QStringLiteral("0")); }

}  // namespace vx
