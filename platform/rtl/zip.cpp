#include "platform/rtl/zip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <memory>
#include <zip.h>

namespace vx {

namespace {

struct ArchiveCloser {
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
        const QString reason = QString::fromUtf8(::zip_error_strerror(&ze));
        ::zip_error_fini(&ze);
        throw EZipError(QStringLiteral("No se puede abrir el archivo \"%1\": %2").arg(zipFile, reason));
    }
    return Archive(z);
}

QString EntryName(zip_t* z, zip_uint64_t index) {
    const char* name = ::zip_get_name(z, index, ZIP_FL_ENC_GUESS);
    return name ? QString::fromUtf8(name) : QString();
}

bool Inside(const QString& root, const QString& path) {
    return path == root || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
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

void ExtractZip(const QString& zipFile, const QString& targetDir) {
    Archive z = OpenArchive(zipFile);
    const zip_int64_t count = ::zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name = EntryName(z.get(), static_cast<zip_uint64_t>(i));
        if (!IsSafeZipEntryName(name)) {
            throw EZipError(QStringLiteral("El archivo \"%1\" contiene una ruta no permitida: \"%2\"").arg(zipFile, name));
        }
    }
    QDir target(targetDir);
    if (!target.exists()) {
        throw EZipError(QStringLiteral("No existe la carpeta \"%1\".").arg(targetDir));
    }
    const QString root = QFileInfo(target.absolutePath()).canonicalFilePath();
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        QString name = EntryName(z.get(), index);
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const bool isDir = name.endsWith(QLatin1Char('/'));
        // Joined by hand under the canonical target: QDir takes a name starting with ':' for a
        // resource path and would leave it relative to the working folder.
        const QString path = QDir::cleanPath(root + QLatin1Char('/') + name);
        QString dir = isDir ? path : path.left(path.lastIndexOf(QLatin1Char('/')));
        if (dir.isEmpty()) {
            dir = QStringLiteral("/");
        }
        if (!Inside(root, dir) || (!isDir && path == root)) {
            throw EZipError(QStringLiteral("El archivo \"%1\" contiene una ruta no permitida: \"%2\"").arg(zipFile, name));
        }
        if (!QDir().mkpath(dir)) {
            throw EZipError(QStringLiteral("No se puede crear la carpeta \"%1\".").arg(dir));
        }
        // A link already in the target folder must not carry the entry elsewhere.
        if (!Inside(root, QFileInfo(dir).canonicalFilePath())) {
            throw EZipError(QStringLiteral("El archivo \"%1\" contiene una ruta no permitida: \"%2\"").arg(zipFile, name));
        }
        if (isDir) {
            continue;
        }
        Entry entry(::zip_fopen_index(z.get(), index, 0));
        if (!entry) {
            throw EZipError(QStringLiteral("No se puede leer \"%1\" de \"%2\": %3")
                                .arg(name, zipFile, QString::fromUtf8(::zip_strerror(z.get()))));
        }
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly)) {
            throw EZipError(QStringLiteral("No se puede escribir el archivo \"%1\": %2").arg(path, out.errorString()));
        }
        char buffer[64 * 1024];
        zip_int64_t n;
        while ((n = ::zip_fread(entry.get(), buffer, sizeof buffer)) > 0) {
            if (out.write(buffer, n) != n) {
                throw EZipError(QStringLiteral("No se puede escribir el archivo \"%1\": %2").arg(path, out.errorString()));
            }
        }
        if (n < 0) {
            throw EZipError(QStringLiteral("No se puede leer \"%1\" de \"%2\": %3")
                                .arg(name, zipFile, QString::fromUtf8(::zip_file_strerror(entry.get()))));
        }
        if (!out.commit()) {
            throw EZipError(QStringLiteral("No se puede escribir el archivo \"%1\": %2").arg(path, out.errorString()));
        }
    }
}

}  // namespace vx
