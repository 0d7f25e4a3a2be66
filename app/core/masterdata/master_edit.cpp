/*
 * Builds the common body of the record edit forms and runs the delayed bank lookup behind their
 * account editors. A derived constructor makes pages, then groups, columns and rows on them, with
 * editors that carry their field name in a property, and ends with FinishDesign, which fills the
 * lookups and hands the editors to the binder. RefreshLookups runs again when the program shows
 * the form. The bank lookup has one pending slot for the whole program: vxStartIBANLookup fills it
 * and starts the timer, and vxRunIBANLookup empties it and acts on it.
 */
#include "app/core/masterdata/master_edit.h"
#include "platform/ui/date_edit.h"

#include "app/core/data_module_main.h"
#include "app/core/display_config.h"
#include "app/core/iban.h"
#include "platform/data/dataset.h"
#include "platform/ui/field_binder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vx {

namespace {
// Property of a page or column holding the form layout that now takes its rows, as a void pointer;
// an empty value makes FormOf start a new one.
constexpr const char* kCurrentForm = "vxCurrentForm";
}

TVxDBFormMaster::TVxDBFormMaster(TVxDBFormList* owner, const QString& tabControlName) : TVxDBForm(owner) {
    auto* layout = new QVBoxLayout(this);
    TabControl = new QTabWidget(this);
    TabControl->setObjectName(tabControlName);
    layout->addWidget(TabControl, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonAceptar = AddModalButton(QStringLiteral("ButtonAceptar"), QStringLiteral("Aceptar"), 1, this);
    ButtonCancelar = AddModalButton(QStringLiteral("ButtonCancelar"), QStringLiteral("Cancelar"), 2, this);
    ButtonAceptar->setDefault(false);
    ButtonAceptar->setAutoDefault(false);
    buttons->addWidget(ButtonAceptar);
    buttons->addWidget(ButtonCancelar);
    layout->addLayout(buttons);
}

QWidget* TVxDBFormMaster::AddPage(const QString& caption) {
    auto* page = new QWidget(TabControl);
    page->setObjectName(QStringLiteral("TabItem%1").arg(TabControl->count() + 1));
    auto* v = new QVBoxLayout(page);
    // This closing stretch stays last and keeps the content at the top; everything later goes in
    // at count() - 1, just above it.
    v->addStretch(1);
    TabControl->addTab(page, caption);
    return page;
}

QGroupBox* TVxDBFormMaster::AddGroup(QWidget* page, const QString& caption) {
    auto* group = new QGroupBox(caption, page);
    auto* v = qobject_cast<QVBoxLayout*>(page->layout());
    v->insertWidget(v->count() - 1, group);  // above the closing stretch
    // Forgets the current form, so rows added to the page after this group land in a new form
    // below it, not in the one above.
    page->setProperty(kCurrentForm, QVariant());
    return group;
}

std::pair<QWidget*, QWidget*> TVxDBFormMaster::SplitPage(QWidget* page) {
    auto* row = new QWidget(page);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    // Each column gets a box layout closed by a stretch, as AddPage gives a page, because AddGroup
    // and FormOf insert relative to that last item.
    QWidget* columns[2];
    for (QWidget*& c : columns) {
        c = new QWidget(row);
        auto* v = new QVBoxLayout(c);
        v->setContentsMargins(0, 0, 0, 0);
        v->addStretch(1);
        h->addWidget(c, 1);
    }
    auto* v = qobject_cast<QVBoxLayout*>(page->layout());
    v->insertWidget(v->count() - 1, row);
    page->setProperty(kCurrentForm, QVariant());
    return {columns[0], columns[1]};
}

QLabel* TVxDBFormMaster::Caption(const QString& text) {
    auto* l = new QLabel(text, this);
    l->setMaximumWidth(l->sizeHint().width() + 4);
    return l;
}

// A group has a single form as its own layout; a page or column may hold several, with groups
// between them, and the one in use is kept in the property.
QFormLayout* TVxDBFormMaster::FormOf(QWidget* container) {
    if (auto* group = qobject_cast<QGroupBox*>(container)) {
        if (!group->layout()) {
            auto* f = new QFormLayout(group);
            f->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        return qobject_cast<QFormLayout*>(group->layout());
    }
    auto* form = static_cast<QFormLayout*>(container->property(kCurrentForm).value<void*>());
    if (!form) {
        form = new QFormLayout;
        form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* v = qobject_cast<QVBoxLayout*>(container->layout());
        v->insertLayout(v->count() - 1, form);
        container->setProperty(kCurrentForm, QVariant::fromValue<void*>(form));
    }
    return form;
}

void TVxDBFormMaster::AddRow(QWidget* container, const QString& caption, const std::vector<QWidget*>& editors) {
    QFormLayout* form = FormOf(container);
    if (editors.size() == 1 && caption.isEmpty()) {
        form->addRow(editors.front());
        return;
    }
    auto* row = new QHBoxLayout;
    for (QWidget* e : editors) {
        // A maximum width under 1000 marks an editor of limited size: Edit with width 90 gets
        // stretch 0, while an unlimited one gets 1 and takes the spare room.
        row->addWidget(e, e->maximumWidth() < 1000 ? 0 : 1);
    }
    if (editors.size() > 1 || editors.front()->maximumWidth() < 1000) {
        row->addStretch(0);
    }
    form->addRow(caption, row);
}

QLineEdit* TVxDBFormMaster::Edit(const QString& field, const QString& displayFormat, int width) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QStringLiteral("DBEdit") + field);
    e->setProperty(ui::kDataFieldProperty, field);
    if (!displayFormat.isEmpty()) {
        e->setProperty(kDisplayFormatProperty, displayFormat);
        e->setAlignment(Qt::AlignRight);
    }
    if (width > 0) {
        e->setMaximumWidth(width);
        e->setMinimumWidth(width);
    }
    return e;
}

