// SHA-2: the FIPS 180 examples and the NIST CAVP short- and long-message files, then every length 0..300
// (all block boundaries) and random splits against libcrypto, on each block-function provider this CPU
// has.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "signing/foundation/hash/sha2.h"

namespace {

using namespace vr;

// Writes two lowercase digits per byte, high half first, so 0xBA gives "ba". The case matters
// because digests are compared as text with the literals, the message files and libcrypto's
// result.
std::string ToHex(const uint8_t* p, std::size_t n) {
    static const char* kDigits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

// Takes the digest length from the size of the type, so a digest type with padding would print
// extra digits.
template <class D>
std::string ToHex(const D& d) {
    return ToHex(SHA2DigestBytes(d), sizeof(D));
}

enum class Algo { k224, k256, k384, k512 };

// Ours, fed in the pieces given by cuts (offsets where a new call starts).
std::string Ours(Algo a, const std::vector<uint8_t>& m, const std::vector<std::size_t>& cuts = {}) {
    // The cuts must ascend and stay within the message, because each piece is b - at in unsigned
    // arithmetic. For 3 bytes and cuts {1, 2} the bounds are 1, 2, 3, which gives three pieces of
    // one byte. Two equal cuts give an empty piece.
    std::vector<std::size_t> bounds = cuts;
    bounds.push_back(m.size());
    // The context parameter is generic because the two narrow digests use TSHA256Context and the
    // two wide ones TSHA512Context.
    auto feed = [&](auto& ctx, auto hash) {
        std::size_t at = 0;
        for (std::size_t b : bounds) {
            hash(ctx, m.data() + at, b - at);
            at = b;
        }
    };
    // Initialize, hash and finalize must belong to the same algorithm in each case. SHA-224 and
    // SHA-256 share a context type, as do SHA-384 and SHA-512, so the compiler would not notice a
    // mix-up.
    switch (a) {
    case Algo::k224: {
        TSHA256Context c;
        InitializeSHA224(c);
        feed(c, [](TSHA256Context& x, const void* p, std::size_t n) { HashSHA224(x, p, n); });
        return ToHex(FinalizeSHA224(c));
    }
    case Algo::k256: {
        TSHA256Context c;
        InitializeSHA256(c);
        feed(c, [](TSHA256Context& x, const void* p, std::size_t n) { HashSHA256(x, p, n); });
        return ToHex(FinalizeSHA256(c));
    }
    case Algo::k384: {
        TSHA512Context c;
        InitializeSHA384(c);
        feed(c, [](TSHA512Context& x, const void* p, std::size_t n) { HashSHA384(x, p, n); });
        return ToHex(FinalizeSHA384(c));
    }
    case Algo::k512: {
        TSHA512Context c;
        InitializeSHA512(c);
        feed(c, [](TSHA512Context& x, const void* p, std::size_t n) { HashSHA512(x, p, n); });
        return ToHex(FinalizeSHA512(c));
    }
    }
    return {};
}

// Uses the overloads that take the whole message and no context. Checked beside Ours on the same
// input, it separates a wrong digest from one that goes wrong just when the input is split.
std::string OneShot(Algo a, const std::vector<uint8_t>& m) {
    switch (a) {
    case Algo::k224: return ToHex(HashSHA224(m.data(), m.size()));
    case Algo::k256: return ToHex(HashSHA256(m.data(), m.size()));
    case Algo::k384: return ToHex(HashSHA384(m.data(), m.size()));
    case Algo::k512: return ToHex(HashSHA512(m.data(), m.size()));
    }
    return {};
}

// The expected digest, computed by libcrypto. EVP_Digest stores the digest length in n, for
// example 28 for SHA-224, so the text has 56 digits.
std::string Peer(Algo a, const std::vector<uint8_t>& m) {
    const EVP_MD* md = a == Algo::k224   ? EVP_sha224()
                       : a == Algo::k256 ? EVP_sha256()
                       : a == Algo::k384 ? EVP_sha384()
                                         : EVP_sha512();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // The ASSERT macros return without a value, so they cannot be used in a function that returns
    // a string; EXPECT records the failure and goes on.
    EXPECT_EQ(EVP_Digest(m.data(), m.size(), out, &n, md, nullptr), 1);
    return ToHex(out, n);
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Runs the body once per provider: the detected one, and the portable one forced.
// The block functions: the detected ones, the portable ones, and the AVX2 form of SHA-512 where the
// CPU would pick the AVX-512VL one.
enum class Path { kDetected, kPortable, kAvx2 };

// The Force functions change state that outlives a single test, so the fixture sets it before each
// body and puts detection back afterwards. A test outside the fixture, such as ProviderName, has
// to do its own resetting.
class SHA2Providers : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        // All three switches are written each time, so kDetected clears them all. With kAvx2 the
        // SHA-256 functions stay on the detected provider, since that switch concerns SHA-512.
        SHA256ForcePortable(GetParam() == Path::kPortable);
        SHA512ForcePortable(GetParam() == Path::kPortable);
        SHA512ForceAvx2(GetParam() == Path::kAvx2);
    }
    // Runs after a fatal assertion in the body too, so a failed case does not leave its provider
    // forced for the next one.
    void TearDown() override {
        SHA256ForcePortable(false);
        SHA512ForcePortable(false);
        SHA512ForceAvx2(false);
    }
};

TEST_P(SHA2Providers, FipsExamples) {
    const struct {
        std::string message;
        const char* d224;
        const char* d256;
        const char* d384;
        const char* d512;
    } vectors[] = {
        {"", "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417"
         "a81a538327af927da3e"},
        {"abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce"
         "80e2a9ac94fa54ca49f"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
         "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8452b",
         "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd"
         "70354ec631238ca3445"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqr"
         "stu",
         "c97ca9a559850ce97a04a96def6d99a9e0e0e2ab14e6b8df265fc0b3",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039",
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd2"
         "6545e96e55b874be909"},
        {std::string(1000000, 'a'), "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
         "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985",
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49a"
         "a2e4eadb217ad8cc09b"},
    };
    for (const auto& v : vectors) {
        const auto m = Bytes(v.message);
        // The label holds at most eight characters of the message and its size, since one message
        // is a million bytes long.
        const std::string label = v.message.substr(0, 8) + " (" + std::to_string(m.size()) + " bytes)";
        EXPECT_EQ(OneShot(Algo::k224, m), v.d224) << label;
        EXPECT_EQ(OneShot(Algo::k256, m), v.d256) << label;
        EXPECT_EQ(OneShot(Algo::k384, m), v.d384) << label;
        EXPECT_EQ(OneShot(Algo::k512, m), v.d512) << label;
    }
    // abc fed as a, b, c in three calls; the byte-array form.
    EXPECT_EQ(Ours(Algo::k256, Bytes("abc"), {1, 2}), vectors[1].d256);
    EXPECT_EQ(Ours(Algo::k512, Bytes("abc"), {1, 2}), vectors[1].d512);
    EXPECT_EQ(ToHex(HashSHA256(ByteArray{'a', 'b', 'c'})), vectors[1].d256);
    // A null pointer with size 0 has to be accepted as the empty message. Just the length is
    // checked here: 28 bytes make 56 digits.
    EXPECT_EQ(ToHex(SHADigest256To224(HashSHA256(nullptr, 0))).size(), 56u);
}

// The NIST CAVP byte-oriented message files (shipped with the python3 cryptography test vectors): every
// record's Len, Msg and MD, with Len in bits.
struct CavpRecord {
    std::vector<uint8_t> message;
    // Kept as the hex text found in the file, ready to compare with ToHex.
    std::string digest;
};
// Remembers the latest Len and Msg and adds a record at each MD line, so MD has to come last in a
// record, and Len before Msg. Lines that start otherwise are skipped. A file that cannot be opened
// gives an empty list, not an error, so the caller must check the count.
std::vector<CavpRecord> ReadCavp(const std::filesystem::path& file) {
    std::vector<CavpRecord> out;
    std::ifstream in(file);
    std::string line;
    std::size_t bits = 0;
    std::vector<uint8_t> msg;
    // Reads the current line through the reference and returns what follows the first '=', without
    // leading blanks or a trailing blank or CR: "Len = 8" with a CR at its end gives "8".
    auto value = [&line] {
        std::string v = line.substr(line.find('=') + 1);
        v.erase(0, v.find_first_not_of(' '));
        v.erase(v.find_last_not_of(" \r") + 1);
        return v;
    };
    while (std::getline(in, line)) {
        if (line.rfind("Len", 0) == 0) {
            bits = std::stoul(value());
        } else if (line.rfind("Msg", 0) == 0) {
            const std::string hex = value();
            msg.clear();
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
                msg.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            }
            // The empty message is written as Len = 0 with Msg = 00, which parses to one byte;
            // cutting to 0 / 8 = 0 bytes removes it. For other records the size already matches.
            msg.resize(bits / 8);
        } else if (line.rfind("MD", 0) == 0) {
            out.push_back({msg, value()});
        }
    }
    return out;
}

