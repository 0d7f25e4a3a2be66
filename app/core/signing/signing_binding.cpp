#include "app/core/signing/signing_binding.h"

#include "app/core/data_folder.h"
#include "app/core/data_module_main.h"
#include "app/core/secret_store.h"
#include "app/core/signing/signing_errors.h"
#include "platform/data/field.h"
#include "platform/rtl/safe_file.h"
#include "signing/include/vx_signing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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
    return ESigningError(QStringLiteral("No se puede escribir el archivo «%1»: %2").arg(path, vxFileErrorText(error)));
}

// A folder of this call alone (mode 0700) for the certificate and the copies the libraries work on,
// removed with everything in it when the call ends, also when it throws.
class TPrivateFolder {
public:
    TPrivateFolder() {
        // TMPDIR as set: QDir::tempPath() answers an empty text for a folder that does not exist.
        QString base = qEnvironmentVariable("TMPDIR");
        if (base.isEmpty()) {
            base = QStringLiteral("/tmp");
        }
        QByteArray name = QFile::encodeName(QDir::cleanPath(base)) + "/talvoran-firma-XXXXXX";
        if (!::mkdtemp(name.data())) {
            throw WriteError(QFile::decodeName(name), errno);
        }
        path_ = QFile::decodeName(name);
    }
    ~TPrivateFolder() { QDir(path_).removeRecursively(); }
    TPrivateFolder(const TPrivateFolder&) = delete;
    TPrivateFolder& operator=(const TPrivateFolder&) = delete;

    QString File(const QString& name) const { return path_ + QLatin1Char('/') + name; }

    // A new file of this folder holding bytes, readable by the owner alone.
    QString Write(const QString& name, const QByteArray& bytes) const {
        const QString file = File(name);
        const int fd =
            ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            throw WriteError(file, errno);
        }
        int error = 0;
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
        if (error != 0) {
            throw WriteError(file, error);
        }
        return file;
    }

private:
    QString path_;
};

QByteArray ReadDocument(const QString& file) {
    try {
        return vxReadRegularFile(file);
    } catch (const EFileError& e) {
        throw ESigningError(e.Message());
    }
}

// The document written back under its own name, through a new file renamed over it.
void PutBack(const QString& file, const QByteArray& bytes) {
    try {
        vxWriteFileAtomic(file, bytes);
    } catch (const EFileError& e) {
        throw ESigningError(e.Message());
    }
}

struct TPreparedCall {
    QString cert;
    QString in;
    QString out;  // the library's output, in the private folder
    QString password;
};

// The certificate written into the private folder, the input chosen (a ".t" copy there for a
// signature onto itself) and the password opened; nothing when no certificate is stored. document
// is what the library's output starts from (the PDF it signs in place), empty for none.
std::optional<TPreparedCall> Prepare(const TSignatureSettings& s, const TPrivateFolder& folder, const QString& sFileIn,
                                     const QString& sFileOut, const QByteArray* document) {
    if (s.bBlobNull) {
        return std::nullopt;
    }
    QString name = vxCertificateFileName(s.sFirmaCertificado);
    if (name.isEmpty()) {
        name = QStringLiteral("certificado.p12");
    }
    const QString outName =
        QFileInfo(sFileOut).fileName().isEmpty() ? QStringLiteral("documento") : QFileInfo(sFileOut).fileName();
    if (name == outName || name == outName + QStringLiteral(".t")) {
        name = QStringLiteral("certificado-") + name;
    }
    TPreparedCall call;
    call.password = vxRevealSecret(s.sStoredPassword);
    call.cert = folder.Write(name, s.FirmaCertificadoBlob);
    call.in = sFileIn;
    if (sFileIn == sFileOut) {
        call.in = folder.Write(outName + QStringLiteral(".t"), ReadDocument(sFileIn));
    }
    call.out = document ? folder.Write(outName, *document) : folder.File(outName);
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

// The code of the library's last failure; 0 from a library without VxLastErrorCode.
int32_t LastErrorCode(const TLoadedLibrary& library) {
    const auto code = library.Find<VxLastErrorCodeFn>("VxLastErrorCode");
    return code ? code() : 0;
}

// The NUL-terminated UTF-16 form the libraries take; a null text as an empty one.
const char16_t* U16(const QString& s) { return s.isNull() ? u"" : reinterpret_cast<const char16_t*>(s.utf16()); }

QString ConfigText(const Query& config, const char* name) {
    const Field* f = config.FindField(QLatin1String(name));
    return f ? f->AsString() : QString();
}

}  // namespace

QString vxPDFLibraryFile(const QString& sFolder) { return sFolder + QStringLiteral("/libvxPDF.so"); }

QString vxXadesLibraryFile(const QString& sFolder) { return sFolder + QStringLiteral("/libvxXades.so"); }

