// The ZIP reader: the input is written as an archive into a scratch folder of this process, its entry
// names are listed and its templates are installed into a subfolder. Whatever the archive holds,
// nothing may be written beside that subfolder's templates folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include "platform/rtl/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString root =
        QDir::tempPath() + QStringLiteral("/vx-zip-fuzz-") + QString::number(QCoreApplication::applicationPid());
    static const bool inRoot = QDir().mkpath(root) && QDir::setCurrent(root);  // a relative escape shows too
    (void)inRoot;
    const QString archive = root + QStringLiteral("/in.zip");
    const QString target = root + QStringLiteral("/out");
    {
        QFile f(archive);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    try {
        vx::ZipEntryNames(archive);
        vx::TZipEntryRule rule;
        rule.folder = QStringLiteral("INFORMES");
        rule.suffixes = {QStringLiteral("fr3"), QStringLiteral("txt")};
        vx::InstallZipEntries(archive, target, rule);
    } catch (const std::exception&) {
        // A damaged or unsafe archive is refused.
    }
    const QStringList beside = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (beside.size() != 2 || !beside.contains(QStringLiteral("in.zip")) || !beside.contains(QStringLiteral("out"))) {
        std::abort();  // an entry was written outside the extraction folder
    }
    const QStringList inTarget = QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (inTarget.size() > 1 || (inTarget.size() == 1 && inTarget[0] != QLatin1String("INFORMES"))) {
        std::abort();  // something beside the templates folder
    }
    QDir(target).removeRecursively();
    return 0;
}
