// AES rounds on AES-NI; chosen at run time (cpu_features.cpp). The portable schedules already hold the
// round keys in the byte order the instructions expect, so both paths share one key expansion.
//
// The whole-buffer forms keep eight blocks in flight: one block's rounds depend on each other, but the
// instruction's latency is several times its throughput, so independent blocks fill the pipeline.
#include <immintrin.h>

#include <cstring>

#include "signing/crypto/primitives/cpu_paths.h"

namespace vr {

// Lets single functions use these instructions without build-wide flags. The small helpers carry
// it too, since GCC will not inline an intrinsic into a function whose target lacks it. A
// processor without the features faults here, so callers must choose this path only after
// detection.
#define VX_AES_TARGET __attribute__((target("aes,ssse3,sse4.1")))

// Encrypts one 16-byte block in place. AESENC adds its round key at the end of the round, so key 0
// is XORed in first, and AESENCLAST is the final round without MixColumns. Rounds = 10 means nine
// AESENC and eleven keys.
VX_AES_TARGET void AesEncryptNi(uint32_t* Block, const uint32_t* RoundKeys, int Rounds) {
    const __m128i* rk = reinterpret_cast<const __m128i*>(RoundKeys);
    __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Block)), _mm_loadu_si128(rk));
    for (int r = 1; r < Rounds; ++r) {
        s = _mm_aesenc_si128(s, _mm_loadu_si128(rk + r));
    }
    s = _mm_aesenclast_si128(s, _mm_loadu_si128(rk + Rounds));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Block), s);
}

// Walks the keys from Rounds down to 0. AESDEC is a round of the equivalent inverse cipher, so an
// encryption schedule that was not converted gives wrong plaintext and no error.
VX_AES_TARGET void AesDecryptNi(uint32_t* Block, const uint32_t* RoundKeys, int Rounds) {
    const __m128i* rk = reinterpret_cast<const __m128i*>(RoundKeys);
    __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Block)), _mm_loadu_si128(rk + Rounds));
    for (int r = Rounds - 1; r >= 1; --r) {
        s = _mm_aesdec_si128(s, _mm_loadu_si128(rk + r));
    }
    s = _mm_aesdeclast_si128(s, _mm_loadu_si128(rk));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Block), s);
}

namespace {

// Blocks per batch. The bulk loops take 128 bytes a pass and leave at most seven blocks to the
// single-block loops: 19 blocks are two passes and three singles.
constexpr int kLanes = 8;

VX_AES_TARGET inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
VX_AES_TARGET inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Local copy of the Nr + 1 round keys, loaded once per call. It reads 44, 52 or 60 words for Nr =
// 10, 12 or 14. The loads are unaligned because a uint32_t array promises only four-byte
// alignment.
template <int Nr>
struct Keys {
    __m128i k[Nr + 1];
    VX_AES_TARGET explicit Keys(const uint32_t* rk) {
        for (int r = 0; r <= Nr; ++r) {
            k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk) + r);
        }
    }
};

template <int Nr>
VX_AES_TARGET inline __m128i Enc1(const Keys<Nr>& K, __m128i s) {
    s = _mm_xor_si128(s, K.k[0]);
#pragma GCC unroll 16
    // Nr is a compile-time constant of at most 14, so these 13 or fewer rounds can be unrolled
    // completely.
    for (int r = 1; r < Nr; ++r) {
        s = _mm_aesenc_si128(s, K.k[r]);
    }
    return _mm_aesenclast_si128(s, K.k[Nr]);
}
template <int Nr>
VX_AES_TARGET inline __m128i Dec1(const Keys<Nr>& K, __m128i s) {
    s = _mm_xor_si128(s, K.k[Nr]);
#pragma GCC unroll 16
    for (int r = Nr - 1; r >= 1; --r) {
        s = _mm_aesdec_si128(s, K.k[r]);
    }
    return _mm_aesdeclast_si128(s, K.k[0]);
}
// Same rounds as Enc1 on eight states, in place. The lane loop must stay inside the round loop:
// exchanged, each block would be one chain of dependent instructions and the gain would be lost.
template <int Nr>
VX_AES_TARGET inline void Enc8(const Keys<Nr>& K, __m128i* s) {
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) {
        s[i] = _mm_xor_si128(s[i], K.k[0]);
    }
#pragma GCC unroll 16
    for (int r = 1; r < Nr; ++r) {
#pragma GCC unroll 8
        for (int i = 0; i < kLanes; ++i) {
            s[i] = _mm_aesenc_si128(s[i], K.k[r]);
        }
    }
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) {
        s[i] = _mm_aesenclast_si128(s[i], K.k[Nr]);
    }
}
// Mirror of Enc8, from key Nr down to key 0; like Dec1 it needs the converted schedule.
template <int Nr>
VX_AES_TARGET inline void Dec8(const Keys<Nr>& K, __m128i* s) {
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) {
        s[i] = _mm_xor_si128(s[i], K.k[Nr]);
    }
