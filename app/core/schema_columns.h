// The columns of the program's own database schema (app/resources/schema.sql).
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace vx {

// Every table of the schema by upper-case name, with its columns as the schema spells them, in their
// order: built once from the schema's text in a database of its own in memory.
const QMap<QString, QStringList>& vxSchemaColumns();

}  // namespace vx
