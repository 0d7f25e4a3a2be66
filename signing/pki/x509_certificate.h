// The X.509 certificate object of both signing libraries: its DER reading, the public key it carries,
// the private key attached to it, digests, names, serial number, the file loaders (DER, PEM, PKCS#12,
// PKCS#7) and automatic detection of the file kind.
#pragma once

#include <cstdint>
#include <memory>

#include "signing/crypto/formats/algorithm_identifier.h"
#include "signing/crypto/frontend/symmetric_crypto.h"
#include "signing/crypto/names/rdn.h"
#include "signing/crypto/publickey/public_key_material.h"
#include "signing/foundation/asn1/asn1_time.h"
#include "signing/foundation/core/streams.h"
#include "signing/pki/component.h"
#include "signing/pki/extensions/certificate_extensions.h"

namespace vr {

// These types are held only as raw pointers, so declaring them is enough here; code that uses
// their members needs their own headers.
class TVrCustomCryptoProvider;
class TVrCustomCryptoProviderManager;
class TVrX509CertificateChain;
class TVrBaseCertStorage;

// Raised for a certificate over the length limit, for an unusable public key and by
// RaiseX509Error. Malformed DER raises EVrCertificateError instead, so code that handles failed
// loads has to consider both types.
class EVrX509Error : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};

inline constexpr int32_t SB_X509_ERROR_INVALID_PVK_FILE = 20481;
inline constexpr int32_t SB_X509_ERROR_INVALID_PASSWORD = 20482;
inline constexpr int32_t SB_X509_ERROR_NO_PRIVATE_KEY = 20483;
inline constexpr int32_t SB_X509_ERROR_UNSUPPORTED_ALGORITHM = 20484;
inline constexpr int32_t SB_X509_ERROR_INVALID_PRIVATE_KEY = 20485;
inline constexpr int32_t SB_X509_ERROR_INTERNAL_ERROR = 20486;
inline constexpr int32_t SB_X509_ERROR_BUFFER_TOO_SMALL = 20487;
inline constexpr int32_t SB_X509_ERROR_NO_CERTIFICATE = 20488;
inline constexpr int32_t SB_X509_ERROR_UNRECOGNIZED_FORMAT = 20489;
inline constexpr int32_t SB_X509_ERROR_ISSUER_FIELDS_EMPTY = 20490;
inline constexpr int32_t SB_X509_ERROR_SUBJECT_FIELDS_EMPTY = 20491;
inline constexpr int32_t SB_X509_ERROR_INVALID_CERTIFICATE_DATA = 20493;
inline constexpr int32_t SB_X509_ERROR_CERTIFICATE_TOO_LONG = 20494;
// The list is not in numeric order: 20492 stands after 20494. Together these constants fill 20481
// to 20496 without a gap, so a new code must not reuse a number that merely seems skipped.
inline constexpr int32_t SB_X509_ERROR_INVALID_KEY_BLOB = 20492;
inline constexpr int32_t SB_X509_ERROR_INVALID_KEY_MATERIAL = 20495;
inline constexpr int32_t SB_X509_ERROR_INVALID_PUBLIC_KEY = 20496;
inline constexpr int32_t SB_X509_ERROR_INVALID_PKCS15_DATA = 513;

// Codes of the Microsoft private-key blob converter.
inline constexpr int32_t SB_MSKEYBLOB_ERROR_INVALID_FORMAT = 8449;
inline constexpr int32_t SB_MSKEYBLOB_ERROR_CONVERSION = 8450;
inline constexpr int32_t SB_MSKEYBLOB_ERROR_BUFFER_TOO_SMALL = 8452;
inline constexpr int32_t SB_MSKEYBLOB_ERROR_NO_PRIVATE_KEY = 8453;
inline constexpr int32_t SB_MSKEYBLOB_ERROR_UNSUPPORTED_ALGORITHM = 8454;

// Compared with the decoded DER, not with the text passed in: exactly 32768 bytes are accepted,
// and their base64 form of 43692 characters passes as well.
inline constexpr int32_t kMaxCertificateSize = 32768;

// Raises EVrX509Error with the code and its message for 20481-20487; nothing for other codes.
void RaiseX509Error(int32_t ErrorCode);

