// The built-in symmetric cipher worker: modes of operation (ECB, CBC, CTR, whole-block CFB and the
// authenticated GCM and CCM of builtin_aead.cpp), paddings, buffering of partial blocks across Update
// calls, size estimates, progress and the one-shot buffer and stream forms. Each cipher is a subclass
// that supplies the key schedule and the raw block or stream function through the virtual hooks.
//
// Blocks travel to the cipher as 32-bit words, word k = block bytes 4k..4k+3 read little-endian.
//
// Subclass contract: call the constructor with the mode (and StreamCipher = true for stream ciphers),
// then set FBlockSize (8 or 16) and, where fixed, FKeySize; FTagSize follows the block size given here
// (0 for block ciphers until the caller sets it). Override SetKeyMaterial to check the cipher's own
// lengths and then call the base. Inside a subclass the free routines of primitives/ that share a name
// with a member (Encrypt, ExpandKeyForEncryption, ...) must be called as vr::Name.
#pragma once

#include <cstdint>

#include "signing/crypto/primitives/ghash.h"
#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/errors.h"
#include "signing/foundation/core/object.h"
#include "signing/foundation/core/progress.h"

namespace vr {

class TVrCustomCryptoKey;
class TStream;

// The worker's own numbering; the provider and the front end number modes differently (CCM precedes
// GCM here) and translate through their converters, never by casting.
enum class TSgBuiltInSymmetricCryptoMode : int32_t {
    cmDefault = 0,
    cmECB = 1,
    cmCBC = 2,
    cmCTR = 3,
    cmCFB8 = 4,  // whole-block feedback (CFB-64 / CFB-128), not 8-bit segments
    cmCCM = 5,
    cmGCM = 6,
    cmAEADChaCha20Poly1305 = 7,
};
enum class TSgBuiltInSymmetricCipherPadding : int32_t { cpNone = 0, cpPKCS5 = 1, cpANSIX923 = 2 };
enum class TSgBuiltInSymmetricCryptoOperation : int32_t { coNone = 0, coEncryption = 1, coDecryption = 2 };

namespace SgCryptoProvBuiltInSym {
// Errors of the built-in cipher workers (the symmetric front end has its own class of this name).
class EVrSymmetricCryptoError : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};
}  // namespace SgCryptoProvBuiltInSym

// GHASH and counter state of GCM.
struct TSgGCMContext {
    uint32_t IV0, IV1, IV2, IV3;  // current counter block, as block words
    uint64_t H0, H1;              // hash subkey, bytes 0-7 and 8-15 big-endian
    uint64_t Y0, Y1;              // GHASH accumulator
    uint64_t Ctr0, Ctr1;          // pre-counter block J0
    uint64_t ASize, PSize;        // associated-data and ciphertext bytes
    TGhashKey Key;                // the subkey H and what the GHASH path needs of it
};

class TVrBuiltInSymmetricCrypto;
using TSgSymmetricCryptoProcessingFunction = void (TVrBuiltInSymmetricCrypto::*)(const uint8_t* Buffer,
                                                                                 uint8_t* OutBuffer, int32_t Size);

class TVrBuiltInSymmetricCrypto : public TObject {
public:
    // Stream ciphers run in cmDefault with block size 1; block ciphers take Mode, cmDefault becoming cmCBC.
    explicit TVrBuiltInSymmetricCrypto(TSgBuiltInSymmetricCryptoMode Mode, bool StreamCipher = false);
    // The base forms only refuse: 0x15811 "Unsupported algorithm (%d)" / "(%s)"; ciphers replace them.
    TVrBuiltInSymmetricCrypto(int32_t AlgID, TSgBuiltInSymmetricCryptoMode Mode);
    TVrBuiltInSymmetricCrypto(const ByteArray& AlgOID, TSgBuiltInSymmetricCryptoMode Mode);
    ~TVrBuiltInSymmetricCrypto() override = default;

    // ----- key and cipher hooks -----
    // Checks and keeps the key (not owned; the caller keeps it alive while the worker lives).
    virtual void SetKeyMaterial(TVrCustomCryptoKey* Value);
    virtual void EncryptBlock8(uint32_t& B0, uint32_t& B1);
    virtual void EncryptBlock16(uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3);
    virtual void DecryptBlock8(uint32_t& B0, uint32_t& B1);
    virtual void DecryptBlock16(uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3);
    virtual void EncryptStreamBlock(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size);
    virtual void DecryptStreamBlock(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size);
    virtual void ExpandKeyForEncryption();
    virtual void ExpandKeyForDecryption();
    virtual bool GetIsStreamCipher() const;

