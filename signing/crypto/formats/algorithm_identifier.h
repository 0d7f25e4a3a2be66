// X.509 AlgorithmIdentifier (SEQUENCE { algorithm OBJECT IDENTIFIER, parameters ANY OPTIONAL }) in memory:
// the base class with its factory, and the RSA, RSASSA-PSS and RSAES-OAEP members (RFC 4055). The DSA,
// DH, EC, ECDSA and GOST members are in algorithm_identifier_keys.h.
//
// Object identifiers are DER content octets compared byte for byte; algorithm values are the ALG_* and
// CERT_ALG_* constants of oids.h. Every failure raises EVrAlgorithmIdentifierError with code 0.
#pragma once

#include <cstdint>
#include <memory>

#include "signing/foundation/asn1/asn1_tags.h"
#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/errors.h"
#include "signing/foundation/core/object.h"

namespace vr {

class EVrAlgorithmIdentifierError : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};

inline constexpr const char16_t* kAlgIdInvalid = u"Invalid algorithm identifier";
inline constexpr const char16_t* kAlgIdUnknown = u"Unknown algorithm identifier";
inline constexpr const char16_t* kAlgIdInvalidParameters = u"Invalid algorithm identifier parameters";
inline constexpr const char16_t* kAlgIdUnsupportedParameters = u"Unsupported algorithm parameters";

class TVrAlgorithmIdentifier : public TObject {
public:
    TVrAlgorithmIdentifier();
    ~TVrAlgorithmIdentifier() override = default;

    // Factory: the class is chosen by the identifier. The caller owns the result.
    static std::unique_ptr<TVrAlgorithmIdentifier> CreateFromTag(TVrASN1ConstrainedTag* Tag);
    static std::unique_ptr<TVrAlgorithmIdentifier> CreateFromBuffer(const void* Buffer, int32_t Size);
    static std::unique_ptr<TVrAlgorithmIdentifier> CreateByAlgorithm(int32_t Algorithm);
    static std::unique_ptr<TVrAlgorithmIdentifier> CreateByAlgorithmOID(const ByteArray& OID);

    const ByteArray& AlgorithmOID() const { return FAlgorithmOID; }
    int32_t Algorithm() const { return FAlgorithm; }

    // Identifiers the class cannot hold are ignored (no error).
    virtual void SetAlgorithm(int32_t Value);
    virtual void SetAlgorithmOID(const ByteArray& Value);
    virtual bool GetIsSignatureAlgorithm() const { return false; }
    virtual bool GetIsPublicKeyAlgorithm() const { return false; }
    virtual bool GetIsEncryptionAlgorithm() const { return false; }
    virtual bool GetIsHashAlgorithm() const { return false; }
    virtual int32_t GetSignatureHashAlgorithm() const;
    virtual void Assign(const TVrAlgorithmIdentifier* Source);
    virtual std::unique_ptr<TVrAlgorithmIdentifier> Clone() const;
    // Same DER encoding.
    virtual bool Equals(const TVrAlgorithmIdentifier* Algorithm) const;
    virtual bool IsAlgorithmSupported(int32_t Algorithm) const;
    virtual void LoadFromBuffer(const void* Buffer, int32_t Size);
    // Size protocol of the tag tree: a null or short buffer gives False with the needed size.
    virtual bool SaveToBuffer(void* Buffer, int32_t& Size) const;
    virtual void LoadFromTag(TVrASN1ConstrainedTag* Tag);
    virtual void SaveToTag(TVrASN1ConstrainedTag* Tag) const;
    // The DER of the parameters element, empty when none is written.
    virtual ByteArray WriteParameters() const;
    // The whole DER encoding.
    ByteArray SaveToBytes() const;

protected:
    // Both receive the whole AlgorithmIdentifier SEQUENCE.
    virtual void LoadParameters(TVrASN1ConstrainedTag* Tag);
    virtual void SaveParameters(TVrASN1ConstrainedTag* Tag) const;
    virtual bool CheckAlgorithmOID(const ByteArray& OID) const;

