// libFuzzer entry point for the signing road's PDF input: the document is opened, given one new
// invisible signature and closed with saving, the signature coming from a handler that needs no
// certificate. Any input ends in a signed stream or a library exception, never in a crash, a hang or a
// sanitizer report, and a failure never reaches the caller's stream.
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
