// GCM (NIST SP 800-38D) and CCM (NIST SP 800-38C, RFC 3610) on the engine of builtin_cipher_engine.cpp.
// Decryption keeps the whole message until Finalize and releases plaintext only after the tag matched.
#include <algorithm>
#include <cstring>

#include "signing/crypto/builtin/builtin_cipher_engine.h"
#include "signing/crypto/builtin/builtin_key.h"
#include "signing/crypto/provider/crypto_errors.h"

namespace vr {

using Mode = TSgBuiltInSymmetricCryptoMode;
using Op = TSgBuiltInSymmetricCryptoOperation;

namespace {

[[noreturn]] void ProviderFail(int32_t code, const char16_t* message) {
    throw EVrBuiltInCryptoProviderError(code, String(message));
}

inline uint64_t LoadBE64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}
inline void StoreBE64(uint64_t v, uint8_t* p) {
    for (int i = 7; i >= 0; --i) {
        p[i] = uint8_t(v);
        v >>= 8;
    }
}

// Gathers the differences of all n bytes before it answers, so the time taken does not tell where
// the first mismatch lies.
bool ConstantTimeEqual(const uint8_t* a, const uint8_t* b, int32_t n) {
    uint8_t d = 0;
    for (int32_t i = 0; i < n; ++i) {
        d |= uint8_t(a[i] ^ b[i]);
    }
    return d == 0;
}

void Wipe(ByteArray& a) { ReleaseArray(a, true); }

}  // namespace

// ----- shared pieces --------------------------------------------------------------------------------
void TVrBuiltInSymmetricCrypto::SetAssociatedData(bool Value) {
    if (!IsAEAD()) {
        ProviderFail(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidCipherMode);
    }
    // The phase can only be ended here. Associated data comes before the payload, so going back to
    // it raises; the Initialize functions are what opens it.
    if (Value == FAssociatedData) {
        return;
    }
    if (Value) {
        ProviderFail(ERROR_CP_INVALID_PROPERTY_VALUE, SInvalidPropertyValue);
    }
    EndAssociatedData();
}

// Fills the waiting tail with zeros to a whole block and authenticates it, since both modes pad
// the associated data apart from the payload: a tail of 5 bytes goes in as 16, one of 17 as 32.
// The fill is not added to the counted sizes.
void TVrBuiltInSymmetricCrypto::EndAssociatedData() {
    if (!FTail.empty()) {
        const bool enc = FOperation == Op::coEncryption;
        const TSgSymmetricCryptoProcessingFunction fn = enc ? FInternalEncryptFunction : FInternalDecryptFunction;
        const std::size_t padded = (FTail.size() + 15) / 16 * 16;
        FTail.resize(padded, 0);
        if (fn != nullptr && FOperation != Op::coNone) {
            // In the associated-data phase the processing functions only authenticate.
            (this->*fn)(FTail.data(), nullptr, static_cast<int32_t>(padded));
        }
        FTail.clear();
    }
    // Cleared last: the call above must still see the flag, or it would take the padded block for
    // payload and write to the null output.
    FAssociatedData = false;
}

// ----- GCM ------------------------------------------------------------------------------------------
// GHASH runs on ghash.h: the 4-bit table method, or carry-less multiplication where the processor has it.
void TVrBuiltInSymmetricCrypto::GHASHUpdate(const uint8_t* Block) {
    GhashBlocks(FGCMCtx.Key, FGCMCtx.Y0, FGCMCtx.Y1, Block, 1);
}

// E(counter) into KeyStream, then inc32 of the counter.
void TVrBuiltInSymmetricCrypto::GCMCounterBlock(uint8_t* KeyStream) {
    // Works on copies, because the encryption overwrites its arguments and the counter itself must
    // survive.
    uint32_t b0 = FGCMCtx.IV0, b1 = FGCMCtx.IV1, b2 = FGCMCtx.IV2, b3 = FGCMCtx.IV3;
    EncryptBlock16(b0, b1, b2, b3);
    UIntsToBlock16(b0, b1, b2, b3, KeyStream);
    // The word holds the counter's bytes in big-endian order, so it is swapped, raised and swapped
    // back. It wraps at 2^32 without a carry into IV2, as inc32 demands.
    FGCMCtx.IV3 = __builtin_bswap32(__builtin_bswap32(FGCMCtx.IV3) + 1);
}

