#include "app/core/signing/signing_binding.h"

#include "app/core/data_module_main.h"
#include "app/core/secret_store.h"
#include "app/core/signing/signing_errors.h"
#include "platform/data/field.h"
#include "signing/include/vx_signing.h"

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace vx {

namespace {

// One library loaded for one call. Released when it goes out of scope, also when the call throws.
class TLoadedLibrary {
public:
    explicit TLoadedLibrary(const QString& file) {
        if (!QFileInfo::exists(file)) {
            return;  // the ordinary case while the libraries are not delivered: nothing to say
        }
        handle_ = ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            qWarning("talvoran: no se puede cargar %s: %s", qPrintable(file), ::dlerror());
        }
    }
    ~TLoadedLibrary() { Release(); }
    TLoadedLibrary(const TLoadedLibrary&) = delete;
    TLoadedLibrary& operator=(const TLoadedLibrary&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    template <class Fn>
    Fn Find(const char* name) const {
        return reinterpret_cast<Fn>(::dlsym(handle_, name));
    }
    void Release() {
        if (handle_) {
            ::dlclose(handle_);
            handle_ = nullptr;
        }
    }

private:
    void* handle_ = nullptr;
};

ESigningError WriteError(const QString& path, int error) {
    return ESigningError(
        QStringLiteral("No se puede escribir el archivo «%1»: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

// Writes bytes to path through a new file beside it that is then renamed over it: an existing file is
// replaced, never written through (should it be a link), and a failure leaves it as it was.
void ReplaceFile(const QString& path, const QByteArray& bytes, mode_t mode) {
    QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());  // made with mode 0600
    if (fd < 0) {
        throw WriteError(path, errno);
    }
    int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
    for (qsizetype done = 0; error == 0 && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n >= 0) {
            done += n;
        } else if (errno != EINTR) {
            error = errno;
        }
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temp.constData());
        throw WriteError(path, error);
    }
}

// sFileIn copied to sFileIn + ".t" (replacing an older copy) with the original's permissions.
QString CopyBeside(const QString& sFileIn) {
    QFile source(sFileIn);
    if (!source.exists()) {
        throw ESigningError(QStringLiteral("No se encuentra el archivo «%1».").arg(sFileIn));
    }
    if (!source.open(QIODevice::ReadOnly)) {
        throw ESigningError(QStringLiteral("No se puede leer el archivo «%1»: %2").arg(sFileIn, source.errorString()));
    }
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError) {
        throw ESigningError(QStringLiteral("No se puede leer el archivo «%1»: %2").arg(sFileIn, source.errorString()));
    }
    struct stat st {};
    const mode_t mode = ::fstat(source.handle(), &st) == 0 ? (st.st_mode & 0777) : 0600;
    const QString copy = sFileIn + QStringLiteral(".t");
    ReplaceFile(copy, bytes, mode);
    return copy;
}

bool SameFile(const QString& a, const QString& b) {
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

struct TPreparedCall {
    QString cert;
    QString in;
    QString password;
};

// The certificate file written, the input chosen (its ".t" copy for a signature onto itself) and the
// password opened; nothing when no certificate is stored.
std::optional<TPreparedCall> Prepare(const TSignatureSettings& s, const QString& sFileIn, const QString& sFileOut) {
    if (s.bBlobNull) {
        return std::nullopt;
    }
    const QString name = vxCertificateFileName(s.sFirmaCertificado);
    if (name.isEmpty() || s.sDataFolder.isEmpty()) {
        throw ESigningError(QStringLiteral("El certificado de firma «%1» no tiene un nombre de archivo que se pueda "
                                           "guardar en la carpeta de datos. Vuelva a elegir el certificado en la "
                                           "configuración.")
                                .arg(s.sFirmaCertificado));
    }
    TPreparedCall call;
    call.cert = s.sDataFolder + name;
    call.in = sFileIn;
    const bool onto = sFileIn == sFileOut;
    // The certificate must not take the place of the document being signed or of its copy.
    for (const QString& document : {sFileIn, sFileOut, sFileIn + QStringLiteral(".t")}) {
        if (SameFile(call.cert, document)) {
            throw ESigningError(QStringLiteral("El certificado de firma «%1» tiene el mismo nombre que el archivo que se "
                                               "va a firmar.")
                                    .arg(name));
        }
    }
    call.password = vxRevealSecret(s.sStoredPassword);
    ReplaceFile(call.cert, s.FirmaCertificadoBlob, 0600);
    if (onto) {
        call.in = CopyBeside(sFileIn);
    }
    return call;
}

// The function looked up in the loaded library, or the outcome that ends the signature there.
template <class Fn>
std::optional<TSignatureOutcome> Resolve(const TLoadedLibrary& library, const char* name, Fn& sign) {
    if (!library.Loaded()) {
        return TSignatureOutcome::LibraryMissing;
    }
    sign = library.Find<Fn>(name);
    if (!sign) {
        return TSignatureOutcome::FunctionMissing;
    }
    return std::nullopt;
}

QString LastErrorText(const TLoadedLibrary& library) {
    const auto text = library.Find<VxLastErrorTextFn>("VxLastErrorText");
    if (!text) {
        return {};
    }
    const int32_t length = text(nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::u16string buffer(static_cast<size_t>(length) + 1, u'\0');
    const int32_t n = text(buffer.data(), length + 1);
    buffer.resize(static_cast<size_t>(qBound(0, n, length)));
    return QString::fromStdU16String(buffer);
}

// The NUL-terminated UTF-16 form the libraries take; a null text as an empty one.
const char16_t* U16(const QString& s) {
    return s.isNull() ? u"" : reinterpret_cast<const char16_t*>(s.utf16());
}

QString ConfigText(const Query& config, const char* name) {
    const Field* f = config.FindField(QLatin1String(name));
    return f ? f->AsString() : QString();
}

}  // namespace

QString vxPDFLibraryFile(const QString& sFolder) {
    return sFolder + QStringLiteral("/libvxPDF.so");
}

QString vxXadesLibraryFile(const QString& sFolder) {
    return sFolder + QStringLiteral("/libvxXades.so");
}

QString vxCertificateFileName(const QString& sFirmaCertificado) {
    const qsizetype cut = qMax(sFirmaCertificado.lastIndexOf(QLatin1Char('/')), sFirmaCertificado.lastIndexOf(QLatin1Char('\\')));
    const QString name = sFirmaCertificado.mid(cut + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return {};
    }
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return {};
        }
    }
    // The program's own files in the data folder are never overwritten by a certificate.
    static const char* const kOwnFiles[] = {"DB.db", "cfg.ini", "INFORMES.zip", "Ayuda.pdf", "blank.html"};
    for (const char* own : kOwnFiles) {
        if (name.compare(QLatin1String(own), Qt::CaseInsensitive) == 0) {
            return {};
        }
    }
    if (name.startsWith(QLatin1String("DB.db-"), Qt::CaseInsensitive)) {
        return {};  // the database engine's journal files
    }
    return name;
}

