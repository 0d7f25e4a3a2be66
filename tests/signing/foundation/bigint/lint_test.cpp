// Big integers: the documented edge cases, then differential runs against GMP on seeded random operands
// up to 4096 bits, then limits and error paths.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lint_peer.h"
#include "signing/foundation/bigint/lint.h"
#include "signing/foundation/bigint/lint_buffers.h"

namespace {

using namespace vr;
using lintpeer::FromZ;
using lintpeer::Hex;
using lintpeer::Operands;
using lintpeer::ToZ;
using lintpeer::Z;

// A few owned numbers for one test.
struct Nums {
    LIntOwner a = LCreateOwned(), b = LCreateOwned(), c = LCreateOwned(), d = LCreateOwned();
    PLInt A = a.get(), B = b.get(), C = c.get(), D = d.get();
};

PLInt Set(PLInt x, const char* hex) {
    LInit(x, std::string_view(hex));
    return x;
}

std::string Str(PLInt x) {
    const String s = LToStr(x);
    return std::string(s.begin(), s.end());
}

template <class F>
std::string MathError(F&& f) {
    try {
        f();
    } catch (const EVrMathException& e) {
        return e.what();
    }
    return "(no error)";
}

constexpr int kMaxWords = 128;  // 4096 bits

// GMP's a^e mod n, in the hex form Hex gives our numbers.
std::string GmpPower(const TLInt* a, const TLInt* e, const TLInt* m) {
    Z za, ze, zn, zr;
    ToZ(a, za);
    ToZ(e, ze);
    ToZ(m, zn);
    mpz_powm(zr, za, ze, zn);
    return Hex(zr);
}

TEST(LIntEdgeCases, LifetimeTextAndComparison) {
    Nums n;
    EXPECT_EQ(n.A->Length, 1);
    EXPECT_EQ(n.A->Digits[0], 1u);
    EXPECT_TRUE(n.A->Sign);
    LZero(n.A);
    EXPECT_TRUE(LNull(n.A));
    LTrim(n.A);
    EXPECT_EQ(n.A->Length, 0);
    EXPECT_TRUE(LNull(n.A));

    // +0 and -0 are equal; +5 and -5 are not; magnitudes: -7 > 5.
    Set(n.A, "0");
    Set(n.B, "-0");
    EXPECT_TRUE(LEqual(n.A, n.B));
    EXPECT_FALSE(LEqual(Set(n.A, "5"), Set(n.B, "-5")));
    EXPECT_TRUE(LGreater(Set(n.A, "-7"), Set(n.B, "5")));
    EXPECT_FALSE(LGreater(n.B, n.A));

    Set(n.A, "-1A");
    EXPECT_FALSE(n.A->Sign);
    EXPECT_EQ(n.A->Digits[0], 0x1Au);
    EXPECT_EQ(Str(n.A), "-0000001A");
    EXPECT_EQ(Str(Set(n.A, "1")), "00000001");
    EXPECT_EQ(Str(Set(n.A, "abcdef0123456789")), "ABCDEF0123456789");
    EXPECT_EQ(n.A->Length, 2);
    Set(n.A, "");
    EXPECT_TRUE(LNull(n.A));
    EXPECT_TRUE(n.A->Sign);
    EXPECT_EQ(Set(n.A, "00010001")->Digits[0], 65537u);

    EXPECT_EQ(DecToHex(0xDEADBEEF), u"DEADBEEF");
    EXPECT_EQ(HexToDecDigit(u'f'), 15);
    EXPECT_EQ(HexToDecDigit(u'G'), -1);
    EXPECT_EQ(DecToHexDigit(11), u'B');

    // Bits: LGetBit counts from 1, LBitSet from 0.
    Set(n.A, "5");
    EXPECT_TRUE(LGetBit(n.A, 1));
    EXPECT_TRUE(LBitSet(n.A, 0));
    EXPECT_FALSE(LBitSet(n.A, 1));
    EXPECT_FALSE(LBitSet(n.A, -1));
    EXPECT_EQ(LBitCount(n.A), 3);
    LSetBit(n.A, 100, false);
    EXPECT_EQ(n.A->Length, 4);  // raised to cover the bit, never lowered
    LSetBit(n.A, 100, true);
    EXPECT_EQ(LBitCount(n.A), 101);
}

TEST(LIntEdgeCases, Arithmetic) {
    Nums n;
    LAdd(Set(n.A, "FFFFFFFF"), Set(n.B, "1"), n.C);
    EXPECT_EQ(Str(n.C), "0000000100000000");
    LSub(Set(n.A, "5"), Set(n.B, "7"), n.C);
    EXPECT_EQ(Str(n.C), "-00000002");

    Set(n.A, "10000000000");  // 2^40
    Set(n.B, "101");          // 257
    LDiv(n.A, n.B, n.C, n.D);
    EXPECT_EQ(n.C->Length, 1);
    EXPECT_EQ(n.C->Digits[0], 0xFF00FF00u);
    EXPECT_EQ(Str(n.D), "00000100");

    const struct {
        const char* a;
        const char* b;
        uint32_t r;
    } mods[] = {{"7", "7", 0}, {"64", "7", 2}, {"3", "7", 3}};
    for (const auto& m : mods) {
        LMod(Set(n.A, m.a), Set(n.B, m.b), n.C);
        EXPECT_EQ(n.C->Digits[0], m.r) << m.a;
        LModEx(n.A, n.B, n.D);
        EXPECT_EQ(n.D->Digits[0], m.r) << m.a;
    }

    // 3 * 0xAAAAAAAB = 1 (mod 2^32)
    LGCD(Set(n.A, "3"), Set(n.B, "100000000"), n.C, n.D);
    EXPECT_EQ(Str(n.C), "00000001");
    EXPECT_EQ(Str(n.D), "AAAAAAAB");

    // 4^13 mod 497 = 445; exponent 1 gives A mod N; exponent 0 gives 1.
    LMModPower(Set(n.A, "4"), Set(n.B, "D"), Set(n.C, "1F1"), n.D);
    EXPECT_EQ(n.D->Digits[0], 445u);
    LMModPower(Set(n.A, "3E8"), Set(n.B, "1"), n.C, n.D);
    EXPECT_EQ(n.D->Digits[0], 1000u % 497u);
    LMModPower(n.A, Set(n.B, "0"), n.C, n.D);
    EXPECT_EQ(Str(n.D), "00000001");

    Set(n.A, "-1");
    LInc(n.A);
    EXPECT_TRUE(LNull(n.A));
    LDec(n.A);
    EXPECT_EQ(Str(n.A), "-00000001");
    // Word operands on zero, also in its Length 0 form.
    LZero(n.A);
    LTrim(n.A);
    LAdd(n.A, 5u, n.C);
    EXPECT_EQ(Str(n.C), "00000005");
    LMultSh(n.A, 5u, n.C);
    EXPECT_TRUE(LNull(n.C));
    LSub(Set(n.A, "5"), 5u, n.C);
    EXPECT_TRUE(LNull(n.C));
}

TEST(LIntEdgeCases, Primes) {
    Nums n;
    EXPECT_FALSE(LIsPrime(Set(n.A, "3")));                // a trial-division prime
    EXPECT_TRUE(LIsPrime(Set(n.A, "1FFFFFFFFFFFFFFF")));  // 2^61 - 1
    EXPECT_FALSE(LIsPrime(Set(n.A, "1")));
    EXPECT_FALSE(LIsPrime(Set(n.A, "0")));
    // 3825123056546413051 = 149491 * 747451 * 34233211: no factor among the trial-division primes and a
    // strong pseudoprime to every base from 2 to 23.
    EXPECT_FALSE(LIsPrime(Set(n.A, "351591274F9AF9FB")));
}

// ----- differential runs against GMP --------------------------------------------------------------

TEST(LIntVsGmp, SignedAddSubMul) {
    Operands gen(1);
    Nums n;
    Z za, zb, zc, zr;
    for (int i = 0; i < 3000; ++i) {
        gen.Fill(n.A, kMaxWords, true);
        gen.Fill(n.B, i % 10 == 0 ? 2 : kMaxWords, true);
        if (i % 50 == 0) {
            // Zero in both of its forms: Length 1 with word 0, and Length 0.
            LZero(i % 100 == 0 ? n.A : n.B);
            if (i % 150 == 0) {
                LTrim(n.A);
            }
        }
        ToZ(n.A, za);
        ToZ(n.B, zb);
        LAdd(n.A, n.B, n.C);
        mpz_add(zr, za, zb);
        ASSERT_EQ(Hex(n.C), Hex(zr)) << "add " << i;
        LSub(n.A, n.B, n.C);
        mpz_sub(zr, za, zb);
        ASSERT_EQ(Hex(n.C), Hex(zr)) << "sub " << i;
        LMult(n.A, n.B, n.C);
        mpz_mul(zr, za, zb);
        ASSERT_EQ(Hex(n.C), Hex(zr)) << "mult " << i;
        // Trimmed results: no zero top word unless the value is zero.
        ASSERT_TRUE(n.C->Length == 1 || n.C->Digits[n.C->Length - 1] != 0);
        // In place: A := A + B.
        LAdd(n.A, n.B, n.A);
        mpz_add(zr, za, zb);
        ASSERT_EQ(Hex(n.A), Hex(zr)) << "add in place " << i;
    }
}

TEST(LIntVsGmp, DivisionAndRemainders) {
    Operands gen(2);
    Nums n;
    Z za, zb, zq, zr;
    // Operands whose estimated quotient digit is still one too large after its correction, so the
    // division has to add the divisor back (random operands almost never get there).
    const char* addBack[][2] = {
        {"0000000180000000FFFFFFFE80000000", "0000000180000000FFFFFFFF"},
        {"7FFFFFFF7FFFFFFF8000000000000002", "7FFFFFFF7FFFFFFF80000001"},
        {"80000000000000000000000200000001", "7FFFFFFF00000001FFFFFFFF"},
        {"FFFFFFFEFFFFFFFF8000000180000000", "FFFFFFFEFFFFFFFFFFFFFFFE"},
    };
    for (const auto& c : addBack) {
        Set(n.A, c[0]);
        Set(n.B, c[1]);
        ToZ(n.A, za);
        ToZ(n.B, zb);
        mpz_tdiv_qr(zq, zr, za, zb);
        LDiv(n.A, n.B, n.C, n.D);
        EXPECT_EQ(Hex(n.C), Hex(zq)) << c[0];
        EXPECT_EQ(Hex(n.D), Hex(zr)) << c[0];
        LMod(n.A, n.B, n.C);
        EXPECT_EQ(Hex(n.C), Hex(zr)) << c[0];
    }
    for (int i = 0; i < 3000; ++i) {
        gen.Fill(n.A, kMaxWords);
        gen.Fill(n.B, i % 3 == 0 ? 3 : kMaxWords);
        if (i % 50 == 0) {
            LZero(n.A);
            if (i % 100 == 0) {
                LTrim(n.A);
            }
        }
        ToZ(n.A, za);
        ToZ(n.B, zb);
        mpz_tdiv_qr(zq, zr, za, zb);
        LDiv(n.A, n.B, n.C, n.D);
        ASSERT_EQ(Hex(n.C), Hex(zq)) << "div " << i;
        ASSERT_EQ(Hex(n.D), Hex(zr)) << "div rem " << i;
        LMod(n.A, n.B, n.C);
        ASSERT_EQ(Hex(n.C), Hex(zr)) << "mod " << i;
        LModEx(n.A, n.B, n.C);
        ASSERT_EQ(Hex(n.C), Hex(zr)) << "modex " << i;

        const uint32_t w = i % 5 == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(gen.Next() | 1);
        uint32_t r = 0;
        LModSh(n.A, w, r);
        ASSERT_EQ(r, mpz_fdiv_ui(za, w)) << i;
        LDivSh(n.A, w, n.C, n.D);
        mpz_tdiv_q_ui(zq, za, w);
        ASSERT_EQ(Hex(n.C), Hex(zq)) << "divsh " << i;
        ASSERT_EQ(n.D->Length, 1);
        ASSERT_EQ(n.D->Digits[0], r);

        LMultSh(n.A, w, n.C);
        mpz_mul_ui(zq, za, w);
        ASSERT_EQ(Hex(n.C), Hex(zq)) << "multsh " << i;
        LAdd(n.A, w, n.C);
        mpz_add_ui(zq, za, w);
        ASSERT_EQ(Hex(n.C), Hex(zq)) << "add word " << i;
        if (mpz_cmp_ui(za.v, w) >= 0) {
            LSub(n.A, w, n.C);
            mpz_sub_ui(zq, za, w);
            ASSERT_EQ(Hex(n.C), Hex(zq)) << "sub word " << i;
        }
    }
}

TEST(LIntVsGmp, ShiftsAndBits) {
    Operands gen(3);
    Nums n;
    Z za, zr;
    for (int i = 0; i < 2000; ++i) {
        gen.Fill(n.A, kMaxWords);
        ToZ(n.A, za);
        const int bits = static_cast<int>(gen.Next() % 300);
        LShlNum(n.A, n.B, bits);
        mpz_mul_2exp(zr, za, static_cast<mp_bitcnt_t>(bits));
        ASSERT_EQ(Hex(n.B), Hex(zr)) << "shl " << bits;
        LShrNum(n.A, n.B, bits);
        mpz_tdiv_q_2exp(zr, za, static_cast<mp_bitcnt_t>(bits));
        ASSERT_EQ(Hex(n.B), Hex(zr)) << "shr " << bits;
        ASSERT_EQ(LBitCount(n.A), static_cast<int>(mpz_sizeinbase(za, 2)));
        const int bit = static_cast<int>(gen.Next() % static_cast<uint64_t>(n.A->Length * 32));
        ASSERT_EQ(LBitSet(n.A, bit), mpz_tstbit(za, static_cast<mp_bitcnt_t>(bit)) == 1);

        LCopy(n.B, n.A);
        LShl(n.B);
        mpz_mul_2exp(zr, za, 1);
        ASSERT_EQ(Hex(n.B), Hex(zr));
        LCopy(n.B, n.A);
        LShr(n.B);
        mpz_tdiv_q_2exp(zr, za, 1);
        ASSERT_EQ(Hex(n.B), Hex(zr));
        LCopy(n.B, n.A);
        LShiftLeft(n.B, 3);
        mpz_mul_2exp(zr, za, 96);
        ASSERT_EQ(Hex(n.B), Hex(zr));
        // Text round trip against GMP's hexadecimal form.
        LInit(n.C, LToStr(n.A));
        ASSERT_TRUE(LEqual(n.C, n.A));
    }
    // Shifting every word out gives zero.
    Set(n.A, "123456789ABCDEF");
    LShrEx(n.A, 64);
    EXPECT_TRUE(LNull(n.A));
}

// Modular exponentiation runs on one of three kernels, chosen at run time: each test runs on every one
// (0 the detected, 1 without IFMA, 2 plain C++ too); where the processor lacks a kernel the run takes
// the next one down.
class ModPowerKernels : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        LMModPowerForcePortable(GetParam() >= 1);
        LMModPowerForceScalar(GetParam() >= 2);
    }
    void TearDown() override {
        LMModPowerForcePortable(false);
        LMModPowerForceScalar(false);
    }
};

