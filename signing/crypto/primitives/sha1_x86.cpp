// SHA-1 block function on the x86 SHA extensions; chosen at run time (cpu_features.cpp).
#include <immintrin.h>

#include "signing/crypto/primitives/cpu_paths.h"

namespace vr {

__attribute__((target("sha,ssse3,sse4.1"))) void SHA1BlocksShaNi(uint32_t* State, const uint8_t* Data,
                                                                 std::size_t Blocks) {
    const __m128i mask = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State)), 0x1B);
    __m128i e0 = _mm_set_epi32(int(State[4]), 0, 0, 0);
    for (; Blocks > 0; --Blocks, Data += 64) {
        const __m128i abcdSave = abcd, eSave = e0;
        // FIPS 180-4 6.1.2: the schedule in a ring of four vectors of four words, each group's words
        // computed four groups ahead of its rounds, so the schedule runs between the round instructions
        // instead of before them.
        __m128i w[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * i)), mask);
        }
        __m128i e = _mm_add_epi32(e0, w[0]);
#pragma GCC unroll 20
        for (int g = 0; g < 20; ++g) {
            const __m128i prev = abcd;
            switch (g / 5) {
            case 0: abcd = _mm_sha1rnds4_epu32(abcd, e, 0); break;
            case 1: abcd = _mm_sha1rnds4_epu32(abcd, e, 1); break;
            case 2: abcd = _mm_sha1rnds4_epu32(abcd, e, 2); break;
            default: abcd = _mm_sha1rnds4_epu32(abcd, e, 3); break;
            }
            e = _mm_sha1nexte_epu32(prev, g < 19 ? w[(g + 1) & 3] : eSave);
            if (g + 4 < 20) {
                // Group g + 4 replaces group g, whose words the rounds above were the last to need.
                __m128i& slot = w[g & 3];
                slot = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(slot, w[(g + 1) & 3]), w[(g + 2) & 3]),
                                          w[(g + 3) & 3]);
            }
        }
        e0 = e;
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(State), _mm_shuffle_epi32(abcd, 0x1B));
    State[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

}  // namespace vr
