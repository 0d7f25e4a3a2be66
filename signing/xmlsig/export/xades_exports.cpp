// The exported functions of libvxXades.so. Nothing is thrown across them (signing/abi): a failure
// returns its error code (never 0) and keeps it with its message for VxLastErrorCode and
// VxLastErrorText.
#include "signing/abi/abi_errors.h"
#include "signing/abi/abi_guard.h"
#include "signing/abi/certificate_file.h"
#include "signing/foundation/core/streams.h"
#include "signing/include/vx_signing.h"
#include "signing/xml/xml_dom.h"
#include "signing/xmlsig/dsig/xmlsig_methods.h"
#include "signing/xmlsig/export/xades_cert_loader.h"
#include "signing/xmlsig/export/xades_output.h"
#include "signing/xmlsig/export/xades_profile.h"

namespace {

using namespace vr;

// A certificate without its key fails the signer's key check, with the code both libraries give it.
static_assert(abi::kNoPrivateKey == kXMLErrRSAKeyExpected);

String Arg(const char16_t* s) { return s != nullptr ? String(s) : String(); }

ByteArray SignedBytes(const String& inFile, const ByteArray& certBytes, const String& password) {
    TVrXMLDOMDocument doc;
    doc.SetStrictReading(true);
    doc.LoadFromFile(inFile);
    std::unique_ptr<TVrXMLDERCertificate> cert = LoadSigningCertificate(certBytes, password);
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
        throw EVozavaRavazudeError(abi::kFailure, u"No certificate stream.");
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
        throw EVozavaRavazudeError(abi::kFailure, u"No output stream.");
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
    return abi::Guarded([&] {
        const String cert = Arg(certFile), in = Arg(inFile), out = Arg(outFile), pass = Arg(password);
        // The input is read completely and closed before the certificate file is opened.
        TVrXMLDOMDocument doc;
        doc.SetStrictReading(true);
        doc.LoadFromFile(in);
        const ByteArray certBytes = abi::ReadCertificateFile(cert);
        const std::unique_ptr<TVrXMLDERCertificate> certificate =
            abi::NamingCertificateFile(cert, [&] { return LoadSigningCertificate(certBytes, pass); });
        SignFacturaeDocument(doc, *certificate);
        // Written into the temporary file as the document is saved: no copy of it in memory.
        ReplaceFileAtomically(out, [&doc](TStream& file) { doc.SaveToStream(&file); });
    });
}

extern "C" int32_t VxSignXMLStream(VxByteStream* certStream, const char16_t* password, const char16_t* inFile,
                                   VxByteStream* outStream) {
    return abi::Guarded([&] {
        const ByteArray certBytes = ReadStream(certStream);
        WriteStream(outStream, SignedBytes(Arg(inFile), certBytes, Arg(password)));
    });
}

extern "C" int32_t VxLastErrorText(char16_t* buffer, int32_t capacity) { return abi::LastErrorText(buffer, capacity); }

extern "C" int32_t VxLastErrorCode() { return abi::LastErrorCode(); }
