// The batch tests' ground: the data module over a copy of the delivered database (with its report
// templates) holding customers, a supplier and documents dated in the current month and before it;
// the real report run behind the document forms, a recording PDF signature, message boxes
// recorded. PDFs are checked with the poppler and qpdf tools, the database with sqlite3.
#pragma once

#include "app/core/data_module_main.h"
#include "app/core/delivered_schema.h"
#include "app/core/dialogs.h"
#include "app/core/reports/form_preview.h"
#include "app/core/reports/report_services.h"
#include "app/core/script_host.h"
#include "app/documents/batch/batch_selection.h"
#include "app/documents/forms/document_kinds.h"
#include "app/documents/forms/document_services.h"
#include "platform/data/peer.h"
#include "platform/mail/smtp_peer.h"
#include "platform/ui/dialog_service.h"
#include "support/qt_test_app.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace vx::test {

// The first and second day of this month, and a day of the month before.
inline QString Day(int n) {
    return QDate(QDate::currentDate().year(), QDate::currentDate().month(), n).toString("yyyy-MM-dd");
}
inline QString LastMonth() { return QDate::currentDate().addMonths(-1).toString("yyyy-MM-01"); }

// Pending invoices of this month: A001 and A002 (the second to a name with an apostrophe), R001
// (rectifying), A005 (partner without address), A006 (an address the server rejects); A003 is paid,
// A004 is of last month. G001 is a pending purchase invoice of this month.
inline QString BatchFixture() {
    return QStringLiteral(
               "INSERT INTO CLIENTES (ID_CLIENTES, Nombre, NIF, Email, Direccion, Ciudad) VALUES"
               " ('000001', 'Ferretería Ruiz S.L.', 'B12345678', 'ruiz@cliente.example', 'Calle Mayor 1', 'Madrid'),"
               " ('000002', 'Ana Sin Correo', '12345678Z', NULL, 'Plaza 2', 'Barcelona'),"
               " ('000003', 'Bodega O''Brien', 'B87654321', 'obrien@cliente.example', 'Ronda 3', 'Sevilla'),"
               " ('000004', 'Rechazos S.A.', 'A11111111', 'rechazado@cliente.example', 'Vía 4', 'Bilbao');"
               "INSERT INTO PROVEEDORES (ID_PROVEEDORES, Nombre, NIF, Email) VALUES"
               " ('000001', 'Suministros Sur', 'B22222222', 'sur@proveedor.example');"
               "INSERT INTO INGRESOS (ID_INGRESOS, Fecha, ID_CLIENTES, Nombre, NIF, TOTAL, Pagado, Rectificativa) "
               "VALUES"
               " ('A001', '%1', '000001', 'Ferretería Ruiz S.L.', 'B12345678', 121, 0, 0),"
               " ('A002', '%2', '000003', 'Bodega O''Brien', 'B87654321', 50.5, 0, 0),"
               " ('A003', '%2', '000001', 'Ferretería Ruiz S.L.', 'B12345678', 10, 1, 0),"
               " ('A004', '%3', '000001', 'Ferretería Ruiz S.L.', 'B12345678', 20, 0, 0),"
               " ('A005', '%2', '000002', 'Ana Sin Correo', '12345678Z', 30, 0, 0),"
               " ('A006', '%2', '000004', 'Rechazos S.A.', 'A11111111', 40, 0, 0),"
               " ('R001', '%2', '000001', 'Ferretería Ruiz S.L.', 'B12345678', -121, 0, 1);"
               "INSERT INTO INGRESOS_DATOS (ID_INGRESOS, Posicion, Descripcion, Cantidad, Precio, IVA, Importe) VALUES"
               " ('A001', 0, 'Tornillo', 10, 10, 21, 121);"
               "INSERT INTO GASTOS (ID_GASTOS, Fecha, ID_PROVEEDORES, Nombre, NIF, TOTAL, Pagado) VALUES"
               " ('G001', '%1', '000001', 'Suministros Sur', 'B22222222', 99, 0);")
        .arg(Day(1), Day(2), LastMonth());
}

