// What the master-data edit forms share: a tab control named "TabControl" (or another name, which
// keeps user-defined fields off the form), pages, groups and captioned rows of editors bound to the
// record by field name, lookups filled from the data module's shared queries, and "Aceptar" and
// "Cancelar".
#pragma once

#include "app/core/forms/form_edit.h"

#include <QString>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace vx {

class DataSet;

class TVxDBFormMaster : public TVxDBForm {
    Q_OBJECT

public:
    explicit TVxDBFormMaster(TVxDBFormList* owner, const QString& tabControlName = QStringLiteral("TabControl"));

    QTabWidget* TabControl = nullptr;
    QPushButton* ButtonAceptar = nullptr;
    QPushButton* ButtonCancelar = nullptr;

protected:
    // A page of the tab control and a group on it (or on another group's page); each holds captioned
    // rows.
    QWidget* AddPage(const QString& caption);
    QGroupBox* AddGroup(QWidget* page, const QString& caption);
    // Two columns side by side on a page; each takes groups and rows like a page.
    std::pair<QWidget*, QWidget*> SplitPage(QWidget* page);
    QLabel* Caption(const QString& text);
    // A captioned row of one or more editors, added to a page or group.
    void AddRow(QWidget* container, const QString& caption, const std::vector<QWidget*>& editors);
    QLineEdit* Edit(const QString& field, const QString& displayFormat = QString(), int width = 0);
    QCheckBox* Check(const QString& caption, const QString& field);
    QPlainTextEdit* Memo(const QString& field);
    QDateEdit* Date(const QString& field);
    // A choice from a shared query: shown is the column the list shows; keyField the column stored,
    // empty to store the shown text itself.
    QComboBox* Lookup(const QString& field, DataSet* source, const QString& shown, const QString& keyField);
    QComboBox* Choices(const QString& field, const QStringList& items);
    // The IBAN check mark beside an account editor.
    QLabel* CheckMark();
    // Binds every editor made above and resolves the display formats; derived constructors call it last.
    void FinishDesign();
    // Refills the lookups from their queries (which a list reopens after a change).
    void RefreshLookups();

    void showEvent(QShowEvent* event) override;

private:
    struct LookupSource {
        QComboBox* Combo;
        DataSet* Source;
        QString Shown;
        QString Key;
    };
    QFormLayout* FormOf(QWidget* container);
    std::vector<LookupSource> lookups_;
};

// The edit's text is a valid IBAN (a lower-case or malformed text only answers false).
bool vxIsValidIBANText(const QString& text);

// The data module's IBAN timer: after its tick the bank of account fills BIC and Entidad of dataSet
// (which must still be in edit state then). The last caller wins.
void vxStartIBANLookup(DataSet& dataSet, const QString& account);
// The timer's tick: the pending lookup runs now (tests call it instead of waiting).
void vxRunIBANLookup();

}  // namespace vx
