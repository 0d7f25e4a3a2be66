// libFuzzer entry point for the PKCS#12 reader with an empty and a non-empty password.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "signing/pki/files/pkcs12_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const char16_t* password : {u"", u"secreto"}) {
        try {
            vr::TVrPKCS12Message m;
            m.SetPassword(password);
            if (m.LoadFromBuffer(data, static_cast<int32_t>(size)) == 0) {
                m.Certificates()->GetChainCount();
            }
        } catch (const std::exception&) {
        }
    }
    return 0;
}
