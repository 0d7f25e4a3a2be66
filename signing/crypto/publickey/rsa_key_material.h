// The RSA key material: one RSA key (public, or public and private) held in a provider key, and the
// outside forms of it: PKCS#1 RSAPrivateKey and RSAPublicKey, SubjectPublicKeyInfo, the XML-DSig
// RSAKeyValue element text, and the RSASSA-PSS / RSAES-OAEP scheme parameters.
#pragma once

#include <cstdint>

#include "signing/crypto/publickey/public_key_material.h"
#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/errors.h"

namespace vr {

class TVrAlgorithmIdentifier;
class TVrCustomCryptoProvider;
class TVrCustomCryptoProviderManager;

enum class TSgRSAKeyFormat : int32_t { rsaPKCS1 = 0, rsaOAEP = 1, rsaPSS = 2, rsaX509 = 3 };

class TVrRSAKeyMaterial : public TVrPublicKeyMaterial {
public:
    // A nil provider means the default provider (of Manager, else of the default manager).
    explicit TVrRSAKeyMaterial(TVrCustomCryptoProvider* Prov = nullptr);
    TVrRSAKeyMaterial(TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* Prov);
    ~TVrRSAKeyMaterial() override;

    using TVrPublicKeyMaterial::LoadPublic;
    using TVrPublicKeyMaterial::LoadSecret;
    using TVrPublicKeyMaterial::SavePublic;
    using TVrPublicKeyMaterial::SaveSecret;

    bool GetValid() override;
    int32_t GetBits() override;
    // Raise "Invalid key material type" for a source that is not RSA key material.
    void Assign(TVrKeyMaterial* Source) override;
    bool Equals(TVrKeyMaterial* Source, bool PublicOnly) override;
    TVrKeyMaterial* Clone() override;

    // SubjectPublicKeyInfo, or the bare RSAPublicKey when RawPublicKey is set; also as PEM text.
    void LoadPublic(const void* Buffer, int32_t Size) override;
    // From modulus and exponent (big-endian), through a SubjectPublicKeyInfo.
    void LoadPublic(const void* Modulus, int32_t ModulusSize, const void* Exponent, int32_t ExponentSize);
    // PEM of any label (decrypted with the pass phrase), PKCS#8 PrivateKeyInfo or EncryptedPrivateKeyInfo,
    // or a PKCS#1 RSAPrivateKey, full (nine fields) or short (version, n, e, d).
    void LoadSecret(const void* Buffer, int32_t Size) override;
    // Size 0 asks for the size; a non-zero Size below it raises "Output buffer is too small". With
    // PEMEncode the text is PEM ("PUBLIC KEY"; "RSA PRIVATE KEY", encrypted when a pass phrase is set);
    // StoreFormat ksfPKCS8 wraps the private key in PKCS#8 first (encrypted when a pass phrase is set).
    void SavePublic(void* Buffer, int32_t& Size) override;
    void SaveSecret(void* Buffer, int32_t& Size) override;
    void LoadParameters(TVrAlgorithmIdentifier* AlgorithmIdentifier) override;
    void SaveParameters(TVrAlgorithmIdentifier* AlgorithmIdentifier) override;
    // The XML-DSig RSAKeyValue element, without declaration, prefix or white space.
    void LoadFromXML(const String& Str) override;
    String SaveToXML(bool IncludePrivateKey) override;
    void ClearSecret() override;
    void ClearPublic() override;

    TSgRSAKeyFormat KeyFormat() const { return FKeyFormat; }
    void SetKeyFormat(TSgRSAKeyFormat Value) { FKeyFormat = Value; }
    const String& Passphrase() const { return FPassphrase; }
    void SetPassphrase(const String& Value);
    bool PEMEncode() const { return FPEMEncode; }
    void SetPEMEncode(bool Value);