    // Class-level answers of the base (ciphers hide them with their own static functions).
    static bool IsAlgorithmSupported(int32_t AlgID);
    static bool IsAlgorithmSupported(int32_t AlgID, int32_t MacAlgID);
    static bool IsAlgorithmSupported(const ByteArray& OID);
    static bool StreamCipher();
    static void GetDefaultKeyAndBlockLengths(int32_t AlgID, int32_t& KeyLen, int32_t& BlockLen);
    static void GetDefaultKeyAndBlockLengths(const ByteArray& OID, int32_t& KeyLen, int32_t& BlockLen);

    // ----- one message: Initialize, Update..., Finalize -----
    virtual void InitializeEncryption();
    virtual void InitializeDecryption();
    // OutSize is in-out (room on entry, bytes written on return). A null OutBuffer or OutSize 0 is a size
    // query that changes nothing (answers at least 1); InSize 0 answers 0.
    void EncryptUpdate(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize);
    void DecryptUpdate(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize);
    virtual void FinalizeEncryption(void* OutBuffer, int32_t& OutSize);
    // In GCM and CCM a tag mismatch sets OutSize to -1 and writes nothing.
    virtual void FinalizeDecryption(void* OutBuffer, int32_t& OutSize);

    // ----- whole messages -----
    void Encrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize);
    void Decrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize);
    // From the input position to its end.
    void Encrypt(TStream& InStream, TStream& OutStream);
    // InCount bytes from the input position, or to its end when 0.
    void Decrypt(TStream& InStream, TStream& OutStream, int64_t InCount);

    int64_t EstimatedOutputSize(int64_t InSize, bool Encrypting);
    // False when the progress handler asked to cancel.
    bool DoProgress(int64_t Total, int64_t Current);

    // ----- properties -----
    TVrCustomCryptoKey* KeyMaterial() const { return FKeyMaterial; }
    bool AssociatedData() const { return FAssociatedData; }
    void SetAssociatedData(bool Value);
    int64_t AssociatedDataSize() const { return FAssociatedDataSize; }
    void SetAssociatedDataSize(int64_t Value) { FAssociatedDataSize = Value; }
    int64_t PayloadSize() const { return FPayloadSize; }
    void SetPayloadSize(int64_t Value) { FPayloadSize = Value; }
    const ByteArray& Nonce() const { return FNonce; }
    void SetNonce(const ByteArray& Value) { FNonce = Value; }
    int32_t TagSize() const { return FTagSize; }
    void SetTagSize(int32_t Value) { FTagSize = Value; }
    TSgBuiltInSymmetricCryptoMode Mode() const { return FMode; }
    int32_t BlockSize() const { return FBlockSize; }
    int32_t KeySize() const { return FKeySize; }
    TSgBuiltInSymmetricCipherPadding Padding() const { return FPadding; }
    void SetPadding(TSgBuiltInSymmetricCipherPadding Value) { FPadding = Value; }
    bool CTRLittleEndian() const { return FCTRLittleEndian; }
    void SetCTRLittleEndian(bool Value) { FCTRLittleEndian = Value; }
    bool IsStreamCipher() const { return GetIsStreamCipher(); }
    const TSgProgressEvent& OnProgress() const { return FOnProgress; }
    void SetOnProgress(TSgProgressEvent Value) { FOnProgress = std::move(Value); }
    const ByteArray& OID() const { return FOID; }
    TSgBuiltInSymmetricCryptoOperation Operation() const { return FOperation; }

    // Block-word helpers.
    static void BlockToUInts8(const uint8_t* Block, uint32_t& B0, uint32_t& B1);
    static void BlockToUints16(const uint8_t* Block, uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3);
    static void UIntsToBlock8(uint32_t B0, uint32_t B1, uint8_t* Block);
    static void UIntsToBlock16(uint32_t B0, uint32_t B1, uint32_t B2, uint32_t B3, uint8_t* Block);
    // Encrypts one 16-byte block given as two halves (bytes 0-7 and 8-15, big-endian numbers).
    void EncryptBlock(uint64_t& Hi, uint64_t& Lo);
    // One block of the cipher's block size (8 or 16) from Block into Out; other sizes do nothing.
    void EncryptBlockArr(const ByteArray& Block, ByteArray& Out);

