// Hash front end and HMAC key material, checked against openssl dgst, python3 hmac and RFC vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "support/peer_util.h"
#include "signing/crypto/builtin/builtin_manager.h"
#include "signing/crypto/names/rdn.h"
#include "signing/crypto/frontend/hash_function.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/core/streams.h"

namespace vr {
namespace {

using testpeer::Hex;
using testpeer::Pattern;
using testpeer::Shell;

const std::pair<int32_t, const char*> kDigests[] = {
    {ALG_SHA1, "sha1"},     {ALG_MD5, "md5"},       {ALG_SHA224, "sha224"},
    {ALG_SHA256, "sha256"}, {ALG_SHA384, "sha384"}, {ALG_SHA512, "sha512"},
};

ByteArray FrontEndDigest(int32_t alg, const ByteArray& data, size_t split) {
    TVrHashFunction h(alg);
    h.Update(data.data(), static_cast<int32_t>(split));
    h.Update(data, static_cast<int32_t>(split), static_cast<int32_t>(data.size() - split));
    return h.Finish();
}

TEST(CryptoHashFrontEnd, DigestsEqualOpensslDgst) {
    for (size_t len : {0u, 3u, 55u, 64u, 65u, 1000u}) {
        const ByteArray data = Pattern(len, static_cast<uint32_t>(len));
        const std::string path = testpeer::TempPath("dgst.bin");
        testpeer::WriteFile(path, data);
        for (const auto& [alg, name] : kDigests) {
            const std::string want = Shell(std::string("openssl dgst -") + name + " -r " + path + " | cut -d' ' -f1");
            ASSERT_FALSE(want.empty()) << name;
            EXPECT_EQ(Hex(FrontEndDigest(alg, data, len / 3)), want) << name << " length " << len;
        }
        std::remove(path.c_str());
    }
}

TEST(CryptoHashFrontEnd, MD2AndSSL3DigestsMatchReferences) {
    // RFC 1319 appendix A.5.
    EXPECT_EQ(Hex(TVrHashFunction::Hash(ALG_MD2, "abc", 3)), "da853b0d3f88d99b30283a69e6ded6bb");
    EXPECT_EQ(Hex(TVrHashFunction::Hash(ALG_MD2, "", 0)), "8350e5a3e24c153df2275c9f80692773");
    // The SSL3 digest is MD5 then SHA-1 of the same bytes (python hashlib's md5-sha1).
    const std::string want =
        Shell("python3 -c \"import hashlib;print(hashlib.md5(b'abc').hexdigest()+hashlib.sha1(b'abc').hexdigest())\"");
    EXPECT_EQ(Hex(TVrHashFunction::Hash(ALG_SSL_HASH, "abc", 3)), want);
}

TEST(CryptoHashFrontEnd, ObjectIdentifierFormAndSizes) {
    TVrHashFunction h(OID_SHA1, static_cast<TVrCustomCryptoProvider*>(nullptr));
    h.Update(ByteArray{'a', 'b', 'c'});
    EXPECT_EQ(Hex(h.Finish()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(h.Algorithm(), ALG_SHA1);
    EXPECT_EQ(TVrHashFunction::GetDigestSizeBits(ALG_SHA1), 160);
    EXPECT_EQ(TVrHashFunction::GetDigestSizeBits(ALG_MD5), 128);
    EXPECT_TRUE(TVrHashFunction::IsAlgorithmSupported(ALG_SHA512));
    EXPECT_FALSE(TVrHashFunction::IsAlgorithmSupported(0x7108));
    EXPECT_THROW(TVrHashFunction(0x7108), EVrCryptoProviderManagerError);
}

TEST(CryptoHashFrontEnd, UpdateRangesAndStreams) {
    const ByteArray ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    TVrHashFunction h(ALG_SHA1);
    h.Update(ten, 2, 3);
    EXPECT_EQ(h.Finish(), TVrHashFunction::Hash(ALG_SHA1, ten.data() + 2, 3));

    const ByteArray hundred = Pattern(100);
    struct Row {
        int64_t count;
        size_t end;
    } rows[] = {{0, 100}, {50, 60}, {1000, 100}};
    for (const Row& r : rows) {
        TMemoryStream s;
        s.WriteBuffer(hundred.data(), 100);
        s.SetPosition(10);
        TVrHashFunction hs(ALG_SHA256);
        hs.UpdateStream(s, r.count);
        EXPECT_EQ(hs.Finish(), TVrHashFunction::Hash(ALG_SHA256, hundred.data() + 10, static_cast<int32_t>(r.end - 10)))
            << r.count;
        EXPECT_EQ(s.Position(), static_cast<int64_t>(r.end));
    }
    const ByteArray big = Pattern(70000, 7);
    TMemoryStream s;
    s.WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
    s.SetPosition(0);
    TVrHashFunction hs(ALG_SHA1);
    hs.UpdateStream(s, 0);
    const std::string path = testpeer::TempPath("big.bin");
    testpeer::WriteFile(path, big);
    EXPECT_EQ(Hex(hs.Finish()), Shell("sha1sum " + path + " | cut -d' ' -f1"));
    std::remove(path.c_str());
}

TEST(CryptoHashFrontEnd, ResetAndClone) {
    TVrHashFunction h(ALG_SHA1);
    h.Update("abc", 3);
    const ByteArray first = h.Finish();
    h.Reset();
    h.Update("abc", 3);
    EXPECT_EQ(h.Finish(), first);

    TVrHashFunction g(ALG_SHA256);
    g.Update("abc", 3);
    std::unique_ptr<TVrHashFunction> copy(g.Clone());
    g.Update("def", 3);
    EXPECT_EQ(copy->Finish(), TVrHashFunction::Hash(ALG_SHA256, "abc", 3));
    EXPECT_EQ(g.Finish(), TVrHashFunction::Hash(ALG_SHA256, "abcdef", 6));
    EXPECT_EQ(copy->CryptoProvider(), g.CryptoProvider());
}

// Pieces from empty to past the gathering limit, in an order that fills, overflows and bypasses the
// front end's pending bytes, with a clone and a reset taken between them.
TEST(CryptoHashFrontEnd, PiecesOfEverySizeEqualOpensslDgst) {
    const ByteArray data = Pattern(40000, 29);
    const std::string path = testpeer::TempPath("pieces.bin");
    testpeer::WriteFile(path, data);
    const size_t sizes[] = {1, 0, 7, 63, 64, 65, 511, 512, 513, 2047, 2048, 2049, 300, 300, 300, 24, 5000, 3};
    for (const auto& [alg, name] : kDigests) {
        const std::string want = Shell(std::string("openssl dgst -") + name + " -r " + path + " | cut -d' ' -f1");
        TVrHashFunction h(alg);
        h.Update("discarded by the reset", 22);
        h.Reset();
        std::unique_ptr<TVrHashFunction> half;
        size_t at = 0;
        for (size_t i = 0; at < data.size(); ++i) {
            const size_t n = std::min(sizes[i % std::size(sizes)], data.size() - at);
            h.Update(data, static_cast<int32_t>(at), static_cast<int32_t>(n));
            at += n;
            if (!half && at > data.size() / 2) {
                half.reset(h.Clone());
                half->Update(data.data() + at, static_cast<int32_t>(data.size() - at));
            }
        }
        EXPECT_EQ(Hex(h.Finish()), want) << name;
        ASSERT_TRUE(half);
        EXPECT_EQ(Hex(half->Finish()), want) << name << " (clone)";
    }
    std::remove(path.c_str());
}

TEST(CryptoHashFrontEnd, HmacEqualsPythonHmac) {
    const std::pair<int32_t, const char*> macs[] = {
        {ALG_HMAC_SHA1, "sha1"}, {ALG_HMAC_SHA256, "sha256"}, {ALG_HMAC_SHA512, "sha512"},
        {ALG_HMAC_MD5, "md5"},   {ALG_HMAC_SHA224, "sha224"}, {ALG_HMAC_SHA384, "sha384"},
    };
    const ByteArray msg = Pattern(300, 3);
    for (size_t keyLen : {0u, 20u, 64u, 65u, 80u, 129u}) {
        const ByteArray key = Pattern(keyLen, 11);
        for (const auto& [alg, name] : macs) {
            TVrHMACKeyMaterial km;
            km.SetKey(key);
            TVrHashFunction h(alg, &km);
            h.Update(msg);
            const std::string want =
                Shell("python3 -c \"import hmac,hashlib;print(hmac.new(bytes.fromhex('" + Hex(key) +
                      "'),bytes.fromhex('" + Hex(msg) + "'),hashlib." + name + ").hexdigest())\"");
            ASSERT_FALSE(want.empty());
            EXPECT_EQ(Hex(h.Finish()), want) << name << " key " << keyLen;
        }
    }
}

TEST(CryptoHashFrontEnd, HmacRfc2202AndOpensslMac) {
    TVrHMACKeyMaterial km(static_cast<TVrCustomCryptoProvider*>(nullptr));
    km.SetKey(ByteArray(20, 0x0b));
    EXPECT_EQ(Hex(TVrHashFunction::Hash(ALG_HMAC_SHA1, &km, "Hi There", 8)),
              "b617318655057264e28bc0b6fb378c8ef146be00");
    km.SetKey(BytesOfAnsiString("Jefe"));
    TVrHashFunction h(ALG_HMAC_SHA1, &km);
    h.Update("what do ya want for nothing?", 28);
    EXPECT_EQ(Hex(h.Finish()), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    // Setting Key restarts the running MAC with the new key.
    km.SetKey(ByteArray(20, 0x0b));
    h.SetKey(&km);
    h.Update("Hi There", 8);
    EXPECT_EQ(Hex(h.Finish()), "b617318655057264e28bc0b6fb378c8ef146be00");
    const std::string path = testpeer::TempPath("mac.bin");
    testpeer::WriteFile(path, Pattern(1000, 5));
    const std::string want =
        Shell("openssl mac -digest SHA256 -macopt hexkey:" + Hex(Pattern(40, 9)) + " -in " + path + " HMAC");
    TVrHMACKeyMaterial k2;
    k2.SetKey(Pattern(40, 9));
    const ByteArray data = Pattern(1000, 5);
    EXPECT_EQ(Hex(TVrHashFunction::Hash(ALG_HMAC_SHA256, &k2, data.data(), 1000)), testpeer::Lower(want));
    std::remove(path.c_str());
}

TEST(CryptoHashFrontEnd, HmacKeyMaterialBaseAnswers) {
    TVrHMACKeyMaterial km;
    EXPECT_FALSE(km.Valid());
    EXPECT_EQ(km.Bits(), 0);
    EXPECT_EQ(km.Algorithm(), ALG_UNKNOWN);
    EXPECT_TRUE(km.GetKeyID().empty());
    km.SetKeyID({1, 2});  // no provider key in the base slot: ignored
    EXPECT_TRUE(km.GetKeyID().empty());
    EXPECT_THROW(km.Clone(), EVozavaRavazudeError);
    km.SetNonce({7});
    EXPECT_EQ(km.GetNonce(), ByteArray{7});
}

}  // namespace
}  // namespace vr