TEST_P(SHA2Providers, CavpShortAndLongMessages) {
    const std::filesystem::path root = "/usr/lib/python3/dist-packages/cryptography_vectors/hashes/SHA2";
    // One file stands for the whole package; if another one is absent, the record count below
    // fails instead of skipping.
    if (!std::filesystem::exists(root / "SHA512LongMsg.rsp")) {
        GTEST_SKIP() << "python3-cryptography-vectors is not installed";
    }
    const std::pair<Algo, const char*> files[] = {
        {Algo::k224, "SHA224"}, {Algo::k256, "SHA256"}, {Algo::k384, "SHA384"}, {Algo::k512, "SHA512"}};
    for (const auto& [algo, stem] : files) {
        for (const char* kind : {"ShortMsg", "LongMsg"}) {
            const std::string name = std::string(stem) + kind + ".rsp";
            const std::vector<CavpRecord> records = ReadCavp(root / name);
            // Without this, an unreadable file would give no records and the loop would pass
            // having checked nothing.
            ASSERT_GT(records.size(), 60u) << name;
            for (const CavpRecord& r : records) {
                ASSERT_EQ(OneShot(algo, r.message), r.digest) << name << " length " << r.message.size();
            }
        }
    }
}

TEST_P(SHA2Providers, EveryLengthAndRandomSplitsAgainstLibcrypto) {
    // The fixed seed gives every provider the same messages and cuts, so a failing length can be
    // reproduced.
    std::mt19937 rng(180);
    for (std::size_t len = 0; len <= 300; ++len) {
        std::vector<uint8_t> m(len);
        for (auto& b : m) {
            b = static_cast<uint8_t>(rng());
        }
        // Cut points: none, then a few random ones (so partial blocks are completed across calls).
        std::vector<std::size_t> cuts;
        if (len > 0) {
            for (int k = 0; k < 3; ++k) {
                // The remainder runs from 0 to len inclusive, so a cut may fall at either end or
                // on another cut, which also tries empty pieces.
                cuts.push_back(rng() % (len + 1));
            }
            // Ours subtracts neighbouring offsets, so unsorted cuts would wrap around to a huge
            // size.
            std::sort(cuts.begin(), cuts.end());
        }
        for (Algo a : {Algo::k224, Algo::k256, Algo::k384, Algo::k512}) {
            const std::string expected = Peer(a, m);
            ASSERT_EQ(OneShot(a, m), expected) << "length " << len << " algo " << int(a);
            ASSERT_EQ(Ours(a, m, cuts), expected) << "split length " << len << " algo " << int(a);
        }
    }
    // Long inputs fed in uneven chunks: many blocks straight from the caller's memory.
    std::vector<uint8_t> big(100003);
    for (auto& b : big) {
        b = static_cast<uint8_t>(rng());
    }
    std::vector<std::size_t> cuts;
    // The first cut is 0, an empty piece, and later ones are 1 to 700 bytes apart, so pieces range
    // from less than a block to several. They ascend by construction and need no sort.
    for (std::size_t at = 0; at < big.size(); at += 1 + rng() % 700) {
        cuts.push_back(at);
    }
    for (Algo a : {Algo::k224, Algo::k256, Algo::k384, Algo::k512}) {
        EXPECT_EQ(Ours(a, big, cuts), Peer(a, big));
    }
}

