// Run-time detection of the x86 instructions the digest and cipher routines can use, with a test hook
// that masks them so the portable code is exercised on any machine.
#pragma once

namespace vr {

bool CpuHasShaNi();  // SHA extensions with SSSE3 and SSE4.1
bool CpuHasAesNi();  // AES-NI with SSE4.1
// VAES and VPCLMULQDQ on 512-bit registers (AVX512F and BW), with AES-NI, saved by the system
bool CpuHasVaes512();

// Tests and benchmarks: true forces the portable routines; false restores what the CPU offers.
void SHA1ForcePortable(bool Force);
void AESForcePortable(bool Force);
// True keeps AES to the 128-bit AES-NI forms where the processor has the 512-bit ones.
void AESForceNarrow(bool Force);
// "x86-sha" / "x86-vaes512", "x86-aesni" or "portable": the path the next call takes.
const char* SHA1Provider();
const char* AESProvider();

}  // namespace vr
