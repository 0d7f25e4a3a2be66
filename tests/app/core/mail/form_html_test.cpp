// The composer offscreen: modes, formatting, source view, massive mode with its preview and field
// menu, sending through the loopback server, the image dialog and pictures of each window.
#include "app/core/mail/add_image_form.h"
#include "app/core/mail/form_html.h"
#include "app/core/mail/send_email.h"

#include "mail_fixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace vx {
namespace {

using test::SmtpPeer;
using test::Str;

// The folder is created on demand, and mkpath also succeeds when it already exists. The path has
// no final slash, so callers add one before the file name.
QString Shots() {
    const QString dir = QStringLiteral(VX_BINARY_DIR "/screenshots/mail");
    QDir().mkpath(dir);
    return dir;
}

// Adds to the mail fixture what the composer tests share: finding the open composers, locating a
// ribbon page and filling the client table.
class FormHTMLTest : public test::MailModuleTest {
protected:
    // Composers opened through SendEmail are not held by any test variable, so those still open
    // are deleted here, before the base class's own teardown. One left behind would be counted by
    // Composers() in the next test.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<TFormHTML*>(w) || qobject_cast<TAddImageForm*>(w)) {
                delete w;
            }
        }
        test::MailModuleTest::TearDown();
    }
    // The stand-alone composers SendEmail opened, newest last.
    static QList<TFormHTML*> Composers() {
        // Looks at top-level widgets, so a composer embedded in a host is not listed, while one
        // that has a parent but is a window of its own still is.
        QList<TFormHTML*> out;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* f = qobject_cast<TFormHTML*>(w)) {
                out << f;
            }
        }
        return out;
    }
    // Pages are looked up by their widget because tab titles change with the mode. A hidden tab
    // keeps its index, so this also works for pages that are not visible.
    static int TabOf(TFormHTML& f, QWidget* page) { return f.Ribbon->indexOf(page); }
    // Two clients in Madrid and one in Toledo: a filter on Madrid must give rows 1 and 3 and skip
    // the one between. The "&" in the first name shows whether merged values survive being put
    // into HTML.
    void AddClients() {
        dm->Connection.ExecSQL(
            QStringLiteral("INSERT INTO CLIENTES (ID_CLIENTES, Nombre, Email, Provincia) VALUES "
                           "('000001', 'Ana Pérez & Hijos', 'ana@cliente.example', 'Madrid'), "
                           "('000002', 'Luis Núñez', 'luis@cliente.example', 'Toledo'), "
                           "('000003', 'Eva Gil', 'eva@cliente.example', 'Madrid')"));
    }
};

// The body decides the mode: text without tags opens the plain composer, text with tags the HTML
// one. Both stay open together, so the second call also shows that a new composer is made instead
// of the first being reused.
TEST_F(FormHTMLTest, SendEmailOpensPlainOrHtml) {
    // Nothing is sent in this test, so no server has to listen on the port.
    Account(25);
    dm->SendEmail(QStringLiteral("ana@cliente.example"), QStringLiteral("Asunto"), QStringLiteral("Hola sin etiquetas"),
                  QStringLiteral("/tmp/a;b.pdf"));
    ASSERT_EQ(Composers().size(), 1);
    TFormHTML& plain = *Composers().last();
    EXPECT_TRUE(plain.bPlainText);
    EXPECT_EQ(plain.windowTitle(), QStringLiteral("Enviar"));
    // Neither copy address was passed to SendEmail; the composer has to fill them in itself.
    EXPECT_EQ(plain.EditCC->text(), QStringLiteral("copia@talvoran.example"));
    EXPECT_EQ(plain.EditBCC->text(), QStringLiteral("archivo@talvoran.example"));
    // The same page serves both modes under two titles: "Inicio" here, where it is the main page,
    // and "Sólo texto" in the HTML composer below.
    const int textTab = TabOf(plain, plain.dxRibbon1TabHTML);
    EXPECT_EQ(plain.Ribbon->tabText(textTab), QStringLiteral("Inicio"));
    EXPECT_EQ(plain.Ribbon->currentIndex(), textTab);
    EXPECT_FALSE(plain.Ribbon->isTabVisible(TabOf(plain, plain.dxRibbonEditor)));
    EXPECT_FALSE(plain.MemoHTML->isHidden());
    EXPECT_TRUE(plain.HtmlEditor->isHidden());
    EXPECT_EQ(plain.MemoHTML->toPlainText(), QStringLiteral("Hola sin etiquetas"));
    // One attachment, not split at ";".
    EXPECT_EQ(plain.AttachmentPaths(), QStringList{QStringLiteral("/tmp/a;b.pdf")});
    EXPECT_EQ(plain.EditAdjunto->item(0)->text(), QStringLiteral("a;b.pdf"));
    plain.grab().save(Shots() + QStringLiteral("/composer_plain.png"));

    dm->SendEmail(QStringLiteral(" "), QStringLiteral("Asunto"), QStringLiteral("<P>Hola <B>mundo</B></P>"), QString());
    ASSERT_EQ(Composers().size(), 2);
    TFormHTML* html = nullptr;
    // The second composer is found by exclusion, as the one that is not the first, so the result
    // does not depend on the order of the list.
    for (TFormHTML* f : Composers()) {
        if (f != &plain) {
            html = f;
        }
    }
    ASSERT_NE(html, nullptr);
    EXPECT_FALSE(html->bPlainText);
    EXPECT_TRUE(html->MemoHTML->isHidden());
    EXPECT_FALSE(html->HtmlEditor->isHidden());
    EXPECT_EQ(html->Ribbon->tabText(TabOf(*html, html->dxRibbon1TabHTML)), QStringLiteral("Sólo texto"));
    EXPECT_TRUE(html->AttachmentPaths().isEmpty());
    EXPECT_EQ(html->EditPara->text(), QString());  // one blank is cleared on show
    // GetHTML must give a fragment that can be placed inside another document, without the doctype
    // and body tag that Qt's own toHtml writes.
    const QString body = html->GetHTML();
    EXPECT_TRUE(body.contains(QStringLiteral("mundo")));
    EXPECT_FALSE(body.contains(QStringLiteral("<body"), Qt::CaseInsensitive));
    EXPECT_FALSE(body.contains(QStringLiteral("DOCTYPE")));
    html->resize(1040, 600);
    html->grab().save(Shots() + QStringLiteral("/composer_html.png"));
}

