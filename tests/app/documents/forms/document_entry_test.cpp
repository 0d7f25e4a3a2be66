// Data entry in the document form: user-defined line columns (a plain number and a look-up inside
// an XML data packet), typed dates and amount boxes that show every digit. Read back with sqlite3.
#include "document_fixture.h"

#include "app/core/form_splash.h"
#include "app/core/masterdata/field_definitions.h"
#include "app/core/masterdata/user_fields.h"
#include "platform/data/data_packet.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/field_binder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QStyleOptionFrame>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>

namespace vx::test {
namespace {

using Edit = TVxDBFormFacturacion;

class DocumentEntryTest : public DocumentFormsTest {
protected:
    void SetUp() override {
        DocumentFormsTest::SetUp();
        DocumentFormServices().AddFieldsToGrid = [](TVxDBForm& form, QTableView& grid, ui::DataSetTableModel&,
                                                    const QString& table) {
            vxAddFieldsToGrid(form, &grid, table);
        };
    }
    void Define(const char* table, const char* campo, const char* tipo, const QString& valores, const char* etiqueta) {
        FieldDefinition d;
        d.Tabla = QLatin1String(table);
        d.Campo = QLatin1String(campo);
        d.Tipo = QString::fromUtf8(tipo);
        d.Etiqueta = QString::fromUtf8(etiqueta);
        d.Valores = valores;
        vxAddFieldDefinition(dm->Connection, d);
    }
    // The invoice of the fixture opened for a change.
    Edit& OpenInvoice(TVxDBFormListIngresos& f) {
        EXPECT_TRUE(f.QueryMaster.Locate(QStringLiteral("ID_INGRESOS"), QStringLiteral("19A00007")));
        f.DataSetEdit1->trigger();
        Edit* e = f.FormEdit();
        EXPECT_TRUE(e && e->isVisible()) << messages.join('\n').toStdString();
        Requests(f);
        return *e;
    }
    // A picture of the form, kept where VX_SCREENSHOT_DIR points.
    static void Shot(QWidget& w, const QString& name) {
        const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            w.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
        }
    }
    static QModelIndex Cell(Edit& e, int row, const QString& field) {
        return e.ModelDetalles->index(row, e.ModelDetalles->ColumnOfField(field));
    }
    // The text a cell shows, through its column's delegate.
    static QString Shown(Edit& e, const QModelIndex& index) {
        QStyleOptionViewItem option;
        option.initFrom(e.GridDetalles);
        QAbstractItemDelegate* d = e.GridDetalles->itemDelegateForIndex(index);
        auto* styled = dynamic_cast<QStyledItemDelegate*>(d);
        if (!styled) {
            return index.data().toString();
        }
        // initStyleOption is where a delegate decides the text it paints.
        struct Peek : QStyledItemDelegate {
            using QStyledItemDelegate::initStyleOption;
        };
        static_cast<Peek*>(styled)->initStyleOption(&option, index);
        return option.text;
    }
};

// Editing only a user-defined cell of a line leaves its amounts as they were, even for a line whose
// stored amount does not follow its price (written by an older version, or by hand).
TEST_F(DocumentEntryTest, AUserDefinedLineCellNeverChangesAnAmount) {
    Define("INGRESOS_DATOS", "Peso", "Número", {}, "Peso (kg)");
    Peer(
        QStringLiteral("UPDATE INGRESOS_DATOS SET Cantidad = 1, Precio = 50, Descuento = 0, IVA = 21, Importe = 50 "
                       "WHERE ID_INGRESOS = '19A00007' AND Posicion = 0"));
    const QString amounts = QStringLiteral(
        "SELECT group_concat(ifnull(Peso, '-') || '|' || Importe, ';') FROM "
        "(SELECT * FROM INGRESOS_DATOS WHERE ID_INGRESOS = '19A00007' ORDER BY Posicion)");
    const QString header = QStringLiteral("SELECT TOTAL FROM INGRESOS WHERE ID_INGRESOS = '19A00007'");
    const QString totalBefore = Peer(header);
    auto& f = Make<TVxDBFormListIngresos>();
    Edit& e = OpenInvoice(f);
    const QModelIndex peso = Cell(e, 0, QStringLiteral("Peso"));
    ASSERT_TRUE(peso.isValid());
    e.GridDetalles->setCurrentIndex(peso);
    ASSERT_TRUE(e.ModelDetalles->setData(peso, QStringLiteral("3,5")));
    Requests(f);
    e.LiveBindingsBindNavigatePost1->trigger();
    Requests(f);
    Press(e, e.ButtonAceptar);
    EXPECT_EQ(Peer(amounts), QStringLiteral("3.5|50.0;-|19.8"));
    EXPECT_EQ(Peer(header), totalBefore);
}

// A look-up inside an XML data packet: each product keeps its sizes as a packet; a line's "Talla"
// column offers the sizes of the line's product, shows the size's name and stores its code.
TEST_F(DocumentEntryTest, PacketLookUpColumnShowsTheNameAndStoresTheKey) {
    Peer(
        QStringLiteral("ALTER TABLE PRODUCTOS ADD COLUMN Tallas MEMO;"
                       "INSERT INTO PRODUCTOS (ID_PRODUCTOS, Nombre) VALUES ('P1', 'Tornillo'), ('P2', 'Tuerca');"));
    auto packet = [](const std::vector<std::pair<const char*, const char*>>& sizes) {
        DataPacket p;
        FieldDef codigo;
        codigo.Name = QStringLiteral("Codigo");
        codigo.Size = 10;
        FieldDef nombre;
        nombre.Name = QStringLiteral("Nombre");
        nombre.Size = 40;
        p.Fields = {codigo, nombre};
        for (const auto& [code, name] : sizes) {
            PacketRow row;
            row.Values = {QString::fromUtf8(code), QString::fromUtf8(name)};
            row.Nested.resize(2);
            p.Rows.push_back(row);
        }
        return DataPacketToXml(p).replace(QLatin1Char('\''), QStringLiteral("''"));
    };
    Peer(QStringLiteral("UPDATE PRODUCTOS SET Tallas = '%1' WHERE ID_PRODUCTOS = 'P1';"
                        "UPDATE PRODUCTOS SET Tallas = '%2' WHERE ID_PRODUCTOS = 'P2';")
             .arg(packet({{"S", "Pequeña"}, {"M", "Mediana"}}), packet({{"M", "Métrica 8"}, {"XL", "Extra"}})));
    Define("INGRESOS_DATOS", "Talla", "Texto",
           QStringLiteral("SELECT Tallas AS XML, 'Codigo' AS Codigo, 'Nombre' AS Nombre FROM PRODUCTOS "
                          "WHERE ID_PRODUCTOS = :ID_PRODUCTOS"),
           "Talla");
    // The definition's column was added after the fixture's rows: give the first line its size.
    Peer(QStringLiteral("UPDATE INGRESOS_DATOS SET Talla = 'M' WHERE Posicion = 0"));
    auto& f = Make<TVxDBFormListIngresos>();
    Edit& e = OpenInvoice(f);
    const QModelIndex first = Cell(e, 0, QStringLiteral("Talla"));
    const QModelIndex second = Cell(e, 1, QStringLiteral("Talla"));
    ASSERT_TRUE(first.isValid());
    EXPECT_EQ(Shown(e, first), QStringLiteral("Mediana")) << "the size of the line's own product";
    EXPECT_EQ(Shown(e, second), QString());
    // The list of the second line (product P2) offers P2's sizes; the choice stores the code.
    QStyleOptionViewItem option;
    QAbstractItemDelegate* d = e.GridDetalles->itemDelegateForIndex(second);
    QWidget* editor = d->createEditor(e.GridDetalles->viewport(), option, second);
    auto* combo = qobject_cast<QComboBox*>(editor);
    ASSERT_TRUE(combo);
    QStringList offered;
    for (int i = 0; i < combo->count(); ++i) {
        offered << combo->itemText(i) + QLatin1Char('=') + combo->itemData(i).toString();
    }
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Métrica 8=M"), QStringLiteral("Extra=XL")}));
    combo->setCurrentIndex(1);
    d->setModelData(editor, e.ModelDetalles, second);
    delete editor;
    EXPECT_EQ(Shown(e, second), QStringLiteral("Extra"));
    e.LiveBindingsBindNavigatePost1->trigger();
    Requests(f);
    Press(e, e.ButtonAceptar);
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(Talla, ';') FROM (SELECT Talla FROM INGRESOS_DATOS "
                                  "WHERE ID_INGRESOS = '19A00007' ORDER BY Posicion)")),
              QStringLiteral("M;XL"));
}

