// libFuzzer entry point for the PKCS#7 reader from memory and from a stream, with a write-back of what
// was read.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "signing/pki/pkcs7/pkcs7_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        vr::TVrPKCS7Message m;
        if (m.LoadFromBuffer(data, static_cast<int32_t>(size)) == 0) {
            int32_t n = 0;
            m.SaveToBuffer(nullptr, n);
            if (m.ContentType() == vr::ctSignedData) {
                m.SignedData()->PreSerialize(true, true);
            }
        }
    } catch (const std::exception&) {
    }
    try {
        vr::TMemoryStream stream(vr::ByteArray(data, data + size));
        vr::TVrPKCS7Message m;
        if (m.LoadFromStream(stream) == 0 && m.ContentType() == vr::ctSignedData) {
            (void)m.SignedData()->Content();
        }
    } catch (const std::exception&) {
    }
    return 0;
}