inline QString Str(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); }

inline bool Tool(const QString& program, const QStringList& args, QString* out = nullptr) {
    return RunTool(program, args, out);
}

class BatchTest : public StartupFolderTest {
protected:
    void SetUp() override {
        EnsureQtApplication();
        StartupFolderTest::SetUp();
        previousDialogs = ui::SetDialogService(&quietDialogs);
        for (const char* f : {"DB.db", "INFORMES.zip"}) {
            const QString name = QString::fromLatin1(f);
            ASSERT_TRUE(QFile::copy(QStringLiteral(VX_DELIVERED_DIR "/") + name, data + name)) << f;
            QFile::setPermissions(data + name, QFile::ReadOwner | QFile::WriteOwner);
        }
        Peer(BatchFixture());
        RegisterDocumentFormClasses();
        dm = std::make_unique<TDataModuleMain>(nullptr, env);
        ASSERT_TRUE(dm->sStartupError.isEmpty()) << dm->sStartupError.toStdString();
        DocumentFormServices().vxPreview = [](const TReportRequest& r) {
            vxPreview(r.sInforme, r.bExportar, r.sExportarNombre, r.sFiltro, r.bVistaPrevia,
                      static_cast<int>(r.DataSets.size()), r.DataSets, r.bDialogoImprimir);
        };
        DocumentFormServices().PDFSignature = [this](const QString& in, const QString& out) {
            EXPECT_EQ(in, out);
            signedFiles << QFileInfo(in).fileName();
            return true;
        };
        messages.clear();
    }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dm.reset();
        DocumentFormServices() = {};
        ScriptServices() = {};
        ResetReportServices();
        ui::SetDialogService(previousDialogs);
        StartupFolderTest::TearDown();
    }

    QString Peer(const QString& sql) { return Sqlite3(db, sql); }
    // The configuration after the database changed under the module.
    void Reconfigure(const QString& sql) {
        Peer(sql);
        dm->QueryConfiguracion.Close();
        dm->QueryConfiguracion.Open();
    }
    // Plain SMTP to the loopback peer, with copies, and a certificate so sales invoices are signed.
    void Account(int port) {
        Reconfigure(QStringLiteral("UPDATE CONFIGURACION SET SMTPNombre = 'Talvoran Pruebas', "
                                   "SMTPEmail = 'facturas@talvoran.example', SMTPServidor = 'localhost', "
                                   "SMTPPuerto = %1, SMTPTLS = '', SMTPUsuario = '', SMTPPassword = '', "
                                   "SMTPEmailCC = 'copia@talvoran.example', SMTPEmailBCC = 'archivo@talvoran.example', "
                                   "FirmaCertificado = 'cert.p12', FirmaCertificadoPassword = 'clave'")
                        .arg(port));
    }
    TDocumentoTipo Kind(const QString& sID) {
        std::optional<TDocumentoTipo> k = ReadDocumentKind(dm->Connection, sID, dm->sID_IDIOMAS);
        EXPECT_TRUE(k) << sID.toStdString();
        return k.value_or(TDocumentoTipo{});
    }
    // The text of a PDF, or empty when poppler cannot read it.
    static QString PdfText(const QString& file) {
        QString out;
        return Tool(QStringLiteral("pdftotext"), {file, QStringLiteral("-")}, &out) ? out : QString();
    }
    // qpdf finds no damage and pdfinfo reads the page count.
    static void ExpectSoundPdf(const QString& file) {
        QString out;
        EXPECT_TRUE(Tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), file}, &out))
            << file.toStdString() << out.toStdString();
        EXPECT_TRUE(Tool(QStringLiteral("pdfinfo"), {file}, &out)) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("Pages:"))) << out.toStdString();
    }

    QStringList signedFiles;
    ui::ScriptedDialogService quietDialogs;
    ui::DialogService* previousDialogs = nullptr;
    std::unique_ptr<TDataModuleMain> dm;
};

}  // namespace vx::test
