// Helpers shared by the big-integer tests: owned numbers, conversion to and from GMP (the peer), and a
// seeded operand generator.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "signing/foundation/bigint/lint.h"

namespace lintpeer {

// A GMP integer with RAII.
struct Z {
    mpz_t v;
    Z() { mpz_init(v); }
    explicit Z(const char* hex) { mpz_init_set_str(v, hex, 16); }
    ~Z() { mpz_clear(v); }
    Z(const Z&) = delete;
    Z& operator=(const Z&) = delete;
    operator mpz_ptr() { return v; }
    operator mpz_srcptr() const { return v; }
};

inline void ToZ(const vr::TLInt* a, mpz_t z) {
    const int n = a->Length < 0 ? 0 : a->Length;
    mpz_import(z, static_cast<std::size_t>(n), -1, 4, 0, 0, a->Digits);
    if (!a->Sign) {
        mpz_neg(z, z);
    }
}

// Sets a from z (trimmed, Length >= 1).
inline void FromZ(vr::TLInt* a, mpz_srcptr z) {
    std::memset(a->Digits, 0, sizeof(a->Digits));
    std::size_t count = 0;
    mpz_export(a->Digits, &count, -1, 4, 0, 0, z);
    a->Length = count == 0 ? 1 : static_cast<int32_t>(count);
    a->Sign = mpz_sgn(z) >= 0;
}

inline std::string Hex(mpz_srcptr z) {
    char* s = mpz_get_str(nullptr, 16, z);
    std::string r(s);
    void (*freefunc)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &freefunc);
    freefunc(s, std::strlen(s) + 1);
    return r;
}

inline std::string Hex(const vr::TLInt* a) {
    Z z;
    ToZ(a, z);
    return Hex(z);
}

// Fixed-seed operands with the shapes that break carries and normalisation: random words, all-ones
// words, single high bits, long runs of zero words.
class Operands {
public:
    explicit Operands(uint64_t seed) : rng_(seed) {}

    uint32_t Word() {
        switch (rng_() % 8) {
        case 0: return 0xFFFFFFFFu;
        case 1: return 0;
        case 2: return 0x80000000u;
        default: return static_cast<uint32_t>(rng_());
        }
    }

    // A random number of 1..maxWords words (top word non-zero).
    void Fill(vr::TLInt* a, int maxWords, bool allowNegative = false) {
        const int n = 1 + static_cast<int>(rng_() % static_cast<uint64_t>(maxWords));
        FillExact(a, n);
        a->Sign = !(allowNegative && (rng_() & 1));
    }

    void FillExact(vr::TLInt* a, int n) {
        std::memset(a->Digits, 0, sizeof(a->Digits));
        const bool structured = rng_() % 4 == 0;
        for (int i = 0; i < n; ++i) {
            a->Digits[i] = structured ? Word() : static_cast<uint32_t>(rng_());
        }
        if (a->Digits[n - 1] == 0) {
            a->Digits[n - 1] = 1 + static_cast<uint32_t>(rng_() % 0xFFFFFFFFu);
        }
        a->Length = n;
        a->Sign = true;
    }

    uint64_t Next() { return rng_(); }

private:
    std::mt19937_64 rng_;
};

}  // namespace lintpeer
