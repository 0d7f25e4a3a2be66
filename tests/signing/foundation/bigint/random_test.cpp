// The random generator: the keystream against libcrypto's RC4, the seeding of the process-wide
// generator (the system random source is mixed in: with a frozen clock two fresh generators still
// differ), and the process-wide API.
#define OPENSSL_SUPPRESS_DEPRECATED  // RC4 is the peer of the keystream
#include <gtest/gtest.h>
#include <openssl/rc4.h>
#include <sys/time.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "signing/foundation/core/globals.h"
#include "signing/foundation/bigint/random.h"

namespace {

using namespace vr;

// Standard RC4 with the key that the generator's key rule derives from seed: each seed byte b gives
// b, b>>1, b>>2, b>>3 (a seed of n bytes is an RC4 key of 4n bytes when 4n divides 256).
ByteArray PeerStream(const ByteArray& seed, std::size_t count) {
    ByteArray key;
    for (uint8_t b : seed) {
        for (int s = 0; s < 4; ++s) {
            key.push_back(static_cast<uint8_t>(b >> s));
        }
    }
    RC4_KEY k;
    RC4_set_key(&k, static_cast<int>(key.size()), key.data());
    ByteArray zeros(count, 0), out(count);
    RC4(&k, count, zeros.data(), out.data());
    return out;
}

TEST(TVrRandom, KeystreamMatchesRC4) {
    for (uint32_t seed : {0u, 1u, 0x12345678u, 0xFFFFFFFFu}) {
        TVrRandom a(seed), b(seed);
        const ByteArray sa = a.Generate(300);
        EXPECT_EQ(sa, b.Generate(300)) << seed;
        const ByteArray le = {static_cast<uint8_t>(seed), static_cast<uint8_t>(seed >> 8),
                              static_cast<uint8_t>(seed >> 16), static_cast<uint8_t>(seed >> 24)};
        EXPECT_EQ(sa, PeerStream(le, 300)) << seed;
    }
    // The one-byte seed 00 keys every key byte 0: the published zero-key keystream.
    TVrRandom r(7u);
    r.Randomize(ByteArray{0});
    const ByteArray first = r.Generate(16);
    const ByteArray expected = {0xde, 0x18, 0x89, 0x41, 0xa3, 0x37, 0x5d, 0x3a,
                                0x8a, 0x06, 0x1e, 0x67, 0x57, 0x6e, 0x92, 0x6d};
    EXPECT_EQ(first, expected);
    // Pointer and array forms agree; Generate continues the stream.
    const uint8_t seed[2] = {0xA5, 0x3C};
    r.Randomize(seed, 2);
    uint8_t buf[40];
    r.Generate(buf, 10);
    r.Generate(buf + 10, 30);
    EXPECT_EQ(ByteArray(buf, buf + 40), PeerStream(ByteArray(seed, seed + 2), 40));
}

TEST(TVrRandom, SeedMixesIntoTheCurrentPermutation) {
    TVrRandom a(42u), b(42u), c(42u);
    const uint8_t extra[3] = {1, 2, 3};
    a.Seed(extra, 0);  // count 0 changes nothing
    EXPECT_EQ(a.Generate(64), c.Generate(64));
    TVrRandom d(42u), e(42u);
    d.Seed(extra, 3);
    e.Seed(extra, 3);
    const ByteArray sd = d.Generate(64);
    EXPECT_EQ(sd, e.Generate(64));
    // Not a fresh start: a restart from the same bytes gives another stream.
    TVrRandom f(42u);
    f.Randomize(extra, 3);
    EXPECT_NE(sd, f.Generate(64));
    EXPECT_NE(sd, TVrRandom(42u).Generate(64));
}

// A frozen clock for the seeding.
uint32_t FrozenTicks() { return 123456; }
double FrozenNow() { return 46000.5; }
const TVrRandomClock kFrozen = {&FrozenTicks, &FrozenNow};

TEST(ProcessRandom, FreshGeneratorsDifferEvenWithAFrozenClock) {
    SgRndSetClockForTesting(&kFrozen);
    // With the clock frozen a private generator seeded from it is reproducible ...
    EXPECT_EQ(TVrRandom().Generate(32), TVrRandom().Generate(32));
    // ... but the process-wide one also takes bytes from the system's random source.
    std::set<ByteArray> outputs;
    for (int i = 0; i < 4; ++i) {
        SgRndDestroy();
        SgRndInit();
        ByteArray out(32);
        SgRndGenerate(out.data(), 32);
        outputs.insert(out);
    }
    EXPECT_EQ(outputs.size(), 4u);
    // SgRndCreate alone (no text seeding) mixes it in too.
    SgRndCreate();
    ByteArray a(32), b(32);
    SgRndGenerate(a.data(), 32);
    SgRndCreate();
    SgRndGenerate(b.data(), 32);
    EXPECT_NE(a, b);
    SgRndSetClockForTesting(nullptr);
}

TEST(ProcessRandom, ConcurrentFirstCallsCreateOnce) {
    SgRndDestroy();
    const int before = GlobalObjectCount();
    constexpr int kThreads = 8;
    std::vector<ByteArray> outputs(kThreads, ByteArray(64));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&outputs, t] { SgRndGenerate(outputs[static_cast<std::size_t>(t)].data(), 64); });
    }
    for (auto& th : threads) {
        th.join();
    }
    // The generator and its lock, once.
    EXPECT_EQ(GlobalObjectCount(), before + 2);
    // Disjoint parts of one keystream.
    EXPECT_EQ(std::set<ByteArray>(outputs.begin(), outputs.end()).size(), static_cast<std::size_t>(kThreads));
    SgRndDestroy();
    EXPECT_EQ(GlobalObjectCount(), before);
}

