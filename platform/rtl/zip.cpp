/*
 * Lists the entries of a ZIP archive and installs those a rule lets in. InstallZipEntries opens
 * the archive, checks or makes the target folder, then walks the entries in order: ZipEntryTarget
 * judges each by name, mode and announced size, and the loop adds limits on file count and total
 * data. An accepted entry is unpacked in memory, measured again and handed to vxWriteFileAtomic. A
 * refused entry goes to the skipped list with its reason, while an archive or read error throws.
 */
#include "platform/rtl/zip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <sys/stat.h>
#include <zip.h>

#include "platform/rtl/safe_file.h"

namespace vx {

namespace {

struct ArchiveCloser {
    // The archive is only read, so it is discarded rather than closed with zip_close, which would
    // write changes back.
    void operator()(zip_t* z) const { ::zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* f) const { ::zip_fclose(f); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

Archive OpenArchive(const QString& zipFile) {
    int error = 0;
    zip_t* z = ::zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY, &error);
    if (!z) {
        zip_error_t ze;
        ::zip_error_init_with_code(&ze, error);
        // The text belongs to ze, so it is copied before zip_error_fini releases it.
        const QString reason = QString::fromUtf8(::zip_error_strerror(&ze));
        ::zip_error_fini(&ze);
        throw EZipError(QStringLiteral("No se puede abrir el archivo \"%1\": %2").arg(zipFile, reason));
    }
    return Archive(z);
}

QString EntryName(zip_t* z, zip_uint64_t index) {
    // libzip gives the name as UTF-8, converting from the encoding it guesses. A null name becomes
    // an empty text, which IsSafeZipEntryName refuses.
    const char* name = ::zip_get_name(z, index, ZIP_FL_ENC_GUESS);
    return name ? QString::fromUtf8(name) : QString();
}

}  // namespace

bool IsSafeZipEntryName(const QString& name) {
    if (name.isEmpty() || name.contains(QChar(0))) {
        return false;
    }
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))) {
        return false;
    }
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':')) {
        return false;  // a drive letter
    }
    // Both separators split, so "a\..\b" is refused like "a/../b", even though it would end up
    // inside the folder. Only a whole part counts: "a..b" passes.
    const QStringList parts = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part == QLatin1String("..")) {
            return false;
        }
    }
    return true;
}

QStringList ZipEntryNames(const QString& zipFile) {
    Archive z = OpenArchive(zipFile);
    QStringList names;
    const zip_int64_t count = ::zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        names << EntryName(z.get(), static_cast<zip_uint64_t>(i));
    }
    return names;
}

QString ZipEntryTarget(const TZipEntryRule& rule, const QString& entryName, unsigned unixMode, qint64 size,
                       QString* why) {
    auto skip = [why](const QString& reason) {
        if (why) {
            *why = reason;
        }
        return QString();
    };
    QString name = entryName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));  // archives made on Windows
    // Tested before the name check, so a folder entry is passed over without a reason even when
    // its path would be refused.
    if (name.endsWith(QLatin1Char('/')) || S_ISDIR(unixMode)) {
        return skip(QString());  // a folder brings no file of its own
    }
    if (!IsSafeZipEntryName(entryName)) {
        return skip(QStringLiteral("ruta no permitida"));
    }
    if (S_ISLNK(unixMode)) {
        return skip(QStringLiteral("enlace simbólico"));
    }
    // A mode may carry permission bits and no file type; such an entry is treated as a plain file,
    // as is one with mode 0.
    if (unixMode != 0 && (unixMode & S_IFMT) != 0 && !S_ISREG(unixMode)) {
        return skip(QStringLiteral("no es un archivo normal"));
    }
    // With the slash included, folder "A" does not let in "AB/x".
    const QString prefix = rule.folder + QLatin1Char('/');
    if (!name.startsWith(prefix)) {
        return skip(QStringLiteral("fuera de la carpeta %1").arg(rule.folder));
    }
    const QString file = name.mid(prefix.size());
    if (file.contains(QLatin1Char('/'))) {
        return skip(QStringLiteral("dentro de una subcarpeta de %1").arg(rule.folder));
    }
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    // dot is -1 without a dot and 0 for a leading one, so a name needs at least one character
    // before its suffix. Only the last part counts: "a.b.c" has suffix "c".
    if (file.startsWith(QLatin1Char('.')) || dot < 1 || !rule.suffixes.contains(file.mid(dot + 1))) {
        return skip(QStringLiteral("no es una plantilla (%1)")
                        .arg(QLatin1Char('.') + rule.suffixes.join(QStringLiteral(", ."))));
    }
    for (const QChar c : file) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return skip(QStringLiteral("nombre con caracteres de control"));
        }
    }
    // A negative size means the archive did not give one; it is refused here too.
    if (size < 0 || size > rule.maxSize) {
        return skip(QStringLiteral("demasiado grande"));
    }
    if (why) {
        why->clear();
    }
    return file;
}

