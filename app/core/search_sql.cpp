/*
 * Builds and runs the look-ups behind a list search and a combo's type-ahead. For a list, the
 * columns of the open query decide which conditions are written, and the typed text is then bound
 * to the parameters those conditions name. For a combo, a keystroke stores the edit and restarts a
 * timer; when it fires, the statement in the edit's hint is run and one column of the result
 * becomes the drop-down list. Both paths share the LIKE escaping, and both set the statement
 * before filling its parameters, which must exist by then.
 */
#include "app/core/search_sql.h"

#include "platform/data/errors.h"
#include "platform/data/query.h"
#include "platform/rtl/format.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTimer>

namespace vx {

// Works on a copy because replace changes the string in place: "l'any" gives "l''any". The
// enclosing quotes are left to the caller.
QString ParseQuery(const QString& sQuery) {
    QString s = sQuery;
    return s.replace(QLatin1Char('\''), QLatin1String("''"));
}

// The brackets let a name with spaces stand as one identifier: "Fecha alta" gives "[Fecha alta]".
// An empty name raises the error too.
QString vxQuoteIdentifier(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char(']'))) {
        throw EDatabaseError(QStringLiteral("El nombre \"%1\" no es válido para una tabla o columna.").arg(name));
    }
    return QLatin1Char('[') + name + QLatin1Char(']');
}

QString vxEscapeLike(const QString& s) {
    QString r;
    r.reserve(s.size());
    for (QChar c : s) {
        // The backslash is escaped as well, or a typed one would change the meaning of the
        // character after it: "50%" gives "50\%" and "a\b" gives "a\\b".
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) {
            r += QLatin1Char('\\');
        }
        r += c;
    }
    return r;
}

namespace {

// Raises only a to z; accented letters and everything else stay as typed.
QString AsciiUpper(const QString& s) {
    QString r = s;
    for (QChar& c : r) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) {
            c = QChar(c.unicode() - 'a' + 'A');
        }
    }
    return r;
}

struct SearchColumn {
    QString name;
    FieldType type;
};

}  // namespace