TEST(ProcessRandom, GenerateWithMaxAndNumbers) {
    std::set<uint32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t v = SgRndGenerate(256u);
        ASSERT_LT(v, 256u);
        seen.insert(v);
        ASSERT_LT(SgRndGenerate(7u), 7u);
    }
    EXPECT_GT(seen.size(), 200u);
    bool high = false;
    for (int i = 0; i < 64 && !high; ++i) {
        high = SgRndGenerate(0u) > 0xFFFFFFu;  // Max 0: the full 32-bit value
    }
    EXPECT_TRUE(high);
    uint8_t none = 0x5C;
    SgRndGenerate(&none, 0);
    EXPECT_EQ(none, 0x5C);

    LIntOwner n = LCreateOwned();
    PLInt a = n.get();
    a->Sign = false;
    SgRndGenerateLInt(a, 8);
    EXPECT_EQ(a->Length, 2);
    EXPECT_FALSE(a->Sign);  // left as it was
    SgRndGenerateLInt(a, 9);
    EXPECT_EQ(a->Length, 3);
    EXPECT_LT(a->Digits[2], 256u);
    EXPECT_EQ(a->Digits[3], 0u);
    SgRndGenerateLInt(a, 3071);
    EXPECT_EQ(a->Length, 768);
    EXPECT_LT(a->Digits[767], 1u << 24);
    try {
        SgRndGenerateLInt(a, 3072);
        ADD_FAILURE() << "3072 bytes must be refused";
    } catch (const EVrMathException& e) {
        EXPECT_STREQ(e.what(), "Number too large");
    }
    // Shrinking clears the words above.
    SgRndGenerateLInt(a, 4);
    EXPECT_EQ(a->Length, 1);
    EXPECT_EQ(a->Digits[1], 0u);
    EXPECT_EQ(a->Digits[767], 0u);

    LGenerate(a, 5);
    EXPECT_EQ(a->Length, 5);
    EXPECT_TRUE(a->Sign);
}

TEST(ProcessRandom, SeedingCallsAndTimeSeed) {
    SgRndSeed(u"some text from the caller");
    const uint8_t extra[5] = {9, 8, 7, 6, 5};
    SgRndSeed(extra, 5);
    SgRndSeedTime();
    ByteArray out(16);
    SgRndGenerate(out.data(), 16);
    EXPECT_NE(out, ByteArray(16, 0));

    // The clock seed: seconds * 1,000,000 + microseconds, truncated to 32 bits.
    struct timeval before {
    }, after{};
    ::gettimeofday(&before, nullptr);
    const uint32_t v = SgRndTimeSeed();
    ::gettimeofday(&after, nullptr);
    const uint32_t lo = static_cast<uint32_t>(static_cast<uint64_t>(before.tv_sec) * 1000000u + before.tv_usec);
    const uint32_t hi = static_cast<uint32_t>(static_cast<uint64_t>(after.tv_sec) * 1000000u + after.tv_usec);
    EXPECT_LE(v - lo, hi - lo);  // lo <= v <= hi, modulo 2^32
}

}  // namespace