    // Scheme settings kept as key properties; the setters do nothing while a generation runs.
    String GetStrLabel();
    void SetStrLabel(const String& Value);
    int32_t GetSaltSize();
    void SetSaltSize(int32_t Value);
    int32_t GetHashAlgorithm();
    void SetHashAlgorithm(int32_t Value);
    int32_t GetMGFAlgorithm();
    void SetMGFAlgorithm(int32_t Value);
    int32_t GetTrailerField();
    void SetTrailerField(int32_t Value);
    bool GetRawPublicKey();
    void SetRawPublicKey(bool Value);
    // Big-endian integers as the key stores them.
    ByteArray GetPublicModulus();
    ByteArray GetPublicExponent();
    ByteArray GetPrivateExponent();

    // Forwarders to the PKCS#1 blob routines (InnerValuesOnly: the bare RSAPublicKey).
    static bool EncodePublicKey(const void* PublicModulus, int32_t PublicModulusSize, const void* PublicExponent,
                                int32_t PublicExponentSize, const ByteArray& AlgID, void* OutBuffer, int32_t& OutSize,
                                bool InnerValuesOnly = false);
    static bool EncodePrivateKey(const void* PublicModulus, int32_t PublicModulusSize, const void* PublicExponent,
                                 int32_t PublicExponentSize, const void* PrivateExponent, int32_t PrivateExponentSize,
                                 void* OutBuffer, int32_t& OutSize);
    static bool EncodePrivateKey(const void* N, int32_t NSize, const void* E, int32_t ESize, const void* D,
                                 int32_t DSize, const void* P, int32_t PSize, const void* Q, int32_t QSize,
                                 const void* DP, int32_t DPSize, const void* DQ, int32_t DQSize, const void* QInv,
                                 int32_t QInvSize, void* OutBuffer, int32_t& OutSize);
    // Completes a key from n, e, p, q and optionally d (DSize 0: d = e^-1 mod (p-1)(q-1)).
    static bool EncodePrivateKey(const void* N, int32_t NSize, const void* E, int32_t ESize, const void* D,
                                 int32_t DSize, const void* P, int32_t PSize, const void* Q, int32_t QSize,
                                 void* OutBuffer, int32_t& OutSize);
    static bool DecodePrivateKey(const void* Blob, int32_t BlobSize, void* N, int32_t& NSize, void* E, int32_t& ESize,
                                 void* D, int32_t& DSize);
    static bool DecodePrivateKey(const void* Blob, int32_t BlobSize, void* N, int32_t& NSize, void* E, int32_t& ESize,
                                 void* D, int32_t& DSize, void* P, int32_t& PSize, void* Q, int32_t& QSize, void* DP,
                                 int32_t& DPSize, void* DQ, int32_t& DQSize, void* QInv, int32_t& QInvSize);

    // RSASSA-PSS-params and RSAES-OAEP-params (RFC 4055, RFC 8017 appendix A.2).
    static ByteArray WritePSSParams(int32_t HashAlgorithm, int32_t SaltSize, int32_t MGFAlgorithm,
                                    int32_t TrailerField);
    static bool ReadPSSParams(const void* InBuffer, int32_t InBufferSize, int32_t& HashAlgorithm, int32_t& SaltSize,
                              int32_t& MGF, int32_t& MGFHashAlgorithm, int32_t& TrailerField);
    static ByteArray WriteOAEPParams(int32_t HashAlgorithm, int32_t MGFHashAlgorithm, const String& StrLabel);
    static bool ReadOAEPParams(const void* InBuffer, int32_t InBufferSize, int32_t& HashAlgorithm,
                               int32_t& MGFHashAlgorithm, String& StrLabel);

protected:
    void InternalGenerate(int32_t Bits) override;

private:
    void InitKey();
    void ResetLoadState();
    bool DecodePEM(const void* Buffer, int32_t Size, bool PassphraseErrors, ByteArray& Der);
    ByteArray WrapPKCS8(const ByteArray& Blob);
    // The delivery step shared by SavePublic and SaveSecret: DER, or PEM text under Label.
    void DeliverBlob(const ByteArray& Blob, void* Buffer, int32_t& Size, const String& Label, bool Encrypt);

    TSgRSAKeyFormat FKeyFormat = TSgRSAKeyFormat::rsaPKCS1;
    String FPassphrase;
    bool FPEMEncode = false;
};

}  // namespace vr