TEST_P(ModPowerKernels, AgainstGmp) {
    Operands gen(4);
    Nums n;
    int cases = 0;
    for (int i = 0; i < 1500; ++i, ++cases) {
        const int nw = 1 + static_cast<int>(gen.Next() % (i < 1400 ? 40 : kMaxWords));
        gen.FillExact(n.C, nw);
        n.C->Digits[0] |= 1;                      // odd modulus
        gen.Fill(n.A, i % 7 == 0 ? 2 * nw : nw);  // bases above N too
        gen.Fill(n.B, i < 1400 ? std::min(nw, 4) : 2);
        LMModPower(n.A, n.B, n.C, n.D);
        ASSERT_EQ(Hex(n.D), GmpPower(n.A, n.B, n.C)) << "case " << i << " N words " << nw;
    }
    // Full-size private-key shapes: 2048- and 4096-bit moduli with full-size exponents.
    for (int nw : {64, 64, 128}) {
        gen.FillExact(n.C, nw);
        n.C->Digits[0] |= 1;
        n.C->Digits[nw - 1] |= 0x80000000u;
        gen.FillExact(n.A, nw - 1);
        gen.FillExact(n.B, nw);
        LMModPower(n.A, n.B, n.C, n.D);
        ASSERT_EQ(Hex(n.D), GmpPower(n.A, n.B, n.C)) << nw;
    }
    // Every limb count with its own unrolled kernel (8, 16, 24, 32, 48, 64 limbs) and odd sizes around
    // them; short exponents keep it quick. The largest modulus accepted is 767 words.
    for (int nw : {15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65, 95, 96, 97, 127, 128, 129, 200, 767}) {
        for (int rep = 0; rep < 3; ++rep) {
            gen.FillExact(n.C, nw);
            n.C->Digits[0] |= 1;
            gen.Fill(n.A, nw);
            gen.Fill(n.B, 2);
            LMModPower(n.A, n.B, n.C, n.D);
            ASSERT_EQ(Hex(n.D), GmpPower(n.A, n.B, n.C)) << "N words " << nw;
        }
    }
    // The modulus 1 gives 0.
    LMModPower(Set(n.A, "5"), Set(n.B, "3"), Set(n.C, "1"), n.D);
    EXPECT_TRUE(LNull(n.D));
    EXPECT_GT(cases, 0);
}