QCheckBox* TVxDBFormMaster::Check(const QString& caption, const QString& field) {
    auto* c = new QCheckBox(caption, this);
    c->setObjectName(QStringLiteral("DBCheckBox") + field);
    c->setProperty(ui::kDataFieldProperty, field);
    return c;
}

QPlainTextEdit* TVxDBFormMaster::Memo(const QString& field) {
    auto* m = new QPlainTextEdit(this);
    m->setObjectName(QStringLiteral("DBMemo") + field);
    if (!field.isEmpty()) {
        m->setProperty(ui::kDataFieldProperty, field);
    }
    return m;
}

QDateEdit* TVxDBFormMaster::Date(const QString& field) {
    auto* d = new ui::DateEdit(this);
    d->setObjectName(QStringLiteral("DBDateEdit") + field);
    d->setProperty(ui::kDataFieldProperty, field);
    d->setCalendarPopup(true);
    // Qt shows this text when the date equals the minimum, so 1 January 1900 appears blank.
    d->setSpecialValueText(QStringLiteral(" "));
    d->setMinimumDate(QDate(1900, 1, 1));
    d->setMaximumWidth(130);
    return d;
}

QComboBox* TVxDBFormMaster::Lookup(const QString& field, DataSet* source, const QString& shown,
                                   const QString& keyField) {
    auto* c = new QComboBox(this);
    c->setObjectName(QStringLiteral("DBLookupComboBox") + field);
    c->setProperty(ui::kDataFieldProperty, field);
    // The list stays empty until RefreshLookups; a null source is allowed and leaves the filling
    // to the derived form.
    lookups_.push_back({c, source, shown, keyField});
    return c;
}

QComboBox* TVxDBFormMaster::Choices(const QString& field, const QStringList& items) {
    auto* c = new QComboBox(this);
    c->setObjectName(QStringLiteral("DBComboBox") + field);
    c->setProperty(ui::kDataFieldProperty, field);
    c->addItems(items);
    c->setMaximumWidth(90);
    return c;
}

QLabel* TVxDBFormMaster::CheckMark() {
    auto* mark = new QLabel(QStringLiteral("✔"), this);
    mark->setObjectName(QStringLiteral("ImageIBAN"));
    mark->setToolTip(QStringLiteral("IBAN correcto"));
    mark->setStyleSheet(QStringLiteral("color: #2a9d3a; font-weight: bold;"));
    mark->setMaximumWidth(20);
    mark->setMinimumWidth(20);
    // Keeps its place in the row while hidden.
    QSizePolicy p = mark->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    mark->setSizePolicy(p);
    mark->hide();
    return mark;
}

