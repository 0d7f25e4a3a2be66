/*
 * Ties the editors of a form to the fields of a dataset's current record and gives the form its
 * keyboard rules. A dataset event leads to Show, which puts the field's value and read-only state
 * into the editor; an editor's signal or loss of focus leads to Write, which reads the value back
 * and stores it through WriteValue. updating_ silences the signals Show causes, and writing_ keeps
 * a stored value from redrawing the editor it came from. EditKeyFilter handles the decimal comma
 * and Enter, and learns which line edits are numeric from a property Show sets.
 */
#include "platform/ui/field_binder.h"

#include "platform/data/errors.h"
#include "platform/rtl/format.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/dialog_service.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QToolButton>
#include <cmath>

namespace vx::ui {

namespace {

// Set on editors bound to a floating-point field, for the decimal-comma key rule.
constexpr const char* kNumericFieldProperty = "vxNumericField";
// Set on check boxes and combos the binder disabled, so it re-enables only those.
constexpr const char* kBinderDisabledProperty = "vxBinderDisabled";

bool IsNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

bool IsFloatField(const Field& f) { return f.DataType() == FieldType::Float || f.DataType() == FieldType::Currency; }

bool IsIntegerField(const Field& f) {
    return f.DataType() == FieldType::Integer || f.DataType() == FieldType::LargeInt ||
           f.DataType() == FieldType::AutoInc;
}

bool IsDateField(const Field& f) { return f.DataType() == FieldType::Date || f.DataType() == FieldType::DateTime; }

// The text an editor is given to change: numbers with the decimal comma and no grouping, dates as
// dd/mm/yyyy.
QString EditText(const Field& f, const QVariant& value) {
    if (IsNull(value)) {
        return QString();
    }
    if (IsFloatField(f)) {
        return rtl::FloatToStr(value.toDouble());
    }
    return FieldDisplayText(f.DataType(), value, QString());
}

// Reads what the user typed into a line edit, in the field's kind; false when it is not a value.
bool ParseText(const Field& f, const QString& input, QVariant& out, QString& error) {
    const QString text = input.trimmed();
    // An emptied editor means null for a field of whatever kind, not an unreadable value.
    if (text.isEmpty()) {
        out = QVariant();
        return true;
    }
    if (IsFloatField(f)) {
        double d = 0;
        if (!rtl::TryStrToFloat(text, d)) {
            error = QStringLiteral("'%1' no es un valor numérico válido.").arg(text);
            return false;
        }
        out = d;
        return true;
    }
    if (IsIntegerField(f)) {
        int64_t i = 0;
        if (!rtl::TryStrToInt64(text, i)) {
            error = QStringLiteral("'%1' no es un valor entero válido.").arg(text);
            return false;
        }
        // QVariant keeps 64-bit integers as qlonglong, which need not be the same type as int64_t.
        out = static_cast<qlonglong>(i);
        return true;
    }
    if (IsDateField(f)) {
        rtl::TDateTime t = 0;
        if (!rtl::TryStrToDateTime(text, t)) {
            error = QStringLiteral("'%1' no es una fecha válida.").arg(text);
            return false;
        }
        const QDateTime dt = rtl::QDateTimeFromDateTime(t);
        // A date field drops a time typed with the date; a date and time field keeps both.
        out = f.DataType() == FieldType::Date ? QVariant(dt.date()) : QVariant(dt);
        return true;
    }
    if (f.DataType() == FieldType::Boolean) {
        out = text;  // the field reads "1", "0", "True", "False"
        return true;
    }
    // A text field keeps the blanks around what was typed, although a text of blanks alone has
    // already become null above.
    out = input;
    return true;
}

// Brings a field value and a combo item's data to one text form for comparison. A whole double
// loses its fraction, so 3.0 and the integer 3 both give "3", while 2.5 keeps QVariant's own text.
// The size limit keeps the cast inside a 64-bit integer.
QString VariantKey(const QVariant& v) {
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        if (std::floor(d) == d && std::fabs(d) < 9e15) {
            return QString::number(static_cast<qlonglong>(d));
        }
    }
    return v.toString();
}

}  // namespace

