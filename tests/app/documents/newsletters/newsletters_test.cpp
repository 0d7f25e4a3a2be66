// Newsletters offscreen over a copy of the delivered database: the list, the campaign editor and
// sending runs to the loopback SMTP server, every message read back with python's e-mail parser.
// The run's pauses and the form's timers are manual, fired by the tests.
#include "app/documents/newsletters/form_mailings.h"

#include "app/core/mail/form_html.h"
#include "app/core/mail/mail_fixture.h"
#include "platform/ui/dataset_model.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>

namespace vx {
namespace {

using test::SmtpPeer;
using test::Str;

// Gives the folder for the saved pictures and creates it when absent, so callers can append a file
// name and save at once.
QString Shots() {
    const QString dir = QStringLiteral(VX_BINARY_DIR "/screenshots/newsletters");
    QDir().mkpath(dir);
    return dir;
}

// Shared fixture: each test writes its clients and campaigns straight into the database, opens the
// list, drives the one form reached through it, and then reads the result back from the table and
// from the SMTP peer. The base fixture supplies dir, dm, messages, Account and Peer.
class NewslettersTest : public test::MailModuleTest {
protected:
    void SetUp() override {
        // The base must be set up first, because the path below is built from its dir.
        test::MailModuleTest::SetUp();
        // Each message of a campaign goes on a connection of its own: keep the tests' runs short.
        file = dir.filePath(QStringLiteral("boletín.pdf"));
        QFile out(file);
        // A fatal failure here makes gtest skip the test body, so no test runs without its
        // attachment. The local QFile flushes and closes when SetUp returns, before a form reads
        // the file.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("%PDF-1.4 boletin\n");
    }
    void TearDown() override {
        // The list has to go while the base fixture is still set up. Left to the member's
        // destructor, it would outlive the base's TearDown.
        list.reset();
        test::MailModuleTest::TearDown();
    }

