// Definitions of user-defined fields (rows of CAMPOS) and the real columns they add: a new definition
// and its ADD COLUMN are one transaction, and so are a deletion and its DROP COLUMN.
#pragma once

#include <QString>
#include <QVariant>

namespace vx {

class Connection;

// The declared column type of an editor kind ("VARCHAR(255)", "FLOAT", ...; empty for another kind).
QString vxUserColumnType(const QString& tipo);
// "name" with every inner double quote doubled.
QString vxQuoteName(const QString& name);
// Whether name may be a user-defined field: a letter or "_" first, then letters, digits and "_"
// (so that table + field is a component name as well).
bool vxIsValidFieldName(const QString& name);

// Whether campo is one of the program's own columns of tabla (names compared without case).
bool vxIsBuiltInColumn(const QString& tabla, const QString& campo);

struct FieldDefinition {
    QString Tabla, Campo, Tipo, Etiqueta, Valores, Componente, Clase, Propiedades;
    bool Deshabilitado = false;
};

// The Spanish reason a new definition is refused, empty when it may be added.
QString vxCheckNewDefinition(Connection& connection, const FieldDefinition& d);
// Inserts the definition and adds its column in one transaction; answers the new ID_CAMPOS. Throws
// EDatabaseError (Spanish) when refused; then neither the row nor the column exists.
qint64 vxAddFieldDefinition(Connection& connection, const FieldDefinition& d);
// Writes the editable parts of a definition (label, values, properties, disabled, component, class).
void vxUpdateFieldDefinition(Connection& connection, qint64 id, const FieldDefinition& d);
// Removes the column (when the table still has it and it is no column of the program's own) and the
// definition in one transaction; a column
// the database will not drop (indexed, a key, used by a view or trigger) keeps both, with a Spanish
// EDatabaseError.
void vxDeleteFieldDefinition(Connection& connection, qint64 id);

}  // namespace vx