FieldBinder::FieldBinder(vx::DataSet* dataSet, QObject* parent) : QObject(parent) { SetDataSet(dataSet); }

// The dataset holds a callback that points at this binder, so it must be removed before the binder
// goes.
FieldBinder::~FieldBinder() { Detach(); }

void FieldBinder::SetDataSet(vx::DataSet* dataSet) {
    if (dataSet == dataSet_) {
        return;
    }
    // Detach has to see the old dataset to take the listener off it, so it runs before the pointer
    // changes; Refresh then fills the editors from the new one.
    Detach();
    dataSet_ = dataSet;
    Attach();
    Refresh();
}

void FieldBinder::SetAutoEdit(bool on) {
    autoEdit_ = on;
    Refresh();
}

void FieldBinder::Attach() {
    if (dataSet_) {
        listener_ = dataSet_->AddListener([this](DataEvent e, Field* f) { OnDataEvent(e, f); });
    }
}

void FieldBinder::Detach() {
    if (dataSet_ && listener_) {
        dataSet_->RemoveListener(listener_);
    }
    listener_ = 0;
}

void FieldBinder::OnDataEvent(DataEvent event, Field* field) {
    // A dataset being destroyed is forgotten without RemoveListener. The pointer is cleared before
    // Refresh, so that Show finds no field and leaves the editors blank and read-only.
    if (event == DataEvent::Destroying) {
        listener_ = 0;
        dataSet_ = nullptr;
        Refresh();
        return;
    }
    if (event == DataEvent::FieldChanged && field) {
        for (Binding& b : bindings_) {
            // The other editors bound to the same field follow the change. The one being written
            // is passed over, since redrawing it would replace the text the user has just entered.
            if (b.Editor && b.Editor != writing_ && b.FieldName.compare(field->FieldName(), Qt::CaseInsensitive) == 0) {
                Show(b);
            }
        }
        return;
    }
    // Other events, and a field change that names no field, may concern the whole record, so
    // everything is shown again.
    Refresh();
}

bool FieldBinder::Bind(QWidget* editor, const QString& fieldName) {
    if (!editor ||
        !(qobject_cast<QLineEdit*>(editor) || qobject_cast<QPlainTextEdit*>(editor) ||
          qobject_cast<QCheckBox*>(editor) || qobject_cast<QComboBox*>(editor) || qobject_cast<QDateEdit*>(editor) ||
          qobject_cast<QSpinBox*>(editor) || qobject_cast<QDoubleSpinBox*>(editor))) {
        return false;
    }
    // Binding an editor again only changes its field. Connecting it a second time would write each
    // change twice.
    if (Binding* existing = Find(editor)) {
        existing->FieldName = fieldName;
        Show(*existing);
        return true;
    }
    bindings_.push_back({editor, fieldName, QString()});
    Connect(editor);
    // Shown only after Connect, which gives a date box the blank text and a decimal box the locale
    // that the value is drawn with.
    Show(bindings_.back());
    return true;
}

int FieldBinder::BindChildren(QWidget* root) {
    if (!root) {
        return 0;
    }
    int count = 0;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const QVariant name = w->property(kDataFieldProperty);
        // A widget that names a field but is of a kind Bind refuses is not counted.
        if (name.isValid() && !name.toString().isEmpty() && Bind(w, name.toString())) {
            ++count;
        }
    }
    return count;
}

void FieldBinder::Unbind(QWidget* editor) {
    // Entries whose editor no longer exists are swept out on the same pass.
    bindings_.erase(std::remove_if(bindings_.begin(), bindings_.end(),
                                   [editor](const Binding& b) { return !b.Editor || b.Editor == editor; }),
                    bindings_.end());
    if (editor) {
        editor->removeEventFilter(this);
        disconnect(editor, nullptr, this, nullptr);
    }
}

