// The report window tests' ground: the data module over a copy of the delivered database (whose
// first start seeds INFORMES from the delivered archive), a few documents of every kind, the
// report services replaced by recorders, and printing sent to PDF files.
#pragma once

#include "support/delivered_data_folder.h"
#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/reports/form_preview.h"
#include "app/core/reports/report_services.h"
#include "platform/data/query.h"
#include "platform/report/report_peers.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QPrinter>
#include <QTemporaryDir>

namespace vx::test {

// One row of the table that drives FillDatabase. The fixture reads only the two table names:
// partnerTable decides between a sale and a purchase, and table is also the stem of the ID_ column
// and of the _DATOS and _PLAZOS tables, so a kind added here needs all of those in the database.
struct DocumentKind {
    const char* table;
    const char* partnerTable;
    const char* templateName;
};

// The order fixes the document numbers, because FillDatabase counts through this list:
// PRESUPUESTOS gets A24001, INGRESOS A24002 and GASTOS A24007. The corrective invoice refers to
// A24002 by literal, so INGRESOS has to stay second.
inline const DocumentKind kKinds[] = {
    {"PRESUPUESTOS", "CLIENTES", "1.fr3"},       {"INGRESOS", "CLIENTES", "2.fr3"},
    {"ALBARANES", "CLIENTES", "4.fr3"},          {"TPV", "CLIENTES", "10.fr3"},
    {"PEDIDOS_COMPRA", "PROVEEDORES", "12.fr3"}, {"ALBARANES_COMPRA", "PROVEEDORES", "13.fr3"},
    {"GASTOS", "PROVEEDORES", "14.fr3"}};

// Each test gets its own temporary folder, database and data module. Calls that would reach a
// dialog, a printer or a mail program land in lambdas that append to the lists at the bottom of
// the class; a test sets answer or saveAnswers beforehand and reads the lists afterwards.
class ReportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReportApp();
        ASSERT_TRUE(dir.isValid());
        data = vx::test::MakeDeliveredDataFolder(dir, env);
        // Installed before the data module is built, so that anything it reports while starting is
        // captured and fails the check below instead of waiting for a click. Only confirmations
        // get the configurable answer; every other kind gets mrOk.
        previous = SetMessageBoxHandler([this](MsgKind kind, const QString&, const QString& text) {
            messages << text;
            return kind == MsgKind::Confirmation ? answer : mrOk;
        });
        dm = std::make_unique<TDataModuleMain>(nullptr, env);
        DataModuleMain = dm.get();
        ASSERT_TRUE(dm->sStartupError.isEmpty()) << dm->sStartupError.toStdString();
        ASSERT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
        db = data + QStringLiteral("DB.db");
        FillDatabase();
        // The reset precedes the assignments below, so the recorders are laid over the defaults
        // and not the other way round.
        ResetReportServices();
        // The caller owns the timer and the list keeps a bare pointer, so that a test can reach
        // it. An entry must not be used once the owner of its timer is gone.
        Reports().Timers = [this](int ms) {
            auto t = std::make_unique<ui::ManualTimer>(ms);
            timers.push_back(t.get());
            return t;
        };
        // The number is taken before the new name is appended, so the first job goes to
        // printed1.pdf and the second to printed2.pdf, both inside the temporary folder.
        Reports().PreparePrinter = [this](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printed << dir.filePath(QStringLiteral("printed%1.pdf").arg(printed.size() + 1));
            printer.setOutputFileName(printed.back());
        };
        Reports().PrintDialog = [this](QWidget*, QPrinter&) {
            ++printDialogs;
            return true;
        };
        // The request is copied before the answer is written into it, so saveRequests shows what
        // the window proposed. Answers are used up in order: with one pair queued, the first call
        // accepts it and the second returns false, as if the user had cancelled.
        Reports().SaveDialog = [this](QWidget*, SaveRequest& r) {
            saveRequests.push_back(r);
            if (saveAnswers.isEmpty()) {
                return false;
            }
            const auto [file, index] = saveAnswers.takeFirst();
            r.fileName = file;
            r.filterIndex = index;
            return true;
        };
        // Reports success without creating the output file; only the two paths are kept, as
        // "in|out".
        Reports().PDFSignature = [this](const QString& in, const QString& out) {
            signatures << in + QLatin1Char('|') + out;
            return true;
        };
        Reports().SendEmail = [this](const QString& to, const QString& files, const QString& subject,
                                     const QString& body) {
            mails << QStringList{to, files, subject, body}.join(QLatin1Char('|'));
        };
    }

    void TearDown() override {
        // Windows may own each other: take them all first, then free what is still there.
        std::vector<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // The second kind of window is recognised by its object name, not by its class.
            if (qobject_cast<TFormPreview*>(w) || w->objectName() == QLatin1String("VxFormInforme")) {
                windows.emplace_back(w);
            }
        }
        for (const QPointer<QWidget>& w : windows) {
            // Deleting an owner also deletes its children, which clears their QPointers; a later
            // turn then deletes null, which does nothing.
            delete w.data();
        }
        // The recorders capture this fixture, so they are dropped before it dies. The windows went
        // first because they may still use datasets of the data module, and the message handler is
        // restored last so that messages raised during destruction are still recorded.
        ResetReportServices();
        DataModuleMain = nullptr;
        dm.reset();
        SetMessageBoxHandler(previous);
    }

    void Exec(const QString& sql, const QVariantList& values = {}) { dm->Connection.ExecSQL(sql, values); }
    // Queries the database file by its path instead of through the data module's connection,
    // giving a test a second view of what was stored.
    QString Peer(const QString& sql) { return Sqlite3(db, sql); }

    static QByteArray Png(const QColor& color) {
        QImage image(120, 60, QImage::Format_RGB32);
        image.fill(color);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }

    // Master rows go in before the documents that name them. The literals are tied together: the
    // keys 000001, P00001, TR, AGUA and ZUMO reappear in the documents below, so a change to one
    // has to be made in both places.
    void FillDatabase() {
        Exec(QStringLiteral(
                 "UPDATE CONFIGURACION SET Nombre = 'Talleres Ejemplo S.L.', NIF = 'B12345678', "
                 "Direccion = 'Calle Mayor 1', CodigoPostal = '28001', Ciudad = 'Madrid', Provincia = 'Madrid', "
                 "Telefono = '910000000', Email = 'info@ejemplo.es', EmailAsunto = 'Su documento', "
                 "EmailCuerpo = 'Adjunto el documento.', ImagenCabecera = ?"),
             {Png(QColor(200, 30, 30))});
        Exec(
            QStringLiteral("INSERT INTO FORMAS_PAGO (ID_FORMAS_PAGO, Nombre) VALUES ('TR', 'Transferencia bancaria')"));
        Exec(QStringLiteral("INSERT INTO COMERCIALES (ID_COMERCIALES, Nombre) VALUES ('001', 'Marta Comercial')"));
        Exec(QStringLiteral("INSERT INTO FAMILIAS (ID_FAMILIAS, Nombre) VALUES ('BEB', 'Bebidas'), ('COM', 'Comida')"));
        Exec(QStringLiteral(
            "INSERT INTO CLIENTES (ID_CLIENTES, Nombre, NIF, Direccion, CodigoPostal, Ciudad, Provincia, "
            "NumeroCuenta, ID_COMERCIALES) VALUES ('000001', 'Cliente Primero S.A.', 'A11111111', "
            "'Avenida Uno 5', '08001', 'Barcelona', 'Barcelona', 'ES9121000418450200051332', '001'), "
            "('000002', 'Segunda Cliente', 'B22222222', 'Plaza Dos', '41001', 'Sevilla', 'Sevilla', '', NULL)"));
        Exec(
            QStringLiteral("INSERT INTO PROVEEDORES (ID_PROVEEDORES, Nombre, NIF, Ciudad) VALUES "
                           "('P00001', 'Proveedor Mayorista S.L.', 'B33333333', 'Valencia')"));
        Exec(QStringLiteral(
            "INSERT INTO PRODUCTOS (ID_PRODUCTOS, Nombre, Familia, Precio1, IVA, Stock) VALUES "
            "('AGUA', 'Agua mineral', 'BEB', 0.5, 10, 100), ('PAN', 'Pan de pueblo', 'COM', 1.2, 4, 30), "
            "('ZUMO', 'Zumo natural', 'BEB', 2.25, 10, 12)"));
        int n = 0;
        for (const DocumentKind& k : kKinds) {
            const QString t = QString::fromLatin1(k.table);
            const bool sale = QLatin1String(k.partnerTable) == QLatin1String("CLIENTES");
            const QString partnerKey = sale ? QStringLiteral("ID_CLIENTES") : QStringLiteral("ID_PROVEEDORES");
            const QString partner = sale ? QStringLiteral("000001") : QStringLiteral("P00001");
            const QString name =
                sale ? QStringLiteral("Cliente Primero S.A.") : QStringLiteral("Proveedor Mayorista S.L.");
            const QString id = QStringLiteral("A2400%1").arg(++n);
            // The amounts agree with each other: the lines are 1000 x 0.5 = 500 and 231.22 x 2.25
            // = 520.245, rounded to 520.25, which add up to 1020.25; 21 % of that is 214.25, and
            // the total is 1234.50.
            Exec(QStringLiteral("INSERT INTO [%1] (ID_%1, Fecha, %2, Nombre, NIF, Direccion, CodigoPostal, Ciudad, "
                                "ID_FORMAS_PAGO, BaseImponible1, IVA1, TotalIVA1, TOTAL, Observaciones) VALUES "
                                "(?, '2024-03-15', ?, ?, 'A11111111', 'Avenida Uno 5', '08001', 'Barcelona', 'TR', "
                                "1020.25, 21, 214.25, 1234.5, 'Entrega en almacén')")
                     .arg(t, partnerKey),
                 {id, partner, name});
            Exec(
                QStringLiteral("INSERT INTO [%1_DATOS] (ID_%1, Posicion, ID_PRODUCTOS, Descripcion, Cantidad, Precio, "
                               "Descuento, IVA, Importe) VALUES (?, 1, 'AGUA', 'Agua mineral', 1000, 0.5, 0, 21, 500), "
                               "(?, 2, 'ZUMO', 'Zumo natural', 231.22, 2.25, 0, 21, 520.25)")
                    .arg(t),
                {id, id});
            // A single unpaid instalment carries the whole total, 1234.5.
            Exec(QStringLiteral("INSERT INTO [%1_PLAZOS] (ID_%1, Posicion, Fecha, Concepto, Importe, Pagado) VALUES "
                                "(?, 1, '2024-04-15', 'Vencimiento 1', 1234.5, 0)")
                     .arg(t),
                 {id});
        }
        // Has no WHERE, and runs while A24002 is the only invoice this method has added; the
        // corrective invoice inserted next therefore gets no commission from it.
        Exec(QStringLiteral("UPDATE INGRESOS SET ID_COMERCIALES = '001', Comision = 5"));
        // A negative invoice: -100 plus 21 % (-21) gives -121. It gets a line but no instalment,
        // and its customer has no sales agent, so joins to those tables yield nulls.
        Exec(QStringLiteral(
            "INSERT INTO INGRESOS (ID_INGRESOS, Fecha, ID_CLIENTES, Nombre, NIF, TOTAL, BaseImponible1, IVA1, "
            "TotalIVA1, Rectificativa, ID_INGRESOSRectificacion, MotivoRectificacion) VALUES "
            "('R24001', '2024-05-02', '000002', 'Segunda Cliente', 'B22222222', -121, -100, 21, -21, 1, "
            "'A24002', 'Devolución de mercancía')"));
        Exec(QStringLiteral(
            "INSERT INTO INGRESOS_DATOS (ID_INGRESOS, Posicion, ID_PRODUCTOS, Descripcion, Cantidad, Precio, "
            "IVA, Importe) VALUES ('R24001', 1, 'PAN', 'Pan devuelto', -10, 10, 21, -100)"));
        // Reopened so that its rows are read again after the UPDATE of CONFIGURACION above.
        dm->QueryConfiguracion.Close();
        dm->QueryConfiguracion.Open();
    }

    // The datasets of a document's print: configuration, header row, lines, instalments (QR1-QR3).
    std::vector<vx::DataSet*> DocumentQueries(const QString& table, const QString& partnerTable, const QString& id) {
        const bool sale = partnerTable == QLatin1String("CLIENTES");
        // For a sale, %3 and %4 add the sales agent's join and columns; for a purchase both are
        // empty. The left joins keep the document row even when the partner, payment method or
        // agent is missing.
        dm->QR1.SetSQL(QStringLiteral("SELECT d.*, p.*, f.*%4, d.ID_%1 AS Numero, '' AS Tipo FROM [%1] d "
                                      "LEFT JOIN [%2] p ON p.ID_%2 = d.ID_%2 LEFT JOIN FORMAS_PAGO f ON "
                                      "f.ID_FORMAS_PAGO = d.ID_FORMAS_PAGO %3 WHERE d.ID_%1 = :ID")
                           .arg(table, partnerTable,
                                sale ? QStringLiteral("LEFT JOIN COMERCIALES c ON c.ID_COMERCIALES = p.ID_COMERCIALES")
                                     : QString(),
                                sale ? QStringLiteral(", c.*") : QString()));
        dm->QR1.ParamByName(QStringLiteral("ID")).SetValue(id);
        dm->QR1.Open();
        dm->QR2.SetSQL(QStringLiteral("SELECT * FROM [%1_DATOS] WHERE ID_%1 = :ID ORDER BY Posicion").arg(table));
        dm->QR2.ParamByName(QStringLiteral("ID")).SetValue(id);
        dm->QR2.Open();
        dm->QR3.SetSQL(QStringLiteral("SELECT * FROM [%1_PLAZOS] WHERE ID_%1 = :ID ORDER BY Posicion").arg(table));
        dm->QR3.ParamByName(QStringLiteral("ID")).SetValue(id);
        dm->QR3.Open();
        return {&dm->QueryConfiguracion, &dm->QR1, &dm->QR2, &dm->QR3};
    }

    // The receipts window's row: invoice, customer and instalment, later names with "_1".
    std::unique_ptr<vx::Query> ReceiptRow(const QString& invoice) {
        auto q = std::make_unique<vx::Query>(&dm->Connection);
        q->SetSQL(
            QStringLiteral("SELECT *, INGRESOS.ID_INGRESOS AS Numero, '' AS Tipo FROM INGRESOS "
                           "LEFT JOIN CLIENTES ON CLIENTES.ID_CLIENTES = INGRESOS.ID_CLIENTES "
                           "LEFT JOIN INGRESOS_PLAZOS ON INGRESOS_PLAZOS.ID_INGRESOS = INGRESOS.ID_INGRESOS "
                           "WHERE INGRESOS.ID_INGRESOS = :ID"));
        q->ParamByName(QStringLiteral("ID")).SetValue(invoice);
        q->Open();
        return q;
    }

    // Finds the new window by comparing the top-level widgets before and after the call. A preview
    // that already existed is not returned, even if it is visible, and null means no new one was
    // shown. The caller need not delete the result, since TearDown frees what is left.
    TFormPreview* OpenPreview(const QString& name, const std::vector<vx::DataSet*>& queries) {
        const QWidgetList before = QApplication::topLevelWidgets();
        vxPreview(name, false, QString(), QString(), true, static_cast<int>(queries.size()), queries, false);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* p = qobject_cast<TFormPreview*>(w); p && !before.contains(w) && p->isVisible()) {
                return p;
            }
        }
        return nullptr;
    }

    // Declared first and so destroyed last: the folder is removed after the other members have
    // gone.
    QTemporaryDir dir;
    StartupEnvironment env;
    QString data;
    QString db;
    std::unique_ptr<TDataModuleMain> dm;
    QStringList messages;
    // Reply to confirmations; a test changes it before the action that asks.
    int answer = mrYes;
    MessageBoxHandler previous;
    std::vector<ui::ManualTimer*> timers;
    QStringList printed;
    int printDialogs = 0;
    std::vector<SaveRequest> saveRequests;
    // File name and filter index for each coming save dialog, first in, first out.
    QList<std::pair<QString, int>> saveAnswers;
    QStringList signatures;
    QStringList mails;
};

}  // namespace vx::test
