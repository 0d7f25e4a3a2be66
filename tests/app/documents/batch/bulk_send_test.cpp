// Bulk e-mailing of documents: the run driven step by step by a manual timer, the messages read back
// from the loopback SMTP server with python's e-mail parser, each attachment compared with the PDF
// left in the data folder and checked with qpdf.
#include "app/documents/batch/form_enviar.h"
#include "batch_fixture.h"
#include "platform/ui/dataset_model.h"

#include <QCryptographicHash>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

namespace vx::test {
namespace {

// Drives a mailing run of the send window without real time passing. The window gets a factory
// that hands out manual timers, so a click on the start button only prepares the run, and each
// firing afterwards sends one document or performs the end step. What was sent is read back from a
// local SMTP peer and compared with the PDF files in the data folder. Failures are gathered during
// the run and checked as a single message at its end. Stopping, closing and an unreachable server
// are tested through the same steps.
class BulkSendTest : public BatchTest {
protected:
    ui::TimerFactory Factory() {
        return [this](int ms) {
            auto t = std::make_unique<ui::ManualTimer>(ms);
            // The list keeps plain pointers while ownership goes to the caller, so an entry is
            // valid only as long as the run keeps its timer.
            timers.push_back(t.get());
            return t;
        };
    }
    // The guard follows this one window so that TearDown can delete it. A second call within a
    // test would make it lose track of the first window.
    TFormEnviar* Make() {
        auto* w = new TFormEnviar(nullptr, Factory());
        guard = w;
        return w;
    }
    // Fires the run's timer once: one document, or the end step.
    static bool Step(TFormEnviar& w) {
        // Run() must exist, so the start button has to be clicked first. The cast to a reference
        // throws if the window was given another sort of timer.
        auto& t = dynamic_cast<ui::ManualTimer&>(w.Run()->Timer());
        return t.Fire();
    }
    static void RunToEnd(TFormEnviar& w) {
        // The limit of 100 firings keeps a run that never ends from hanging the test. A failed
        // ASSERT in here leaves only this helper, and the calling test carries on.
        for (int i = 0; i < 100 && w.Running(); ++i) {
            ASSERT_TRUE(Step(w));
        }
        ASSERT_FALSE(w.Running());
    }
    static QString Sha(const QString& file) {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        // Written as hexadecimal text so that it can be compared directly with the digest the mail
        // parser reports.
        return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
    }
    // Envelope recipient -> the message's subject and its one PDF attachment.
    struct Sent {
        QString subject;
        QString filename;
        QString sha;
        QString body;
        // The envelope holds everybody the server was told to deliver to, copies included, not
        // just the address in the To header.
        QStringList envelope;
        // Filename and digest keep the last PDF found, so a test has to check that this count is 1
        // before they identify the attachment.
        int attachments = 0;
    };
    // The map is keyed by the first To address, so two messages to one customer leave only the
    // later one. Tests that expect such pairs must go through the peer's messages themselves.
    std::map<QString, Sent> Messages(const SmtpPeer& peer) {
        std::map<QString, Sent> out;
        // The peer numbers its messages from 1.
        for (int n = 1; n <= peer.Count(); ++n) {
            const QJsonObject d = peer.Inspect(n);
            EXPECT_TRUE(d.value("defects").toArray().isEmpty());
            Sent s;
            s.subject = Str(d.value("headers").toObject(), "Subject");
            s.envelope = peer.EnvelopeRecipients(n);
            QList<QJsonObject> leaves;
            // Flattens the tree of MIME parts, so the body and the attachment are found however
            // deeply they are nested.
            Leaves(d.value("tree").toObject(), leaves);
            for (const QJsonObject& leaf : leaves) {
                if (Str(leaf, "type") == QLatin1String("text/plain")) {
                    s.body = Str(leaf, "text");
                }
                if (Str(leaf, "type") == QLatin1String("application/pdf")) {
                    ++s.attachments;
                    s.filename = Str(leaf, "filename");
                    s.sha = Str(leaf, "sha256");
                }
            }
            out[d.value("to_addresses").toArray().at(0).toString()] = s;
        }
        return out;
    }