QString FieldBinder::FieldNameOf(const QWidget* editor) const {
    for (const Binding& b : bindings_) {
        if (b.Editor == editor) {
            return b.FieldName;
        }
    }
    return QString();
}

// The pointer is good only until bindings_ next changes, as adding or erasing an entry can move
// the others. Code that runs later looks the editor up again.
FieldBinder::Binding* FieldBinder::Find(const QWidget* editor) {
    for (Binding& b : bindings_) {
        if (b.Editor == editor) {
            return &b;
        }
    }
    return nullptr;
}

vx::Field* FieldBinder::FieldFor(const Binding& b) const {
    // Null when there is no dataset, when it is closed or when it has no such field; Show then
    // draws an empty read-only editor and Write does nothing.
    return dataSet_ && dataSet_->Active() ? dataSet_->FindField(b.FieldName) : nullptr;
}

void FieldBinder::Connect(QWidget* editor) {
    // The entry is recognised by its editor pointer having become null, so the object passed in is
    // not needed.
    connect(editor, &QObject::destroyed, this, [this](QObject*) {
        bindings_.erase(std::remove_if(bindings_.begin(), bindings_.end(), [](const Binding& b) { return !b.Editor; }),
                        bindings_.end());
    });
    // The binding is looked up at each signal rather than captured, since entries move and an
    // editor may have been unbound. A nonzero updating_ means that Show caused the signal, and
    // writing then would store back what has just been read.
    auto writeOf = [this, editor] {
        if (updating_ == 0) {
            if (Binding* b = Find(editor)) {
                Write(*b);
            }
        }
    };
    if (auto* e = qobject_cast<QLineEdit*>(editor)) {
        connect(e, &QLineEdit::editingFinished, this, writeOf);
        e->installEventFilter(this);  // edit text while focused, display text otherwise
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(editor)) {
        m->installEventFilter(this);  // written when the focus leaves
    } else if (auto* c = qobject_cast<QCheckBox*>(editor)) {
        // clicked comes only from the user; setChecked in Show does not emit it.
        connect(c, &QCheckBox::clicked, this, writeOf);
    } else if (auto* cb = qobject_cast<QComboBox*>(editor)) {
        connect(cb, &QComboBox::activated, this, writeOf);
        if (cb->lineEdit()) {
            // Text typed into an editable combo that picks no item is reported by its line edit,
            // not by activated.
            connect(cb->lineEdit(), &QLineEdit::editingFinished, this, writeOf);
        }
    } else if (auto* d = qobject_cast<QDateEdit*>(editor)) {
        // With keyboard tracking off, a change is reported when the typing ends and not at each
        // key.
        d->setKeyboardTracking(false);
        // The text must not be empty, because Qt takes an empty one as having no special text at
        // all. Write relies on it to read the lowest date as null.
        if (d->specialValueText().isEmpty()) {
            d->setSpecialValueText(QStringLiteral(" "));  // how a null date shows
        }
        connect(d, &QDateEdit::dateChanged, this, writeOf);
    } else if (auto* s = qobject_cast<QSpinBox*>(editor)) {
        // Typing 125 is then written once, not as 1, 12 and 125.
        s->setKeyboardTracking(false);
        connect(s, &QSpinBox::valueChanged, this, writeOf);
    } else if (auto* ds = qobject_cast<QDoubleSpinBox*>(editor)) {
        ds->setKeyboardTracking(false);
        ds->setLocale(QLocale(QLocale::Spanish, QLocale::Spain));  // decimal comma whatever the machine
        connect(ds, &QDoubleSpinBox::valueChanged, this, writeOf);
    }
}

void FieldBinder::Refresh() {
    for (Binding& b : bindings_) {
        if (b.Editor) {
            Show(b);
        }
    }
}

