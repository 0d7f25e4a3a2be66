// Modes of operation of the built-in symmetric cipher worker: the per-block-size bodies, key set-up and dispatch.
#include "signing/crypto/builtin/builtin_cipher_engine.h"

#include <algorithm>
#include <cstring>

#include "signing/crypto/provider/crypto_errors.h"
#include "signing/crypto/provider/crypto_key.h"
#include "signing/foundation/text/string_utils.h"

namespace vr {

using SgCryptoProvBuiltInSym::EVrSymmetricCryptoError;
using Mode = TSgBuiltInSymmetricCryptoMode;
using Pad = TSgBuiltInSymmetricCipherPadding;
using Op = TSgBuiltInSymmetricCryptoOperation;

namespace {

// memcpy instead of a pointer cast, so p may have any alignment. The word takes the host's byte
// order: on a little-endian host bytes 01 02 03 04 load as 0x04030201, which is the block-word
// order the cipher hooks expect.
inline uint32_t LoadLE(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// The inverse of LoadLE under the same byte-order condition, so a load followed by a store gives
// back the same four bytes.
inline void StoreLE(uint32_t v, uint8_t* p) { std::memcpy(p, &v, 4); }

// Being noreturn, it ends the calling path: code after a failed check can rely on what was
// checked, for instance that fn is not null at the end of Dispatch.
[[noreturn]] void Fail(int32_t code, const char16_t* message) { throw EVrSymmetricCryptoError(code, String(message)); }

}  // namespace

// The per-block-size bodies of the processing functions.
struct SymmetricEngineAccess {
    // Encrypts the B bytes at b in place with one virtual call to the cipher's hook. Any B other
    // than 8 takes the 16-byte branch, so B must be 8 or 16. The key schedule has to be expanded
    // for encryption beforehand.
    template <int B>
    static void Enc(TVrBuiltInSymmetricCrypto& w, uint8_t* b) {
        if constexpr (B == 8) {
            uint32_t b0 = LoadLE(b), b1 = LoadLE(b + 4);
            w.EncryptBlock8(b0, b1);
            StoreLE(b0, b);
            StoreLE(b1, b + 4);
        } else {
            uint32_t b0 = LoadLE(b), b1 = LoadLE(b + 4), b2 = LoadLE(b + 8), b3 = LoadLE(b + 12);
            w.EncryptBlock16(b0, b1, b2, b3);
            StoreLE(b0, b);
            StoreLE(b1, b + 4);
            StoreLE(b2, b + 8);
            StoreLE(b3, b + 12);
        }
    }
    // The inverse direction of Enc, also in place. Only the ECB and CBC bodies use it, which is
    // why InitializeDecryption expands a decryption key for just those two modes.
    template <int B>
    static void Dec(TVrBuiltInSymmetricCrypto& w, uint8_t* b) {
        if constexpr (B == 8) {
            uint32_t b0 = LoadLE(b), b1 = LoadLE(b + 4);
            w.DecryptBlock8(b0, b1);
            StoreLE(b0, b);
            StoreLE(b1, b + 4);
        } else {
            uint32_t b0 = LoadLE(b), b1 = LoadLE(b + 4), b2 = LoadLE(b + 8), b3 = LoadLE(b + 12);
            w.DecryptBlock16(b0, b1, b2, b3);
            StoreLE(b0, b);
            StoreLE(b1, b + 4);
            StoreLE(b2, b + 8);
            StoreLE(b3, b + 12);
        }
    }

