// The master-data forms: a list form (in a tab of the main window) and its edit form for products,
// customers, suppliers, sales agents, families, payment methods, countries and provinces.
#pragma once

#include "app/core/forms/form_list.h"
#include "app/core/masterdata/master_edit.h"

#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;

namespace vx {

class Connection;

// A list form set up from its table's design: caption, table, keys, first key, order, shared query
// and grid columns (fields missing from the list are hidden columns).
class TVxDBFormListMaster : public TVxDBFormList {
    Q_OBJECT

public:
    struct Column {
        const char* Field;
        const char* Title;             // the field name when null
        const char* Format = nullptr;  // "vxMoney", "vxMoneyTotal", "vxPercent2d"
        bool Visible = true;
    };
    struct Design {
        const char* Caption;
        const char* Table;
        const char* Key;
        const char* Key2;  // null when the key is one field
        const char* FirstKey;
        const char* Order;
        vx::DataSet* Shared;
        std::vector<Column> Columns;
    };

protected:
    explicit TVxDBFormListMaster(QWidget* parent) : TVxDBFormList(parent) {}
    // Sets the design, has edit (created with this form as owner) bound and runs the base creation.
    void Create(const Design& design, TVxDBForm* edit);
    // Customers, suppliers and products that documents name are not deleted.
    QString DeleteRefusal() override;
};

// Customers, suppliers and sales agents: the address on a web map, and for customers and suppliers
// the IBAN check mark with the bank lookup and the company's country for a new record.
class TVxDBFormPartner : public TVxDBFormMaster {
    Q_OBJECT

public:
    TVxDBFormPartner(TVxDBFormList* owner, bool bankAccount);
    QLineEdit* DBEditNumeroCuenta = nullptr;
    QLabel* ImageIBAN = nullptr;
    // The map page's content, made on each selection of "Mapa".
    QPointer<QLabel> WebBrowserMapa;

    void FormShowPartner();
    void DBEditNumeroCuentaExit();
    void TabControlChange();
    // "Prov." lists the provinces of the country shown in "País" and follows it.
    void FillProvinces();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void AddMapPage();
    void ProvincesFollowCountry(QComboBox* provincia, QComboBox* pais);

private:
    QComboBox* provincia_ = nullptr;
    QComboBox* pais_ = nullptr;
    bool bankAccount_;
    QWidget* pageMapa_ = nullptr;
};

// How many documents name the customer, supplier or product of that key (headers for customers and
// suppliers, lines for products); 0 for any other table.
int vxDocumentsNaming(Connection& connection, const QString& table, const QString& key);

// The web map search of an address: the search address (a setting), "?q=" and address, postal code
// and city, each percent-encoded, joined by ",".
QString vxMapURL(const QString& searchAddress, const QString& direccion, const QString& codigoPostal,
                 const QString& ciudad);
// The map search address: setting "Mapa/Direccion" of the program's settings, else the default.
QString vxMapSearchAddress();

class TVxDBFormListProductos : public TVxDBFormListMaster {
    Q_OBJECT

public:
    explicit TVxDBFormListProductos(QWidget* parent = nullptr);
};

class TVxDBFormListClientes : public TVxDBFormListMaster {
    Q_OBJECT

public:
    explicit TVxDBFormListClientes(QWidget* parent = nullptr);
};

class TVxDBFormListProveedores : public TVxDBFormListMaster {
    Q_OBJECT

public:
    explicit TVxDBFormListProveedores(QWidget* parent = nullptr);
};

class TVxDBFormListComerciales : public TVxDBFormListMaster {
    Q_OBJECT

public:
    explicit TVxDBFormListComerciales(QWidget* parent = nullptr);
};

class TVxDBFormListFamilias : public TVxDBFormListMaster {
    Q_OBJECT

public:
    explicit TVxDBFormListFamilias(QWidget* parent = nullptr);
};

class TVxDBFormListFormasPago : public TVxDBFormListMaster {
    Q_OBJECT

public:
    explicit TVxDBFormListFormasPago(QWidget* parent = nullptr);
};

class TVxDBFormListPaises : public TVxDBFormListMaster {
    Q_OBJECT

public:
    explicit TVxDBFormListPaises(QWidget* parent = nullptr);
};

class TVxDBFormListProvincias : public TVxDBFormListMaster {
    Q_OBJECT

public:
    explicit TVxDBFormListProvincias(QWidget* parent = nullptr);
};

// Registers the eight list classes by name.
void RegisterMasterDataForms();

}  // namespace vx