    ByteArray FAlgorithmOID;
    int32_t FAlgorithm;
};

class TVrRSAAlgorithmIdentifier : public TVrAlgorithmIdentifier {
public:
    TVrRSAAlgorithmIdentifier();
    void SetAlgorithmOID(const ByteArray& Value) override;
    bool GetIsSignatureAlgorithm() const override { return true; }
    bool GetIsPublicKeyAlgorithm() const override;
    bool GetIsEncryptionAlgorithm() const override { return true; }
    int32_t GetSignatureHashAlgorithm() const override { return FHashAlgorithm; }
    void Assign(const TVrAlgorithmIdentifier* Source) override;
    // Picks the signature identifier of the hash; an unknown hash gives rsaEncryption.
    void SetHashAlgorithm(int32_t Value);

    int32_t FHashAlgorithm;

protected:
    void LoadParameters(TVrASN1ConstrainedTag* Tag) override;
    bool CheckAlgorithmOID(const ByteArray& OID) const override;
};

class TVrRSAPSSAlgorithmIdentifier : public TVrAlgorithmIdentifier {
public:
    TVrRSAPSSAlgorithmIdentifier();
    bool GetIsSignatureAlgorithm() const override { return true; }
    bool GetIsPublicKeyAlgorithm() const override { return true; }
    bool GetIsEncryptionAlgorithm() const override { return false; }
    int32_t GetSignatureHashAlgorithm() const override { return FHashAlgorithm; }
    void Assign(const TVrAlgorithmIdentifier* Source) override;

    int32_t FHashAlgorithm;
    int32_t FSaltSize;
    int32_t FTrailerField;
    int32_t FMGF;
    int32_t FMGFHashAlgorithm;

protected:
    void LoadParameters(TVrASN1ConstrainedTag* Tag) override;
    void SaveParameters(TVrASN1ConstrainedTag* Tag) const override;
    bool CheckAlgorithmOID(const ByteArray& OID) const override;

private:
    void ResetDefaults();
};

class TVrRSAOAEPAlgorithmIdentifier : public TVrAlgorithmIdentifier {
public:
    TVrRSAOAEPAlgorithmIdentifier();
    bool GetIsSignatureAlgorithm() const override { return false; }
    bool GetIsPublicKeyAlgorithm() const override { return true; }
    bool GetIsEncryptionAlgorithm() const override { return true; }
    void Assign(const TVrAlgorithmIdentifier* Source) override;

    int32_t FHashAlgorithm;
    int32_t FMGF;
    int32_t FMGFHashAlgorithm;
    String FStrLabel;  // one character per label byte
    bool FWriteDefaults = false;

protected:
    void LoadParameters(TVrASN1ConstrainedTag* Tag) override;
    void SaveParameters(TVrASN1ConstrainedTag* Tag) const override;
    bool CheckAlgorithmOID(const ByteArray& OID) const override;

private:
    void ResetDefaults();
};

namespace algid {

// Unsigned big numbers as INTEGER content: reading drops one leading 0 byte, writing puts a 0 byte in
// front of a first byte of 0x80 or more (an empty value gives empty content).
ByteArray ReadBigInteger(const ByteArray& content);
ByteArray WriteBigInteger(const ByteArray& value);

// Tree helpers shared by the identifier files.
TVrASN1SimpleTag* Simple(TVrASN1ConstrainedTag* tag, int32_t index, uint8_t tagId);
TVrASN1ConstrainedTag* Constrained(TVrASN1ConstrainedTag* tag, int32_t index, uint8_t tagId);
TVrASN1SimpleTag* AddSimple(TVrASN1ConstrainedTag* tag, uint8_t tagId, const ByteArray& content);
TVrASN1ConstrainedTag* AddConstrained(TVrASN1ConstrainedTag* tag, uint8_t tagId);
// SEQUENCE { OID of the hash, NULL }.
void AddHashAlgorithm(TVrASN1ConstrainedTag* tag, int32_t hashAlgorithm);
[[noreturn]] void Raise(const char16_t* message);

}  // namespace algid

}  // namespace vr