TSignatureSettings vxSignatureSettings(const TDataModuleMain& module) {
    TSignatureSettings s;
    s.sLibraryFolder = module.Environment().exeDir;
    s.sDataFolder = module.sPath;
    if (!s.sDataFolder.isEmpty() && !s.sDataFolder.endsWith(QLatin1Char('/'))) {
        s.sDataFolder += QLatin1Char('/');
    }
    const Query& config = module.QueryConfiguracion;
    if (!config.Active() || config.IsEmpty()) {
        return s;
    }
    if (const Field* blob = config.FindField(QStringLiteral("FirmaCertificadoBlob"))) {
        s.bBlobNull = blob->IsNull();
        if (!s.bBlobNull) {
            s.FirmaCertificadoBlob = blob->AsBytes();
        }
    }
    s.sFirmaCertificado = ConfigText(config, "FirmaCertificado");
    s.sStoredPassword = ConfigText(config, "FirmaCertificadoPassword");
    s.sFirmaCampo = ConfigText(config, "FirmaCampo");
    s.sFirmaRazon = ConfigText(config, "FirmaRazon");
    s.sFirmaLocalizacion = ConfigText(config, "FirmaLocalizacion");
    s.sFirmaContacto = ConfigText(config, "FirmaContacto");
    return s;
}

TSignatureOutcome vxSignPDFFile(const TSignatureSettings& settings, const QString& sFileIn, const QString& sFileOut,
                                QString* sFailure) {
    TLoadedLibrary library(vxPDFLibraryFile(settings.sLibraryFolder));
    VxSignFileFn sign = nullptr;
    if (const auto stop = Resolve(library, "VxSignFile", sign)) {
        return *stop;
    }
    const std::optional<TPreparedCall> call = Prepare(settings, sFileIn, sFileOut);
    if (!call) {
        return TSignatureOutcome::NoCertificate;
    }
    // The library signs its fourth argument in place and does not read the third.
    const int32_t signedFile =
        sign(U16(call->cert), U16(call->password), U16(call->in), U16(sFileOut), U16(settings.sFirmaCampo),
             U16(settings.sFirmaRazon), U16(settings.sFirmaLocalizacion), U16(settings.sFirmaContacto));
    if (signedFile == 0) {
        // The caller decides what the user is told; the log at least tells a signed file from an unsigned one.
        const QString text = LastErrorText(library);
        qWarning("talvoran: el archivo PDF %s no se ha firmado: %s", qPrintable(sFileOut), qPrintable(text));
        if (sFailure) {
            *sFailure = vxSigningErrorText(0, text, settings.sFirmaCertificado, sFileOut);
        }
        return TSignatureOutcome::NotSigned;
    }
    return TSignatureOutcome::Signed;
}

TSignatureOutcome vxSignXMLFile(const TSignatureSettings& settings, const QString& sFileIn, const QString& sFileOut) {
    TLoadedLibrary library(vxXadesLibraryFile(settings.sLibraryFolder));
    VxSignXMLFn sign = nullptr;
    if (const auto stop = Resolve(library, "VxSignXML", sign)) {
        return *stop;
    }
    const std::optional<TPreparedCall> call = Prepare(settings, sFileIn, sFileOut);
    if (!call) {
        return TSignatureOutcome::NoCertificate;
    }
    const int32_t rc = sign(U16(call->cert), U16(call->password), U16(call->in), U16(sFileOut));
    if (rc != 0) {
        // The text lives in the library: read it before the library goes.
        const QString text = LastErrorText(library);
        library.Release();
        throw ESigningError(QStringLiteral("No se ha podido firmar el archivo XML «%1»: %2")
                                .arg(sFileIn, vxSigningErrorText(rc, text, settings.sFirmaCertificado, sFileIn)));
    }
    return TSignatureOutcome::Signed;
}

void TDataModuleMain::PDFSignature(const QString& sFileIn, const QString& sFileOut) {
    vxSignPDFFile(vxSignatureSettings(*this), sFileIn, sFileOut);
}

void TDataModuleMain::XMLSignature(const QString& sFileIn, const QString& sFileOut) {
    vxSignXMLFile(vxSignatureSettings(*this), sFileIn, sFileOut);
}

}  // namespace vx
