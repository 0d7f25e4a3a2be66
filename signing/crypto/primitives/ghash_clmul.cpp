// GHASH by carry-less multiplication (PCLMULQDQ), chosen at run time (ghash.cpp). Blocks are loaded
// byte-reversed, so a block is one 128-bit number with its first byte on top; in that form the product
// of GCM's bit-reflected field is the carry-less product shifted left by one bit and then reduced
// modulo x^128 + x^127 + x^126 + x^121 + 1. Shift and reduction are linear, so four products (the next
// four blocks against H^4..H^1) are summed unreduced and reduced once.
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
    for (int i = 0; i < 4; ++i) {
        _mm_store_si128(reinterpret_cast<__m128i*>(Powers[i]), p);
        p = MulReduce(p, h);
    }
}

VX_CLMUL_TARGET void GhashClmulBlocks(const uint8_t (*Powers)[16], uint64_t& Y0, uint64_t& Y1, const uint8_t* Data,
                                      std::size_t Blocks) {
    const __m128i h1 = _mm_load_si128(reinterpret_cast<const __m128i*>(Powers[0]));
    __m128i y = _mm_set_epi64x(static_cast<long long>(Y0), static_cast<long long>(Y1));
    std::size_t i = 0;
    if (Blocks >= 4) {
        const __m128i h2 = _mm_load_si128(reinterpret_cast<const __m128i*>(Powers[1]));
        const __m128i h3 = _mm_load_si128(reinterpret_cast<const __m128i*>(Powers[2]));
        const __m128i h4 = _mm_load_si128(reinterpret_cast<const __m128i*>(Powers[3]));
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

}  // namespace vr