QString vxCertificateFileName(const QString& sFirmaCertificado) {
    const qsizetype cut =
        qMax(sFirmaCertificado.lastIndexOf(QLatin1Char('/')), sFirmaCertificado.lastIndexOf(QLatin1Char('\\')));
    const QString name = sFirmaCertificado.mid(cut + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return {};
    }
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return {};
        }
    }
    if (vxIsProgramFileName(name)) {
        return {};  // never named like one of the program's own files
    }
    return name;
}

TSignatureSettings vxSignatureSettings(const TDataModuleMain& module) {
    TSignatureSettings s;
    s.sLibraryFolder = module.Environment().exeDir;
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
    if (settings.bBlobNull) {
        return TSignatureOutcome::NoCertificate;
    }
    // A document that is not there is not signed, as the library itself would answer; the cause is
    // told as the library's causes are.
    if (!QFileInfo::exists(sFileOut)) {
        qWarning("talvoran: el archivo PDF %s no se ha firmado: no existe", qPrintable(sFileOut));
        if (sFailure) {
            *sFailure = QStringLiteral("No se encuentra el archivo «%1».").arg(sFileOut);
        }
        return TSignatureOutcome::NotSigned;
    }
    // The library signs a private copy in place; only a signed copy replaces the document.
    const QByteArray document = ReadDocument(sFileOut);
    const TPrivateFolder folder;
    const std::optional<TPreparedCall> call = Prepare(settings, folder, sFileIn, sFileOut, &document);
    const int32_t signedFile =
        sign(U16(call->cert), U16(call->password), U16(call->in), U16(call->out), U16(settings.sFirmaCampo),
             U16(settings.sFirmaRazon), U16(settings.sFirmaLocalizacion), U16(settings.sFirmaContacto));
    if (signedFile == 0) {
        // The caller decides what the user is told; the log at least tells a signed file from an unsigned one.
        // The text lives in the library: read it before the library goes.
        const QString text = LastErrorText(library);
        const int32_t code = LastErrorCode(library);
        library.Release();
        qWarning("talvoran: el archivo PDF %s no se ha firmado: %s", qPrintable(sFileOut), qPrintable(text));
        if (sFailure) {
            *sFailure = vxSigningErrorText(code, text, settings.sFirmaCertificado, sFileOut);
        }
        return TSignatureOutcome::NotSigned;
    }
    library.Release();
    PutBack(sFileOut, ReadDocument(call->out));
    return TSignatureOutcome::Signed;
}

TSignatureOutcome vxSignXMLFile(const TSignatureSettings& settings, const QString& sFileIn, const QString& sFileOut) {
    TLoadedLibrary library(vxXadesLibraryFile(settings.sLibraryFolder));
    VxSignXMLFn sign = nullptr;
    if (const auto stop = Resolve(library, "VxSignXML", sign)) {
        return *stop;
    }
    if (settings.bBlobNull) {
        return TSignatureOutcome::NoCertificate;
    }
    // A script names the output: never a link, a program file or a file of another kind.
    try {
        vxCheckOutsideOutput(sFileOut, {QStringLiteral("xml"), QStringLiteral("xsig")}, vxLooksLikeXml);
    } catch (const EFileError& e) {
        throw ESigningError(e.Message());
    }
    const TPrivateFolder folder;
    const std::optional<TPreparedCall> call = Prepare(settings, folder, sFileIn, sFileOut, nullptr);
    const int32_t rc = sign(U16(call->cert), U16(call->password), U16(call->in), U16(call->out));
    if (rc != 0) {
        // The text lives in the library: read it before the library goes.
        const QString text = LastErrorText(library);
        library.Release();
        throw ESigningError(QStringLiteral("No se ha podido firmar el archivo XML «%1»: %2")
                                .arg(sFileIn, vxSigningErrorText(rc, text, settings.sFirmaCertificado, sFileIn)));
    }
    library.Release();
    const QByteArray signedXml = ReadDocument(call->out);
    try {
        vxCheckOutsideOutput(sFileOut, {QStringLiteral("xml"), QStringLiteral("xsig")}, vxLooksLikeXml);
    } catch (const EFileError& e) {
        throw ESigningError(e.Message());
    }
    PutBack(sFileOut, signedXml);
    return TSignatureOutcome::Signed;
}

void TDataModuleMain::PDFSignature(const QString& sFileIn, const QString& sFileOut) {
    vxSignPDFFile(vxSignatureSettings(*this), sFileIn, sFileOut);
}

void TDataModuleMain::XMLSignature(const QString& sFileIn, const QString& sFileOut) {
    vxSignXMLFile(vxSignatureSettings(*this), sFileIn, sFileOut);
}

}  // namespace vx
