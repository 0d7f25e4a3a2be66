/*
 * Prepares the folder the program keeps its data in and decides which files may be written on
 * behalf of stored scripts. At start-up the folder is made first and then filled, because the copy
 * expects its target to exist. The filling leaves files already present as they are, so it can run
 * at each start and adds just what is missing. The remaining functions write nothing: they answer
 * questions about names, contents and locations, or throw with the reason for a refusal. Failures
 * in making or filling the folder are thrown as EDatabaseError, refused output files as EFileError
 * with an errno value.
 */
#include "app/core/data_folder.h"

#include "platform/data/errors.h"
#include "platform/rtl/safe_file.h"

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
    // The mode is given to mkdir itself, so the folder is never open to others, not even for a
    // moment between creation and a later permission change. EEXIST is accepted when a folder
    // stands there, which happens when another instance made it after the test above.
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
        // QFile::copy does not overwrite, so a .part file left by an interrupted run would make
        // this copy fail.
        QFile::remove(part);
        QFile in(src);
        if (!in.copy(part)) {
            QFile::remove(part);
            throw EDatabaseError(QStringLiteral("No se puede copiar «%1» en la carpeta de datos «%2»: %3")
                                     .arg(src, to, in.errorString()));
        }
        // QFile::copy carries over the permissions of the source, and a delivered file may be
        // read-only. They are set before the rename, so the final name appears with the file
        // already private and writable.
        QFile::setPermissions(part, QFile::ReadOwner | QFile::WriteOwner);
        // QFile::rename refuses to replace a file of that name, so nothing already there is overwritten.
        if (!QFile::rename(part, dst)) {
            QFile::remove(part);
            // The file appeared after the test at the top of the loop, for example from a second
            // instance: it is kept and its name is not reported as copied.
            if (QFileInfo::exists(dst)) {
                continue;
            }
            throw EDatabaseError(QStringLiteral("No se puede copiar «%1» en la carpeta de datos «%2».").arg(src, to));
        }
        copied << name;
    }
    return copied;
}

bool vxFolderWritable(const QString& folder) {
    // Creating a file in a folder takes write permission on it and also search permission (X_OK)
    // to reach its entries.
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

bool vxIsProgramFileName(const QString& name) {
    static const char* const kOwn[] = {"DB.db",      "cfg.ini",     "INFORMES.zip",  "Ayuda.pdf",
                                       "blank.html", "libvxPDF.so", "libvxXades.so", "talvoran"};
    for (const char* own : kOwn) {
        if (name.compare(QLatin1String(own), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return name.startsWith(QLatin1String("DB.db-"), Qt::CaseInsensitive);  // the engine's journals
}

void vxCheckOutsideOutput(const QString& file, const QStringList& suffixes,
                          const std::function<bool(const QByteArray& head)>& sameKind) {
    // Throws on every call, so each check below can rely on the earlier ones having passed.
    auto refuse = [&](const QString& why, int error = EPERM) {
        throw EFileError(QStringLiteral("No se puede escribir el archivo «%1»: %2.").arg(file, why), error);
    };
    const QFileInfo info(file);
    if (file.isEmpty() || info.fileName().isEmpty()) {
        refuse(QStringLiteral("no se ha indicado el nombre del archivo"), EINVAL);
    }
    if (!suffixes.contains(info.suffix().toLower())) {
        refuse(QStringLiteral("solo se pueden escribir archivos .%1").arg(suffixes.join(QStringLiteral(" o ."))));
    }
    if (vxIsProgramFileName(info.fileName())) {
        refuse(QStringLiteral("es un archivo del programa"));
    }
    struct stat st {};
    // lstat describes a link itself; stat would follow it and the link test below would never
    // match.
    if (::lstat(QFile::encodeName(file).constData(), &st) != 0) {
        return;  // a new file
    }
    if (S_ISLNK(st.st_mode)) {
        refuse(QStringLiteral("es un enlace simbólico"), ELOOP);
    }
    if (!S_ISREG(st.st_mode)) {
        refuse(QStringLiteral("ya existe y no es un archivo normal"), EINVAL);
    }
    QByteArray head;
    try {
        head = vxReadRegularFile(file).left(4096);
    } catch (const EFileError& e) {
        refuse(vxFileErrorText(e.Error()).toLower(), e.Error());
    }
    // An empty file has no kind to compare and may be replaced. Otherwise sameKind judges by at
    // most the first 4096 bytes.
    if (!head.isEmpty() && !sameKind(head)) {
        refuse(QStringLiteral("ya existe y no es un archivo .%1").arg(info.suffix()));
    }
}

bool vxLooksLikeXml(const QByteArray& head) {
    // The mark goes before trimming, since trimmed() removes only white space: the bytes EF BB BF,
    // a line break and "<a/>" give true.
    QByteArray text = head.startsWith("\xEF\xBB\xBF") ? head.mid(3) : head;
    return text.trimmed().startsWith('<');
}

bool vxInsideFolder(const QString& folder, const QString& file) {
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty()) {
        return false;
    }
    // The deepest existing part resolved, the rest as written.
    QString path = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    QString rest;
    // Moves missing names from path to rest until something exists. With /data present and
    // /data/new/a.txt asked for, rest grows to "/a.txt" and then "/new/a.txt" while path shrinks
    // to /data. If /data links to /mnt/d, both sides of the comparison below start with /mnt/d.
    while (!path.isEmpty() && !QFileInfo::exists(path) && path != QLatin1String("/")) {
        rest = QLatin1Char('/') + QFileInfo(path).fileName() + rest;
        path = QFileInfo(path).path();
    }
    const QString real = QDir::cleanPath(QFileInfo(path).canonicalFilePath() + rest);
    // The added "/" keeps /data2/a.txt out of /data. The folder itself counts as inside.
    return real == root || real.startsWith(root + QLatin1Char('/'));
}

}  // namespace vx
