// Creating, numbering, editing, copying, rectifying and deleting documents through their list and
// edit forms; every outcome is read back from the database with sqlite3.
#include "document_fixture.h"

#include "app/core/forms/form_registry.h"
#include "app/core/forms/main_form.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/field_binder.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>

namespace vx::test {
namespace {

using Edit = TVxDBFormFacturacion;

TEST_F(DocumentFormsTest, CreateWritesHeaderLinesAndInstalmentsAndTheScriptGetsTheRequests) {
    Record(QStringLiteral("TVxDBFormListIngresos"));
    auto& f = Make<TVxDBFormListIngresos>();
    ASSERT_TRUE(f.vxScript) << messages.join(QLatin1Char('\n')).toStdString();
    f.DataSetInsert1->trigger();
    Edit& e = *f.FormEdit();
    ASSERT_TRUE(e.isVisible());
    const QString number = e.EditNumero->text();
    EXPECT_EQ(number, Year2() + QStringLiteral("AA00001"));
    e.DBEditNombre->setEditText(QStringLiteral("Cliente nuevo"));
    AddLine(e, QStringLiteral("Primera"), 2, 10);
    AddLine(e, QStringLiteral("Segunda"), 1, 5);
    AddLine(e, QStringLiteral("Tercera"), 3, 1.5);
    Requests(f);  // the last of the line requests: the post of the third line
    // The delivered configuration gives new lines the general VAT rate and quantity 1.
    EXPECT_EQ(Column(f.ClientDataSetDetalles, QStringLiteral("IVA")), QStringLiteral("21,21,21"));
    e.BindNavigateInsert1->trigger();
    e.BindNavigateInsert1->trigger();
    e.BindNavigateDelete1->trigger();
    Requests(f);
    e.ButtonStock->click();
    Requests(f);
    Press(e, e.ButtonAceptar);
    EXPECT_FALSE(e.isVisible());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();

    EXPECT_EQ(Peer(QStringLiteral("SELECT Nombre || '|' || Fecha FROM INGRESOS WHERE ID_INGRESOS = '%1'").arg(number)),
              QStringLiteral("Cliente nuevo|") + QDate::currentDate().toString(Qt::ISODate));
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(Posicion || ':' || Descripcion || ':' || Cantidad, ' ') FROM "
                                  "(SELECT * FROM INGRESOS_DATOS WHERE ID_INGRESOS = '%1' ORDER BY Posicion)").arg(number)),
              QStringLiteral("0:Primera:2.0 1:Segunda:1.0 2:Tercera:3.0"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM INGRESOS_PLAZOS WHERE ID_INGRESOS = '%1'").arg(number)),
              QStringLiteral("1"));
    // The grid has the new row without a query.
    EXPECT_EQ(f.QueryMaster.FieldByName(QStringLiteral("ID_INGRESOS"))->AsString(), number);

    const QString log = Log(f);
    EXPECT_TRUE(log.startsWith(QStringLiteral("FormShow(Tabla=INGRESOS, Clave=NULL)|"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("DataChange(DataSet=ClientDataSetDetalles, Field=Cantidad)|")));
    EXPECT_TRUE(log.contains(QStringLiteral("DataChange(DataSet=ClientDataSetPlazos, Field=Pagado)|")));
    EXPECT_TRUE(log.contains(QStringLiteral("VerificarStock(Tabla=INGRESOS, Clave=NULL)|")));
    EXPECT_TRUE(log.endsWith(QStringLiteral("FormCloseQuery(Tabla=INGRESOS, Clave=%1)|").arg(number))) << log.toStdString();
}

TEST_F(DocumentFormsTest, CancelWritesNothing) {
    const QString before = Peer(QStringLiteral("SELECT count(*) FROM INGRESOS; SELECT count(*) FROM INGRESOS_DATOS"));
    auto& f = Make<TVxDBFormListIngresos>();
    f.DataSetInsert1->trigger();
    AddLine(*f.FormEdit(), QStringLiteral("Nada"), 1, 1);
    Press(*f.FormEdit(), f.FormEdit()->ButtonCancelar);
    EXPECT_FALSE(f.FormEdit()->isVisible());
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM INGRESOS; SELECT count(*) FROM INGRESOS_DATOS")), before);
    EXPECT_EQ(f.QueryMaster.RecordCount(), 1);
}

}  // namespace
}  // namespace vx::test
