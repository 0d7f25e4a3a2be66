// What the two batch windows build alike: named edits, the date boxes set to the current month and
// the kinds combo filled from the kinds statement.
#pragma once

#include "app/documents/batch/batch_selection.h"

#include <QString>

#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;

namespace vx {

QLineEdit* NamedEdit(const QString& name);
// A date box ("dd/mm/aaaa"); empty means no date condition.
QLineEdit* DateEdit(const QString& name);
// The first and the last day of the current month.
void SetCurrentMonth(QLineEdit& from, QLineEdit& to);

// The kinds in the user's language into the combo (name shown, key as item data), in its order.
// A query of the window's own: the module's shared kinds query may serve another window meanwhile.
std::vector<TDocumentoTipo> LoadKinds(QComboBox& combo, bool bWithoutTickets);
// The filter the edits of a window hold; the paid state is left to the caller.
TBatchFilter FilterOf(const QLineEdit& nombre, const QLineEdit& fechaInicial, const QLineEdit& fechaFinal,
                      const QLineEdit& desde, const QLineEdit& hasta);
std::optional<TDocumentoTipo> KindAt(const QComboBox& combo, const std::vector<TDocumentoTipo>& kinds);

}  // namespace vx