void FieldBinder::ApplyReadOnly(Binding& b, bool readOnly) {
    QWidget* w = b.Editor;
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setReadOnly(readOnly);
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
        m->setReadOnly(readOnly);
    } else if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) {
        // QDateEdit, QSpinBox and QDoubleSpinBox all derive from QAbstractSpinBox, so this branch
        // serves the three.
        s->setReadOnly(readOnly);
    } else {
        // Check boxes and combos have no read-only state; the window's own enabling is left alone.
        const bool disabledByUs = w->property(kBinderDisabledProperty).toBool();
        // Only a widget that is enabled now gets disabled and marked. One the window had disabled
        // carries no mark, so it stays disabled when the field becomes writable.
        if (readOnly && w->isEnabled()) {
            w->setEnabled(false);
            w->setProperty(kBinderDisabledProperty, true);
        } else if (!readOnly && disabledByUs) {
            w->setEnabled(true);
            w->setProperty(kBinderDisabledProperty, false);
        }
    }
}

void FieldBinder::Show(Binding& b) {
    QWidget* w = b.Editor;
    const Field* f = FieldFor(b);
    const bool editing =
        dataSet_ && (dataSet_->State() == DataSetState::Edit || dataSet_->State() == DataSetState::Insert);
    // Without auto-edit the editors open only while the dataset is already in Edit or Insert; with
    // it they are open in Browse too, and WriteValue starts the edit.
    const bool readOnly = !f || f->ReadOnly || (dataSet_ && !dataSet_->Active()) || (!autoEdit_ && !editing);
    const QVariant value = f ? f->Value() : QVariant();
    ++updating_;
    // The count goes down however the function is left, an exception included; otherwise the
    // editors would stay silenced. It is a counter so that nested updates do not end each other's
    // silence.
    const struct Guard {
        int& n;
        ~Guard() { --n; }
    } guard{updating_};
    ApplyReadOnly(b, readOnly);
    // Read by TakesDecimalComma. It is set at each showing, so it follows an editor bound to
    // another field.
    w->setProperty(kNumericFieldProperty, f && IsFloatField(*f));
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        QString text;
        // The display format applies only without the focus. With it the user gets the plain text,
        // where 1234.5 reads 1234,5 and can be parsed back.
        if (f && !e->hasFocus()) {
            const QString format = e->property(kDisplayFormatProperty).toString();
            text = format.isEmpty() ? EditText(*f, value) : FieldDisplayText(f->DataType(), value, format);
        } else if (f) {
            text = EditText(*f, value);
        }
        e->setText(text);
        // Write compares the editor with this text to tell whether the user has changed anything.
        b.Shown = text;
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
        const QString text = IsNull(value) ? QString() : value.toString();
        // Setting the same text again would move the cursor to the start and drop the undo
        // history.
        if (m->toPlainText() != text) {
            m->setPlainText(text);
        }
        b.Shown = text;
    } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
        // Null gets the third state where the box has one; otherwise it shows as unchecked.
        if (IsNull(value) && c->isTristate()) {
            c->setCheckState(Qt::PartiallyChecked);
        } else {
            c->setChecked(!IsNull(value) && f && f->AsBoolean());
        }
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        int found = -1;
        if (!IsNull(value)) {
            const QString key = VariantKey(value);
            // The first match wins. Items with data are compared by it and the others by their
            // text, so a value of 3.0 finds the item whose data is 3.
            for (int i = 0; i < cb->count() && found < 0; ++i) {
                const QVariant data = cb->itemData(i);
                if (data.isValid() ? VariantKey(data) == key : cb->itemText(i) == key) {
                    found = i;
                }
            }
        }
        // With no match the index is -1, which leaves the combo with nothing selected rather than
        // on an item the field does not hold.
        cb->setCurrentIndex(found);
        if (cb->isEditable()) {
            // An editable combo still shows a value that is not in its list.
            cb->setEditText(found >= 0 ? cb->itemText(found) : (IsNull(value) ? QString() : value.toString()));
        }
        b.Shown = cb->currentText();
    } else if (auto* d = qobject_cast<QDateEdit*>(w)) {
        QDate date;
        if (!IsNull(value)) {
            date = value.typeId() == QMetaType::QDateTime ? value.toDateTime().date() : value.toDate();
        }
        // A null date goes in as the lowest one, which the box draws as its blank text.
        d->setDate(date.isValid() ? date : d->minimumDate());
    } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
        if (IsNull(value)) {
            // With a special text, the minimum stands for null and Write reads it back so. Without
            // one, null shows as 0 and cannot be told from a real 0.
            s->setValue(s->specialValueText().isEmpty() ? 0 : s->minimum());
        } else {
            s->setValue(static_cast<int>(value.toLongLong()));
        }
    } else if (auto* ds = qobject_cast<QDoubleSpinBox*>(w)) {
        if (IsNull(value)) {
            ds->setValue(ds->specialValueText().isEmpty() ? 0 : ds->minimum());
        } else {
            ds->setValue(value.toDouble());
        }
    }
}

