// RSA on big-endian byte buffers: PKCS#1 v1.5 signatures and encryption, the CRT private-key operation
// with optional base blinding, OAEP, PSS, MGF1, key generation and the PKCS#1 / SubjectPublicKeyInfo
// key blobs (RFC 8017).
//
// Conventions of every routine here:
// - Integers travel as unsigned big-endian byte strings; leading zero bytes (a DER sign byte) are
//   allowed on input. k is the modulus length in bytes without its leading zero bytes.
// - Output buffers follow one size protocol: the caller passes the buffer and its capacity in the var
//   size; a capacity that is too small gives False with the needed size stored (nothing computed).
//   On success the var size receives the bytes written.
// - Bad input, bad padding and failed checks give False; only the big-integer arithmetic raises
//   (EVrMathException "Number too large" and friends) and the errors named at a routine.
// - The private key blob is a DER RSAPrivateKey. The private-key operation needs the full nine-field
//   form (version, n, e, d, p, q, dP, dQ, qInv) and uses the CRT.
#pragma once

#include <cstdint>
#include <memory>

#include "signing/foundation/core/bytes.h"
#include "signing/foundation/bigint/lint.h"
#include "signing/foundation/core/object.h"
#include "signing/foundation/core/progress.h"
#include "signing/foundation/core/shared_resource.h"

namespace vr {

// The blinding pair of one RSA key: VI = r^(-e) mod n goes on the input before the private exponent,
// VF = r mod n takes it off afterwards. Each pair handed out is squared for the next operation, so
// only the first one costs an inversion. One object may serve several threads.
class TVrRSAAntiTimingParams : public TObject {
public:
    TVrRSAAntiTimingParams();
    ~TVrRSAAntiTimingParams() override;
    TVrRSAAntiTimingParams(const TVrRSAAntiTimingParams&) = delete;
    TVrRSAAntiTimingParams& operator=(const TVrRSAAntiTimingParams&) = delete;

    // Stores the key's modulus and public exponent; the next pair is prepared afresh for them.
    void Init(const ByteArray& RSAM, const ByteArray& RSAE);
    // Back to the uninitialised state.
    void Reset();
    // Copies the current pair into VI and VF (created by the caller) and advances it. Raises
    // EVozavaRavazudeError 0x202 when Init was never called.
    void GetNextBlindingPair(PLInt VI, PLInt VF);

    bool Initialized() const { return FInitialized; }
    bool Prepared() const { return FPrepared; }

private:
    void PrepareBlindingPair();
    void UpdateBlindingPair();

    PLInt FVI = nullptr;
    PLInt FVF = nullptr;
    // n and the context of its products, kept for the squarings of the pair.
    LIntOwner FN;
    std::unique_ptr<TLMModMulContext> FProducts;
    ByteArray FRSAE;
    ByteArray FRSAM;
    bool FInitialized = false;
    bool FPrepared = false;
    TVrSharedResource FSharedResource;
};

// The parsed form of a full PKCS#1 RSAPrivateKey: the numbers a signature needs, decoded once and kept
// by the key that owns the blob, so signing does not decode the blob again every time. The numbers are
// wiped when the object goes. Read-only once loaded; any number of threads may sign with it.
class TVrRSAPrivateKey {
public:
    TVrRSAPrivateKey() = default;
    TVrRSAPrivateKey(const TVrRSAPrivateKey&) = delete;
    TVrRSAPrivateKey& operator=(const TVrRSAPrivateKey&) = delete;

    // Decodes the nine INTEGERs of an RSAPrivateKey; false (and empty) when the blob is not one.
    bool Load(const void* Blob, int32_t BlobSize);
    // Loaded from nine INTEGER contents (index 0 the version), as ReadFullBlob gives them.
    void Load(const ByteArray (&Fields)[9]);
    bool Loaded() const { return FN != nullptr; }
    // True when Blob is the blob this was loaded from (compared by its SHA-256 digest).
    bool SameBlob(const void* Blob, int32_t BlobSize) const;

