// The cipher workers of the built-in provider: AES, DES, triple DES, RC2 and RC4 on the shared engine.
// Each adds its identifiers, lengths, key and IV checks, key schedule and block or stream function.
#pragma once

#include <cstdint>

#include "signing/crypto/builtin/builtin_cipher_engine.h"
#include "signing/crypto/primitives/aes.h"
#include "signing/crypto/primitives/des.h"
#include "signing/crypto/primitives/rc2.h"
#include "signing/crypto/primitives/rc4.h"

namespace vr {

// Supplies one worker class per cipher, each fitting its key schedule and its block or stream
// function into the shared engine through overrides. A worker is built for a mode, is given its
// key through SetKeyMaterial, and must have the schedule expanded for the wanted direction before
// a block is processed. The schedules are members that the block functions depend on, so one
// object holds one key and one direction at a time. The static functions answer questions about
// identifiers and default lengths before a worker exists.
class TVrBuiltInAESSymmetricCrypto : public TVrBuiltInSymmetricCrypto {
public:
    TVrBuiltInAESSymmetricCrypto(int32_t AlgID, TSgBuiltInSymmetricCryptoMode Mode);
    TVrBuiltInAESSymmetricCrypto(const ByteArray& AlgOID, TSgBuiltInSymmetricCryptoMode Mode);
    explicit TVrBuiltInAESSymmetricCrypto(TSgBuiltInSymmetricCryptoMode Mode);

    void SetKeyMaterial(TVrCustomCryptoKey* Value) override;
    // The 16-byte block travels as four 32-bit words and the result replaces them in place, so a
    // caller that still needs the input must copy it first.
    void EncryptBlock16(uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3) override;
    void DecryptBlock16(uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3) override;
    void ExpandKeyForEncryption() override;
    void ExpandKeyForDecryption() override;

    static bool IsAlgorithmSupported(int32_t AlgID);
    static bool IsAlgorithmSupported(int32_t AlgID, int32_t MacAlgID);
    static bool IsAlgorithmSupported(const ByteArray& OID);
    static void GetDefaultKeyAndBlockLengths(int32_t AlgID, int32_t& KeyLen, int32_t& BlockLen);
    static void GetDefaultKeyAndBlockLengths(const ByteArray& OID, int32_t& KeyLen, int32_t& BlockLen);

protected:
    // Whole buffers go to the primitives' multi-block forms in one call.
    void EncryptBlocks16(const uint8_t* In, uint8_t* Out, int32_t Blocks) override;
    void DecryptBlocks16(const uint8_t* In, uint8_t* Out, int32_t Blocks) override;
    // In CBC the last ciphertext block of one run is the vector for the next, which is why Vector
    // is writable.
    void EncryptBlocksCBC16(uint8_t* Vector, const uint8_t* In, uint8_t* Out, int32_t Blocks) override;
    // Each plaintext block depends on the ciphertext block before it, so when In and Out are the
    // same buffer that ciphertext has to be kept before it is overwritten.
    void DecryptBlocksCBC16(uint8_t* Vector, const uint8_t* In, uint8_t* Out, int32_t Blocks) override;
    // Counter mode encrypts the counter and XORs the result with the data in both directions. It
    // therefore needs the encryption schedule even when the message is being decrypted.
    void EncryptBlocksCTR16(uint8_t* Counter, const uint8_t* In, uint8_t* Out, int32_t Blocks) override;
    // Kept apart from the CTR form because the inc32 step of GCM wraps the last 32 bits alone: a
    // counter ending in FFFFFFFF goes on to 00000000 with no carry into the other 12 bytes.
    void EncryptBlocksInc32_16(uint8_t* Counter, const uint8_t* In, uint8_t* Out, int32_t Blocks) override;

private:
    enum class TScheduleState : uint8_t { None, Encryption, Decryption };
    const uint32_t* RoundKeys() const;
    // AES uses 10, 12 or 14 rounds for keys of 16, 24 or 32 bytes.
    int Rounds() const;
    // True when the schedule already in place was expanded from this key for this direction.
    bool ScheduleCurrent(const ByteArray& Key, TScheduleState State) const;
    // Belongs right after an expansion. Recording a key that was not expanded would let
    // ScheduleCurrent accept round keys of another key or direction.
    void KeepSchedule(const ByteArray& Key, TScheduleState State);