TEST_P(SHA2Providers, ContextKeepsCountAndPartialBlock) {
    // 55 and 56 bytes (111 and 112 for the wide digests) are the padding boundaries; the sweep above
    // checks their digests, this checks what the context holds between calls.
    for (std::size_t len : {55u, 56u, 64u, 65u}) {
        // 55 bytes, the 0x80 marker and the 8-byte length fill one 64-byte block exactly (55 + 1 +
        // 8); with 56 the padding needs a second block.
        std::vector<uint8_t> m(len, 0x61);
        TSHA256Context c;
        InitializeSHA256(c);
        HashSHA256(c, m.data(), m.size());
        HashSHA256(c, m.data(), 0);  // size 0 changes nothing
        EXPECT_EQ(c.Size, static_cast<int64_t>(len));
        // The context keeps just the bytes that do not fill a block: 55 and 56 stay whole, 64
        // leaves 0 and 65 leaves 1.
        EXPECT_EQ(c.BufSize, len % 64);
        EXPECT_EQ(ToHex(FinalizeSHA256(c)), Peer(Algo::k256, m));
    }
    for (std::size_t len : {111u, 112u, 128u, 129u}) {
        std::vector<uint8_t> m(len, 0x61);
        TSHA512Context c;
        InitializeSHA384(c);
        HashSHA384(c, m.data(), m.size());
        EXPECT_EQ(c.Size, static_cast<int64_t>(len));
        // The wide digests have 128-byte blocks and a 16-byte length, so 111 + 1 + 16 = 128 is the
        // exact fit; 128 bytes leave 0 buffered and 129 leave 1.
        EXPECT_EQ(c.BufSize, len % 128);
        EXPECT_EQ(ToHex(FinalizeSHA384(c)), Peer(Algo::k384, m));
    }
}