// The CRT recombination against GMP's m2 + q ((m1 - m2) qInv mod p): halves of 512 to 2048 bits, q
// above and below p, and the ends of both ranges for m1 and m2 (m1 - m2 of either sign and 0).
TEST_P(ModPowerKernels, CRTCombineAgainstGmp) {
    Operands gen(29);
    Nums n;
    PLInt Q = nullptr, QI = nullptr, R = nullptr;
    LCreate(Q);
    LCreate(QI);
    LCreate(R);
    int checked = 0;
    const std::pair<int, int> sizes[] = {{16, 16}, {32, 32}, {32, 31}, {31, 32}, {64, 64}};
    for (const auto& [pw, qw] : sizes) {
        Z zp, zq, zi, z1, z2, zr;
        gen.FillExact(n.C, pw);
        n.C->Digits[0] |= 1;
        n.C->Digits[pw - 1] |= 0x80000000u;
        gen.FillExact(Q, qw);
        Q->Digits[0] |= 1;
        Q->Digits[qw - 1] |= 0x80000000u;
        ToZ(n.C, zp);
        ToZ(Q, zq);
        if (mpz_invert(zi, zq, zp) == 0) {
            continue;
        }
        FromZ(QI, zi);
        for (int shape = 0; shape < 5; ++shape) {
            gen.FillExact(n.A, pw);
            gen.FillExact(n.B, qw);
            ToZ(n.A, z1);
            ToZ(n.B, z2);
            mpz_mod(z1, z1, zp);
            mpz_mod(z2, z2, zq);
            if (shape == 1) {
                mpz_set_ui(z1, 0);
            } else if (shape == 2) {
                mpz_sub_ui(z1, zp, 1);
                mpz_set_ui(z2, 0);
            } else if (shape == 3) {
                mpz_sub_ui(z2, zq, 1);
            } else if (shape == 4) {
                mpz_mod(z1, z2, zp);  // m1 - m2 = 0 mod p
            }
            FromZ(n.A, z1);
            FromZ(n.B, z2);
            LMCRTCombine(n.A, n.B, n.C, Q, QI, R);
            mpz_sub(zr, z1, z2);
            mpz_mul(zr, zr, zi);
            mpz_mod(zr, zr, zp);
            mpz_mul(zr, zr, zq);
            mpz_add(zr, zr, z2);
            ASSERT_EQ(Hex(R), Hex(zr)) << pw << "/" << qw << " words, shape " << shape;
            ++checked;
        }
    }
    EXPECT_GT(checked, 10);
    EXPECT_EQ(MathError([&] { LMCRTCombine(n.A, n.B, Set(n.C, "4"), Q, QI, R); }), "Modulus must be odd");
    LDestroy(Q);
    LDestroy(QI);
    LDestroy(R);
}