    // AES needs one round key more than it has rounds, so the three key sizes take 44, 52 or 60
    // words and have separate types. RoundKeys gives the block functions one pointer type for all
    // of them.
    TAESExpandedKey128 FKey128{};
    TAESExpandedKey192 FKey192{};
    TAESExpandedKey256 FKey256{};
    // Each message starts with an Initialize call; the schedule is expanded again only when the key's
    // bytes or the direction changed since the last one.
    ByteArray FScheduledKey;
    // None marks an object that has no schedule to reuse yet.
    TScheduleState FScheduleState = TScheduleState::None;

public:
    ~TVrBuiltInAESSymmetricCrypto() override;
};

class TVrBuiltInDESSymmetricCrypto : public TVrBuiltInSymmetricCrypto {
public:
    TVrBuiltInDESSymmetricCrypto(int32_t AlgID, TSgBuiltInSymmetricCryptoMode Mode);
    TVrBuiltInDESSymmetricCrypto(const ByteArray& AlgOID, TSgBuiltInSymmetricCryptoMode Mode);
    explicit TVrBuiltInDESSymmetricCrypto(TSgBuiltInSymmetricCryptoMode Mode);

    void SetKeyMaterial(TVrCustomCryptoKey* Value) override;
    // DES works on 8-byte blocks, passed as two 32-bit words that are replaced by the result.
    void EncryptBlock8(uint32_t& B0, uint32_t& B1) override;
    void DecryptBlock8(uint32_t& B0, uint32_t& B1) override;
    void ExpandKeyForEncryption() override;
    void ExpandKeyForDecryption() override;

    static bool IsAlgorithmSupported(int32_t AlgID);
    static bool IsAlgorithmSupported(int32_t AlgID, int32_t MacAlgID);
    static bool IsAlgorithmSupported(const ByteArray& OID);
    static void GetDefaultKeyAndBlockLengths(int32_t AlgID, int32_t& KeyLen, int32_t& BlockLen);
    static void GetDefaultKeyAndBlockLengths(const ByteArray& OID, int32_t& KeyLen, int32_t& BlockLen);

private:
    // Both directions share this one schedule, so expanding for one replaces what was expanded for
    // the other.
    TDESExpandedKey FKey{};
};

class TVrBuiltIn3DESSymmetricCrypto : public TVrBuiltInSymmetricCrypto {
public:
    TVrBuiltIn3DESSymmetricCrypto(int32_t AlgID, TSgBuiltInSymmetricCryptoMode Mode);
    TVrBuiltIn3DESSymmetricCrypto(const ByteArray& AlgOID, TSgBuiltInSymmetricCryptoMode Mode);
    explicit TVrBuiltIn3DESSymmetricCrypto(TSgBuiltInSymmetricCryptoMode Mode);

    void SetKeyMaterial(TVrCustomCryptoKey* Value) override;
    // Triple DES encrypts with the first key, decrypts with the second and encrypts with the
    // third. With three equal keys this equals single DES.
    void EncryptBlock8(uint32_t& B0, uint32_t& B1) override;
    void DecryptBlock8(uint32_t& B0, uint32_t& B1) override;
    void ExpandKeyForEncryption() override;
    void ExpandKeyForDecryption() override;