// The TOTAL box and the boxes of its parts show every digit of the largest amount they are made for.
TEST_F(DocumentEntryTest, AmountBoxesShowEveryDigitOfTheirLargestAmount) {
    auto& f = Make<TVxDBFormListIngresos>();
    Edit& e = OpenInvoice(f);
    e.resize(e.minimumSizeHint().expandedTo(QSize(900, 600)));
    QCoreApplication::processEvents();
    for (const char* name : {"EditTOTAL", "EditBaseImponible1", "EditTotalIVA1", "EditTotalRE1", "EditTotalIRPF"}) {
        SCOPED_TRACE(name);
        auto* box = e.findChild<QLineEdit*>(QLatin1String(name));
        ASSERT_TRUE(box);
        const QString text = vxLargestAmountText(QLatin1String(name) == QLatin1String("EditTOTAL"), 2);
        box->setText(text);
        QStyleOptionFrame option;
        option.initFrom(box);
        const QRect room =
            box->style()->subElementRect(QStyle::SE_LineEditContents, &option, box).marginsRemoved(box->textMargins());
        EXPECT_GE(room.width(), box->fontMetrics().horizontalAdvance(text)) << text.toStdString();
    }
    EXPECT_LE(e.minimumSizeHint().width(), 1024) << "the form still fits a 1024-pixel screen";
    Shot(e, QStringLiteral("factura_totales"));
    Press(e, e.ButtonCancelar);
}

