/*
 * Stores an extension's identifier and raw value and encodes them, with the critical flag, as one
 * SEQUENCE.
 */
#include "signing/pki/extensions/extension_base.h"

#include "signing/pki/extensions/der_reading.h"

namespace vr {

void TVrCustomExtension::Clear() {
    FOID.clear();
    FValue.clear();
}

void TVrCustomExtension::SetValue(const ByteArray& Value) {
    // The virtual Clear runs first, so derived classes drop old decoded data before the new bytes
    // are stored.
    Clear();
    FValue = Value;
}

void TVrCustomExtension::SaveToTag(TVrASN1ConstrainedTag* Tag) const {
    Tag->Clear();
    Tag->SetTagId(0x30);
    der::AddSimple(Tag, 0x06, GetOID());
    // FALSE is the default and normally omitted; FSaveDefaultASN1Tags forces it out as 01 01 00.
    if (FCritical || FSaveDefaultASN1Tags) {
        der::AddSimple(Tag, 0x01, ByteArray{static_cast<uint8_t>(FCritical ? 0xFF : 0x00)});
    }
    der::AddSimple(Tag, 0x04, GetValue());
}

void TVrCustomExtension::RaiseInvalidExtensionError() const {
    if (FCritical) {
        throw EVrCertificateError(String(kUnrecognizedCriticalExtension));
    }
}

}  // namespace vr