// Sizes where the radix-2^52 kernel changes shape: every register count (8 limbs each) at its first
// and last limb count, moduli filling R = 2^(52K) as tightly as allowed (bits = 52K - 2), all-ones and
// lowest-top moduli, the largest size it takes and the first it leaves to the portable kernel; bases
// 0, 1, n - 1, n and 2n (the last two give 0, the value the final subtraction must catch).
TEST_P(ModPowerKernels, RadixBoundariesAgainstGmp) {
    Operands gen(52);
    Nums n;
    auto check = [&](const std::string& what) {
        LMModPower(n.A, n.B, n.C, n.D);
        ASSERT_EQ(Hex(n.D), GmpPower(n.A, n.B, n.C)) << what;
    };
    for (int limbs = 5; limbs <= 66; ++limbs) {
        for (int bits : {52 * limbs - 2, 52 * limbs - 53}) {
            for (int shape = 0; shape < 3; ++shape) {
                Z m;
                if (shape == 0) {  // all ones
                    mpz_ui_pow_ui(m, 2, static_cast<unsigned long>(bits));
                    mpz_sub_ui(m, m, 1);
                } else {  // top bit alone, or random below it; odd
                    gen.FillExact(n.C, (bits + 31) / 32);
                    ToZ(n.C, m);
                    mpz_fdiv_r_2exp(m, m, static_cast<unsigned long>(bits - 1));
                    if (shape == 1) {
                        mpz_set_ui(m, 0);
                    }
                    mpz_setbit(m, static_cast<unsigned long>(bits - 1));
                    mpz_setbit(m, 0);
                }
                FromZ(n.C, m);
                const std::string what =
                    std::to_string(bits) + " bits, shape " + std::to_string(shape) + ", " + LMModPowerProvider(bits);
                gen.Fill(n.B, 3);
                gen.Fill(n.A, 2 * n.C->Length);
                check(what + ", random base");
                Set(n.A, "0");
                check(what + ", base 0");
                Set(n.A, "1");
                check(what + ", base 1");
                LCopy(n.A, n.C);
                check(what + ", base n");
                LSub(n.C, 1u, n.A);
                n.A->Sign = true;
                check(what + ", base n - 1");
                LShlEx(n.A, 1);
                check(what + ", base 2n - 2");
            }
        }
    }
}

// The 1024-bit halves of RSA-2048 have their own unrolled product and square: moduli that fill all 16
// limbs (so the reduction carries past the top limb), bases at the ends of the range and exponents of
// full length, all ones among them (every window takes the table's last entry).
TEST_P(ModPowerKernels, FullLimbModuliAgainstGmp) {
    Operands gen(16);
    Nums n;
    for (int shape = 0; shape < 4; ++shape) {
        Z m;
        if (shape == 0) {  // 2^1024 - 1
            mpz_ui_pow_ui(m, 2, 1024);
            mpz_sub_ui(m, m, 1);
        } else if (shape == 1) {  // 2^1023 + 1
            mpz_ui_pow_ui(m, 2, 1023);
            mpz_add_ui(m, m, 1);
        } else {
            gen.FillExact(n.C, 32);
            ToZ(n.C, m);
            mpz_setbit(m, 1023);
            mpz_setbit(m, 0);
        }
        FromZ(n.C, m);
        for (int base = 0; base < 5; ++base) {
            if (base == 0) {
                Set(n.A, "2");
            } else if (base == 1) {
                LSub(n.C, 1u, n.A);
                n.A->Sign = true;
            } else if (base == 2) {
                LSub(n.C, 2u, n.A);
                n.A->Sign = true;
            } else {
                gen.Fill(n.A, 64);
            }
            for (int ex = 0; ex < 2; ++ex) {
                if (ex == 0) {
                    Z e;
                    mpz_ui_pow_ui(e, 2, 1024);
                    mpz_sub_ui(e, e, 1);
                    FromZ(n.B, e);
                } else {
                    gen.FillExact(n.B, 32);
                }
                LMModPower(n.A, n.B, n.C, n.D);
                ASSERT_EQ(Hex(n.D), GmpPower(n.A, n.B, n.C))
                    << "shape " << shape << ", base " << base << ", " << LMModPowerProvider(1024);
            }
        }
    }
}