void vxSearchSQL(Query& QueryMaster, const QString& sSQL, const QString& sText, const QString& sCondition) {
    Q_UNUSED(sCondition);
    QString order;
    const QString current = QueryMaster.SQL();
    // The sort is taken from the statement now in the query, before SetSQL replaces it, so the
    // current order survives a new search. The match is case-sensitive and runs from the first
    // "ORDER BY " to the end of the statement.
    if (const qsizetype at = current.indexOf(QLatin1String("ORDER BY ")); at >= 0) {
        order = QLatin1Char(' ') + current.mid(at);
    }
    if (QueryMaster.FieldCount() == 0) {
        // The columns to search are those of the base statement.
        QueryMaster.SetSQL(sSQL + order);
        QueryMaster.Open();
    }
    // Names and types are copied out here, so building the conditions does not depend on the
    // fields of a statement about to be replaced.
    std::vector<SearchColumn> columns;
    for (int i = 0; i < QueryMaster.FieldCount(); ++i) {
        const Field* f = QueryMaster.Fields(i);
        columns.push_back({f->FieldName(), f->DataType()});
    }

    QString sql = sSQL;
    QStringList conditions;
    bool usesText = false;
    bool usesDate = false;
    QString date;
    if (!sText.isEmpty()) {
        rtl::TDateTime typed = 0;
        if (rtl::TryStrToDate(sText, typed)) {
            date = rtl::QDateFromDateTime(typed).toString(QStringLiteral("yyyy-MM-dd"));
        }
        const QString upper = AsciiUpper(sText);
        // True for a piece of the word list such as "si", "no" or "s". The text is not empty here,
        // which matters because contains would accept an empty string.
        const bool yesNo = QStringLiteral("SÍSINO").contains(upper);
        const QString textParam = QLatin1Char(':') + QLatin1String(kSearchTextParam);
        const QString like = QStringLiteral(" LIKE %1 ESCAPE '\\'").arg(textParam);
        for (const SearchColumn& col : columns) {
            if (col.name.contains(QLatin1Char(']'))) {
                continue;  // cannot be named in the statement
            }
            const QString name = vxQuoteIdentifier(col.name);
            QString c;
            switch (col.type) {
            case FieldType::String:
            case FieldType::Memo:
                c = QLatin1Char(' ') + name + like + QLatin1Char(' ');
                usesText = true;
                break;
            case FieldType::Date:
            case FieldType::DateTime:
                if (!date.isEmpty()) {
                    // Both placeholders are filled by one arg call, so a "%2" inside a column name
                    // is not taken for the second one.
                    c = QStringLiteral(" %1 = :%2 ").arg(name, QLatin1String(kSearchDateParam));
                    usesDate = true;
                }
                break;
            case FieldType::Integer:
            case FieldType::LargeInt:
            case FieldType::AutoInc:
            case FieldType::Float:
            case FieldType::Currency:
            case FieldType::Boolean:
                if (yesNo) {
                    // Only the whole word "NO" selects zero; any other accepted piece, "N"
                    // included, selects 1.
                    c = name + (upper == QLatin1String("NO") ? QStringLiteral("=0 ") : QStringLiteral("=1 "));
                } else {
                    // The cast lets a number be searched by its digits: "12" finds 12 and also
                    // 3125.
                    c = QStringLiteral(" CAST(%1 AS TEXT)").arg(name) + like;
                    usesText = true;
                }
                break;
            default: break;
            }
            if (!c.isEmpty()) {
                conditions << c;
            }
        }
    }
    if (!conditions.isEmpty()) {
        // Kept together, so that a base statement with a condition of its own only ever shows fewer rows.
        static const QRegularExpression where(QStringLiteral("\\sWHERE\\s"), QRegularExpression::CaseInsensitiveOption);
        sql += (sql.contains(where) ? QStringLiteral(" AND (") : QStringLiteral(" WHERE (")) +
               conditions.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    QueryMaster.SetSQL(sql + order);
    // The flags record which parameters the conditions really name, so neither is looked up in a
    // statement without it. Text "50%" is bound as "%50\%%".
    if (usesText) {
        Param& p = QueryMaster.ParamByName(QLatin1String(kSearchTextParam));
        p.DataType = FieldType::String;
        p.SetValue(QLatin1Char('%') + vxEscapeLike(sText) + QLatin1Char('%'));
    }
    if (usesDate) {
        Param& p = QueryMaster.ParamByName(QLatin1String(kSearchDateParam));
        p.DataType = FieldType::Unknown;  // bound as the text stored dates compare equal to
        p.SetValue(date);
    }
    QueryMaster.Open();
}

// --- Type-ahead --------------------------------------------------------------------------------

QtTimer::QtTimer(QTimer& timer) : timer_(timer) {
    connection_ = QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (OnTimer) {
            OnTimer();
        }
    });
}

// The QTimer belongs to the caller and may outlive this object, whose address the connected lambda
// holds.
QtTimer::~QtTimer() { QObject::disconnect(connection_); }

void QtTimer::Start() {
    timer_.stop();
    timer_.start();
}

void QtTimer::Stop() { timer_.stop(); }

bool QtTimer::IsActive() const { return timer_.isActive(); }

ComboBoxTypeAheadEdit::ComboBoxTypeAheadEdit(QComboBox* combo) : object_(combo) {}

// Null once the object is gone, so callers test it every time. Text then reads as empty, which
// ends a pending look-up early.
QComboBox* ComboBoxTypeAheadEdit::Combo() const { return qobject_cast<QComboBox*>(object_.data()); }

QString ComboBoxTypeAheadEdit::Text() const {
    QComboBox* const combo = Combo();
    return combo ? combo->currentText() : QString();
}

QString ComboBoxTypeAheadEdit::Hint() const {
    QComboBox* const combo = Combo();
    return combo ? combo->property(kTypeAheadHintProperty).toString() : QString();
}

void ComboBoxTypeAheadEdit::CloseDropDown() {
    QComboBox* const combo = Combo();
    if (combo) {
        combo->hidePopup();
    }
}