void TVrBuiltInSymmetricCrypto::InitializeGCM() {
    if (FBlockSize != 16) {
        ProviderFail(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidCipherMode);
    }
    // A short or absent tag would let forged data through, so only 4..16 bytes are accepted.
    if (FTagSize < 4 || FTagSize > 16) {
        ProviderFail(ERROR_CP_INVALID_PROPERTY_VALUE, SInvalidPropertyValue);
    }
    // Also sets the hash state Y to zero, from which the hashing of a long nonce below starts.
    FGCMCtx = TSgGCMContext{};
    // The hash key H is the encryption of a block of zeros.
    uint64_t h0 = 0, h1 = 0;
    EncryptBlock(h0, h1);
    FGCMCtx.H0 = h0;
    FGCMCtx.H1 = h1;
    GhashSetKey(FGCMCtx.Key, h0, h1);
    uint8_t j0[16] = {};
    // A nonce of 12 bytes becomes the first counter block J0 directly, followed by the 32-bit
    // number 1. Other lengths are hashed: 20 bytes make two blocks, the second with 4 bytes and 12
    // zeros, and then a block that ends in the length in bits, 160.
    if (FNonce.size() == 12) {
        std::memcpy(j0, FNonce.data(), 12);
        j0[15] = 1;
    } else {
        const std::size_t n = FNonce.size();
        uint8_t blk[16];
        for (std::size_t off = 0; off < n || (n == 0 && off == 0); off += 16) {
            std::memset(blk, 0, 16);
            if (n > 0) {
                std::memcpy(blk, FNonce.data() + off, std::min<std::size_t>(16, n - off));
            }
            GHASHUpdate(blk);
            if (n == 0) {
                break;
            }
        }
        std::memset(blk, 0, 16);
        StoreBE64(uint64_t(n) * 8, blk + 8);
        GHASHUpdate(blk);
        StoreBE64(FGCMCtx.Y0, j0);
        StoreBE64(FGCMCtx.Y1, j0 + 8);
        // The nonce has used the hash state of the message, which must start from zero again for
        // the associated data.
        FGCMCtx.Y0 = FGCMCtx.Y1 = 0;
    }
    // Ctr0 and Ctr1 keep J0 for the tag, while the IV words move on to J0 + 1, the counter of the
    // first payload block.
    FGCMCtx.Ctr0 = LoadBE64(j0);
    FGCMCtx.Ctr1 = LoadBE64(j0 + 8);
    BlockToUints16(j0, FGCMCtx.IV0, FGCMCtx.IV1, FGCMCtx.IV2, FGCMCtx.IV3);
    FGCMCtx.IV3 = __builtin_bswap32(__builtin_bswap32(FGCMCtx.IV3) + 1);
    FGCMCtx.ASize = FGCMCtx.PSize = 0;
    // GCM opens in this phase even when no associated data follows; payload is encrypted only once
    // the flag is down.
    FAssociatedData = true;
}

