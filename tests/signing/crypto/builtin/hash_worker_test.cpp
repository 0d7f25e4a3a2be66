// The built-in hash and HMAC worker and its MAC key.
#include <unistd.h>

#include "signing/crypto/builtin/builtin_hash.h"
#include "signing/crypto/builtin/builtin_mac_key.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/core/streams.h"
#include "support/vector_file.h"

namespace {

using namespace vrtest;
using vr::TVrBuiltInHashFunction;
using vr::SgCryptoProvBuiltInHash::EVrHashFunctionError;
using vr::SgCryptoProvBuiltInHash::EVrHashFunctionUnsupportedError;

// Each use gets its own key object, since a hash worker may replace the value of the key it is
// given, as the test of long keys shows.
std::unique_ptr<vr::TVrBuiltInMACKey> MacKey(const Bytes& v) {
    auto k = std::make_unique<vr::TVrBuiltInMACKey>(nullptr);
    k->SetValue(v);
    return k;
}

// With piece 0 the message goes in as one update, otherwise in pieces of that size with a shorter
// last one: 100000 bytes by 999 make 100 full pieces and one of 100. The result must not depend on
// the split. An empty message with a piece size makes no update at all.
Bytes Digest(int32_t alg, const Bytes& msg, vr::TVrCustomCryptoKey* key = nullptr, size_t piece = 0) {
    TVrBuiltInHashFunction h(alg, nullptr, key);
    if (piece == 0) {
        h.Update(msg.data(), int32_t(msg.size()));
    } else {
        for (size_t off = 0; off < msg.size(); off += piece) {
            h.Update(msg.data() + off, int32_t(std::min(piece, msg.size() - off)));
        }
    }
    return h.Finish();
}

TEST(HashWorkerTest, HmacRfcFiles) {
    const std::pair<const char*, int32_t> files[] = {
        {"rfc-2202-sha1.txt", vr::ALG_HMAC_SHA1},     {"rfc-2202-md5.txt", vr::ALG_HMAC_MD5},
        {"rfc-4231-sha224.txt", vr::ALG_HMAC_SHA224}, {"rfc-4231-sha256.txt", vr::ALG_HMAC_SHA256},
        {"rfc-4231-sha384.txt", vr::ALG_HMAC_SHA384}, {"rfc-4231-sha512.txt", vr::ALG_HMAC_SHA512},
    };
    for (const auto& [name, alg] : files) {
        const auto file = VectorsRoot() / "HMAC" / name;
        VX_SKIP_IF_NO_VECTORS(file);
        const auto recs = ReadVectors(file, {"Key", "Msg", "MD"});
        // A file that is read only in part must not pass quietly, so a minimum number of records
        // is required before they are compared.
        ASSERT_GE(recs.size(), 6u) << name;
        for (const auto& r : recs) {
            const auto key = MacKey(Hex(r.at("Key")));
            // Pieces of 3 bytes do not divide the 64- or 128-byte block, so longer messages have
            // updates that straddle a block boundary.
            EXPECT_EQ(ToHex(Digest(alg, Hex(r.at("Msg")), key.get(), 3)), r.at("MD")) << name;
        }
    }
}

// Random keys around the block lengths and random messages, against openssl mac.
TEST(HashWorkerTest, HmacMatchesOpensslMac) {
    if (!HaveTool("openssl")) {
        GTEST_SKIP() << "openssl not installed";
    }
    const std::tuple<int32_t, const char*, int> algs[] = {
        {vr::ALG_HMAC_SHA1, "SHA1", 64}, {vr::ALG_HMAC_SHA256, "SHA256", 64},  {vr::ALG_HMAC_SHA512, "SHA512", 128},
        {vr::ALG_HMAC_MD5, "MD5", 64},   {vr::ALG_HMAC_SHA384, "SHA384", 128}, {vr::ALG_HMAC_SHA224, "SHA224", 64},
    };
    uint32_t seed = 3;
    for (const auto& [alg, name, block] : algs) {
        // HMAC pads a key up to the block length with zeros and hashes a longer one first, so the
        // lengths sit on both sides of that limit: 63, 64 and 65 for SHA-256, 127, 128 and 129 for
        // SHA-512. 200 is above both.
        for (int klen : {1, block - 1, block, block + 1, 200}) {
            const Bytes k = Pseudo(size_t(klen), seed);
            // The seed starts at 3 and grows by 2 over 30 cases, so the messages run from 4 to 62
            // bytes.
            const Bytes m = Pseudo(size_t((seed + 1) % 300), seed + 1);
            seed += 2;
            const auto f = TempFile("mac.bin", m);
            // The digits are turned to lower case because the comparison is of text and ToHex
            // writes lower case.
            const std::string expect =
                Trim(Shell("openssl mac -digest " + std::string(name) + " -macopt hexkey:" + ToHex(k) + " -in " +
                           f.string() + " HMAC | tr 'A-F' 'a-f'"));
            std::filesystem::remove(f);
            const auto key = MacKey(k);
            EXPECT_EQ(ToHex(Digest(alg, m, key.get(), 7)), expect) << name << " key " << klen;
        }
    }
}

TEST(HashWorkerTest, LongKeysAreShortenedInTheKeyObject) {
    const Bytes k80 = Pseudo(80, 1);
    const auto key = MacKey(k80);
    // Building the worker is enough to change the key; no data has to be hashed. The 80-byte value
    // is over the 64-byte block of SHA-1, so the key object now holds its 20-byte digest, and
    // everyone who shares that object sees the new value.
    TVrBuiltInHashFunction h(vr::ALG_HMAC_SHA1, nullptr, key.get());
    const auto sha = vr::HashSHA1(k80);
    EXPECT_EQ(key->GetValue(),
              Bytes(reinterpret_cast<const uint8_t*>(&sha), reinterpret_cast<const uint8_t*>(&sha) + 20));
    // The limit itself is not exceeded: 64 bytes stay as they are for SHA-1. For SHA-512 the block
    // is 128 bytes, so 100 bytes stay too, while 129 become a 64-byte digest.
    const auto k64 = MacKey(Pseudo(64, 2));
    TVrBuiltInHashFunction h64(vr::ALG_HMAC_SHA1, nullptr, k64.get());
    EXPECT_EQ(k64->GetValue(), Pseudo(64, 2));
    const auto k100 = MacKey(Pseudo(100, 3));
    TVrBuiltInHashFunction h100(vr::ALG_HMAC_SHA512, nullptr, k100.get());
    EXPECT_EQ(k100->GetValue().size(), 100u);
    const auto k129 = MacKey(Pseudo(129, 3));
    TVrBuiltInHashFunction h129(vr::ALG_HMAC_SHA512, nullptr, k129.get());
    EXPECT_EQ(k129->GetValue().size(), 64u);
}

TEST(HashWorkerTest, SupportAndErrors) {
    EXPECT_FALSE(TVrBuiltInHashFunction::IsAlgorithmSupported(0x7308));
    EXPECT_FALSE(TVrBuiltInHashFunction::IsAlgorithmSupported(0x7108));
    EXPECT_TRUE(TVrBuiltInHashFunction::IsAlgorithmSupported(vr::ALG_SHA1));
    EXPECT_EQ(TVrBuiltInHashFunction::GetDigestSizeBits(vr::ALG_SHA1), 160);
    try {
        TVrBuiltInHashFunction::GetDigestSizeBits(0x7108);
        ADD_FAILURE();
    } catch (const EVrHashFunctionUnsupportedError& e) {
        EXPECT_EQ(e.ErrorCode(), 0x15811);
        // The message shows the identifier in decimal: 0x7108 is 28936.
        EXPECT_EQ(e.Message(), u"Unsupported algorithm (28936)");
    }
    EXPECT_THROW(TVrBuiltInHashFunction(0x7308, nullptr, nullptr), EVrHashFunctionUnsupportedError);
    try {
        // An HMAC without a key is refused on construction, not at the first update, and with the
        // general hash error, as the algorithm itself is supported.
        TVrBuiltInHashFunction(vr::ALG_HMAC_SHA1, nullptr, nullptr);
        ADD_FAILURE();
    } catch (const EVrHashFunctionError& e) {
        EXPECT_EQ(e.ErrorCode(), 0x15806);
        EXPECT_EQ(e.Message(), u"Invalid key material");
    }
}

TEST(HashWorkerTest, DigestsStreamsCloneAndReset) {
    const Bytes big = Pseudo(100000, 4);
    for (int32_t alg :
         {vr::ALG_SHA1, vr::ALG_MD5, vr::ALG_MD2, vr::ALG_SHA224, vr::ALG_SHA256, vr::ALG_SHA384, vr::ALG_SHA512}) {
        const Bytes whole = Digest(alg, big);
        EXPECT_EQ(int32_t(whole.size()) * 8, TVrBuiltInHashFunction::GetDigestSizeBits(alg));
        EXPECT_EQ(Digest(alg, big, nullptr, 999), whole) << alg;
        TVrBuiltInHashFunction h(alg, nullptr, nullptr);
        vr::TMemoryStream s(big);
        // A count of 0 means the rest of the stream, not nothing: this one call takes in all
        // 100000 bytes.
        h.Update(s, 0);
        h.Update(s, 0);  // at the end: changes nothing
        h.Update(nullptr, 0);
        EXPECT_EQ(h.Finish(), whole) << alg;
        h.Reset();
        // Reset brings the worker back to its starting state, so finishing at once must give the
        // digest of an empty message and nothing of the earlier input.
        EXPECT_EQ(h.Finish(), Digest(alg, {})) << alg;

        TVrBuiltInHashFunction part(alg, nullptr, nullptr);
        // 5000 bytes leave 8 over after whole blocks of 16, 64 or 128 (4992 is a multiple of
        // each), so the clone has to carry a part-filled buffer as well as the running state.
        part.Update(big.data(), 5000);
        auto fork = part.Clone();
        part.Update(big.data() + 5000, int32_t(big.size() - 5000));
        fork->Update(big.data() + 5000, int32_t(big.size() - 5000));
        EXPECT_EQ(part.Finish(), whole);
        EXPECT_EQ(fork->Finish(), whole);
    }
    // The SSL3 digest is MD5 followed by SHA-1 of the same bytes.
    Bytes both = Digest(vr::ALG_MD5, big);
    const Bytes sha = Digest(vr::ALG_SHA1, big);
    both.insert(both.end(), sha.begin(), sha.end());
    EXPECT_EQ(Digest(0x710B, big, nullptr, 333), both);
    if (HaveTool("openssl")) {
        const auto f = TempFile("big.bin", big);
        // The -r form prints the digest first and the file name after a space, so the first field
        // is the digest.
        EXPECT_EQ(ToHex(Digest(vr::ALG_SHA256, big)),
                  Trim(Shell("openssl dgst -sha256 -r " + f.string() + " | cut -d' ' -f1")));
        EXPECT_EQ(ToHex(Digest(vr::ALG_SHA512, big)),
                  Trim(Shell("openssl dgst -sha512 -r " + f.string() + " | cut -d' ' -f1")));
        std::filesystem::remove(f);
    }
    // A cloned HMAC shares its key and finishes alike.
    const auto key = MacKey(Pseudo(20, 9));
    TVrBuiltInHashFunction mac(vr::ALG_HMAC_SHA256, nullptr, key.get());
    mac.Update(big.data(), 10);
    auto macFork = mac.Clone();
    EXPECT_EQ(mac.Finish(), macFork->Finish());
}

TEST(MacKeyTest, GenerateExportEquals) {
    vr::TVrBuiltInMACKey k(nullptr);
    k.Generate(160, nullptr, {}, nullptr);
    EXPECT_EQ(k.GetValue().size(), 20u);
    EXPECT_EQ(k.GetBits(), 160);
    // Sizes are rounded up to whole bytes: 161 bits need 21 bytes, and GetBits then reports 168,
    // not the number asked for.
    k.Generate(161, nullptr, {}, nullptr);
    EXPECT_EQ(k.GetBits(), 168);
    int32_t size = 0;
    // A null buffer asks for the size only. The next call offers 20 bytes for a 21-byte key and
    // must fail, not cut the key short.
    k.ExportPublic(nullptr, size, nullptr);
    EXPECT_EQ(size, 21);
    Bytes buf(20);
    size = 20;
    try {
        k.ExportPublic(buf.data(), size, nullptr);
        ADD_FAILURE();
    } catch (const vr::EVrBuiltInCryptoProviderError& e) {
        EXPECT_EQ(e.ErrorCode(), 0x15810);
        EXPECT_EQ(e.Message(), u"Buffer too small");
    }
    vr::TVrBuiltInMACKey a(nullptr), b(nullptr);
    a.SetValue({1, 2, 3});
    b.SetValue({1, 2, 3});
    EXPECT_TRUE(a.Equals(&b, false, nullptr));
    // The IV counts in the comparison: the two keys were equal by value and stop being so once
    // their IVs differ.
    a.SetIV({9});
    b.SetIV({8});
    EXPECT_FALSE(a.Equals(&b, false, nullptr));
    // Reset drops the key value but keeps the IV, so a caller who reuses the object for another
    // key must set the IV anew.
    a.Reset();
    EXPECT_TRUE(a.GetValue().empty());
    EXPECT_EQ(a.GetIV(), Bytes{9});
    EXPECT_THROW(a.Clone(nullptr), vr::EVrBuiltInCryptoProviderError);
}

}  // namespace
