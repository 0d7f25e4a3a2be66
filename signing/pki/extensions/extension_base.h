// The common base of certificate extensions and the error class of the certificate layer.
#pragma once

#include <cstdint>

#include "signing/crypto/names/rdn.h"
#include "signing/foundation/asn1/asn1_tags.h"
#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/errors.h"

namespace vr {

class EVrCertificateError : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};

inline constexpr const char16_t* kUnrecognizedCriticalExtension = u"Unrecognized critical certificate extension";
inline constexpr const char16_t* kNonCriticalMarkedCritical = u"Non-critical extension is marked as critical";
inline constexpr const char16_t* kListIndexOutOfBounds = u"List index out of bounds";
inline constexpr const char16_t* kInvalidTypeCast = u"Invalid type cast";

class TVrCustomExtension : public TPersistent {
public:
    TVrCustomExtension() = default;
    ~TVrCustomExtension() override = default;
    String ClassName() const override { return u"TVrCustomExtension"; }

    virtual void Clear();
    virtual ByteArray GetOID() const { return FOID; }
    virtual void SetOID(const ByteArray& Value) { FOID = Value; }
    // Clears the object and keeps a copy of the extension value; known classes then decode it.
    virtual void SetValue(const ByteArray& Value);
    virtual ByteArray GetValue() const { return FValue; }
    virtual void SaveToTag(TVrASN1ConstrainedTag* Tag) const;

    bool Critical() const { return FCritical; }
    void SetCritical(bool Value) { FCritical = Value; }
    bool SaveDefaultASN1Tags() const { return FSaveDefaultASN1Tags; }
    void SetSaveDefaultASN1Tags(bool Value) { FSaveDefaultASN1Tags = Value; }
    ByteArray OID() const { return GetOID(); }
    ByteArray Value() const { return GetValue(); }

protected:
    // A structure error in the value: an error only when the extension is critical.
    void RaiseInvalidExtensionError() const;

    bool FCritical = false;
    ByteArray FOID;
    ByteArray FValue;
    bool FSaveDefaultASN1Tags = false;
};

// A known extension whose value this system keeps as it is: the identifier is fixed and reading stores
// the bytes without decoding them.
class TVrRawKnownExtension : public TVrCustomExtension {
public:
    explicit TVrRawKnownExtension(ByteArray FixedOID) : FFixedOID(std::move(FixedOID)) {}
    ByteArray GetOID() const override { return FFixedOID; }
    void SetOID(const ByteArray& /*Value*/) override {}
    void Clear() override { FValue.clear(); }

private:
    ByteArray FFixedOID;
};

}  // namespace vr
