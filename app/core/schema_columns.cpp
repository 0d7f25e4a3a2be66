/*
 * Lets SQLite itself parse the embedded schema in a throwaway database, then reads table and
 * column names back from its catalogue, so no SQL is parsed by hand.
 */
#include "app/core/schema_columns.h"

#include "platform/data/collation.h"

#include <sqlite3.h>

namespace vx {

// The texts of app/resources compiled into the program (resource_texts.cpp, generated).
const char* FindResourceText(const char* name);

const QMap<QString, QStringList>& vxSchemaColumns() {
    // Initialised on the first call; an empty map from a failure is kept for the rest of the run
    // as well.
    static const QMap<QString, QStringList> columns = [] {
        QMap<QString, QStringList> map;
        const char* schema = FindResourceText("schema.sql");
        sqlite3* db = nullptr;
        if (!schema || ::sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            ::sqlite3_close_v2(db);
            return map;
        }
        // Must precede the schema: a statement naming an unregistered collation fails, and
        // sqlite3_exec stops at the first error.
        RegisterVxCollation(db);
        ::sqlite3_exec(db, schema, nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        ::sqlite3_prepare_v2(db,
                             "SELECT m.name, p.name FROM sqlite_master m, pragma_table_info(m.name) p "
                             "WHERE m.type = 'table'",
                             -1, &stmt, nullptr);
        // A failed prepare leaves stmt null, and the map stays empty.
        while (stmt && ::sqlite3_step(stmt) == SQLITE_ROW) {
            map[QString::fromUtf8(reinterpret_cast<const char*>(::sqlite3_column_text(stmt, 0))).toUpper()]
                << QString::fromUtf8(reinterpret_cast<const char*>(::sqlite3_column_text(stmt, 1)));
        }
        ::sqlite3_finalize(stmt);
        ::sqlite3_close_v2(db);
        return map;
    }();
    return columns;
}

}  // namespace vx
