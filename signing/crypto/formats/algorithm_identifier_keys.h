// AlgorithmIdentifier members of the DSA, Diffie-Hellman (X9.42), elliptic-curve (SEC 1 / X9.62 in the
// RFC 3279 form), ECDSA and GOST families. Only the identifiers and their domain parameters are read and
// written here; big numbers are unsigned big-endian byte arrays.
#pragma once

#include "signing/crypto/formats/algorithm_identifier.h"

namespace vr {

// Declares one class for each family of key or signature identifiers, all built on the loading,
// saving and identifier handling of TVrAlgorithmIdentifier. CheckAlgorithmOID states which
// identifiers a class can hold, LoadParameters fills its public fields from the SEQUENCE, and
// SaveParameters turns them back into DER. The setters for parameters are plain stores without
// checks, so a missing value shows only when saving: some classes then leave the parameters out
// and others raise.
class TVrDSAAlgorithmIdentifier : public TVrAlgorithmIdentifier {
public:
    TVrDSAAlgorithmIdentifier();
    bool GetIsSignatureAlgorithm() const override;
    bool GetIsPublicKeyAlgorithm() const override;
    bool GetIsEncryptionAlgorithm() const override { return false; }
    int32_t GetSignatureHashAlgorithm() const override;
    void Assign(const TVrAlgorithmIdentifier* Source) override;
    void SetP(const ByteArray& v) { FP = v; }
    void SetQ(const ByteArray& v) { FQ = v; }
    void SetG(const ByteArray& v) { FG = v; }

    ByteArray FP, FQ, FG;

protected:
    void LoadParameters(TVrASN1ConstrainedTag* Tag) override;
    void SaveParameters(TVrASN1ConstrainedTag* Tag) const override;
    bool CheckAlgorithmOID(const ByteArray& OID) const override;
};

class TVrDHAlgorithmIdentifier : public TVrAlgorithmIdentifier {
public:
    TVrDHAlgorithmIdentifier();
    bool GetIsSignatureAlgorithm() const override { return false; }
    bool GetIsPublicKeyAlgorithm() const override { return true; }
    bool GetIsEncryptionAlgorithm() const override { return true; }
    void Assign(const TVrAlgorithmIdentifier* Source) override;
    void SetP(const ByteArray& v) { FP = v; }
    void SetQ(const ByteArray& v) { FQ = v; }
    void SetG(const ByteArray& v) { FG = v; }

    // All three are needed before saving. A new object has them empty, and SaveParameters raises
    // until they are loaded or set.
    ByteArray FP, FQ, FG;

protected:
    void LoadParameters(TVrASN1ConstrainedTag* Tag) override;
    void SaveParameters(TVrASN1ConstrainedTag* Tag) const override;
    bool CheckAlgorithmOID(const ByteArray& OID) const override;
};

// The starting state of FFieldType. An explicit curve cannot be saved while it holds, so a caller
// who fills the fields by hand must set one of the two kinds below.
inline constexpr int32_t kECFieldNotSet = 0x6000;
inline constexpr int32_t kECFieldPrime = 0x6001;
inline constexpr int32_t kECFieldCharacteristicTwo = 0x6002;

// Holds a curve by name, by implication or in full. To name a curve on a new object SetCurve is
// enough, since both flags start as false; the full form also needs FFieldType and the numbers of
// the curve.
class TVrECAlgorithmIdentifier : public TVrAlgorithmIdentifier {
public:
    TVrECAlgorithmIdentifier();
    bool GetIsSignatureAlgorithm() const override { return false; }
    bool GetIsPublicKeyAlgorithm() const override { return true; }
    bool GetIsEncryptionAlgorithm() const override { return false; }
    void Assign(const TVrAlgorithmIdentifier* Source) override;
    void SetCurve(const ByteArray& v) { FCurve = v; }
    void SetFieldID(const ByteArray& v) { FFieldID = v; }
    void SetBasis(const ByteArray& v) { FBasis = v; }
    void SetSeed(const ByteArray& v) { FSeed = v; }
    void SetP(const ByteArray& v) { FP = v; }
    void SetN(const ByteArray& v) { FN = v; }
    void SetA(const ByteArray& v) { FA = v; }
    void SetB(const ByteArray& v) { FB = v; }
    void SetX(const ByteArray& v) { FX = v; }
    void SetY(const ByteArray& v) { FY = v; }
    void SetBase(const ByteArray& v) { FBase = v; }