// The unknown value comes first in both format types, so a zero-initialised variable means no
// recognised format.
enum TSgCertFileFormat : uint8_t { cfUnknown, cfDER, cfPEM, cfPFX, cfSPC };
enum TSgX509KeyFileFormat : uint8_t { kffUnknown, kffDER, kffPEM, kffPFX, kffPVK, kffNET, kffPKCS8 };

// cvOk is 0, so a zero-initialised variable reads as a valid certificate; give it a definite value
// before a check that may not run to its end.
enum TSgCertificateValidity : uint8_t { cvOk, cvSelfSigned, cvInvalid, cvStorageError, cvChainUnvalidated };

// Bit n for the nth reason.
using TSgCertificateValidityReason = uint16_t;
// Reasons are combined with a bitwise or: expired with an unknown CA is 0x0008 | 0x0020 = 0x0028.
// Test single reasons with a bitwise and, not with equality. Bits 12 to 15 are unassigned here.
inline constexpr TSgCertificateValidityReason vrBadData = 0x0001;
inline constexpr TSgCertificateValidityReason vrRevoked = 0x0002;
inline constexpr TSgCertificateValidityReason vrNotYetValid = 0x0004;
inline constexpr TSgCertificateValidityReason vrExpired = 0x0008;
inline constexpr TSgCertificateValidityReason vrInvalidSignature = 0x0010;
inline constexpr TSgCertificateValidityReason vrUnknownCA = 0x0020;
inline constexpr TSgCertificateValidityReason vrCAUnauthorized = 0x0040;
inline constexpr TSgCertificateValidityReason vrCRLNotVerified = 0x0080;
inline constexpr TSgCertificateValidityReason vrOCSPNotVerified = 0x0100;
inline constexpr TSgCertificateValidityReason vrIdentityMismatch = 0x0200;
inline constexpr TSgCertificateValidityReason vrNoKeyUsage = 0x0400;
inline constexpr TSgCertificateValidityReason vrBlocked = 0x0800;

// One string for each common attribute, which cannot express repeated attributes, their order or
// other OIDs; the RDN objects hold the full name.
struct TName {
    String Country, StateOrProvince, Locality, Organization, OrganizationUnit, CommonName, EMailAddress;
};

// Both ends stay 0.0 until a load or the validity setters fill them.
struct TValidity {
    TDateTime NotBefore = 0.0;
    TDateTime NotAfter = 0.0;
};

// Keeps the public key's algorithm together with two stored forms of its bytes: FRawData for the
// key alone and FFullData for the complete element. A load fills all three from the same element,
// while SetKeyMaterial empties FRawData and replaces the algorithm.
class TVrSubjectPublicKeyInfo : public TObject {
public:
    int32_t GetPublicKeyAlgorithm() const;
    // The identifier stays owned by this object and is null before a key is known. A load or
    // SetKeyMaterial replaces it, so do not keep the pointer across either.
    TVrAlgorithmIdentifier* GetPublicKeyAlgorithmIdentifier() const { return FAlgorithm.get(); }
    const ByteArray& GetRawData() const { return FRawData; }
    const ByteArray& GetFullData() const { return FFullData; }
    void Clear() { FAlgorithm.reset(); }

    std::unique_ptr<TVrAlgorithmIdentifier> FAlgorithm;
    ByteArray FRawData;   // BIT STRING content with its unused-bits byte
    ByteArray FFullData;  // the whole SubjectPublicKeyInfo
};

// Values of the signed part of a certificate. The fields are public because TVrX509Certificate
// fills them while reading and exposes them through its own getters and setters.
class TVrTBSCertificate : public TObject {
public:
    void Clear();

    // The version as people count it, 1 to 3 for standard certificates, and not the encoded
    // number, which is one lower.
    uint8_t FVersion = 3;
    ByteArray FSerialNumber;
    // The algorithm named inside the signed part. The one standing next to the signature is kept
    // apart, in TVrX509Certificate::FSignatureAlgorithm.
    std::unique_ptr<TVrAlgorithmIdentifier> FSignatureIdentifier;
    TValidity FValidity;
    TVrSubjectPublicKeyInfo FSubjectPublicKeyInfo;
    ByteArray FIssuerUniqueID;
    ByteArray FSubjectUniqueID;
};

// One certificate with its original DER, the values parsed from it and, where supported, its key.
// Settings that influence parsing have to be made before a load; a private key is attached after
// it, because loading rebuilds the key material from the public key. The parsed parts and the key
// are owned here, while providers, storage, chain and signing key are borrowed pointers that must
// outlive their use.
class TVrX509Certificate : public TVrComponent {
public:
    explicit TVrX509Certificate(TVrComponent* Owner = nullptr);
    ~TVrX509Certificate() override;

