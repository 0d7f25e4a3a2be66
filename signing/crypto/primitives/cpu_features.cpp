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
};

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
        }
    }
#endif
    return f;
}

const Features& Cpu() {
    static const Features f = Detect();
    return f;
}

}  // namespace

std::atomic<bool> gSha1UseNi{CpuHasShaNi()};
std::atomic<bool> gAesUseNi{CpuHasAesNi()};

bool CpuHasShaNi() { return Cpu().sha; }
bool CpuHasAesNi() { return Cpu().aes; }
void SHA1ForcePortable(bool Force) { gSha1UseNi = !Force && CpuHasShaNi(); }
void AESForcePortable(bool Force) { gAesUseNi = !Force && CpuHasAesNi(); }
const char* SHA1Provider() { return gSha1UseNi ? "x86-sha" : "portable"; }
const char* AESProvider() { return gAesUseNi ? "x86-aesni" : "portable"; }

}  // namespace vr