TZipInstall InstallZipEntries(const QString& zipFile, const QString& targetDir, const TZipEntryRule& rule) {
    Archive z = OpenArchive(zipFile);
    const QString folder = QDir::cleanPath(targetDir) + QLatin1Char('/') + rule.folder;
    // QFileInfo::isDir follows links, so a link to a folder would pass the checks below as a real
    // one.
    if (vxIsLink(folder)) {
        throw EZipError(
            QStringLiteral("«%1» es un enlace simbólico, no una carpeta: no se instala nada en ella.").arg(folder));
    }
    // mkdir makes one level only, so targetDir must already exist. EEXIST is let through because
    // the next check decides whether what is there is a folder.
    if (!QFileInfo(folder).isDir() && ::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        throw EZipError(QStringLiteral("No se puede crear la carpeta «%1»: %2").arg(folder, vxFileErrorText(errno)));
    }
    if (vxIsLink(folder) || !QFileInfo(folder).isDir()) {
        throw EZipError(QStringLiteral("«%1» no es una carpeta: no se instala nada en ella.").arg(folder));
    }
    TZipInstall result;
    qint64 total = 0;
    const zip_int64_t count = ::zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const QString entryName = EntryName(z.get(), index);
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        unsigned mode = 0;
        if (::zip_file_get_external_attributes(z.get(), index, 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX) {
            // Unix archivers keep the mode in the upper 16 bits: 0x81A40000 gives 0x81A4, octal
            // 0100644, a regular file. For other systems mode stays 0 and the type checks do not
            // apply.
            mode = attributes >> 16;
        }
        zip_stat_t st;
        ::zip_stat_init(&st);
        // The cap keeps a huge unsigned size from turning negative in the cast, so -1 only ever
        // means unknown.
        const qint64 size = ::zip_stat_index(z.get(), index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)
                                ? static_cast<qint64>(std::min<zip_uint64_t>(st.size, INT64_MAX))
                                : -1;
        QString why;
        const QString file = ZipEntryTarget(rule, entryName, mode, size, &why);
        if (file.isEmpty()) {
            if (!why.isEmpty()) {
                result.skipped << QStringLiteral("%1 (%2)").arg(entryName, why);
            }
            continue;
        }
        if (result.installed.size() >= rule.maxFiles) {
            result.skipped << QStringLiteral("%1 (%2)").arg(entryName, QStringLiteral("demasiados archivos"));
            continue;
        }
        // total never exceeds maxTotalSize, so the subtraction cannot go negative. With 60 of 64
        // MiB used, a 5 MiB entry is skipped, yet a later one of 3 MiB still fits.
        if (size > rule.maxTotalSize - total) {
            result.skipped << QStringLiteral("%1 (%2)").arg(entryName, QStringLiteral("demasiados datos en total"));
            continue;
        }
        Entry entry(::zip_fopen_index(z.get(), index, 0));
        if (!entry) {
            throw EZipError(QStringLiteral("No se puede leer «%1» de «%2»: %3")
                                .arg(entryName, zipFile, QString::fromUtf8(::zip_strerror(z.get()))));
        }
        QByteArray bytes;
        char buffer[64 * 1024];
        zip_int64_t n;
        // The announced size is not relied on: reading stops once bytes passes maxSize, so memory
        // use exceeds the limit by at most one buffer.
        while ((n = ::zip_fread(entry.get(), buffer, sizeof buffer)) > 0 && bytes.size() <= rule.maxSize) {
            bytes.append(buffer, static_cast<qsizetype>(n));
        }
        if (n < 0) {
            throw EZipError(QStringLiteral("No se puede leer «%1» de «%2»: %3")
                                .arg(entryName, zipFile, QString::fromUtf8(::zip_file_strerror(entry.get()))));
        }
        if (bytes.size() > rule.maxSize) {
            result.skipped << QStringLiteral("%1 (%2)").arg(entryName, QStringLiteral("demasiado grande"));
            continue;  // the archive announced less than it holds
        }
        if (bytes.size() > rule.maxTotalSize - total) {
            result.skipped << QStringLiteral("%1 (%2)").arg(entryName, QStringLiteral("demasiados datos en total"));
            continue;
        }
        total += bytes.size();
        // The mode 0600 is for new files; one that is replaced passes its own mode on. Two entries
        // with the same file name both get listed, and the later content stays.
        vxWriteFileAtomic(folder + QLatin1Char('/') + file, bytes, 0600);
        result.installed << file;
    }
    return result;
}

}  // namespace vx