// Counter blocks in batches: made with inc32 (the last word only, as GCM counts), encrypted by the
// cipher's whole-buffer form (several blocks in flight on AES-NI) and XORed into Out. AES replaces it
// with counter mode of its own.
void TVrBuiltInSymmetricCrypto::EncryptBlocksInc32_16(uint8_t* Counter, const uint8_t* In, uint8_t* Out,
                                                      int32_t Blocks) {
    constexpr int32_t kBatch = 32;
    alignas(16) uint8_t ks[kBatch * 16];
    // Held as a number in host order, so ctr++ wraps modulo 2^32 by itself; the first 12 bytes of
    // the counter never change.
    uint32_t ctr =
        (uint32_t(Counter[12]) << 24) | (uint32_t(Counter[13]) << 16) | (uint32_t(Counter[14]) << 8) | Counter[15];
    for (int32_t done = 0; done < Blocks;) {
        const int32_t n = std::min(kBatch, Blocks - done);
        for (int32_t i = 0; i < n; ++i) {
            std::memcpy(ks + 16 * i, Counter, 12);
            const uint32_t be = __builtin_bswap32(ctr++);
            std::memcpy(ks + 16 * i + 12, &be, 4);
        }
        // Encrypted in place: the counter blocks turn into the key stream.
        EncryptBlocks16(ks, ks, n);
        const uint8_t* in = In + 16 * done;
        uint8_t* out = Out + 16 * done;
        for (int32_t i = 0; i < n * 16; ++i) {
            out[i] = uint8_t(in[i] ^ ks[i]);
        }
        done += n;
    }
    // The advanced counter goes back to the caller, so the next call continues the stream. 40
    // blocks run as batches of 32 and 8 and leave the counter 40 higher.
    const uint32_t be = __builtin_bswap32(ctr);
    std::memcpy(Counter + 12, &be, 4);
    // A plain memset of a buffer about to go out of scope may be optimised away; this one is not.
    explicit_bzero(ks, sizeof ks);
}

// Lays the counter words out as a block for the batch routine and reads them back, so that the
// next piece goes on where this one ended.
void TVrBuiltInSymmetricCrypto::GCMKeyStreamBlocks(const uint8_t* In, uint8_t* Out, int32_t Blocks) {
    uint8_t counter[16];
    UIntsToBlock16(FGCMCtx.IV0, FGCMCtx.IV1, FGCMCtx.IV2, FGCMCtx.IV3, counter);
    EncryptBlocksInc32_16(counter, In, Out, Blocks);
    BlockToUints16(counter, FGCMCtx.IV0, FGCMCtx.IV1, FGCMCtx.IV2, FGCMCtx.IV3);
}

// Takes whole blocks only; a shorter rest is the finalizer's work, from FTail. In the
// associated-data phase OutBuffer is not touched and may be null. For payload the hash covers the
// ciphertext, so each piece is encrypted first and hashed from OutBuffer.
void TVrBuiltInSymmetricCrypto::InternalEncryptGCM(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size) {
    const int32_t blocks = Size / 16;
    if (FAssociatedData) {
        GhashBlocks(FGCMCtx.Key, FGCMCtx.Y0, FGCMCtx.Y1, Buffer, size_t(blocks));
        return;
    }
    // A piece at a time, so the ciphertext is hashed while it is still in the cache.
    constexpr int32_t kPiece = 256;
    for (int32_t off = 0; off < blocks; off += kPiece) {
        const int32_t n = std::min(kPiece, blocks - off);
        GCMKeyStreamBlocks(Buffer + 16 * off, OutBuffer + 16 * off, n);
        GhashBlocks(FGCMCtx.Key, FGCMCtx.Y0, FGCMCtx.Y1, OutBuffer + 16 * off, size_t(n));
    }
}

void TVrBuiltInSymmetricCrypto::InternalDecryptGCM(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size) {
    const int32_t blocks = Size / 16;
    if (FAssociatedData) {
        GhashBlocks(FGCMCtx.Key, FGCMCtx.Y0, FGCMCtx.Y1, Buffer, size_t(blocks));
        return;
    }
    // The ciphertext is hashed before it is decrypted: Buffer and OutBuffer may be the same.
    constexpr int32_t kPiece = 256;
    for (int32_t off = 0; off < blocks; off += kPiece) {
        const int32_t n = std::min(kPiece, blocks - off);
        GhashBlocks(FGCMCtx.Key, FGCMCtx.Y0, FGCMCtx.Y1, Buffer + 16 * off, size_t(n));
        GCMKeyStreamBlocks(Buffer + 16 * off, OutBuffer + 16 * off, n);
    }
}

