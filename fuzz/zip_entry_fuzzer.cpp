// The filter that decides which entries of a templates archive are installed: the input is an entry
// name (UTF-8) after four bytes of Unix mode and four of announced size. Whatever it holds, an
// entry let in is a plain file directly inside the templates folder, with a template suffix, no
// control character and no way out of the folder; every entry kept out has a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QString>

#include "platform/rtl/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) {
        return 0;
    }
    uint32_t mode = 0;
    int32_t announced = 0;
    std::memcpy(&mode, data, 4);
    std::memcpy(&announced, data + 4, 4);
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data + 8), static_cast<qsizetype>(size - 8));
    static const vx::TZipEntryRule rule = [] {
        vx::TZipEntryRule r;
        r.folder = QStringLiteral("INFORMES");
        r.suffixes = {QStringLiteral("fr3"), QStringLiteral("txt")};
        r.maxSize = 1 << 20;
        return r;
    }();
    QString why;
    const QString file = vx::ZipEntryTarget(rule, name, mode, announced, &why);
    if (file.isEmpty()) {
        QString normal = name;
        normal.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (why.isEmpty() && !normal.endsWith(QLatin1Char('/')) && (mode & 0170000) != 0040000) {
            std::abort();  // a file kept out without a reason
        }
        return 0;
    }
    const bool suffix = file.endsWith(QLatin1String(".fr3")) || file.endsWith(QLatin1String(".txt"));
    bool control = false;
    for (const QChar c : file) {
        control = control || c.unicode() < 0x20 || c.unicode() == 0x7F;
    }
    if (!why.isEmpty() || !suffix || control || file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\')) ||
        file.startsWith(QLatin1Char('.')) || !vx::IsSafeZipEntryName(QStringLiteral("INFORMES/") + file) ||
        announced < 0 || announced > rule.maxSize || (mode & 0170000) == 0120000) {
        std::abort();  // an entry let in that could land elsewhere or is no template
    }
    return 0;
}
