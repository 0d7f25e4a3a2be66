// The data module's numbering, rounding, search and type-ahead services, over its connection and
// shared queries.
#include "app/core/data_module_main.h"

#include "app/core/decimal_rounding.h"
#include "app/core/numbering.h"

namespace vx {

namespace {

// A closed configuration query or one without a Series column yields an empty string, so callers
// see no series instead of getting an error.
QString ConfiguredSeries(const vx::Query& configuration) {
    const Field* f = configuration.Active() ? configuration.FindField(QStringLiteral("Series")) : nullptr;
    return f ? f->AsString() : QString();
}

// Accepts both line endings: the split is on the line feed, then one trailing carriage return is
// cut. "A\r\n\r\nB" gives A and B, because the blank line is empty once its carriage return is
// gone. A line of spaces is kept.
QStringList SeriesLines(const QString& series) {
    QStringList lines;
    for (QString line : series.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        if (!line.isEmpty()) {
            lines << line;
        }
    }
    return lines;
}

}  // namespace

QString TDataModuleMain::vxGetNextDataBaseId(const QString& sTable, const QString& sField, const QString& sContains) {
    return vx::vxGetNextDataBaseId(Connection, sTable, sField, sContains);
}

QString TDataModuleMain::GetInvoicingID(const QString& sTabla, const QString& sClave, const QString& sSerie) {
    // The series are read from the configuration at every call, so a changed value counts from the
    // next number on. This service takes them split into lines, while GetSerie below passes the
    // text whole.
    return vx::GetInvoicingID(Connection, sTabla, sClave, sSerie, SeriesLines(ConfiguredSeries(QueryConfiguracion)));
}

QString TDataModuleMain::GetSerie(const QString& sIDP) {
    return vx::GetSerie(ConfiguredSeries(QueryConfiguracion), sIDP);
}

QString TDataModuleMain::vxGetNextStringIndex(const QString& s) { return vx::vxGetNextStringIndex(s); }

QString TDataModuleMain::vxGetNextIndex(const QString& s, int width) { return vx::vxGetNextIndex(s, width); }

double TDataModuleMain::vxRound(double dValue, int nDigits) { return vx::vxRound(dValue, nDigits); }

QString TDataModuleMain::ParseQuery(const QString& sQuery) { return vx::ParseQuery(sQuery); }

void TDataModuleMain::vxSearchSQL(vx::Query& QueryMaster, const QString& sSQL, const QString& sText,
                                  const QString& sCondition) {
    vx::vxSearchSQL(QueryMaster, sSQL, sText, sCondition);
}

// Built on first use and kept for later calls. The timer has to exist first, because the
// type-ahead object is constructed with a reference to it.
TComboTypeAhead& TDataModuleMain::TypeAhead() {
    if (!typeAhead_) {
        comboTimer_ = std::make_unique<QtTimer>(TimerComboEdit);
        typeAhead_ = std::make_unique<TComboTypeAhead>(QueryCombo, *comboTimer_,
                                                       [this](bool show) { vxLoadMask(QString(), show); });
    }
    return *typeAhead_;
}

void TDataModuleMain::ComboEditTyping(QObject* Sender) { TypeAhead().ComboEditTyping(Sender); }

// Goes through the same accessor as typing, so keystrokes and timer ticks work on one object and
// its state.
void TDataModuleMain::TimerComboEditTimer() { TypeAhead().TimerComboEditTimer(); }

}  // namespace vx