// The walk for public exponents (bit by bit, no window table) on every kernel: the usual public
// exponents, 0 and 1, and random ones, for moduli of one word up to 4096 bits.
TEST_P(ModPowerKernels, PublicExponentAgainstGmp) {
    Operands gen(17);
    Nums n;
    for (int nw : {1, 2, 15, 16, 32, 33, 64, 65, 128}) {
        gen.FillExact(n.C, nw);
        n.C->Digits[0] |= 1;
        gen.Fill(n.A, 2 * nw);
        for (const char* e : {"0", "1", "2", "3", "10001", "FFFFFFFF", "random"}) {
            if (std::string(e) == "random") {
                gen.FillExact(n.B, 3);
            } else {
                Set(n.B, e);
            }
            LMModPowerPublic(n.A, n.B, n.C, n.D);
            ASSERT_EQ(Hex(n.D), GmpPower(n.A, n.B, n.C)) << nw << " words, exponent " << e;
        }
    }
    LMModPowerPublic(Set(n.A, "5"), Set(n.B, "3"), Set(n.C, "1"), n.D);
    EXPECT_TRUE(LNull(n.D));
    EXPECT_EQ(MathError([&] { LMModPowerPublic(n.A, n.B, Set(n.C, "4"), n.D); }), "Modulus must be odd");
}

// A power that is a multiple of n without being 0 on the way: n = s^2 and the base s. Intermediate
// values of the radix-2^52 kernel lie below 2n, so it may reach n itself, which must come out as 0.
TEST_P(ModPowerKernels, MultipleOfModulusGivesZero) {
    Operands gen(99);
    Nums n;
    Z zs, zn;
    for (int words = 4; words <= 52; ++words) {
        gen.FillExact(n.A, words);
        n.A->Digits[0] |= 1;
        ToZ(n.A, zs);
        mpz_mul(zn, zs, zs);
        FromZ(n.C, zn);
        for (const char* e : {"2", "3", "10001"}) {
            Set(n.B, e);
            LMModPower(n.A, n.B, n.C, n.D);
            ASSERT_EQ(Hex(n.D), GmpPower(n.A, n.B, n.C)) << 2 * words << " words, exponent " << e;
        }
    }
}

TEST_P(ModPowerKernels, CancelStopsEveryKernel) {
    Nums n;
    Operands gen(7);
    gen.FillExact(n.C, 16);  // 512 bits: the radix-2^52 kernel where the processor has it
    n.C->Digits[0] |= 1;
    gen.FillExact(n.A, 15);
    gen.FillExact(n.B, 4);
    const int bits = (n.B->Length - 1) * 32 + (32 - __builtin_clz(n.B->Digits[n.B->Length - 1]));
    int calls = 0;
    LMModPower(
        n.A, n.B, n.C, n.D, [&](void*) { return ++calls > 0; }, nullptr, true);
    EXPECT_EQ(calls, bits - 1);
    int left = 5;
    Set(n.D, "1234");
    LMModPower(
        n.A, n.B, n.C, n.D, [&](void*) { return --left > 0; }, nullptr, false);
    EXPECT_EQ(Str(n.D), "00001234");
    left = 5;
    EXPECT_EQ(MathError([&] {
                  LMModPower(
                      n.A, n.B, n.C, n.D, [&](void*) { return --left > 0; }, nullptr, true);
              }),
              "Mathematical operation canceled");
}

// The pair form against two GMP exponentiations: the halves of RSA keys, unequal sizes and exponent
// lengths, and the shapes it hands to two single calls (exponent 0, small moduli, different register
// counts); its errors are those of the single form.
TEST_P(ModPowerKernels, PairAgainstGmp) {
    Operands gen(2);
    LIntOwner a1 = LCreateOwned(), e1 = LCreateOwned(), n1 = LCreateOwned(), r1 = LCreateOwned();
    LIntOwner a2 = LCreateOwned(), e2 = LCreateOwned(), n2 = LCreateOwned(), r2 = LCreateOwned();
    PLInt R1 = r1.get(), R2 = r2.get();
    auto expectPower = [](PLInt a, PLInt e, PLInt m, PLInt r, const std::string& what) {
        EXPECT_EQ(Hex(r), GmpPower(a, e, m)) << what;
    };
    struct Shape {
        int w1, w2;    // modulus words
        int ew1, ew2;  // exponent words at most
    };
    const Shape shapes[] = {{32, 32, 32, 32}, {16, 16, 16, 16}, {64, 64, 64, 64}, {32, 31, 32, 2}, {17, 16, 1, 17},
                            {40, 33, 40, 40}, {33, 32, 4, 4},   {4, 4, 4, 4},     {32, 8, 4, 4},   {2, 40, 2, 4}};
    for (const Shape& sh : shapes) {
        for (int rep = 0; rep < 4; ++rep) {
            gen.FillExact(n1.get(), sh.w1);
            gen.FillExact(n2.get(), sh.w2);
            n1->Digits[0] |= 1;
            n2->Digits[0] |= 1;
            gen.Fill(a1.get(), sh.w1);
            gen.Fill(a2.get(), sh.w2 + 1);
            gen.Fill(e1.get(), sh.ew1);
            gen.Fill(e2.get(), sh.ew2);
            if (rep == 3) {
                Set(e2.get(), "0");
            }
            LMModPowerPair(a1.get(), e1.get(), n1.get(), R1, a2.get(), e2.get(), n2.get(), R2);
            const std::string what =
                std::to_string(sh.w1) + "/" + std::to_string(sh.w2) + " words, rep " + std::to_string(rep);
            expectPower(a1.get(), e1.get(), n1.get(), R1, what + " first");
            expectPower(a2.get(), e2.get(), n2.get(), R2, what + " second");
        }
    }
    Set(n2.get(), "10");
    EXPECT_EQ(MathError([&] { LMModPowerPair(a1.get(), e1.get(), n1.get(), R1, a2.get(), e2.get(), n2.get(), R2); }),
              "Modulus must be odd");
}

