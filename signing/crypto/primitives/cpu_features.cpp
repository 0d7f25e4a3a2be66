/*
 * Decides which SHA-1 and AES code runs. CPUID is read once into a cached Features value, and the
 * atomic switches start from it. The force functions recompute the switches from the cached bits,
 * so they can turn a path off but cannot turn on one that was not detected. The provider names are
 * read from the same switches.
 */
#include "signing/crypto/primitives/cpu_features.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "signing/crypto/primitives/cpu_paths.h"

namespace vr {
namespace {

struct Features {
    bool sha = false;
    bool aes = false;
    bool vaes512 = false;  // VAES and VPCLMULQDQ on 512-bit registers
};

#if defined(__x86_64__) || defined(__i386__)
// The system saves the SSE, AVX and the three AVX-512 states (OSXSAVE set).
bool SystemSavesZmm(unsigned ecx1) {
    // XGETBV faults unless the system has set OSXSAVE (ECX bit 27), so this test must come first.
    if (!((ecx1 >> 27) & 1)) {
        return false;
    }
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    // 0xE6 is bits 1, 2, 5, 6 and 7 of XCR0; one missing bit rejects the 512-bit path.
    return (lo & 0xE6) == 0xE6;
}
#endif

Features Detect() {
    Features f;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        const bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0, aes = (c & (1u << 25)) != 0;
        f.aes = aes && sse41;
        unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
        if (__get_cpuid_count(7, 0, &a7, &b7, &c7, &d7)) {
            f.sha = (b7 & (1u << 29)) != 0 && ssse3 && sse41;
            // AVX512F (EBX 16), AVX512BW (EBX 30), VAES (ECX 9), VPCLMULQDQ (ECX 10), with PCLMULQDQ.
            const bool avx512 = ((b7 >> 16) & 1) && ((b7 >> 30) & 1);
            const bool wide = ((c7 >> 9) & 1) && ((c7 >> 10) & 1) && (c & (1u << 1));
            f.vaes512 = f.aes && ssse3 && avx512 && wide && SystemSavesZmm(c);
        }
    }
#endif
    return f;
}

const Features& Cpu() {
    // Built on first use, so the initialisers of the atomics below can rely on it whenever they
    // run.
    static const Features f = Detect();
    return f;
}

}  // namespace

std::atomic<bool> gSha1UseNi{CpuHasShaNi()};
std::atomic<bool> gAesUseNi{CpuHasAesNi()};
std::atomic<bool> gAesUseVaes{CpuHasVaes512()};
namespace {
std::atomic<bool> gAesForcePortable{false}, gAesForceNarrow{false};
void ChooseAes() {
    gAesUseNi = !gAesForcePortable && CpuHasAesNi();
    // Must follow the line above, whose result it reads: forcing portable code thereby clears the
    // VAES switch too.
    gAesUseVaes = gAesUseNi && !gAesForceNarrow && CpuHasVaes512();
}
}  // namespace

bool CpuHasShaNi() { return Cpu().sha; }
bool CpuHasAesNi() { return Cpu().aes; }
bool CpuHasVaes512() { return Cpu().vaes512; }
void SHA1ForcePortable(bool Force) { gSha1UseNi = !Force && CpuHasShaNi(); }
void AESForcePortable(bool Force) {
    gAesForcePortable = Force;
    ChooseAes();
}
void AESForceNarrow(bool Force) {
    gAesForceNarrow = Force;
    ChooseAes();
}
const char* SHA1Provider() { return gSha1UseNi ? "x86-sha" : "portable"; }
const char* AESProvider() { return gAesUseVaes ? "x86-vaes512" : gAesUseNi ? "x86-aesni" : "portable"; }

}  // namespace vr