    // ----- state ---------------------------------------------------------------------------------
    virtual void ClearData();
    // Stores the bytes as given, without adding a 00 in front of a high first byte as reading
    // does; a caller who wants a positive serial supplies it.
    virtual void SetSerialNumber(const ByteArray& Value);
    virtual ByteArray WriteSubject();
    virtual ByteArray WriteIssuer();
    // A certificate destination receives a clone with the private key.
    void AssignTo(TVrX509Certificate* Dest) const;

    // ----- DER ----------------------------------------------------------------------------------
    // One DER certificate (or its base64 text, 8-bit or UTF-16); raises on any error and is then empty.
    void LoadFromBuffer(const void* Buffer, int32_t Size);
    void LoadFromStream(TStream& Stream, int32_t Count = 0);
    // Size carries the room in and the needed or written length out. With 904 bytes of DER, a call
    // with Size 0 returns false and sets Size to 904; a second call with that much room copies and
    // returns true.
    bool SaveToBuffer(void* Buffer, int32_t& Size) const;
    void SaveToStream(TStream& Stream) const;

    // ----- private key transfer -----------------------------------------------------------------
    bool SaveKeyToBuffer(void* Buffer, int32_t& Size);
    void SaveKeyToStream(TStream& Stream);
    void LoadKeyFromBuffer(const void* Buffer, int32_t Size);
    void LoadKeyFromStream(TStream& Stream, int32_t Count = 0);
    bool SaveKeyValueToBuffer(void* Buffer, int32_t& Size);
    ByteArray WriteSerialNumber() const;
    ByteArray WriteExtensionSubjectKeyIdentifier();

    // ----- PEM ----------------------------------------------------------------------------------
    int32_t LoadFromBufferPEM(const void* Buffer, int32_t Size, const String& PassPhrase);
    int32_t LoadFromStreamPEM(TStream& Stream, const String& PassPhrase, int32_t Count = 0);
    int32_t LoadKeyFromBufferPEM(const void* Buffer, int32_t Size, const String& PassPhrase);
    int32_t LoadKeyFromStreamPEM(TStream& Stream, const String& PassPhrase, int32_t Count = 0);
    bool SaveToBufferPEM(void* Buffer, int32_t& Size, const String& PassPhrase) const;
    void SaveToStreamPEM(TStream& Stream, const String& PassPhrase) const;
    bool SaveKeyToBufferPEM(void* Buffer, int32_t& Size, const String& PassPhrase);
    bool SaveKeyToBufferPEM(void* Buffer, int32_t& Size, int32_t EncryptionAlgorithm,
                            TSgSymmetricCryptoMode EncryptionMode, const String& PassPhrase);
    void SaveKeyToStreamPEM(TStream& Stream, const String& PassPhrase);

    // ----- PKCS#12 and PKCS#7 files ---------------------------------------------------------------
    int32_t LoadFromBufferPFX(const void* Buffer, int32_t Size, const String& Password);
    int32_t LoadFromStreamPFX(TStream& Stream, const String& Password, int32_t Count = 0);
    int32_t LoadFromBufferSPC(const void* Buffer, int32_t Size);
    int32_t LoadFromStreamSPC(TStream& Stream, int32_t Count = 0);
    // PKCS#12 with this certificate and its private key; 2048 iterations; key scheme 0x7203 and
    // certificate scheme 0x7205 unless given. Size carries the room in and the needed or written size out.
    int32_t SaveToBufferPFX(void* Buffer, int32_t& Size, const String& Password, int32_t KeyEncryptionAlgorithm,
                            int32_t CertEncryptionAlgorithm);
    int32_t SaveToBufferPFX(void* Buffer, int32_t& Size, const String& Password);
    int32_t SaveToStreamPFX(TStream& Stream, const String& Password, int32_t KeyEncryptionAlgorithm,
                            int32_t CertEncryptionAlgorithm);
    int32_t SaveToStreamPFX(TStream& Stream, const String& Password);
    int32_t SaveToBufferSPC(void* Buffer, int32_t& Size);
    int32_t SaveToStreamSPC(TStream& Stream);

