// AES, DES, triple DES, RC2 and RC4 workers.
#include "signing/crypto/builtin/builtin_ciphers.h"

#include <string.h>

#include "signing/crypto/provider/crypto_errors.h"
#include "signing/crypto/provider/crypto_key.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/text/string_utils.h"

namespace vr {

using SgCryptoProvBuiltInSym::EVrSymmetricCryptoError;
using SymMode = TSgBuiltInSymmetricCryptoMode;

namespace {

// Supplies the AES, DES, triple DES, RC2 and RC4 workers that plug into the common symmetric
// cipher base class. Their constructors check algorithm and mode and set the block size and, where
// it is fixed, the key size; SetKeyMaterial checks lengths before it hands the key to the base.
// The ExpandKey methods turn FKeyMaterial into round keys or, for RC4, a stream state. The block
// and stream methods work from that state, so expansion for the right direction has to come first.
// Static methods answer by algorithm number or identifier without an instance.
[[noreturn]] void UnsupportedAlg(int32_t AlgID) {
    throw EVrSymmetricCryptoError(ERROR_CP_UNSUPPORTED_ALGORITHM, SUnsupportedAlgorithmInt, AlgID);
}
[[noreturn]] void UnsupportedOID(const ByteArray& OID) {
    throw EVrSymmetricCryptoError(ERROR_CP_UNSUPPORTED_ALGORITHM, SUnsupportedAlgorithmStr, OIDToStr(OID));
}
[[noreturn]] void InvalidMode() { throw EVrSymmetricCryptoError(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidCipherMode); }
[[noreturn]] void InvalidKey() { throw EVrSymmetricCryptoError(ERROR_CP_INVALID_KEY_MATERIAL, SInvalidKeyMaterial); }

// Workers created from an object identifier run CBC only.
SymMode CheckOIDMode(SymMode m) {
    // cmDefault is accepted as another way to ask for CBC; other modes throw.
    if (m != SymMode::cmDefault && m != SymMode::cmCBC) {
        InvalidMode();
    }
    return SymMode::cmCBC;
}

// A missing IV passes, since one may not be needed or set yet; an IV that is present must be
// exactly one block long.
void CheckIV(TVrCustomCryptoKey* Value, size_t blockSize) {
    const ByteArray iv = Value ? Value->GetIV() : ByteArray{};
    if (!iv.empty() && iv.size() != blockSize) {
        InvalidKey();
    }
}

// A null key gives an empty array, which the length checks in the callers then reject like a key
// of wrong size.
ByteArray KeyBytes(TVrCustomCryptoKey* Key) { return Key ? Key->GetValue() : ByteArray{}; }

// The result 0 for an unknown algorithm doubles as the support test in IsAlgorithmSupported.
int32_t AESKeySizeOf(int32_t AlgID) {
    switch (AlgID) {
    case ALG_AES128: return 16;
    case ALG_AES192: return 24;
    case ALG_AES256: return 32;
    default: return 0;
    }
}

// The identifiers compared here are those for CBC, in line with the CBC-only rule for workers
// created this way.
int32_t AESKeySizeOf(const ByteArray& OID) {
    if (CompareContent(OID, OID_AES128_CBC)) return 16;
    if (CompareContent(OID, OID_AES192_CBC)) return 24;
    if (CompareContent(OID, OID_AES256_CBC)) return 32;
    return 0;
}

}  // namespace

// ----- AES -------------------------------------------------------------------------------------------

TVrBuiltInAESSymmetricCrypto::TVrBuiltInAESSymmetricCrypto(int32_t AlgID, SymMode M) : TVrBuiltInSymmetricCrypto(M) {
    if (!IsAlgorithmSupported(AlgID)) {
        UnsupportedAlg(AlgID);
    }
    // Fixes the key size by algorithm, so a worker made for ALG_AES192 expands 24-byte keys and
    // refuses others.
    FKeySize = AESKeySizeOf(AlgID);
    FBlockSize = 16;
}

TVrBuiltInAESSymmetricCrypto::TVrBuiltInAESSymmetricCrypto(const ByteArray& AlgOID, SymMode M)
    : TVrBuiltInSymmetricCrypto(SymMode::cmCBC) {
    if (!IsAlgorithmSupported(AlgOID)) {
        UnsupportedOID(AlgOID);
    }
    // The base was already built with cmCBC, so this call matters for its exception and its result
    // is not needed.
    CheckOIDMode(M);
    FOID = AlgOID;
    FKeySize = AESKeySizeOf(AlgOID);
    FBlockSize = 16;
}

TVrBuiltInAESSymmetricCrypto::TVrBuiltInAESSymmetricCrypto(SymMode M) : TVrBuiltInAESSymmetricCrypto(ALG_AES128, M) {}

// Accepts the three AES key lengths here; whether the length matches this worker's FKeySize is
// checked in ExpandKeyForEncryption.
void TVrBuiltInAESSymmetricCrypto::SetKeyMaterial(TVrCustomCryptoKey* Value) {
    CheckIV(Value, 16);
    const size_t n = KeyBytes(Value).size();
    if (n != 16 && n != 24 && n != 32) {
        InvalidKey();
    }
    TVrBuiltInSymmetricCrypto::SetKeyMaterial(Value);
}

void TVrBuiltInAESSymmetricCrypto::EncryptBlock16(uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3) {
    // FKeySize selects the schedule array here, in the expansion and in RoundKeys. The three
    // choices have to agree, or a block would be run with an array that was not filled.
    switch (FKeySize) {
    case 16: Encrypt128(B0, B1, B2, B3, FKey128); break;
    case 24: Encrypt192(B0, B1, B2, B3, FKey192); break;
    default: Encrypt256(B0, B1, B2, B3, FKey256); break;
    }
}

void TVrBuiltInAESSymmetricCrypto::DecryptBlock16(uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3) {
    switch (FKeySize) {
    case 16: Decrypt128(B0, B1, B2, B3, FKey128); break;
    case 24: Decrypt192(B0, B1, B2, B3, FKey192); break;
    default: Decrypt256(B0, B1, B2, B3, FKey256); break;
    }
}

// Builds the round keys unless the kept schedule already belongs to this key and direction, which
// saves the work when many messages use one key. The local key copy is released on the error path
// too.
void TVrBuiltInAESSymmetricCrypto::ExpandKeyForEncryption() {
    ByteArray key = KeyBytes(FKeyMaterial);
    if (key.size() != static_cast<size_t>(FKeySize)) {
        ReleaseArray(key, true);
        InvalidKey();
    }
    if (!ScheduleCurrent(key, TScheduleState::Encryption)) {
        switch (FKeySize) {
        case 16: ExpandKeyForEncryption128(key.data(), FKey128); break;
        case 24: ExpandKeyForEncryption192(key.data(), FKey192); break;
        default: ExpandKeyForEncryption256(key.data(), FKey256); break;
        }
        KeepSchedule(key, TScheduleState::Encryption);
    }
    ReleaseArray(key, true);
}

// Derives the decryption schedule from the encryption schedule by converting the round keys in
// place. ExpandKeyForEncryption also supplies the key length check and records the key, so just
// the state is left to change here.
void TVrBuiltInAESSymmetricCrypto::ExpandKeyForDecryption() {
    ByteArray key = KeyBytes(FKeyMaterial);
    const bool current = ScheduleCurrent(key, TScheduleState::Decryption);
    ReleaseArray(key, true);
    if (current) {
        return;
    }
    ExpandKeyForEncryption();
    switch (FKeySize) {
    case 16: ExpandKeyForDecryption128(FKey128); break;
    case 24: ExpandKeyForDecryption192(FKey192); break;
    default: ExpandKeyForDecryption256(FKey256); break;
    }
    // Set after the conversion. A later ExpandKeyForEncryption then sees a different state and
    // rebuilds the array, since its encryption keys were overwritten.
    FScheduleState = TScheduleState::Decryption;
}

bool TVrBuiltInAESSymmetricCrypto::ScheduleCurrent(const ByteArray& Key, TScheduleState State) const {
    // The lengths are compared first so that the loop can index both arrays with the same i.
    if (FScheduleState != State || Key.size() != FScheduledKey.size() || Key.size() != static_cast<size_t>(FKeySize)) {
        return false;
    }
    uint8_t diff = 0;  // no early exit on key bytes
    for (size_t i = 0; i < Key.size(); ++i) {
        // Differences are gathered with OR, so one differing bit anywhere leaves diff nonzero:
        // 0x41 against 0x43 contributes 0x02.
        diff |= uint8_t(Key[i] ^ FScheduledKey[i]);
    }
    return diff == 0;
}

// Has to be called right after the round keys are filled, because ScheduleCurrent trusts this
// record instead of looking at the arrays.
void TVrBuiltInAESSymmetricCrypto::KeepSchedule(const ByteArray& Key, TScheduleState State) {
    ReleaseArray(FScheduledKey, true);
    FScheduledKey = Key;
    FScheduleState = State;
}

TVrBuiltInAESSymmetricCrypto::~TVrBuiltInAESSymmetricCrypto() {
    ReleaseArray(FScheduledKey, true);
    // The AES key can be computed back from its round keys, so they are cleared as well.
    // explicit_bzero is used because a plain memset just before destruction may be optimised away.
    explicit_bzero(FKey128, sizeof(FKey128));
    explicit_bzero(FKey192, sizeof(FKey192));
    explicit_bzero(FKey256, sizeof(FKey256));
}

// Returns the schedule that was expanded last, for either direction; the caller must have expanded
// for the one it needs.
const uint32_t* TVrBuiltInAESSymmetricCrypto::RoundKeys() const {
    return FKeySize == 16 ? FKey128 : FKeySize == 24 ? FKey192 : FKey256;
}
// The AES round counts for 128, 192 and 256 bit keys. They must go with the array picked by
// RoundKeys, as a larger count would read past the shorter schedule.
int TVrBuiltInAESSymmetricCrypto::Rounds() const { return FKeySize == 16 ? 10 : FKeySize == 24 ? 12 : 14; }

// Blocks counts 16-byte blocks, not bytes, and must not be negative, since the cast to size_t
// would turn it into a huge number. The same holds for the other bulk methods below.
void TVrBuiltInAESSymmetricCrypto::EncryptBlocks16(const uint8_t* In, uint8_t* Out, int32_t Blocks) {
    AesEncryptECB(RoundKeys(), Rounds(), In, Out, static_cast<size_t>(Blocks));
}
void TVrBuiltInAESSymmetricCrypto::DecryptBlocks16(const uint8_t* In, uint8_t* Out, int32_t Blocks) {
    AesDecryptECB(RoundKeys(), Rounds(), In, Out, static_cast<size_t>(Blocks));
}
void TVrBuiltInAESSymmetricCrypto::EncryptBlocksCBC16(uint8_t* Vector, const uint8_t* In, uint8_t* Out,
                                                      int32_t Blocks) {
    AesEncryptCBC(RoundKeys(), Rounds(), Vector, In, Out, static_cast<size_t>(Blocks));
}
void TVrBuiltInAESSymmetricCrypto::DecryptBlocksCBC16(uint8_t* Vector, const uint8_t* In, uint8_t* Out,
                                                      int32_t Blocks) {
    AesDecryptCBC(RoundKeys(), Rounds(), Vector, In, Out, static_cast<size_t>(Blocks));
}
void TVrBuiltInAESSymmetricCrypto::EncryptBlocksCTR16(uint8_t* Counter, const uint8_t* In, uint8_t* Out,
                                                      int32_t Blocks) {
    // The byte order of the counter follows FCTRLittleEndian here, whereas EncryptBlocksInc32_16
    // does not pass that setting on.
    AesCTR(RoundKeys(), Rounds(), Counter, FCTRLittleEndian, In, Out, static_cast<size_t>(Blocks));
}
void TVrBuiltInAESSymmetricCrypto::EncryptBlocksInc32_16(uint8_t* Counter, const uint8_t* In, uint8_t* Out,
                                                         int32_t Blocks) {
    AesCTR32(RoundKeys(), Rounds(), Counter, In, Out, static_cast<size_t>(Blocks));
}

bool TVrBuiltInAESSymmetricCrypto::IsAlgorithmSupported(int32_t AlgID) { return AESKeySizeOf(AlgID) != 0; }
// The MAC algorithm is ignored, so the answer depends on the cipher alone.
bool TVrBuiltInAESSymmetricCrypto::IsAlgorithmSupported(int32_t AlgID, int32_t) { return IsAlgorithmSupported(AlgID); }
bool TVrBuiltInAESSymmetricCrypto::IsAlgorithmSupported(const ByteArray& OID) { return AESKeySizeOf(OID) != 0; }

// An unknown algorithm gives 0 for both lengths and no exception.
void TVrBuiltInAESSymmetricCrypto::GetDefaultKeyAndBlockLengths(int32_t AlgID, int32_t& KeyLen, int32_t& BlockLen) {
    KeyLen = AESKeySizeOf(AlgID);
    BlockLen = KeyLen ? 16 : 0;
}

void TVrBuiltInAESSymmetricCrypto::GetDefaultKeyAndBlockLengths(const ByteArray& OID, int32_t& KeyLen,
                                                                int32_t& BlockLen) {
    KeyLen = AESKeySizeOf(OID);
    BlockLen = KeyLen ? 16 : 0;
}

// ----- DES -------------------------------------------------------------------------------------------

TVrBuiltInDESSymmetricCrypto::TVrBuiltInDESSymmetricCrypto(int32_t AlgID, SymMode M) : TVrBuiltInSymmetricCrypto(M) {
    if (!IsAlgorithmSupported(AlgID)) {
        UnsupportedAlg(AlgID);
    }
    // DES keys are passed as 8 bytes, of which 56 bits take part in the cipher; the rest are
    // parity bits.
    FKeySize = 8;
    FBlockSize = 8;
}

TVrBuiltInDESSymmetricCrypto::TVrBuiltInDESSymmetricCrypto(const ByteArray& AlgOID, SymMode M)
    : TVrBuiltInSymmetricCrypto(SymMode::cmCBC) {
    if (!IsAlgorithmSupported(AlgOID)) {
        UnsupportedOID(AlgOID);
    }
    // Runs after the identifier test, so an unknown identifier is reported ahead of a wrong mode.
    CheckOIDMode(M);
    FOID = AlgOID;
    FKeySize = 8;
    FBlockSize = 8;
}

TVrBuiltInDESSymmetricCrypto::TVrBuiltInDESSymmetricCrypto(SymMode M) : TVrBuiltInDESSymmetricCrypto(ALG_DES, M) {}

void TVrBuiltInDESSymmetricCrypto::SetKeyMaterial(TVrCustomCryptoKey* Value) {
    CheckIV(Value, 8);
    // The exact length also turns away a null key, which KeyBytes presents as empty.
    if (KeyBytes(Value).size() != 8) {
        InvalidKey();
    }
    TVrBuiltInSymmetricCrypto::SetKeyMaterial(Value);
}

void TVrBuiltInDESSymmetricCrypto::EncryptBlock8(uint32_t& B0, uint32_t& B1) { vr::Encrypt(B0, B1, FKey); }
// Calls Encrypt as well: DES decryption is the same computation with the round keys in reverse
// order, so the direction lies in how FKey was expanded.
void TVrBuiltInDESSymmetricCrypto::DecryptBlock8(uint32_t& B0, uint32_t& B1) { vr::Encrypt(B0, B1, FKey); }

void TVrBuiltInDESSymmetricCrypto::ExpandKeyForEncryption() {
    const ByteArray key = KeyBytes(FKeyMaterial);
    // Checked again because expansion reads 8 bytes from key.data(), and FKeyMaterial may be null
    // when no key has been set.
    if (key.size() != 8) {
        InvalidKey();
    }
    vr::ExpandKeyForEncryption(key.data(), FKey);
}

void TVrBuiltInDESSymmetricCrypto::ExpandKeyForDecryption() {
    const ByteArray key = KeyBytes(FKeyMaterial);
    if (key.size() != 8) {
        InvalidKey();
    }
    vr::ExpandKeyForDecryption(key.data(), FKey);
}

bool TVrBuiltInDESSymmetricCrypto::IsAlgorithmSupported(int32_t AlgID) { return AlgID == ALG_DES; }
bool TVrBuiltInDESSymmetricCrypto::IsAlgorithmSupported(int32_t AlgID, int32_t) { return AlgID == ALG_DES; }
bool TVrBuiltInDESSymmetricCrypto::IsAlgorithmSupported(const ByteArray& OID) {
    return CompareContent(OID, OID_DES_CBC);
}
// Returns 8 and 8 whatever number is passed; the factory calls it after IsAlgorithmSupported has
// matched.
void TVrBuiltInDESSymmetricCrypto::GetDefaultKeyAndBlockLengths(int32_t, int32_t& KeyLen, int32_t& BlockLen) {
    KeyLen = 8;
    BlockLen = 8;
}
void TVrBuiltInDESSymmetricCrypto::GetDefaultKeyAndBlockLengths(const ByteArray&, int32_t& KeyLen, int32_t& BlockLen) {
    KeyLen = 8;
    BlockLen = 8;
}

// ----- triple DES ------------------------------------------------------------------------------------

TVrBuiltIn3DESSymmetricCrypto::TVrBuiltIn3DESSymmetricCrypto(int32_t AlgID, SymMode M) : TVrBuiltInSymmetricCrypto(M) {
    if (!IsAlgorithmSupported(AlgID)) {
        UnsupportedAlg(AlgID);
    }
    FKeySize = 24;
    FBlockSize = 8;
}

TVrBuiltIn3DESSymmetricCrypto::TVrBuiltIn3DESSymmetricCrypto(const ByteArray& AlgOID, SymMode M)
    : TVrBuiltInSymmetricCrypto(SymMode::cmCBC) {
    if (!IsAlgorithmSupported(AlgOID)) {
        UnsupportedOID(AlgOID);
    }
    CheckOIDMode(M);
    FOID = AlgOID;
    FKeySize = 24;
    FBlockSize = 8;
}

TVrBuiltIn3DESSymmetricCrypto::TVrBuiltIn3DESSymmetricCrypto(SymMode M) : TVrBuiltIn3DESSymmetricCrypto(ALG_3DES, M) {}

void TVrBuiltIn3DESSymmetricCrypto::SetKeyMaterial(TVrCustomCryptoKey* Value) {
    CheckIV(Value, 8);
    // Three separate 8-byte keys are required, so the 16-byte two-key form is refused.
    if (KeyBytes(Value).size() != 24) {
        InvalidKey();
    }
    TVrBuiltInSymmetricCrypto::SetKeyMaterial(Value);
}

void TVrBuiltIn3DESSymmetricCrypto::EncryptBlock8(uint32_t& B0, uint32_t& B1) {
    EncryptEDE(B0, B1, FKey1, FKey2, FKey3);
}
// Same call as for encryption; ExpandKeyForDecryption has put the schedules in reverse order and
// direction.
void TVrBuiltIn3DESSymmetricCrypto::DecryptBlock8(uint32_t& B0, uint32_t& B1) {
    EncryptEDE(B0, B1, FKey1, FKey2, FKey3);
}

// E(K3, D(K2, E(K1, x))) to encrypt, D(K1, E(K2, D(K3, x))) to decrypt (FIPS 46-3, three keys).
void TVrBuiltIn3DESSymmetricCrypto::ExpandKeyForEncryption() {
    const ByteArray key = KeyBytes(FKeyMaterial);
    if (key.size() != 24) {
        InvalidKey();
    }
    vr::ExpandKeyForEncryption(key.data(), FKey1);
    // The middle schedule is a decryption one. With three equal keys the first two steps cancel
    // out, and the result is that of single DES.
    vr::ExpandKeyForDecryption(key.data() + 8, FKey2);
    vr::ExpandKeyForEncryption(key.data() + 16, FKey3);
}

void TVrBuiltIn3DESSymmetricCrypto::ExpandKeyForDecryption() {
    const ByteArray key = KeyBytes(FKeyMaterial);
    if (key.size() != 24) {
        InvalidKey();
    }
    // The last 8 bytes of the key go into the first slot, because decryption has to undo the K3
    // step before the others.
    vr::ExpandKeyForDecryption(key.data() + 16, FKey1);
    vr::ExpandKeyForEncryption(key.data() + 8, FKey2);
    vr::ExpandKeyForDecryption(key.data(), FKey3);
}

bool TVrBuiltIn3DESSymmetricCrypto::IsAlgorithmSupported(int32_t AlgID) { return AlgID == ALG_3DES; }
bool TVrBuiltIn3DESSymmetricCrypto::IsAlgorithmSupported(int32_t AlgID, int32_t) { return AlgID == ALG_3DES; }
bool TVrBuiltIn3DESSymmetricCrypto::IsAlgorithmSupported(const ByteArray& OID) {
    return CompareContent(OID, OID_DES_EDE3_CBC);
}
void TVrBuiltIn3DESSymmetricCrypto::GetDefaultKeyAndBlockLengths(int32_t, int32_t& KeyLen, int32_t& BlockLen) {
    KeyLen = 24;
    BlockLen = 8;
}
void TVrBuiltIn3DESSymmetricCrypto::GetDefaultKeyAndBlockLengths(const ByteArray&, int32_t& KeyLen, int32_t& BlockLen) {
    KeyLen = 24;
    BlockLen = 8;
}

// ----- RC2 -------------------------------------------------------------------------------------------

TVrBuiltInRC2SymmetricCrypto::TVrBuiltInRC2SymmetricCrypto(int32_t AlgID, SymMode M) : TVrBuiltInSymmetricCrypto(M) {
    if (!IsAlgorithmSupported(AlgID)) {
        UnsupportedAlg(AlgID);
    }
    // FKeySize is not set here, because RC2 accepts keys of different lengths.
    FBlockSize = 8;
}

TVrBuiltInRC2SymmetricCrypto::TVrBuiltInRC2SymmetricCrypto(const ByteArray& AlgOID, SymMode M)
    : TVrBuiltInSymmetricCrypto(SymMode::cmCBC) {
    if (!IsAlgorithmSupported(AlgOID)) {
        UnsupportedOID(AlgOID);
    }
    CheckOIDMode(M);
    FOID = AlgOID;
    FBlockSize = 8;
}

TVrBuiltInRC2SymmetricCrypto::TVrBuiltInRC2SymmetricCrypto(SymMode M) : TVrBuiltInRC2SymmetricCrypto(ALG_RC2, M) {}

void TVrBuiltInRC2SymmetricCrypto::SetKeyMaterial(TVrCustomCryptoKey* Value) {
    CheckIV(Value, 8);
    const size_t n = KeyBytes(Value).size();
    // Accepts 1 to 16 bytes, so an empty or null key is refused.
    if (n < 1 || n > 16) {
        InvalidKey();
    }
    TVrBuiltInSymmetricCrypto::SetKeyMaterial(Value);
}

void TVrBuiltInRC2SymmetricCrypto::EncryptBlock8(uint32_t& B0, uint32_t& B1) { vr::Encrypt(B0, B1, FKey); }
// Unlike DES, RC2 has a separate decryption routine and uses the same expanded key for both
// directions, which is why the two ExpandKey methods below are alike.
void TVrBuiltInRC2SymmetricCrypto::DecryptBlock8(uint32_t& B0, uint32_t& B1) { vr::Decrypt(B0, B1, FKey); }
void TVrBuiltInRC2SymmetricCrypto::ExpandKeyForEncryption() { vr::ExpandKey(KeyBytes(FKeyMaterial), FKey); }
void TVrBuiltInRC2SymmetricCrypto::ExpandKeyForDecryption() { vr::ExpandKey(KeyBytes(FKeyMaterial), FKey); }

bool TVrBuiltInRC2SymmetricCrypto::IsAlgorithmSupported(int32_t AlgID) { return AlgID == ALG_RC2; }
bool TVrBuiltInRC2SymmetricCrypto::IsAlgorithmSupported(int32_t AlgID, int32_t) { return AlgID == ALG_RC2; }
bool TVrBuiltInRC2SymmetricCrypto::IsAlgorithmSupported(const ByteArray& OID) {
    return CompareContent(OID, OID_RC2_CBC);
}
void TVrBuiltInRC2SymmetricCrypto::GetDefaultKeyAndBlockLengths(int32_t, int32_t& KeyLen, int32_t& BlockLen) {
    // A default for callers that need some length; SetKeyMaterial also takes shorter keys.
    KeyLen = 16;
    BlockLen = 8;
}
void TVrBuiltInRC2SymmetricCrypto::GetDefaultKeyAndBlockLengths(const ByteArray&, int32_t& KeyLen, int32_t& BlockLen) {
    KeyLen = 16;
    BlockLen = 8;
}

// ----- RC4 -------------------------------------------------------------------------------------------

TVrBuiltInRC4SymmetricCrypto::TVrBuiltInRC4SymmetricCrypto(int32_t AlgID, SymMode M)
    : TVrBuiltInSymmetricCrypto(SymMode::cmDefault, true) {
    if (!IsAlgorithmSupported(AlgID)) {
        UnsupportedAlg(AlgID);
    }
    // A stream cipher has no block chaining, so a request for CBC or another mode is refused
    // instead of being ignored.
    if (M != SymMode::cmDefault) {
        InvalidMode();
    }
    FBlockSize = 1;
}

TVrBuiltInRC4SymmetricCrypto::TVrBuiltInRC4SymmetricCrypto(const ByteArray& AlgOID, SymMode M)
    : TVrBuiltInSymmetricCrypto(SymMode::cmDefault, true) {
    if (!IsAlgorithmSupported(AlgOID)) {
        UnsupportedOID(AlgOID);
    }
    // CheckOIDMode is not used here, since it would accept cmCBC and turn away nothing that RC4
    // has to refuse.
    if (M != SymMode::cmDefault) {
        InvalidMode();
    }
    FOID = AlgOID;
    FBlockSize = 1;
}

TVrBuiltInRC4SymmetricCrypto::TVrBuiltInRC4SymmetricCrypto(SymMode M) : TVrBuiltInRC4SymmetricCrypto(ALG_RC4, M) {}

void TVrBuiltInRC4SymmetricCrypto::SetKeyMaterial(TVrCustomCryptoKey* Value) {
    // There is no CheckIV call as in the block ciphers, because RC4 takes no IV; just the key
    // length of 1 to 32 bytes is tested.
    const size_t n = KeyBytes(Value).size();
    if (n < 1 || n > 32) {
        InvalidKey();
    }
    TVrBuiltInSymmetricCrypto::SetKeyMaterial(Value);
}

void TVrBuiltInRC4SymmetricCrypto::EncryptStreamBlock(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size) {
    // FContext moves on with the data, so pieces have to be passed in message order, and a new
    // message needs a fresh expansion.
    vr::Encrypt(FContext, Buffer, OutBuffer, Size);
}

void TVrBuiltInRC4SymmetricCrypto::DecryptStreamBlock(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size) {
    vr::Decrypt(FContext, Buffer, OutBuffer, Size);
}

void TVrBuiltInRC4SymmetricCrypto::ExpandKeyForEncryption() { vr::Initialize(FContext, KeyBytes(FKeyMaterial)); }
// Same set-up as for encryption: RC4 combines data and keystream with XOR, so both directions need
// the same keystream from its start.
void TVrBuiltInRC4SymmetricCrypto::ExpandKeyForDecryption() { vr::Initialize(FContext, KeyBytes(FKeyMaterial)); }

// Encrypts zeros into a scratch buffer to move FContext forward and drops the result. With 256
// bytes to skip, the first data byte meets keystream byte 257. Both sides must skip the same
// number, or decryption gives wrong bytes.
void TVrBuiltInRC4SymmetricCrypto::SkipKeystream() {
    if (FSkipKeyStreamBytes > 0) {
        ByteArray zeros(static_cast<size_t>(FSkipKeyStreamBytes), 0);
        ByteArray scratch(zeros.size());
        vr::Encrypt(FContext, zeros.data(), scratch.data(), FSkipKeyStreamBytes);
    }
}

void TVrBuiltInRC4SymmetricCrypto::InitializeEncryption() {
    TVrBuiltInSymmetricCrypto::InitializeEncryption();
    // Has to follow the base call: setting up FContext after the skip would put the keystream back
    // at its start.
    SkipKeystream();
}

void TVrBuiltInRC4SymmetricCrypto::InitializeDecryption() {
    TVrBuiltInSymmetricCrypto::InitializeDecryption();
    SkipKeystream();
}

bool TVrBuiltInRC4SymmetricCrypto::IsAlgorithmSupported(int32_t AlgID) { return AlgID == ALG_RC4; }
bool TVrBuiltInRC4SymmetricCrypto::IsAlgorithmSupported(int32_t AlgID, int32_t) { return AlgID == ALG_RC4; }
bool TVrBuiltInRC4SymmetricCrypto::IsAlgorithmSupported(const ByteArray& OID) { return CompareContent(OID, OID_RC4); }
void TVrBuiltInRC4SymmetricCrypto::GetDefaultKeyAndBlockLengths(int32_t, int32_t& KeyLen, int32_t& BlockLen) {
    KeyLen = 16;
    // Reported as 0 to callers that ask about the algorithm, while the worker itself runs with an
    // FBlockSize of 1.
    BlockLen = 0;
}
void TVrBuiltInRC4SymmetricCrypto::GetDefaultKeyAndBlockLengths(const ByteArray&, int32_t& KeyLen, int32_t& BlockLen) {
    KeyLen = 16;
    BlockLen = 0;
}

}  // namespace vr
