// PKCS#12 (PFX) files read into a certificate storage, each certificate with the private key of the
// file that belongs to it, and the file's CRLs. Both the legacy PKCS#12 schemes and the PBES2/AES form
// that current tools write by default are read; the MAC is checked with the hash the file names.
#pragma once

#include <functional>
#include <memory>

#include "signing/foundation/bigint/random.h"
#include "signing/foundation/core/lists.h"
#include "signing/pki/cert_storage.h"
#include "signing/pki/crl.h"

namespace vr {

class TVrPKCS7Message;

class EVrPKCS12Error : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};

inline constexpr int32_t SB_PKCS12_ERROR_INVALID_ASN_DATA = 7937;
inline constexpr int32_t SB_PKCS12_ERROR_NO_DATA = 7938;
inline constexpr int32_t SB_PKCS12_ERROR_INVALID_DATA = 7939;
inline constexpr int32_t SB_PKCS12_ERROR_INVALID_VERSION = 7940;
inline constexpr int32_t SB_PKCS12_ERROR_INVALID_CONTENT = 7941;
inline constexpr int32_t SB_PKCS12_ERROR_INVALID_AUTHENTICATED_SAFE_DATA = 7942;
inline constexpr int32_t SB_PKCS12_ERROR_INVALID_MAC_DATA = 7943;
inline constexpr int32_t SB_PKCS12_ERROR_INVALID_SAFE_CONTENTS = 7944;
inline constexpr int32_t SB_PKCS12_ERROR_INVALID_SAFE_BAG = 7945;
inline constexpr int32_t SB_PKCS12_ERROR_INVALID_SHROUDED_KEY_BAG = 7946;
inline constexpr int32_t SB_PKCS12_ERROR_UNKNOWN_PBE_ALGORITHM = 7947;
inline constexpr int32_t SB_PKCS12_ERROR_INTERNAL_ERROR = 7948;
inline constexpr int32_t SB_PKCS12_ERROR_INVALID_PBE_ALGORITHM_PARAMS = 7949;
inline constexpr int32_t SB_PKCS12_ERROR_INVALID_CERT_BAG = 7950;
inline constexpr int32_t SB_PKCS12_ERROR_UNSUPPORTED_CERTIFICATE_TYPE = 7951;
inline constexpr int32_t SB_PKCS12_ERROR_INVALID_PRIVATE_KEY = 7952;
inline constexpr int32_t SB_PKCS12_ERROR_INVALID_MAC = 7953;
inline constexpr int32_t SB_PKCS12_ERROR_NO_CERTIFICATES = 7954;
inline constexpr int32_t SB_PKCS12_ERROR_INVALID_PASSWORD = 7955;
inline constexpr int32_t SB_PKCS12_ERROR_BUFFER_TOO_SMALL = 7956;
inline constexpr int32_t SB_PKCS12_ERROR_INVALID_CRL_BAG = 7957;
inline constexpr int32_t SB_PKCS12_ERROR_UNSUPPORTED_CRL_TYPE = 7958;

void RaisePKCS12Error(int32_t ErrorCode);

class TVrPKCS12Message : public TObject {
public:
    TVrPKCS12Message();
    ~TVrPKCS12Message() override;
    TVrPKCS12Message(const TVrPKCS12Message&) = delete;
    TVrPKCS12Message& operator=(const TVrPKCS12Message&) = delete;

    // The whole DER of a PFX; 0 or a code. Certificates then carries every certificate of the file in
    // file order with the keys paired to them.
    int32_t LoadFromBuffer(const void* Buffer, int32_t Size);
    // Writes Certificates (each with its exportable key) and CRLs as one PFX under Password: 0 with Size
    // the length written; 7956 with the needed Size when Buffer is missing or too small; 7947 or 7948.
    int32_t SaveToBuffer(void* Buffer, int32_t& Size);

