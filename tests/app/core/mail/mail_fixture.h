// The composer and sender tests' ground: the data module over a copy of the delivered database,
// its mail settings pointed at a loopback aiosmtpd server, cfg.ini beside the executable naming the
// test CA, and the messages boxes recorded instead of shown.
#pragma once

#include "support/delivered_data_folder.h"
#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/script_host.h"
#include "platform/data/field.h"
#include "platform/data/peer.h"
#include "platform/mail/smtp_peer.h"

#include "support/qt_test_app.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace vx::test {

// Every test gets its own folder, database copy, cfg.ini and data module, while the certificates
// are made once per suite and shared through static pointers. SetUp works in dependency order:
// message handler, folder and environment, cfg.ini, then the module. Tests call Account to point
// the stored settings at a server's port, send through dm, and may call WriteIni again midway.
class MailModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureQtApplication();
        // As the program runs: a Spanish locale must not leak into the message headers.
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        certDir = new QTemporaryDir;
        certs = new TestCertificates;
        ASSERT_TRUE(certs->Make(certDir->path()));
    }
    static void TearDownTestSuite() {
        delete certs;
        delete certDir;
        certs = nullptr;
        certDir = nullptr;
    }

    void SetUp() override {
        // Installed before the module is built, so a box raised during startup lands in messages
        // and fails the last check of SetUp. Answering mrOk lets the caller go on without a user.
        // The lambda holds this, so TearDown must put the previous handler back.
        previous = SetMessageBoxHandler([this](MsgKind, const QString&, const QString& text) {
            messages << text;
            return mrOk;
        });
        ASSERT_TRUE(dir.isValid());
        data = vx::test::MakeDeliveredDataFolder(dir, env);
        WriteIni(QString());
        dm = std::make_unique<TDataModuleMain>(nullptr, env);
        ASSERT_TRUE(dm->sStartupError.isEmpty()) << dm->sStartupError.toStdString();
        ASSERT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    }
    void TearDown() override {
        // Runs pending deleteLater calls while the module still exists, in case a queued object
        // refers to it. The handler is restored last, so boxes raised during destruction are still
        // recorded.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dm.reset();
        ScriptServices() = {};
        SetMessageBoxHandler(previous);
    }

    // Replaces the whole file. The extra lines follow CAFile directly and so belong to the [SMTP]
    // section; each needs its own line end.
    void WriteIni(const QString& extra) {
        QFile ini(env.exeDir + QStringLiteral("/cfg.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[SMTP]\nCAFile=%1\n%2").arg(certs->caFile, extra).toUtf8());
    }
    // The configuration's mail account, then the configuration record read again.
    void Account(int port, const QString& tls = {}, const QString& user = {}, const QString& password = {},
                 bool receipt = false, bool priority = false) {
        dm->Connection.ExecSQL(
            QStringLiteral("UPDATE CONFIGURACION SET SMTPNombre = ?1, SMTPEmail = ?2, SMTPServidor = 'localhost', "
                           "SMTPPuerto = ?3, SMTPTLS = ?4, SMTPUsuario = ?5, SMTPPassword = ?6, "
                           "SMTPConfirmacion = ?7, SMTPPrioridadAlta = ?8, SMTPEmailCC = 'copia@talvoran.example', "
                           "SMTPEmailBCC = 'archivo@talvoran.example'"),
            {QStringLiteral("Peña Distribuciones"), QStringLiteral("facturas@talvoran.example"), port, tls, user,
             password, receipt ? 1 : 0, priority ? 1 : 0});
        // The UPDATE goes past the open query, which would otherwise keep serving the old row.
        dm->QueryConfiguracion.Close();
        dm->QueryConfiguracion.Open();
    }
    QString Peer(const QString& sql) { return Sqlite3(data + QStringLiteral("DB.db"), sql); }

    QStringList messages;
    MessageBoxHandler previous;
    QTemporaryDir dir;
    StartupEnvironment env;
    QString data;
    std::unique_ptr<TDataModuleMain> dm;
    static QTemporaryDir* certDir;
    static TestCertificates* certs;
};
// Defined inline so that several test sources can include this header without duplicate
// definitions.
inline QTemporaryDir* MailModuleTest::certDir = nullptr;
inline TestCertificates* MailModuleTest::certs = nullptr;

// A missing key or a value that is not a string gives an empty string.
inline QString Str(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); }

}  // namespace vx::test
