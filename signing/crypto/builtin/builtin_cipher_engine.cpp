// Modes of operation, paddings and buffering of the built-in symmetric cipher worker.
#include "signing/crypto/builtin/builtin_cipher_engine.h"

#include <algorithm>
#include <cstring>

#include "signing/crypto/provider/crypto_errors.h"
#include "signing/crypto/provider/crypto_key.h"
#include "signing/foundation/core/streams.h"
#include "signing/foundation/text/string_utils.h"

namespace vr {

using SgCryptoProvBuiltInSym::EVrSymmetricCryptoError;
using Mode = TSgBuiltInSymmetricCryptoMode;
using Pad = TSgBuiltInSymmetricCipherPadding;
using Op = TSgBuiltInSymmetricCryptoOperation;

namespace {

inline uint32_t LoadLE(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void StoreLE(uint32_t v, uint8_t* p) { std::memcpy(p, &v, 4); }

[[noreturn]] void Fail(int32_t code, const char16_t* message) { throw EVrSymmetricCryptoError(code, String(message)); }

constexpr int32_t kOneShotChunk = 0x10000;
constexpr int32_t kStreamChunk = 0x4000;

}  // namespace

// The per-block-size bodies of the processing functions.
struct SymmetricEngineAccess {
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
        if constexpr (B == 16) {
            w.EncryptBlocks16(in, out, size / B);
            return;
        }
        BlockwiseEcbEnc<B>(w, in, out, size);
    }
    template <int B>
    static void EcbDec(TVrBuiltInSymmetricCrypto& w, const uint8_t* in, uint8_t* out, int32_t size) {
        if constexpr (B == 16) {
            w.DecryptBlocks16(in, out, size / B);
            return;
        }
        BlockwiseEcbDec<B>(w, in, out, size);
    }
    template <int B>
    static void CbcEnc(TVrBuiltInSymmetricCrypto& w, const uint8_t* in, uint8_t* out, int32_t size) {
        w.CheckVector();
        if constexpr (B == 16) {
            w.EncryptBlocksCBC16(w.FVector.data(), in, out, size / B);
            return;
        }
        BlockwiseCbcEnc<B>(w, w.FVector.data(), in, out, size);
    }
    template <int B>
    static void CbcDec(TVrBuiltInSymmetricCrypto& w, const uint8_t* in, uint8_t* out, int32_t size) {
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
        for (int32_t off = 0; off + B <= size; off += B) {
            uint8_t blk[B];
            std::memcpy(blk, in + off, B);
            Enc<B>(w, blk);
            std::memcpy(out + off, blk, B);
        }
    }
    template <int B>
    static void BlockwiseEcbDec(TVrBuiltInSymmetricCrypto& w, const uint8_t* in, uint8_t* out, int32_t size) {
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
        uint8_t v[B];
        std::memcpy(v, vector, B);
        for (int32_t off = 0; off + B <= size; off += B) {
            for (int i = 0; i < B; ++i) {
                v[i] ^= in[off + i];
            }
            Enc<B>(w, v);
            std::memcpy(out + off, v, B);
        }
        std::memcpy(vector, v, B);
    }
    template <int B>
    static void BlockwiseCbcDec(TVrBuiltInSymmetricCrypto& w, uint8_t* vector, const uint8_t* in, uint8_t* out,
                                int32_t size) {
        uint8_t v[B], c[B], p[B];
        std::memcpy(v, vector, B);
        for (int32_t off = 0; off + B <= size; off += B) {
            std::memcpy(c, in + off, B);
            std::memcpy(p, c, B);
            Dec<B>(w, p);
            for (int i = 0; i < B; ++i) {
                out[off + i] = uint8_t(p[i] ^ v[i]);
            }
            std::memcpy(v, c, B);
        }
        std::memcpy(vector, v, B);
    }