// The size box shows points while the HTML holds pixels, at 96 pixels to 72 points, rounded to the
// nearest whole number. Reading, 15 px is 11.25 and shows 11, and 17 px is 12.75 and shows 13.
// Writing, 11 pt is 14.67 and is kept as 15 px, and 20 pt is 26.67 and is kept as 27 px.
TEST_F(FormHTMLTest, FormattingFollowsTheCaretInPointsKeptAsPixels) {
    TFormHTML f;
    f.SetHTML(
        QStringLiteral("<p><span style=\"font-size:15px; font-family:'DejaVu Serif'\">quince</span>"
                       "<span style=\"font-size:17px; color:#ff0000\">diecisiete</span></p>"));
    QTextCursor c = f.HtmlEditor->textCursor();
    // "quince" fills positions 0 to 6 and "diecisiete" 6 to 16, so 3 is inside the first run and
    // 10, used further down, inside the second.
    c.setPosition(3);
    f.HtmlEditor->setTextCursor(c);
    EXPECT_EQ(f.ComboSize->currentText(), QStringLiteral("11"));
    EXPECT_EQ(f.ComboFont->currentText(), QStringLiteral("DejaVu Serif"));
    c.setPosition(10);
    f.HtmlEditor->setTextCursor(c);
    EXPECT_EQ(f.ComboSize->currentText(), QStringLiteral("13"));
    EXPECT_EQ(f.ButtonTextColor->property("vxColor").value<QColor>(), QColor(Qt::red));

    // 11 pt chosen for a selection is kept as 15 px.
    c.setPosition(0);
    // KeepAnchor leaves the other end at 0, which selects exactly "quince"; a plain move would
    // select nothing.
    c.setPosition(6, QTextCursor::KeepAnchor);
    f.HtmlEditor->setTextCursor(c);
    f.SetFontSize(11);
    EXPECT_TRUE(f.GetHTML().contains(QStringLiteral("font-size:15px"))) << f.GetHTML().toStdString();
    f.SetFontSize(20);
    EXPECT_TRUE(f.GetHTML().contains(QStringLiteral("font-size:27px"))) << f.GetHTML().toStdString();
    EXPECT_EQ(f.ComboSize->currentText(), QStringLiteral("20"));

    // A size the list lacks is added and shown.
    f.SetHTML(QStringLiteral("<p><span style=\"font-size:29px\">x</span></p>"));
    // SetHTML replaces the content, so the cursor is taken from the editor again. It goes after
    // the "x" because a caret takes the character format of the text before it.
    c = f.HtmlEditor->textCursor();
    c.setPosition(1);
    f.HtmlEditor->setTextCursor(c);
    // 29 px is 21.75 points, shown as 22; the 40 px further down are exactly 30.
    EXPECT_EQ(f.ComboSize->currentText(), QStringLiteral("22"));
    f.SetHTML(QStringLiteral("<p><span style=\"font-size:40px\">x</span></p>"));
    c = f.HtmlEditor->textCursor();
    c.setPosition(1);
    f.HtmlEditor->setTextCursor(c);
    EXPECT_EQ(f.ComboSize->currentText(), QStringLiteral("30"));
    // Entries carry their size as item data as well as text, and an added size must be found by
    // that data too.
    EXPECT_GE(f.ComboSize->findData(30), 0);
}