// The document date is typed as dd/mm/aaaa; an impossible date is refused in Spanish.
TEST_F(DocumentEntryTest, TheDocumentDateIsTyped) {
    auto& f = Make<TVxDBFormListIngresos>();
    Edit& e = OpenInvoice(f);
    e.show();
    QApplication::setActiveWindow(&e);
    QDateEdit* fecha = nullptr;
    for (QDateEdit* d : e.findChildren<QDateEdit*>()) {
        if (d->property(ui::kDataFieldProperty).toString() == QLatin1String("Fecha") ||
            d->objectName().contains(QLatin1String("Fecha"))) {
            fecha = fecha ? fecha : d;
        }
    }
    ASSERT_TRUE(fecha);
    fecha->setFocus();
    QTest::keyClicks(fecha, QStringLiteral("30/02/2026"));
    QTest::keyClick(fecha, Qt::Key_Tab);
    ASSERT_FALSE(quietDialogs.Calls().empty());
    EXPECT_TRUE(quietDialogs.Calls().back().Text.startsWith(QStringLiteral("La fecha 30/02/2026 no existe.")));
    fecha->setFocus();
    QTest::keyClicks(fecha, QStringLiteral("15/01/2026"));
    QTest::keyClick(fecha, Qt::Key_Tab);
    Press(e, e.ButtonAceptar);
    EXPECT_EQ(Peer(QStringLiteral("SELECT date(Fecha) FROM INGRESOS WHERE ID_INGRESOS = '19A00007'")),
              QStringLiteral("2026-01-15"));
}