    static void Increment(TVrBuiltInSymmetricCrypto& w) {
        uint8_t* c = w.FVector.data();
        const int n = static_cast<int>(w.FVector.size());
        if (w.FCTRLittleEndian) {
            for (int i = 0; i < n; ++i) {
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

    template <int B>
    static void Ctr(TVrBuiltInSymmetricCrypto& w, const uint8_t* in, uint8_t* out, int32_t size) {
        w.CheckVector();
        if (static_cast<int>(w.FTail.size()) != B) {
            w.FTail.assign(B, 0);
        }
        int32_t pos = 0;
        if (w.FBytesLeft < B) {
            const int32_t n = std::min(w.FBytesLeft, size);
            const uint8_t* ks = w.FTail.data() + (B - w.FBytesLeft);
            for (int32_t i = 0; i < n; ++i) {
                out[i] = uint8_t(in[i] ^ ks[i]);
            }
            w.FBytesLeft -= n;
            pos = n;
            if (w.FBytesLeft == 0) {
                Increment(w);
                w.FBytesLeft = B;
            }
        }
        if constexpr (B == 16) {
            const int32_t blocks = (size - pos) / B;
            w.EncryptBlocksCTR16(w.FVector.data(), in + pos, out + pos, blocks);
            pos += blocks * B;
        }
        BlockwiseCtr<B>(w, in, out, size, pos);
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
        auto consume = [&](int32_t n) {
            uint8_t c[B];
            for (int32_t i = 0; i < n; ++i) {
                const uint8_t x = in[pos + i];
                out[pos + i] = uint8_t(x ^ v[i]);
                c[i] = encrypt ? out[pos + i] : x;
            }
            std::memmove(v, v + n, B - n);
            std::memcpy(v + B - n, c, n);
            pos += n;
        };
        if (w.FBytesLeft < B) {
            const int32_t n = std::min(w.FBytesLeft, size);
            consume(n);
            w.FBytesLeft -= n;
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
            Enc<B>(w, v);
            consume(r);
            w.FBytesLeft = B - r;
        }
    }
};

// ----- construction ---------------------------------------------------------------------------------
TVrBuiltInSymmetricCrypto::TVrBuiltInSymmetricCrypto(TSgBuiltInSymmetricCryptoMode Mode, bool StreamCipher)
    : FStreamCipher(StreamCipher) {
    if (StreamCipher) {
        FMode = Mode::cmDefault;
        FBlockSize = 1;
    } else {
        FMode = Mode == Mode::cmDefault ? Mode::cmCBC : Mode;
        FBlockSize = 0;
    }
    FAssociatedData = false;
    FTagSize = FBlockSize;
    FKeyMaterial = nullptr;
    FOID.clear();
    FKeySize = 0;
    FCTRLittleEndian = false;
    FOperation = Op::coNone;
    FPadding = Pad::cpNone;
}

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
void TVrBuiltInSymmetricCrypto::EncryptBlock16(uint32_t&, uint32_t&, uint32_t&, uint32_t&) {}
void TVrBuiltInSymmetricCrypto::DecryptBlock8(uint32_t&, uint32_t&) {}
void TVrBuiltInSymmetricCrypto::DecryptBlock16(uint32_t&, uint32_t&, uint32_t&, uint32_t&) {}
void TVrBuiltInSymmetricCrypto::EncryptStreamBlock(const uint8_t*, uint8_t*, int32_t) {}
void TVrBuiltInSymmetricCrypto::DecryptStreamBlock(const uint8_t*, uint8_t*, int32_t) {}
void TVrBuiltInSymmetricCrypto::ExpandKeyForEncryption() {}
void TVrBuiltInSymmetricCrypto::ExpandKeyForDecryption() {}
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

void TVrBuiltInSymmetricCrypto::SetKeyMaterial(TVrCustomCryptoKey* Value) {
    if (Value == nullptr) {
        Fail(ERROR_CP_INVALID_KEY_MATERIAL, SInvalidKeyMaterial);
    }
    const ByteArray key = Value->GetValue();
    if (FKeySize > 0 && static_cast<int32_t>(key.size()) != FKeySize) {
        Fail(ERROR_CP_INVALID_KEY_MATERIAL, SInvalidKeyMaterial);
    }
    ByteArray iv;
    if (!FStreamCipher) {
        iv = Value->GetIV();
        if (FBlockSize > 0 && !iv.empty() && static_cast<int32_t>(iv.size()) != FBlockSize) {
            Fail(ERROR_CP_IV_MISSING, SNoIVInKeyMaterial);
        }
        if (iv.empty() && (FMode == Mode::cmCBC || FMode == Mode::cmCTR || FMode == Mode::cmCFB8 ||
                           FMode == Mode::cmAEADChaCha20Poly1305)) {
            Fail(ERROR_CP_IV_MISSING, SNoIVInKeyMaterial);
        }
    }
    FKeyMaterial = Value;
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
    if (static_cast<int32_t>(FVector.size()) != FBlockSize) {
        Fail(ERROR_CP_INVALID_KEY_MATERIAL, SInvalidKeyMaterial);
    }
}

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
void TVrBuiltInSymmetricCrypto::EncryptBlocksCTR16(uint8_t*, const uint8_t* In, uint8_t* Out, int32_t Blocks) {
    int32_t pos = 0;
    SymmetricEngineAccess::BlockwiseCtr<16>(*this, In, Out, Blocks * 16, pos);
}

void TVrBuiltInSymmetricCrypto::InternalEncryptECB8(const uint8_t* b, uint8_t* o, int32_t n) { SymmetricEngineAccess::EcbEnc<8>(*this, b, o, n); }
void TVrBuiltInSymmetricCrypto::InternalEncryptECB16(const uint8_t* b, uint8_t* o, int32_t n) { SymmetricEngineAccess::EcbEnc<16>(*this, b, o, n); }
void TVrBuiltInSymmetricCrypto::InternalEncryptCBC8(const uint8_t* b, uint8_t* o, int32_t n) { SymmetricEngineAccess::CbcEnc<8>(*this, b, o, n); }
void TVrBuiltInSymmetricCrypto::InternalEncryptCBC16(const uint8_t* b, uint8_t* o, int32_t n) { SymmetricEngineAccess::CbcEnc<16>(*this, b, o, n); }
void TVrBuiltInSymmetricCrypto::InternalEncryptCTR8(const uint8_t* b, uint8_t* o, int32_t n) { SymmetricEngineAccess::Ctr<8>(*this, b, o, n); }
void TVrBuiltInSymmetricCrypto::InternalEncryptCTR16(const uint8_t* b, uint8_t* o, int32_t n) { SymmetricEngineAccess::Ctr<16>(*this, b, o, n); }
void TVrBuiltInSymmetricCrypto::InternalEncryptCFB88(const uint8_t* b, uint8_t* o, int32_t n) { SymmetricEngineAccess::Cfb<8>(*this, b, o, n, true); }
void TVrBuiltInSymmetricCrypto::InternalEncryptCFB816(const uint8_t* b, uint8_t* o, int32_t n) { SymmetricEngineAccess::Cfb<16>(*this, b, o, n, true); }
void TVrBuiltInSymmetricCrypto::InternalDecryptECB8(const uint8_t* b, uint8_t* o, int32_t n) { SymmetricEngineAccess::EcbDec<8>(*this, b, o, n); }
void TVrBuiltInSymmetricCrypto::InternalDecryptECB16(const uint8_t* b, uint8_t* o, int32_t n) { SymmetricEngineAccess::EcbDec<16>(*this, b, o, n); }
void TVrBuiltInSymmetricCrypto::InternalDecryptCBC8(const uint8_t* b, uint8_t* o, int32_t n) { SymmetricEngineAccess::CbcDec<8>(*this, b, o, n); }
void TVrBuiltInSymmetricCrypto::InternalDecryptCBC16(const uint8_t* b, uint8_t* o, int32_t n) { SymmetricEngineAccess::CbcDec<16>(*this, b, o, n); }
void TVrBuiltInSymmetricCrypto::InternalDecryptCFB88(const uint8_t* b, uint8_t* o, int32_t n) { SymmetricEngineAccess::Cfb<8>(*this, b, o, n, false); }
void TVrBuiltInSymmetricCrypto::InternalDecryptCFB816(const uint8_t* b, uint8_t* o, int32_t n) { SymmetricEngineAccess::Cfb<16>(*this, b, o, n, false); }

// ----- dispatch and initialisation ------------------------------------------------------------------
void TVrBuiltInSymmetricCrypto::Dispatch(bool Encrypting) {
    if (FStreamCipher) {
        return;
    }
    using T = TVrBuiltInSymmetricCrypto;
    TSgSymmetricCryptoProcessingFunction fn = nullptr;
    const bool b8 = FBlockSize == 8, b16 = FBlockSize == 16;
    switch (FMode) {
        case Mode::cmECB:
            fn = b8 ? (Encrypting ? &T::InternalEncryptECB8 : &T::InternalDecryptECB8)
                    : b16 ? (Encrypting ? &T::InternalEncryptECB16 : &T::InternalDecryptECB16) : nullptr;
            break;
        case Mode::cmCBC:
            fn = b8 ? (Encrypting ? &T::InternalEncryptCBC8 : &T::InternalDecryptCBC8)
                    : b16 ? (Encrypting ? &T::InternalEncryptCBC16 : &T::InternalDecryptCBC16) : nullptr;
            break;
        case Mode::cmCTR:
            fn = b8 ? &T::InternalEncryptCTR8 : b16 ? &T::InternalEncryptCTR16 : nullptr;
            break;
        case Mode::cmCFB8:
            fn = b8 ? (Encrypting ? &T::InternalEncryptCFB88 : &T::InternalDecryptCFB88)
                    : b16 ? (Encrypting ? &T::InternalEncryptCFB816 : &T::InternalDecryptCFB816) : nullptr;
            break;
        case Mode::cmGCM:
            fn = b16 ? (Encrypting ? &T::InternalEncryptGCM : &T::InternalDecryptGCM) : nullptr;
            break;
        case Mode::cmCCM:
            fn = Encrypting ? &T::InternalEncryptCCM : &T::InternalDecryptCCM;
            break;
        case Mode::cmAEADChaCha20Poly1305:
            // Belongs to the ChaCha20-Poly1305 worker; the engine has no function for it.
            return;
        default:
            break;
    }
    if (fn == nullptr) {
        Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidCipherMode);
    }
    (Encrypting ? FInternalEncryptFunction : FInternalDecryptFunction) = fn;
    if (FMode == Mode::cmGCM) {
        InitializeGCM();
    } else if (FMode == Mode::cmCCM) {
        InitializeCCM();
    }
}

void TVrBuiltInSymmetricCrypto::InitializeEncryption() {
    FVector = FKeyMaterial != nullptr ? FKeyMaterial->GetIV() : ByteArray();
    FTail.clear();
    if (FMode == Mode::cmCTR || FMode == Mode::cmCFB8) {
        FBytesLeft = FBlockSize;
    }
    ExpandKeyForEncryption();
    Dispatch(true);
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

bool TVrBuiltInSymmetricCrypto::IsAEAD() const { return FMode == Mode::cmGCM || FMode == Mode::cmCCM; }

void TVrBuiltInSymmetricCrypto::Process(TSgSymmetricCryptoProcessingFunction Fn, const uint8_t* In, uint8_t* Out,
                                        int32_t Size) {
    if (Fn == nullptr) {
        Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidCipherMode);
    }
    (this->*Fn)(In, Out, Size);
}

// ----- Update ---------------------------------------------------------------------------------------
void TVrBuiltInSymmetricCrypto::Update(bool Encrypting, const uint8_t* In, int32_t InSize, uint8_t* Out,
                                       int32_t& OutSize) {
    if (InSize <= 0) {
        OutSize = 0;
        return;
    }
    const bool streamLike = FStreamCipher || FMode == Mode::cmCTR || FMode == Mode::cmCFB8;
    const int32_t B = FBlockSize;
    const int32_t t = static_cast<int32_t>(FTail.size());
    int64_t needed;
    if (streamLike) {
        needed = InSize;
    } else if (IsAEAD() && (!Encrypting || FAssociatedData)) {
        needed = 0;
    } else {
        if (B <= 0) {
            Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidCipherMode);
        }
        needed = (int64_t(InSize) + t) / B * B;
    }
    if (Out == nullptr || OutSize == 0) {
        OutSize = needed == 0 ? 1 : static_cast<int32_t>(needed);
        return;
    }
    if (OutSize < needed) {
        Fail(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall);
    }
    if (IsAEAD()) {
        if (FMode == Mode::cmGCM) {
            (FAssociatedData ? FGCMCtx.ASize : FGCMCtx.PSize) += uint64_t(InSize);
        } else {
            (FAssociatedData ? FAEADASize : FAEADPSize) += InSize;
        }
    }
    if (FStreamCipher) {
        if (Encrypting) {
            EncryptStreamBlock(In, Out, InSize);
        } else {
            DecryptStreamBlock(In, Out, InSize);
        }
        OutSize = InSize;
        return;
    }
    const TSgSymmetricCryptoProcessingFunction fn = Encrypting ? FInternalEncryptFunction : FInternalDecryptFunction;
    if (streamLike) {
        Process(fn, In, Out, InSize);
        OutSize = InSize;
        return;
    }
    if (IsAEAD() && !Encrypting) {
        // Authenticated decryption releases nothing before the tag is checked.
        FTail.insert(FTail.end(), In, In + InSize);
        OutSize = 0;
        return;
    }
    if (InSize + t < B) {
        FTail.insert(FTail.end(), In, In + InSize);
        OutSize = 0;
        return;
    }
    // Buffered bytes and held-back blocks shift the output against the input, so an input that
    // overlaps the output (decrypting in place) is read from a copy.
    ByteArray inCopy;
    if (Out < In + InSize && In < Out + OutSize) {
        inCopy.assign(In, In + InSize);
        In = inCopy.data();
    }
    const bool holdBack = !Encrypting && FPadding != Pad::cpNone && (FMode == Mode::cmECB || FMode == Mode::cmCBC);
    const bool writes = !(IsAEAD() && FAssociatedData);
    int32_t written = 0;
    auto run = [&](const uint8_t* src, int32_t n) {
        if (n <= 0) {
            return;
        }
        if (holdBack) {
            // The newest block stays back until more input or Finalize, so its padding can be removed.
            ByteArray plain(static_cast<std::size_t>(n));
            Process(fn, src, plain.data(), n);
            if (!FPadBytes.empty()) {
                std::memcpy(Out + written, FPadBytes.data(), B);
                written += B;
            }
            std::memcpy(Out + written, plain.data(), n - B);
            written += n - B;
            FPadBytes.assign(plain.end() - B, plain.end());
            ReleaseArray(plain, true);
        } else {
            Process(fn, src, Out + written, n);
            if (writes) {
                written += n;
            }
        }
    };
    int32_t consumed = 0;
    if (t > 0) {
        consumed = B - t;
        FTail.insert(FTail.end(), In, In + consumed);
        ByteArray block;
        block.swap(FTail);
        run(block.data(), B);
    }
    const int32_t whole = (InSize - consumed) / B * B;
    run(In + consumed, whole);
    FTail.assign(In + consumed + whole, In + InSize);
    OutSize = written;
}

void TVrBuiltInSymmetricCrypto::EncryptUpdate(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    Update(true, static_cast<const uint8_t*>(InBuffer), InSize, static_cast<uint8_t*>(OutBuffer), OutSize);
}

void TVrBuiltInSymmetricCrypto::DecryptUpdate(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    Update(false, static_cast<const uint8_t*>(InBuffer), InSize, static_cast<uint8_t*>(OutBuffer), OutSize);
}

// ----- Finalize -------------------------------------------------------------------------------------
void TVrBuiltInSymmetricCrypto::AddPadding(uint8_t* Block, int32_t Used) const {
    const int32_t B = FBlockSize;
    if (Used >= B) {
        Fail(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall);
    }
    if (FPadding == Pad::cpPKCS5) {
        std::memset(Block + Used, B - Used, B - Used);
    } else {
        // The last byte counts the data bytes of the block.
        std::memset(Block + Used, 0, B - Used);
        Block[B - 1] = uint8_t(Used);
    }
}

void TVrBuiltInSymmetricCrypto::FinalizeEncryption(void* OutBuffer, int32_t& OutSize) {
    uint8_t* out = static_cast<uint8_t*>(OutBuffer);
    if (FStreamCipher || FMode == Mode::cmCTR || FMode == Mode::cmCFB8) {
        if (!FStreamCipher) {
            FTail.clear();
        }
        OutSize = 0;
        return;
    }
    if (FMode == Mode::cmGCM) {
        FinalizeEncryptionGCM(out, OutSize);
        return;
    }
    if (FMode == Mode::cmCCM) {
        FinalizeEncryptionCCM(out, OutSize);
        return;
    }
    if (FPadding == Pad::cpNone) {
        if (!FTail.empty()) {
            Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidPadding);
        }
        OutSize = 0;
        FOperation = Op::coNone;
        return;
    }
    if (FPadding != Pad::cpPKCS5 && FPadding != Pad::cpANSIX923) {
        Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SUnrecognizedPaddingMode);
    }
    if (out == nullptr || OutSize == 0) {
        OutSize = FBlockSize;
        return;
    }
    ByteArray block(static_cast<std::size_t>(FBlockSize));
    const int32_t t = static_cast<int32_t>(FTail.size());
    if (t > 0) {
        std::memcpy(block.data(), FTail.data(), std::min(t, FBlockSize));
    }
    AddPadding(block.data(), t);
    ReleaseArray(FTail, true);
    EncryptUpdate(block.data(), FBlockSize, out, OutSize);
    ReleaseArray(block, true);
    FOperation = Op::coNone;
}

