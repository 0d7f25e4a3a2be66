// PKCS#8 private keys (RFC 5208): PrivateKeyInfo, EncryptedPrivateKeyInfo, and the container that
// callers use, which also unwraps PEM armour and decrypts or encrypts with a pass phrase. The key bytes
// inside (for RSA a PKCS#1 RSAPrivateKey) are not interpreted here.
#pragma once

#include <cstdint>
#include <memory>

#include "signing/foundation/asn1/asn1_tags.h"
#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/errors.h"
#include "signing/foundation/core/object.h"
#include "signing/foundation/core/streams.h"

namespace vr {

class EVrPKCS8Error : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};

inline constexpr int32_t SB_PKCS8_ERROR_INVALID_ASN_DATA = 8961;       // 0x2301
inline constexpr int32_t SB_PKCS8_ERROR_INVALID_FORMAT = 8962;         // 0x2302
inline constexpr int32_t SB_PKCS8_ERROR_UNSUPPORTED_ALGORITHM = 8963;  // 0x2303
inline constexpr int32_t SB_PKCS8_ERROR_INVALID_PASSWORD = 8964;       // 0x2304
inline constexpr int32_t SB_PKCS8_ERROR_INVALID_VERSION = 8965;        // 0x2305
inline constexpr int32_t SB_PKCS8_ERROR_INVALID_PARAMETER = 8966;      // 0x2306
inline constexpr int32_t SB_PKCS8_ERROR_UNKNOWN = 8967;                // 0x2307
inline constexpr int32_t SB_PKCS8_ERROR_BUFFER_TOO_SMALL = 8968;       // 0x2308

// PEM labels of the key forms; each form is written under its own label so that other tools read it.
inline constexpr const char16_t* kPEMLabelPrivateKey = u"PRIVATE KEY";
inline constexpr const char16_t* kPEMLabelEncryptedPrivateKey = u"ENCRYPTED PRIVATE KEY";
inline constexpr const char16_t* kPEMLabelRSAPrivateKey = u"RSA PRIVATE KEY";

// 0 returns; the codes above raise EVrPKCS8Error with their message, any other "PKCS8 error #%d".
void RaisePKCS8Error(int32_t Code);

class TVrPKCS8PrivateKeyInfo : public TObject {
public:
    TVrPKCS8PrivateKeyInfo() = default;
    ~TVrPKCS8PrivateKeyInfo() override;

    void Clear();
    // 0, 8961 (not DER), 8962 (shape), 8965 (version other than 0), 7694 (algorithm identifier).
    int32_t LoadFromBuffer(const void* Buffer, int32_t Size);
    // Size protocol of the DER writer: False with the needed size when Buffer is null or too small.
    bool SaveToBuffer(void* Buffer, int32_t& Size);
    int32_t LoadFromStream(TStream& Stream, int32_t Count = 0);
    bool SaveToStream(TStream& Stream);

    const ByteArray& PrivateKeyAlgorithm() const { return FPrivateKeyAlgorithm; }
    void SetPrivateKeyAlgorithm(const ByteArray& Value) { FPrivateKeyAlgorithm = CloneArray(Value); }
    const ByteArray& PrivateKeyAlgorithmParams() const { return FPrivateKeyAlgorithmParams; }
    void SetPrivateKeyAlgorithmParams(const ByteArray& Value) { FPrivateKeyAlgorithmParams = CloneArray(Value); }
    const ByteArray& PrivateKey() const { return FPrivateKey; }
    void SetPrivateKey(const ByteArray& Value);

private:
    ByteArray FPrivateKeyAlgorithm;
    ByteArray FPrivateKeyAlgorithmParams;
    ByteArray FPrivateKey;
};

class TVrPKCS8EncryptedPrivateKeyInfo : public TObject {
public:
    TVrPKCS8EncryptedPrivateKeyInfo() = default;
    ~TVrPKCS8EncryptedPrivateKeyInfo() override = default;

    int32_t LoadFromBuffer(const void* Buffer, int32_t Size);
    bool SaveToBuffer(void* Buffer, int32_t& Size);
    int32_t LoadFromStream(TStream& Stream, int32_t Count = 0);
    bool SaveToStream(TStream& Stream);
    int32_t LoadFromTag(TVrASN1ConstrainedTag* Tag);
    bool SaveToTag(TVrASN1ConstrainedTag* Tag);

