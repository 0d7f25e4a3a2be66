/*
 * Keeps two things in step for a user field: its row in CAMPOS and the real column in the table
 * that the row names. A new definition passes a chain of checks first, then the row goes in and
 * the column is added before one commit. A deletion runs the other way round, column first and row
 * last, and spares columns of the program's own schema. An update touches the row alone. Values
 * are bound, while table and column names, which SQL cannot bind, go through the quoting helper.
 */
#include "app/core/masterdata/field_definitions.h"

#include "app/core/schema_columns.h"

#include "platform/data/connection.h"
#include "platform/data/errors.h"

#include <QRegularExpression>
#include <QSet>

namespace vx {

namespace {

// "TABLA.campo" of every column of the program's own schema, as the delivered database has it.
const QSet<QString>& BuiltInColumns() {
    // Built at the first call and kept for the life of the process. Columns are lowered here but
    // table names stay as the schema map has them; the lookup upper-cases its table, so a key of
    // that map matches only when it is in upper case.
    static const QSet<QString> columns = [] {
        QSet<QString> set;
        const QMap<QString, QStringList>& tables = vxSchemaColumns();
        for (auto it = tables.cbegin(); it != tables.cend(); ++it) {
            for (const QString& column : it.value()) {
                set.insert(it.key() + QLatin1Char('.') + column.toLower());
            }
        }
        return set;
    }();
    return columns;
}

}  // namespace

// The two halves are folded in opposite ways to match the set's keys: ("Clientes", "Nombre") is
// looked up as "CLIENTES.nombre".
bool vxIsBuiltInColumn(const QString& tabla, const QString& campo) {
    return BuiltInColumns().contains(tabla.toUpper() + QLatin1Char('.') + campo.toLower());
}

// The kinds are compared exactly, accents and case included: "Número" gives FLOAT, but "numero"
// falls through to the empty answer.
QString vxUserColumnType(const QString& tipo) {
    if (tipo == QStringLiteral("Texto") || tipo == QStringLiteral("Imagen") || tipo == QStringLiteral("Enlace")) {
        return QStringLiteral("VARCHAR(255)");
    }
    if (tipo == QStringLiteral("Número")) {
        return QStringLiteral("FLOAT");
    }
    if (tipo == QStringLiteral("Fecha")) {
        return QStringLiteral("DATETIME");
    }
    if (tipo == QStringLiteral("Sí/No")) {
        return QStringLiteral("BIT");
    }
    if (tipo == QStringLiteral("Memo")) {
        return QStringLiteral("MEMO");
    }
    if (tipo == QStringLiteral("Firma")) {
        return QStringLiteral("BLOB");
    }
    // Empty is not an error here: vxAddFieldDefinition then leaves the type out, and SQLite
    // accepts a column declared without one.
    return QString();
}

// Doubling keeps an inner quote from ending the identifier early: a"b becomes "a""b".
QString vxQuoteName(const QString& name) {
    QString inner = name;
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// One leading character plus up to 63 more, ASCII only, so a name such as "Año" is refused.
bool vxIsValidFieldName(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,63}$"));
    return re.match(name).hasMatch();
}

// Reads but changes nothing, and answers the first reason that applies. The checks that need no
// database come first.
QString vxCheckNewDefinition(Connection& connection, const FieldDefinition& d) {
    // Trimming serves this test alone; the texts are used later as typed, so a field name with
    // blanks around it passes here and is refused by the next check.
    if (d.Tabla.trimmed().isEmpty() || d.Campo.trimmed().isEmpty() || d.Tipo.trimmed().isEmpty() ||
        d.Etiqueta.trimmed().isEmpty()) {
        return QStringLiteral("Todos los campos son obligatorios.");
    }
    if (!vxIsValidFieldName(d.Campo)) {
        return QStringLiteral(
                   "El nombre del campo «%1» no es válido: empiece por una letra y use sólo letras sin acentos, "
                   "números y «_».")
            .arg(d.Campo);
    }
    // The type is fetched rather than a mere match because a view has columns too but cannot take
    // ADD COLUMN. A name that is not found gives a null value, whose empty text is refused in the
    // same way.
    const QVariant type = connection.ExecSQLScalar(
        QStringLiteral("SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE AND type IN ('table', 'view')"),
        {d.Tabla});
    if (type.toString() != QLatin1String("table")) {
        return QStringLiteral("La tabla «%1» no existe en la base de datos.").arg(d.Tabla);
    }
    // Asked of the schema list, not of the open database, so a name of the program's own is
    // refused even where this database lacks that column.
    if (vxIsBuiltInColumn(d.Tabla, d.Campo)) {
        return QStringLiteral("«%2» es un campo propio de la tabla «%1»: un campo de usuario no puede llamarse así.")
            .arg(d.Tabla, d.Campo);
    }
    if (connection.ColumnExists(d.Tabla, d.Campo)) {
        return QStringLiteral("La tabla «%1» ya tiene un campo «%2».").arg(d.Tabla, d.Campo);
    }
    return QString();
}

// The check runs before the transaction opens, so a refusal leaves nothing to undo.
qint64 vxAddFieldDefinition(Connection& connection, const FieldDefinition& d) {
    const QString reason = vxCheckNewDefinition(connection, d);
    if (!reason.isEmpty()) {
        throw EDatabaseError(reason);
    }
    Transaction transaction(connection);
    // Optional texts left empty are stored as NULL, not as empty strings.
    connection.ExecSQL(
        QStringLiteral("INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta, Valores, Componente, Clase, Propiedades, "
                       "Deshabilitado) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"),
        {d.Tabla, d.Campo, d.Tipo, d.Etiqueta, d.Valores.isEmpty() ? QVariant() : QVariant(d.Valores),
         d.Componente.isEmpty() ? QVariant() : QVariant(d.Componente),
         d.Clase.isEmpty() ? QVariant() : QVariant(d.Clase),
         d.Propiedades.isEmpty() ? QVariant() : QVariant(d.Propiedades), d.Deshabilitado ? 1 : 0});
    // Read right after the INSERT, while the connection's last row id is still that of the new
    // definition.
    const qint64 id = connection.LastInsertRowId();
    // For a "Texto" field Talla of CLIENTES the statement ends as: ALTER TABLE "CLIENTES" ADD
    // COLUMN "Talla" VARCHAR(255).
    QString sql =
        QStringLiteral("ALTER TABLE ") + vxQuoteName(d.Tabla) + QStringLiteral(" ADD COLUMN ") + vxQuoteName(d.Campo);
    if (const QString type = vxUserColumnType(d.Tipo); !type.isEmpty()) {
        sql += QLatin1Char(' ') + type;
    }
    // The rethrow adds the field and table names for the user and leaves before Commit, so the row
    // just inserted goes too.
    try {
        connection.ExecSQL(sql);
    } catch (const EDatabaseError& e) {
        throw EDatabaseError(QStringLiteral("No se ha podido añadir el campo «%1» a la tabla «%2»: %3")
                                 .arg(d.Campo, d.Tabla, e.Message()));
    }
    transaction.Commit();
    return id;
}

// Table, field name and kind are not written, since the real column was created from them. An id
// without a row changes nothing.
void vxUpdateFieldDefinition(Connection& connection, qint64 id, const FieldDefinition& d) {
    if (d.Etiqueta.trimmed().isEmpty()) {
        throw EDatabaseError(QStringLiteral("Todos los campos son obligatorios."));
    }
    auto orNull = [](const QString& s) {
        return s.isEmpty() ? QVariant() : QVariant(s);
    };
    connection.ExecSQL(QStringLiteral("UPDATE CAMPOS SET Etiqueta = ?1, Valores = ?2, Propiedades = ?3, "
                                      "Deshabilitado = ?4, Componente = ?5, Clase = ?6 WHERE ID_CAMPOS = ?7"),
                       {d.Etiqueta, orNull(d.Valores), orNull(d.Propiedades), d.Deshabilitado ? 1 : 0,
                        orNull(d.Componente), orNull(d.Clase), id});
}

// The names are read first because the row that holds them is about to go. An unknown id gives two
// empty names, which skips the column step, and the DELETE then matches nothing.
void vxDeleteFieldDefinition(Connection& connection, qint64 id) {
    const QString tabla =
        connection.ExecSQLScalar(QStringLiteral("SELECT Tabla FROM CAMPOS WHERE ID_CAMPOS = ?1"), {id}).toString();
    const QString campo =
        connection.ExecSQLScalar(QStringLiteral("SELECT Campo FROM CAMPOS WHERE ID_CAMPOS = ?1"), {id}).toString();
    Transaction transaction(connection);
    // Another definition of the same column keeps it.
    const qint64 others =
        connection
            .ExecSQLScalar(QStringLiteral("SELECT count(*) FROM CAMPOS WHERE Tabla = ?1 AND Campo = ?2 "
                                          "AND ID_CAMPOS <> ?3"),
                           {tabla, campo, id})
            .toLongLong();
    // Only a column a user field added is dropped: a definition named like one of the program's own
    // columns (written by an older version or brought by a restored backup) goes, its column stays.
    if (!tabla.isEmpty() && !campo.isEmpty() && others == 0 && !vxIsBuiltInColumn(tabla, campo) &&
        connection.TableExists(tabla) && connection.ColumnExists(tabla, campo)) {
        // A failed drop throws before the DELETE below, so the definition survives together with
        // its column.
        try {
            connection.ExecSQL(QStringLiteral("ALTER TABLE ") + vxQuoteName(tabla) + QStringLiteral(" DROP COLUMN ") +
                               vxQuoteName(campo));
        } catch (const EDatabaseError& e) {
            throw EDatabaseError(
                QStringLiteral("No se puede eliminar el campo «%1» de la tabla «%2» (lo usa un índice, una clave, "
                               "una vista o un disparador): %3")
                    .arg(campo, tabla, e.Message()));
        }
    }
    // Runs also when the column was kept or had already gone from the table.
    connection.ExecSQL(QStringLiteral("DELETE FROM CAMPOS WHERE ID_CAMPOS = ?1"), {id});
    transaction.Commit();
}

}  // namespace vx