void TVrBuiltInSymmetricCrypto::FinalizeDecryption(void* OutBuffer, int32_t& OutSize) {
    uint8_t* out = static_cast<uint8_t*>(OutBuffer);
    if (FStreamCipher || FMode == Mode::cmCTR || FMode == Mode::cmCFB8) {
        if (!FStreamCipher) {
            FTail.clear();
        }
        OutSize = 0;
        return;
    }
    if (FMode == Mode::cmGCM) {
        FinalizeDecryptionGCM(out, OutSize);
        return;
    }
    if (FMode == Mode::cmCCM) {
        FinalizeDecryptionCCM(out, OutSize);
        return;
    }
    if (!FTail.empty()) {
        Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidPadding);
    }
    if (FPadding == Pad::cpNone) {
        OutSize = 0;
        FOperation = Op::coNone;
        return;
    }
    if (FPadding != Pad::cpPKCS5 && FPadding != Pad::cpANSIX923) {
        Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SUnrecognizedPaddingMode);
    }
    if (FPadBytes.empty()) {
        OutSize = 0;
        FOperation = Op::coNone;
        return;
    }
    // Every padding byte is checked, without branching on the secret bytes, so a wrong key or a damaged
    // block is reported instead of returning bytes that merely end in a plausible value.
    const int32_t B = FBlockSize;
    const uint8_t last = FPadBytes[B - 1];
    int32_t count;
    uint32_t bad = 0;
    if (FPadding == Pad::cpPKCS5) {
        count = B - last;
        bad |= uint32_t(last == 0) | uint32_t(last > B);
        for (int32_t i = 0; i < B - 1; ++i) {
            const uint32_t inPad = uint32_t(i >= B - int32_t(last));
            bad |= inPad & uint32_t(FPadBytes[i] != last);
        }
    } else {
        count = last;
        bad |= uint32_t(last >= B);
        for (int32_t i = 0; i < B - 1; ++i) {
            const uint32_t inPad = uint32_t(i >= int32_t(last));
            bad |= inPad & uint32_t(FPadBytes[i] != 0);
        }
    }
    if (bad != 0) {
        Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidPadding);
    }
    if (out == nullptr || OutSize == 0) {
        OutSize = count == 0 ? 1 : count;
        return;
    }
    if (OutSize < count) {
        Fail(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall);
    }
    std::memcpy(out, FPadBytes.data(), count);
    OutSize = count;
    ReleaseArray(FPadBytes, true);
    FOperation = Op::coNone;
}

