// The RSA private operation on big integers with its secret words marked undefined for the memcheck
// tool: run under it, every conditional jump and every memory address that follows a secret is
// reported ("Conditional jump or move depends on uninitialised value(s)", "Use of uninitialised value").
// Run natively it checks the results against GMP. The steps are those of the CRT signature with
// blinding: the base blinded by LMModMul, the two halves by LMModPowerPair, the recombination by
// LMCRTCombine, the unblinding and the next blinding pair (squares) by LMModMul; and the same twice
// with the contexts a key keeps (TLMCRTContexts, TLMModMulContext).
//
// By default the top word of each secret number, and of each secret value as it is computed, stays
// defined: lengths in words are public (the numbers are trimmed to them), and so are the bit lengths
// of the primes. With --all-words every word is marked, which shows what follows the lengths. Exit status 0 when every
// result matched, 1 otherwise.
#include <gmp.h>
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "lint_peer.h"
#include "signing/foundation/bigint/lint.h"

using namespace vr;
using lintpeer::FromZ;
using lintpeer::Hex;
using lintpeer::ToZ;
using lintpeer::Z;

namespace {

bool gAllWords = false;

void MarkSecret(PLInt a) {
    const int n = gAllWords ? a->Length : a->Length - 1;
    if (n > 0) {
        VALGRIND_MAKE_MEM_UNDEFINED(a->Digits, sizeof(uint32_t) * static_cast<std::size_t>(n));
    }
}

// A secret prime: its lowest bit is 1 for every prime, so the check that a modulus is odd follows no
// secret; every other bit stays undefined.
void MarkSecretPrime(PLInt a) {
    MarkSecret(a);
    const unsigned char vbits = 0xFE;  // a set bit is undefined
    (void)VALGRIND_SET_VBITS(reinterpret_cast<unsigned char*>(a->Digits), &vbits, 1);
}

// A secret value just computed: its length in words is no secret (top word defined), its words are.
void MarkLengthPublic(PLInt a) {
    if (!gAllWords && a->Length > 0) {
        VALGRIND_MAKE_MEM_DEFINED(&a->Digits[a->Length - 1], sizeof(uint32_t));
    }
}

void MarkPublic(PLInt a) { VALGRIND_MAKE_MEM_DEFINED(a, sizeof(TLInt)); }

struct Num {
    PLInt p = nullptr;
    Num() { LCreate(p); }
    ~Num() { LDestroy(p); }
    Num(const Num&) = delete;
    Num& operator=(const Num&) = delete;
    operator PLInt() const { return p; }
};

// A prime of exactly `bits` bits from a fixed seed.
void Prime(gmp_randstate_t rs, int bits, mpz_t out) {
    mpz_urandomb(out, rs, static_cast<mp_bitcnt_t>(bits));
    mpz_setbit(out, static_cast<mp_bitcnt_t>(bits - 1));
    mpz_setbit(out, static_cast<mp_bitcnt_t>(bits - 2));
    mpz_nextprime(out, out);
}

// One signature with primes of pBits and qBits bits (two with the key's kept contexts); false when a
// result differs from GMP's.
bool SignOnce(const char* what, int pBits, int qBits, unsigned long seed, bool kept = false) {
    gmp_randstate_t rs;
    gmp_randinit_mt(rs);
    gmp_randseed_ui(rs, seed);
    Z zp, zq, zn, ze, zd, zl, zt, zc, zvf, zvi, zs;
    do {
        Prime(rs, pBits, zp);
        Prime(rs, qBits, zq);
        mpz_set_ui(ze, 65537);
        mpz_sub_ui(zt, zp, 1);
        mpz_sub_ui(zl, zq, 1);
        mpz_lcm(zl, zl, zt);
    } while (mpz_invert(zd, ze, zl) == 0 || mpz_cmp(zp, zq) == 0);
    mpz_mul(zn, zp, zq);
    Num p, q, dp, dq, qinv, n, c, vi, vf, m1, m2, r;
    FromZ(p, zp);
    FromZ(q, zq);
    FromZ(n, zn);
    mpz_sub_ui(zt, zp, 1);
    mpz_mod(zt, zd, zt);
    FromZ(dp, zt);
    mpz_sub_ui(zt, zq, 1);
    mpz_mod(zt, zd, zt);
    FromZ(dq, zt);
    mpz_invert(zt, zq, zp);
    FromZ(qinv, zt);
    mpz_urandomm(zc, rs, zn);
    FromZ(c, zc);
    // The blinding pair: vf random, vi = vf^-e.
    do {
        mpz_urandomm(zvf, rs, zn);
    } while (mpz_invert(zvi, zvf, zn) == 0);
    mpz_powm(zvi, zvi, ze, zn);
    FromZ(vf, zvf);
    FromZ(vi, zvi);

    for (PLInt s : {dp.p, dq.p, qinv.p, vi.p, vf.p}) {
        MarkSecret(s);
    }
    MarkSecretPrime(p);
    MarkSecretPrime(q);
    // With kept contexts the key's contexts are built inside the first signature (from the secret
    // primes) and read by the second, as a key object signs again.
    TLMCRTContexts primes(p, q);
    TLMModMulContext modulus(n);
    Num c0;
    PLInt c0p = c0;
    LCopy(c0p, c);
    mpz_powm(zs, zc, zd, zn);
    bool ok = true;
    for (int round = 0; round < (kept ? 2 : 1); ++round) {
        PLInt cp = c, m1p = m1, m2p = m2, rp = r, vip = vi, vfp = vf;
        LCopy(cp, c0);
        auto mulMod = [&](PLInt a, PLInt b, PLInt& res) {
            if (kept) {
                modulus.Mul(a, b, res);
            } else {
                LMModMul(a, b, n, res);
            }
        };
        mulMod(c, vi, cp);  // the blinded base is a secret from here on
        MarkLengthPublic(c);
        if (kept) {
            primes.PowerPair(c, dp, dq, m1p, m2p);
        } else {
            LMModPowerPair(c, dp, p, m1p, c, dq, q, m2p);
        }
        MarkLengthPublic(m1);
        MarkLengthPublic(m2);
        if (kept) {
            primes.Combine(m1, m2, qinv, rp);
        } else {
            LMCRTCombine(m1, m2, p, q, qinv, rp);
        }
        MarkLengthPublic(r);
        mulMod(r, vf, rp);
        mulMod(vi, vi, vip);
        mulMod(vf, vf, vfp);
        MarkLengthPublic(vi);
        MarkLengthPublic(vf);
        MarkPublic(r);
        ok = ok && Hex(r) == Hex(zs);
        MarkSecret(r);
    }
    for (PLInt s : {p.p, q.p, dp.p, dq.p, qinv.p, vi.p, vf.p, c.p, m1.p, m2.p, r.p}) {
        MarkPublic(s);
    }

    for (int round = 0; round < (kept ? 2 : 1); ++round) {
        mpz_mul(zvi, zvi, zvi);
        mpz_mod(zvi, zvi, zn);
        mpz_mul(zvf, zvf, zvf);
        mpz_mod(zvf, zvf, zn);
    }
    ok = ok && Hex(vi) == Hex(zvi) && Hex(vf) == Hex(zvf);
    std::printf("%-56s %s (%s)\n", what, ok ? "ok" : "WRONG", LMModPowerProvider(pBits));
    gmp_randclear(rs);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        gAllWords = gAllWords || std::string(argv[i]) == "--all-words";
    }
    bool ok = true;
    // Equal halves (the unrolled 16-limb kernel for 1024 bits), a size without an unrolled kernel, and
    // halves of different lengths (the base spans three chunks of p in radix 2^52).
    // Each on the detected kernel, without IFMA, and on plain C++ (where a kernel is missing a mode takes
    // the next one down). Under memcheck, which runs neither AVX-512 nor adcx/adox, the three are the same
    // and the keys are smaller: the same code paths, in seconds.
    const bool checked = RUNNING_ON_VALGRIND != 0;
    const char* modes[] = {"", ", without IFMA", ", plain C++"};
    for (int mode = 0; mode < (checked ? 1 : 3); ++mode) {
        LMModPowerForcePortable(mode >= 1);
        LMModPowerForceScalar(mode >= 2);
        const std::string kernel = modes[mode];
        if (checked) {
            ok = SignOnce("RSA-1024", 512, 512, 1) && ok;
            ok = SignOnce("RSA-1024, primes of 480 and 544 bits", 480, 544, 3) && ok;
            ok = SignOnce("RSA-1024, kept contexts", 512, 512, 4, true) && ok;
            ok = SignOnce("RSA-1024, primes of 480 and 544 bits, kept contexts", 480, 544, 5, true) && ok;
            continue;
        }
        ok = SignOnce(("RSA-2048" + kernel).c_str(), 1024, 1024, 1) && ok;
        ok = SignOnce(("RSA-3072" + kernel).c_str(), 1536, 1536, 2) && ok;
        ok = SignOnce(("RSA-2048, primes of 1000 and 1048 bits" + kernel).c_str(), 1000, 1048, 3) && ok;
        ok = SignOnce(("RSA-2048, kept contexts" + kernel).c_str(), 1024, 1024, 4, true) && ok;
        ok =
            SignOnce(("RSA-2048, primes of 1000 and 1048 bits, kept contexts" + kernel).c_str(), 1000, 1048, 5, true) &&
            ok;
    }
    LMModPowerForcePortable(false);
    LMModPowerForceScalar(false);
    return ok ? 0 : 1;
}