#pragma GCC unroll 16
    for (int r = Nr - 1; r >= 1; --r) {
#pragma GCC unroll 8
        for (int i = 0; i < kLanes; ++i) {
            s[i] = _mm_aesdec_si128(s[i], K.k[r]);
        }
    }
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) {
        s[i] = _mm_aesdeclast_si128(s[i], K.k[0]);
    }
}

template <int Nr>
VX_AES_TARGET void EcbEnc(const uint32_t* rk, const uint8_t* in, uint8_t* out, std::size_t blocks) {
    const Keys<Nr> K(rk);
    for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        __m128i s[kLanes];
        // All eight inputs are loaded before the first store, so in and out may be the same
        // buffer.
        for (int i = 0; i < kLanes; ++i)
            s[i] = Load(in + 16 * i);
        Enc8<Nr>(K, s);
        for (int i = 0; i < kLanes; ++i)
            Store(out + 16 * i, s[i]);
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        Store(out, Enc1<Nr>(K, Load(in)));
    }
}

template <int Nr>
VX_AES_TARGET void EcbDec(const uint32_t* rk, const uint8_t* in, uint8_t* out, std::size_t blocks) {
    const Keys<Nr> K(rk);
    for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        __m128i s[kLanes];
        for (int i = 0; i < kLanes; ++i)
            s[i] = Load(in + 16 * i);
        Dec8<Nr>(K, s);
        for (int i = 0; i < kLanes; ++i)
            Store(out + 16 * i, s[i]);
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        Store(out, Dec1<Nr>(K, Load(in)));
    }
}

// Each input is XORed with the previous ciphertext, so a block cannot start before the last one is
// done and there is no eight-lane loop. The last ciphertext goes back to vector so that the next
// call continues the chain; zero blocks leave it unchanged.
template <int Nr>
VX_AES_TARGET void CbcEnc(const uint32_t* rk, uint8_t* vector, const uint8_t* in, uint8_t* out, std::size_t blocks) {
    const Keys<Nr> K(rk);
    __m128i v = Load(vector);
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        v = Enc1<Nr>(K, _mm_xor_si128(v, Load(in)));
        Store(out, v);
    }
    Store(vector, v);
}

// In may equal Out: each group's ciphertext is loaded before its plaintext is stored.
template <int Nr>
VX_AES_TARGET void CbcDec(const uint32_t* rk, uint8_t* vector, const uint8_t* in, uint8_t* out, std::size_t blocks) {
    const Keys<Nr> K(rk);
    __m128i v = Load(vector);
    for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        __m128i c[kLanes], s[kLanes];
        // c keeps the ciphertext for chaining, because Dec8 overwrites s and an in-place store
        // overwrites in.
        for (int i = 0; i < kLanes; ++i)
            s[i] = c[i] = Load(in + 16 * i);
        Dec8<Nr>(K, s);
        // Only lane 0 uses the vector carried in; lanes 1 to 7 use the ciphertext one lane before
        // them.
        Store(out, _mm_xor_si128(s[0], v));
        for (int i = 1; i < kLanes; ++i)
            Store(out + 16 * i, _mm_xor_si128(s[i], c[i - 1]));
        v = c[kLanes - 1];
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        const __m128i c = Load(in);
        Store(out, _mm_xor_si128(Dec1<Nr>(K, c), v));
        v = c;
    }
    Store(vector, v);
}

// The counter as one 128-bit number, read from and written back to its byte form.
struct Counter {
    unsigned __int128 n;
    bool little;
    Counter(const uint8_t* p, bool littleEndian) : n(0), little(littleEndian) {
        uint64_t a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 8);
        // x86 loads are little-endian, so a little-endian counter only needs its halves joined,
        // the second eight bytes on top. The big-endian form has the high half first and each half
        // reversed: fifteen zero bytes and then 01 give b = 0x0100000000000000, which swaps to n =
        // 1.
        n = little ? (static_cast<unsigned __int128>(b) << 64) | a
                   : (static_cast<unsigned __int128>(__builtin_bswap64(a)) << 64) | __builtin_bswap64(b);
    }
    // Takes x instead of using n, so that a caller can write the counter of a later lane without
    // advancing n.
    void Write(uint8_t* p, unsigned __int128 x) const {
        uint64_t hi = static_cast<uint64_t>(x >> 64), lo = static_cast<uint64_t>(x);
        if (little) {
            std::memcpy(p, &lo, 8);
            std::memcpy(p + 8, &hi, 8);
        } else {
            hi = __builtin_bswap64(hi);
            lo = __builtin_bswap64(lo);
            std::memcpy(p, &hi, 8);
            std::memcpy(p + 8, &lo, 8);
        }
    }
};

