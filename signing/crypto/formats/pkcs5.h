// PKCS#5 password-based encryption (RFC 8018): PBES1 with PBKDF1, PBES2 with PBKDF2 over an HMAC, the
// schemes read from an AlgorithmIdentifier (OID plus DER parameters) or set up for writing, and the
// pass-phrase byte forms shared by the key-file readers.
#pragma once

#include <cstdint>

#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/errors.h"
#include "signing/foundation/core/object.h"

namespace vr {

class EVrPKCS5Error : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};
class EVrPKCS5UnsupportedError : public EVrPKCS5Error {
public:
    using EVrPKCS5Error::EVrPKCS5Error;
};
class EVrPKCS5InternalError : public EVrPKCS5Error {
public:
    using EVrPKCS5Error::EVrPKCS5Error;
};
class EVrPKCS5InvalidParameterError : public EVrPKCS5Error {
public:
    using EVrPKCS5Error::EVrPKCS5Error;
};
// Raised by Decrypt when the padding of the decrypted data is not valid: the usual sign of a wrong
// password.
class EVrPKCS5InvalidPasswordError : public EVrPKCS5Error {
public:
    using EVrPKCS5Error::EVrPKCS5Error;
};

inline constexpr int32_t kPKCS5ErrorUnsupported = 7169;  // 0x1C01
inline constexpr int32_t ALG_PBES1 = 0x7241;
inline constexpr int32_t ALG_PBKDF1 = 0x7251;
// A key file names its own iteration count: above this a crafted file would keep the program busy for
// minutes, so such counts are refused (ordinary files use 2048 to a few hundred thousand).
inline constexpr int32_t kMaxPBEIterationCount = 10000000;

enum class TSgPKCS5Version : int32_t { sgP5v1 = 0, sgP5v2 = 1 };

// The byte forms a pass phrase is tried in when a file is opened: its UTF-8 bytes first (what OpenSSL
// and other tools use), then the low 8 bits of each UTF-16 unit (what older files of ours used). The
// second form is left out when it equals the first, so an ASCII pass phrase gives one form.
ArrayOfByteArray PassphraseByteForms(const String& Passphrase);

class TVrPKCS5PBE : public TObject {
public:
    // Reading form: the scheme named by OID (a PBES1 identifier or id-PBES2) with its DER parameters.
    TVrPKCS5PBE(const ByteArray& OID, const ByteArray& Params);
    // Writing form: PBES2 (PBKDF2 with HMAC-SHA1) when UseNewVersion, else PBES1 with SHA-1; a fresh
    // random salt (and IV), 2048 iterations. HashAlg is not used.
    TVrPKCS5PBE(int32_t StreamAlg, int32_t HashAlg, bool UseNewVersion);
    ~TVrPKCS5PBE() override;
    TVrPKCS5PBE(const TVrPKCS5PBE&) = delete;
    TVrPKCS5PBE& operator=(const TVrPKCS5PBE&) = delete;

    // OutSize 0 or a null OutBuffer asks for the size (InSize + 32, or InSize for Decrypt).
    // Text passwords: Encrypt uses the UTF-8 bytes; Decrypt tries each of PassphraseByteForms.
    void Encrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize, const String& Password);
    void Decrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize, const String& Password);
    // The same with the password bytes as they are.
    void EncryptBytes(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize,
                      const ByteArray& Password);
    void DecryptBytes(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize,
                      const ByteArray& Password);
    // ceil(Bits / 8) bytes from the UTF-8 password, by the object's derivation function.
    ByteArray DeriveKey(const String& Password, int32_t Bits);

    static bool IsPRFSupported(int32_t Alg);
    static bool IsAlgorithmSupported(int32_t Alg);
    static bool IsAlgorithmSupported(const ByteArray& OID);
    static int32_t GetAlgorithmByOID(const ByteArray& OID);

    int32_t Algorithm() const { return FAlgorithm; }
    TSgPKCS5Version Version() const { return FVersion; }
    const ByteArray& EncryptionAlgorithmOID() const { return FEncryptionAlgorithm; }
    // Always describes what Encrypt does: changing salt, count or PRF writes the parameters again.
    const ByteArray& EncryptionAlgorithmParams() const { return FEncryptionAlgorithmParams; }
    const ByteArray& Salt() const { return FSalt; }
    void SetSalt(const ByteArray& Value);
    int32_t IterationCount() const { return FIterationCount; }
    void SetIterationCount(int32_t Value);
    int32_t PseudoRandomFunction() const { return FPseudoRandomFunction; }
    void SetPseudoRandomFunction(int32_t Value);
    int32_t KeyLength() const { return FKeyLength; }
    const ByteArray& IV() const { return FIV; }
    const ByteArray& SymmetricAlgorithmOID() const { return FSymmetricAlgorithm; }

private:
    void ReadPBES1Params(const ByteArray& Params);
    void ReadPBES2Params(const ByteArray& Params);
    void ReadPBKDF2Params(const ByteArray& Params);
    void ReadCipherParams(const ByteArray& OID, const ByteArray& Params);
    void WriteParams();
    ByteArray DeriveKeyKDF1(const ByteArray& Password, int32_t Length);
    ByteArray DeriveKeyKDF2(const ByteArray& Password, int32_t Length);
    void CheckIterationCount() const;
    void RunCipher(bool Encrypting, const ByteArray& Key, const ByteArray& IV, const void* InBuffer, int32_t InSize,
                   void* OutBuffer, int32_t& OutSize);

    int32_t FAlgorithm = 0x7FFF;
    int32_t FKeyLength = 0;
    int32_t FIterationCount = 0;
    ByteArray FSalt;
    int32_t FKeyDerivationFunction = 0;
    int32_t FPseudoRandomFunction = 0;
    int32_t FPseudoRandomFunctionSize = 0;
    int32_t FHashFunction = 0x7FFF;
    int32_t FIndex = -1;
    ByteArray FIV;
    ByteArray FEncryptionAlgorithm;
    ByteArray FEncryptionAlgorithmParams;
    ByteArray FSymmetricAlgorithm;
    TSgPKCS5Version FVersion = TSgPKCS5Version::sgP5v1;
    int32_t FRC2KeyBits = 0;  // effective key bits read from RC2-CBC parameters
};

}  // namespace vr