    int32_t Iterations() const { return FIterations; }
    void SetIterations(int32_t Value) { FIterations = Value; }
    const String& Password() const { return FPassword; }
    void SetPassword(const String& Value) { FPassword = Value; }
    TVrMemoryCertStorage* Certificates() const { return FCertificates.get(); }
    TVrMemoryCRLStorage* CRLs() const { return FCRLs.get(); }
    int32_t KeyEncryptionAlgorithm = 0x7203;
    int32_t CertEncryptionAlgorithm = 0x7205;
    int32_t CRLEncryptionAlgorithm = 0x7205;
    bool UseEmptyPasswordWorkaround = true;
    // Reads the structure as a load does but stops at the first key derivation, answering "invalid
    // password" there: what a load would answer for a password that does not fit, without running the
    // file's iteration count (format detection, and the answer after a MAC that did not match).
    bool ProbeOnly = false;
    // Most key-derivation rounds one load runs in all: a file of many encrypted bags, each at the highest
    // count a bag may name, would otherwise hold the caller for as long as it has bags. Four derivations
    // at the highest count fit (a MAC, a bag's key and IV, a shrouded key); a load that needs more is
    // refused as SB_PKCS12_ERROR_INVALID_PBE_ALGORITHM_PARAMS.
    static constexpr uint64_t kMaxRoundsPerLoad = 40000000;
    uint64_t MaxRounds = kMaxRoundsPerLoad;
    TVrCustomCryptoProviderManager* CryptoProviderManager() const { return FCryptoProviderManager; }
    void SetCryptoProviderManager(TVrCustomCryptoProviderManager* Value) { FCryptoProviderManager = Value; }
    int32_t PrivateKeyCount() const { return FPrivateKeys.Count(); }
    const ByteArray& PrivateKeys(int32_t Index) const { return FPrivateKeys.Item(Index); }

private:
    int32_t Load(const void* Buffer, int32_t Size);
    int32_t ProcessAuthenticatedSafe(const ByteArray& Content);
    int32_t ProcessSafeContents(TVrPKCS7Message& Message);
    int32_t ProcessEncryptedSafeBags(TVrPKCS7Message& Message);
    int32_t ProcessSafeBags(const ByteArray& Bytes);
    int32_t ProcessSafeBag(TVrASN1ConstrainedTag* Bag);
    int32_t ProcessShroudedKeyBag(TVrASN1ConstrainedTag* Tag);
    int32_t ProcessKeyBag(TVrASN1ConstrainedTag* Tag);
    int32_t ProcessCertBag(TVrASN1ConstrainedTag* Tag);
    int32_t ProcessCRLBag(TVrASN1ConstrainedTag* Tag);
    int32_t ProcessPrivateKeyInfo(const ByteArray& Bytes);
    int32_t ProcessMACData(TVrASN1ConstrainedTag* Tag, const ByteArray& Content);
    // Decrypts protected data by its scheme (PKCS#12 or PBES2); accept judges each plaintext.
    int32_t DecryptProtected(const ByteArray& OID, const ByteArray& Params, const ByteArray& In,
                             const std::function<bool(const ByteArray&)>& accept, ByteArray& Out);
    void PairKeys();
    // The writing steps; each gives the finished ContentInfo of one item or a code.
    int32_t SaveAuthenticatedSafe(ByteArray& AuthSafe, ByteArray& MacData);
    int32_t SaveShroudedKeyBag(TVrX509Certificate* Certificate, ByteArray& Out);
    int32_t SaveCertBag(const ByteArray& Certificate, ByteArray& Out);
    int32_t SaveCRLBag(const ByteArray& CRL, ByteArray& Out);
    int32_t SaveEncryptedBag(int32_t Algorithm, const ByteArray& SafeContents, ByteArray& Out);
    ByteArray SaveMACData(const ByteArray& AuthenticatedSafe);
    ByteArray LocalKeyIdAttribute() const;
    // Takes back what a failed decryption attempt added.
    void Rollback(int32_t Certificates, int32_t Keys, int32_t CRLs);
    // Counts the rounds of one derivation against the load's budget; false once it is spent.
    bool TakeRounds(uint64_t Rounds);

    TVrByteArrayList FPrivateKeys;
    TVrByteArrayList FPrivateKeyParams;
    TVrByteArrayList FPrivateKeyAlgorithms;
    ByteArray FDigestAlgorithm;
    ByteArray FDigestAlgorithmParams;
    ByteArray FDigest;
    ByteArray FSalt;
    String FPassword;
    int32_t FIterations = 0;
    std::unique_ptr<TVrMemoryCertStorage> FCertificates;
    std::unique_ptr<TVrMemoryCRLStorage> FCRLs;
    std::unique_ptr<TVrRandom> FRandom;
    uint32_t FLastKeyId = 0;
    uint64_t FRoundsLeft = 0;
    bool FRoundsSpent = false;
    TVrCustomCryptoProviderManager* FCryptoProviderManager = nullptr;
};

}  // namespace vr
