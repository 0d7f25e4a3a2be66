/*
 * Asks for a report's parameters in a window built from definition lines stored in the database,
 * then opens the report with them. BuildForm turns each line into fields of ClientDataSetParams
 * and an editor row, applies the defaults and copies them to the editors. The OK button copies the
 * editors back, fills the LABEL fields, posts the single row and passes that dataset to the
 * preview. rows_ links editors to fields by name, so both passes over the definitions must use the
 * same Nombre.
 */
#include "app/core/reports/form_informe.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/forms/main_form.h"
#include "app/core/forms/window_placement.h"
#include "app/core/query_progress.h"
#include "app/core/reports/form_preview.h"
#include "platform/data/query.h"
#include "platform/report/report.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/field_binder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vx {

// Splits a line at commas into name and value pairs: Tipo=Texto,"Valores=a,b" gives (Tipo, Texto)
// and (Valores, "a,b"). A quote groups only when it opens the item; elsewhere it is an ordinary
// character and a comma after it still splits. The value starts after the first "=", so further
// ones stay in it, as a SQL condition needs.
std::vector<std::pair<QString, QString>> ParseDelimitedItems(const QString& line) {
    std::vector<std::pair<QString, QString>> items;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        QString item;
        if (line.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (line.at(i) == QLatin1Char('"')) {
                    // Two quotes inside a quoted item stand for one. A quote that is not closed
                    // runs to the end of the line.
                    if (i + 1 < n && line.at(i + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += line.at(i++);
            }
            // Anything after the closing quote up to the comma belongs to the item as well.
            while (i < n && line.at(i) != QLatin1Char(',')) {
                item += line.at(i++);
            }
        } else {
            while (i < n && line.at(i) != QLatin1Char(',')) {
                item += line.at(i++);
            }
        }
        ++i;  // the comma
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        // An item without "=", or starting with it, is kept whole as a name with an empty value.
        if (eq > 0) {
            items.emplace_back(item.left(eq), item.mid(eq + 1));
        } else if (!item.isEmpty()) {
            items.emplace_back(item, QString());
        }
    }
    return items;
}

namespace {

// The first item of that name wins. A missing item and an empty value look the same to the caller.
QString Item(const std::vector<std::pair<QString, QString>>& items, const char* name) {
    for (const auto& [k, v] : items) {
        if (k.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            return v;
        }
    }
    return {};
}

}  // namespace

TVxFormInforme::TVxFormInforme(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("VxFormInforme"));
    // Closing destroys the window, so a pointer to it is valid only until then.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    wwRecordViewPanel = new QWidget(this);
    wwRecordViewPanel->setObjectName(QStringLiteral("wwRecordViewPanel"));
    form_ = new QFormLayout(wwRecordViewPanel);
    form_->setContentsMargins(8, 4, 8, 4);
    form_->setVerticalSpacing(2);
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form_->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The panel's fixed first row.
    auto* title = new QLabel(QStringLiteral("Parámetros del informe"));
    title->setObjectName(QStringLiteral("LabelParametros"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setFixedHeight(23);
    form_->addRow(title);
    layout->addWidget(wwRecordViewPanel, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonOk = new QPushButton(QStringLiteral("Ver"), this);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonOk->setDefault(true);
    Button1 = new QPushButton(QStringLiteral("Cancelar"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    buttons->addWidget(ButtonOk);
    buttons->addWidget(Button1);
    layout->addLayout(buttons);
    ActionClose = new QAction(this);
    ActionClose->setObjectName(QStringLiteral("ActionClose"));
    ActionClose->setShortcut(QKeySequence(Qt::Key_Escape));
    addAction(ActionClose);
    connect(ActionClose, &QAction::triggered, this, &QWidget::close);
    connect(Button1, &QPushButton::clicked, this, &QWidget::close);
    connect(ButtonOk, &QPushButton::clicked, this, [this] {
        // Qt does not support exceptions leaving a slot, so errors are shown here.
        try {
            ButtonOkClick();
        } catch (const std::exception& e) {
            vxShowException(e);
        }
    });
    ui::EditKeyFilter::Install(this);
    if (DataModuleMain) {
        DataModuleMain->SetMainConfig(this);
    }
    vxPlaceOnShow(
        *this, [this]() -> const QWidget* { return parentWidget() ? parentWidget() : QApplication::activeWindow(); });
}

TVxFormInforme::~TVxFormInforme() = default;

// Meant to run once per window, since it appends to the field definitions and to rows_. For
// sReport "Ventas" the template is "Ventas.fr3" and the definition is the INFORMES row named
// "Ventas.txt". Without such a row no parameters are asked and the dataset stays closed.
void TVxFormInforme::BuildForm(const QString& sReport, const QString& sDefaultValues) {
    sFilter = sReport;
    sFile = sReport + QStringLiteral(".fr3");
    QStringList lines;
    if (DataModuleMain) {
        vx::Query& q = DataModuleMain->Query;
        // This query belongs to the data module, not to the window, so it is closed before its
        // text changes and again after reading.
        q.Close();
        q.SetSQL(QStringLiteral("SELECT * FROM INFORMES WHERE Nombre = :Nombre"));
        q.ParamByName(QStringLiteral("Nombre")).SetValue(sReport + QStringLiteral(".txt"));
        q.Open();
        if (!q.IsEmpty()) {
            const QString text = QString::fromUtf8(q.FieldByName(QStringLiteral("Informe"))->AsBytes());
            // Splitting at LF and removing CR accepts both kinds of line ending.
            for (const QString& l : text.split(QLatin1Char('\n'))) {
                if (!l.trimmed().isEmpty()) {
                    lines << QString(l).remove(QLatin1Char('\r'));
                }
            }
        }
        q.Close();
    }
    // Two passes: the dataset needs its complete list of fields before it is created, and the
    // editors need the created fields for their defaults.
    std::vector<std::vector<std::pair<QString, QString>>> defs;
    for (const QString& l : lines) {
        defs.push_back(ParseDelimitedItems(l));
        const auto& d = defs.back();
        const QString kind = Item(d, "Tipo");
        const QString name = Item(d, "Nombre");
        auto add = [this](const QString& fieldName, FieldType type, int size) {
            FieldDef def;
            def.Name = fieldName;
            def.DataType = type;
            def.Size = size;
            ClientDataSetParams.FieldDefs.push_back(def);
        };
        // Item names ignore case, but the Tipo values must match exactly. An unknown Tipo gets no
        // value field, only its LABEL field.
        if (kind == QLatin1String("Texto")) {
            add(name, FieldType::String, 255);
        } else if (kind == QLatin1String("Fecha")) {
            add(name, FieldType::Date, 0);
        } else if (kind == QStringLiteral("Sí/No")) {
            add(name, FieldType::Boolean, 0);
        }
        // Nombre=Cliente gives the field Cliente for the value and ClienteLABEL for its companion
        // text, filled in ButtonOkClick.
        add(name + QStringLiteral("LABEL"), FieldType::String, 255);
    }
    if (!ClientDataSetParams.FieldDefs.empty()) {
        ClientDataSetParams.CreateDataSet();
        // The one row that holds all parameters. It stays open for editing while the defaults are
        // set and is posted by ButtonOkClick.
        ClientDataSetParams.Append();
    }
    for (const auto& d : defs) {
        PanelRow row;
        row.name = Item(d, "Nombre");
        row.caption = Item(d, "Etiqueta");
        const QString kind = Item(d, "Tipo");
        QString values = Item(d, "Valores");
        vx::Field* field = ClientDataSetParams.Active() ? ClientDataSetParams.FindField(row.name) : nullptr;
        if (kind == QLatin1String("Texto")) {
            // Three forms of Texto: a statement containing "SELECT " (upper case, with the blank)
            // fills a look-up, other text is a list separated by semicolons, and empty Valores
            // gives a free text box.
            if (values.contains(QLatin1String("SELECT "))) {
                values.replace(QStringLiteral("{sID_IDIOMAS}"), QStringLiteral("ES"));
                // The definition is a stored text: its statement is checked and run on the reader.
                report::CheckReadOnlyStatement(DataModuleMain->Connection, values);
                // DataModuleMain cannot be null here: without it no lines were read and this loop
                // has nothing to do. The placeholder was filled before the check, so the text
                // checked is the text run.
                vx::Connection& reader = DataModuleMain->Connection.Reader();
                auto q = std::make_unique<vx::Query>(&reader);
                q->SetSQL(values);
                QueryProgress wait(this);
                wait.Run([&] {
                    // The limit covers just the opening and is gone before Run hides the window.
                    // wait is declared outside because the limit holds a function that refers to
                    // it.
                    vx::Connection::Limit limit(reader, reader.DefaultTimeLimit(), wait.Cancelled());
                    q->Open();
                });
                auto* combo = new QComboBox;
                // With "SELECT Id, Nombre" the list shows Nombre and stores Id; a single column
                // serves as both.
                const int shown = q->FieldCount() >= 2 ? 1 : 0;
                for (q->First(); !q->Eof(); q->Next()) {
                    combo->addItem(q->Fields(shown)->AsString(), q->Fields(0)->Value());
                }
                // Adding the first item selects it, so the selection is cleared; a parameter the
                // user leaves alone is then stored without a value.
                combo->setCurrentIndex(-1);
                row.kind = EditorKind::Lookup;
                row.editor = combo;
                lookups_.push_back(std::move(q));
            } else if (!values.isEmpty()) {
                auto* combo = new QComboBox;
                row.choices = values.split(QLatin1Char(';'));
                combo->addItems(row.choices);
                row.kind = EditorKind::List;
                row.editor = combo;
                // The combo box starts on its first item, and the field is given the same value so
                // that both agree.
                if (field) {
                    field->SetAsString(row.choices.first());
                }
            } else {
                row.kind = EditorKind::Text;
                row.editor = new QLineEdit;
            }
        } else if (kind == QLatin1String("Fecha")) {
            // Typed whole and left by Tab, as every date box of the program.
            auto* date = new ui::DateEdit;
            date->setCalendarPopup(true);
            date->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
            // Only the editor gets today's date. The field stays null, FieldsToEditors skips null
            // fields, and the date reaches the field when OK is pressed.
            date->setDate(QDate::currentDate());
            row.kind = EditorKind::Date;
            row.editor = date;
        } else if (kind == QStringLiteral("Sí/No")) {
            row.kind = EditorKind::Check;
            row.editor = new QCheckBox;
        }
        // Set after the list default above, so Valor overrides the first choice.
        const QString valor = Item(d, "Valor");
        if (!valor.isEmpty() && field) {
            field->SetAsString(valor);
        }
        // An unknown Tipo shows an empty label in place of an editor. row.editor stays null, which
        // makes the copying loops skip the row.
        QWidget* editor = row.editor ? row.editor : new QLabel;
        editor->setObjectName(row.name);
        editor->setFixedHeight(23);
        if (row.kind != EditorKind::Check) {
            editor->setMinimumWidth(220);
        }
        auto* label = new QLabel(row.caption);
        label->setFixedHeight(23);
        form_->addRow(label, editor);
        rows_.push_back(row);
    }
    // Values from the caller come last and override Valor; empty ones are ignored. If a name is
    // repeated the last one wins, unlike in Item.
    if (!sDefaultValues.isEmpty() && ClientDataSetParams.Active()) {
        const auto presets = ParseDelimitedItems(sDefaultValues);
        for (int i = 0; i < ClientDataSetParams.FieldCount(); ++i) {
            vx::Field* f = ClientDataSetParams.Fields(i);
            for (const auto& [k, v] : presets) {
                if (k.compare(f->FieldName(), Qt::CaseInsensitive) == 0 && !v.isEmpty()) {
                    f->SetAsString(v);
                }
            }
        }
    }
    FieldsToEditors();
    // A row is 23 pixels high plus 2 of spacing, hence 25; a count of 4 gives 4 * 25 + 80 = 180.
    // The height is fixed, so resize effectively sets the width.
    setFixedHeight(PanelRowCount() * 25 + 80);
    resize(460, height());
}

void TVxFormInforme::FieldsToEditors() {
    if (!ClientDataSetParams.Active()) {
        return;
    }
    for (const PanelRow& row : rows_) {
        const vx::Field* f = ClientDataSetParams.FindField(row.name);
        // A null field leaves the editor as BuildForm created it, such as a date box on today or a
        // look-up with nothing selected.
        if (!f || !row.editor || f->IsNull()) {
            continue;
        }
        // The casts rely on kind and editor having been set together in BuildForm; a new kind
        // needs a case here and in EditorsToFields.
        switch (row.kind) {
        case EditorKind::Text: static_cast<QLineEdit*>(row.editor)->setText(f->AsString()); break;
        case EditorKind::List: static_cast<QComboBox*>(row.editor)->setCurrentText(f->AsString()); break;
        case EditorKind::Lookup: {
            auto* combo = static_cast<QComboBox*>(row.editor);
            combo->setCurrentIndex(combo->findData(f->Value()));
            // The field may hold the key as text while the list holds the query's own type, so the
            // text form is tried second. If neither is found, nothing is selected.
            if (combo->currentIndex() < 0) {
                combo->setCurrentIndex(combo->findData(f->AsString()));
            }
            break;
        }
        case EditorKind::Date: static_cast<QDateEdit*>(row.editor)->setDate(f->AsDate()); break;
        case EditorKind::Check: static_cast<QCheckBox*>(row.editor)->setChecked(f->AsBoolean()); break;
        case EditorKind::None: break;
        }
    }
}

// The dataset must be in an editing state, which ButtonOkClick sees to. Fields that were null may
// gain values here: an untouched date box writes the date it shows and an unticked box writes
// false.
void TVxFormInforme::EditorsToFields() {
    for (const PanelRow& row : rows_) {
        vx::Field* f = ClientDataSetParams.FindField(row.name);
        if (!f || !row.editor) {
            continue;
        }
        switch (row.kind) {
        case EditorKind::Text: f->SetAsString(static_cast<QLineEdit*>(row.editor)->text()); break;
        case EditorKind::List: f->SetAsString(static_cast<QComboBox*>(row.editor)->currentText()); break;
        case EditorKind::Lookup: {
            const auto* combo = static_cast<QComboBox*>(row.editor);
            // With nothing selected an invalid QVariant is written instead of a key.
            f->SetValue(combo->currentIndex() >= 0 ? combo->currentData() : QVariant());
            break;
        }
        case EditorKind::Date: f->SetAsDate(static_cast<QDateEdit*>(row.editor)->date()); break;
        case EditorKind::Check: f->SetAsBoolean(static_cast<QCheckBox*>(row.editor)->isChecked()); break;
        case EditorKind::None: break;
        }
    }
}

void TVxFormInforme::ButtonOkClick() {
    if (DataModuleMain) {
        DataModuleMain->vxLoadMask(QStringLiteral("Procesando..."), true);
    }
    if (ClientDataSetParams.Active()) {
        // On the first press the row is still open from Append. After Post a later press finds it
        // in Browse and must reopen it, so the same row is reused for another run.
        if (ClientDataSetParams.State() == DataSetState::Browse) {
            ClientDataSetParams.Edit();
        }
        EditorsToFields();
        for (const PanelRow& row : rows_) {
            vx::Field* f = ClientDataSetParams.FindField(row.name);
            vx::Field* label = ClientDataSetParams.FindField(row.name + QStringLiteral("LABEL"));
            if (!f || !label) {
                continue;
            }
            if (row.kind == EditorKind::Lookup) {
                label->SetAsString(static_cast<QComboBox*>(row.editor)->currentText());
            } else if (row.kind == EditorKind::List) {
                label->SetAsString(QString::number(row.choices.indexOf(f->AsString())));
            } else {
                label->SetAsString(f->AsString());
            }
        }
        // Posted before the preview, so the report reads a finished row.
        ClientDataSetParams.Post();
    }
    bool preview = true;
    vx::DataSet* config = nullptr;
    if (DataModuleMain) {
        config = &DataModuleMain->QueryConfiguracion;
        const vx::Field* f = config->Active() ? config->FindField(QStringLiteral("NoVistaPrevia")) : nullptr;
        // The preview is skipped only if the configuration is open, has a row and its
        // NoVistaPrevia is true; in every other case it is shown.
        preview = !(f && !config->IsEmpty() && f->AsBoolean());
    }
    vxPreview(sFile, false, QString(), QString(), preview, 2, {config, &ClientDataSetParams}, false);
}

void TVxFormInforme::keyPressEvent(QKeyEvent* event) {
    // Escape usually triggers ActionClose's shortcut first; this handles one that arrives as an
    // ordinary key press.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

TVxFormInforme* ShowReportWindow(QWidget* main, const QString& caption, const QString& sReport,
                                 const QString& sValues) {
    auto* form = new TVxFormInforme(main);
    // Captions come from menu actions, where "&" marks the access key: "&Ventas" becomes "Ventas".
    form->setWindowTitle(QString(caption).remove(QLatin1Char('&')));
    try {
        form->BuildForm(sReport, sValues);
    } catch (...) {
        // The window was never shown or closed, so deletion on close would not free it. The error
        // then goes on to the caller.
        delete form;
        throw;
    }
    vxStayAboveWindowsOnTop(*form);
    form->show();
    return form;
}

// Registers the opener, so it must run before the main form first asks for a report window.
// Without a sender the title is empty.
void InstallReportWindows() {
    SetReportWindowOpener([](TMainForm& main, QAction* sender, const QString& sReport, const QString& sValues) {
        ShowReportWindow(&main, sender ? sender->text() : QString(), sReport, sValues);
    });
}

}  // namespace vx
