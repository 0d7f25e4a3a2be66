/*
 * Checks the lookup of widgets and datasets by name below an owner widget. Each fixture test
 * starts with a form that holds a tab control, a page and a line edit, plus one dataset put in the
 * form's ComponentRegistry. vxFindComponent answers with a Component in which a widget fills
 * Object and a dataset fills DataSet. The later tests turn to lifetime: a widget moved to another
 * window, a dataset destroyed before its registry and a registry destroyed before its dataset.
 */
#include "platform/data/client_dataset.h"
#include "platform/ui/components.h"
#include "ui_test_app.h"

#include <QLineEdit>
#include <QTabWidget>

namespace vx::ui {
namespace {

class ComponentsTest : public test::UiTest {
protected:
    void SetUp() override {
        form.setObjectName(QStringLiteral("FormClientes"));
        auto* tab = new QTabWidget(&form);
        tab->setObjectName(QStringLiteral("TabControl"));
        // The page starts without a parent and addTab gives it one, so the form ends up owning the
        // whole tree. The line edit lies several levels below the form, so a search of direct
        // children alone would miss it.
        auto* page = new QWidget;
        tab->addTab(page, QStringLiteral("General"));
        edit = new QLineEdit(page);
        edit->setObjectName(QStringLiteral("CLIENTESColor"));
        cds.SetName(QStringLiteral("ClientDataSetMaster"));
        ComponentRegistry::For(&form)->Register(cds.Name(), &cds);
    }

    // Members are destroyed in reverse order, so the dataset goes before the form that it is
    // registered with.
    QWidget form;
    QLineEdit* edit = nullptr;
    ClientDataSet cds;
};

TEST_F(ComponentsTest, FindsWidgetsAndRegisteredDatasetsWithoutRegardToCase) {
    const std::pair<const char*, const char*> widgets[] = {
        {"CLIENTESColor", "CLIENTESColor"}, {"clientescolor", "CLIENTESColor"}, {"TABCONTROL", "TabControl"}};
    for (const auto& [asked, found] : widgets) {
        const Component c = vxFindComponent(&form, QLatin1String(asked));
        ASSERT_TRUE(c.Object) << asked;
        EXPECT_EQ(c.Object->objectName(), QLatin1String(found));
        EXPECT_EQ(c.DataSet, nullptr);
    }
    EXPECT_EQ(vxFindComponent(&form, QStringLiteral("clientdatasetmaster")).DataSet, &cds);
    EXPECT_EQ(vxFindComponent(&form, QStringLiteral("CLIENTDATASETMASTER")).Object, nullptr);

    // The empty name must not match the page, which has no object name, and the form is not found
    // below itself. A longer name that merely begins with a real one is a miss too.
    for (const char* missing : {"CLIENTESColorQ", "", "vxComponentRegistry", "FormClientes"}) {
        EXPECT_FALSE(vxFindComponent(&form, QLatin1String(missing))) << missing;
    }
    EXPECT_FALSE(vxFindComponent(nullptr, QStringLiteral("TabControl")));
    EXPECT_FALSE(vxFindComponent(edit, QStringLiteral("ClientDataSetMaster"))) << "only the owner's components";
}

TEST_F(ComponentsTest, RegisteredWidgetsStayFoundAfterMovingElsewhere) {
    QTabWidget container;
    auto* panel = new QWidget(&form);
    panel->setObjectName(QStringLiteral("PanelContainer"));
    ComponentRegistry::For(&form)->Register(panel->objectName(), panel);
    // addTab makes the panel a descendant of the container, so only the registry entry still leads
    // to it from the form.
    container.addTab(panel, QStringLiteral("Clientes"));  // the main window takes the panel into a tab
    EXPECT_EQ(vxFindComponent(&form, QStringLiteral("panelcontainer")).Object, panel);
    delete panel;
    EXPECT_FALSE(vxFindComponent(&form, QStringLiteral("PanelContainer"))) << "a deleted widget is not returned";
}

TEST_F(ComponentsTest, EntriesGoWithTheirDatasetAndANameIsRegisteredOnce) {
    auto lines = std::make_unique<ClientDataSet>();
    ComponentRegistry* registry = ComponentRegistry::For(&form);
    EXPECT_EQ(ComponentRegistry::For(&form), registry) << "one registry per owner";
    registry->Register(QStringLiteral("ClientDataSetLineas"), lines.get());
    EXPECT_EQ(registry->DataSets().size(), 2u);
    lines.reset();
    EXPECT_FALSE(vxFindComponent(&form, QStringLiteral("ClientDataSetLineas")));
    EXPECT_EQ(registry->DataSets(), (std::vector<DataSet*>{&cds}));

    ClientDataSet other;
    // The same name in other letter case replaces the entry, so the count stays at 1 and the
    // fixture's dataset can no longer be found.
    registry->Register(QStringLiteral("CLIENTDATASETMASTER"), &other);
    EXPECT_EQ(vxFindComponent(&form, QStringLiteral("ClientDataSetMaster")).DataSet, &other);
    EXPECT_EQ(registry->DataSets().size(), 1u);
    registry->Unregister(QStringLiteral("clientdatasetmaster"));
    EXPECT_FALSE(vxFindComponent(&form, QStringLiteral("ClientDataSetMaster")));
}

TEST_F(ComponentsTest, RegistryGoingFirstLeavesTheDatasetUsable) {
    auto owner = std::make_unique<QObject>();
    ClientDataSet survivor;
    ComponentRegistry::For(owner.get())->Register(QStringLiteral("Query"), &survivor);
    // The owner is destroyed by hand because the end of the scope would destroy the dataset first.
    owner.reset();
    EXPECT_FALSE(ComponentRegistry::For(nullptr));
    survivor.SetName(QStringLiteral("Query"));  // its listeners are gone; destroying it later must not call them
}

}  // namespace
}  // namespace vx::ui