namespace {
// XORs the encrypted J0 onto the hash. The payload counters start one past J0, so this key stream
// block serves the tag. All 16 bytes are made, and the callers use the first FTagSize.
void GcmTag(TVrBuiltInSymmetricCrypto& w, const TSgGCMContext& ctx, uint8_t* tag) {
    uint64_t hi = ctx.Ctr0, lo = ctx.Ctr1;
    w.EncryptBlock(hi, lo);
    StoreBE64(hi ^ ctx.Y0, tag);
    StoreBE64(lo ^ ctx.Y1, tag + 8);
}
}  // namespace

void TVrBuiltInSymmetricCrypto::FinalizeEncryptionGCM(uint8_t* Out, int32_t& OutSize) {
    const int32_t t = static_cast<int32_t>(FTail.size());
    const int32_t needed = FTagSize + (FAssociatedData ? 0 : t);
    // A size query: it changes no state, so the real call can follow. The check for a buffer too
    // small also comes before the tail is used up, which allows another try.
    if (Out == nullptr || OutSize == 0) {
        OutSize = needed == 0 ? 1 : needed;
        return;
    }
    if (OutSize < needed) {
        ProviderFail(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall);
    }
    int32_t written = 0;
    if (t > 0) {
        uint8_t blk[16] = {};
        std::memcpy(blk, FTail.data(), t);
        // When the associated-data phase was never ended, the tail belongs to it: it is hashed
        // with its zero fill and nothing is written but the tag.
        if (FAssociatedData) {
            GHASHUpdate(blk);
        } else {
            uint8_t ks[16];
            GCMCounterBlock(ks);
            // The bytes of c past t stay zero. GCM pads the ciphertext with zeros, so leftover key
            // stream there would give a wrong tag.
            uint8_t c[16] = {};
            for (int32_t i = 0; i < t; ++i) {
                c[i] = uint8_t(blk[i] ^ ks[i]);
            }
            GHASHUpdate(c);
            std::memcpy(Out, c, t);
            written = t;
        }
        FTail.clear();
    }
    uint8_t len[16];
    // The closing block holds both lengths in bits: 20 bytes of associated data and 5 of payload
    // give 160 and 40.
    StoreBE64(FGCMCtx.ASize * 8, len);
    StoreBE64(FGCMCtx.PSize * 8, len + 8);
    GHASHUpdate(len);
    uint8_t tag[16];
    GcmTag(*this, FGCMCtx, tag);
    std::memcpy(Out + written, tag, FTagSize);
    OutSize = written + FTagSize;
    FOperation = Op::coNone;
}

void TVrBuiltInSymmetricCrypto::FinalizeDecryptionGCM(uint8_t* Out, int32_t& OutSize) {
    // Ended before the tail is measured, so that associated data is not read as ciphertext and
    // tag. The tail is then empty and D negative, which the checks below answer as a failure.
    if (FAssociatedData) {
        EndAssociatedData();
    }
    const int32_t L = static_cast<int32_t>(FTail.size());
    // The tail holds the whole ciphertext with the tag behind it: 36 bytes with a tag of 16 leave
    // D at 20.
    const int32_t D = L - FTagSize;
    if (Out == nullptr || OutSize == 0) {
        // An empty plaintext is told as 1, because a caller passing 0 back would only make another
        // size query.
        OutSize = D <= 0 ? 1 : D;
        return;
    }
    if (D < 0) {
        OutSize = -1;
        return;
    }
    if (OutSize < D) {
        ProviderFail(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall);
    }
    // The zero fill gives the hash its padding and lets the block function do all the work: D of
    // 20 becomes 32. The 12 surplus bytes of plain are bare key stream and are never copied out.
    const std::size_t padded = (static_cast<std::size_t>(D) + 15) / 16 * 16;
    ByteArray cipher(FTail.begin(), FTail.begin() + D);
    const ByteArray received(FTail.begin() + D, FTail.end());
    cipher.resize(padded, 0);
    ByteArray plain(padded);
    InternalDecryptGCM(cipher.data(), plain.data(), static_cast<int32_t>(padded));
    // The tag arrived with the payload and was counted with it, but the length block covers the
    // ciphertext alone.
    FGCMCtx.PSize -= uint64_t(FTagSize);
    uint8_t len[16];
    StoreBE64(FGCMCtx.ASize * 8, len);
    StoreBE64(FGCMCtx.PSize * 8, len + 8);
    GHASHUpdate(len);
    uint8_t tag[16];
    GcmTag(*this, FGCMCtx, tag);
    Wipe(FTail);
    // On a mismatch Out stays as it was and the size of -1 is the only answer; plain is wiped
    // either way.
    if (ConstantTimeEqual(tag, received.data(), FTagSize)) {
        if (D > 0) {
            std::memcpy(Out, plain.data(), static_cast<std::size_t>(D));
        }
        OutSize = D;
    } else {
        OutSize = -1;
    }
    Wipe(plain);
}

