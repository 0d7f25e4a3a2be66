// Modular exponentiation on real RSA keys made by libcrypto: our m^d mod n must equal libcrypto's raw
// (unpadded) private-key operation, and s^e mod n must give m back.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <vector>

#include "signing/foundation/bigint/lint.h"

namespace {

using namespace vr;

// Big-endian bytes into a number (the caller's own conversion, so this test does not depend on the
// buffer helpers).
void FromBigEndian(PLInt x, const std::vector<uint8_t>& be) {
    std::memset(x->Digits, 0, sizeof(x->Digits));
    for (std::size_t i = 0; i < be.size(); ++i) {
        const std::size_t bit = 8 * (be.size() - 1 - i);
        x->Digits[bit / 32] |= static_cast<uint32_t>(be[i]) << (bit % 32);
    }
    int n = static_cast<int>((be.size() + 3) / 4);
    while (n > 1 && x->Digits[n - 1] == 0) {
        --n;
    }
    x->Length = n;
    x->Sign = true;
}

std::vector<uint8_t> ToBigEndian(PLInt x, std::size_t size) {
    std::vector<uint8_t> be(size, 0);
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t bit = 8 * (size - 1 - i);
        if (static_cast<int>(bit / 32) < x->Length) {
            be[i] = static_cast<uint8_t>(x->Digits[bit / 32] >> (bit % 32));
        }
    }
    return be;
}

std::vector<uint8_t> Param(EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &bn), 1) << name;
    std::vector<uint8_t> out(static_cast<std::size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    BN_free(bn);
    return out;
}

TEST(LIntVsLibcrypto, RawRsaPrivateOperation) {
    for (unsigned bits : {1024u, 2048u}) {
        EVP_PKEY* key = EVP_RSA_gen(bits);
        ASSERT_NE(key, nullptr);
        const auto n = Param(key, OSSL_PKEY_PARAM_RSA_N);
        const auto e = Param(key, OSSL_PKEY_PARAM_RSA_E);
        const auto d = Param(key, OSSL_PKEY_PARAM_RSA_D);
        const std::size_t size = n.size();

        // A message below n: a leading zero byte, then random-looking bytes.
        std::vector<uint8_t> m(size);
        for (std::size_t i = 1; i < size; ++i) {
            m[i] = static_cast<uint8_t>(i * 131 + bits);
        }
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
        ASSERT_EQ(EVP_PKEY_sign_init(ctx), 1);
        ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING), 1);
        std::vector<uint8_t> expected(size);
        std::size_t outLen = size;
        ASSERT_EQ(EVP_PKEY_sign(ctx, expected.data(), &outLen, m.data(), m.size()), 1);
        EVP_PKEY_CTX_free(ctx);
        EVP_PKEY_free(key);

        LIntOwner ln = LCreateOwned(), le = LCreateOwned(), ld = LCreateOwned(), lm = LCreateOwned(),
                  ls = LCreateOwned(), lback = LCreateOwned();
        FromBigEndian(ln.get(), n);
        FromBigEndian(le.get(), e);
        FromBigEndian(ld.get(), d);
        FromBigEndian(lm.get(), m);
        PLInt s = ls.get();
        LMModPower(lm.get(), ld.get(), ln.get(), s);
        EXPECT_EQ(ToBigEndian(s, size), expected) << bits;
        PLInt back = lback.get();
        LMModPower(s, le.get(), ln.get(), back);
        EXPECT_TRUE(LEqual(back, lm.get())) << bits;
    }
}

}  // namespace