    // ----- private-key files -------------------------------------------------------------------------
    // Every loader ends in LoadKeyFromBuffer, so the certificate must already carry its public key;
    // without key material they answer 20495, and they answer 0 only when a key that belongs to this
    // certificate was loaded.
    int32_t LoadKeyFromBufferPKCS8(const void* Buffer, int32_t Size, const String& Password);
    int32_t LoadKeyFromStreamPKCS8(TStream& Stream, const String& Password, int32_t Count = 0);
    int32_t SaveKeyToBufferPKCS8(void* Buffer, int32_t& Size, const String& Password);
    int32_t SaveKeyToStreamPKCS8(TStream& Stream, const String& Password);
    int32_t LoadKeyFromBufferMS(const void* Buffer, int32_t Size);
    int32_t LoadKeyFromStreamMS(TStream& Stream, int32_t Count = 0);
    int32_t SaveKeyToBufferMS(void* Buffer, int32_t& Size);
    int32_t SaveKeyToStreamMS(TStream& Stream);
    int32_t LoadKeyFromBufferPVK(const void* Buffer, int32_t Size, const String& Password);
    int32_t LoadKeyFromStreamPVK(TStream& Stream, const String& Password, int32_t Count = 0);
    int32_t SaveKeyToBufferPVK(void* Buffer, int32_t& Size, const String& Password, bool UseStrongEncryption = true);
    int32_t SaveKeyToStreamPVK(TStream& Stream, const String& Password, bool UseStrongEncryption = true);
    int32_t LoadKeyFromBufferNET(const void* Buffer, int32_t Size, const String& Password);
    int32_t LoadKeyFromStreamNET(TStream& Stream, const String& Password, int32_t Count = 0);
    int32_t SaveKeyToBufferNET(void* Buffer, int32_t& Size);
    int32_t SaveKeyToStreamNET(TStream& Stream);
    // Raises EVrX509Error on every failure.
    void LoadKeyFromBufferPKCS15(const void* Buffer, int32_t Size, const String& Password);
    void LoadKeyFromStreamPKCS15(TStream& Stream, const String& Password, int32_t Count = 0);

    static TSgX509KeyFileFormat DetectKeyFileFormat(const void* Buffer, int32_t Size, const String& Password);
    static TSgX509KeyFileFormat DetectKeyFileFormat(TStream& Stream, const String& Password);
    static TSgX509KeyFileFormat DetectKeyFileFormat(const String& FileName, const String& Password);
    int32_t LoadKeyFromBufferAuto(const void* Buffer, int32_t Size, const String& Password);
    int32_t LoadKeyFromStreamAuto(TStream& Stream, const String& Password, int32_t Count = 0);
    int32_t LoadKeyFromFileAuto(const String& Filename, const String& Password);

    // Written beside the file and renamed over it only when complete, so a failure leaves an existing
    // file as it was; files that hold a private key are created readable by their owner only.
    int32_t SaveToFile(const String& Filename, const String& Password, TSgCertFileFormat Format);
    int32_t SaveKeyToFile(const String& Filename, const String& Password, TSgX509KeyFileFormat Format);

    // ----- detection and automatic loading ----------------------------------------------------------
    static TSgCertFileFormat DetectCertFileFormat(const void* Buffer, int32_t Size);
    static TSgCertFileFormat DetectCertFileFormat(TStream& Stream);
    static TSgCertFileFormat DetectCertFileFormat(const String& FileName);
    int32_t LoadFromBufferAuto(const void* Buffer, int32_t Size, const String& Password);
    int32_t LoadFromStreamAuto(TStream& Stream, const String& Password, int32_t Count = 0);
    int32_t LoadFromFileAuto(const String& Filename, const String& Password);

    // ----- verification and key matching -----------------------------------------------------------
    bool GetCertificateSelfSigned() const;
    bool SelfSigned() const { return GetCertificateSelfSigned(); }
    bool Validate() const;
    bool ValidateWithCA(const TVrX509Certificate* CACertificate) const;
    // Whether a private key given as DER (PKCS#1 RSAPrivateKey for RSA) belongs to this certificate.
    bool KeyCorresponds(const void* KeyBuffer, int32_t KeySize) const;
    bool IsKeyValid() const;