void TVxDBFormMaster::FinishDesign() {
    RefreshLookups();
    BindSourceDBMaster->BindChildren(this);
    if (DataModuleMain) {
        DataModuleMain->SetMainConfig(this);
    }
}

// The shown text is kept across the refill and looked up again, so a text no longer in the list
// leaves nothing selected. Signals are not blocked, so handlers connected to a combo box run
// meanwhile.
void TVxDBFormMaster::RefreshLookups() {
    for (const LookupSource& l : lookups_) {
        const QString current = l.Combo->currentText();
        l.Combo->clear();
        if (!l.Source || !l.Source->Active()) {
            continue;
        }
        // The source is shared and this loop moves its cursor, so the record number is put back
        // afterwards.
        const int rec = l.Source->RecNo();
        for (l.Source->First(); !l.Source->Eof(); l.Source->Next()) {
            const Field* shown = l.Source->FindField(l.Shown);
            const Field* key = l.Key.isEmpty() ? nullptr : l.Source->FindField(l.Key);
            if (!shown) {
                break;
            }
            if (key) {
                l.Combo->addItem(shown->AsString(), key->AsString());
            } else {
                l.Combo->addItem(shown->AsString());
            }
        }
        if (rec > 0) {
            l.Source->SetRecNo(rec);
        }
        l.Combo->setCurrentIndex(l.Combo->findText(current));
    }
}

void TVxDBFormMaster::showEvent(QShowEvent* event) {
    // Spontaneous events come from the window system, such as a restored window, and cause no
    // refill.
    if (!event->spontaneous()) {
        RefreshLookups();
    }
    TVxDBForm::showEvent(event);
}

bool vxIsValidIBANText(const QString& text) {
    try {
        return vxValidateIBAN(text);
    } catch (const std::exception&) {
        return false;  // a lower-case or malformed text only hides the mark
    }
}

namespace {
struct IBANLookup {
    DataSet* Target = nullptr;
    int Listener = 0;
    QString Account;
    bool Connected = false;
};
IBANLookup& PendingLookup() {
    static IBANLookup lookup;
    return lookup;
}
// The listener goes before the target is dropped, since the target is needed to remove it; without
// a target this does nothing.
void Forget() {
    IBANLookup& l = PendingLookup();
    if (l.Target) {
        l.Target->RemoveListener(l.Listener);
    }
    l.Target = nullptr;
}
}  // namespace

void vxRunIBANLookup() {
    if (DataModuleMain) {
        DataModuleMain->TimerIBAN.stop();
    }
    IBANLookup& p = PendingLookup();
    // Copied first, because Forget sets the slot's target to null; the account text stays in it.
    DataSet* target = p.Target;
    Forget();
    // A record saved or cancelled during the wait is no longer in an editing state, and the lookup
    // is dropped without writing.
    if (!target || !DataModuleMain || target->State() == DataSetState::Browse ||
        target->State() == DataSetState::Inactive) {
        return;
    }
    if (!DataModuleMain->QueryBancos.Active()) {
        DataModuleMain->QueryBancos.Open();
    }
    TimerIBANTimer(DataModuleMain->QueryBancos, *target, p.Account);
}

void vxStartIBANLookup(DataSet& dataSet, const QString& account) {
    if (!DataModuleMain) {
        return;
    }
    IBANLookup& l = PendingLookup();
    Forget();
    l.Target = &dataSet;
    l.Account = account;
    l.Listener = dataSet.AddListener([](DataEvent event, Field*) {
        // A dataset destroyed during the wait clears the slot, so neither the tick nor Forget
        // touches it.
        if (event == DataEvent::Destroying) {
            PendingLookup().Target = nullptr;
        }
    });
    QTimer& timer = DataModuleMain->TimerIBAN;
    // The mark sits on the timer itself, so repeated calls connect it once and the timer of
    // another data module gets a connection of its own.
    if (!timer.property("vxLookupConnected").toBool()) {
        timer.setProperty("vxLookupConnected", true);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &timer, [] { vxRunIBANLookup(); });
    }
    timer.stop();
    timer.start();
}

}  // namespace vx