// ----- sizes and progress ---------------------------------------------------------------------------
int64_t TVrBuiltInSymmetricCrypto::EstimatedOutputSize(int64_t InSize, bool Encrypting) {
    if (FStreamCipher || FMode == Mode::cmCTR || FMode == Mode::cmCFB8) {
        return InSize;
    }
    if (FPadding != Pad::cpNone && FPadding != Pad::cpPKCS5 && FPadding != Pad::cpANSIX923) {
        Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SUnrecognizedPaddingMode);
    }
    if (Encrypting && FPadding != Pad::cpNone && FBlockSize > 0) {
        return InSize + FBlockSize - InSize % FBlockSize;
    }
    return InSize;
}

bool TVrBuiltInSymmetricCrypto::DoProgress(int64_t Total, int64_t Current) {
    bool cancel = false;
    if (FOnProgress) {
        FOnProgress(this, Total, Current, cancel);
    }
    return !cancel;
}

// ----- whole messages -------------------------------------------------------------------------------
void TVrBuiltInSymmetricCrypto::Encrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    const uint8_t* in = static_cast<const uint8_t*>(InBuffer);
    uint8_t* out = static_cast<uint8_t*>(OutBuffer);
    const bool blockMode = !FStreamCipher && (FMode == Mode::cmECB || FMode == Mode::cmCBC);
    if (blockMode && FPadding == Pad::cpNone && FBlockSize > 0 && InSize % FBlockSize != 0) {
        Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidPadding);
    }
    const int64_t needed = EstimatedOutputSize(InSize, true);
    if (out == nullptr || OutSize == 0) {
        OutSize = needed == 0 ? 1 : static_cast<int32_t>(needed);
        return;
    }
    if (OutSize < needed) {
        Fail(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall);
    }
    InitializeEncryption();
    int32_t written = 0, consumed = 0;
    while (consumed < InSize) {
        const int32_t chunk = std::min(kOneShotChunk, InSize - consumed);
        int32_t room = OutSize - written;
        EncryptUpdate(in + consumed, chunk, out + written, room);
        written += room;
        consumed += chunk;
        if (!DoProgress(InSize, consumed)) {
            Fail(ERROR_CP_INTERRUPTED, SInterruptedByUser);
        }
    }
    int32_t room = OutSize - written;
    if (room == 0 && IsAEAD()) {
        // A room of 0 would turn Finalize into a size query and the tag would be counted but not written.
        Fail(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall);
    }
    FinalizeEncryption(out + written, room);
    OutSize = written + room;
}