    // ----- digests and binary ---------------------------------------------------------------------
    TMessageDigest128 GetHashMD5() const;
    TMessageDigest160 GetHashSHA1() const;
    ByteArray GetCertificateHash(int32_t Alg) const;
    // Points into a buffer that is usually longer than the certificate, so read no more than
    // CertificateSize bytes. A later load can reallocate or overwrite it.
    const uint8_t* GetCertificateBinary() const { return FPData.data(); }
    const uint8_t* CertificateBinary() const { return GetCertificateBinary(); }
    int32_t CertificateSize() const { return FAllSize; }
    // The signed part (the TBSCertificate element) inside the DER buffer.
    int32_t TBSOffset() const { return FCertificateOffset; }
    // Hashing for a signature check starts TBSOffset bytes into the binary and covers TBSSize
    // bytes. An outer header of 30 82 03 84 takes four bytes, so the signed part then starts at
    // offset 4.
    int32_t TBSSize() const { return FCertificateSize; }

    // ----- key information --------------------------------------------------------------------------
    int32_t GetPublicKeyAlgorithm() const { return FtbsCertificate->FSubjectPublicKeyInfo.GetPublicKeyAlgorithm(); }
    int32_t PublicKeyAlgorithm() const { return GetPublicKeyAlgorithm(); }
    TVrAlgorithmIdentifier* GetPublicKeyAlgorithmIdentifier() const {
        return FtbsCertificate->FSubjectPublicKeyInfo.GetPublicKeyAlgorithmIdentifier();
    }
    int32_t GetPublicKeySize() const;
    bool GetPublicKeyBlob(void* Buffer, int32_t& Size) const;
    // Returns a copy of the key bytes without the unused-bits byte; the overload above fills a
    // caller's buffer with the same bytes.
    ByteArray GetPublicKeyBlob() const { return FPublicKeyBlob; }
    // Unlike the blob, this includes the algorithm identifier, so the key can be interpreted
    // without the certificate.
    ByteArray GetFullPublicKeyInfo() const { return FtbsCertificate->FSubjectPublicKeyInfo.FFullData; }
    TMessageDigest160 GetZIPCertIdentifier() const;
    TMessageDigest160 GetKeyHashSHA1() const;
    // False has two meanings: without an RSA key the sizes stay as passed in, and with buffers
    // that are null or too small they are set to the lengths needed. A caller asking for the
    // lengths should start from sizes of 0.
    bool GetRSAParams(void* RSAModulus, int32_t& RSAModulusSize, void* RSAPublicKey, int32_t& RSAPublicKeySize) const;
    // Takes a clone, so the caller keeps ownership of Value and later changes to it do not reach
    // the certificate. Null removes the current key.
    void SetKeyMaterial(TVrPublicKeyMaterial* Value);
    // Null for key types without material here, such as EC, and before a load. The object is owned
    // by the certificate and is replaced by a load, so fetch it again afterwards.
    TVrPublicKeyMaterial* KeyMaterial() const { return FKeyMaterial.get(); }
    bool PrivateKeyExists() const;
    bool PrivateKeyExtractable() const;
    bool CanEncrypt() const;
    bool CanSign() const;

    // ----- copies and comparisons ---------------------------------------------------------------------
    void Clone(TVrX509Certificate* Dest, bool CopyPrivateKey) const;
    // The type of the second argument selects the copy: a bool decides about the private key, a
    // provider pointer gives a public-only copy tied to that provider. The storage name goes along
    // in both, the chain pointer only in the first.
    void Clone(TVrX509Certificate* Dest, TVrCustomCryptoProvider* CryptoProvider) const;
    bool Equals(const TVrX509Certificate* Other) const;
    bool SameCertificate(const TVrX509Certificate* Other) const;