// Changing the ribbon page is what carries the content over: opening the source page fills the
// memo from the editor, and going back loads the edited memo into the editor. An edit made in the
// source must therefore survive the return.
TEST_F(FormHTMLTest, SourceViewAndPlainFiles) {
    TFormHTML f;
    f.SetHTML(QStringLiteral("<p>uno</p>"));
    f.Ribbon->setCurrentIndex(TabOf(f, f.dxRibbon1TabHTML));
    // The composer is not shown in this test, so isVisible() would be false for both views.
    // isHidden() tells whether the view itself was hidden, whatever the state of its window.
    EXPECT_FALSE(f.MemoHTML->isHidden());
    EXPECT_TRUE(f.HtmlEditor->isHidden());
    EXPECT_EQ(f.MemoHTML->toPlainText(), f.GetHTML());
    f.MemoHTML->setPlainText(QStringLiteral("<p>dos <b>negrita</b></p>"));
    f.Ribbon->setCurrentIndex(TabOf(f, f.dxRibbonEditor));
    EXPECT_TRUE(f.MemoHTML->isHidden());
    EXPECT_FALSE(f.HtmlEditor->isHidden());
    EXPECT_EQ(f.HtmlEditor->toPlainText(), QStringLiteral("dos negrita"));
    // Qt writes bold text as a font-weight style, not as the tag that was typed, so the style is
    // what is looked for.
    EXPECT_TRUE(f.GetHTML().contains(QStringLiteral("font-weight")));
}

// Two composers are open at once, one HTML and one plain, and are sent in the reverse order of
// opening. If subject, body, recipient or attachment were shared between them, the first message
// to arrive would carry the wrong one.
TEST_F(FormHTMLTest, TwoComposersSendTheirOwnBodies) {
    SmtpPeer peer;
    Account(peer.Port());
    const QString file1 = dir.filePath(QStringLiteral("uno.txt"));
    const QString file2 = dir.filePath(QStringLiteral("dos.txt"));
    // Both attachments are written to disk so that they can be sent; each holds its own path as
    // content.
    for (const QString& f : {file1, file2}) {
        QFile out(f);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.toUtf8());
    }
    dm->SendEmail(QStringLiteral("ana@cliente.example"), QStringLiteral("Primero"), QStringLiteral("<p>cuerpo uno</p>"),
                  file1);
    // A QPointer turns null when its object is deleted, which is how the test sees below that a
    // sent composer is gone.
    QPointer<TFormHTML> first = Composers().last();
    dm->SendEmail(QStringLiteral("luis@cliente.example"), QStringLiteral("Segundo"), QStringLiteral("cuerpo dos"),
                  file2);
    QPointer<TFormHTML> second;
    for (TFormHTML* f : Composers()) {
        if (f != first) {
            second = f;
        }
    }
    ASSERT_TRUE(first && second);
    second->MemoHTML->setPlainText(QStringLiteral("cuerpo dos, cambiado"));
    EXPECT_TRUE(second->ButtonEnviarClick());
    EXPECT_TRUE(first->ButtonEnviarClick());
    // A sent composer is freed by a deferred delete. No event loop runs here to deliver it, so it
    // is delivered by hand before the pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    ASSERT_EQ(peer.Count(), 2);
    // Messages are numbered from 1 in order of arrival, so number 1 is the composer opened second.
    const QJsonObject a = peer.Inspect(1);
    const QJsonObject b = peer.Inspect(2);
    EXPECT_EQ(Str(a.value("headers").toObject(), "Subject"), QStringLiteral("Segundo"));
    EXPECT_EQ(peer.EnvelopeRecipients(1).first(), QStringLiteral("luis@cliente.example"));
    QList<QJsonObject> leaves;
    test::Leaves(a.value("tree").toObject(), leaves);
    // A plain message has two leaves, the text and the attachment. The HTML one below has three,
    // with the HTML body second and the attachment last.
    ASSERT_EQ(leaves.size(), 2);
    EXPECT_EQ(Str(leaves[0], "text"), QStringLiteral("cuerpo dos, cambiado"));
    EXPECT_EQ(Str(leaves[1], "filename"), QStringLiteral("dos.txt"));
    EXPECT_EQ(Str(b.value("headers").toObject(), "Subject"), QStringLiteral("Primero"));
    leaves.clear();
    test::Leaves(b.value("tree").toObject(), leaves);
    ASSERT_EQ(leaves.size(), 3);
    EXPECT_TRUE(Str(leaves[1], "text").contains(QStringLiteral("cuerpo uno")));
    EXPECT_EQ(Str(leaves[2], "filename"), QStringLiteral("uno.txt"));
    // The blind copy belongs in the envelope, so it is looked for among the recipients the server
    // was given.
    EXPECT_TRUE(peer.EnvelopeRecipients(2).contains(QStringLiteral("archivo@talvoran.example")));
}