void TVrBuiltInSymmetricCrypto::Decrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    uint8_t* out = static_cast<uint8_t*>(OutBuffer);
    const bool blockMode = !FStreamCipher && (FMode == Mode::cmECB || FMode == Mode::cmCBC);
    if (blockMode && FBlockSize > 0 && InSize % FBlockSize != 0) {
        Fail(ERROR_CP_INVALID_INPUT_BLOCK_SIZE, SInvalidInputBlockSize);
    }
    const int64_t needed = EstimatedOutputSize(InSize, false);
    if (out == nullptr || OutSize == 0) {
        OutSize = needed == 0 ? 1 : static_cast<int32_t>(needed);
        return;
    }
    if (OutSize < needed) {
        Fail(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall);
    }
    InitializeDecryption();
    int32_t room = OutSize;
    DecryptUpdate(InBuffer, InSize, out, room);
    const int32_t written = room;
    room = OutSize - written;
    FinalizeDecryption(out + written, room);
    // A failed tag check is passed on as -1.
    OutSize = room < 0 ? -1 : written + room;
}

void TVrBuiltInSymmetricCrypto::Encrypt(TStream& InStream, TStream& OutStream) {
    int64_t count = InStream.Size() - InStream.Position();
    const bool blockMode = !FStreamCipher && (FMode == Mode::cmECB || FMode == Mode::cmCBC);
    if (blockMode && FPadding == Pad::cpNone && FBlockSize > 0 && count % FBlockSize != 0) {
        Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidPadding);
    }
    InitializeEncryption();
    ByteArray inBuf(kStreamChunk), outBuf(kStreamChunk);
    while (count > 0) {
        const int32_t got = static_cast<int32_t>(InStream.Read(inBuf.data(), std::min<int64_t>(kStreamChunk, count)));
        if (got <= 0) {
            break;
        }
        int32_t room = kStreamChunk;
        EncryptUpdate(inBuf.data(), got, outBuf.data(), room);
        OutStream.WriteBuffer(outBuf.data(), room);
        count -= got;
    }
    int32_t room = kStreamChunk;
    FinalizeEncryption(outBuf.data(), room);
    if (room > 0) {
        OutStream.WriteBuffer(outBuf.data(), room);
    }
}

