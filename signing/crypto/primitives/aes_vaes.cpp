// GCM's counter mode (AesCTR32 of aes.h) on VAES with 512-bit registers, chosen at run time
// (cpu_features.cpp): one instruction runs a round on four blocks, and eight registers in flight (32
// blocks) cover the latency of the rounds. The round keys are the portable schedule, as on AES-NI.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "signing/crypto/primitives/cpu_paths.h"

namespace vr {

// GCC 12 warns about the undefined pass-through operand inside its own 512-bit intrinsic wrappers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

#define VX_VAES_TARGET __attribute__((target("vaes,aes,avx512f,avx512bw,ssse3,sse4.1")))

namespace {

constexpr int kRegs = 8;  // registers in flight, four blocks each

template <int Nr>
VX_VAES_TARGET inline void Rounds(const __m512i (&k)[Nr + 1], __m512i* s, int n) {
    for (int i = 0; i < n; ++i) {
        s[i] = _mm512_xor_si512(s[i], k[0]);
    }
#pragma GCC unroll 16
    for (int r = 1; r < Nr; ++r) {
        for (int i = 0; i < n; ++i) {
            s[i] = _mm512_aesenc_epi128(s[i], k[r]);
        }
    }
    for (int i = 0; i < n; ++i) {
        s[i] = _mm512_aesenclast_epi128(s[i], k[Nr]);
    }
}

// The counters live with their last word byte-swapped, so one 32-bit addition per lane is inc32 (its
// wrap at 2^32 included); the same shuffle turns them back into counter blocks.
template <int Nr>
VX_VAES_TARGET void Ctr32(const uint32_t* rk, uint8_t* counter, const uint8_t* in, uint8_t* out, std::size_t blocks) {
    __m512i k[Nr + 1];
    for (int r = 0; r <= Nr; ++r) {
        k[r] = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rk) + r));
    }
    const __m512i swapLast = _mm512_broadcast_i32x4(_mm_set_epi8(12, 13, 14, 15, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
    const __m128i c128 =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counter)), _mm512_castsi512_si128(swapLast));
    // Lane j of c holds the counter plus j.
    __m512i c = _mm512_add_epi32(_mm512_broadcast_i32x4(c128),
                                 _mm512_set_epi32(3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0));
    const __m512i four = _mm512_set_epi32(4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0);
    constexpr std::size_t kBatch = 4 * kRegs;
    for (; blocks >= kBatch; blocks -= kBatch, in += 16 * kBatch, out += 16 * kBatch) {
        __m512i s[kRegs];
#pragma GCC unroll 8
        for (int i = 0; i < kRegs; ++i) {
            s[i] = _mm512_shuffle_epi8(c, swapLast);
            c = _mm512_add_epi32(c, four);
        }
        Rounds<Nr>(k, s, kRegs);
#pragma GCC unroll 8
        for (int i = 0; i < kRegs; ++i) {
            _mm512_storeu_si512(out + 64 * i, _mm512_xor_si512(s[i], _mm512_loadu_si512(in + 64 * i)));
        }
    }
    // The rest four blocks at a time, the last group under a byte mask.
    while (blocks > 0) {
        const std::size_t n = blocks < 4 ? blocks : 4;
        const __mmask64 m = n == 4 ? ~__mmask64(0) : (__mmask64(1) << (16 * n)) - 1;
        __m512i s[1] = {_mm512_shuffle_epi8(c, swapLast)};
        Rounds<Nr>(k, s, 1);
        _mm512_mask_storeu_epi8(out, m, _mm512_xor_si512(s[0], _mm512_maskz_loadu_epi8(m, in)));
        c = _mm512_add_epi32(c, _mm512_maskz_set1_epi32(__mmask16(0x8888), static_cast<int>(n)));
        blocks -= n;
        in += 16 * n;
        out += 16 * n;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counter),
                     _mm_shuffle_epi8(_mm512_castsi512_si128(c), _mm512_castsi512_si128(swapLast)));
}

}  // namespace

void AesCTR32Vaes(const uint32_t* RoundKeys, int Rounds, uint8_t* Counter, const uint8_t* In, uint8_t* Out,
                  std::size_t Blocks) {
    switch (Rounds) {
    case 10: Ctr32<10>(RoundKeys, Counter, In, Out, Blocks); break;
    case 12: Ctr32<12>(RoundKeys, Counter, In, Out, Blocks); break;
    default: Ctr32<14>(RoundKeys, Counter, In, Out, Blocks); break;
    }
}

#pragma GCC diagnostic pop

}  // namespace vr