// A failed send must cost the user nothing: the click returns false, one message says why, and the
// window stays open with its text.
TEST_F(FormHTMLTest, FailedSendKeepsTheComposerOpen) {
    SmtpPeer peer;
    Account(peer.Port(), QStringLiteral("TLS"));  // the server offers no STARTTLS
    dm->SendEmail(QStringLiteral("ana@cliente.example"), QStringLiteral("Asunto"), QStringLiteral("texto importante"),
                  QString());
    QPointer<TFormHTML> f = Composers().last();
    EXPECT_FALSE(f->ButtonEnviarClick());
    // Delivers any pending deletion first; without this, a composer already due to be freed would
    // still look alive in the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->MemoHTML->toPlainText(), QStringLiteral("texto importante"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("no ofrece STARTTLS"))) << messages[0].toStdString();
    EXPECT_EQ(peer.Count(), 0);
}

// The composer asks to be larger than a 1024×768 screen (and the test screen): it opens whole inside
// the screen, in front of the window that asked for it and belonging to it.
TEST_F(FormHTMLTest, TheComposerOpensWholeInsideTheScreen) {
    QWidget asking;
    asking.resize(400, 300);
    asking.show();
    asking.activateWindow();
    // The composer takes the active window as its parent, so the asking window has to be active
    // before SendEmail is called.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&asking));
    dm->SendEmail(QStringLiteral("ana@cliente.example"), QStringLiteral("Asunto"), QStringLiteral("cuerpo"), QString());
    ASSERT_EQ(Composers().size(), 1);
    TFormHTML& f = *Composers().last();
    EXPECT_EQ(f.parentWidget(), &asking);
    const QRect area = f.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(f.frameGeometry()))
        << f.frameGeometry().width() << "x" << f.frameGeometry().height() << " at " << f.frameGeometry().x() << ","
        << f.frameGeometry().y() << " on a screen of " << area.width() << "x" << area.height();
    // The composer is a child of a window on the stack. Deleted here, it leaves its parent's list
    // first, so the parent's destructor does not delete it again.
    delete &f;
}

// InstallMailServices fills the hook that scripts call. The hook takes its arguments in another
// order than the mail module's SendEmail: the attachment comes second, before subject and body.
// Each field is checked so that a swapped pair of strings, which the compiler would accept, shows
// up.
TEST_F(FormHTMLTest, ScriptAndMainWindowRequestsOpenTheComposer) {
    Account(25);
    InstallMailServices();
    // An empty hook stops the test here rather than failing in the call.
    ASSERT_TRUE(static_cast<bool>(ScriptServices().SendEmail));
    ScriptServices().SendEmail(QStringLiteral("ana@cliente.example"), QStringLiteral("/tmp/f.pdf"),
                               QStringLiteral("Factura"), QStringLiteral("<p>cuerpo</p>"));
    ASSERT_EQ(Composers().size(), 1);
    TFormHTML& f = *Composers().last();
    EXPECT_EQ(f.EditPara->text(), QStringLiteral("ana@cliente.example"));
    EXPECT_EQ(f.EditAsunto->text(), QStringLiteral("Factura"));
    EXPECT_EQ(f.AttachmentPaths(), QStringList{QStringLiteral("/tmp/f.pdf")});
    EXPECT_TRUE(f.GetHTML().contains(QStringLiteral("cuerpo")));
}

// Inside a host the composer is a plain child widget, and its lifetime is the host's: closing
// hides it, and destroying the host frees it. Its content panel can be moved into the host's
// layout while SetHTML and GetHTML go on working through the composer.
TEST_F(FormHTMLTest, EmbeddedInAHost) {
    // Held by a pointer so that the host can be destroyed in the middle of the test, while the
    // QPointer is still there to see the composer go with it.
    auto host = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(host.get());
    QPointer<TFormHTML> f = new TFormHTML(host.get());
    EXPECT_FALSE(f->isWindow());
    // A template editor takes the content and leaves the mail header out.
    layout->addWidget(f->PanelContainer);
    f->PanelHeader->setVisible(false);
    f->PanelButtons->setVisible(false);
    f->SetHTML(QStringLiteral("<p>Estimado [Nombre]:</p>"));
    EXPECT_TRUE(f->GetHTML().contains(QStringLiteral("Estimado [Nombre]:")));
    f->close();  // closing does not free an embedded composer
    // Had close() asked for a deferred delete, it would take effect here and the next check would
    // fail.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(f);
    host.reset();
    EXPECT_FALSE(f);
}

