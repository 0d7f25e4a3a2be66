// The bulk tools of the products: all prices raised or lowered by a margin, one VAT rate replaced by
// another, and a month calendar. Each is a window of its own inside the main window, freed on close.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace vx {

class Connection;
class DataSet;

// A decimal number as typed: a comma is read as the decimal point, blanks around it are ignored;
// nothing for any other text (an empty text included).
std::optional<double> vxParseDecimal(const QString& text);

// The prices a margin changes.
struct PriceTargets {
    bool PrecioCompra = false;
    bool Precio[3] = {false, false, false};
    bool Any() const { return PrecioCompra || Precio[0] || Precio[1] || Precio[2]; }
};

// Every ticked price P becomes P + P * margin / 100, and the retail price of each ticked sales price
// is recomputed from the new one; only the products of family (by name) when it is not empty. One
// statement, the family a bound value.
void vxUpdatePrices(Connection& connection, double margin, const PriceTargets& targets, const QString& family);

// One row of the VAT tool: the rate now and the rate it becomes, as typed; a row with either empty
// is skipped.
struct VATChange {
    QString Field;  // IVAGeneral, IVAReducido, IVASuperReducido
    QString Current;
    QString New;
};
// The rows that were not numbers, as typed (nothing is changed when there is any).
QStringList vxInvalidVATChanges(const std::vector<VATChange>& changes);
// Every product's rate is mapped once (a product moved by one row is not moved again by another),
// the configuration takes the new rates as numbers and every retail price is recomputed: all in one
// transaction. configuration, when given, is the module's configuration record, brought up to date.
void vxUpdateVAT(Connection& connection, const std::vector<VATChange>& changes, DataSet* configuration);

class TFormActualizarPrecios : public QWidget {
    Q_OBJECT

public:
    explicit TFormActualizarPrecios(QWidget* parent = nullptr);
    QLineEdit* EditMargen = nullptr;
    QCheckBox* CheckBoxPrecioCompra = nullptr;
    QCheckBox* CheckBoxPrecio[3] = {nullptr, nullptr, nullptr};
    QCheckBox* CheckBoxFamilia = nullptr;
    QComboBox* ComboFamilia = nullptr;
    QPushButton* ButtonActualizar = nullptr;
    QPushButton* ButtonCancelar = nullptr;
    void ButtonActualizarClick();
};

class TFormActualizarIVA : public QWidget {
    Q_OBJECT

public:
    explicit TFormActualizarIVA(QWidget* parent = nullptr);
    // General, reduced and super-reduced: the rate now and the new one.
    QLineEdit* EditActual[3] = {nullptr, nullptr, nullptr};
    QLineEdit* EditNuevo[3] = {nullptr, nullptr, nullptr};
    QPushButton* ButtonActualizar = nullptr;
    QPushButton* ButtonCancelar = nullptr;
    void ButtonActualizarClick();
};

class TFormCalendario : public QWidget {
    Q_OBJECT

public:
    explicit TFormCalendario(QWidget* parent = nullptr);
    QCalendarWidget* Calendar = nullptr;
};

// The three windows by class name, for the main window.
void RegisterBulkTools();

}  // namespace vx