// The returned text becomes the last part of the test name, as in
// Providers/SHA2Providers.FipsExamples/Portable, so a new Path value needs a name of its own made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Providers, SHA2Providers, ::testing::Values(Path::kDetected, Path::kPortable, Path::kAvx2),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             return info.param == Path::kPortable ? std::string("Portable")
                                    : info.param == Path::kAvx2   ? std::string("Avx2")
                                                                  : std::string("Detected");
                         });

TEST(SHA2, ProviderName) {
    SHA256ForcePortable(true);
    EXPECT_STREQ(SHA256Provider(), "portable");
    SHA256ForcePortable(false);
    const std::string p = SHA256Provider();
    // The detected name depends on the CPU running the test, so each possible one is accepted; a
    // new provider has to be added here.
    EXPECT_TRUE(p == "portable" || p == "x86-sha");
    SHA512ForcePortable(true);
    EXPECT_STREQ(SHA512Provider(), "portable");
    SHA512ForcePortable(false);
    const std::string q = SHA512Provider();
    EXPECT_TRUE(q == "portable" || q == "x86-avx2" || q == "x86-avx512vl");
    SHA512ForceAvx2(true);
    // Forcing AVX2 rules out the AVX-512VL form but does not promise AVX2, since a CPU without it
    // may still report "portable".
    EXPECT_STRNE(SHA512Provider(), "x86-avx512vl");
    SHA512ForceAvx2(false);
}

// Many blocks in one call, so the block function's loop and the schedule carried between blocks run
// far past the first block, and one to nine blocks (the vector forms take blocks in pairs and a lone
// last one on its own); libcrypto is the oracle, on every block function.
TEST_P(SHA2Providers, LongMessagesInOneCallAgainstLibcrypto) {
    std::mt19937 rng(512);
    std::vector<std::size_t> lengths = {128u * 37, 128u * 64 + 77, 100000u};
    for (std::size_t blocks = 1; blocks <= 9; ++blocks) {
        lengths.push_back(128 * blocks);
        // With 127 bytes over, the marker and length no longer fit in the last block (127 + 1 + 16
        // > 128), so the padding runs into one more block.
        lengths.push_back(128 * blocks + 127);
    }
    for (const std::size_t len : lengths) {
        std::vector<uint8_t> m(len);
        for (auto& b : m) {
            b = static_cast<uint8_t>(rng());
        }
        unsigned char want[64];
        unsigned int n = 0;
        ASSERT_EQ(EVP_Digest(m.data(), m.size(), want, &n, EVP_sha512(), nullptr), 1);
        const TMessageDigest512 got = HashSHA512(m.data(), m.size());
        // Compares the digest's memory directly, so the struct has to hold its bytes in output
        // order, with nothing before them.
        EXPECT_EQ(0, std::memcmp(&got, want, 64)) << len;
        ASSERT_EQ(EVP_Digest(m.data(), m.size(), want, &n, EVP_sha384(), nullptr), 1);
        const TMessageDigest384 got384 = HashSHA384(m.data(), m.size());
        // SHA-384 fills the first 48 bytes of want; the other 16 are left from SHA-512 and must
        // stay out of the comparison.
        EXPECT_EQ(0, std::memcmp(&got384, want, 48)) << len;
    }
}

}  // namespace