// The modular product of the blinding values on the 64-bit kernels: operands up to twice the modulus's
// words (the entry without division), longer ones (divided first), 0 and n - 1, the result in place of
// one operand or of both (a square), and the errors of an unusable modulus.
TEST_P(ModPowerKernels, ModMulAgainstGmp) {
    Operands gen(77);
    Nums n;
    Z za, zb, zn, zr;
    for (int i = 0; i < 400; ++i) {
        const int nw = i < 380 ? 1 + static_cast<int>(gen.Next() % 40) : 64 + static_cast<int>(gen.Next() % 40);
        gen.FillExact(n.C, nw);
        n.C->Digits[0] |= 1;
        const int shape = i % 5;
        gen.Fill(n.A, shape == 4 ? 3 * nw + 1 : 2 * nw);
        gen.Fill(n.B, nw);
        if (shape == 1) {
            Set(n.B, "0");
        } else if (shape == 2) {
            LSub(n.C, 1u, n.B);
            n.B->Sign = true;
            LCopy(n.A, n.B);
        }
        ToZ(n.A, za);
        ToZ(n.B, zb);
        ToZ(n.C, zn);
        mpz_mul(zr, za, zb);
        mpz_mod(zr, zr, zn);
        const std::string want = Hex(zr);
        if (shape == 3) {  // the result in place of both operands
            LCopy(n.B, n.A);
            mpz_mul(zr, za, za);
            mpz_mod(zr, zr, zn);
            PLInt a = n.A;
            LMModMul(n.A, n.A, n.C, a);
            ASSERT_EQ(Hex(n.A), Hex(zr)) << "square, case " << i;
            continue;
        }
        PLInt b = n.B;
        LMModMul(n.A, n.B, n.C, b);
        ASSERT_EQ(Hex(n.B), want) << "case " << i << ", " << nw << " words, shape " << shape;
    }
    Set(n.A, "3");
    EXPECT_EQ(MathError([&] { LMModMul(n.A, n.A, Set(n.C, "10"), n.D); }), "Modulus must be odd");
    EXPECT_EQ(MathError([&] { LMModMul(n.A, n.A, Set(n.C, "0"), n.D); }), "Division by zero");
}

INSTANTIATE_TEST_SUITE_P(Kernels, ModPowerKernels, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0   ? std::string("Detected")
                                    : info.param == 1 ? std::string("WithoutIfma")
                                                      : std::string("Scalar");
                         });

TEST(LIntVsGmp, ModPowerProviderName) {
    const std::string word = LMModPowerProvider(64);  // too small for IFMA to pay
    EXPECT_TRUE(word == "portable" || word == "x86-mulx-adx") << word;
    LMModPowerForcePortable(true);
    EXPECT_EQ(LMModPowerProvider(2048), word);
    LMModPowerForceScalar(true);
    EXPECT_STREQ(LMModPowerProvider(2048), "portable");
    LMModPowerForceScalar(false);
    LMModPowerForcePortable(false);
    const std::string p = LMModPowerProvider(1024);
    EXPECT_TRUE(p == word || p == "avx512-ifma");
    EXPECT_EQ(LMModPowerProvider(3400), word);  // beyond the IFMA kernel's registers
}

TEST(LIntVsGmp, MontgomeryProduct) {
    Operands gen(5);
    Nums n;
    Z za, zb, zn, zr, zinv, zk;
    for (int i = 0; i < 1000; ++i) {
        const int k = 1 + static_cast<int>(gen.Next() % 64);
        gen.FillExact(n.C, k);
        n.C->Digits[0] |= 1;
        ToZ(n.C, zn);
        gen.Fill(n.A, k);
        gen.Fill(n.B, k);
        ToZ(n.A, za);
        ToZ(n.B, zb);
        mpz_mod(za, za, zn);
        mpz_mod(zb, zb, zn);
        FromZ(n.A, za);
        FromZ(n.B, zb);
        // M = -N^-1 mod 2^32
        const uint32_t n0 = n.C->Digits[0];
        uint32_t inv = n0;
        for (int j = 0; j < 5; ++j) {
            inv *= 2 - n0 * inv;
        }
        LMMontgomeryMul(n.A, n.B, n.C, k, 0u - inv, n.D);
        ASSERT_EQ(n.D->Length, k);  // K words, not trimmed
        // Expected: A * B * 2^(-32K) mod N.
        mpz_set_ui(zk, 1);
        mpz_mul_2exp(zk, zk, static_cast<mp_bitcnt_t>(32 * k));
        ASSERT_NE(mpz_invert(zinv, zk, zn), 0);
        mpz_mul(zr, za, zb);
        mpz_mul(zr, zr, zinv);
        mpz_mod(zr, zr, zn);
        LTrim(n.D);
        if (n.D->Length == 0) {
            n.D->Length = 1;
        }
        ASSERT_EQ(Hex(n.D), Hex(zr)) << i;
    }
}

TEST(LIntVsGmp, GcdAndInverse) {
    Operands gen(6);
    Nums n;
    Z za, zb, zg, zx, zt;
    int inverses = 0;
    for (int i = 0; i < 1500; ++i) {
        gen.Fill(n.A, i < 1300 ? 24 : kMaxWords);
        gen.Fill(n.B, i < 1300 ? 24 : kMaxWords);
        if (i % 4 == 0) {
            // A common factor, so that the gcd is not 1.
            LMultSh(n.A, 6, n.A);
            LMultSh(n.B, 10, n.B);
        }
        ToZ(n.A, za);
        ToZ(n.B, zb);
        LGCD(n.A, n.B, n.C, n.D);
        mpz_gcd(zg, za, zb);
        ASSERT_EQ(Hex(n.C), Hex(zg)) << "gcd " << i;
        ToZ(n.D, zx);
        // 0 <= X < B and A * X = D (mod B)
        ASSERT_GE(mpz_sgn(zx.v), 0);
        ASSERT_LT(mpz_cmp(zx, zb), 0);
        mpz_mul(zt, za, zx);
        mpz_sub(zt, zt, zg);
        ASSERT_TRUE(mpz_divisible_p(zt, zb)) << "coefficient " << i;
        if (mpz_cmp_ui(zg.v, 1) == 0) {
            ASSERT_NE(mpz_invert(zt, za, zb), 0);
            ASSERT_EQ(Hex(n.D), Hex(zt)) << "inverse " << i;
            ++inverses;
        }
    }
    EXPECT_GT(inverses, 300);
}

