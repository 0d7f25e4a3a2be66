// GHASH by carry-less multiplication (PCLMULQDQ), chosen at run time (ghash.cpp). Blocks are loaded
// byte-reversed, so a block is one 128-bit number with its first byte on top; in that form the product
// of GCM's bit-reflected field is the carry-less product shifted left by one bit and then reduced
// modulo x^128 + x^127 + x^126 + x^121 + 1. Shift and reduction are linear, so four products (the next
// four blocks against H^4..H^1) are summed unreduced and reduced once. The 512-bit form (VPCLMULQDQ)
// multiplies four blocks per instruction and sums sixteen (against H^16..H^1) per reduction.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace vr {

#define VX_CLMUL_TARGET __attribute__((target("pclmul,ssse3,sse4.1")))

namespace {

VX_CLMUL_TARGET inline __m128i Reverse(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}
VX_CLMUL_TARGET inline __m128i LoadBlock(const uint8_t* p) {
    return Reverse(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The 256-bit carry-less product of a and b as lo (bits 0-127) and hi (bits 128-255).
VX_CLMUL_TARGET inline void Mul(__m128i a, __m128i b, __m128i& lo, __m128i& hi) {
    __m128i t0 = _mm_clmulepi64_si128(a, b, 0x00);
    __m128i t1 = _mm_clmulepi64_si128(a, b, 0x10);
    __m128i t2 = _mm_clmulepi64_si128(a, b, 0x01);
    __m128i t3 = _mm_clmulepi64_si128(a, b, 0x11);
    t1 = _mm_xor_si128(t1, t2);
    lo = _mm_xor_si128(t0, _mm_slli_si128(t1, 8));
    hi = _mm_xor_si128(t3, _mm_srli_si128(t1, 8));
}

// (hi:lo) shifted left by one bit, then reduced to 128 bits.
VX_CLMUL_TARGET inline __m128i Reduce(__m128i lo, __m128i hi) {
    // The shift by one across the 256 bits.
    __m128i c0 = _mm_srli_epi32(lo, 31);
    __m128i c1 = _mm_srli_epi32(hi, 31);
    lo = _mm_slli_epi32(lo, 1);
    hi = _mm_slli_epi32(hi, 1);
    const __m128i top = _mm_srli_si128(c0, 12);
    c1 = _mm_slli_si128(c1, 4);
    c0 = _mm_slli_si128(c0, 4);
    lo = _mm_or_si128(lo, c0);
    hi = _mm_or_si128(_mm_or_si128(hi, c1), top);
    // First phase: the low words times x^63 + x^62 + x^57.
    __m128i a = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi32(lo, 31), _mm_slli_epi32(lo, 30)), _mm_slli_epi32(lo, 25));
    const __m128i carry = _mm_srli_si128(a, 4);
    a = _mm_slli_si128(a, 12);
    lo = _mm_xor_si128(lo, a);
    // Second phase.
    __m128i b = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi32(lo, 1), _mm_srli_epi32(lo, 2)), _mm_srli_epi32(lo, 7));
    b = _mm_xor_si128(b, carry);
    lo = _mm_xor_si128(lo, b);
    return _mm_xor_si128(hi, lo);
}

VX_CLMUL_TARGET inline __m128i MulReduce(__m128i a, __m128i b) {
    __m128i lo, hi;
    Mul(a, b, lo, hi);
    return Reduce(lo, hi);
}

}  // namespace

VX_CLMUL_TARGET void GhashClmulPowers(const uint64_t H0, const uint64_t H1, uint8_t (*Powers)[16]) {
    const __m128i h = _mm_set_epi64x(static_cast<long long>(H0), static_cast<long long>(H1));
    __m128i p = h;
    for (int i = 15; i >= 0; --i) {
        _mm_store_si128(reinterpret_cast<__m128i*>(Powers[i]), p);
        p = MulReduce(p, h);
    }
}