void TVrBuiltInSymmetricCrypto::Decrypt(TStream& InStream, TStream& OutStream, int64_t InCount) {
    const int64_t left = InStream.Size() - InStream.Position();
    int64_t count = InCount == 0 ? left : std::min(InCount, left);
    const bool blockMode = !FStreamCipher && (FMode == Mode::cmECB || FMode == Mode::cmCBC);
    if (blockMode && FBlockSize > 0 && count % FBlockSize != 0) {
        Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidPadding);
    }
    InitializeDecryption();
    if (!DoProgress(count, 0)) {
        Fail(ERROR_CP_INTERRUPTED, SInterruptedByUser);
    }
    // Authenticated modes release everything at Finalize, so their output buffer grows to the message.
    ByteArray inBuf(kStreamChunk), outBuf(kStreamChunk);
    int64_t read = 0;
    while (count > 0) {
        const int32_t got = static_cast<int32_t>(InStream.Read(inBuf.data(), std::min<int64_t>(kStreamChunk, count)));
        if (got <= 0) {
            break;
        }
        int32_t room = kStreamChunk;
        DecryptUpdate(inBuf.data(), got, outBuf.data(), room);
        OutStream.WriteBuffer(outBuf.data(), room);
        count -= got;
        read += got;
        if (!DoProgress(read + count, read)) {
            Fail(ERROR_CP_INTERRUPTED, SInterruptedByUser);
        }
    }
    if (IsAEAD() && static_cast<int64_t>(FTail.size()) > kStreamChunk) {
        outBuf.resize(FTail.size());
    }
    int32_t room = static_cast<int32_t>(outBuf.size());
    FinalizeDecryption(outBuf.data(), room);
    if (room < 0) {
        // A stream has no -1 result to carry a failed tag check, so it is raised.
        Fail(ERROR_CP_UNSUPPORTED_OPERATION, SDecryptionFailed);
    }
    if (room > 0) {
        OutStream.WriteBuffer(outBuf.data(), room);
    }
    if (!DoProgress(read, read)) {
        Fail(ERROR_CP_INTERRUPTED, SInterruptedByUser);
    }
}

}  // namespace vr