// Follows one massive mailing from start to end: the recipients text becomes a query, its rows
// feed the preview, the previewed row is sent as a test message, and the query's columns fill the
// field menu. The steps build on each other, so the recipients, subject and position set early are
// still in use further down.
TEST_F(FormHTMLTest, MassiveModeRecipientsPreviewAndFields) {
    SmtpPeer peer;
    Account(peer.Port());
    AddClients();
    QWidget host;
    host.resize(1040, 640);
    auto* f = new TFormHTML(&host);
    f->resize(1040, 640);
    f->SetMassiveMode();
    EXPECT_TRUE(f->PanelButtons->isHidden());
    EXPECT_TRUE(f->EditCC->isHidden());
    EXPECT_FALSE(f->PanelCamp->isHidden());
    EXPECT_FALSE(f->Ribbon->isTabVisible(TabOf(*f, f->dxRibbon1TabHTML)));
    // With no recipients there is nothing to preview; the tab appears once a recipients text has
    // been entered, as checked below.
    EXPECT_FALSE(f->Ribbon->isTabVisible(TabOf(*f, f->TabItemPreview)));

    // A bare table name stands for all its rows. A condition in parentheses after the name gets a
    // WHERE put before it, and that must happen once even when the same text is set again.
    f->EditPara->setText(QStringLiteral("CLIENTES"));
    EXPECT_EQ(f->RecipientsQueryText(), QStringLiteral("SELECT * FROM CLIENTES"));
    f->EditPara->setText(QStringLiteral("CLIENTES (Provincia = 'Madrid')"));
    EXPECT_EQ(f->RecipientsQueryText(), QStringLiteral("SELECT * FROM CLIENTES WHERE (Provincia = 'Madrid')"));
    f->EditPara->setText(f->EditPara->text());  // a later update inserts nothing more
    EXPECT_EQ(f->RecipientsQueryText(), QStringLiteral("SELECT * FROM CLIENTES WHERE (Provincia = 'Madrid')"));
    EXPECT_TRUE(f->Ribbon->isTabVisible(TabOf(*f, f->TabItemPreview)));

    // Names that are not columns stay in the text as typed. Matching is case-sensitive: in the
    // body below [Nombre] is replaced but [nombre] is not.
    f->EditAsunto->setText(QStringLiteral("Hola [Nombre], [Inexistente]"));
    f->SetHTML(QStringLiteral("<p>Estimado [Nombre] de [Provincia], [nombre] y [Otro].</p>"));
    f->AddAttachment(QStringLiteral("/tmp/oferta.pdf"), false);
    f->AddAttachment(QStringLiteral("/tmp/lista.pdf"), false);
    // Opening the preview page runs the query and merges its first row into the subject and body.
    f->Ribbon->setCurrentIndex(TabOf(*f, f->TabItemPreview));
    ASSERT_EQ(messages, QStringList());
    EXPECT_TRUE(f->PanelHeader->isHidden());
    EXPECT_FALSE(f->HTMLView->isHidden());
    EXPECT_EQ(f->LabelPara->text(), QStringLiteral("ana@cliente.example"));
    EXPECT_EQ(f->LabelAsunto->text(), QStringLiteral("Hola Ana Pérez & Hijos, [Inexistente]"));
    // The name's "&" must come out whole, so the value has to be merged as text and not as markup.
    EXPECT_EQ(f->HTMLView->toPlainText(), QStringLiteral("Estimado Ana Pérez & Hijos de Madrid, [nombre] y [Otro]."));
    EXPECT_EQ(f->dxBarEditPos->text(), QStringLiteral("1"));
    // Two of the three clients are in Madrid.
    EXPECT_EQ(f->dxBarStaticCount->text(), QStringLiteral(" de  2"));
    EXPECT_EQ(f->LabelAdjunto->text(), QStringLiteral("oferta.pdf, lista.pdf"));
    EXPECT_EQ(f->LabelAdjunto->toolTip(), QStringLiteral("/tmp/oferta.pdf;/tmp/lista.pdf"));
    host.grab().save(Shots() + QStringLiteral("/composer_preview.png"));
    // A subject without "[" stays as typed while the body is merged.
    f->EditAsunto->setText(QStringLiteral("Sin campos"));
    // Merges again without leaving the preview, so a subject changed meanwhile is picked up.
    f->DataSetOpExecute();
    EXPECT_EQ(f->LabelAsunto->text(), QStringLiteral("Sin campos"));
    EXPECT_TRUE(f->HTMLView->toPlainText().startsWith(QStringLiteral("Estimado Ana")));
    f->EditAsunto->setText(QStringLiteral("Hola [Nombre], [Inexistente]"));
    f->NavigatePreview(2);
    // The second row of the filtered result is Eva; Luis, between them in the table, is in Toledo.
    EXPECT_EQ(f->LabelPara->text(), QStringLiteral("eva@cliente.example"));
    EXPECT_EQ(f->dxBarEditPos->text(), QStringLiteral("2"));

    // The test message: the merged preview to the test address.
    f->AddAttachment(QStringLiteral("/tmp/no-se-envia.pdf"), false);  // not in the preview's list
    f->EditAdjunto->clear();
    // Rebuilds the preview from the emptied attachment list. The position is kept, which is why
    // the test message below still carries Eva's name.
    f->DataSetOpExecute();
    f->cxBarEditItemEmailTest->setText(QStringLiteral("prueba@talvoran.example"));
    EXPECT_TRUE(f->ButtonTestClick()) << messages.join(QLatin1Char(10)).toStdString();
    ASSERT_EQ(peer.Count(), 1);
    const QJsonObject d = peer.Inspect(1);
    EXPECT_EQ(Str(d.value("headers").toObject(), "Subject"), QStringLiteral("Hola Eva Gil, [Inexistente]"));
    // The whole list is compared: the test message must not reach the client in the preview, nor
    // the copy addresses of the account.
    EXPECT_EQ(peer.EnvelopeRecipients(1), QStringList{QStringLiteral("prueba@talvoran.example")});

    f->Ribbon->setCurrentIndex(TabOf(*f, f->dxRibbonEditor));
    EXPECT_FALSE(f->PanelHeader->isHidden());
    EXPECT_FALSE(f->HtmlEditor->isHidden());
    EXPECT_FALSE(f->PanelCamp->isHidden());
    host.grab().save(Shots() + QStringLiteral("/composer_massive.png"));

    // The field menu: one item per column; the chosen one goes where the caret is.
    f->ButtonInsertFieldClick();
    ASSERT_NE(f->PopupMenuFields, nullptr);
    QStringList items;
    for (QAction* a : f->PopupMenuFields->actions()) {
        items << a->text();
    }
    EXPECT_TRUE(items.contains(QStringLiteral("Nombre")) && items.contains(QStringLiteral("Email")));
    EXPECT_EQ(items.first(), QStringLiteral("ID_CLIENTES"));
    QTextCursor c = f->HtmlEditor->textCursor();
    // With the caret at the start, the field must land before "Estimado" and not at the end of the
    // text.
    c.movePosition(QTextCursor::Start);
    f->HtmlEditor->setTextCursor(c);
    for (QAction* a : f->PopupMenuFields->actions()) {
        if (a->text() == QLatin1String("Email")) {
            f->MenuItemFieldClick(a);
        }
    }
    EXPECT_TRUE(f->HtmlEditor->toPlainText().startsWith(QStringLiteral("[Email]Estimado")));

    f->ButtonComenzarClick();
    EXPECT_EQ(f->EditNumero->text(), QStringLiteral("0"));
}

