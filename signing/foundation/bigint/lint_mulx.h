// Montgomery products on 64-bit limbs with the x86 carry-less-flag instructions (internal to the
// foundation): mulx multiplies without touching the flags, so one row of a * b[i] runs two independent
// carry chains, adcx on the carry flag for the low halves and adox on the overflow flag for the high
// halves. Chosen at run time where the processor has BMI2 and ADX. Also the constant-time helpers the
// 64-bit exponentiation shares with it.
#pragma once

#include <cstdint>

namespace vr::lintk {

using Limb = uint64_t;

// True when the processor has BMI2 (mulx) and ADX (adcx, adox).
bool HaveMulxAdx();

// r := a * b * 2^(-64L) mod n, below n, for a, b < n; n0inv = -n^-1 mod 2^64. L is a multiple of 4;
// t is scratch of 2L + 2 limbs; r may alias a or b. The time depends on L alone: no branch or memory
// address depends on a, b or n.
void MontMulMulx(Limb* r, const Limb* a, const Limb* b, const Limb* n, Limb n0inv, Limb* t, int L);

// The same for exactly 16 limbs, fully unrolled (lint_mulx16.cpp), and the square a * a with each cross
// product formed once. t is scratch of 32 limbs; r may alias a or b.
void MontMul16Mulx(Limb* r, const Limb* a, const Limb* b, const Limb* n, Limb n0inv, Limb* t);
void MontSqr16Mulx(Limb* r, const Limb* a, const Limb* n, Limb n0inv, Limb* t);

// r := t - n when top:t >= n, else t, for top:t below 2n (top is 0 or 1); L limbs; r may alias t;
// scratch holds L limbs and is left zero. No branch or address depends on the values.
void SubtractIfAtLeast(Limb* r, const Limb* t, Limb top, const Limb* n, int L, Limb* scratch);

}  // namespace vr::lintk