TEST(LIntVsGmp, Primality) {
    Operands gen(7);
    Nums n;
    Z z, zp, zq;
    int primes = 0;
    for (int i = 0; i < 400; ++i) {
        gen.FillExact(n.A, 2 + static_cast<int>(gen.Next() % 15));
        n.A->Digits[0] |= 1;
        ToZ(n.A, z);
        if (i % 2 == 0) {
            mpz_nextprime(z, z);  // half the cases are primes
            FromZ(n.A, z);
        }
        const bool expected = mpz_probab_prime_p(z, 30) != 0;
        ASSERT_EQ(LIsPrime(n.A), expected) << Hex(z);
        primes += expected;
    }
    EXPECT_GT(primes, 150);
    // Products of two primes of equal size, the shape of an RSA modulus.
    for (int i = 0; i < 30; ++i) {
        gen.FillExact(n.A, 8);
        ToZ(n.A, zp);
        mpz_nextprime(zp, zp);
        gen.FillExact(n.A, 8);
        ToZ(n.A, zq);
        mpz_nextprime(zq, zq);
        mpz_mul(z, zp, zq);
        FromZ(n.A, z);
        ASSERT_FALSE(LIsPrime(n.A));
        FromZ(n.A, zp);
        ASSERT_TRUE(LRabinMillerPrimeTest(n.A));
    }
}

TEST(LIntVsGmp, PrimeGeneration) {
    Nums n;
    Z z;
    for (int words : {2, 8, 16}) {
        for (bool second : {false, true}) {
            LGenPrime(n.A, words, second);
            ToZ(n.A, z);
            EXPECT_NE(mpz_probab_prime_p(z, 30), 0) << Hex(z);
            EXPECT_EQ(n.A->Length, words);
            EXPECT_TRUE(n.A->Digits[words - 1] & 0x80000000u);
            if (second) {
                EXPECT_TRUE(n.A->Digits[words - 1] & 0x40000000u);
            }
        }
    }
    for (int bits : {2, 13, 64, 200, 512, 993}) {
        LGenPrimeEx(n.A, bits, bits > 2);
        ToZ(n.A, z);
        EXPECT_NE(mpz_probab_prime_p(z, 30), 0) << bits << " " << Hex(z);
        EXPECT_EQ(LBitCount(n.A), bits);
        if (bits > 2) {
            EXPECT_TRUE(LBitSet(n.A, bits - 2)) << bits;
        }
    }
}

// ----- limits, errors, cancellation ---------------------------------------------------------------

TEST(LIntErrors, LimitsAndMessages) {
    Nums n;
    const std::string tooLarge = "Number too large";
    const std::string byZero = "Division by zero";
    Set(n.B, "0");

    TLInt oversized{};
    oversized.Length = kLIntMaxWords + 1;
    oversized.Sign = true;
    TLInt full{};
    full.Length = kLIntMaxWords;
    full.Digits[kLIntMaxWords - 1] = 1;
    full.Sign = true;

    const struct {
        const char* what;
        std::function<void()> run;
        std::string message;
    } cases[] = {
        {"argument over 768 words", [&] { LAdd(&oversized, n.A, n.C); }, tooLarge},
        {"product over 768 words", [&] { LMult(&full, &full, n.C); }, tooLarge},
        {"shl of 768 words",
         [&] {
             PLInt p = &full;
             LShl(p);
         },
         tooLarge},
        {"shr of 768 words",
         [&] {
             PLInt p = &full;
             LShr(p);
         },
         tooLarge},
        {"shrex of 768 words",
         [&] {
             PLInt p = &full;
             LShrEx(p, 3);
         },
         tooLarge},
        {"set bit 24576", [&] { LSetBit(n.A, 24576, true); }, tooLarge},
        {"montgomery K 768", [&] { LMMontgomeryMul(n.A, n.A, Set(n.D, "3"), 768, 1, n.C); }, tooLarge},
        {"6145 hex digits", [&] { LInit(n.A, std::string(6145, '1')); }, tooLarge},
        {"generate 769 words", [&] { LGenerate(n.A, 769); }, tooLarge},
        {"modulus of 768 words", [&] { LMModPower(n.A, n.A, &full, n.C); }, tooLarge},
        {"div by zero", [&] { LDiv(n.A, n.B, n.C, n.D); }, byZero},
        {"divsh by zero", [&] { LDivSh(n.A, 0, n.C, n.D); }, byZero},
        {"mod by zero", [&] { LMod(n.A, n.B, n.C); }, byZero},
        {"modex by zero", [&] { LModEx(n.A, n.B, n.C); }, byZero},
        {"modsh by zero",
         [&] {
             uint32_t r;
             LModSh(n.A, 0, r);
         },
         byZero},
        {"montgomery zero modulus", [&] { LMMontgomeryMul(n.A, n.A, n.B, 1, 1, n.C); }, byZero},
        {"modpower zero modulus", [&] { LMModPower(n.A, n.A, n.B, n.C); }, byZero},
        {"gcd of zero", [&] { LGCD(n.B, n.A, n.C, n.D); }, byZero},
        {"even modulus", [&] { LMModPower(n.A, n.A, Set(n.D, "10"), n.C); }, "Modulus must be odd"},
    };
    for (const auto& c : cases) {
        Set(n.A, "7");
        EXPECT_EQ(MathError(c.run), c.message) << c.what;
    }
    // The largest accepted sizes still work.
    EXPECT_EQ(MathError([&] { LInit(n.A, std::string(6144, 'F')); }), "(no error)");
    EXPECT_EQ(n.A->Length, kLIntMaxWords);
    EXPECT_EQ(MathError([&] { LSetBit(n.C, 24575, true); }), "(no error)");
    // A math error is a platform exception, not a library error with a code.
    try {
        LDiv(n.A, n.B, n.C, n.D);
    } catch (const EVozavaRavazudeError&) {
        ADD_FAILURE() << "math errors must not be EVozavaRavazudeError";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Division by zero");
    }
}