    // Factory handed to the list in place of real timers, so no step of a run or of the form
    // happens until a test fires it. Ownership goes to whoever asked for the timer; the vector
    // keeps a plain pointer, good only as long as that owner keeps the timer.
    ui::TimerFactory Manual() {
        return [this](int ms) {
            auto t = std::make_unique<ui::ManualTimer>(ms);
            timers.push_back(t.get());
            return t;
        };
    }
    // Builds the list with manual timers and loads its rows. Campaigns added afterwards need
    // another ActionRefrescarExecute before Select can find them.
    void OpenList() {
        list = std::make_unique<TVxDBFormListMailings>(nullptr, Manual());
        list->ActionRefrescarExecute();
    }
    // Needs an open list: both pointers are followed without a check, and Composer() goes through
    // here too.
    TVxDBFormMailings& Form() { return *list->FormMailings(); }
    TFormHTML& Composer() { return *Form().Composer; }
    // Moves the list to the campaign with key id.
    void Select(const QString& id) {
        // A failed assertion leaves only this helper, not the calling test, which then goes on
        // with the list wherever it stands.
        ASSERT_TRUE(list->QueryMaster.Locate(QStringLiteral("ID_MAILINGS"), QVariantList{id}, 0)) << id.toStdString();
        // Brings ActionEnviar's enabled state in line with the row just reached, since the tests
        // check it right after selecting.
        list->UpdateEnviar();
    }
    // Fires the run's pauses until it has ended.
    void RunToEnd() {
        // Each Fire ends one pause and lets the run take its next step. The limit of 100 turns a
        // run that never ends into a failure instead of a hang; the campaigns here have at most
        // six rows.
        for (int i = 0; i < 100 && Form().Run() && Form().Run()->Running(); ++i) {
            ASSERT_TRUE(static_cast<ui::ManualTimer&>(Form().Run()->Timer()).Fire());
        }
        // Run() is followed unchecked here, so call this only after Enviar has really started a
        // run.
        ASSERT_FALSE(Form().Run()->Running());
    }
    // Exactly one step, for tests that act in the middle of a run. The cast holds because the list
    // was given Manual(), which makes nothing but ManualTimer objects.
    void FireRun() { ASSERT_TRUE(static_cast<ui::ManualTimer&>(Form().Run()->Timer()).Fire()); }
    // Aceptar and Cancelar do not close the form by themselves: the click's outcome waits for this
    // timer. After a sending run the same timer brings the completion message, so tests check
    // messages both before and after firing it.
    void FireResult() {
        auto& t = static_cast<ui::ManualTimer&>(Form().TimerModalResult());
        ASSERT_TRUE(t.Fire());
    }
    // Each row is "name|address|province" and needs both bars, because three fields are read. An
    // empty field is kept by split: "Sin correo||Madrid" gives a client with an empty address.
    void AddClients(const QStringList& rows) {
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList f = rows[i].split(QLatin1Char('|'));
            dm->Connection.ExecSQL(QStringLiteral("INSERT INTO CLIENTES (ID_CLIENTES, Nombre, Email, Provincia) "
                                                  "VALUES (?1, ?2, ?3, ?4)"),
                                   {QStringLiteral("%1").arg(i + 1, 6, 10, QLatin1Char('0')), f[0], f[1], f[2]});
        }
    }
    // Name, subject and date are the same for every campaign, so tests tell them apart by key. The
    // subject holds a field placeholder, which lets the sending tests check that it is filled in
    // per recipient.
    void AddCampaign(const QString& id, const QString& to, int sent, int finished, const QString& message,
                     const QString& files = {}) {
        dm->Connection.ExecSQL(
            QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS, Nombre, Asunto, Fecha, Destinatarios, Enviados, "
                           "Finalizado, Adjuntos, Mensaje) VALUES (?1, 'Primavera', 'Hola [Nombre]', '2026-03-01', "
                           "?2, ?3, ?4, ?5, ?6)"),
            {id, to, sent, finished, files, message});
    }
    // Reads the campaign from the table instead of asking the form, which proves that it was
    // saved. Several columns come back joined by bars, as in "5|1" for Enviados and Finalizado.
    QString Stored(const QString& id, const char* columns) {
        return Peer(QStringLiteral("SELECT %1 FROM MAILINGS WHERE ID_MAILINGS = '%2'").arg(QLatin1String(columns), id));
    }
    // The texts of the message's text parts, concatenated.
    static QString Texts(const QJsonObject& message) {
        QList<QJsonObject> leaves;
        test::Leaves(message.value(QStringLiteral("tree")).toObject(), leaves);
        QString out;
        for (const QJsonObject& l : leaves) {
            out += Str(l, "text");
        }
        return out;
    }
    // Names of the attached parts in the order of the message tree. Body parts carry no file name
    // and are passed over.
    static QStringList Files(const QJsonObject& message) {
        QList<QJsonObject> leaves;
        test::Leaves(message.value(QStringLiteral("tree")).toObject(), leaves);
        QStringList out;
        for (const QJsonObject& l : leaves) {
            if (!Str(l, "filename").isEmpty()) {
                out << Str(l, "filename");
            }
        }
        return out;
    }

    // Full path of the small PDF written in SetUp. Its accented name must survive both the stored
    // campaign and the sent message.
    QString file;
    // Borrowed pointers to the timers handed out by Manual().
    std::vector<ui::ManualTimer*> timers;
    std::unique_ptr<TVxDBFormListMailings> list;
};

