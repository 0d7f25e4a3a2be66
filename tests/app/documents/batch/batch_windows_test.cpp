// The two windows as the main window opens them, their Spanish texts, and their pictures
// (build/screenshots/batch/) for a look by eye.
#include "app/core/forms/form_list.h"
#include "app/core/forms/form_registry.h"
#include "app/core/forms/main_form.h"
#include "app/core/masterdata/register.h"
#include "app/documents/batch/batch_windows.h"
#include "app/documents/batch/form_enviar.h"
#include "app/documents/batch/form_imprimir.h"
#include "batch_fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>

namespace vx::test {
namespace {

// Opens the print and send windows by class name and through the main window's actions, then
// inspects the live widgets. The shared helpers collect the visible wording for comparison with
// the expected Spanish texts, and save a picture while checking that no label or button is cut
// off. Registration has to come first, because windows and pickers are created from their class
// names. The last test clicks the search buttons and reads from the list form that appears which
// table it shows and which edit it will fill.
class BatchWindowsTest : public BatchTest {
protected:
    static QStringList Texts(QWidget& w) {
        QStringList out;
        for (QGroupBox* g : w.findChildren<QGroupBox*>())
            out << g->title();
        for (QLabel* l : w.findChildren<QLabel*>())
            if (!l->text().isEmpty()) out << l->text();
        // Check boxes and radio buttons are abstract buttons too, so their captions are collected
        // here. The picker buttons carry only dots and are left out.
        for (QAbstractButton* b : w.findChildren<QAbstractButton*>())
            if (b->text() != QLatin1String("...")) out << b->text();
        return out;
    }
    static void Picture(QWidget& w, const QString& name) {
        const QString folder = QStringLiteral(VX_BINARY_DIR "/screenshots/batch");
        // Saving a pixmap does not create missing folders.
        QDir().mkpath(folder);
        w.show();
        // Lets the pending show and layout events run, so that the picture and the widths below
        // are those of the laid out window.
        QCoreApplication::processEvents();
        const QPixmap p = w.grab();
        EXPECT_FALSE(p.isNull());
        EXPECT_TRUE(p.save(folder + QLatin1Char('/') + name));
        // Every label and button gets at least the room its text asks for.
        for (QWidget* child : w.findChildren<QWidget*>()) {
            // Hidden children may never have been laid out, so their width says nothing and they
            // are skipped.
            if (child->isVisible() && (qobject_cast<QLabel*>(child) || qobject_cast<QAbstractButton*>(child))) {
                EXPECT_GE(child->width(), child->minimumSizeHint().width()) << child->objectName().toStdString();
            }
        }
    }
};

TEST_F(BatchWindowsTest, MainWindowOpensBothByClassNameWithTheirTexts) {
    // CreateWindowByName finds a class only once it is registered.
    RegisterBatchWindows();
    QWidget owner;
    // A QPointer turns null when its widget is destroyed, which is how the closing of the window
    // is observed further down.
    QPointer<QWidget> imprimir = CreateWindowByName(QStringLiteral("TFormImprimir"), &owner);
    ASSERT_TRUE(qobject_cast<TFormImprimir*>(imprimir.data()));
    EXPECT_EQ(imprimir->windowTitle(), QStringLiteral("Impresión múltiple"));
    EXPECT_EQ(imprimir->parentWidget(), &owner);
    QStringList texts = Texts(*imprimir);
    for (const char* t : {"Imprimir documentos", "Tipo:", "Filtrar nombre:", "Nombre:", "Rango numérico", "Desde:",
                          "Hasta:", "Fechas", "Inicial:", "Final:", "Guardar en PDF", "Imprimir", "Cancelar"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t;
    }
    auto& print = *qobject_cast<TFormImprimir*>(imprimir.data());
    // The window has not been shown yet, so isVisible() would be false for any child.
    // isVisibleTo() tells whether the box would appear once its window does.
    EXPECT_FALSE(print.EditCopias->isVisibleTo(&print));
    EXPECT_EQ(print.EditCopias->value(), 1);
    Picture(print, QStringLiteral("imprimir.png"));
    print.ButtonCancel->click();
    // Deferred deletions are not carried out by merely returning to the test, as no event loop is
    // running; they have to be delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(imprimir);

    QPointer<QWidget> enviar = CreateWindowByName(QStringLiteral("TFormEnviar"), &owner);
    ASSERT_TRUE(qobject_cast<TFormEnviar*>(enviar.data()));
    EXPECT_EQ(enviar->windowTitle(), QStringLiteral("Envío de documentos por email"));
    // A second request brings the same window forward.
    EXPECT_EQ(CreateWindowByName(QStringLiteral("TFormEnviar"), &owner), enviar.data());
    texts = Texts(*enviar);
    for (const char* t :
         {"Destinatario", "Nombre:", "Documentos", "Tipo:", "Mostrar:", "Todos", "Pagados", "Pendientes", "Fechas",
          "Inicial:", "Final:", "Rango numérico", "Desde:", "Hasta:", "Lista de documentos", "Enviar", "Detener"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t;
    }
    Picture(*enviar, QStringLiteral("enviar.png"));
    delete enviar.data();
}

TEST_F(BatchWindowsTest, MainWindowButtonsOpenTheBatchWindows) {
    RegisterBatchWindows();
    TMainForm main;
    main.findChild<QAction*>(QStringLiteral("ActionImprimir"))->trigger();
    main.findChild<QAction*>(QStringLiteral("ActionEnviar"))->trigger();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    TFormImprimir* print = main.findChild<TFormImprimir*>();
    TFormEnviar* send = main.findChild<TFormEnviar*>();
    ASSERT_TRUE(print);
    ASSERT_TRUE(send);
    EXPECT_TRUE(print->isVisible());
    EXPECT_TRUE(send->isVisible());
    // The window was found as a child of the main form, yet it must be a window of its own and not
    // a panel embedded in it.
    EXPECT_TRUE(print->isWindow());
    // Deleting a child first takes it off its parent's list, so the main form does not delete it
    // again when it leaves scope.
    delete print;
    delete send;
}

TEST_F(BatchWindowsTest, PickersOpenThePartnerOrDocumentListOfTheKind) {
    RegisterMasterDataClasses();
    EXPECT_EQ(PickerClassOfTable(QStringLiteral("ALBARANES_COMPRA")), QStringLiteral("TVxDBFormListAlbaranesCompra"));
    // An empty class name means that the table has no list to pick from; the last click of this
    // test shows the effect.
    EXPECT_EQ(PickerClassOfTable(QStringLiteral("TPV")), QString());
    EXPECT_EQ(PickerClassOfTable(QStringLiteral("INGRESOS_PROGRAMADOS")), QString());

    TFormImprimir w;
    // The one picker the last click opened: its class, the field it returns and where to.
    auto opened = [&w]() -> QString {
        // Pickers are looked for among the direct children of the window, without descending into
        // its panels.
        const QList<TVxDBFormList*> lists = w.findChildren<TVxDBFormList*>(Qt::FindDirectChildrenOnly);
        if (lists.isEmpty()) {
            return QStringLiteral("none");
        }
        TVxDBFormList* list = lists.last();
        // TagObject is the edit that receives the picked value, and TagString names the field it
        // is taken from.
        QString target = list->TagObject ? list->TagObject->objectName() : QStringLiteral("?");
        // The class name is cut after the last "::", so the expected texts stay free of
        // namespaces.
        const QString text =
            QStringLiteral("%1 %2 -> %3 %4x%5")
                .arg(QString::fromLatin1(list->metaObject()->className()).section("::", -1), list->TagString, target)
                .arg(list->width())
                .arg(list->height());
        // Without this the next call would still find the old picker, and a click that opens
        // nothing could not be told from one that does. The text is built beforehand because it
        // reads the list.
        delete list;
        return text;
    };
    // No kind has been selected yet, so this also pins the starting kind as one of sales:
    // customers here, INGRESOS below.
    w.EditButtonClientes->click();
    EXPECT_EQ(opened(), QStringLiteral("TVxDBFormListClientes Nombre -> cxTextEditNombre 696x480"));
    w.ButtonBuscarHasta->click();
    EXPECT_EQ(opened(), QStringLiteral("TVxDBFormListIngresos ID_INGRESOS -> EditHasta 696x480"));
    // A purchase kind switches the partner picker from customers to suppliers and the number
    // picker to GASTOS.
    ASSERT_TRUE(w.SelectKind(QStringLiteral("GC1")));
    w.EditButtonClientes->click();
    EXPECT_EQ(opened(), QStringLiteral("TVxDBFormListProveedores Nombre -> cxTextEditNombre 696x480"));
    w.ButtonBuscarDesde->click();
    EXPECT_EQ(opened(), QStringLiteral("TVxDBFormListGastos ID_GASTOS -> EditDesde 696x480"));
    // The kind of tickets has no picker class, so the click must open nothing and raise no error.
    ASSERT_TRUE(w.SelectKind(QStringLiteral("TV1")));
    w.ButtonBuscarDesde->click();
    EXPECT_EQ(opened(), QStringLiteral("none"));
}

}  // namespace
}  // namespace vx::test