// The recipients text is SQL typed by the user, and it must not change data. The four texts try a
// DELETE that contains a SELECT, a second statement after a full query, a second statement after a
// bare table name, and a DELETE behind a WITH clause.
TEST_F(FormHTMLTest, MassiveRecipientsRunOnlyAsOneReadOnlyQuery) {
    AddClients();
    const QString before = Peer(QStringLiteral("SELECT COUNT(*) FROM CLIENTES"));
    ASSERT_EQ(before, QStringLiteral("3"));
    for (const char* text : {"DELETE FROM CLIENTES WHERE ID_CLIENTES IN (SELECT ID_CLIENTES FROM CLIENTES)",
                             "SELECT * FROM CLIENTES; DELETE FROM CLIENTES", "CLIENTES; DELETE FROM CLIENTES",
                             "WITH x AS (SELECT 1) DELETE FROM CLIENTES"}) {
        SCOPED_TRACE(text);
        // Messages add up over the test, so they are cleared for each text to make the counts
        // below its own.
        messages.clear();
        TFormHTML f;
        f.SetMassiveMode();
        f.EditPara->setText(QString::fromUtf8(text));
        f.Ribbon->setCurrentIndex(TabOf(f, f.TabItemPreview));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains(QStringLiteral("Los destinatarios deben ser")) ||
                    messages[0].contains(QStringLiteral("no es válida")))
            << messages[0].toStdString();
        // A refused query must also leave the ribbon off the preview page, which would have no row
        // to show.
        EXPECT_NE(f.Ribbon->currentIndex(), TabOf(f, f.TabItemPreview));
        // The field menu needs the same query for its columns, so it must refuse too, with a
        // second message.
        f.ButtonInsertFieldClick();
        EXPECT_EQ(messages.size(), 2);
        EXPECT_EQ(Peer(QStringLiteral("SELECT COUNT(*) FROM CLIENTES")), before);
    }
}