TEST_F(NewslettersTest, ListShowsCampaignsAndOffersSendingOnlyUnfinishedOnes) {
    // Both campaigns carry the same date, so the order checked below cannot come from the date
    // alone.
    AddCampaign(QStringLiteral("0001"), QStringLiteral("CLIENTES"), 3, 1, QStringLiteral("<p>a</p>"));
    AddCampaign(QStringLiteral("0002"), QStringLiteral("CLIENTES"), 1, 0, QStringLiteral("<p>b</p>"));
    // Registration comes first, so that the class can then be found by its name.
    RegisterNewsletterClasses();
    std::unique_ptr<QWidget> byName(CreateListFormByName(QStringLiteral("TVxDBFormListMailings")));
    EXPECT_TRUE(dynamic_cast<TVxDBFormListMailings*>(byName.get()));
    // Released before OpenList, so that the rest of the test works with a single list.
    byName.reset();

    OpenList();
    EXPECT_EQ(list->windowTitle(), QStringLiteral("Envío de noticias"));
    EXPECT_EQ(Form().windowTitle(), QStringLiteral("Envío de noticias"));
    EXPECT_EQ(Form().TagString, QStringLiteral("FormMailings"));
    QAbstractItemModel* model = list->wwDataGrid->model();
    QStringList titles;
    for (int c = 0; c < model->columnCount(); ++c) {
        titles << model->headerData(c, Qt::Horizontal).toString();
    }
    // One comparison of the joined titles covers their number, order and wording.
    EXPECT_EQ(titles.join(QLatin1Char(',')),
              QStringLiteral("Código,Fecha,Nombre,Asunto,Destinatarios,Enviados,Finalizado"));
    // Newest first; "Finalizado" a check box, ticked only for 1.
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("0002"));
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("01/03/2026"));
    EXPECT_EQ(model->index(0, 6).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(model->index(1, 6).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // The column shows its check box alone, without the stored number beside it.
    EXPECT_TRUE(model->index(1, 6).data().toString().isEmpty());

    EXPECT_TRUE(list->ActionEnviar->isVisible());
    Select(QStringLiteral("0002"));
    EXPECT_TRUE(list->ActionEnviar->isEnabled());
    Select(QStringLiteral("0001"));
    EXPECT_FALSE(list->ActionEnviar->isEnabled());
    // Calling the method directly bypasses the disabled action, so this tests the method's own
    // refusal.
    list->ActionEnviarExecute();  // a finished campaign is not opened for sending
    EXPECT_FALSE(Form().isVisible());
}

TEST_F(NewslettersTest, CampaignIsEditedThroughTheComposerAndSavedBack) {
    OpenList();
    list->DataSetInsert1->trigger();
    ASSERT_TRUE(Form().isVisible());
    EXPECT_FALSE(Form().SendMode());
    EXPECT_EQ(Composer().EditNumero->text(), QStringLiteral("0"));
    EXPECT_EQ(Composer().EditFecha->date(), QDate::currentDate());
    EXPECT_EQ(Form().ButtonAceptar->text(), QStringLiteral("Aceptar"));
    EXPECT_TRUE(Composer().PanelCamp->isVisible());
    Composer().EditNombre->setText(QStringLiteral("Otoño"));
    // Recipients are given here as a table name with a condition in parentheses. The sending tests
    // also use a bare table name and a full SELECT.
    Composer().EditPara->setText(QStringLiteral("CLIENTES (Provincia = 'Madrid')"));
    Composer().EditAsunto->setText(QStringLiteral("Novedades para [Nombre]"));
    Composer().SetHTML(QStringLiteral("<p>Estimado <b>[Nombre]</b>:</p>"));
    Composer().AddAttachment(file, false);
    // The test never creates this file: only its path is stored and read back.
    Composer().AddAttachment(QStringLiteral("/tmp/otro.txt"), false);
    Form().ButtonAceptar->click();
    FireResult();
    EXPECT_FALSE(Form().isVisible());
    // The first campaign added gets the key 0001. Attachments are stored as full paths joined by a
    // semicolon, in the order they were added.
    EXPECT_EQ(Stored(QStringLiteral("0001"), "Nombre, Destinatarios, Asunto, Enviados, Finalizado, Adjuntos"),
              QStringLiteral("Otoño|CLIENTES (Provincia = 'Madrid')|Novedades para [Nombre]|0|0|") + file +
                  QStringLiteral(";/tmp/otro.txt"));
    // The first ten characters are the ISO date, so a time stored after it would not matter.
    EXPECT_EQ(Stored(QStringLiteral("0001"), "substr(Fecha, 1, 10)"), QDate::currentDate().toString(Qt::ISODate));
    const QString html = Stored(QStringLiteral("0001"), "Mensaje");
    // The editor may write its own markup around the text, so the test asks only for the
    // placeholder in one piece and for some closing tag, not for the exact HTML.
    EXPECT_TRUE(html.contains(QLatin1String("[Nombre]")) && html.contains(QLatin1String("</"))) << html.toStdString();

    // Opened again: every field back in the composer, the attachments by file name.
    list->DataSetEdit1->trigger();
    ASSERT_TRUE(Form().isVisible());
    EXPECT_EQ(Composer().EditNombre->text(), QStringLiteral("Otoño"));
    EXPECT_EQ(Composer().EditAsunto->text(), QStringLiteral("Novedades para [Nombre]"));
    ASSERT_EQ(Composer().EditAdjunto->count(), 2);
    EXPECT_EQ(Composer().EditAdjunto->item(0)->text(), QStringLiteral("boletín.pdf"));
    // The list box shows bare file names, while the composer still holds the full paths that
    // saving needs.
    EXPECT_EQ(Composer().AttachmentPaths(), (QStringList{file, QStringLiteral("/tmp/otro.txt")}));
    EXPECT_FALSE(Composer().bPlainText);
    EXPECT_TRUE(Composer().HtmlEditor->toPlainText().contains(QLatin1String("Estimado [Nombre]:")));
    Form().ButtonCancelar->click();
    FireResult();
    EXPECT_FALSE(Form().isVisible());
}

TEST_F(NewslettersTest, PlainTextCampaignKeepsItsTextAndCounterStartsOver) {
    // The message has no tags, which is what makes the composer open it as plain text. It starts
    // as finished with 4 sent, so the reset to 0 and 0 can be seen.
    AddCampaign(QStringLiteral("0001"), QStringLiteral("CLIENTES"), 4, 1,
                QStringLiteral("Hola [Nombre], sin etiquetas"));
    OpenList();
    Select(QStringLiteral("0001"));
    list->DataSetEdit1->trigger();
    ASSERT_TRUE(Form().isVisible());
    EXPECT_TRUE(Composer().bPlainText);
    EXPECT_EQ(Composer().MemoHTML->toPlainText(), QStringLiteral("Hola [Nombre], sin etiquetas"));
    QTabWidget* ribbon = Composer().Ribbon;
    EXPECT_EQ(ribbon->tabText(ribbon->currentIndex()), QStringLiteral("Inicio"));
    Composer().MemoHTML->setPlainText(QStringLiteral("Hola [Nombre], cambiado"));
    Composer().ButtonComenzar->click();
    Form().ButtonAceptar->click();
    FireResult();
    // The memo's text, not the hidden editor's, and "Comenzar de cero" makes the campaign new again.
    EXPECT_EQ(Stored(QStringLiteral("0001"), "Mensaje, Enviados, Finalizado"),
              QStringLiteral("Hola [Nombre], cambiado|0|0"));
}

TEST_F(NewslettersTest, ResumedCampaignSendsEachRemainingRowItsOwnMessage) {
    SmtpPeer peer;
    Account(peer.Port());
    // Luis lives in Toledo, so the condition leaves Ana, Eva, Pío, Sara and Juan. With 2 already
    // sent, the run must begin at Pío, the third match, and send three messages. The ampersand in
    // his name tests the escaping.
    AddClients(
        {QStringLiteral("Ana|ana@cliente.example|Madrid"), QStringLiteral("Luis|luis@cliente.example|Toledo"),
         QStringLiteral("Eva|eva@cliente.example|Madrid"), QStringLiteral("Pío & Hijos|pio@cliente.example|Madrid"),
         QStringLiteral("Sara|sara@cliente.example|Madrid"), QStringLiteral("Juan|juan@cliente.example|Madrid")});
    AddCampaign(QStringLiteral("0001"), QStringLiteral("CLIENTES (Provincia = 'Madrid')"), 2, 0,
                QStringLiteral("<p>Querido [Nombre]:</p>"), file);
    OpenList();
    Select(QStringLiteral("0001"));
    // Opens the form in send mode: the preview tab is in front, the editing tab is hidden, and the
    // recipient shown is the next one to be served.
    list->ActionEnviarExecute();
    ASSERT_TRUE(Form().isVisible());
    EXPECT_FALSE(Form().bSend);  // only while the list opened it
    ASSERT_TRUE(Form().SendMode());
    EXPECT_EQ(TVxDBFormMailings::Current(), &Form());
    EXPECT_EQ(Form().ButtonAceptar->text(), QStringLiteral("Enviar"));
    QTabWidget* ribbon = Composer().Ribbon;
    EXPECT_EQ(ribbon->currentWidget(), Composer().TabItemPreview);
    EXPECT_EQ(ribbon->tabText(ribbon->currentIndex()), QStringLiteral("Envío"));
    EXPECT_FALSE(ribbon->isTabVisible(ribbon->indexOf(Composer().dxRibbonEditor)));
    EXPECT_FALSE(Composer().cxBarEditItemEmailTest->isEnabled());
    EXPECT_FALSE(Composer().findChild<QToolButton*>(QStringLiteral("ButtonNext"))->isEnabled());
    // Five rows meet the condition; the first not yet done is the third.
    EXPECT_EQ(Composer().dxBarEditPos->text(), QStringLiteral("3"));
    EXPECT_EQ(Composer().LabelPara->text(), QStringLiteral("pio@cliente.example"));
    Form().grab().save(Shots() + QStringLiteral("/form_mailings_send.png"));

    Form().ButtonAceptar->click();
    EXPECT_FALSE(Form().ButtonAceptar->isEnabled());
    EXPECT_FALSE(Form().close());  // refused while the run goes, and so is closing the list
    EXPECT_FALSE(list->close());
    RunToEnd();
    EXPECT_TRUE(Form().ButtonAceptar->isEnabled());
    // The counter goes on from the stored 2: three more rows make 5, not 3.
    EXPECT_EQ(Composer().EditNumero->text(), QStringLiteral("5"));
    // Fatal on purpose, because the loop below reads messages 1 to 3.
    ASSERT_EQ(peer.Count(), 3);
    const QStringList expected[] = {{QStringLiteral("pio@cliente.example"), QStringLiteral("Pío & Hijos")},
                                    {QStringLiteral("sara@cliente.example"), QStringLiteral("Sara")},
                                    {QStringLiteral("juan@cliente.example"), QStringLiteral("Juan")}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The peer numbers its messages from one, the expected array from zero.
        const QJsonObject m = peer.Inspect(i + 1);
        const QJsonObject headers = m.value(QStringLiteral("headers")).toObject();
        // Nobody learns another recipient's address, nor the configuration's copy addresses.
        EXPECT_EQ(peer.EnvelopeRecipients(i + 1), QStringList{expected[i][0]});
        EXPECT_EQ(Str(headers, "To"), expected[i][0]);
        EXPECT_FALSE(headers.contains(QStringLiteral("Cc")));
        EXPECT_FALSE(headers.contains(QStringLiteral("Bcc")));
        // The subject is not HTML, so it carries the name as it stands, "Pío & Hijos", while the
        // body must hold it as "Pío &amp; Hijos".
        EXPECT_EQ(Str(headers, "Subject"), QStringLiteral("Hola ") + expected[i][1]);
        // The row's values are text in the HTML body, never markup.
        EXPECT_TRUE(Texts(m).contains(QStringLiteral("Querido ") + expected[i][1].toHtmlEscaped() + QLatin1Char(':')))
            << Texts(m).toStdString();
        EXPECT_EQ(Files(m), QStringList{QStringLiteral("boletín.pdf")});
        EXPECT_TRUE(m.value(QStringLiteral("defects")).toArray().isEmpty());
    }
    // The run has ended, but its completion message waits for the result timer. An entry at this
    // point would be a sending error.
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    FireResult();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Envío completado")});
    Form().grab().save(Shots() + QStringLiteral("/form_mailings_sent.png"));

    // Closing saves the counters; the finished campaign is no longer offered for sending.
    EXPECT_TRUE(Form().close());
    EXPECT_EQ(Stored(QStringLiteral("0001"), "Enviados, Finalizado"), QStringLiteral("5|1"));
    EXPECT_EQ(TVxDBFormMailings::Current(), nullptr);
    EXPECT_FALSE(list->ActionEnviar->isEnabled());
}

TEST_F(NewslettersTest, RefusedAndEmptyAddressesDoNotStopTheOthers) {
    SmtpPeer peer;
    Account(peer.Port());
    // Four rows, one of each kind: accepted, refused by the server, without an address, accepted.
    // Two messages must arrive, and Eva's shows that the run got past both bad rows.
    AddClients({QStringLiteral("Ana|ana@cliente.example|Madrid"),
                QStringLiteral("Rita|rechazado@cliente.example|Madrid"), QStringLiteral("Sin correo||Madrid"),
                QStringLiteral("Eva|eva@cliente.example|Madrid")});
    AddCampaign(QStringLiteral("0001"), QStringLiteral("CLIENTES"), 0, 0, QStringLiteral("Texto para [Nombre]"));
    OpenList();
    Select(QStringLiteral("0001"));
    list->ActionEnviarExecute();
    Form().ButtonAceptar->click();
    RunToEnd();
    ASSERT_EQ(peer.Count(), 2);
    EXPECT_EQ(peer.EnvelopeRecipients(1), QStringList{QStringLiteral("ana@cliente.example")});
    EXPECT_EQ(peer.EnvelopeRecipients(2), QStringList{QStringLiteral("eva@cliente.example")});
    // A plain-text campaign goes as plain text.
    EXPECT_EQ(Str(peer.Inspect(2).value(QStringLiteral("tree")).toObject(), "type"), QStringLiteral("text/plain"));
    EXPECT_EQ(Texts(peer.Inspect(2)).trimmed(), QStringLiteral("Texto para Eva"));
    // The row without an address is skipped without being a failure, so Rita's is the only entry.
    // Row counts from one, which makes her row 2.
    ASSERT_EQ(Form().Failures().size(), 1);
    EXPECT_EQ(Form().Failures()[0].Row, 2);
    EXPECT_EQ(Form().Failures()[0].Address, QStringLiteral("rechazado@cliente.example"));
    // The failures are reported as soon as the run ends, in one message that names the row, the
    // address and the server's reply code. The completion message follows only when the result
    // timer fires.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QLatin1String("Fila 2 (rechazado@cliente.example)"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QLatin1String("550"))) << messages[0].toStdString();
    EXPECT_TRUE(vxMessagePicture(MsgKind::Error, QStringLiteral("Talvoran"), messages[0])
                    .save(Shots() + QStringLiteral("/message_failures.png")));
    FireResult();
    EXPECT_EQ(messages.last(), QStringLiteral("Envío completado"));
    // Every row counts as done, the one without an address too.
    EXPECT_EQ(Composer().EditNumero->text(), QStringLiteral("4"));
    EXPECT_TRUE(Form().close());
    EXPECT_EQ(Stored(QStringLiteral("0001"), "Enviados, Finalizado"), QStringLiteral("4|1"));
}

TEST_F(NewslettersTest, CancelDuringTheRunStopsAfterTheRowItSees) {
    SmtpPeer peer;
    Account(peer.Port());
    AddClients({QStringLiteral("Ana|ana@cliente.example|Madrid"), QStringLiteral("Luis|luis@cliente.example|Madrid"),
                QStringLiteral("Eva|eva@cliente.example|Madrid"), QStringLiteral("Sara|sara@cliente.example|Madrid")});
    // Recipients can also be a whole SELECT. Its ORDER BY fixes the row order, on which both the
    // stop after Luis and the later start at Eva depend.
    AddCampaign(QStringLiteral("0001"), QStringLiteral("SELECT * FROM CLIENTES ORDER BY ID_CLIENTES"), 0, 0,
                QStringLiteral("<p>[Nombre]</p>"));
    OpenList();
    Select(QStringLiteral("0001"));
    list->ActionEnviarExecute();
    Form().ButtonAceptar->click();
    FireRun();  // row 1
    EXPECT_EQ(peer.Count(), 1);
    EXPECT_EQ(Form().Run()->Timer().Interval(), 1000);  // one recipient a second at most
    // Cancelar does two things here: it asks the run to stop, and it asks the form to close
    // through the result timer.
    Form().ButtonCancelar->click();
    FireResult();  // the close this asks for is refused while the run goes
    EXPECT_TRUE(Form().isVisible());
    RunToEnd();  // row 2 still goes, then the run stops
    EXPECT_EQ(peer.Count(), 2);
    EXPECT_EQ(peer.EnvelopeRecipients(2), QStringList{QStringLiteral("luis@cliente.example")});
    EXPECT_TRUE(Form().ButtonAceptar->isEnabled());
    // A stopped run gives no completion message and leaves the form open, so the user can still
    // see how far it got.
    FireResult();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();  // no completion
    EXPECT_TRUE(Form().isVisible());
    EXPECT_EQ(Composer().EditNumero->text(), QStringLiteral("2"));
    EXPECT_TRUE(Form().close());
    // The counter is saved as 2 but the campaign stays unfinished, which is what allows it to be
    // sent again.
    EXPECT_EQ(Stored(QStringLiteral("0001"), "Enviados, Finalizado"), QStringLiteral("2|0"));

    // Sent again, the campaign resumes at row 3.
    Select(QStringLiteral("0001"));
    list->ActionEnviarExecute();
    EXPECT_EQ(Composer().LabelPara->text(), QStringLiteral("eva@cliente.example"));
    Form().ButtonAceptar->click();
    RunToEnd();
    // The peer counts over both runs: two messages before the stop and two after. Message 3 is
    // therefore the first of the second run, and nobody gets a second copy.
    EXPECT_EQ(peer.Count(), 4);
    EXPECT_EQ(peer.EnvelopeRecipients(3), QStringList{QStringLiteral("eva@cliente.example")});
    EXPECT_TRUE(Form().close());
    EXPECT_EQ(Stored(QStringLiteral("0001"), "Enviados, Finalizado"), QStringLiteral("4|1"));
}

TEST_F(NewslettersTest, RecipientsThatCannotBeReadAreReportedAndNothingRuns) {
    // Each case pairs a recipients text with a fragment of the message it must produce.
    const struct {
        const char* to;
        const char* says;
    } cases[] = {
        {"PROVINCIAS", "Email"},                                              // rows without an address column
        {"SELECT 'a@b.example' AS Email; DELETE FROM CLIENTES", "una sola"},  // refused before it runs
        {"", "La campaña no tiene destinatarios."},
    };
    // The one client is the witness for the second case: its row must still be there after the
    // DELETE in the recipients text has been refused.
    AddClients({QStringLiteral("Ana|ana@cliente.example|Madrid")});
    OpenList();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        // Every case starts afresh: old messages are dropped, the table is emptied so that key
        // 0001 can be used again, and the open list is refreshed to see the new row.
        messages.clear();
        dm->Connection.ExecSQL(QStringLiteral("DELETE FROM MAILINGS"));
        AddCampaign(QStringLiteral("0001"), QString::fromUtf8(c.to), 0, 0, QStringLiteral("<p>x</p>"));
        list->ActionRefrescarExecute();
        Select(QStringLiteral("0001"));
        list->ActionEnviarExecute();
        ASSERT_TRUE(Form().isVisible());
        // The complaint comes when the form opens for sending, before Enviar is pressed.
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_TRUE(messages.join(QLatin1Char('\n')).contains(QString::fromUtf8(c.says)));
        EXPECT_EQ(Form().Recipients(), nullptr);
        // Without recipients the click must start nothing: there is still no run, and the button
        // stays enabled.
        Form().ButtonAceptar->click();
        EXPECT_EQ(Form().Run(), nullptr);
        EXPECT_TRUE(Form().ButtonAceptar->isEnabled());
        EXPECT_TRUE(Form().close());
        // Closing the form after the failure must leave the campaign as it was, unsent and
        // unfinished.
        EXPECT_EQ(Stored(QStringLiteral("0001"), "Enviados, Finalizado"), QStringLiteral("0|0"));
        EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM CLIENTES")), QStringLiteral("1"));
    }
}

// Checks only that the pictures can be saved; what they show is left to the eye. One unfinished
// and one finished campaign put both check box states in the list.
TEST_F(NewslettersTest, Pictures) {
    AddClients({QStringLiteral("Ana|ana@cliente.example|Madrid")});
    AddCampaign(QStringLiteral("0001"), QStringLiteral("CLIENTES"), 0, 0, QStringLiteral("<p>Querido [Nombre]:</p>"),
                file);
    AddCampaign(QStringLiteral("0002"), QStringLiteral("CLIENTES"), 1, 1, QStringLiteral("<p>b</p>"));
    OpenList();
    list->resize(1000, 420);
    list->show();
    // Lets Qt handle the pending show and layout events, so that the grab takes the window in its
    // final size.
    QApplication::processEvents();
    EXPECT_TRUE(list->grab().save(Shots() + QStringLiteral("/list_mailings.png")));
    Select(QStringLiteral("0001"));
    list->DataSetEdit1->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(Form().grab().save(Shots() + QStringLiteral("/form_mailings_edit.png")));
    Form().close();
}

}  // namespace
}  // namespace vx