    // ----- fields -------------------------------------------------------------------------------------
    int32_t SignatureAlgorithm() const;
    TVrAlgorithmIdentifier* SignatureAlgorithmIdentifier() const { return FSignatureAlgorithm.get(); }
    // The signature without the unused-bits byte of its BIT STRING, ready to be checked against
    // the signed part.
    const ByteArray& Signature() const { return FSignatureValue; }
    uint8_t Version() const { return FtbsCertificate->FVersion; }
    // Changes the field only. The stored DER keeps its old version, so the digests and
    // SaveToBuffer do not see the change; the same goes for the serial number and validity
    // setters.
    void SetVersion(uint8_t Value) { FtbsCertificate->FVersion = Value; }
    const ByteArray& SerialNumber() const { return FtbsCertificate->FSerialNumber; }
    const ByteArray& GetSerialNumber() const { return SerialNumber(); }
    TDateTime ValidFrom() const { return FtbsCertificate->FValidity.NotBefore; }
    void SetValidFrom(TDateTime Value) { FtbsCertificate->FValidity.NotBefore = Value; }
    TDateTime ValidTo() const { return FtbsCertificate->FValidity.NotAfter; }
    void SetValidTo(TDateTime Value) { FtbsCertificate->FValidity.NotAfter = Value; }
    const ByteArray& IssuerUniqueID() const { return FtbsCertificate->FIssuerUniqueID; }
    const ByteArray& SubjectUniqueID() const { return FtbsCertificate->FSubjectUniqueID; }
    const TName& IssuerName() const { return FIssuerName; }
    const TName& SubjectName() const { return FSubjectName; }
    // Gives write access to the fields themselves. ClearData empties both new names, so fill them
    // after a load and not before.
    TName& NewIssuer() { return FNewIssuer; }
    TName& NewSubject() { return FNewSubject; }
    TVrRelativeDistinguishedName* IssuerRDN() const { return FIssuerRDN.get(); }
    TVrRelativeDistinguishedName* SubjectRDN() const { return FSubjectRDN.get(); }
    TVrCertificateExtensions* Extensions() const { return FCertificateExtensions.get(); }
    // True when the certificate encodes its serial as a negative number, in which case
    // SerialNumber has one more byte than the certificate itself.
    bool NegativeSerial() const { return FNegativeSerial; }

    int32_t BelongsTo() const { return FBelongsTo; }
    // A load sets this back to 0, and a clone receives it only together with the private key, so
    // set it after loading.
    void SetBelongsTo(int32_t Value) { FBelongsTo = Value; }
    bool CAAvailable() const { return FCAAvailable; }
    void SetCAAvailable(bool Value) { FCAAvailable = Value; }
    TVrBaseCertStorage* CertStorage() const { return FCertStorage; }
    // The pointer is stored without taking ownership, and loading another certificate leaves it in
    // place.
    void SetCertStorage(TVrBaseCertStorage* Value) { FCertStorage = Value; }
    const String& StorageName() const { return FStorageName; }
    void SetStorageName(const String& Value) { FStorageName = Value; }
    TVrX509CertificateChain* Chain() const { return FChain; }
    // Not owned either: a clone made with the bool overload points to the same chain object, which
    // must outlive both certificates.
    void SetChain(TVrX509CertificateChain* Value) { FChain = Value; }
    bool StrictMode() const { return FStrictMode; }
    // Read once per load, when the extension reader is created, so changing it later has no effect
    // on extensions already parsed.
    void SetStrictMode(bool Value) { FStrictMode = Value; }
    bool UseUTF8() const { return FUseUTF8; }
    void SetUseUTF8(bool Value) { FUseUTF8 = Value; }
    bool ReportErrorOnPartialLoad() const { return FReportErrorOnPartialLoad; }
    void SetReportErrorOnPartialLoad(bool Value) { FReportErrorOnPartialLoad = Value; }
    bool IgnoreVersion() const { return FIgnoreVersion; }
    // Allows a certificate whose fields do not agree with its version, such as extensions under
    // version 1. It is consulted during parsing, so set it before the load.
    void SetIgnoreVersion(bool Value) { FIgnoreVersion = Value; }
    TVrCustomCryptoProvider* CryptoProvider() const { return FCryptoProvider; }
    // Used when key material is built, which happens at the end of a load. Setting it afterwards
    // does not move an existing key to the new provider.
    void SetCryptoProvider(TVrCustomCryptoProvider* Value) { FCryptoProvider = Value; }
    TVrCustomCryptoProviderManager* CryptoProviderManager() const { return FCryptoProviderManager; }
    void SetCryptoProviderManager(TVrCustomCryptoProviderManager* Value) { FCryptoProviderManager = Value; }
    TVrPublicKeyMaterial* SigningKey() const { return FSigningKey; }
    void SetSigningKey(TVrPublicKeyMaterial* Value) { FSigningKey = Value; }
    const String& PKCS11Label() const { return FPKCS11Label; }
    // ClearData empties the label and zeroes the handle, and each load calls it, so assign both
    // after the certificate is loaded.
    void SetPKCS11Label(const String& Value) { FPKCS11Label = Value; }
    uint64_t PKCS11Handle() const { return FPKCS11Handle; }
    void SetPKCS11Handle(uint64_t Value) { FPKCS11Handle = Value; }
    const ByteArray& PKCS11ObjectID() const { return FPKCS11ObjectID; }
    void SetPKCS11ObjectID(const ByteArray& Value) { FPKCS11ObjectID = Value; }

private:
    void ReadCertificate();
    void ReadTBSCertificate(TVrASN1ConstrainedTag* Tag);
    void ReadName(TVrASN1ConstrainedTag* Tag, TVrRelativeDistinguishedName* RDN, TName& Name);
    void ReadSubjectPublicKeyInfo(TVrASN1ConstrainedTag* Tag);
    void SetupKeyMaterial();
    // Loads the key block of a PEM text that the loader found (any label); the PEM result code.
    int32_t LoadPEMKeyBlock(const ByteArray& Block, const String& PassPhrase);
    bool SecretKeyInto(ByteArray& Key);
    // Loads a raw key (or PKCS#8/PEM text) into the key material: 0 when the certificate then holds a
    // private key that is its own, else FailCode with the secret cleared; 20495 without key material.
    int32_t AttachKey(const ByteArray& Key, int32_t FailCode);
    ByteArray WriteName(const TVrRelativeDistinguishedName& RDN, const TName& Fields, int32_t EmptyCode,
                        const char16_t* EmptyMessage) const;

