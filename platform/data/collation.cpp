/*
 * Compares texts without regard to case or accents, both for C++ callers and inside SQLite. Both
 * routes build a folded key per text and compare the keys, so they agree on order and equality.
 */
#include "platform/data/collation.h"

#include <sqlite3.h>

namespace vx {

// For example, "É" decomposes into "E" and an accent; the accent is dropped and the key is "e".
QString vxCollationKey(QStringView text) {
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const auto cat = c.category();
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing) {
            continue;
        }
        out.append(c);
    }
    // Full case mapping first, so "ß" meets "ss" and ligatures meet their letters.
    return out.toUpper().toCaseFolded();
}

int vxCollationCompare(QStringView a, QStringView b) {
    return QString::compare(vxCollationKey(a), vxCollationKey(b), Qt::CaseSensitive);
}

namespace {

int CompareUtf8(void*, int lenA, const void* a, int lenB, const void* b) {
    const QString sa = QString::fromUtf8(static_cast<const char*>(a), lenA);
    const QString sb = QString::fromUtf8(static_cast<const char*>(b), lenB);
    const int r = vxCollationCompare(sa, sb);
    // Reduced to -1, 0 or 1; SQLite needs only the sign.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace

int RegisterVxCollation(sqlite3* db) {
    return ::sqlite3_create_collation_v2(db, kVxCollationName, SQLITE_UTF8, nullptr, CompareUtf8, nullptr);
}

}  // namespace vx