// Under a real window manager (run by the window-manager test on Xvfb; skipped elsewhere): a
// question asked while a document form is open, and a message over the splash, are the window the
// manager makes active, in front of the form that stays on top.
TEST_F(DocumentEntryTest, MessagesAreInFrontUnderAWindowManager) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        GTEST_SKIP() << "needs an X display with a window manager and xdotool";
    }
    const MessageBoxHandler recording = SetMessageBoxHandler(nullptr);  // the program's own boxes
    auto& f = Make<TVxDBFormListIngresos>();
    f.resize(1000, 600);
    f.show();
    Edit& e = OpenInvoice(f);
    e.raise();
    e.activateWindow();
    QTest::qWait(800);
    auto activeWindow = [] {
        QProcess p;
        p.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
        p.waitForFinished(5000);
        return QString::fromLatin1(p.readAllStandardOutput()).trimmed().toULongLong();
    };
    struct Seen {
        WId Box = 0;
        WId Active = 0;
    };
    auto askAndLook = [&](MsgKind kind, const QString& text, const QString& picture) {
        Seen seen;
        QTimer::singleShot(1200, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                return;
            }
            seen.Box = box->winId();
            seen.Active = activeWindow();
            const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
            if (!folder.isEmpty()) {
                QProcess::execute(QStringLiteral("import"),
                                  {QStringLiteral("-window"), QStringLiteral("root"), QDir(folder).filePath(picture)});
            }
            box->buttons().first()->click();
        });
        vxMessage(kind, text);
        return seen;
    };
    const Seen question = askAndLook(MsgKind::Confirmation,
                                     QStringLiteral("El importe del documento no coincide con la suma de vencimientos. "
                                                    "¿Desea que el sistema genere automáticamente los vencimientos?."),
                                     QStringLiteral("wm_pregunta_documento.png"));
    EXPECT_NE(question.Box, WId(0));
    EXPECT_EQ(question.Active, question.Box) << "the question is the active window, in front of the form";
    const Seen done =
        askAndLook(MsgKind::Information, QStringLiteral("Envío completado"), QStringLiteral("wm_envio_completado.png"));
    EXPECT_EQ(done.Active, done.Box);
    Press(e, e.ButtonCancelar);
    f.hide();

    TFormSplash splash;
    splash.show();
    QTest::qWait(800);
    const Seen start = askAndLook(MsgKind::Information, QStringLiteral("Se han realizado 2 facturas."),
                                  QStringLiteral("wm_mensaje_inicio.png"));
    EXPECT_EQ(start.Active, start.Box);
    EXPECT_FALSE(splash.isVisible());
    SetMessageBoxHandler(recording);
}

}  // namespace
}  // namespace vx::test

namespace vx::test {
namespace {

// A document closed as it was opened asks nothing: a new one's defaults, which the form's requests put
// in after the show, are not the user's changes. Once the user has typed, closing asks.
TEST_F(DocumentEntryTest, ClosingAnUntouchedDocumentAsksNothing) {
    auto& f = Make<TVxDBFormListIngresos>();
    f.show();
    const QString count = Peer(QStringLiteral("SELECT count(*) FROM INGRESOS"));
    auto open = [&](QAction* action) -> Edit& {
        action->trigger();
        Edit* e = f.FormEdit();
        EXPECT_TRUE(e && e->isVisible());
        QCoreApplication::processEvents();  // the show's own defaults are in
        Requests(f);                        // and then the form's requests
        QCoreApplication::processEvents();
        messages.clear();
        return *e;
    };
    auto escape = [](Edit& e) {
        e.findChild<QAction*>(QStringLiteral("ActionClose"))->trigger();
    };
    for (const char* how : {"crear", "modificar"}) {
        SCOPED_TRACE(how);
        if (QLatin1String(how) == QLatin1String("modificar")) {
            ASSERT_TRUE(f.QueryMaster.Locate(QStringLiteral("ID_INGRESOS"), QStringLiteral("19A00007")));
        }
        Edit& e = open(QLatin1String(how) == QLatin1String("crear") ? f.DataSetInsert1 : f.DataSetEdit1);
        escape(e);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        EXPECT_FALSE(e.isVisible());
    }
    Edit& typed = open(f.DataSetInsert1);
    typed.EditDireccion->setFocus();
    QTest::keyClicks(typed.EditDireccion, QStringLiteral("Calle Mayor 1"));
    typed.EditDireccion->clearFocus();  // the editor hands its text to the record
    escape(typed);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Ha modificado el registro. ¿Desea guardar los cambios?")});
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM INGRESOS")), count);
}

}  // namespace
}  // namespace vx::test
