// The captions an edit form shows beside its fields, for the titles of the list grid over the same
// table: the user meets one name for a field in both windows.
#pragma once

#include <QHash>
#include <QString>

class QWidget;

namespace vx {

// Field name (as the editors' data-field property names it, in lower case) to the caption of its row
// in the form's form layouts, without the trailing ":"; a check box's own text; a caption that only
// repeats part of its group's title ("Precio:" in "Precio de compra") takes the group's title. Fields
// without a caption of their own are absent.
QHash<QString, QString> vxEditFormCaptions(const QWidget& form);

}  // namespace vx