VX_CLMUL_TARGET void GhashClmulBlocks(const uint8_t (*Powers)[16], uint64_t& Y0, uint64_t& Y1, const uint8_t* Data,
                                      std::size_t Blocks) {
    const __m128i h1 = _mm_load_si128(reinterpret_cast<const __m128i*>(Powers[15]));
    __m128i y = _mm_set_epi64x(static_cast<long long>(Y0), static_cast<long long>(Y1));
    std::size_t i = 0;
    if (Blocks >= 4) {
        const __m128i h2 = _mm_load_si128(reinterpret_cast<const __m128i*>(Powers[14]));
        const __m128i h3 = _mm_load_si128(reinterpret_cast<const __m128i*>(Powers[13]));
        const __m128i h4 = _mm_load_si128(reinterpret_cast<const __m128i*>(Powers[12]));
        for (; i + 4 <= Blocks; i += 4) {
            const uint8_t* p = Data + 16 * i;
            __m128i lo, hi, l, h;
            Mul(_mm_xor_si128(y, LoadBlock(p)), h4, lo, hi);
            Mul(LoadBlock(p + 16), h3, l, h);
            lo = _mm_xor_si128(lo, l);
            hi = _mm_xor_si128(hi, h);
            Mul(LoadBlock(p + 32), h2, l, h);
            lo = _mm_xor_si128(lo, l);
            hi = _mm_xor_si128(hi, h);
            Mul(LoadBlock(p + 48), h1, l, h);
            lo = _mm_xor_si128(lo, l);
            hi = _mm_xor_si128(hi, h);
            y = Reduce(lo, hi);
        }
    }
    for (; i < Blocks; ++i) {
        y = MulReduce(_mm_xor_si128(y, LoadBlock(Data + 16 * i)), h1);
    }
    Y0 = static_cast<uint64_t>(_mm_extract_epi64(y, 1));
    Y1 = static_cast<uint64_t>(_mm_extract_epi64(y, 0));
}

// GCC 12 warns about the undefined pass-through operand inside its own 512-bit intrinsic wrappers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

#define VX_VPCLMUL_TARGET __attribute__((target("vpclmulqdq,avx512f,avx512bw,avx2,pclmul,ssse3,sse4.1")))

namespace {

// The 128-bit lanes of v summed (XORed) into one.
VX_VPCLMUL_TARGET inline __m128i FoldLanes(__m512i v) {
    const __m256i h = _mm256_xor_si256(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
    return _mm_xor_si128(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
}

}  // namespace

VX_VPCLMUL_TARGET void GhashVpclmulBlocks(const uint8_t (*Powers)[16], uint64_t& Y0, uint64_t& Y1, const uint8_t* Data,
                                          std::size_t Blocks) {
    std::size_t i = 0;
    if (Blocks >= 16) {
        __m128i y = _mm_set_epi64x(static_cast<long long>(Y0), static_cast<long long>(Y1));
        const __m512i rev = _mm512_broadcast_i32x4(_mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
        __m512i h[4];
        for (int g = 0; g < 4; ++g) {
            h[g] = _mm512_load_si512(Powers[4 * g]);  // H^(16-4g) .. H^(13-4g)
        }
        for (; i + 16 <= Blocks; i += 16) {
            const uint8_t* p = Data + 16 * i;
            __m512i d[4];
            for (int g = 0; g < 4; ++g) {
                d[g] = _mm512_shuffle_epi8(_mm512_loadu_si512(p + 64 * g), rev);
            }
            d[0] = _mm512_xor_si512(d[0], _mm512_zextsi128_si512(y));
            __m512i lo = _mm512_setzero_si512(), mid = lo, hi = lo;
            for (int g = 0; g < 4; ++g) {
                lo = _mm512_xor_si512(lo, _mm512_clmulepi64_epi128(d[g], h[g], 0x00));
                mid = _mm512_ternarylogic_epi64(mid, _mm512_clmulepi64_epi128(d[g], h[g], 0x10),
                                                _mm512_clmulepi64_epi128(d[g], h[g], 0x01), 0x96);
                hi = _mm512_xor_si512(hi, _mm512_clmulepi64_epi128(d[g], h[g], 0x11));
            }
            const __m128i m = FoldLanes(mid);
            y = Reduce(_mm_xor_si128(FoldLanes(lo), _mm_slli_si128(m, 8)),
                       _mm_xor_si128(FoldLanes(hi), _mm_srli_si128(m, 8)));
        }
        Y0 = static_cast<uint64_t>(_mm_extract_epi64(y, 1));
        Y1 = static_cast<uint64_t>(_mm_extract_epi64(y, 0));
    }
    if (i < Blocks) {
        GhashClmulBlocks(Powers, Y0, Y1, Data + 16 * i, Blocks - i);
    }
}

#pragma GCC diagnostic pop

}  // namespace vr