// ----- CCM ------------------------------------------------------------------------------------------
void TVrBuiltInSymmetricCrypto::CCMInc24(uint8_t* Block) {
    // Counts in the last three bytes from the right and stops at the first that does not roll over
    // to zero: 00 00 FF becomes 00 01 00.
    for (int i = 15; i >= 13; --i) {
        if (++Block[i] != 0) {
            break;
        }
    }
}

void TVrBuiltInSymmetricCrypto::CCMEncryptBlockInPlace(uint8_t* Block) {
    uint32_t b0, b1, b2, b3;
    BlockToUints16(Block, b0, b1, b2, b3);
    EncryptBlock16(b0, b1, b2, b3);
    UIntsToBlock16(b0, b1, b2, b3, Block);
}

void TVrBuiltInSymmetricCrypto::InitializeCCM() {
    if (FBlockSize != 16) {
        ProviderFail(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidCipherMode);
    }
    const int32_t n = static_cast<int32_t>(FNonce.size());
    if (n < 7 || n > 13) {
        ProviderFail(ERROR_CP_INVALID_KEY_MATERIAL, SInvalidKeyMaterial);
    }
    if (FTagSize < 4 || FTagSize > 16 || (FTagSize & 1) != 0) {
        ProviderFail(ERROR_CP_INVALID_PROPERTY_VALUE, SInvalidPropertyValue);
    }
    // The nonce and the length field share 15 bytes, so a longer nonce allows a shorter message:
    // 12 bytes leave q at 3 and a payload of at most 16777215 bytes. The check skips q of 8, where
    // the shift would be by 64 bits, which C++ leaves undefined.
    const int32_t q = 15 - n;
    const uint64_t payload = static_cast<uint64_t>(FPayloadSize);
    if (q < 8 && (FPayloadSize < 0 || (payload >> (8 * q)) != 0)) {
        ProviderFail(ERROR_CP_INVALID_INPUT_BLOCK_SIZE, SInvalidInputBlockSize);
    }
    uint8_t b0[16] = {};
    // The flags: the length field's size less one, the tag size in three bits (hence even sizes
    // only) and a mark for associated data. With q 3, a tag of 16 and associated data this is 0x02
    // + 0x38 + 0x40 = 0x7A.
    b0[0] = uint8_t((q - 1) | (((FTagSize - 2) / 2) << 3) | (FAssociatedDataSize > 0 ? 0x40 : 0));
    std::memcpy(b0 + 1, FNonce.data(), n);
    for (int i = 0; i < q; ++i) {
        b0[15 - i] = uint8_t(i < 8 ? payload >> (8 * i) : 0);
    }
    // The encrypted first block starts the CBC-MAC, which FAEADY carries from here on. It holds
    // the payload size, so that size must be known before any data comes.
    CCMEncryptBlockInPlace(b0);
    FAEADY.assign(b0, b0 + 16);
    FTail.clear();
    if (FAssociatedDataSize > 0) {
        FAssociatedData = true;
        const uint64_t a = static_cast<uint64_t>(FAssociatedDataSize);
        // The length of the associated data is authenticated ahead of the data, so it waits in
        // FTail. 20 gives 00 14; 65280 no longer fits the short form and gives FF FE 00 00 FF 00.
        if (a < 0xFF00) {
            FTail = {uint8_t(a >> 8), uint8_t(a)};
        } else if (a <= 0xFFFFFFFFull) {
            FTail = {0xFF, 0xFE, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)};
        } else {
            FTail = {0xFF, 0xFF};
            for (int i = 7; i >= 0; --i) {
                FTail.push_back(uint8_t(a >> (8 * i)));
            }
        }
    } else {
        FAssociatedData = false;
    }
    uint8_t a0[16] = {};
    a0[0] = uint8_t(q - 1);
    std::memcpy(a0 + 1, FNonce.data(), n);
    FAEADCtr0.assign(a0, a0 + 16);
    // Counter 0 is kept for the tag, and the payload starts with counter 1.
    FVector = FAEADCtr0;
    CCMInc24(FVector.data());
    FAEADASize = FAEADPSize = 0;
}