void ComboBoxTypeAheadEdit::SetItems(const QStringList& items) {
    QComboBox* const combo = Combo();
    if (!combo) {
        return;
    }
    // Refilling an editable combo would replace what the user is typing; keep it and its cursor.
    const QString typed = combo->currentText();
    const int cursor = combo->lineEdit() ? combo->lineEdit()->cursorPosition() : -1;
    // Keeps the refill from reaching slots connected to the combo, which could take it for typing.
    const QSignalBlocker blocker(combo);
    combo->setUpdatesEnabled(false);
    combo->clear();
    combo->addItems(items);
    // Filling an empty combo selects its first item. Clearing the selection also clears the edit,
    // so the typed text goes back after this, and the cursor last because setting the text moves
    // it.
    combo->setCurrentIndex(-1);
    combo->setEditText(typed);
    if (cursor >= 0 && combo->lineEdit()) {
        combo->lineEdit()->setCursorPosition(cursor);
    }
    combo->setUpdatesEnabled(true);
}

void ComboBoxTypeAheadEdit::OpenDropDown() {
    QComboBox* const combo = Combo();
    if (combo) {
        combo->showPopup();
    }
}

// Splits each entry at its first "=", so "SQL=SELECT a FROM t WHERE b=1,KeyFrom=a" gives "SELECT a
// FROM t WHERE b=1" for "sql". A value cannot hold a comma, a space before a name prevents the
// match, and the first matching entry wins.
QString vxHintValue(const QString& hint, const QString& name) {
    for (const QString& entry : hint.split(QLatin1Char(','))) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq > 0 && entry.left(eq).compare(name, Qt::CaseInsensitive) == 0) {
            return entry.mid(eq + 1);
        }
    }
    return {};
}

TComboTypeAhead::TComboTypeAhead(vx::Query& queryCombo, ITimer& timer, std::function<void(bool)> loadMask)
    : query_(queryCombo), timer_(timer), loadMask_(std::move(loadMask)) {
    timer_.OnTimer = [this] {
        TimerComboEditTimer();
    };
}

// The timer is only referenced, so its callback, which holds this object's address, has to be
// removed here.
TComboTypeAhead::~TComboTypeAhead() {
    timer_.Stop();
    timer_.OnTimer = nullptr;
}

void TComboTypeAhead::ComboEditTyping(QObject* Sender) {
    if (auto* combo = qobject_cast<QComboBox*>(Sender)) {
        ComboEditTyping(std::make_shared<ComboBoxTypeAheadEdit>(combo));
    }
}

void TComboTypeAhead::ComboEditTyping(std::shared_ptr<ITypeAheadEdit> edit) {
    edit_ = std::move(edit);
    // Restarted at every keystroke: the look-up runs once the user pauses.
    timer_.Stop();
    timer_.Start();
}

void TComboTypeAhead::TimerComboEditTimer() {
    if (loadMask_) {
        loadMask_(true);
    }
    // Stopped so that a repeating timer gives one look-up per pause.
    timer_.Stop();
    // This copy keeps the edit alive to the end of the look-up, even if a new keystroke replaces
    // the remembered one meanwhile.
    const std::shared_ptr<ITypeAheadEdit> edit = edit_;
    if (!edit) {
        return;
    }
    const QString text = edit->Text();
    if (text.isEmpty()) {
        return;
    }
    const QString hint = edit->Hint();
    query_.SetSQL(vxHintValue(hint, QStringLiteral("SQL")));
    // The typed text is bound, so a quote in it matches the same quote in the data. A statement that
    // declares ESCAPE '\' gets "%" and "_" matched literally too.
    const bool escaped = query_.SQL().contains(QLatin1String("ESCAPE '\\'"), Qt::CaseInsensitive);
    const QString pattern = QLatin1Char('%') + (escaped ? vxEscapeLike(text) : text) + QLatin1Char('%');
    for (int i = 0; i < query_.Params().Count(); ++i) {
        Param& p = query_.Params().Items(i);
        p.DataType = FieldType::String;
        p.SetValue(pattern);
    }
    query_.Open();
    // Fetched once after opening; the same field yields the value of whichever row the loop has
    // reached.
    const Field* key = query_.FieldByName(vxHintValue(hint, QStringLiteral("KeyFrom")));
    QStringList items;
    for (query_.First(); !query_.Eof(); query_.Next()) {
        items << key->AsString();
    }
    // The list is closed before its items change and reopened only when there is something to
    // offer.
    edit->CloseDropDown();
    edit->SetItems(items);
    if (!items.isEmpty()) {
        edit->OpenDropDown();
    }
}

}  // namespace vx
