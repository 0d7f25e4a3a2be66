// Sorting a list form's grid by a click on a column title, and its search that waits for a pause in
// typing. Both rebuild the grid query from the list's base statement (sSQLEdit).
#pragma once

#include <QString>

#include <functional>

namespace vx {

class ITimer;
class Query;

// A column name written into an ORDER BY so that any name stays a name: [name], or `name` with every
// "`" doubled when the name holds "]" (a bracket cannot be escaped). Never "name", which the engine
// would silently read as a text constant when no such column exists. An empty name raises
// EDatabaseError.
QString vxSortIdentifier(const QString& fieldName);

// sSQLEdit + " ORDER BY " + the quoted column, followed by " DESC " for descending order.
QString vxSortSQL(const QString& sSQLEdit, const QString& fieldName, bool ascending);

// Which column the grid is sorted by and which way: the first click on a title sorts ascending, a
// second click on the same column reverses, a click on another column starts ascending again.
// Column names compare without case, as field names do.
class TListSort {
public:
    // A title click; answers whether the order is now ascending.
    bool Click(const QString& fieldName);
    // Forgets the order (the grid was refreshed or searched without it).
    void Reset();

    bool Sorted() const { return !field_.isEmpty(); }
    const QString& FieldName() const { return field_; }
    bool Ascending() const { return ascending_; }
    // The grid statement for the current order; sSQLEdit unchanged when nothing is sorted.
    QString SQL(const QString& sSQLEdit) const;

private:
    QString field_;
    bool ascending_ = true;
};

// Gives the grid query the sorted statement and reopens it: every row of the table in that order,
// whatever search was showing.
void vxSortQuery(Query& QueryMaster, const QString& sSQLEdit, const QString& fieldName, bool ascending);

// The interval the search waits after the last keystroke.
inline constexpr int kDelaySearchInterval = 750;

// The search of the list's search box: every keystroke restarts the timer with the text typed so
// far; when the timer runs out, one search runs with the latest text. The timer's OnTimer is taken;
// the timer must outlive this object.
class TDelaySearch {
public:
    using Search = std::function<void(const QString&)>;
    TDelaySearch(ITimer& timer, Search search);
    ~TDelaySearch();
    TDelaySearch(const TDelaySearch&) = delete;
    TDelaySearch& operator=(const TDelaySearch&) = delete;

    // A keystroke; text is the box's whole text now.
    void Typing(const QString& text);
    // The timer ran out: stops it and searches once.
    void TimerDelaySearchTimer();
    bool Pending() const;
    const QString& PendingText() const { return text_; }

private:
    ITimer& timer_;
    Search search_;
    QString text_;
};

// The search itself: vxSearchSQL over the grid query with the list's base statement and no extra
// condition.
TDelaySearch::Search vxListSearch(Query& QueryMaster, const QString& sSQLEdit);

}  // namespace vx