// The MAC covers the plaintext, so it runs over the whole buffer before the second loop encrypts:
// Buffer and OutBuffer may be the same, and the plaintext would be gone afterwards. Associated
// data stops after the MAC and needs no output.
void TVrBuiltInSymmetricCrypto::InternalEncryptCCM(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size) {
    uint8_t* y = FAEADY.data();
    for (int32_t off = 0; off + 16 <= Size; off += 16) {
        for (int i = 0; i < 16; ++i) {
            y[i] ^= Buffer[off + i];
        }
        CCMEncryptBlockInPlace(y);
    }
    if (FAssociatedData) {
        return;
    }
    uint8_t ks[16];
    for (int32_t off = 0; off + 16 <= Size; off += 16) {
        std::memcpy(ks, FVector.data(), 16);
        CCMEncryptBlockInPlace(ks);
        for (int i = 0; i < 16; ++i) {
            OutBuffer[off + i] = uint8_t(Buffer[off + i] ^ ks[i]);
        }
        CCMInc24(FVector.data());
    }
}

void TVrBuiltInSymmetricCrypto::InternalDecryptCCM(const uint8_t* Buffer, uint8_t* OutBuffer, int32_t Size) {
    uint8_t* y = FAEADY.data();
    if (FAssociatedData) {
        for (int32_t off = 0; off + 16 <= Size; off += 16) {
            for (int i = 0; i < 16; ++i) {
                y[i] ^= Buffer[off + i];
            }
            CCMEncryptBlockInPlace(y);
        }
        return;
    }
    uint8_t ks[16];
    for (int32_t off = 0; off + 16 <= Size; off += 16) {
        std::memcpy(ks, FVector.data(), 16);
        CCMEncryptBlockInPlace(ks);
        for (int i = 0; i < 16; ++i) {
            OutBuffer[off + i] = uint8_t(Buffer[off + i] ^ ks[i]);
            // The MAC takes the plaintext, which exists only after the XOR above, so here both
            // steps share one loop.
            y[i] ^= OutBuffer[off + i];
        }
        CCMEncryptBlockInPlace(y);
        CCMInc24(FVector.data());
    }
}