    const ByteArray& EncryptionAlgorithm() const { return FEncryptionAlgorithm; }
    void SetEncryptionAlgorithm(const ByteArray& Value) { FEncryptionAlgorithm = CloneArray(Value); }
    const ByteArray& EncryptionAlgorithmParams() const { return FEncryptionAlgorithmParams; }
    void SetEncryptionAlgorithmParams(const ByteArray& Value) { FEncryptionAlgorithmParams = CloneArray(Value); }
    const ByteArray& EncryptedData() const { return FEncryptedData; }
    void SetEncryptedData(const ByteArray& Value) { FEncryptedData = CloneArray(Value); }

private:
    ByteArray FEncryptionAlgorithm;
    ByteArray FEncryptionAlgorithmParams;
    ByteArray FEncryptedData;
};

class TVrPKCS8PrivateKey : public TObject {
public:
    TVrPKCS8PrivateKey();
    ~TVrPKCS8PrivateKey() override;
    TVrPKCS8PrivateKey(const TVrPKCS8PrivateKey&) = delete;
    TVrPKCS8PrivateKey& operator=(const TVrPKCS8PrivateKey&) = delete;

    // PEM text (any label; an encrypted block is decrypted with Passphrase) or DER; PrivateKeyInfo or
    // EncryptedPrivateKeyInfo. 0 or a result code of this unit, of the PEM decoder (7426 to 7428) or of
    // the AlgorithmIdentifier reader (7694). A wrong pass phrase gives 8964.
    int32_t LoadFromBuffer(const void* Buffer, int32_t Size, const String& Passphrase);
    // An empty pass phrase writes a PrivateKeyInfo ("PRIVATE KEY"), another an EncryptedPrivateKeyInfo
    // ("ENCRYPTED PRIVATE KEY") with SymmetricAlgorithm and UseNewFeatures. 8968 with the needed Size
    // when Size is too small (0 included), 8963 without a key algorithm.
    int32_t SaveToBuffer(void* Buffer, int32_t& Size, const String& Passphrase, bool UsePEMEnvelope);
    int32_t LoadFromStream(TStream& Stream, const String& Passphrase, int32_t Count = 0);
    int32_t SaveToStream(TStream& Stream, const String& Passphrase, bool UsePEMEnvelope);

    int32_t SymmetricAlgorithm() const { return FAlgorithm; }
    void SetSymmetricAlgorithm(int32_t Value) { FAlgorithm = Value; }
    bool UseNewFeatures() const { return FUseNewFeatures; }
    void SetUseNewFeatures(bool Value) { FUseNewFeatures = Value; }
    const ByteArray& KeyMaterial() const { return FKeyInfo->PrivateKey(); }
    void SetKeyMaterial(const ByteArray& Value) { FKeyInfo->SetPrivateKey(Value); }
    const ByteArray& KeyAlgorithm() const { return FKeyInfo->PrivateKeyAlgorithm(); }
    void SetKeyAlgorithm(const ByteArray& Value) { FKeyInfo->SetPrivateKeyAlgorithm(Value); }
    const ByteArray& KeyAlgorithmParams() const { return FKeyInfo->PrivateKeyAlgorithmParams(); }
    void SetKeyAlgorithmParams(const ByteArray& Value) { FKeyInfo->SetPrivateKeyAlgorithmParams(Value); }
    TVrPKCS8PrivateKeyInfo& KeyInfo() { return *FKeyInfo; }
    TVrPKCS8EncryptedPrivateKeyInfo& EncryptedKeyInfo() { return *FEncryptedKeyInfo; }

private:
    int32_t ProcessEncryptedInfo(const String& Passphrase);
    int32_t DecryptWith(const ByteArray& Passphrase, ByteArray& Plain);

    std::unique_ptr<TVrPKCS8PrivateKeyInfo> FKeyInfo;
    std::unique_ptr<TVrPKCS8EncryptedPrivateKeyInfo> FEncryptedKeyInfo;
    int32_t FAlgorithm = 0;
    bool FUseNewFeatures = false;
};

}  // namespace vr