protected:
    // ----- processing functions (Buffer, OutBuffer, Size) -----
    virtual void InternalEncryptECB8(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size);
    virtual void InternalEncryptECB16(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size);
    virtual void InternalEncryptCBC8(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size);
    virtual void InternalEncryptCBC16(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size);
    virtual void InternalEncryptCTR8(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size);
    virtual void InternalEncryptCTR16(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size);
    virtual void InternalEncryptCFB88(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size);
    virtual void InternalEncryptCFB816(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size);
    virtual void InternalEncryptGCM(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size);
    virtual void InternalEncryptCCM(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size);
    virtual void InternalDecryptECB8(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size);
    virtual void InternalDecryptECB16(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size);
    virtual void InternalDecryptCBC8(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size);
    virtual void InternalDecryptCBC16(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size);
    virtual void InternalDecryptCFB88(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size);
    virtual void InternalDecryptCFB816(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size);
    virtual void InternalDecryptGCM(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size);
    virtual void InternalDecryptCCM(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size);
    // Whole runs of 16-byte blocks, one call per buffer. The base takes them block by block through
    // the block hooks; a cipher with a whole-buffer form replaces them. Vector and Counter are FVector's
    // bytes, left as the next block needs them; the counter follows FCTRLittleEndian.
    virtual void EncryptBlocks16(const uint8_t* In, uint8_t* Out, int32_t Blocks);
    virtual void DecryptBlocks16(const uint8_t* In, uint8_t* Out, int32_t Blocks);
    virtual void EncryptBlocksCBC16(uint8_t* Vector, const uint8_t* In, uint8_t* Out, int32_t Blocks);
    virtual void DecryptBlocksCBC16(uint8_t* Vector, const uint8_t* In, uint8_t* Out, int32_t Blocks);
    virtual void EncryptBlocksCTR16(uint8_t* Counter, const uint8_t* In, uint8_t* Out, int32_t Blocks);
    // GCM's counter mode: Counter's last four bytes count big-endian modulo 2^32 (builtin_aead.cpp holds
    // the base, counter blocks batched through EncryptBlocks16).
    virtual void EncryptBlocksInc32_16(uint8_t* Counter, const uint8_t* In, uint8_t* Out, int32_t Blocks);
    virtual void InitializeGCM();
    virtual void InitializeCCM();

    // ----- fields -----
    TVrCustomCryptoKey* FKeyMaterial = nullptr;
    TSgBuiltInSymmetricCryptoMode FMode = TSgBuiltInSymmetricCryptoMode::cmDefault;
    bool FAssociatedData = false;
    ByteArray FNonce;
    TSgGCMContext FGCMCtx{};
    ByteArray FAEADY;
    ByteArray FAEADCtr0;
    int64_t FAEADASize = 0;
    int64_t FAEADPSize = 0;
    int64_t FAssociatedDataSize = 0;
    int64_t FPayloadSize = 0;
    int32_t FTagSize = 0;
    TSgBuiltInSymmetricCryptoOperation FOperation = TSgBuiltInSymmetricCryptoOperation::coNone;
    bool FCTRLittleEndian = false;
    TSgSymmetricCryptoProcessingFunction FInternalEncryptFunction = nullptr;
    TSgSymmetricCryptoProcessingFunction FInternalDecryptFunction = nullptr;
    int32_t FKeySize = 0;
    int32_t FBlockSize = 0;
    TSgBuiltInSymmetricCipherPadding FPadding = TSgBuiltInSymmetricCipherPadding::cpNone;
    ByteArray FVector;
    int32_t FBytesLeft = 0;
    ByteArray FTail;
    ByteArray FPadBytes;
    ByteArray FOID;
    TSgProgressEvent FOnProgress;

private:
    friend struct SymmetricEngineAccess;
    bool FStreamCipher = false;

    void Dispatch(bool Encrypting);
    void CheckVector() const;
    void Process(TSgSymmetricCryptoProcessingFunction Fn, const uint8_t* In, uint8_t* Out, int32_t Size);
    void Update(bool Encrypting, const uint8_t* In, int32_t InSize, uint8_t* Out, int32_t& OutSize);
    void FinalizeBlockModes(bool Encrypting, uint8_t* Out, int32_t& OutSize);
    void AddPadding(uint8_t* Block, int32_t Used) const;
    bool IsAEAD() const;
    // Authenticated-mode pieces (builtin_aead.cpp).
    void GHASHUpdate(const uint8_t* Block);
    void GCMCounterBlock(uint8_t* KeyStream);
    // Blocks whole blocks: counter blocks made and encrypted in batches, XORed into Out.
    void GCMKeyStreamBlocks(const uint8_t* In, uint8_t* Out, int32_t Blocks);
    void CCMInc24(uint8_t* Block);
    void CCMEncryptBlockInPlace(uint8_t* Block);
    void FinalizeEncryptionGCM(uint8_t* Out, int32_t& OutSize);
    void FinalizeDecryptionGCM(uint8_t* Out, int32_t& OutSize);
    void FinalizeEncryptionCCM(uint8_t* Out, int32_t& OutSize);
    void FinalizeDecryptionCCM(uint8_t* Out, int32_t& OutSize);
    void EndAssociatedData();
};

}  // namespace vr
