// The case- and accent-insensitive collation "vxCollation".
#pragma once

#include <QString>
#include <QStringView>

struct sqlite3;

namespace vx {

inline constexpr const char* kVxCollationName = "vxCollation";

// The folded form two texts are compared by: decomposed, combining marks dropped, case folded.
QString vxCollationKey(QStringView text);
// <0, 0 or >0 as a sorts before, equal to or after b.
int vxCollationCompare(QStringView a, QStringView b);
// Registers "vxCollation" on an open SQLite handle; returns SQLite's result code.
int RegisterVxCollation(sqlite3* db);

}  // namespace vx