// These texts are single statements that do something other than read rows: open a transaction,
// attach or write another database file, change a setting or load a library. Each must be refused
// with a Spanish message, and the database must end up exactly as it began.
TEST_F(FormHTMLTest, HostileRecipientsAreRefusedOnTheReaderInSpanish) {
    AddClients();
    // ATTACH and VACUUM INTO would both create this file, so its absence at the end shows that
    // neither ran.
    const QString copy = dir.filePath(QStringLiteral("copia.db"));
    struct Case {
        QString text;
        const char* says;
    };
    const Case cases[] = {
        // A text with "SELECT " is taken as it stands; here the word sits in a comment.
        {QStringLiteral("BEGIN -- SELECT "), "no se permite «BEGIN»"},
        {QStringLiteral("SAVEPOINT s /* SELECT */"), "no se permite «SAVEPOINT»"},
        {QStringLiteral("ATTACH '%1' AS o -- SELECT ").arg(copy), "no se permite «ATTACH»"},
        {QStringLiteral("PRAGMA query_only = 1 -- SELECT "), "no se permite «PRAGMA query_only»"},
        {QStringLiteral("VACUUM INTO '%1' -- SELECT ").arg(copy), "Los destinatarios deben ser"},
        {QStringLiteral("SELECT load_extension('libc.so.6') AS Email FROM CLIENTES"), "no se permite «load_extension»"},
    };
    const QString before = test::DatabaseState(data + QStringLiteral("DB.db"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        messages.clear();
        TFormHTML f;
        f.SetMassiveMode();
        f.EditPara->setText(c.text);
        f.Ribbon->setCurrentIndex(TabOf(f, f.TabItemPreview));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains(QString::fromUtf8(c.says))) << messages[0].toStdString();
        EXPECT_NE(f.Ribbon->currentIndex(), TabOf(f, f.TabItemPreview));
        // BEGIN or SAVEPOINT, had they run on this connection, would have left a transaction open.
        EXPECT_FALSE(dm->Connection.InTransaction());
    }
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(test::DatabaseState(data + QStringLiteral("DB.db")), before);
}

// The recursive part has no end condition and its x starts at 1 and grows, so x > 0 holds for each
// row and the query goes on until it is stopped. After the cancel, the same composer has to run an
// ordinary query.
TEST_F(FormHTMLTest, AnEndlessRecipientsQueryStopsAtCancelar) {
    AddClients();
    messages.clear();
    TFormHTML f;
    f.SetMassiveMode();
    f.EditPara->setText(
        QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                       "SELECT c.* FROM CLIENTES c, n WHERE x > 0"));
    // The progress window shows while the query runs; its "Cancelar" is pressed as soon as it is there.
    int seen = 0;
    // The page change further down does not return until the query ends, so the button has to be
    // pressed from a timer, which fires while the progress window keeps events moving.
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* p = qobject_cast<QProgressDialog*>(w);
                p && p->objectName() == QLatin1String("QueryProgress") && p->isVisible()) {
                // Counted to prove that the window really appeared; otherwise a query that ended
                // for another reason could pass for a cancelled one.
                ++seen;
                p->cancel();
            }
        }
    });
    press.start(20);
    f.Ribbon->setCurrentIndex(TabOf(f, f.TabItemPreview));
    press.stop();
    EXPECT_GE(seen, 1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("La consulta se ha cancelado."))) << messages[0].toStdString();
    EXPECT_NE(f.Ribbon->currentIndex(), TabOf(f, f.TabItemPreview));
    // The window is gone and the reader answers the next query.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(qobject_cast<QProgressDialog*>(w) && w->isVisible());
    }
    messages.clear();
    f.EditPara->setText(QStringLiteral("CLIENTES"));
    f.Ribbon->setCurrentIndex(TabOf(f, f.TabItemPreview));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(f.Ribbon->currentIndex(), TabOf(f, f.TabItemPreview));
}