void TVrBuiltInSymmetricCrypto::FinalizeEncryptionCCM(uint8_t* Out, int32_t& OutSize) {
    // The announced sizes are already bound into the MAC, so the data must match them exactly.
    // This holds for a size query too.
    if (FAEADASize != FAssociatedDataSize || FAEADPSize != FPayloadSize) {
        ProviderFail(ERROR_CP_INVALID_INPUT_BLOCK_SIZE, SInvalidInputBlockSize);
    }
    const int32_t t = static_cast<int32_t>(FTail.size());
    const int32_t needed = FTagSize + (FAssociatedData ? 0 : t);
    if (Out == nullptr || OutSize == 0) {
        OutSize = needed == 0 ? 1 : needed;
        return;
    }
    if (OutSize < needed) {
        ProviderFail(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall);
    }
    int32_t written = 0;
    if (t > 0) {
        uint8_t blk[16] = {}, c[16];
        std::memcpy(blk, FTail.data(), t);
        // The zero-filled block goes through as a whole one, which pads the MAC as CCM asks; only
        // the first t bytes of c are ciphertext to keep. For associated data c is not written at
        // all.
        InternalEncryptCCM(blk, c, 16);
        if (!FAssociatedData) {
            std::memcpy(Out, c, t);
            written = t;
        }
        FTail.clear();
    }
    uint8_t s0[16];
    std::memcpy(s0, FAEADCtr0.data(), 16);
    CCMEncryptBlockInPlace(s0);
    for (int32_t i = 0; i < FTagSize; ++i) {
        // The tag is the start of the MAC, masked with the encrypted counter 0.
        Out[written + i] = uint8_t(FAEADY[i] ^ s0[i]);
    }
    OutSize = written + FTagSize;
    FOperation = Op::coNone;
}

void TVrBuiltInSymmetricCrypto::FinalizeDecryptionCCM(uint8_t* Out, int32_t& OutSize) {
    const int32_t L = static_cast<int32_t>(FTail.size());
    const int32_t D = L - FTagSize;
    if (Out == nullptr || OutSize == 0) {
        OutSize = D <= 0 ? 1 : D;
        return;
    }
    // FPayloadSize is announced without the tag, while the received count includes it: a payload
    // of 20 with a tag of 16 must have counted 36. A phase never ended or a wrong size answers -1,
    // like a tag that does not match.
    if (FAssociatedData || FAEADASize != FAssociatedDataSize || int64_t(FTagSize) + FPayloadSize != FAEADPSize ||
        D < 0) {
        OutSize = -1;
        return;
    }
    if (OutSize < D) {
        ProviderFail(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall);
    }
    const ByteArray received(FTail.begin() + D, FTail.end());
    // D of 20 splits into 16 bytes for the block function and a rest of 4.
    const int32_t whole = D / 16 * 16;
    ByteArray plain(static_cast<std::size_t>(D) + 16);
    InternalDecryptCCM(FTail.data(), plain.data(), whole);
    const int32_t r = D - whole;
    // The rest is decrypted by hand: the block function would put the surplus key stream bytes
    // into the MAC, where CCM wants zeros. Here p is zero past r before it is added to FAEADY.
    if (r > 0) {
        uint8_t ks[16];
        std::memcpy(ks, FVector.data(), 16);
        CCMEncryptBlockInPlace(ks);
        uint8_t p[16] = {};
        for (int32_t i = 0; i < r; ++i) {
            p[i] = uint8_t(FTail[whole + i] ^ ks[i]);
        }
        for (int i = 0; i < 16; ++i) {
            FAEADY[i] ^= p[i];
        }
        CCMEncryptBlockInPlace(FAEADY.data());
        std::memcpy(plain.data() + whole, p, r);
    }
    uint8_t s0[16], tag[16];
    std::memcpy(s0, FAEADCtr0.data(), 16);
    CCMEncryptBlockInPlace(s0);
    for (int i = 0; i < 16; ++i) {
        tag[i] = uint8_t(FAEADY[i] ^ s0[i]);
    }
    // The received tag was copied out above, so the tail can go before the comparison.
    Wipe(FTail);
    if (ConstantTimeEqual(tag, received.data(), FTagSize)) {
        std::memcpy(Out, plain.data(), D);
        OutSize = D;
    } else {
        OutSize = -1;
    }
    Wipe(plain);
}

}  // namespace vr