TEST(LIntErrors, BigEndianInputLimitIs3072Bytes) {
    // 3072 bytes fill the 768 words exactly; one byte more would need a 769th word.
    Nums n;
    std::vector<uint8_t> buf(3073, 0xA5);
    EXPECT_EQ(MathError([&] { PointerToLInt(n.A, buf.data(), 3072); }), "(no error)");
    EXPECT_EQ(n.A->Length, kLIntMaxWords);
    Z z;
    mpz_import(z, 3072, 1, 1, 0, 0, buf.data());
    EXPECT_EQ(Hex(n.A), Hex(z));
    for (int32_t size : {3073, 3075, -1}) {
        EXPECT_EQ(MathError([&] { PointerToLInt(n.B, buf.data(), size); }), "Number too large") << size;
    }
    // Such a number still works as an operand: its remainder by a 2048-bit modulus.
    Operands gen(9);
    gen.FillExact(n.C, 64);
    LMod(n.A, n.C, n.D);
    Z zn, zr;
    ToZ(n.C, zn);
    mpz_mod(zr, z, zn);
    EXPECT_EQ(Hex(n.D), Hex(zr));
}

TEST(LIntErrors, EvenModulusLeavesNoStaleResult) {
    Nums n;
    Set(n.D, "DEADBEEF");
    EXPECT_THROW(LMModPower(Set(n.A, "3"), Set(n.B, "5"), Set(n.C, "100"), n.D), EVrMathException);
    EXPECT_EQ(Str(n.D), "DEADBEEF");  // untouched, and the caller was told
}

TEST(LIntErrors, DestroyTwice) {
    TLInt stackNumber{};
    stackNumber.Disposed = true;
    PLInt p = &stackNumber;
    EXPECT_EQ(MathError([&] { LDestroy(p); }), "Object already disposed of");
    PLInt none = nullptr;
    EXPECT_NO_THROW(LDestroy(none));
    PLInt owned = nullptr;
    LCreate(owned);
    LDestroy(owned);
    EXPECT_EQ(owned, nullptr);
}

TEST(LIntErrors, ProgressCallbackCancels) {
    Nums n;
    Set(n.A, "3");
    Set(n.B, "F1");  // 8 bits: 7 questions
    Set(n.C, "FFFFFFFB");
    int calls = 0;
    TSgMathProgressFunc count = [&](void*) {
        ++calls;
        return true;
    };
    LMModPower(n.A, n.B, n.C, n.D, count, nullptr, true);
    EXPECT_EQ(calls, 7);
    Set(n.B, "FFFFFFFFFFFFFFFFFFFF");  // 80 bits, windowed
    calls = 0;
    LMModPower(n.A, n.B, n.C, n.D, count, nullptr, true);
    EXPECT_EQ(calls, 79);

    int left = 3;
    TSgMathProgressFunc stop = [&](void* data) {
        EXPECT_EQ(data, &left);
        return --left > 0;
    };
    EXPECT_EQ(MathError([&] { LMModPower(n.A, n.B, n.C, n.D, stop, &left, true); }), "Mathematical operation canceled");
    // Without RaiseOnCancel the result is left as it was.
    Set(n.D, "1234");
    left = 3;
    LMModPower(n.A, n.B, n.C, n.D, stop, &left, false);
    EXPECT_EQ(Str(n.D), "00001234");
    // The provider-order overload.
    left = 3;
    EXPECT_EQ(MathError([&] { LMModPower(n.A, n.B, n.C, n.D, true, nullptr, stop, &left); }),
              "Mathematical operation canceled");
    // Prime tests and generation turn a cancel into the same message.
    Set(n.A, "1FFFFFFFFFFFFFFF");
    left = 1;
    EXPECT_EQ(MathError([&] { LIsPrime(n.A, stop, &left, true); }), "Mathematical operation canceled");
    left = 1;
    EXPECT_FALSE(LIsPrime(n.A, stop, &left, false));
    left = 1;
    EXPECT_EQ(MathError([&] { LGenPrimeEx(n.A, 256, false, true, stop, &left); }), "Mathematical operation canceled");
    left = 1;
    EXPECT_EQ(MathError([&] { LGenPrime(n.A, 8, false, true, stop, &left); }), "Mathematical operation canceled");
    EXPECT_TRUE(MathOperationCanceled([](void*) { return false; }, nullptr));
    EXPECT_FALSE(MathOperationCanceled(nullptr, nullptr));
}

TEST(LIntRC4, KeyScheduleFromNumber) {
    // Key words 0 give an all-zero key: the RC4 key schedule of a zero key.
    Nums n;
    Set(n.A, "0");
    TLRC4State st{};
    LRC4Randomize(st, n.A);
    EXPECT_TRUE(st.Initialized);
    EXPECT_EQ(st.I, 0);
    EXPECT_EQ(st.J, 0);
    // Standard RC4 keystream from this state equals the published zero-key keystream de 18 89 41.
    int i = 0, j = 0;
    uint8_t out[4];
    for (uint8_t& b : out) {
        i = (i + 1) & 0xFF;
        j = (j + st.S[i]) & 0xFF;
        std::swap(st.S[i], st.S[j]);
        b = st.S[(st.S[i] + st.S[j]) & 0xFF];
    }
    EXPECT_EQ(out[0], 0xDE);
    EXPECT_EQ(out[1], 0x18);
    EXPECT_EQ(out[2], 0x89);
    EXPECT_EQ(out[3], 0x41);
    // A fresh random key: still a permutation.
    LRC4Init(st);
    int seen[256] = {};
    for (uint8_t b : st.S) {
        ++seen[b];
    }
    for (int c : seen) {
        EXPECT_EQ(c, 1);
    }
}

}  // namespace
