// The exported functions of libvxPDF.so. Nothing raised inside crosses this boundary (signing/abi):
// every failure becomes result 0, its code for VxLastErrorCode and its text for VxLastErrorText.
#include "signing/abi/abi_guard.h"
#include "signing/foundation/core/utf8_text.h"
#include "signing/include/vx_signing.h"
#include "signing/pdf/export/pdf_sign_road.h"

namespace {

// A null pointer becomes empty text, since building a std::u16string from null is undefined; a
// caller can therefore pass null for an argument it leaves out.
std::u16string Text(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

// Copies the caller's strings. Loader and UnixNow are not set here: when they are empty, signing
// uses DefaultCertificateLoader and the system clock.
vr::TVrPdfSignRequest Request(const char16_t* password, const char16_t* fieldName, const char16_t* reason,
                              const char16_t* location, const char16_t* author) {
    vr::TVrPdfSignRequest r;
    r.Password = Text(password);
    r.SignatureName = Text(fieldName);
    r.Reason = Text(reason);
    r.Location = Text(location);
    r.AuthorName = Text(author);
    return r;
}

// A VxByteStream as the library's stream. It is never truncated: a shorter result is refused before
// anything is written.
class CallbackStream : public vr::TStream {
public:
    explicit CallbackStream(VxByteStream* s) : s_(s) {}
    int64_t Read(void* buffer, int64_t count) override {
        int64_t n = s_->read(s_->context, buffer, count);
        // Only a negative count means failure; zero or a short count goes back to the caller as it
        // is.
        if (n < 0) throw vr::EReadError(vr::kStreamReadError);
        return n;
    }
    int64_t Write(const void* buffer, int64_t count) override {
        int64_t n = s_->write(s_->context, buffer, count);
        if (n < 0) throw vr::EWriteError(vr::kStreamWriteError);
        return n;
    }
    int64_t Seek(int64_t offset, vr::TSeekOrigin origin) override {
        // The callback gets 0 for the beginning, 1 for the current position and 2 for any other
        // origin.
        int32_t whence = origin == vr::TSeekOrigin::soBeginning ? 0 : origin == vr::TSeekOrigin::soCurrent ? 1 : 2;
        int64_t p = s_->seek(s_->context, offset, whence);
        if (p < 0) throw vr::EStreamError(u"Stream seek error");
        return p;
    }
    int64_t GetSize() override {
        int64_t n = s_->size(s_->context);
        if (n < 0) throw vr::EStreamError(u"Stream size error");
        return n;
    }
    void SetSize(int64_t newSize) override {
        // Growing is accepted without doing anything: at size 1000, SetSize(1200) returns quietly
        // and SetSize(900) throws. The stream gets longer only through later writes.
        if (newSize < GetSize()) throw vr::EStreamError(u"The signed document is shorter than the stream");
    }

private:
    // Borrowed, never freed here; it must outlive this wrapper.
    VxByteStream* s_;
};

// CallbackStream calls all four functions unchecked, so each must be present. The context is not
// tested and is simply handed back to them.
bool Valid(const VxByteStream* s) { return s && s->read && s->write && s->seek && s->size; }

// 1 when the document was signed, 0 when it was not.
template <class F>
int32_t SignedOrNot(F&& sign) {
    // Guarded gives 0 on success, so the result is turned round for the caller.
    return vr::abi::Guarded(sign) == 0 ? 1 : 0;
}

}  // namespace

extern "C" VX_SIGNING_EXPORT int32_t VxSignFile(const char16_t* certFile, const char16_t* password,
                                                const char16_t* /*unused*/, const char16_t* pdfFile,
                                                const char16_t* fieldName, const char16_t* reason,
                                                const char16_t* location, const char16_t* author) {
    return SignedOrNot([&] {
        // The conversions run inside the lambda so that an exception from them also ends as result
        // 0.
        vr::SignPdfFile(vr::detail::Utf16ToUtf8(Text(certFile)), vr::detail::Utf16ToUtf8(Text(pdfFile)),
                        Request(password, fieldName, reason, location, author));
    });
}

extern "C" VX_SIGNING_EXPORT int32_t VxSignFileStream(VxByteStream* certStream, const char16_t* password,
                                                      const char16_t* /*unused*/, VxByteStream* pdfStream,
                                                      const char16_t* fieldName, const char16_t* reason,
                                                      const char16_t* location, const char16_t* author) {
    return SignedOrNot([&] {
        // Checked before either wrapper exists, and inside the guard, so a missing stream is
        // reported like any other failure.
        if (!Valid(certStream) || !Valid(pdfStream)) throw vr::EArgumentError(u"Missing stream");
        CallbackStream cert(certStream);
        CallbackStream pdf(pdfStream);
        // SignPdfStream rewinds the certificate stream and reads it whole before the document is
        // opened.
        vr::SignPdfStream(cert, pdf, Request(password, fieldName, reason, location, author));
    });
}

extern "C" VX_SIGNING_EXPORT int32_t VxLastErrorText(char16_t* buffer, int32_t capacity) {
    return vr::abi::LastErrorText(buffer, capacity);
}

extern "C" VX_SIGNING_EXPORT int32_t VxLastErrorCode() { return vr::abi::LastErrorCode(); }
