/*
 * Changes the prices and VAT rates of products in bulk, and builds the two windows that collect
 * the input, plus a plain calendar. A click handler asks for confirmation, turns the typed text
 * into numbers with vxParseDecimal and passes them to vxUpdatePrices or vxUpdateVAT, which run
 * their UPDATE statements inside one transaction. Both compute the PVP columns with the formula in
 * RetailOf, so retail prices follow the sales price, the discount and the VAT rate. The windows
 * stay open after an error and delete themselves once closed; RegisterBulkTools makes them
 * available by class name.
 */
#include "app/core/masterdata/bulk_tools.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/display_config.h"
#include "app/core/forms/form_registry.h"
#include "app/core/forms/window_placement.h"
#include "platform/data/connection.h"
#include "platform/data/errors.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace vx {

namespace {

QString Localize(const QString& text) { return DataModuleMain ? DataModuleMain->vxLocalize(text) : text; }

// Retail price n from sales price expression price.
QString RetailOf(const QString& price) {
    // The price is put in parentheses because it may be a whole expression, such as a raised
    // price. A NULL Descuento counts as no discount, and 100.0 keeps the divisions from being done
    // in integers. Price 100 with Descuento 10 and IVA 21 gives 100 * 0.9 * 1.21 = 108.9.
    return QStringLiteral("(%1) * ((100 - IFNULL(Descuento, 0)) / 100.0) * (IVA / 100.0 + 1)").arg(price);
}

// Gives the rate as text for an edit, or an empty text when the configuration is closed, the field
// is missing or its value is NULL. vxUpdateVAT skips a row whose current rate is empty.
QString RateText(const DataSet& configuration, const char* field) {
    const Field* f = configuration.Active() ? configuration.FindField(QLatin1String(field)) : nullptr;
    if (!f || f->IsNull()) {
        return QString();
    }
    // The 'g' format drops trailing zeros, and the comma is turned back into a dot by
    // vxParseDecimal: 21.0 is shown as "21" and 5.2 as "5,2".
    return QString::number(f->AsFloat(), 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
}

// Qt::Window makes the widget a window of its own although it has a parent. With WA_DeleteOnClose
// a close() also ends the object's life, so the click handlers call it as their last step.
void ChildWindow(QWidget* w, const QString& caption) {
    w->setWindowFlag(Qt::Window, true);
    w->setAttribute(Qt::WA_DeleteOnClose, true);
    w->setWindowTitle(caption);
    // Opened on the main window, like the program's other windows; Escape closes it as "Cancelar" does.
    vxPlaceToolWindow(*w, true);
}

}  // namespace

// Reads a decimal written with a comma or a dot, whatever the system locale; anything else, the
// empty text included, gives nullopt rather than 0.
std::optional<double> vxParseDecimal(const QString& text) {
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    // Digits may be missing on one side of the separator but not on both, so "5," and ",5" pass.
    // Exponents and a second separator are refused: "1.234,5" becomes "1.234.5" and does not
    // match.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    if (!number.match(t).hasMatch()) {
        return std::nullopt;
    }
    return t.toDouble();
}

// Raises the chosen prices by margin percent, or lowers them when it is negative, in a single
// UPDATE. An empty family means every product. Each sales price takes its PVP along, while the
// purchase price has no retail column to follow.
void vxUpdatePrices(Connection& connection, double margin, const PriceTargets& targets, const QString& family) {
    QStringList sets;
    // The margin is always ?1, used by every assignment, so the family can be fixed as ?2 whatever
    // targets are chosen.
    QVariantList values{margin};
    if (targets.PrecioCompra) {
        sets << QStringLiteral("PrecioCompra = PrecioCompra + PrecioCompra * ?1 / 100");
    }
    for (int n = 1; n <= 3; ++n) {
        if (!targets.Precio[n - 1]) {
            continue;
        }
        const QString price = QStringLiteral("Precio%1").arg(n);
        const QString raised = QStringLiteral("%1 + %1 * ?1 / 100").arg(price);
        sets << price + QStringLiteral(" = ") + raised;
        // In an UPDATE the right-hand sides see the row as it was before the statement, so the PVP
        // is computed from the raised expression and not from the PrecioN column set beside it.
        // With Precio1 100, margin 10, no discount and IVA 21, Precio1 becomes 110 and PVP1 133.1.
        sets << QStringLiteral("PVP%1 = ").arg(n) + RetailOf(raised);
    }
    // Without a target the SET list would be empty and the SQL invalid.
    if (sets.isEmpty()) {
        return;
    }
    QString sql = QStringLiteral("UPDATE PRODUCTOS SET ") + sets.join(QStringLiteral(", "));
    if (!family.isEmpty()) {
        sql += QStringLiteral(" WHERE Familia = ?2");
        values << family;
    }
    Transaction transaction(connection);
    connection.ExecSQL(sql, values);
    // Reached only when the UPDATE did not throw.
    transaction.Commit();
}