// Covers the dialog's three results: a picture in the text, a background for the whole body and a
// background for a table cell. The HTML saved after each step is compared with the next, so that
// refused or empty input is seen to change nothing.
TEST_F(FormHTMLTest, ImageDialog) {
    TFormHTML f;
    f.resize(940, 640);
    f.SetHTML(QStringLiteral("<p>texto</p>"));
    // Fills in and accepts a new dialog for each picture. The last argument names the alignment
    // button to check, and null leaves the dialog's default.
    auto insert = [&](const QString& file, const QString& url, QRadioButton* TAddImageForm::*align) {
        auto* d = new TAddImageForm(&f);
        // The editor is set before FillElements, which lists the elements around that editor's
        // caret.
        d->HtmlEditor = f.HtmlEditor;
        d->FillElements();
        d->FileNameEdit->setText(file);
        d->UrlEdit->setText(url);
        if (align) {
            (d->*align)->setChecked(true);
        }
        const QString source = d->ImageSource();
        d->ButtonOKClick();
        return source;
    };
    EXPECT_EQ(insert({}, QStringLiteral("web.example/a.png"), nullptr), QStringLiteral("http://web.example/a.png"));
    EXPECT_EQ(insert({}, QStringLiteral("https://web.example/b.png"), nullptr),
              QStringLiteral("https://web.example/b.png"));
    EXPECT_EQ(insert(QStringLiteral("C:\\fotos\\c.png"), {}, &TAddImageForm::RadioLeft),
              QStringLiteral("file://C:/fotos/c.png"));
    EXPECT_EQ(insert(QStringLiteral("file:///tmp/d.png"), {}, nullptr), QStringLiteral("file:///tmp/d.png"));
    const QString html = f.GetHTML();
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"http://web.example/a.png\""))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"https://web.example/b.png\"")));
    EXPECT_TRUE(html.contains(QStringLiteral("float: left"))) << html.toStdString();
    EXPECT_EQ(insert({}, {}, nullptr), QStringLiteral("http://"));  // both empty: nothing inserted
    EXPECT_EQ(f.GetHTML(), html);

    // "Fondo": the element list holds the caret's block and its ancestors; the body gets the picture.
    auto* d = new TAddImageForm(&f);
    d->HtmlEditor = f.HtmlEditor;
    d->FillElements();
    QStringList elements;
    for (int i = 0; i < d->ElementCombo->count(); ++i) {
        elements << d->ElementCombo->itemText(i);
    }
    // Ordered from the innermost element outwards, so here index 0 is the paragraph and index 1
    // the body.
    EXPECT_EQ(elements, (QStringList{"p", "body"}));
    d->RadioBackground->setChecked(true);
    EXPECT_FALSE(d->ElementCombo->isHidden());
    // A paragraph cannot carry one in the editor's document: refused in Spanish, nothing changes.
    d->ElementCombo->setCurrentIndex(0);
    d->UrlEdit->setText(QStringLiteral("https://web.example/fondo.png"));
    // The refusal is an exception thrown out of the click, and the dialog stays usable: the same
    // one is accepted below with the body chosen.
    EXPECT_THROW(d->ButtonOKClick(), std::runtime_error);
    EXPECT_EQ(f.GetHTML(), html);
    d->ElementCombo->setCurrentIndex(1);
    d->UrlEdit->setText(QStringLiteral("https://web.example/fondo.png"));
    d->show();
    d->grab().save(Shots() + QStringLiteral("/add_image.png"));
    d->ButtonOKClick();
    const QString withBackground = f.GetHTML();
    EXPECT_TRUE(withBackground.contains(QStringLiteral("background-image: url('https://web.example/fondo.png');")))
        << withBackground.toStdString();
    // A table cell keeps its picture as the cell's background.
    TFormHTML t;
    t.SetHTML(QStringLiteral("<table><tr><td>celda</td></tr></table>"));
    QTextCursor in = t.HtmlEditor->textCursor();
    // Qt keeps an empty block before a table that opens a document, so position 0 is outside it
    // and 1 is in the first cell.
    in.setPosition(1);
    t.HtmlEditor->setTextCursor(in);
    auto* cellDialog = new TAddImageForm(&t);
    cellDialog->HtmlEditor = t.HtmlEditor;
    cellDialog->FillElements();
    QStringList cellElements;
    for (int i = 0; i < cellDialog->ElementCombo->count(); ++i) {
        cellElements << cellDialog->ElementCombo->itemText(i);
    }
    EXPECT_EQ(cellElements, (QStringList{"p", "td", "tr", "table", "body"}));
    cellDialog->RadioBackground->setChecked(true);
    // Index 1 is the "td" of the list checked above.
    cellDialog->ElementCombo->setCurrentIndex(1);
    cellDialog->UrlEdit->setText(QStringLiteral("web.example/celda.png"));
    cellDialog->ButtonOKClick();
    // A cell keeps its picture in the tag's background attribute, unlike the body, whose picture
    // goes into the style of a surrounding div.
    EXPECT_TRUE(t.GetHTML().contains(QStringLiteral("<td background=\"http://web.example/celda.png\"")))
        << t.GetHTML().toStdString();

    // What GetHTML wrote comes back with its background and its content.
    TFormHTML g;
    // Loading must turn the outer div back into the body's background. If it stayed in the content
    // as well, each save and load would wrap the text once more, and the count below would be 2.
    g.SetHTML(withBackground);
    EXPECT_TRUE(g.GetHTML().startsWith(
        QStringLiteral("<div style=\"background-image: url('https://web.example/fondo.png');\">")))
        << g.GetHTML().toStdString();
    EXPECT_EQ(g.GetHTML().count(QStringLiteral("background-image")), 1);
    EXPECT_EQ(g.HtmlEditor->toPlainText(), f.HtmlEditor->toPlainText());
}

}  // namespace
}  // namespace vx