    std::vector<ui::ManualTimer*> timers;
    QPointer<TFormEnviar> guard;

    void TearDown() override {
        // The window goes first, while the connection its query works on still exists. If the
        // window has already deleted itself the guard is null, and deleting null does nothing.
        delete guard.data();
        BatchTest::TearDown();
    }
};

TEST_F(BulkSendTest, PendingInvoicesOfTheMonthGoEachToItsCustomerWithItsPdf) {
    SmtpPeer peer;
    Account(peer.Port());
    TFormEnviar& w = *Make();
    // These defaults decide what the run sends: sales invoices, still unpaid, dated this month.
    EXPECT_EQ(w.cxDBLookupComboBoxTipo->currentData().toString(), QStringLiteral("FV1"));
    EXPECT_TRUE(w.cxRadioButtonPendientes->isChecked());
    EXPECT_EQ(w.Query.RecordCount(), 5);  // A001, A002, A005, A006, R001
    EXPECT_EQ(w.GridModel()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Número"));
    EXPECT_EQ(w.GridModel()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Total"));

    // The click locks the controls and leaves the run waiting for its timer; no document is sent
    // before the first Step.
    w.ButtonAceptar->click();
    ASSERT_TRUE(w.Running());
    EXPECT_FALSE(w.ButtonAceptar->isEnabled());
    EXPECT_TRUE(w.ButtonCancelar->isEnabled());
    EXPECT_FALSE(w.cxDBLookupComboBoxTipo->isEnabled());
    EXPECT_FALSE(w.cxRadioButtonTodas->isEnabled());
    // No preview may open for any document while the run lasts.
    EXPECT_TRUE(dm->QueryConfiguracion.FieldByName(QStringLiteral("NoVistaPrevia"))->AsBoolean());
    ASSERT_TRUE(Step(w));
    ASSERT_TRUE(Step(w));
    // The grid follows the document being sent.
    EXPECT_EQ(w.Query.RecNo(), 2);
    RunToEnd(w);

    EXPECT_TRUE(w.ButtonAceptar->isEnabled());
    EXPECT_FALSE(w.ButtonCancelar->isEnabled());
    EXPECT_TRUE(w.EditNombre->isEnabled());
    // The preview setting was changed for the run through this dataset. Browse state shows that no
    // edit is left open, and the next line that the old value is back.
    EXPECT_EQ(dm->QueryConfiguracion.State(), DataSetState::Browse);
    EXPECT_FALSE(dm->QueryConfiguracion.FieldByName(QStringLiteral("NoVistaPrevia"))->AsBoolean());
    // Five documents were listed; A005 has no address and A006 is refused by the server, which
    // leaves three.
    EXPECT_EQ(w.Run()->Sent(), 3);

    ASSERT_EQ(peer.Count(), 3);
    const std::map<QString, Sent> sent = Messages(peer);
    ASSERT_EQ(sent.size(), 2u);  // A001 and R001 share a customer, so read them by envelope below
    const Sent& obrien = sent.at(QStringLiteral("obrien@cliente.example"));
    EXPECT_EQ(obrien.subject, QStringLiteral("Factura A002"));
    EXPECT_EQ(obrien.filename, QStringLiteral("A002.pdf"));
    EXPECT_EQ(obrien.attachments, 1);
    EXPECT_TRUE(obrien.body.contains(QStringLiteral("Le adjuntamos la factura A002."))) << obrien.body.toStdString();
    // Equal digests prove that the customer received exactly the file kept in the data folder.
    EXPECT_EQ(obrien.sha, Sha(data + QStringLiteral("A002.pdf")));
    // The customer comes first, followed by the two copy addresses.
    EXPECT_EQ(obrien.envelope,
              (QStringList{"obrien@cliente.example", "copia@talvoran.example", "archivo@talvoran.example"}));
    QStringList ruiz;
    // Both messages to this customer are needed here, and the map above has room for one, so the
    // peer is read again.
    for (int n = 1; n <= peer.Count(); ++n) {
        const QJsonObject d = peer.Inspect(n);
        if (d.value("to_addresses").toArray().at(0).toString() == QLatin1String("ruiz@cliente.example")) {
            ruiz << Str(d.value("headers").toObject(), "Subject");
        }
    }
    // Sorted so that the order of sending does not matter to this check.
    ruiz.sort();
    EXPECT_EQ(ruiz, (QStringList{"Factura A001", "Factura R001"}));
    for (const char* number : {"A001", "A002", "R001"}) {
        ExpectSoundPdf(data + QLatin1String(number) + QStringLiteral(".pdf"));
    }
    EXPECT_TRUE(PdfText(data + QStringLiteral("R001.pdf")).contains(QStringLiteral("FACTURA RECTIFICATIVA")));
    EXPECT_FALSE(PdfText(data + QStringLiteral("A001.pdf")).contains(QStringLiteral("RECTIFICATIVA")));
    // Sales invoices are signed before they leave, with a certificate configured.
    signedFiles.sort();
    // A005 and A006 are in the list although they were never delivered, so signing does not depend
    // on the mail going out.
    EXPECT_EQ(signedFiles, (QStringList{"A001.pdf", "A002.pdf", "A005.pdf", "A006.pdf", "R001.pdf"}));

    // The partner without address and the address the server refused are reported, once, at the end.
    ASSERT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
    const QStringList lines = messages[0].split('\n');
    // One heading and one line for each of the two failures.
    ASSERT_EQ(lines.size(), 3) << messages[0].toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("No se han podido enviar estos documentos:"));
    EXPECT_EQ(lines[1], QStringLiteral("A005: Ana Sin Correo no dispone de dirección de correo electrónico."));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("A006: "))) << lines[2].toStdString();
    EXPECT_EQ(w.LabelEstado->text(), QStringLiteral("Enviados 3 de 5"));
}

TEST_F(BulkSendTest, PurchaseDocumentsGoToSuppliersUnsigned) {
    SmtpPeer peer;
    Account(peer.Port());
    TFormEnviar& w = *Make();
    // Choosing another kind reloads the list, so the count below already belongs to purchases.
    ASSERT_TRUE(w.SelectKind(QStringLiteral("GC1")));
    EXPECT_EQ(w.Query.RecordCount(), 1);
    EXPECT_EQ(w.GridModel()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Número"));
    w.ButtonAceptar->click();
    RunToEnd(w);
    ASSERT_EQ(peer.Count(), 1);
    EXPECT_EQ(peer.EnvelopeRecipients(1).value(0), QStringLiteral("sur@proveedor.example"));
    EXPECT_TRUE(signedFiles.isEmpty());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(BulkSendTest, DetenerDuringTheThirdStillSendsTheFourthThenIdles) {
    QStringList values;
    for (int i = 1; i <= 10; ++i) {
        // The counter is padded to three digits, giving B001 to B010. The rows are unpaid and
        // dated this month, so the default filters let them through and the name alone separates
        // them from the other invoices.
        values
            << QStringLiteral("('B%1', '%2', '000003', 'Serie B', 1, 0)").arg(i, 3, 10, QLatin1Char('0')).arg(Day(1));
    }
    Peer(QStringLiteral("INSERT INTO INGRESOS (ID_INGRESOS, Fecha, ID_CLIENTES, Nombre, TOTAL, Pagado) VALUES ") +
         values.join(','));
    SmtpPeer peer;
    Account(peer.Port());
    TFormEnviar& w = *Make();
    // Changing the text refreshes the list at once; no search button is involved.
    w.EditNombre->setText(QStringLiteral("Serie B"));
    ASSERT_EQ(w.Query.RecordCount(), 10);
    w.ButtonAceptar->click();
    ASSERT_TRUE(Step(w));
    ASSERT_TRUE(Step(w));
    ASSERT_TRUE(Step(w));
    w.ButtonCancelar->click();  // while the third is on its way
    // The click only files a request. The next firing still sends its document, and the one after
    // it ends the run, so stopping after three leaves four messages out of ten.
    EXPECT_TRUE(w.Running());
    {
        // The window during a run, for a look by eye.
        const QString folder = QStringLiteral(VX_BINARY_DIR "/screenshots/batch");
        QDir().mkpath(folder);
        w.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.grab().save(folder + QStringLiteral("/enviar_deteniendo.png")));
        EXPECT_EQ(w.LabelEstado->text(), QStringLiteral("Deteniendo..."));
    }
    ASSERT_TRUE(Step(w));  // the fourth still goes
    EXPECT_TRUE(w.Running());
    ASSERT_TRUE(Step(w));  // the end step
    EXPECT_FALSE(w.Running());
    EXPECT_EQ(peer.Count(), 4);
    EXPECT_TRUE(w.ButtonAceptar->isEnabled());
    EXPECT_FALSE(w.ButtonCancelar->isEnabled());
    EXPECT_FALSE(dm->QueryConfiguracion.FieldByName(QStringLiteral("NoVistaPrevia"))->AsBoolean());
}

TEST_F(BulkSendTest, EmptyListEndsAtOnceAndClosingWaitsForTheRun) {
    SmtpPeer peer;
    Account(peer.Port());
    TFormEnviar& w = *Make();
    w.EditNombre->setText(QStringLiteral("nadie se llama así"));
    EXPECT_EQ(w.Query.RecordCount(), 0);
    w.ButtonAceptar->click();
    // With nothing to send, the very first firing is the end step.
    ASSERT_TRUE(Step(w));
    EXPECT_FALSE(w.Running());
    EXPECT_EQ(peer.Count(), 0);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(w.ButtonAceptar->isEnabled());

    // Closed during a run, the window stops it and goes only once the run has ended.
    w.EditNombre->clear();
    w.cxRadioButtonTodas->setChecked(true);
    // The five unpaid invoices plus the paid A003. A004 stays out because the window still limits
    // the dates to this month.
    ASSERT_EQ(w.Query.RecordCount(), 6);
    w.show();
    w.ButtonAceptar->click();
    ASSERT_TRUE(Step(w));
    // close() returns false when the window declines to close; here it counts as a request to
    // stop.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(guard);
    ASSERT_TRUE(Step(w));  // the document of the step that saw the request
    ASSERT_TRUE(Step(w));  // the end step
    EXPECT_FALSE(w.Running());
    QCoreApplication::processEvents();
    // processEvents() alone does not carry out deferred deletions outside a running event loop, so
    // they are sent by hand before the guard is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard);
}

TEST_F(BulkSendTest, ServerDownReportsEveryDocumentAndTheWindowComesBack) {
    Account(1);  // nothing listens on port 1
    TFormEnviar& w = *Make();
    w.EditDesde->setText(QStringLiteral("A001"));
    w.EditHasta->setText(QStringLiteral("A002"));
    ASSERT_EQ(w.Query.RecordCount(), 2);
    w.ButtonAceptar->click();
    RunToEnd(w);
    ASSERT_EQ(messages.size(), 1);
    // Two line breaks make three lines: the heading and one for each of the two documents.
    EXPECT_EQ(messages[0].count('\n'), 2) << messages[0].toStdString();
    EXPECT_TRUE(w.ButtonAceptar->isEnabled());
    // The configuration is released even when not a single document could be sent.
    EXPECT_EQ(dm->QueryConfiguracion.State(), DataSetState::Browse);
}

}  // namespace
}  // namespace vx::test