    template <int B>
    static void EcbEnc(TVrBuiltInSymmetricCrypto& w, const uint8_t* in, uint8_t* out, int32_t size) {
        // For 16-byte blocks the whole run goes out in one virtual call, so a cipher can replace
        // it with a faster form. size / B rounds down: 40 bytes make 2 blocks and the last 8 bytes
        // are neither read nor written.
        if constexpr (B == 16) {
            w.EncryptBlocks16(in, out, size / B);
            return;
        }
        BlockwiseEcbEnc<B>(w, in, out, size);
    }
    template <int B>
    static void EcbDec(TVrBuiltInSymmetricCrypto& w, const uint8_t* in, uint8_t* out, int32_t size) {
        // As in EcbEnc, the run goes to a replaceable hook as a block count, and a trailing
        // partial block is ignored.
        if constexpr (B == 16) {
            w.DecryptBlocks16(in, out, size / B);
            return;
        }
        BlockwiseEcbDec<B>(w, in, out, size);
    }
    template <int B>
    static void CbcEnc(TVrBuiltInSymmetricCrypto& w, const uint8_t* in, uint8_t* out, int32_t size) {
        // Must come before FVector.data() is used: the bodies below read and write B bytes there
        // without looking at the length.
        w.CheckVector();
        if constexpr (B == 16) {
            // The hook gets FVector's own bytes and must leave the last ciphertext block in them,
            // or the next call would chain from the wrong value.
            w.EncryptBlocksCBC16(w.FVector.data(), in, out, size / B);
            return;
        }
        BlockwiseCbcEnc<B>(w, w.FVector.data(), in, out, size);
    }
    template <int B>
    static void CbcDec(TVrBuiltInSymmetricCrypto& w, const uint8_t* in, uint8_t* out, int32_t size) {
        // The same guard as for encryption: the chaining value is read and written back as B raw
        // bytes.
        w.CheckVector();
        if constexpr (B == 16) {
            w.DecryptBlocksCBC16(w.FVector.data(), in, out, size / B);
            return;
        }
        BlockwiseCbcDec<B>(w, w.FVector.data(), in, out, size);
    }

    // The block-by-block bodies: the 8-byte ciphers and the base forms of the whole-run hooks.
    template <int B>
    static void BlockwiseEcbEnc(TVrBuiltInSymmetricCrypto& w, const uint8_t* in, uint8_t* out, int32_t size) {
        // Runs only while a full block remains. With B = 8 and size 20 it handles offsets 0 and 8
        // and leaves the last 4 bytes alone.
        for (int32_t off = 0; off + B <= size; off += B) {
            // The block is worked on in a local copy because Enc works in place and in is const.
            // This also lets in and out be the same buffer.
            uint8_t blk[B];
            std::memcpy(blk, in + off, B);
            Enc<B>(w, blk);
            std::memcpy(out + off, blk, B);
        }
    }
    template <int B>
    static void BlockwiseEcbDec(TVrBuiltInSymmetricCrypto& w, const uint8_t* in, uint8_t* out, int32_t size) {
        // Same bounds as the encrypting loop: only full blocks are processed, and each is copied
        // before the output is written.
        for (int32_t off = 0; off + B <= size; off += B) {
            uint8_t blk[B];
            std::memcpy(blk, in + off, B);
            Dec<B>(w, blk);
            std::memcpy(out + off, blk, B);
        }
    }
    template <int B>
    static void BlockwiseCbcEnc(TVrBuiltInSymmetricCrypto& w, uint8_t* vector, const uint8_t* in, uint8_t* out,
                                int32_t size) {
        // v serves as both cipher input and chaining value. After Enc it holds the ciphertext
        // block just produced, which is exactly what the next plaintext block is XORed with, so no
        // separate copy is kept.
        uint8_t v[B];
        std::memcpy(v, vector, B);
        for (int32_t off = 0; off + B <= size; off += B) {
            for (int i = 0; i < B; ++i) {
                v[i] ^= in[off + i];
            }
            Enc<B>(w, v);
            std::memcpy(out + off, v, B);
        }
        // Writing the last ciphertext block back lets a message be split over several calls with
        // the same result as a single call. With no full block in the input the vector stays as it
        // was.
        std::memcpy(vector, v, B);
    }
    template <int B>
    static void BlockwiseCbcDec(TVrBuiltInSymmetricCrypto& w, uint8_t* vector, const uint8_t* in, uint8_t* out,
                                int32_t size) {
        // v is the previous ciphertext block, c the current one and p the block being decrypted. c
        // is needed because out may overwrite in when both are the same buffer, and the original
        // ciphertext is still wanted for the next round.
        uint8_t v[B], c[B], p[B];
        std::memcpy(v, vector, B);
        for (int32_t off = 0; off + B <= size; off += B) {
            std::memcpy(c, in + off, B);
            std::memcpy(p, c, B);
            Dec<B>(w, p);
            for (int i = 0; i < B; ++i) {
                out[off + i] = uint8_t(p[i] ^ v[i]);
            }
            // Chaining continues from the ciphertext, not from the plaintext, so this must use c
            // and come after the XOR above has used the old v.
            std::memcpy(v, c, B);
        }
        // Keeps the last ciphertext block for the next call, so decryption can go on across buffer
        // boundaries.
        std::memcpy(vector, v, B);
    }