// Answers true only when the field has taken the value; the callers then update Shown, so that a
// refused text is not remembered as stored.
bool FieldBinder::WriteValue(Binding& b, const QVariant& value) {
    Field* f = FieldFor(b);
    if (!f || f->ReadOnly) {
        return false;
    }
    try {
        // In Browse the record must first enter Edit, which only auto-edit allows. In Edit or
        // Insert the value goes straight in.
        if (dataSet_->State() == DataSetState::Browse) {
            if (!autoEdit_) {
                return false;
            }
            dataSet_->Edit();
        }
        // Set just around SetValue, whose change event comes back through OnDataEvent while the
        // call is still running.
        writing_ = b.Editor;
        f->SetValue(value);
        writing_ = nullptr;
    } catch (const EDatabaseError& e) {
        // Cleared before the message and before Show: events that arrive while the message is open
        // must not find this editor still marked. Show then puts the field's own value back.
        writing_ = nullptr;
        Dialogs().Error(e.Message());
        Show(b);
        return false;
    }
    emit FieldWritten(f->FieldName());
    return true;
}

void FieldBinder::Write(Binding& b) {
    QWidget* w = b.Editor;
    Field* f = FieldFor(b);
    if (!w || !f) {
        return;
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (e->text() == b.Shown) {
            return;  // untouched: a formatted text is not read back
        }
        QVariant v;
        QString error;
        // A text that cannot be read is reported and replaced by the field's value, so it does not
        // come back at the next loss of focus.
        if (!ParseText(*f, e->text(), v, error)) {
            Dialogs().Error(error);
            Show(b);
            return;
        }
        if (WriteValue(b, v)) {
            // Enter and the later loss of focus both emit editingFinished; with Shown up to date
            // the second one writes nothing.
            b.Shown = e->text();
        }
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
        const QString text = m->toPlainText();
        // An emptied memo is stored as null, not as an empty string.
        if (text != b.Shown && WriteValue(b, text.isEmpty() ? QVariant() : QVariant(text))) {
            b.Shown = text;
        }
    } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
        WriteValue(b, c->checkState() == Qt::PartiallyChecked ? QVariant() : QVariant(c->isChecked()));
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        QVariant v;
        const int i = cb->currentIndex();
        const QString text = cb->currentText();
        if (text == b.Shown) {
            return;  // the item already shown: nothing to write
        }
        // The item's data is stored as long as the text is still that item's: with "Alta" carrying
        // 1, choosing it stores 1. Text typed over it is stored as typed, and an emptied text as
        // null.
        if (i >= 0 && cb->itemText(i) == text && cb->itemData(i).isValid()) {
            v = cb->itemData(i);
        } else if (!text.isEmpty()) {
            v = text;
        }
        if (WriteValue(b, v)) {
            b.Shown = text;
        }
    } else if (auto* d = qobject_cast<QDateEdit*>(w)) {
        const QDate date = d->date();
        // The reverse of Show: the lowest date is null only where the box draws it as its special
        // text.
        WriteValue(b, date == d->minimumDate() && !d->specialValueText().isEmpty() ? QVariant() : QVariant(date));
    } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
        const bool null = !s->specialValueText().isEmpty() && s->value() == s->minimum();
        WriteValue(b, null ? QVariant() : QVariant(static_cast<qlonglong>(s->value())));
    } else if (auto* ds = qobject_cast<QDoubleSpinBox*>(w)) {
        const bool null = !ds->specialValueText().isEmpty() && ds->value() == ds->minimum();
        WriteValue(b, null ? QVariant() : QVariant(ds->value()));
    }
}