// Returns the texts that are not numbers, as they were given. A pair with one side blank is a row
// the user left out, so its other side is not checked either.
QStringList vxInvalidVATChanges(const std::vector<VATChange>& changes) {
    QStringList invalid;
    for (const VATChange& c : changes) {
        if (c.Current.trimmed().isEmpty() || c.New.trimmed().isEmpty()) {
            continue;
        }
        for (const QString& t : {c.Current, c.New}) {
            if (!vxParseDecimal(t)) {
                invalid << t;
            }
        }
    }
    return invalid;
}

// Moves products from each current rate to its new one, stores the new rates in the configuration
// and recalculates the retail prices, all in one transaction. Pairs that are blank or unreadable
// are passed over silently, so the caller runs vxInvalidVATChanges first to tell the user.
void vxUpdateVAT(Connection& connection, const std::vector<VATChange>& changes, DataSet* configuration) {
    QStringList whens;
    QStringList configSets;
    QVariantList values;
    QVariantList configValues;
    for (const VATChange& c : changes) {
        const auto from = vxParseDecimal(c.Current);
        const auto to = vxParseDecimal(c.New);
        if (c.Current.trimmed().isEmpty() || c.New.trimmed().isEmpty() || !from || !to) {
            continue;
        }
        values << *from << *to;
        // Both values are already in the list, so its size is the number of the new rate and size
        // - 1 that of the old one: the first pair uses ?1 and ?2, the second ?3 and ?4. With the
        // pairs 10 to 21 and 21 to 10, a product at 10 ends at 21 and is not taken back by the
        // second pair.
        whens << QStringLiteral("WHEN IVA = ?%1 THEN ?%2").arg(values.size() - 1).arg(values.size());
        configValues << *to;
        // The configuration has a statement and a value list of its own, so its numbering starts
        // again at ?1. The field name becomes part of the SQL text, since a column name cannot be
        // bound as a value.
        configSets << c.Field + QStringLiteral(" = ?%1").arg(configValues.size());
    }
    Transaction transaction(connection);
    // With no usable pair both updates are left out, as a CASE without WHEN is not valid SQL; the
    // retail prices below are still recalculated.
    if (!whens.isEmpty()) {
        // The first matching row decides, and each product is written once with its old rate in view.
        connection.ExecSQL(QStringLiteral("UPDATE PRODUCTOS SET IVA = CASE ") + whens.join(QLatin1Char(' ')) +
                               QStringLiteral(" ELSE IVA END"),
                           values);
        connection.ExecSQL(QStringLiteral("UPDATE CONFIGURACION SET ") + configSets.join(QStringLiteral(", ")),
                           configValues);
    }
    // Has to be a later statement than the change of IVA: within the same UPDATE the formula would
    // still read the old rate. It covers all products, also those whose rate did not change.
    QStringList retail;
    for (int n = 1; n <= 3; ++n) {
        retail << QStringLiteral("PVP%1 = ").arg(n) + RetailOf(QStringLiteral("Precio%1").arg(n));
    }
    connection.ExecSQL(QStringLiteral("UPDATE PRODUCTOS SET ") + retail.join(QStringLiteral(", ")));
    transaction.Commit();

    // The data set is brought up to date only after the commit, so it never shows rates that were
    // not stored.
    if (!configuration || !configuration->Active()) {
        return;
    }
    // With no edit pending, reading the row again is enough.
    if (configuration->State() == DataSetState::Browse) {
        configuration->Refresh();
        return;
    }
    // Being edited (the configuration window is open): its pending post must not bring the old rates back.
    for (const VATChange& c : changes) {
        // The same conditions as in the loop that built the SQL, so the edited record receives
        // exactly the rates that were written to the table.
        const auto to = vxParseDecimal(c.New);
        if (c.Current.trimmed().isEmpty() || c.New.trimmed().isEmpty() || !vxParseDecimal(c.Current) || !to) {
            continue;
        }
        if (Field* f = configuration->FindField(c.Field)) {
            f->SetAsFloat(*to);
        }
    }
}