    int32_t FVersion = 1;
    // The content octets of the curve's object identifier, without tag and length.
    ByteArray FCurve;
    ByteArray FFieldID;
    int32_t FFieldType = kECFieldNotSet;
    ByteArray FBasis;
    // Used for characteristic-two fields only. FK1 alone describes a trinomial; FK2 and FK3 count
    // only when both are non-zero.
    int32_t FM = 0, FK1 = 0, FK2 = 0, FK3 = 0;
    int32_t FHashAlgorithm;
    bool FSpecifiedCurve = false;
    bool FCompressPoints = false;
    bool FHybridPoints = false;
    bool FImplicitCurve = false;
    // Starts with the unused-bits octet of the BIT STRING, which SetSeed does not add: a 20-byte
    // seed is passed as 21 bytes, the first being 00.
    ByteArray FSeed;
    ByteArray FP;
    ByteArray FN;
    int32_t FH = 0;
    ByteArray FA, FB, FX, FY, FBase;

protected:
    void LoadParameters(TVrASN1ConstrainedTag* Tag) override;
    void SaveParameters(TVrASN1ConstrainedTag* Tag) const override;
    bool CheckAlgorithmOID(const ByteArray& OID) const override;
};

// Signature identifiers only; the curve belongs to TVrECAlgorithmIdentifier. The identifier and
// the hash depend on each other, so both setters update the pair.
class TVrECDSAAlgorithmIdentifier : public TVrAlgorithmIdentifier {
public:
    TVrECDSAAlgorithmIdentifier();
    void SetAlgorithmOID(const ByteArray& Value) override;
    bool GetIsSignatureAlgorithm() const override { return true; }
    bool GetIsPublicKeyAlgorithm() const override { return false; }
    bool GetIsEncryptionAlgorithm() const override { return false; }
    int32_t GetSignatureHashAlgorithm() const override { return FHashAlgorithm; }
    void Assign(const TVrAlgorithmIdentifier* Source) override;
    void SetHashAlgorithm(int32_t Value);

    // Writing this field directly leaves the identifier as it is, so use SetHashAlgorithm to
    // change the hash.
    int32_t FHashAlgorithm;

protected:
    void LoadParameters(TVrASN1ConstrainedTag* Tag) override;
    void SaveParameters(TVrASN1ConstrainedTag* Tag) const override;
    bool CheckAlgorithmOID(const ByteArray& OID) const override;
};

// Key identifiers whose parameters are up to three object identifiers of published parameter sets,
// not numbers.
class TVrGOST3410AlgorithmIdentifier : public TVrAlgorithmIdentifier {
public:
    TVrGOST3410AlgorithmIdentifier();
    bool GetIsPublicKeyAlgorithm() const override { return true; }
    void Assign(const TVrAlgorithmIdentifier* Source) override;
    void SetPublicKeyParamSet(const ByteArray& v) { FPublicKeyParamSet = v; }
    void SetDigestParamSet(const ByteArray& v) { FDigestParamSet = v; }
    void SetEncryptionParamSet(const ByteArray& v) { FEncryptionParamSet = v; }

    ByteArray FPublicKeyParamSet, FDigestParamSet, FEncryptionParamSet;

protected:
    void LoadParameters(TVrASN1ConstrainedTag* Tag) override;
    void SaveParameters(TVrASN1ConstrainedTag* Tag) const override;
    bool CheckAlgorithmOID(const ByteArray& OID) const override;
};

// Signature identifiers without parameters; the parameter sets stay with the key's
// TVrGOST3410AlgorithmIdentifier.
class TVrGOST3411WithGOST3410AlgorithmIdentifier : public TVrAlgorithmIdentifier {
public:
    TVrGOST3411WithGOST3410AlgorithmIdentifier();
    bool GetIsSignatureAlgorithm() const override { return true; }
    int32_t GetSignatureHashAlgorithm() const override;
    void Assign(const TVrAlgorithmIdentifier* Source) override;

protected:
    void LoadParameters(TVrASN1ConstrainedTag* Tag) override;
    void SaveParameters(TVrASN1ConstrainedTag* Tag) const override;
    bool CheckAlgorithmOID(const ByteArray& OID) const override;
};

}  // namespace vr
