/*
 * Creates and reads the controls the batch windows share. LoadKinds fills the combo and returns
 * the same kinds in the same order, and KindAt relies on that match to turn the combo's index back
 * into a kind.
 */
#include "app/documents/batch/batch_widgets.h"

#include "app/core/data_module_main.h"
#include "platform/data/query.h"

#include <QComboBox>
#include <QDate>
#include <QLineEdit>

namespace vx {

QLineEdit* NamedEdit(const QString& name) {
    // Created without a parent; the layout it is added to gives it one.
    auto* e = new QLineEdit;
    e->setObjectName(name);
    return e;
}

QLineEdit* DateEdit(const QString& name) {
    QLineEdit* e = NamedEdit(name);
    e->setPlaceholderText(QStringLiteral("dd/mm/aaaa"));
    return e;
}

void SetCurrentMonth(QLineEdit& from, QLineEdit& to) {
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    from.setText(first.toString(QStringLiteral("dd/MM/yyyy")));
    // One month on and one day back gives the last day for any month length: 01/02/2024,
    // 01/03/2024, 29/02/2024.
    to.setText(first.addMonths(1).addDays(-1).toString(QStringLiteral("dd/MM/yyyy")));
}

std::vector<TDocumentoTipo> LoadKinds(QComboBox& combo, bool bWithoutTickets) {
    std::vector<TDocumentoTipo> kinds;
    if (!DataModuleMain) {
        return kinds;
    }
    Query q(&DataModuleMain->Connection);
    q.SetSQL(DocumentKindsSQL(bWithoutTickets));
    q.ParamByName(QStringLiteral("ID_IDIOMAS")).SetAsString(DataModuleMain->sID_IDIOMAS);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        kinds.push_back(KindFromRow(q));
        // Items are appended, so the combo must come in empty for index i to mean kinds[i]. The
        // first item added also becomes the current one and emits currentIndexChanged.
        combo.addItem(kinds.back().sDescripcionLoc, kinds.back().sID);
    }
    return kinds;
}

TBatchFilter FilterOf(const QLineEdit& nombre, const QLineEdit& fechaInicial, const QLineEdit& fechaFinal,
                      const QLineEdit& desde, const QLineEdit& hasta) {
    TBatchFilter f;
    f.sNombre = nombre.text();
    f.sFechaInicial = fechaInicial.text();
    f.sFechaFinal = fechaFinal.text();
    f.sDesde = desde.text();
    f.sHasta = hasta.text();
    return f;
}

std::optional<TDocumentoTipo> KindAt(const QComboBox& combo, const std::vector<TDocumentoTipo>& kinds) {
    const int i = combo.currentIndex();
    // The index is -1 when nothing is selected.
    if (i < 0 || i >= static_cast<int>(kinds.size())) {
        return std::nullopt;
    }
    return kinds[static_cast<size_t>(i)];
}

}  // namespace vx
