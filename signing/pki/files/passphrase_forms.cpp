/*
 * Loads a certificate and, when the file refuses the pass phrase, tries the same phrase in other
 * byte forms. The text goes in as given, then decoded from widened UTF-8, then widened to its own
 * UTF-8 bytes. Each helper returns false where its form does not apply, which skips that attempt.
 */
#include "signing/pki/files/passphrase_forms.h"

#include "signing/crypto/formats/pem.h"
#include "signing/foundation/text/unicode.h"
#include "signing/pki/files/pkcs12_message.h"
#include "signing/pki/x509_certificate.h"

namespace vr {

bool IsPasswordRefused(int32_t Code) {
    return Code == SgPEM::PEM_DECODE_RESULT_INVALID_PASSPHRASE || Code == SB_PKCS12_ERROR_INVALID_PASSWORD ||
           Code == SB_PKCS12_ERROR_INVALID_MAC || Code == SB_X509_ERROR_INVALID_PASSWORD;
}

bool DecodeWidenedUTF8(const String& S, String& Out) {
    ByteArray bytes;
    bytes.reserve(S.size());
    bool high = false;
    for (char16_t c : S) {
        if (c > 0xFF) {
            return false;
        }
        high = high || c >= 0x80;
        bytes.push_back(static_cast<uint8_t>(c));
    }
    // Plain ASCII decodes to itself, so a retry would repeat the first attempt.
    if (!high) {
        return false;
    }
    // The units C3 B1 become the single character F1, "ñ".
    Out = UTF8ToWideStr(bytes);
    // Bytes that are not UTF-8 (a Latin-1 "ñ" on its own) do not survive the round trip.
    return WideStrToUTF8(Out) == bytes;
}

bool WidenUTF8Bytes(const String& S, String& Out) {
    const ByteArray bytes = WideStrToUTF8(S);
    // "ñ" is one unit but two bytes; ASCII keeps its length.
    if (bytes.size() == S.size()) {
        return false;
    }
    Out.assign(bytes.begin(), bytes.end());
    return true;
}

int32_t LoadFromBufferAutoAnyPassphraseForm(TVrX509Certificate& Certificate, const void* Buffer, int32_t Size,
                                            const String& Password) {
    const int32_t rc = Certificate.LoadFromBufferAuto(Buffer, Size, Password);
    // Another spelling cannot mend a damaged file.
    if (!IsPasswordRefused(rc)) {
        return rc;
    }
    String other;
    if (DecodeWidenedUTF8(Password, other) && Certificate.LoadFromBufferAuto(Buffer, Size, other) == 0) {
        return 0;
    }
    if (WidenUTF8Bytes(Password, other) && Certificate.LoadFromBufferAuto(Buffer, Size, other) == 0) {
        return 0;
    }
    // A failed load leaves the certificate empty whatever the attempt; the first answer stands.
    return rc;
}

}  // namespace vr
