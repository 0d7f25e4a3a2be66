// libFuzzer entry point for the readers of every PKCS#7 content type (enveloped, signed-and-enveloped,
// authenticated, digested, compressed, time-stamped, encrypted, signed): the input as a ContentInfo and,
// chosen by its first byte, as a bare structure of one type; each holder read is written back and its
// content parts and attribute encodings are asked for.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "signing/pki/pkcs7/pkcs7_message.h"

namespace {

void Exercise(vr::TVrPKCS7Message& m) {
    int32_t n = 0;
    m.SaveToBuffer(nullptr, n);
    switch (m.ContentType()) {
    case vr::ctAuthenticatedData:
        (void)m.AuthenticatedData()->Content();
        (void)m.AuthenticatedData()->AuthenticatedAttributesPlain();
        break;
    case vr::ctEnvelopedData: (void)m.EnvelopedData()->EncryptedContent()->EncryptedContent(); break;
    case vr::ctSignedAndEnvelopedData: m.SignedAndEnvelopedData()->PreSerialize(true, true); break;
    case vr::ctCompressedData: (void)m.CompressedData()->CompressedContent(); break;
    case vr::ctTimestampedData:
        (void)m.TimestampedData()->Content();
        (void)m.TimestampedData()->WriteMetadata();
        break;
    default: break;
    }
    m.UseUndefSize = !m.UseUndefSize;
    m.SaveToBuffer(nullptr, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    try {
        vr::TVrPKCS7Message m;
        if (m.LoadFromBuffer(data + 1, static_cast<int32_t>(size - 1)) == 0) {
            Exercise(m);
        }
    } catch (const std::exception&) {
    }
    try {
        vr::TVrPKCS7Message m;
        m.NoOuterContentInfo = true;
        m.SetContentType(static_cast<vr::TSgPKCS7ContentType>(data[0] % 9));
        if (m.LoadFromBuffer(data + 1, static_cast<int32_t>(size - 1)) == 0) {
            Exercise(m);
        }
    } catch (const std::exception&) {
    }
    return 0;
}