    int32_t ModulusLength() const { return FModulusLength; }
    PLInt N() const { return FN.get(); }
    PLInt E() const { return FE.get(); }
    PLInt P() const { return FP.get(); }
    PLInt Q() const { return FQ.get(); }
    PLInt DP() const { return FDP.get(); }
    PLInt DQ() const { return FDQ.get(); }
    PLInt QInv() const { return FQInv.get(); }
    // What every signature would otherwise build again: the contexts of p and q, and the one of n for
    // the blinding products (each built on its first use; wiped with the key).
    const TLMCRTContexts& PrimeContexts() const { return *FPrimes; }
    const TLMModMulContext& ModulusProducts() const { return *FModulus; }

private:
    void Clear();

    LIntOwner FN, FE, FP, FQ, FDP, FDQ, FQInv;
    // Declared after the numbers they point into, so they go first.
    std::unique_ptr<TLMCRTContexts> FPrimes;
    std::unique_ptr<TLMModMulContext> FModulus;
    int32_t FModulusLength = 0;
    ByteArray FBlobDigest;
};

inline constexpr int32_t kRSAErrorNotImplemented = 0x201;
inline constexpr int32_t kRSAErrorAntiTimingNotInitialized = 0x202;

namespace SgRSA {

// ----- PKCS#1 v1.5 ------------------------------------------------------------------------------------

// Block type 01 signature of the given bytes (the caller adds the DigestInfo, see EncodeDigestInfo)
// with the CRT private-key operation. Every new signature is checked with the public exponent before
// it is returned: a computation fault (a damaged CRT value, a glitch) gives False and never a faulty
// signature, which would give away the key's factors.
bool Sign(const void* Hash, int32_t HashSize, const void* Blob, int32_t BlobSize, void* Signature,
          int32_t& SignatureSize, TVrRSAAntiTimingParams* AT = nullptr);
// The same with the key already parsed.
bool Sign(const void* Hash, int32_t HashSize, const TVrRSAPrivateKey& Key, void* Signature, int32_t& SignatureSize,
          TVrRSAAntiTimingParams* AT = nullptr);

// True when the signature, exactly k bytes long (no leading zero byte dropped or added), opens with
// the public key to exactly 00 01 FF.. 00 Hash (at least eight FF bytes), the whole block compared.
bool ValidateSignature(const void* Hash, int32_t HashSize, const void* Modulus, int32_t ModulusSize,
                       const void* Exponent, int32_t ExponentSize, const void* Signature, int32_t SignatureSize);
// The same with n and e taken from a private key blob.
bool ValidateSignature(const void* Hash, int32_t HashSize, const void* Blob, int32_t BlobSize, const void* Signature,
                       int32_t SignatureSize);
// The same with n and e of a parsed private key, on the key's kept context of n.
bool ValidateSignature(const void* Hash, int32_t HashSize, const TVrRSAPrivateKey& Key, const void* Signature,
                       int32_t SignatureSize);

// The DER DigestInfo of RFC 8017 section 9.2: SEQUENCE { SEQUENCE { OID, NULL }, OCTET STRING Hash }.
// HashOID, when not empty, replaces the identifier of HashAlgorithm. Empty when the hash has no
// identifier or the hash size does not match the algorithm's digest size.
ByteArray EncodeDigestInfo(int32_t HashAlgorithm, const ByteArray& Hash, const ByteArray& HashOID = {});

// Signature verification by re-encoding: the expected DigestInfo for the caller's hash algorithm is
// built and the whole recovered block must equal it. No hash is taken from the signature, no other
// parameters than NULL and no other block form pass.
bool ValidatePKCS1Signature(int32_t HashAlgorithm, const ByteArray& Hash, const ByteArray& Modulus,
                            const ByteArray& Exponent, const ByteArray& Signature, const ByteArray& HashOID = {});
// The SSL 3 scheme signs the 36 bytes MD5 || SHA-1 bare, without a DigestInfo.
inline constexpr int32_t kSSL3HashSize = 36;
bool ValidateSSL3Signature(const ByteArray& Hash, const ByteArray& Modulus, const ByteArray& Exponent,
                           const ByteArray& Signature);

// Block type 02 encryption; the output is the integer without leading zero bytes.
bool Encrypt(const void* Input, int32_t InputSize, const void* Modulus, int32_t ModulusSize, const void* Exponent,
             int32_t ExponentSize, void* Output, int32_t& OutputSize);
// Exponentiation with the given exponent, then removal of the block type 01/02 padding (also the
// 0x60 .. 0xBC form).
bool Decrypt(const void* Input, int32_t InputSize, const void* Modulus, int32_t ModulusSize, const void* Exponent,
             int32_t ExponentSize, void* Output, int32_t& OutputSize, TVrRSAAntiTimingParams* AT = nullptr);
// CRT private-key operation, then removal of the padding.
bool Decrypt(const void* Input, int32_t InputSize, const void* Blob, int32_t BlobSize, void* Output,
             int32_t& OutputSize, TVrRSAAntiTimingParams* AT = nullptr);

// Input^Exponent mod n written as ModulusSize bytes.
bool PerformExponentiation(const void* Modulus, int32_t ModulusSize, const void* Exponent, int32_t ExponentSize,
                           const void* Input, int32_t InputSize, void* Output, int32_t& OutputSize,
                           TVrRSAAntiTimingParams* AT = nullptr);
// The CRT private-key operation without padding.
bool PerformExponentiation(const void* Blob, int32_t BlobSize, const void* Input, int32_t InputSize, void* Output,
                           int32_t& OutputSize, TVrRSAAntiTimingParams* AT = nullptr);

// ----- key blobs --------------------------------------------------------------------------------------

// n, e and d of a blob of 4 to 9 INTEGERs whose version is the single byte 00 (contents as stored).
bool DecodePrivateKey(const void* Blob, int32_t BlobSize, void* M, int32_t& MSize, void* E, int32_t& ESize, void* D,
                      int32_t& DSize);
// All eight values of a nine-field blob.
bool DecodePrivateKey(const void* Blob, int32_t BlobSize, void* M, int32_t& MSize, void* E, int32_t& ESize, void* D,
                      int32_t& DSize, void* P, int32_t& PSize, void* Q, int32_t& QSize, void* E1, int32_t& E1Size,
                      void* E2, int32_t& E2Size, void* U, int32_t& USize);
bool EncodePrivateKey(const void* M, int32_t MSize, const void* E, int32_t ESize, const void* D, int32_t DSize,
                      const void* P, int32_t PSize, const void* Q, int32_t QSize, const void* E1, int32_t E1Size,
                      const void* E2, int32_t E2Size, const void* U, int32_t USize, void* Blob, int32_t& BlobSize);
// The short SEQUENCE { 0, n, e, d }.
bool EncodePrivateKey(const void* M, int32_t MSize, const void* E, int32_t ESize, const void* D, int32_t DSize,
                      void* Blob, int32_t& BlobSize);

// Bare RSAPublicKey (Bare True) or SubjectPublicKeyInfo with rsaEncryption (AlgOID receives it).
bool DecodePublicKey(const void* Blob, int32_t BlobSize, void* M, int32_t& MSize, void* E, int32_t& ESize,
                     ByteArray& AlgOID, bool Bare);
bool EncodePublicKey(const void* M, int32_t MSize, const void* E, int32_t ESize, const ByteArray& AlgOID, void* Blob,
                     int32_t& BlobSize, bool Bare);
// DER INTEGER content of an unsigned value: 00 for an empty value, 00 in front of a top bit.
void FormatIntegerValue(const void* Value, int32_t ValueSize, ByteArray& Result);

// ----- OAEP, PSS, MGF1 --------------------------------------------------------------------------------

// The hash algorithms these routines can compute: the digests of the provider's hash function (MD2,
// MD5, SHA-1, SHA-224/256/384/512 and the 36-byte MD5 and SHA-1 digest of SSL 3).
bool IsRSAHashSupported(int32_t HashAlgorithm);

bool EncryptOAEP(const void* Input, int32_t InputSize, const void* Modulus, int32_t ModulusSize, const void* Exponent,
                 int32_t ExponentSize, const void* Label, int32_t LabelSize, int32_t HashAlgorithm, void* Output,
                 int32_t& OutputSize);
bool DecryptOAEP(const void* Input, int32_t InputSize, const void* Blob, int32_t BlobSize, const void* Label,
                 int32_t LabelSize, int32_t HashAlgorithm, void* Output, int32_t& OutputSize,
                 TVrRSAAntiTimingParams* AT = nullptr);
// RSASP1 with the private exponent (no CRT).
bool SignRSASP1(const void* EncodedMessage, int32_t EncodedMessageSize, const void* Modulus, int32_t ModulusSize,
                const void* PublicExponent, int32_t PublicExponentSize, const void* PrivateExponent,
                int32_t PrivateExponentSize, void* Signature, int32_t& SignatureSize,
                TVrRSAAntiTimingParams* AT = nullptr);
bool VerifyRSAVP1(const void* Signature, int32_t SignatureSize, const void* Modulus, int32_t ModulusSize,
                  const void* PublicExponent, int32_t PublicExponentSize, void* Output, int32_t& OutputSize);
bool EncodePSS(const void* Hash, int32_t HashSize, int32_t HashAlgorithm, int32_t SaltSize, int32_t EmBits,
               void* Output, int32_t& OutputSize);
bool SignPSS(const void* Hash, int32_t HashSize, int32_t HashAlgorithm, int32_t SaltSize, const void* Modulus,
             int32_t ModulusSize, const void* PublicExponent, int32_t PublicExponentSize, const void* PrivateExponent,
             int32_t PrivateExponentSize, void* Signature, int32_t& SignatureSize,
             TVrRSAAntiTimingParams* AT = nullptr);
bool SignPSS(const void* Hash, int32_t HashSize, int32_t HashAlgorithm, int32_t SaltSize, const void* Blob,
             int32_t BlobSize, void* Signature, int32_t& SignatureSize, TVrRSAAntiTimingParams* AT = nullptr);
// The signature must be exactly k bytes long, as for ValidateSignature.
bool VerifyPSS(const void* Hash, int32_t HashSize, int32_t HashAlgorithm, int32_t SaltSize, const void* Modulus,
               int32_t ModulusSize, const void* PublicExponent, int32_t PublicExponentSize, const void* Signature,
               int32_t SignatureSize);
// MGF1 of RFC 8017 appendix B.2.1; empty for an unknown hash or a length of 0.
void MGF1(const void* Seed, int32_t SeedSize, int32_t MaskLength, int32_t HashAlgorithm, ByteArray& Mask);

// ----- key generation and checks ------------------------------------------------------------------------

// A key of 64 x (Bits div 64) bits with e = 65537: n, e, d as whole 32-bit words, and the full blob.
// Short buffers give False with all four needed sizes stored. Progress and Thread go to the prime
// generator, which raises "Mathematical operation canceled" when asked to stop.
bool Generate(int32_t Bits, void* M, int32_t& MSize, void* E, int32_t& ESize, void* D, int32_t& DSize, void* Blob,
              int32_t& BlobSize, void* ProgressData = nullptr, const TSgMathProgressFunc& ProgressFunc = nullptr,
              void* Thread = nullptr);
// There is no platform key generator.
bool ExternalGenerationSupported();
bool ExternalGenerate(int32_t Bits, void* M, int32_t& MSize, void* E, int32_t& ESize, void* D, int32_t& DSize,
                      void* Blob, int32_t& BlobSize, void* ProgressData = nullptr,
                      const TSgMathProgressFunc& ProgressFunc = nullptr, void* Thread = nullptr);
// p and q probable primes, p q = n, and d e = 1 modulo phi(n) or lambda(n).
bool IsValidKey(const void* Blob, int32_t BlobSize);

}  // namespace SgRSA
}  // namespace vr
