// The exported functions of libvxXades.so. Nothing is thrown across them: a failure returns its error
// code (never 0) and keeps its message for VxLastErrorText.
#include <cstring>
#include <new>

#include "signing/foundation/core/streams.h"
#include "signing/include/vx_signing.h"
#include "signing/xml/xml_dom.h"
#include "signing/xmlsig/export/xades_cert_loader.h"
#include "signing/xmlsig/export/xades_output.h"
#include "signing/xmlsig/export/xades_profile.h"

namespace {

using namespace vr;

// The message of this thread's last failure; plain storage, so nothing is left to destroy when the
// library is unloaded.
constexpr int32_t kMaxMessage = 2048;
thread_local char16_t gLastError[kMaxMessage];
thread_local int32_t gLastErrorLength = 0;

constexpr int32_t kGenericFailure = 1;

void KeepError(const String& message) {
    const auto n = static_cast<int32_t>(std::min<size_t>(message.size(), kMaxMessage - 1));
    std::memcpy(gLastError, message.data(), static_cast<size_t>(n) * sizeof(char16_t));
    gLastError[n] = 0;
    gLastErrorLength = n;
}

String Arg(const char16_t* s) {
    return s != nullptr ? String(s) : String();
}

template <class F>
int32_t Guarded(F run) {
    try {
        run();
        KeepError(String());
        return 0;
    } catch (const EVozavaRavazudeError& e) {
        KeepError(e.Message());
        return e.ErrorCode() != 0 ? e.ErrorCode() : kGenericFailure;
    } catch (const Exception& e) {
        KeepError(e.Message());
        return kGenericFailure;
    } catch (const std::bad_alloc&) {
        KeepError(u"Out of memory");
        return kGenericFailure;
    } catch (...) {
        KeepError(u"Internal error");
        return kGenericFailure;
    }
}

// The certificate with its key; a key that is present but cannot be opened, and a file that holds no
// certificate at all, are reported as the loader reports them, while a certificate without a usable
// key is left to the signer's key check.
std::unique_ptr<TVrXMLCertificate> Certificate(const ByteArray& bytes, const String& password) {
    TVrCertLoadResult result;
    std::unique_ptr<TVrXMLDERCertificate> cert = LoadSigningCertificate(bytes, password, result);
    if (result.keyError || (!cert && result.code == kCertLoadUnrecognised)) {
        throw EVozavaRavazudeError(result.code, result.message);
    }
    if (!cert) {
        cert = std::make_unique<TVrXMLDERCertificate>();
    }
    return cert;
}

ByteArray SignedBytes(const String& inFile, const ByteArray& certBytes, const String& password) {
    TVrXMLDOMDocument doc;
    doc.SetStrictReading(true);
    doc.LoadFromFile(inFile);
    std::unique_ptr<TVrXMLCertificate> cert = Certificate(certBytes, password);
    SignFacturaeDocument(doc, *cert);
    // The output is the input and one signature: room for it at once, not grown by copies.
    ByteArray room;
    if (TVrXMLDOMElement* root = doc.DocumentElement()) {
        room.reserve(static_cast<size_t>(root->RawDataLength()) + 0x10000);
    }
    TMemoryStream out(std::move(room));
    doc.SaveToStream(&out);
    return out.TakeBytes();
}

ByteArray ReadStream(VxByteStream* s) {
    if (s == nullptr || s->read == nullptr) {
        throw EVozavaRavazudeError(kGenericFailure, u"No certificate stream.");
    }
    ByteArray data;
    uint8_t buf[65536];
    for (;;) {
        const int64_t n = s->read(s->context, buf, sizeof buf);
        if (n < 0) throw EReadError(kStreamReadError);
        if (n == 0) break;
        data.insert(data.end(), buf, buf + n);
    }
    return data;
}

void WriteStream(VxByteStream* s, const ByteArray& bytes) {
    if (s == nullptr || s->write == nullptr) {
        throw EVozavaRavazudeError(kGenericFailure, u"No output stream.");
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const int64_t n = s->write(s->context, bytes.data() + done, static_cast<int64_t>(bytes.size() - done));
        if (n <= 0) throw EWriteError(kStreamWriteError);
        done += static_cast<size_t>(n);
    }
}

}  // namespace

extern "C" int32_t VxSignXML(const char16_t* certFile, const char16_t* password, const char16_t* inFile,
                             const char16_t* outFile) {
    return Guarded([&] {
        const String in = Arg(inFile), out = Arg(outFile), pass = Arg(password);
        // The input is read completely and closed before the certificate file is opened.
        TVrXMLDOMDocument doc;
        doc.SetStrictReading(true);
        doc.LoadFromFile(in);
        const ByteArray certBytes = ReadLockedFile(Arg(certFile));
        std::unique_ptr<TVrXMLCertificate> cert = Certificate(certBytes, pass);
        SignFacturaeDocument(doc, *cert);
        // Written into the temporary file as the document is saved: no copy of it in memory.
        ReplaceFileAtomically(out, [&doc](TStream& file) { doc.SaveToStream(&file); });
    });
}

extern "C" int32_t VxSignXMLStream(VxByteStream* certStream, const char16_t* password, const char16_t* inFile,
                                   VxByteStream* outStream) {
    return Guarded([&] {
        const ByteArray certBytes = ReadStream(certStream);
        WriteStream(outStream, SignedBytes(Arg(inFile), certBytes, Arg(password)));
    });
}

extern "C" int32_t VxLastErrorText(char16_t* buffer, int32_t capacity) {
    const int32_t length = gLastErrorLength;
    if (buffer != nullptr && capacity > 0) {
        const int32_t n = std::min(length, capacity - 1);
        std::memcpy(buffer, gLastError, static_cast<size_t>(n) * sizeof(char16_t));
        buffer[n] = 0;
    }
    return length;
}