    // Adds one to the counter over the full width of FVector, in the byte order chosen by
    // FCTRLittleEndian. Big-endian 00 .. 00 FF becomes 00 .. 01 00; little-endian FF 00 .. becomes
    // 00 01 .. . A counter of all FF bytes wraps to zero without an error.
    static void Increment(TVrBuiltInSymmetricCrypto& w) {
        uint8_t* c = w.FVector.data();
        const int n = static_cast<int>(w.FVector.size());
        if (w.FCTRLittleEndian) {
            for (int i = 0; i < n; ++i) {
                // A byte that is not zero after the increment produced no carry, so the higher
                // bytes stay as they are.
                if (++c[i] != 0) {
                    break;
                }
            }
        } else {
            for (int i = n - 1; i >= 0; --i) {
                if (++c[i] != 0) {
                    break;
                }
            }
        }
    }

    // Whole blocks from pos on, one at a time.
    template <int B>
    static void BlockwiseCtr(TVrBuiltInSymmetricCrypto& w, const uint8_t* in, uint8_t* out, int32_t size,
                             int32_t& pos) {
        // Keystream for one block. The counter is copied first because Enc works in place and
        // FVector must keep the plain counter value for Increment.
        uint8_t ks[B];
        for (; size - pos >= B; pos += B) {
            std::memcpy(ks, w.FVector.data(), B);
            Enc<B>(w, ks);
            for (int i = 0; i < B; ++i) {
                out[pos + i] = uint8_t(in[pos + i] ^ ks[i]);
            }
            Increment(w);
        }
    }

    // Counter mode for both directions, resumable at any byte. FBytesLeft == B means no keystream
    // is pending; a smaller value means the last FBytesLeft bytes of FTail are still unused. With
    // B = 16, a call of 20 bytes uses one block plus 4 bytes and leaves FBytesLeft = 12. A
    // following call of 30 bytes takes those 12, then one block, then 2 bytes, and leaves 14.
    template <int B>
    static void Ctr(TVrBuiltInSymmetricCrypto& w, const uint8_t* in, uint8_t* out, int32_t size) {
        w.CheckVector();
        // InitializeEncryption and InitializeDecryption empty FTail, so it is sized here on first
        // use. The zeros are never used as keystream then, since FBytesLeft starts at B and FTail
        // is filled before FBytesLeft drops.
        if (static_cast<int>(w.FTail.size()) != B) {
            w.FTail.assign(B, 0);
        }
        int32_t pos = 0;
        if (w.FBytesLeft < B) {
            const int32_t n = std::min(w.FBytesLeft, size);
            // Keystream is used from the front of FTail, so the unused part starts at B -
            // FBytesLeft: with 12 of 16 bytes left, at offset 4.
            const uint8_t* ks = w.FTail.data() + (B - w.FBytesLeft);
            for (int32_t i = 0; i < n; ++i) {
                out[i] = uint8_t(in[i] ^ ks[i]);
            }
            w.FBytesLeft -= n;
            pos = n;
            // The counter of a partly used block advances only here, once its keystream is used
            // up. Incrementing when the tail was made as well would skip a counter value.
            if (w.FBytesLeft == 0) {
                Increment(w);
                w.FBytesLeft = B;
            }
        }
        // The hook must advance FVector by the number of blocks, as the tail below encrypts
        // whatever counter it finds there.
        if constexpr (B == 16) {
            const int32_t blocks = (size - pos) / B;
            w.EncryptBlocksCTR16(w.FVector.data(), in + pos, out + pos, blocks);
            pos += blocks * B;
        }
        // Does all whole blocks for B = 8. For B = 16 the hook has already taken them, fewer than
        // 16 bytes remain and the loop does not run.
        BlockwiseCtr<B>(w, in, out, size, pos);
        // A partial block gets a full block of keystream, kept in FTail so that the next call can
        // use the rest. FVector stays on this block's counter until then.
        if (pos < size) {
            const int32_t r = size - pos;
            std::memcpy(w.FTail.data(), w.FVector.data(), B);
            Enc<B>(w, w.FTail.data());
            for (int32_t i = 0; i < r; ++i) {
                out[pos + i] = uint8_t(in[pos + i] ^ w.FTail[i]);
            }
            w.FBytesLeft = B - r;
        }
    }

