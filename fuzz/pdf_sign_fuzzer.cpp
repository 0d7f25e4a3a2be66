// libFuzzer entry point for the signing road's PDF input: the document is opened, its embedded files
// are read (and, by the input's length, one removed, one changed and one added; a signature marked for
// removal), it is given one new invisible signature and closed with saving, the signature coming from
// a handler that needs no certificate. Any input ends in a signed stream or a library exception, never in a crash, a
// hang or a sanitizer report, and a failure never reaches the caller's stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "signing/pdf/document/pdf_document.h"

namespace {

class FixedHandler : public vr::TVrPDFSecurityHandler {
public:
    FixedHandler() { Created(); }
    bool IsSignatureHandler() const override { return true; }
    vr::String GetName() const override { return u"Fuzz"; }
    int32_t GetEstimatedSignatureSize(bool) override { return 64; }
    void SignHash(const uint8_t*, int64_t, vr::ByteArray& s, int64_t) override { s.assign(40, 0x42); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vr::ByteArray input(data, data + size);
    vr::TMemoryStream caller(input);
    try {
        vr::TVrPDFDocument doc;
        doc.OwnActivatedSecurityHandlers = true;
        doc.Open(caller);
        FixedHandler h;
        if (!doc.Encrypted()) {
            for (int32_t i = 0; i < doc.AttachedFileCount(); ++i)
                doc.GetAttachedFile(i)->Contents();
            if (doc.AttachedFileCount() > 0 && size % 3 == 1) doc.RemoveAttachedFile(0);
            if (doc.AttachedFileCount() > 0 && size % 2 == 1) doc.GetAttachedFile(0)->SetDescription(u"cambiado");
            if (size % 3 == 2) {
                vr::TVrPDFFileAttachment* a = doc.GetAttachedFile(doc.AddAttachedFile());
                a->LoadFromBytes(vr::ByteArray(data, data + (size < 64 ? size : 64)), 46000.0, 46000.5);
                a->SetFilename(u"adjunto.bin");
            }
            if (doc.SignatureCount() > 0 && size % 5 == 0) {
                doc.RemoveSignature(0, static_cast<vr::TSgPDFSignatureRemoveOption>(size % 3));
            }
            vr::TVrPDFSignature* s = doc.GetSignatureEntry(doc.AddSignature());
            s->SetHandler(&h);
            s->Invisible = true;
            doc.Close(true);
        }
    } catch (const std::exception&) {
        if (caller.Bytes() != input) std::abort();  // a failed signing wrote to the caller's stream
    }
    return 0;
}