template <int Nr>
VX_AES_TARGET void Ctr(const uint32_t* rk, uint8_t* counter, bool little, const uint8_t* in, uint8_t* out,
                       std::size_t blocks) {
    const Keys<Nr> K(rk);
    Counter c(counter, little);
    alignas(16) uint8_t ctr[16 * kLanes];
    for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        // With n = 5 the lanes get 5 to 12 and the next batch starts at 13. Unsigned 128-bit
        // addition gives the wrap at 2^128.
        for (int i = 0; i < kLanes; ++i)
            c.Write(ctr + 16 * i, c.n + static_cast<unsigned>(i));
        c.n += kLanes;
        __m128i s[kLanes];
        for (int i = 0; i < kLanes; ++i)
            s[i] = Load(ctr + 16 * i);
        Enc8<Nr>(K, s);
        for (int i = 0; i < kLanes; ++i)
            Store(out + 16 * i, _mm_xor_si128(s[i], Load(in + 16 * i)));
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        c.Write(ctr, c.n);
        c.n += 1;
        Store(out, _mm_xor_si128(Enc1<Nr>(K, Load(ctr)), Load(in)));
    }
    // n is now the next counter to use, so a following call carries on the same keystream.
    c.Write(counter, c.n);
}

// inc32: the counter's last word, byte-swapped to count in a lane of its own, wraps at 2^32 as GCM asks.
template <int Nr>
VX_AES_TARGET void Ctr32(const uint32_t* rk, uint8_t* counter, const uint8_t* in, uint8_t* out, std::size_t blocks) {
    const Keys<Nr> K(rk);
    // _mm_set_epi8 lists byte 15 first, so this reverses bytes 12 to 15 and keeps the rest.
    // Applying it twice restores the block, so one mask serves both directions.
    const __m128i swapLast = _mm_set_epi8(12, 13, 14, 15, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m128i c = _mm_shuffle_epi8(Load(counter), swapLast);  // last word now little-endian
    // The 1 sits in the top 32-bit lane, and _mm_add_epi32 carries nothing between lanes. Last
    // bytes 00 00 00 FF become 00 00 01 00, while FF FF FF FF become zero and the first twelve
    // bytes stay.
    const __m128i one = _mm_set_epi32(1, 0, 0, 0);
    for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        __m128i s[kLanes];
        for (int i = 0; i < kLanes; ++i) {
            s[i] = _mm_shuffle_epi8(c, swapLast);
            c = _mm_add_epi32(c, one);
        }
        Enc8<Nr>(K, s);
        for (int i = 0; i < kLanes; ++i)
            Store(out + 16 * i, _mm_xor_si128(s[i], Load(in + 16 * i)));
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        Store(out, _mm_xor_si128(Enc1<Nr>(K, _mm_shuffle_epi8(c, swapLast)), Load(in)));
        c = _mm_add_epi32(c, one);
    }
    Store(counter, _mm_shuffle_epi8(c, swapLast));
}

}  // namespace

// Turns the run-time round count into a template argument; it reads Rounds from the function it is
// used in. A value other than 10 or 12 runs as 14 and so reads fifteen round keys.
#define VX_AES_BY_ROUNDS(Fn, ...)        \
    switch (Rounds) {                    \
    case 10: Fn<10>(__VA_ARGS__); break; \
    case 12: Fn<12>(__VA_ARGS__); break; \
    default: Fn<14>(__VA_ARGS__); break; \
    }

// The wrappers need no target attribute, as they only branch to the instantiations that hold the
// instructions.
void AesEncryptECBNi(const uint32_t* RoundKeys, int Rounds, const uint8_t* In, uint8_t* Out, std::size_t Blocks) {
    VX_AES_BY_ROUNDS(EcbEnc, RoundKeys, In, Out, Blocks)
}
void AesDecryptECBNi(const uint32_t* RoundKeys, int Rounds, const uint8_t* In, uint8_t* Out, std::size_t Blocks) {
    VX_AES_BY_ROUNDS(EcbDec, RoundKeys, In, Out, Blocks)
}
void AesEncryptCBCNi(const uint32_t* RoundKeys, int Rounds, uint8_t* Vector, const uint8_t* In, uint8_t* Out,
                     std::size_t Blocks) {
    VX_AES_BY_ROUNDS(CbcEnc, RoundKeys, Vector, In, Out, Blocks)
}
void AesDecryptCBCNi(const uint32_t* RoundKeys, int Rounds, uint8_t* Vector, const uint8_t* In, uint8_t* Out,
                     std::size_t Blocks) {
    VX_AES_BY_ROUNDS(CbcDec, RoundKeys, Vector, In, Out, Blocks)
}
void AesCTRNi(const uint32_t* RoundKeys, int Rounds, uint8_t* Counter, bool LittleEndian, const uint8_t* In,
              uint8_t* Out, std::size_t Blocks) {
    VX_AES_BY_ROUNDS(Ctr, RoundKeys, Counter, LittleEndian, In, Out, Blocks)
}

void AesCTR32Ni(const uint32_t* RoundKeys, int Rounds, uint8_t* Counter, const uint8_t* In, uint8_t* Out,
                std::size_t Blocks) {
    VX_AES_BY_ROUNDS(Ctr32, RoundKeys, Counter, In, Out, Blocks)
}

}  // namespace vr