    // Created in the constructor and cleared in place by a load, so the inline getters can use it
    // without a null check.
    std::unique_ptr<TVrTBSCertificate> FtbsCertificate;
    // Null until a certificate has been read and again after a failed load; SignatureAlgorithm
    // covers that case, while SignatureAlgorithmIdentifier passes the null on.
    std::unique_ptr<TVrAlgorithmIdentifier> FSignatureAlgorithm;
    TVrCustomCryptoProvider* FCryptoProvider = nullptr;
    TVrPublicKeyMaterial* FSigningKey = nullptr;
    ByteArray FSignatureValue;
    TName FIssuerName, FSubjectName;
    bool FNegativeSerial = false;
    uint8_t FErrorCode = 0;
    // Allocated with 4096 bytes from the start, so its size says nothing about whether a
    // certificate is loaded; FAllSize being 0 does.
    ByteArray FPData;
    int32_t FAllSize = 0;
    int32_t FCertificateSize = 0;
    // Position of the signed part, counted from the start of FPData; meaningful only together with
    // the bytes of the same load.
    int32_t FCertificateOffset = 0;
    TName FNewSubject, FNewIssuer;
    bool FCAAvailable = false;
    ByteArray FCAKeyIdentifier, FOurKeyIdentifier;
    std::unique_ptr<TVrX509Certificate> FCACert;
    std::unique_ptr<TVrCertificateExtensions> FCertificateExtensions;
    std::unique_ptr<TVrRelativeDistinguishedName> FIssuerRDN, FSubjectRDN;
    bool FStrictMode = false, FReportErrorOnPartialLoad = false, FUseUTF8 = false, FIgnoreVersion = false;
    // Null, a public key alone, or a key with its secret: PrivateKeyExists tells the last two
    // apart and answers false for null.
    std::unique_ptr<TVrPublicKeyMaterial> FKeyMaterial;
    // Filled for all key types, including those without key material, so it is the way to reach
    // the raw key of an EC certificate.
    ByteArray FPublicKeyBlob;
    TVrBaseCertStorage* FCertStorage = nullptr;
    int32_t FBelongsTo = 0;
    String FStorageName;
    TVrX509CertificateChain* FChain = nullptr;
    TVrCustomCryptoProviderManager* FCryptoProviderManager = nullptr;
    String FPKCS11Label;
    uint64_t FPKCS11Handle = 0;
    ByteArray FPKCS11ObjectID;
};

// The serial number exactly as written in the certificate (without the 00 put in front of a negative one).
void GetOriginalSerialNumber(const TVrX509Certificate* Certificate, ByteArray& Serial);
// Whether the certificate's serial is Serial as written in a message, a CRL or an OCSP response.
bool SerialNumberCorresponds(const TVrX509Certificate* Certificate, const ByteArray& Serial);
// Big-endian integers equal, one of them allowed one extra leading zero byte.
bool CompareInt32Mem(const void* A, int32_t SizeA, const void* B, int32_t SizeB);

}  // namespace vr
