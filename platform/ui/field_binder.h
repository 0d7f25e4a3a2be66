// Editors bound to the fields of a dataset by name, and the key handling of edit windows.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

#include "platform/data/dataset.h"

class QWidget;

namespace vx::ui {

// The dynamic property naming the field an editor shows (for BindChildren), and the one carrying a
// display format ("vxMoney" placeholders are resolved by the window before binding).
inline constexpr const char* kDataFieldProperty = "DataField";
inline constexpr const char* kDisplayFormatProperty = "DisplayFormat";

// Binds QLineEdit, QPlainTextEdit, QCheckBox, QComboBox, QDateEdit, QSpinBox and QDoubleSpinBox to
// fields. The current record reaches the editors when the cursor moves, the data is reloaded or a
// field changes; an editor writes its field when the user finishes an edit (a line edit on Enter or
// leaving it, a memo on leaving it, check boxes, combos, dates and spins at once). Empty text is
// null; a null date shows the date edit's special text, a null number the spin box's minimum when it
// has a special text (else 0, written back only when the user changes it). A combo whose items carry
// data stores the item data (a hidden key) and shows the item whose data matches.
class FieldBinder : public QObject {
    Q_OBJECT

public:
    explicit FieldBinder(vx::DataSet* dataSet = nullptr, QObject* parent = nullptr);
    ~FieldBinder() override;

    vx::DataSet* DataSet() const { return dataSet_; }
    void SetDataSet(vx::DataSet* dataSet);
    // A write in browse state puts the dataset into edit state first; without it the editors are
    // read-only until the dataset is in edit or insert state.
    bool AutoEdit() const { return autoEdit_; }
    void SetAutoEdit(bool on);

    // Answers false for an editor of another kind.
    bool Bind(QWidget* editor, const QString& fieldName);
    // Binds every editor below root whose kDataFieldProperty names a field; answers how many.
    int BindChildren(QWidget* root);
    void Unbind(QWidget* editor);
    QString FieldNameOf(const QWidget* editor) const;

    // Shows the current record in every editor.
    void Refresh();
    // Writes every editor whose text differs from what it was shown (an edit that still has the focus
    // has not reported yet): forms call it before posting.
    void UpdateRecord();

signals:
    // After an editor wrote its field.
    void FieldWritten(const QString& fieldName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Binding {
        QPointer<QWidget> Editor;
        QString FieldName;
        QString Shown;  // the text the editor was last given, to tell a user's change apart
    };

    void Attach();
    void Detach();
    void OnDataEvent(DataEvent event, Field* field);
    Binding* Find(const QWidget* editor);
    vx::Field* FieldFor(const Binding& b) const;
    void Show(Binding& b);
    void Write(Binding& b);
    bool WriteValue(Binding& b, const QVariant& value);
    void ApplyReadOnly(Binding& b, bool readOnly);
    void Connect(QWidget* editor);

    vx::DataSet* dataSet_ = nullptr;
    int listener_ = 0;
    bool autoEdit_ = true;
    int updating_ = 0;
    QWidget* writing_ = nullptr;
    std::vector<Binding> bindings_;
};

// The key handling of an edit window: a "." typed into a numeric editor (a double spin box, a line
// edit with a display format or bound to a floating-point field, a grid cell of a floating-point
// field) becomes the decimal comma; Enter moves to the next control in tab order (Shift+Enter to the
// previous) except in memos and grids, where Enter keeps its own meaning.
class EditKeyFilter : public QObject {
    Q_OBJECT

public:
    // Watches form and every widget below it, also those added later; owned by form.
    static EditKeyFilter* Install(QWidget* form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit EditKeyFilter(QWidget* form);
    void Watch(QWidget* widget);
};

}  // namespace vx::ui