    // Whole-block feedback: FVector is the register and its first FBytesLeft bytes are unused keystream.
    template <int B>
    static void Cfb(TVrBuiltInSymmetricCrypto& w, const uint8_t* in, uint8_t* out, int32_t size, bool encrypt) {
        w.CheckVector();
        uint8_t* v = w.FVector.data();
        int32_t pos = 0;
        // Uses n bytes of the keystream at the front of v and shifts the same number of ciphertext
        // bytes in at the back. With B = 8, a first call of 3 bytes leaves k3..k7 c0 c1 c2 in v
        // and FBytesLeft = 5; 5 more bytes leave c0..c7, the complete register for the next block.
        auto consume = [&](int32_t n) {
            uint8_t c[B];
            for (int32_t i = 0; i < n; ++i) {
                // The input byte is read before the output is written, so in-place work still
                // feeds back the right byte when decrypting.
                const uint8_t x = in[pos + i];
                out[pos + i] = uint8_t(x ^ v[i]);
                // The feedback is the ciphertext in both directions: the output when encrypting,
                // the input when decrypting.
                c[i] = encrypt ? out[pos + i] : x;
            }
            // The ranges overlap, so this must be memmove. It has to follow the loop, which still
            // reads the keystream at its old position.
            std::memmove(v, v + n, B - n);
            std::memcpy(v + B - n, c, n);
            pos += n;
        };
        if (w.FBytesLeft < B) {
            const int32_t n = std::min(w.FBytesLeft, size);
            consume(n);
            w.FBytesLeft -= n;
            // The register now consists entirely of ciphertext, so the state returns to "no
            // keystream pending" and the next block starts with a fresh encryption.
            if (w.FBytesLeft == 0) {
                w.FBytesLeft = B;
            }
        }
        for (; size - pos >= B; pos += B) {
            uint8_t k[B];
            std::memcpy(k, v, B);
            Enc<B>(w, k);
            for (int i = 0; i < B; ++i) {
                const uint8_t x = in[pos + i];
                out[pos + i] = uint8_t(x ^ k[i]);
                v[i] = encrypt ? out[pos + i] : x;
            }
        }
        if (pos < size) {
            const int32_t r = size - pos;
            // Encrypts the register in place. Its old content is no longer needed, because consume
            // replaces the used keystream with ciphertext byte by byte.
            Enc<B>(w, v);
            consume(r);
            w.FBytesLeft = B - r;
        }
    }
};

// ----- construction ---------------------------------------------------------------------------------
TVrBuiltInSymmetricCrypto::TVrBuiltInSymmetricCrypto(TSgBuiltInSymmetricCryptoMode Mode, bool StreamCipher)
    : FStreamCipher(StreamCipher) {
    // Block size 1 means that a stream cipher has no partial blocks. For block ciphers 0 means
    // "not known yet": the subclass sets it, or SetKeyMaterial takes it from the IV length.
    if (StreamCipher) {
        FMode = Mode::cmDefault;
        FBlockSize = 1;
    } else {
        FMode = Mode == Mode::cmDefault ? Mode::cmCBC : Mode;
        FBlockSize = 0;
    }
    FAssociatedData = false;
    // Gives 1 for stream ciphers and 0 for block ciphers. A block size set later by the subclass
    // does not change it.
    FTagSize = FBlockSize;
    FKeyMaterial = nullptr;
    FOID.clear();
    FKeySize = 0;
    FCTRLittleEndian = false;
    FOperation = Op::coNone;
    FPadding = Pad::cpNone;
}

// Delegates first and then throws in every case, so a cipher selected by algorithm number can only
// be built through a subclass constructor of its own.
TVrBuiltInSymmetricCrypto::TVrBuiltInSymmetricCrypto(int32_t AlgID, TSgBuiltInSymmetricCryptoMode Mode)
    : TVrBuiltInSymmetricCrypto(Mode) {
    throw EVrSymmetricCryptoError(ERROR_CP_UNSUPPORTED_ALGORITHM, String(SUnsupportedAlgorithmInt), AlgID);
}

TVrBuiltInSymmetricCrypto::TVrBuiltInSymmetricCrypto(const ByteArray& AlgOID, TSgBuiltInSymmetricCryptoMode Mode)
    : TVrBuiltInSymmetricCrypto(Mode) {
    throw EVrSymmetricCryptoError(ERROR_CP_UNSUPPORTED_ALGORITHM, String(SUnsupportedAlgorithmStr), OIDToStr(AlgOID));
}

// ----- hooks of the base: nothing to do ---------------------------------------------------------------
void TVrBuiltInSymmetricCrypto::EncryptBlock8(uint32_t&, uint32_t&) {}
// The base block hooks leave the words unchanged, so a worker whose subclass does not override the
// one for its block size would pass blocks through unencrypted.
void TVrBuiltInSymmetricCrypto::EncryptBlock16(uint32_t&, uint32_t&, uint32_t&, uint32_t&) {}
void TVrBuiltInSymmetricCrypto::DecryptBlock8(uint32_t&, uint32_t&) {}
void TVrBuiltInSymmetricCrypto::DecryptBlock16(uint32_t&, uint32_t&, uint32_t&, uint32_t&) {}
// Unlike the block hooks, which work in place, the base stream hooks do not write to the output
// buffer at all.
void TVrBuiltInSymmetricCrypto::EncryptStreamBlock(const uint8_t*, uint8_t*, int32_t) {}
void TVrBuiltInSymmetricCrypto::DecryptStreamBlock(const uint8_t*, uint8_t*, int32_t) {}
void TVrBuiltInSymmetricCrypto::ExpandKeyForEncryption() {}
void TVrBuiltInSymmetricCrypto::ExpandKeyForDecryption() {}
// Answers for this instance from the constructor's flag, whereas the static StreamCipher() below
// is a fixed class-level answer.
bool TVrBuiltInSymmetricCrypto::GetIsStreamCipher() const { return FStreamCipher; }
bool TVrBuiltInSymmetricCrypto::IsAlgorithmSupported(int32_t) { return false; }
bool TVrBuiltInSymmetricCrypto::IsAlgorithmSupported(int32_t, int32_t) { return false; }
bool TVrBuiltInSymmetricCrypto::IsAlgorithmSupported(const ByteArray&) { return false; }
bool TVrBuiltInSymmetricCrypto::StreamCipher() { return false; }
void TVrBuiltInSymmetricCrypto::GetDefaultKeyAndBlockLengths(int32_t, int32_t& KeyLen, int32_t& BlockLen) {
    KeyLen = 0;
    BlockLen = 0;
}
void TVrBuiltInSymmetricCrypto::GetDefaultKeyAndBlockLengths(const ByteArray&, int32_t& KeyLen, int32_t& BlockLen) {
    KeyLen = 0;
    BlockLen = 0;
}

// All checks come before the first assignment, so a refused key leaves the previous key, block
// size and key size in place.
void TVrBuiltInSymmetricCrypto::SetKeyMaterial(TVrCustomCryptoKey* Value) {
    if (Value == nullptr) {
        Fail(ERROR_CP_INVALID_KEY_MATERIAL, SInvalidKeyMaterial);
    }
    const ByteArray key = Value->GetValue();
    // Applies once a key size is known, whether the subclass fixed it or an earlier key set it
    // below. After a 16-byte key the base therefore refuses a 32-byte one on the same worker.
    if (FKeySize > 0 && static_cast<int32_t>(key.size()) != FKeySize) {
        Fail(ERROR_CP_INVALID_KEY_MATERIAL, SInvalidKeyMaterial);
    }
    ByteArray iv;
    if (!FStreamCipher) {
        iv = Value->GetIV();
        // An IV of the wrong length is reported with the same error as a missing one. An empty IV
        // passes here and is judged by mode below.
        if (FBlockSize > 0 && !iv.empty() && static_cast<int32_t>(iv.size()) != FBlockSize) {
            Fail(ERROR_CP_IV_MISSING, SNoIVInKeyMaterial);
        }
        // ECB, GCM and CCM are accepted without an IV; the modes listed here are not.
        if (iv.empty() && (FMode == Mode::cmCBC || FMode == Mode::cmCTR || FMode == Mode::cmCFB8 ||
                           FMode == Mode::cmAEADChaCha20Poly1305)) {
            Fail(ERROR_CP_IV_MISSING, SNoIVInKeyMaterial);
        }
    }
    FKeyMaterial = Value;
    // Has an effect only while the block size is still 0, since otherwise the check above has made
    // both lengths equal. An IV of 8 bytes then selects the 8-byte bodies in Dispatch.
    if (!FStreamCipher && !iv.empty()) {
        FBlockSize = static_cast<int32_t>(iv.size());
    }
    if (!key.empty()) {
        FKeySize = static_cast<int32_t>(key.size());
    }
}

// ----- block words ----------------------------------------------------------------------------------
void TVrBuiltInSymmetricCrypto::BlockToUInts8(const uint8_t* Block, uint32_t& B0, uint32_t& B1) {
    B0 = LoadLE(Block);
    B1 = LoadLE(Block + 4);
}
void TVrBuiltInSymmetricCrypto::BlockToUints16(const uint8_t* Block, uint32_t& B0, uint32_t& B1, uint32_t& B2,
                                               uint32_t& B3) {
    B0 = LoadLE(Block);
    B1 = LoadLE(Block + 4);
    B2 = LoadLE(Block + 8);
    B3 = LoadLE(Block + 12);
}
void TVrBuiltInSymmetricCrypto::UIntsToBlock8(uint32_t B0, uint32_t B1, uint8_t* Block) {
    StoreLE(B0, Block);
    StoreLE(B1, Block + 4);
}
void TVrBuiltInSymmetricCrypto::UIntsToBlock16(uint32_t B0, uint32_t B1, uint32_t B2, uint32_t B3, uint8_t* Block) {
    StoreLE(B0, Block);
    StoreLE(B1, Block + 4);
    StoreLE(B2, Block + 8);
    StoreLE(B3, Block + 12);
}
void TVrBuiltInSymmetricCrypto::EncryptBlock(uint64_t& Hi, uint64_t& Lo) {
    // Uses the 16-byte hook whatever FBlockSize says, so it is meant for ciphers with 16-byte
    // blocks. The shift by 56 - 8 * i puts the most significant byte first: b[0] is the top byte
    // of Hi and b[8] the top byte of Lo.
    uint8_t b[16];
    for (int i = 0; i < 8; ++i) {
        b[i] = uint8_t(Hi >> (56 - 8 * i));
        b[8 + i] = uint8_t(Lo >> (56 - 8 * i));
    }
    SymmetricEngineAccess::Enc<16>(*this, b);
    Hi = Lo = 0;
    for (int i = 0; i < 8; ++i) {
        Hi = (Hi << 8) | b[i];
        Lo = (Lo << 8) | b[8 + i];
    }
}
void TVrBuiltInSymmetricCrypto::EncryptBlockArr(const ByteArray& Block, ByteArray& Out) {
    // On this return Out keeps its old content. A longer Block is accepted, but only its first
    // FBlockSize bytes are used.
    if ((FBlockSize != 8 && FBlockSize != 16) || static_cast<int32_t>(Block.size()) < FBlockSize) {
        return;
    }
    Out.assign(Block.begin(), Block.begin() + FBlockSize);
    if (FBlockSize == 8) {
        SymmetricEngineAccess::Enc<8>(*this, Out.data());
    } else {
        SymmetricEngineAccess::Enc<16>(*this, Out.data());
    }
}

// ----- processing functions -------------------------------------------------------------------------
void TVrBuiltInSymmetricCrypto::CheckVector() const {
    // Catches an empty vector, as left by an initialisation without key material or with a key
    // that has no IV, before the CBC, CTR and CFB bodies touch its bytes.
    if (static_cast<int32_t>(FVector.size()) != FBlockSize) {
        Fail(ERROR_CP_INVALID_KEY_MATERIAL, SInvalidKeyMaterial);
    }
}

// The base forms of these hooks must call the Blockwise bodies. EcbEnc<16> and its siblings call
// the hooks themselves, so going through them would recurse without end.
void TVrBuiltInSymmetricCrypto::EncryptBlocks16(const uint8_t* In, uint8_t* Out, int32_t Blocks) {
    SymmetricEngineAccess::BlockwiseEcbEnc<16>(*this, In, Out, Blocks * 16);
}
void TVrBuiltInSymmetricCrypto::DecryptBlocks16(const uint8_t* In, uint8_t* Out, int32_t Blocks) {
    SymmetricEngineAccess::BlockwiseEcbDec<16>(*this, In, Out, Blocks * 16);
}
void TVrBuiltInSymmetricCrypto::EncryptBlocksCBC16(uint8_t* Vector, const uint8_t* In, uint8_t* Out, int32_t Blocks) {
    SymmetricEngineAccess::BlockwiseCbcEnc<16>(*this, Vector, In, Out, Blocks * 16);
}
void TVrBuiltInSymmetricCrypto::DecryptBlocksCBC16(uint8_t* Vector, const uint8_t* In, uint8_t* Out, int32_t Blocks) {
    SymmetricEngineAccess::BlockwiseCbcDec<16>(*this, Vector, In, Out, Blocks * 16);
}
// The counter parameter is unused: BlockwiseCtr reads and advances FVector directly. That matches
// the pointer Ctr passes, which is FVector's own data.
void TVrBuiltInSymmetricCrypto::EncryptBlocksCTR16(uint8_t*, const uint8_t* In, uint8_t* Out, int32_t Blocks) {
    int32_t pos = 0;
    SymmetricEngineAccess::BlockwiseCtr<16>(*this, In, Out, Blocks * 16, pos);
}

void TVrBuiltInSymmetricCrypto::InternalEncryptECB8(const uint8_t* b, uint8_t* o, int32_t n) {
    SymmetricEngineAccess::EcbEnc<8>(*this, b, o, n);
}
void TVrBuiltInSymmetricCrypto::InternalEncryptECB16(const uint8_t* b, uint8_t* o, int32_t n) {
    SymmetricEngineAccess::EcbEnc<16>(*this, b, o, n);
}
void TVrBuiltInSymmetricCrypto::InternalEncryptCBC8(const uint8_t* b, uint8_t* o, int32_t n) {
    SymmetricEngineAccess::CbcEnc<8>(*this, b, o, n);
}
void TVrBuiltInSymmetricCrypto::InternalEncryptCBC16(const uint8_t* b, uint8_t* o, int32_t n) {
    SymmetricEngineAccess::CbcEnc<16>(*this, b, o, n);
}
void TVrBuiltInSymmetricCrypto::InternalEncryptCTR8(const uint8_t* b, uint8_t* o, int32_t n) {
    SymmetricEngineAccess::Ctr<8>(*this, b, o, n);
}
void TVrBuiltInSymmetricCrypto::InternalEncryptCTR16(const uint8_t* b, uint8_t* o, int32_t n) {
    SymmetricEngineAccess::Ctr<16>(*this, b, o, n);
}
// Both CFB directions share one body; the last argument only selects which side of the XOR is fed
// back as ciphertext.
void TVrBuiltInSymmetricCrypto::InternalEncryptCFB88(const uint8_t* b, uint8_t* o, int32_t n) {
    SymmetricEngineAccess::Cfb<8>(*this, b, o, n, true);
}
void TVrBuiltInSymmetricCrypto::InternalEncryptCFB816(const uint8_t* b, uint8_t* o, int32_t n) {
    SymmetricEngineAccess::Cfb<16>(*this, b, o, n, true);
}
void TVrBuiltInSymmetricCrypto::InternalDecryptECB8(const uint8_t* b, uint8_t* o, int32_t n) {
    SymmetricEngineAccess::EcbDec<8>(*this, b, o, n);
}
void TVrBuiltInSymmetricCrypto::InternalDecryptECB16(const uint8_t* b, uint8_t* o, int32_t n) {
    SymmetricEngineAccess::EcbDec<16>(*this, b, o, n);
}
void TVrBuiltInSymmetricCrypto::InternalDecryptCBC8(const uint8_t* b, uint8_t* o, int32_t n) {
    SymmetricEngineAccess::CbcDec<8>(*this, b, o, n);
}
void TVrBuiltInSymmetricCrypto::InternalDecryptCBC16(const uint8_t* b, uint8_t* o, int32_t n) {
    SymmetricEngineAccess::CbcDec<16>(*this, b, o, n);
}
void TVrBuiltInSymmetricCrypto::InternalDecryptCFB88(const uint8_t* b, uint8_t* o, int32_t n) {
    SymmetricEngineAccess::Cfb<8>(*this, b, o, n, false);
}
void TVrBuiltInSymmetricCrypto::InternalDecryptCFB816(const uint8_t* b, uint8_t* o, int32_t n) {
    SymmetricEngineAccess::Cfb<16>(*this, b, o, n, false);
}

// ----- dispatch and initialisation ------------------------------------------------------------------
void TVrBuiltInSymmetricCrypto::Dispatch(bool Encrypting) {
    // Stream ciphers have no mode function, so both function pointers stay as they were.
    if (FStreamCipher) {
        return;
    }
    using T = TVrBuiltInSymmetricCrypto;
    // Stays null for each combination without a body, such as CBC with a block size other than 8
    // or 16, and is turned into an error after the switch.
    TSgSymmetricCryptoProcessingFunction fn = nullptr;
    const bool b8 = FBlockSize == 8, b16 = FBlockSize == 16;
    switch (FMode) {
    case Mode::cmECB:
        fn = b8    ? (Encrypting ? &T::InternalEncryptECB8 : &T::InternalDecryptECB8)
             : b16 ? (Encrypting ? &T::InternalEncryptECB16 : &T::InternalDecryptECB16)
                   : nullptr;
        break;
    case Mode::cmCBC:
        fn = b8    ? (Encrypting ? &T::InternalEncryptCBC8 : &T::InternalDecryptCBC8)
             : b16 ? (Encrypting ? &T::InternalEncryptCBC16 : &T::InternalDecryptCBC16)
                   : nullptr;
        break;
    // The same function serves both directions, because XOR with the same keystream undoes itself.
    case Mode::cmCTR: fn = b8 ? &T::InternalEncryptCTR8 : b16 ? &T::InternalEncryptCTR16 : nullptr; break;
    case Mode::cmCFB8:
        fn = b8    ? (Encrypting ? &T::InternalEncryptCFB88 : &T::InternalDecryptCFB88)
             : b16 ? (Encrypting ? &T::InternalEncryptCFB816 : &T::InternalDecryptCFB816)
                   : nullptr;
        break;
    case Mode::cmGCM: fn = b16 ? (Encrypting ? &T::InternalEncryptGCM : &T::InternalDecryptGCM) : nullptr; break;
    case Mode::cmCCM: fn = Encrypting ? &T::InternalEncryptCCM : &T::InternalDecryptCCM; break;
    case Mode::cmAEADChaCha20Poly1305:
        // Belongs to the ChaCha20-Poly1305 worker; the engine has no function for it.
        return;
    default: break;
    }
    if (fn == nullptr) {
        Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidCipherMode);
    }
    (Encrypting ? FInternalEncryptFunction : FInternalDecryptFunction) = fn;
    // Runs after the key schedule has been expanded, an order both Initialize methods keep. GCM
    // needs it: its hash subkey is a block encrypted under the key.
    if (FMode == Mode::cmGCM) {
        InitializeGCM();
    } else if (FMode == Mode::cmCCM) {
        InitializeCCM();
    }
}

void TVrBuiltInSymmetricCrypto::InitializeEncryption() {
    // Reloads the starting IV for each message, since CBC, CTR and CFB change FVector while they
    // run. Without this a second message would continue the chain of the first.
    FVector = FKeyMaterial != nullptr ? FKeyMaterial->GetIV() : ByteArray();
    FTail.clear();
    if (FMode == Mode::cmCTR || FMode == Mode::cmCFB8) {
        // A full block size marks that no keystream is pending, so leftovers of an earlier message
        // cannot be used.
        FBytesLeft = FBlockSize;
    }
    ExpandKeyForEncryption();
    Dispatch(true);
    // Set last, so if key expansion or Dispatch throws, FOperation keeps its earlier value.
    FOperation = Op::coEncryption;
}

void TVrBuiltInSymmetricCrypto::InitializeDecryption() {
    FVector = FKeyMaterial != nullptr ? FKeyMaterial->GetIV() : ByteArray();
    if (FMode == Mode::cmCTR || FMode == Mode::cmCFB8) {
        FBytesLeft = FBlockSize;
    }
    FTail.clear();
    ReleaseArray(FPadBytes, true);
    // CTR, CFB, GCM and CCM only ever run the forward cipher.
    if (FMode == Mode::cmECB || FMode == Mode::cmCBC) {
        ExpandKeyForDecryption();
    } else {
        ExpandKeyForEncryption();
    }
    Dispatch(false);
    FOperation = Op::coDecryption;
}

// Covers the two authenticated modes that Dispatch sets up here; cmAEADChaCha20Poly1305 answers
// false.
bool TVrBuiltInSymmetricCrypto::IsAEAD() const { return FMode == Mode::cmGCM || FMode == Mode::cmCCM; }

void TVrBuiltInSymmetricCrypto::Process(TSgSymmetricCryptoProcessingFunction Fn, const uint8_t* In, uint8_t* Out,
                                        int32_t Size) {
    // The pointer is null until Dispatch has stored a function for this direction. The members it
    // points to are virtual, so the call below reaches a subclass's override where there is one.
    if (Fn == nullptr) {
        Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidCipherMode);
    }
    (this->*Fn)(In, Out, Size);
}

}  // namespace vr
