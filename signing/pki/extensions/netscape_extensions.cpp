/*
 * Converts the small extensions between their DER bytes and plain fields: a flag set for the
 * certificate type, a text for the Netscape strings, and a fixed marker for OCSP no-check. Reading
 * parses the value and reports a malformed one through RaiseInvalidExtensionError; writing builds
 * the bytes afresh from the fields.
 */
#include "signing/pki/extensions/netscape_extensions.h"

#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/text/unicode.h"
#include "signing/pki/extensions/der_reading.h"

namespace vr {

namespace {
// The data-byte bit of each flag, in ordinal order.
const uint8_t kCertTypeBits[7] = {0x80, 0x40, 0x20, 0x10, 0x04, 0x02, 0x01};
}  // namespace

ByteArray TVrNetscapeCertTypeExtension::GetOID() const { return FOID.empty() ? OID_NETSCAPE_CERT_TYPE : FOID; }

void TVrNetscapeCertTypeExtension::Clear() {
    TVrCustomExtension::Clear();
    CertType = 0;
}

void TVrNetscapeCertTypeExtension::SetValue(const ByteArray& Value) {
    TVrCustomExtension::SetValue(Value);
    auto root = der::ParseAll(Value, false);
    if (!root || root->Count() != 1 || !root->GetField(0)->CheckType(0x03, false)) {
        RaiseInvalidExtensionError();
        return;
    }
    const ByteArray c = der::Content(root->GetField(0));
    // The first content byte of a BIT STRING counts its unused bits, so the flags start at c[1]; a
    // string without data bytes sets no flag.
    const uint8_t data = c.size() >= 2 ? c[1] : 0;
    for (int i = 0; i < 7; ++i) {
        if (data & kCertTypeBits[i]) {
            CertType = static_cast<uint8_t>(CertType | (1u << i));
        }
    }
}

ByteArray TVrNetscapeCertTypeExtension::GetValue() const {
    uint8_t data = 0;
    for (int i = 0; i < 7; ++i) {
        if (CertType & (1u << i)) {
            data = static_cast<uint8_t>(data | kCertTypeBits[i]);
        }
    }
    // Tag, length 2, no unused bits, then the flags: client and server together, CertType 0x03,
    // give 03 02 00 C0.
    return ByteArray{0x03, 0x02, 0x00, data};
}

void TVrNetscapeString::Clear() {
    TVrCustomExtension::Clear();
    Content.clear();
}

void TVrNetscapeString::SetValue(const ByteArray& Value) {
    auto root = der::ParseAll(Value, false);
    if (!root) {
        RaiseInvalidExtensionError();
        return;
    }
    // A well-formed value of another type raises nothing and leaves Content as it was.
    if (root->Count() == 1 && !root->GetField(0)->GetConstrained()) {
        const uint8_t t = root->GetField(0)->TagId();
        if (t == 0x13 || t == 0x16 || t == 0x1A) {
            Content = StringOfBytes(der::Content(root->GetField(0)));
        }
    }
}

ByteArray TVrNetscapeString::GetValue() const {
    return WritePrimitive(FPrintable ? 0x13 : 0x16, WideStrToUTF8(Content));
}

ByteArray TVrOCSPNoCheckExtension::GetOID() const { return OID_PKIX_OCSP_NOCHECK; }

void TVrOCSPNoCheckExtension::SetValue(const ByteArray& Value) {
    TVrCustomExtension::SetValue(Value);
    // 05 00 is the whole DER encoding of NULL, the one value accepted here.
    if (Value != ByteArray{0x05, 0x00}) {
        RaiseInvalidExtensionError();
    }
}

}  // namespace vr
