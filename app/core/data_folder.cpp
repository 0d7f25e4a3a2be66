#include "app/core/data_folder.h"

#include "platform/data/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

QStringList DeliveredStartupFiles() {
    return {QStringLiteral("DB.db"), QStringLiteral("INFORMES.zip"), QStringLiteral("Ayuda.pdf")};
}

void vxMakePrivateFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    if (QFileInfo(clean).isDir()) {
        return;
    }
    // Parents are ordinary folders (~/.local/share); only the program's own one is private.
    const QString parent = QFileInfo(clean).absolutePath();
    if (!QDir().mkpath(parent)) {
        throw EDatabaseError(QStringLiteral("No se puede crear la carpeta «%1».").arg(parent));
    }
    if (::mkdir(QFile::encodeName(clean).constData(), 0700) != 0 && (errno != EEXIST || !QFileInfo(clean).isDir())) {
        throw EDatabaseError(QStringLiteral("No se puede crear la carpeta de datos «%1»: %2")
                                 .arg(clean, QString::fromLocal8Bit(std::strerror(errno))));
    }
}

QStringList vxPopulateFolder(const QString& from, const QString& to, const QStringList& files) {
    QStringList copied;
    const QDir source(from);
    const QDir target(to);
    for (const QString& name : files) {
        const QString src = source.filePath(name);
        const QString dst = target.filePath(name);
        if (QFileInfo::exists(dst) || !QFileInfo(src).isFile()) {
            continue;
        }
        const QString part = dst + QStringLiteral(".part");
        QFile::remove(part);
        QFile in(src);
        if (!in.copy(part)) {
            QFile::remove(part);
            throw EDatabaseError(QStringLiteral("No se puede copiar «%1» en la carpeta de datos «%2»: %3")
                                     .arg(src, to, in.errorString()));
        }
        QFile::setPermissions(part, QFile::ReadOwner | QFile::WriteOwner);
        // QFile::rename refuses to replace a file of that name, so nothing already there is overwritten.
        if (!QFile::rename(part, dst)) {
            QFile::remove(part);
            if (QFileInfo::exists(dst)) {
                continue;
            }
            throw EDatabaseError(
                QStringLiteral("No se puede copiar «%1» en la carpeta de datos «%2».").arg(src, to));
        }
        copied << name;
    }
    return copied;
}

bool vxFolderWritable(const QString& folder) {
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

}  // namespace vx