// --- windows --------------------------------------------------------------------------------------------

TFormActualizarPrecios::TFormActualizarPrecios(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FormActualizarPrecios"));
    ChildWindow(this, QStringLiteral("Actualizar precios"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    EditMargen = new QLineEdit(QStringLiteral("0"), this);
    EditMargen->setObjectName(QStringLiteral("EditMargen"));
    EditMargen->setProperty(kDisplayFormatProperty, QStringLiteral("vxPercent2d"));
    EditMargen->setAlignment(Qt::AlignRight);
    EditMargen->setMaximumWidth(100);
    top->addRow(QStringLiteral("Nuevo margen:"), EditMargen);
    layout->addLayout(top);
    auto* group = new QGroupBox(QStringLiteral("Tarifas afectadas"), this);
    auto* g = new QVBoxLayout(group);
    CheckBoxPrecioCompra = new QCheckBox(QStringLiteral("Precio de compra"), group);
    CheckBoxPrecioCompra->setObjectName(QStringLiteral("CheckBoxPrecioCompra"));
    g->addWidget(CheckBoxPrecioCompra);
    for (int n = 0; n < 3; ++n) {
        CheckBoxPrecio[n] = new QCheckBox(QStringLiteral("Precio %1").arg(n + 1), group);
        CheckBoxPrecio[n]->setObjectName(QStringLiteral("CheckBoxPrecio%1").arg(n + 1));
        g->addWidget(CheckBoxPrecio[n]);
    }
    auto* familyRow = new QHBoxLayout;
    CheckBoxFamilia = new QCheckBox(QStringLiteral("Sólo de la familia:"), group);
    CheckBoxFamilia->setObjectName(QStringLiteral("CheckBoxFamilia"));
    ComboFamilia = new QComboBox(group);
    ComboFamilia->setObjectName(QStringLiteral("ComboFamilia"));
    ComboFamilia->setMinimumWidth(180);
    // With the query closed the combo simply stays empty.
    if (DataModuleMain && DataModuleMain->QueryFamilias.Active()) {
        DataSet& q = DataModuleMain->QueryFamilias;
        for (q.First(); !q.Eof(); q.Next()) {
            ComboFamilia->addItem(q.FieldByName(QStringLiteral("Nombre"))->AsString());
        }
    }
    // Qt selects the first item added to an empty combo, so the selection is cleared to leave no
    // family proposed.
    ComboFamilia->setCurrentIndex(-1);
    // activated is sent for a choice made by the user and not for setCurrentIndex, so filling the
    // combo leaves the box unticked.
    connect(ComboFamilia, &QComboBox::activated, CheckBoxFamilia, [this] { CheckBoxFamilia->setChecked(true); });
    familyRow->addWidget(CheckBoxFamilia);
    familyRow->addWidget(ComboFamilia, 1);
    g->addLayout(familyRow);
    layout->addWidget(group);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonActualizar = new QPushButton(QStringLiteral("Actualizar"), this);
    ButtonActualizar->setObjectName(QStringLiteral("ButtonActualizar"));
    ButtonCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    ButtonCancelar->setObjectName(QStringLiteral("ButtonCancelar"));
    buttons->addWidget(ButtonActualizar);
    buttons->addWidget(ButtonCancelar);
    layout->addLayout(buttons);
    connect(ButtonActualizar, &QPushButton::clicked, this, [this] { ButtonActualizarClick(); });
    connect(ButtonCancelar, &QPushButton::clicked, this, &QWidget::close);
    // Comes after the widgets have been created and given their names and properties.
    if (DataModuleMain) {
        DataModuleMain->SetMainConfig(this);
    }
    resize(360, 280);
}

// Checks the targets, asks, and only then reads the margin; each refusal or error returns with the
// window open and the entries kept.
void TFormActualizarPrecios::ButtonActualizarClick() {
    PriceTargets targets;
    targets.PrecioCompra = CheckBoxPrecioCompra->isChecked();
    for (int n = 0; n < 3; ++n) {
        targets.Precio[n] = CheckBoxPrecio[n]->isChecked();
    }
    if (!targets.Any()) {
        vxMessage(MsgKind::Error, Localize(QStringLiteral("Elija al menos una tarifa.")));
        return;
    }
    if (vxMessage(MsgKind::Question,
                  Localize(QStringLiteral("Esta herramienta aumenta o disminuye el precio de los productos. ¿Está "
                                          "seguro que desea continuar?. "))) != mrYes) {
        return;
    }
    // The edit may show a percent sign, which vxParseDecimal would refuse: "10 %" becomes "10 "
    // and reads as 10. A blank margin counts as 0, which keeps the prices but still recalculates
    // the PVP of the chosen ones.
    QString text = EditMargen->text();
    text.remove(QLatin1Char('%'));
    if (text.trimmed().isEmpty()) {
        text = QStringLiteral("0");
    }
    const auto margin = vxParseDecimal(text);
    if (!margin) {
        vxMessage(MsgKind::Error, Localize(QStringLiteral("El margen «%1» no es un número.").arg(EditMargen->text())));
        return;
    }
    // An unticked box ignores the family left in the combo and passes the empty text, which stands
    // for all products.
    const QString family = CheckBoxFamilia->isChecked() ? ComboFamilia->currentText() : QString();
    if (!DataModuleMain) {
        return;
    }
    try {
        vxUpdatePrices(DataModuleMain->Connection, *margin, targets, family);
    } catch (const EDatabaseError& e) {
        vxMessage(MsgKind::Error, e.Message());
        return;
    }
    close();
}

// Shows one row per rate, with the current value on the left and the new one on the right. The
// left side can be edited too, because it is the value looked for in the products.
TFormActualizarIVA::TFormActualizarIVA(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FormActualizarIVA"));
    ChildWindow(this, QStringLiteral("Actualizar IVA de productos"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Actualizar"), this);
    auto* grid = new QGridLayout(group);
    // The three arrays are read with the same index, so their order must agree;
    // ButtonActualizarClick repeats the order of the fields.
    const char* captions[] = {"General:", "Reducido:", "Superreducido:"};
    const char* fields[] = {"IVAGeneral", "IVAReducido", "IVASuperReducido"};
    const char* proposed[] = {"21", "10", "4"};
    for (int r = 0; r < 3; ++r) {
        grid->addWidget(new QLabel(QString::fromUtf8(captions[r]), group), r, 0, Qt::AlignRight);
        EditActual[r] = new QLineEdit(group);
        EditActual[r]->setObjectName(QStringLiteral("EditActual%1").arg(r + 1));
        EditNuevo[r] = new QLineEdit(QString::fromLatin1(proposed[r]), group);
        EditNuevo[r]->setObjectName(QStringLiteral("EditNuevo%1").arg(r + 1));
        for (QLineEdit* e : {EditActual[r], EditNuevo[r]}) {
            e->setProperty(kDisplayFormatProperty, QStringLiteral("vxPercent2d"));
            e->setAlignment(Qt::AlignRight);
            e->setMaximumWidth(80);
        }
        if (DataModuleMain) {
            // Without a data module the current rate stays blank, and a row with a blank side
            // changes nothing.
            EditActual[r]->setText(RateText(DataModuleMain->QueryConfiguracion, fields[r]));
        }
        grid->addWidget(EditActual[r], r, 1);
        grid->addWidget(new QLabel(QStringLiteral("»"), group), r, 2);
        grid->addWidget(EditNuevo[r], r, 3);
    }
    layout->addWidget(group);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonActualizar = new QPushButton(QStringLiteral("Actualizar"), this);
    ButtonActualizar->setObjectName(QStringLiteral("ButtonActualizar"));
    ButtonCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    ButtonCancelar->setObjectName(QStringLiteral("ButtonCancelar"));
    buttons->addWidget(ButtonActualizar);
    buttons->addWidget(ButtonCancelar);
    layout->addLayout(buttons);
    connect(ButtonActualizar, &QPushButton::clicked, this, [this] { ButtonActualizarClick(); });
    connect(ButtonCancelar, &QPushButton::clicked, this, &QWidget::close);
    if (DataModuleMain) {
        DataModuleMain->SetMainConfig(this);
    }
    resize(320, 200);
}

// Collects the three rows as text and refuses them all if one filled pair holds something that is
// not a number, so no part of the change is made.
void TFormActualizarIVA::ButtonActualizarClick() {
    if (vxMessage(MsgKind::Question,
                  Localize(QStringLiteral("Esta herramienta asigna un nuevo tipo de IVA a todos sus productos. ¿Está "
                                          "seguro que desea continuar?."))) != mrYes) {
        return;
    }
    const char* fields[] = {"IVAGeneral", "IVAReducido", "IVASuperReducido"};
    std::vector<VATChange> changes;
    for (int r = 0; r < 3; ++r) {
        // Takes its text by value, as remove() changes it in place; "21 %" comes out as "21".
        auto clean = [](QString t) {
            return t.remove(QLatin1Char('%')).trimmed();
        };
        changes.push_back({QLatin1String(fields[r]), clean(EditActual[r]->text()), clean(EditNuevo[r]->text())});
    }
    const QStringList invalid = vxInvalidVATChanges(changes);
    if (!invalid.isEmpty()) {
        vxMessage(MsgKind::Error,
                  Localize(QStringLiteral("El tipo de IVA «%1» no es un número.").arg(invalid.first())));
        return;
    }
    if (!DataModuleMain) {
        return;
    }
    try {
        // The shared configuration query is passed along so that it shows the new rates, even
        // while it is being edited.
        vxUpdateVAT(DataModuleMain->Connection, changes, &DataModuleMain->QueryConfiguracion);
    } catch (const EDatabaseError& e) {
        vxMessage(MsgKind::Error, e.Message());
        return;
    }
    close();
}

// Only displays a calendar opened on today's date; it neither uses the data module nor returns the
// chosen day.
TFormCalendario::TFormCalendario(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FormCalendario"));
    ChildWindow(this, QStringLiteral("Calendario"));
    auto* layout = new QVBoxLayout(this);
    Calendar = new QCalendarWidget(this);
    Calendar->setObjectName(QStringLiteral("Calendar"));
    Calendar->setLocale(QLocale(QLocale::Spanish, QLocale::Spain));
    Calendar->setFirstDayOfWeek(Qt::Monday);
    Calendar->setSelectedDate(QDate::currentDate());
    layout->addWidget(Calendar);
    resize(360, 280);
}

// Registers a factory for each window under its class name; nothing is created until a factory is
// called.
void RegisterBulkTools() {
    auto show = [](QWidget* w) {
        vxStayAboveWindowsOnTop(*w);
        w->show();
        return w;
    };
    // The factories keep their own copy of show, since they are called after this function has
    // returned.
    RegisterWindowClass(QStringLiteral("TFormActualizarPrecios"),
                        [show](QWidget* parent) { return show(new TFormActualizarPrecios(parent)); });
    RegisterWindowClass(QStringLiteral("TFormActualizarIVA"),
                        [show](QWidget* parent) { return show(new TFormActualizarIVA(parent)); });
    RegisterWindowClass(QStringLiteral("TFormCalendario"),
                        [show](QWidget* parent) { return show(new TFormCalendario(parent)); });
}

}  // namespace vx
