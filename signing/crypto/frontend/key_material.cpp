// Key material base: descriptive properties over key properties.
#include "signing/crypto/frontend/key_material.h"

#include "signing/crypto/provider/provider_props.h"
#include "signing/foundation/core/errors.h"
#include "signing/foundation/asn1/oids.h"

namespace vr {

namespace {
// Supplies the default behaviour of key material by forwarding to the provider key in FKey. While
// FKey is null, reads return empty arrays or ALG_UNKNOWN and writes are silently ignored.
const char16_t* kNotImplemented = u"Not implemented";
}

int32_t TVrKeyMaterial::GetAlgorithm() { return FKey ? FKey->GetAlgorithm() : ALG_UNKNOWN; }

void TVrKeyMaterial::Assign(TVrKeyMaterial*) { throw EVozavaRavazudeError(kNotImplemented); }
bool TVrKeyMaterial::Equals(TVrKeyMaterial*, bool) { throw EVozavaRavazudeError(kNotImplemented); }
TVrKeyMaterial* TVrKeyMaterial::Clone() { throw EVozavaRavazudeError(kNotImplemented); }
void TVrKeyMaterial::AssignCryptoKey(TVrCustomCryptoKey*) { throw EVozavaRavazudeError(kNotImplemented); }

void TVrKeyMaterial::Persistentiate() {
    if (FKey) {
        FKey->Persistentiate();
    }
}

ByteArray TVrKeyMaterial::GetKeyID() const {
    if (!FKey) {
        return {};
    }
    ByteArray id = FKey->GetKeyProp(KEYPROP_P11_ID, {});
    // An empty identifier counts as missing, so the container name is tried next; the result is
    // empty only if both are.
    if (id.empty()) {
        id = FKey->GetKeyProp(KEYPROP_WIN32_CONTAINERNAME, {});
    }
    return id;
}

// Writes both properties, so that GetKeyID finds the value under whichever name it looks. A caller
// cannot give the two different values here.
void TVrKeyMaterial::SetKeyID(const ByteArray& Value) {
    if (FKey) {
        FKey->SetKeyProp(KEYPROP_P11_ID, Value);
        FKey->SetKeyProp(KEYPROP_WIN32_CONTAINERNAME, Value);
    }
}

ByteArray TVrKeyMaterial::GetKeySubject() const {
    return FKey ? FKey->GetKeyProp(KEYPROP_P11_SUBJECT, {}) : ByteArray{};
}

void TVrKeyMaterial::SetKeySubject(const ByteArray& Value) {
    if (FKey) {
        FKey->SetKeyProp(KEYPROP_P11_SUBJECT, Value);
    }
}

}  // namespace vr