void FieldBinder::UpdateRecord() {
    // Writing can open messages and run handlers that bind or unbind editors, so the loop goes by
    // index and reads the size again on each pass.
    for (size_t i = 0; i < bindings_.size(); ++i) {
        Binding& b = bindings_[i];
        if (!b.Editor) {
            continue;
        }
        // Only the text editors can hold a change not yet reported.
        if (qobject_cast<QLineEdit*>(b.Editor) || qobject_cast<QPlainTextEdit*>(b.Editor) ||
            (qobject_cast<QComboBox*>(b.Editor) && qobject_cast<QComboBox*>(b.Editor)->isEditable())) {
            Write(b);
        }
    }
}

bool FieldBinder::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        // QPlainTextEdit has no editingFinished signal, so its text is written when it loses the
        // focus.
        if (auto* m = qobject_cast<QPlainTextEdit*>(watched)) {
            if (Binding* b = Find(m)) {
                Write(*b);
            }
        } else if (auto* e = qobject_cast<QLineEdit*>(watched)) {
            // The filter sees FocusOut before the line edit does. The redraw is queued so that it
            // runs after editingFinished, when hasFocus() is false and Show picks the display
            // format.
            if (Binding* b = Find(e); b && e->property(kDisplayFormatProperty).isValid()) {
                // editingFinished has written the text already; show the formatted value again.
                QMetaObject::invokeMethod(
                    this,
                    [this, e] {
                        // The editor may have been unbound or destroyed since; e is only compared
                        // as an address until a binding is found.
                        if (Binding* bb = Find(e)) {
                            Show(*bb);
                        }
                    },
                    Qt::QueuedConnection);
            }
        }
    } else if (event->type() == QEvent::FocusIn) {
        if (auto* e = qobject_cast<QLineEdit*>(watched); e && e->property(kDisplayFormatProperty).isValid()) {
            if (Binding* b = Find(e)) {
                // The formatted text gives way to the plain one only if it is still what was shown
                // last, so text changed by other means is not lost.
                if (const Field* f = FieldFor(*b); f && e->text() == b->Shown) {
                    ++updating_;
                    // Shown moves along with the text; otherwise leaving the editor untouched
                    // would count as a change and be written.
                    b->Shown = EditText(*f, f->Value());
                    e->setText(b->Shown);
                    --updating_;
                }
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

EditKeyFilter::EditKeyFilter(QWidget* form) : QObject(form) { setObjectName(QStringLiteral("vxEditKeyFilter")); }

EditKeyFilter* EditKeyFilter::Install(QWidget* form) {
    if (!form) {
        return nullptr;
    }
    // The object name marks a form that already has its filter. Only direct children are searched,
    // so a filter installed on a nested form does not count for this one.
    if (auto* existing =
            form->findChild<EditKeyFilter*>(QStringLiteral("vxEditKeyFilter"), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    auto* filter = new EditKeyFilter(form);
    filter->Watch(form);
    // Widgets already there are watched now; those created later are picked up through ChildAdded.
    for (QWidget* w : form->findChildren<QWidget*>()) {
        filter->Watch(w);
    }
    return filter;
}

void EditKeyFilter::Watch(QWidget* widget) {
    widget->removeEventFilter(this);  // once, however often it is seen
    widget->installEventFilter(this);
}

namespace {

// The grid whose cell editor this widget is (an editor lives in the view's viewport).
QAbstractItemView* GridOfEditor(QWidget* w) {
    // The view is two levels up, the viewport standing between it and the editor. Null for a
    // widget that is not laid out like this.
    QWidget* viewport = w->parentWidget();
    return viewport ? qobject_cast<QAbstractItemView*>(viewport->parentWidget()) : nullptr;
}

bool IsFloatGridCell(QWidget* w) {
    QAbstractItemView* view = GridOfEditor(w);
    auto* model = view ? qobject_cast<DataSetTableModel*>(view->model()) : nullptr;
    if (!model || !model->DataSet()) {
        return false;
    }
    // The cell being edited is taken to be the view's current one, so its column tells the field.
    const GridColumn* column = model->VisibleColumn(view->currentIndex().column());
    const Field* f = column ? model->DataSet()->FindField(column->FieldName) : nullptr;
    return f && f->DataType() == FieldType::Float;  // a currency column keeps its "."
}

bool TakesDecimalComma(QWidget* w) {
    if (qobject_cast<QDoubleSpinBox*>(w)) {
        return true;
    }
    if (!qobject_cast<QLineEdit*>(w)) {
        return false;
    }
    // The line edit inside a decimal spin box counts as the box itself.
    if (qobject_cast<QDoubleSpinBox*>(w->parentWidget())) {
        return true;
    }
    if (IsFloatGridCell(w)) {
        return true;
    }
    // Outside grids and spin boxes, a line edit takes the comma if it has a display format or if
    // FieldBinder marked it as bound to a floating-point field.
    return !w->property(kDisplayFormatProperty).toString().isEmpty() || w->property(kNumericFieldProperty).toBool();
}

}  // namespace

bool EditKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        auto* child = static_cast<QChildEvent*>(event)->child();
        if (auto* w = qobject_cast<QWidget*>(child)) {
            // Watching the new widget also brings the children it is given later through here.
            Watch(w);
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* w = qobject_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    if (!w) {
        return false;
    }
    // The test is on the text and not on the key code, so the keypad's decimal key counts too when
    // it produces a ".".
    if (key->text() == QLatin1String(".") && TakesDecimalComma(w)) {
        QKeyEvent comma(QEvent::KeyPress, Qt::Key_Comma, key->modifiers(), QStringLiteral(","), key->isAutoRepeat());
        // The comma passes through this filter again, matches none of its rules and reaches the
        // editor. sendEvent returns only when it has been handled, so the event can live on the
        // stack.
        QCoreApplication::sendEvent(w, &comma);
        return true;
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Memos and grids need Enter for themselves, and so does a cell editor, whose view closes
        // it on Enter.
        if (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QAbstractItemView*>(w) ||
            GridOfEditor(w)) {
            return false;
        }
        // Popups of combos and calendars take Enter themselves.
        if (w->window() && (w->window()->windowFlags() & Qt::Popup) == Qt::Popup) {
            // Qt::Popup shares a bit with Qt::Window, so the masked flags are compared with the
            // whole value; a test for nonzero would be true for ordinary windows as well.
            return false;
        }
        // Enter moves between editors; a button the keyboard has reached ("Aceptar", "Ver") is pressed
        // by it, as by Space, instead of being passed by.
        if (qobject_cast<QPushButton*>(w) || qobject_cast<QToolButton*>(w)) {
            auto* button = static_cast<QAbstractButton*>(w);
            // A held Enter clicks once: its repeats are swallowed along with presses on a disabled
            // button.
            if (button->isEnabled() && !key->isAutoRepeat()) {
                button->click();
            }
            return true;
        }
        const bool back = key->modifiers() & Qt::ShiftModifier;
        // A Tab is sent instead of moving the focus from here, so the editor's own handling still
        // applies: DateEdit takes its typed date in focusNextPrevChild and can keep the focus.
        // Shift turns it into a step back.
        QKeyEvent tab(QEvent::KeyPress, back ? Qt::Key_Backtab : Qt::Key_Tab, key->modifiers());
        QCoreApplication::sendEvent(w, &tab);
        return true;
    }
    return false;
}

}  // namespace vx::ui
