/*
 * Turns a title click into an ORDER BY on the list's base statement, and holds back the search box
 * until typing pauses. TListSort keeps just the column and direction; vxSortSQL makes them text
 * and vxSortQuery runs it. On the search side, Typing stores the text and restarts the timer,
 * whose callback passes the latest text to the function built by vxListSearch.
 */
#include "app/core/forms/list_sort.h"

#include "app/core/search_sql.h"
#include "platform/data/query.h"

namespace vx {

QString vxSortIdentifier(const QString& fieldName) {
    if (!fieldName.contains(QLatin1Char(']'))) {
        return vxQuoteIdentifier(fieldName);  // also refuses an empty name
    }
    QString t = fieldName;
    // A name such as a]b`c comes out as `a]b``c`, so its own backtick cannot end the quoting
    // early.
    t.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + t + QLatin1Char('`');
}

QString vxSortSQL(const QString& sSQLEdit, const QString& fieldName, bool ascending) {
    QString sql = sSQLEdit + QLatin1String(" ORDER BY ") + vxSortIdentifier(fieldName);
    if (!ascending) {
        sql += QLatin1String(" DESC ");
    }
    return sql;
}

bool TListSort::Click(const QString& fieldName) {
    if (Sorted() && field_.compare(fieldName, Qt::CaseInsensitive) == 0) {
        ascending_ = !ascending_;
    } else {
        ascending_ = true;
    }
    field_ = fieldName;
    return ascending_;
}

void TListSort::Reset() {
    field_.clear();
    ascending_ = true;
}

QString TListSort::SQL(const QString& sSQLEdit) const {
    return Sorted() ? vxSortSQL(sSQLEdit, field_, ascending_) : sSQLEdit;
}

void vxSortQuery(Query& QueryMaster, const QString& sSQLEdit, const QString& fieldName, bool ascending) {
    const QString sql = vxSortSQL(sSQLEdit, fieldName, ascending);  // may refuse before anything closes
    QueryMaster.Close();
    QueryMaster.SetSQL(sql);
    QueryMaster.Open();
}

TDelaySearch::TDelaySearch(ITimer& timer, Search search) : timer_(timer), search_(std::move(search)) {
    timer_.OnTimer = [this] {
        TimerDelaySearchTimer();
    };
}

TDelaySearch::~TDelaySearch() {
    // The callback holds this object's address, so it is taken off the timer, which lives on.
    timer_.Stop();
    timer_.OnTimer = nullptr;
}

void TDelaySearch::Typing(const QString& text) {
    text_ = text;
    timer_.Stop();
    timer_.Start();
}

void TDelaySearch::TimerDelaySearchTimer() {
    timer_.Stop();
    if (search_) {
        search_(text_);
    }
}

bool TDelaySearch::Pending() const { return timer_.IsActive(); }

TDelaySearch::Search vxListSearch(Query& QueryMaster, const QString& sSQLEdit) {
    // The query is held by reference and must outlive the returned function; the statement is a
    // copy.
    return [&QueryMaster, sSQLEdit](const QString& text) {
        vxSearchSQL(QueryMaster, sSQLEdit, text, QString());
    };
}

}  // namespace vx
