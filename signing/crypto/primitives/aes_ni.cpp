// AES rounds on AES-NI; chosen at run time (cpu_features.cpp). The portable schedules already hold the
// round keys in the byte order the instructions expect, so both paths share one key expansion.
#include <immintrin.h>

#include "signing/crypto/primitives/cpu_paths.h"

namespace vr {

__attribute__((target("aes,sse4.1"))) void AesEncryptNi(uint32_t* Block, const uint32_t* RoundKeys, int Rounds) {
    const __m128i* rk = reinterpret_cast<const __m128i*>(RoundKeys);
    __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Block)), _mm_loadu_si128(rk));
    for (int r = 1; r < Rounds; ++r) {
        s = _mm_aesenc_si128(s, _mm_loadu_si128(rk + r));
    }
    s = _mm_aesenclast_si128(s, _mm_loadu_si128(rk + Rounds));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Block), s);
}

__attribute__((target("aes,sse4.1"))) void AesDecryptNi(uint32_t* Block, const uint32_t* RoundKeys, int Rounds) {
    const __m128i* rk = reinterpret_cast<const __m128i*>(RoundKeys);
    __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Block)), _mm_loadu_si128(rk + Rounds));
    for (int r = Rounds - 1; r >= 1; --r) {
        s = _mm_aesdec_si128(s, _mm_loadu_si128(rk + r));
    }
    s = _mm_aesdeclast_si128(s, _mm_loadu_si128(rk));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Block), s);
}

}  // namespace vr
