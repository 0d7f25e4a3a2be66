// What the user types, turned into database look-ups: the list forms' search statement and the
// type-ahead lists of combo edits. The typed text only ever reaches the database as a bound value.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QComboBox;
class QTimer;

namespace vx {

class Query;

// sQuery with every "'" doubled, for a text written inside an SQL string literal.
QString ParseQuery(const QString& sQuery);

// [name] for a table or column name given by the program or a script; a name holding "]" raises
// EDatabaseError, as it cannot be written so.
QString vxQuoteIdentifier(const QString& name);

// s with "\", "%" and "_" escaped by "\", for a LIKE ... ESCAPE '\' that matches s literally.
QString vxEscapeLike(const QString& s);

// The parameters the search statement binds: the LIKE pattern of the text and the date it reads as.
inline constexpr const char* kSearchTextParam = "vxBuscarTexto";
inline constexpr const char* kSearchDateParam = "vxBuscarFecha";

// Sets QueryMaster's SQL to sSQL (a base statement, its own WHERE kept) with one condition per
// column that can hold sText, joined by OR in parentheses (and AND-ed to a WHERE of the base), keeps
// the query's ORDER BY, and opens it. Text columns
// contain sText literally ("%" and "_" included); date columns equal it when it reads as a date
// (dd/mm/yyyy); numeric and boolean columns are 0 for "NO", 1 for another part of "SÍSINO", and
// otherwise contain it as text. An empty sText shows every row. sCondition is not used.
void vxSearchSQL(Query& QueryMaster, const QString& sSQL, const QString& sText, const QString& sCondition = {});

// --- Type-ahead --------------------------------------------------------------------------------

// The delay of a look-up, replaceable so tests fire it by hand.
class ITimer {
public:
    virtual ~ITimer() = default;
    // (Re)starts the interval from now.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
    // Runs at the end of the interval.
    std::function<void()> OnTimer;
};

// ITimer over a QTimer the caller owns.
class QtTimer : public ITimer {
public:
    explicit QtTimer(QTimer& timer);
    ~QtTimer() override;
    void Start() override;
    void Stop() override;
    bool IsActive() const override;

private:
    QTimer& timer_;
    QMetaObject::Connection connection_;
};

// The edit a look-up fills.
class ITypeAheadEdit {
public:
    virtual ~ITypeAheadEdit() = default;
    virtual QString Text() const = 0;
    // Comma-separated name=value entries: "SQL" the statement, "KeyFrom" the column offered.
    virtual QString Hint() const = 0;
    virtual void CloseDropDown() = 0;
    // Replaces the offered values, with the edit's updates suspended.
    virtual void SetItems(const QStringList& items) = 0;
    virtual void OpenDropDown() = 0;
};

// The dynamic property of a widget that holds the look-up's hint; never shown as a tool-tip.
inline constexpr const char* kTypeAheadHintProperty = "vxHint";

// An editable QComboBox as a type-ahead edit; the typed text stays while the list is refilled. A
// combo destroyed before the look-up runs is skipped.
class ComboBoxTypeAheadEdit : public ITypeAheadEdit {
public:
    explicit ComboBoxTypeAheadEdit(QComboBox* combo);
    QString Text() const override;
    QString Hint() const override;
    void CloseDropDown() override;
    void SetItems(const QStringList& items) override;
    void OpenDropDown() override;
    // Null once the combo is gone.
    QComboBox* Combo() const;

private:
    QPointer<QObject> object_;
};

// The type-ahead service: every keystroke restarts the timer; when it runs out, the remembered
// edit's statement runs with every parameter bound to "%" + typed text + "%" and the edit offers
// the values of its "KeyFrom" column. When the statement says ESCAPE '\', "%", "_" and "\" in the
// typed text are escaped so they match literally.
class TComboTypeAhead {
public:
    // loadMask turns the wait cursor on (true) for the look-up; it may be empty.
    TComboTypeAhead(vx::Query& queryCombo, ITimer& timer, std::function<void(bool)> loadMask = {});
    ~TComboTypeAhead();
    TComboTypeAhead(const TComboTypeAhead&) = delete;
    TComboTypeAhead& operator=(const TComboTypeAhead&) = delete;

    // Sender is the combo being typed in (an editable QComboBox); anything else is ignored.
    void ComboEditTyping(QObject* Sender);
    void ComboEditTyping(std::shared_ptr<ITypeAheadEdit> edit);
    void TimerComboEditTimer();

    ITypeAheadEdit* TagObject() const { return edit_.get(); }
    ITimer& Timer() const { return timer_; }

private:
    vx::Query& query_;
    ITimer& timer_;
    std::function<void(bool)> loadMask_;
    std::shared_ptr<ITypeAheadEdit> edit_;
};

// The value of entry `name` (case-insensitive) of a comma-separated name=value list; only commas
// separate, spaces belong to the values.
QString vxHintValue(const QString& hint, const QString& name);

}  // namespace vx