    static bool IsAlgorithmSupported(int32_t AlgID);
    static bool IsAlgorithmSupported(int32_t AlgID, int32_t MacAlgID);
    static bool IsAlgorithmSupported(const ByteArray& OID);
    static void GetDefaultKeyAndBlockLengths(int32_t AlgID, int32_t& KeyLen, int32_t& BlockLen);
    static void GetDefaultKeyAndBlockLengths(const ByteArray& OID, int32_t& KeyLen, int32_t& BlockLen);

private:
    // One schedule for each of the three DES passes; all three have to be expanded for the same
    // overall direction.
    TDESExpandedKey FKey1{};
    TDESExpandedKey FKey2{};
    TDESExpandedKey FKey3{};
};

class TVrBuiltInRC2SymmetricCrypto : public TVrBuiltInSymmetricCrypto {
public:
    TVrBuiltInRC2SymmetricCrypto(int32_t AlgID, TSgBuiltInSymmetricCryptoMode Mode);
    TVrBuiltInRC2SymmetricCrypto(const ByteArray& AlgOID, TSgBuiltInSymmetricCryptoMode Mode);
    explicit TVrBuiltInRC2SymmetricCrypto(TSgBuiltInSymmetricCryptoMode Mode);

    void SetKeyMaterial(TVrCustomCryptoKey* Value) override;
    void EncryptBlock8(uint32_t& B0, uint32_t& B1) override;
    void DecryptBlock8(uint32_t& B0, uint32_t& B1) override;
    void ExpandKeyForEncryption() override;
    void ExpandKeyForDecryption() override;

    static bool IsAlgorithmSupported(int32_t AlgID);
    static bool IsAlgorithmSupported(int32_t AlgID, int32_t MacAlgID);
    static bool IsAlgorithmSupported(const ByteArray& OID);
    static void GetDefaultKeyAndBlockLengths(int32_t AlgID, int32_t& KeyLen, int32_t& BlockLen);
    static void GetDefaultKeyAndBlockLengths(const ByteArray& OID, int32_t& KeyLen, int32_t& BlockLen);

private:
    // RC2 decrypts by walking the same expanded key backwards, so a single table can serve both
    // directions.
    TRC2ExpandedKey FKey{};
};

class TVrBuiltInRC4SymmetricCrypto : public TVrBuiltInSymmetricCrypto {
public:
    TVrBuiltInRC4SymmetricCrypto(int32_t AlgID, TSgBuiltInSymmetricCryptoMode Mode);
    TVrBuiltInRC4SymmetricCrypto(const ByteArray& AlgOID, TSgBuiltInSymmetricCryptoMode Mode);
    explicit TVrBuiltInRC4SymmetricCrypto(TSgBuiltInSymmetricCryptoMode Mode);

    void SetKeyMaterial(TVrCustomCryptoKey* Value) override;
    // RC4 XORs the data with a keystream, so any Size works without padding, and splitting a
    // message over several calls gives the same bytes as one call.
    void EncryptStreamBlock(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size) override;
    void DecryptStreamBlock(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size) override;
    void ExpandKeyForEncryption() override;
    void ExpandKeyForDecryption() override;
    // The block cipher workers above do not override these two. RC4 takes no IV and its state
    // moves with each byte, so a new message must not continue from where the last one stopped.
    void InitializeEncryption() override;
    void InitializeDecryption() override;

    static bool IsAlgorithmSupported(int32_t AlgID);
    static bool IsAlgorithmSupported(int32_t AlgID, int32_t MacAlgID);
    static bool IsAlgorithmSupported(const ByteArray& OID);
    static bool StreamCipher() { return true; }
    static void GetDefaultKeyAndBlockLengths(int32_t AlgID, int32_t& KeyLen, int32_t& BlockLen);
    static void GetDefaultKeyAndBlockLengths(const ByteArray& OID, int32_t& KeyLen, int32_t& BlockLen);

    int32_t SkipKeystreamBytes() const { return FSkipKeyStreamBytes; }
    // Only stores the number and leaves FContext alone, so it does not move a keystream that is
    // already running. Both sides of an exchange must use the same value.
    void SetSkipKeystreamBytes(int32_t Value) { FSkipKeyStreamBytes = Value; }

private:
    void SkipKeystream();

    int32_t FSkipKeyStreamBytes = 0;
    // Unlike a block cipher schedule, this state changes as data is processed.
    TRC4Context FContext{};
};

}  // namespace vr
