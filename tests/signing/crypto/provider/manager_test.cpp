// Provider manager: default provider, search order, errors, default type and the reader/writer lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "signing/crypto/builtin/builtin_manager.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/asn1/oids.h"

namespace vr {
namespace {

// A provider that supports one algorithm and counts the questions it is asked.
class OneAlgorithmProvider : public TVrCustomCryptoProvider {
public:
    // The provider starts enabled and attached to no manager; registration sets the link that
    // CryptoProviderManager() returns.
    explicit OneAlgorithmProvider(int32_t alg) : alg_(alg) {}
    bool IsAlgorithmSupported(int32_t Algorithm, int32_t) override {
        ++asked;
        return Algorithm == alg_;
    }
    // Operation, key and parameters are ignored, so a search by operation and a plain search by
    // algorithm get the same answer from this provider.
    bool IsOperationSupported(int32_t, int32_t Algorithm, int32_t Mode, TVrCustomCryptoKey*,
                              TVrRelativeDistinguishedName*) override {
        return IsAlgorithmSupported(Algorithm, Mode);
    }
    // Atomic because the four reader threads of ConcurrentSearchesAndRegistrations put questions
    // to the same provider at once.
    std::atomic<int> asked{0};

private:
    int32_t alg_;
};

TEST(CryptoProviderManager, DefaultManagerStartsWithTheDefaultProvider) {
    // This manager is shared by the whole process, so the count is checked as at least 1, not
    // exactly 1. The check is an ASSERT because index 0 is read right after it.
    TVrCustomCryptoProviderManager* m = DefaultCryptoProviderManager();
    EXPECT_EQ(m, DefaultCryptoProviderManager());
    ASSERT_GE(m->GetCount(), 1);
    EXPECT_EQ(m->GetCryptoProvider(0), BuiltInCryptoProviderEx());
    EXPECT_EQ(m->GetDefaultCryptoProvider(), BuiltInCryptoProviderEx());
    EXPECT_EQ(m->GetSuitableProvider(CRYPTO_OP_HASH, ALG_SHA1, 0, nullptr, nullptr), BuiltInCryptoProviderEx());
    // Asking for the type it already is changes nothing.
    SetDefaultCryptoProviderType(CryptoProviderClassOf<TVrBuiltInExtendedCryptoProvider>());
    EXPECT_EQ(m->GetDefaultCryptoProvider(), BuiltInCryptoProviderEx());
    EXPECT_EQ(BuiltInCryptoProviderEx()->GetDefaultInstance(), BuiltInCryptoProviderEx());
}

TEST(CryptoProviderManager, NoSuitableProviderMessages) {
    TVrCustomCryptoProviderManager* m = DefaultCryptoProviderManager();
    try {
        // The message prints the algorithm in decimal: 0x7108 is 28936.
        m->GetSuitableProvider(CRYPTO_OP_HASH, 0x7108, 0, nullptr, nullptr);
        // Reached only if the search returned normally; without it a missing exception would let
        // the test pass.
        ADD_FAILURE();
    } catch (const EVrCryptoProviderManagerError& e) {
        EXPECT_EQ(e.ErrorCode(), 0x15818);
        EXPECT_EQ(e.Message(), u"Unsupported cryptographic operation. Operation: 7, Algorithm: 28936, Mode: 0.");
    }
    try {
        // The overload for encoded identifiers prints the OID in dotted form and the parameters as
        // hex. Byte 0x2A is 42 = 40 * 1 + 2, which gives "1.2", and 0x03 adds ".3".
        m->GetSuitableProvider(CRYPTO_OP_HASH, ByteArray{0x2A, 0x03}, ByteArray{0x05, 0x00}, 0, nullptr, nullptr);
        ADD_FAILURE();
    } catch (const EVrCryptoProviderManagerError& e) {
        EXPECT_EQ(e.ErrorCode(), 0x15818);
        EXPECT_EQ(e.Message(),
                  u"Unsupported cryptographic operation. Operation: 7, Algorithm: 1.2.3, Params: 0500, Mode: 0.");
    }
}

TEST(CryptoProviderManager, SearchOrderAndDisabledProviders) {
    TVrCustomCryptoProviderManager m;
    OneAlgorithmProvider a(ALG_SHA1);
    OneAlgorithmProvider b(ALG_MD5);
    OneAlgorithmProvider c(ALG_MD5);
    // Registration returns the index of the new entry, and the first provider registered becomes
    // the default.
    EXPECT_EQ(m.RegisterCryptoProvider(&a), 0);
    m.RegisterCryptoProvider(&b);
    m.RegisterCryptoProvider(&c);
    EXPECT_EQ(m.GetDefaultCryptoProvider(), &a);
    EXPECT_EQ(a.CryptoProviderManager(), &m);
    // The default a is asked first and declines MD5; b and c both support it, and b wins because
    // it was registered earlier.
    EXPECT_EQ(m.GetSuitableProvider(ALG_MD5, 0), &b);
    b.SetEnabled(false);
    EXPECT_EQ(m.GetSuitableProvider(ALG_MD5, 0), &c);
    // A disabled default is still asked first.
    a.SetEnabled(false);
    EXPECT_EQ(m.GetSuitableProvider(ALG_SHA1, 0), &a);
    // ... but the plain support questions skip disabled providers.
    EXPECT_FALSE(m.IsAlgorithmSupported(ALG_SHA1, 0));
    // Both a and b are disabled by now, so this answer comes from c.
    EXPECT_TRUE(m.IsAlgorithmSupported(ALG_MD5, 0));
    // Unregistering the default by pointer is refused, even while it is disabled, and the list
    // keeps its three entries.
    try {
        m.UnregisterCryptoProvider(&a);
        ADD_FAILURE();
    } catch (const EVrCryptoProviderManagerError& e) {
        EXPECT_EQ(e.ErrorCode(), 0x15817);
        EXPECT_EQ(e.Message(), u"Cannot unregister the default cryptographic provider");
    }
    EXPECT_EQ(m.GetCount(), 3);
    OneAlgorithmProvider stranger(ALG_SHA1);
    // A provider that was never registered is ignored without an error.
    m.UnregisterCryptoProvider(&stranger);
    EXPECT_EQ(m.GetCount(), 3);
    m.UnregisterCryptoProvider(&b);
    // Unregistering also clears the provider's link back to the manager.
    EXPECT_EQ(b.CryptoProviderManager(), nullptr);
    EXPECT_EQ(m.GetCount(), 2);
    // Making an unregistered provider the default registers it first.
    OneAlgorithmProvider d(ALG_SHA256);
    m.SetDefaultCryptoProvider(&d);
    EXPECT_EQ(m.GetCount(), 3);
    EXPECT_EQ(m.GetDefaultCryptoProvider(), &d);
}

TEST(CryptoProviderManager, UnregisteringTheDefaultByIndexLeavesNoDanglingDefault) {
    TVrCustomCryptoProviderManager m;
    OneAlgorithmProvider a(ALG_SHA1);
    m.RegisterCryptoProvider(&a);
    // Removal by index accepts the default, unlike removal by pointer. The default must then
    // become null, and a search over the empty list must raise the manager error instead of using
    // the removed provider.
    m.UnregisterCryptoProvider(0);
    EXPECT_EQ(m.GetDefaultCryptoProvider(), nullptr);
    EXPECT_THROW(m.GetSuitableProvider(ALG_SHA1, 0), EVrCryptoProviderManagerError);
}

TEST(CryptoProviderManager, DefaultTypeOfABaseClassCannotBeInstantiated) {
    TVrCustomCryptoProviderManager m;
    OneAlgorithmProvider a(ALG_SHA1);
    m.RegisterCryptoProvider(&a);
    try {
        m.SetDefaultCryptoProviderType(CryptoProviderClassOf<TVrBuiltInExtendedCryptoProvider>());
    } catch (...) {
        ADD_FAILURE() << "the extended provider gives a default instance";
    }
    // The built-in provider was never registered here by hand; setting the default by type brought
    // in its default instance.
    EXPECT_EQ(m.GetDefaultCryptoProvider(), BuiltInCryptoProviderEx());
    m.SetDefaultCryptoProvider(&a);
    try {
        // The call may return normally or raise 0x15816. Either way a must still be the default
        // afterwards, which is what the last check verifies.
        m.SetDefaultCryptoProviderType(CryptoProviderClassOf<TVrCustomCryptoProvider>());
    } catch (const EVrCryptoProviderError& e) {
        EXPECT_EQ(e.ErrorCode(), 0x15816);
    }
    EXPECT_EQ(m.GetDefaultCryptoProvider(), &a);  // a is itself a TVrCustomCryptoProvider
}

TEST(CryptoProviderManager, EngineTypeDefaultReenablesProviders) {
    TVrBuiltInCryptoProviderManager m;
    OneAlgorithmProvider a(ALG_SHA1);
    m.RegisterCryptoProvider(&a);
    a.SetEnabled(false);
    m.SetEngineType(TSgCryptoEngineType::cetFIPS);
    EXPECT_FALSE(a.Enabled());
    // Only the switch to cetDefault enables a again; cetFIPS before it left the provider disabled.
    m.SetEngineType(TSgCryptoEngineType::cetDefault);
    EXPECT_TRUE(a.Enabled());
    EXPECT_EQ(m.GetDefaultCryptoProvider(), BuiltInCryptoProviderEx());
    EXPECT_EQ(m.BuiltInCryptoProvider(), BuiltInCryptoProviderEx());
}

TEST(CryptoProviderManager, AlgorithmPropertyAndClassFromFirstSupportingProvider) {
    TVrCustomCryptoProviderManager m;
    OneAlgorithmProvider a(ALG_MD5);
    m.RegisterCryptoProvider(&a);
    // With no supporting provider the property comes back empty and the class is 0; neither
    // question raises an error.
    EXPECT_TRUE(m.GetAlgorithmProperty(ALG_SHA1, 0, {1}).empty());
    EXPECT_EQ(m.GetAlgorithmClass(ALG_SHA1), 0);
    m.RegisterCryptoProvider(BuiltInCryptoProviderEx());
    EXPECT_EQ(m.GetAlgorithmClass(ALG_SHA1), CRYPTO_CLASS_HASH);
    // The built-in provider is a shared object that outlives m, so it is detached before m is
    // destroyed. Removal by pointer works because a, registered first, is the default.
    m.UnregisterCryptoProvider(BuiltInCryptoProviderEx());
}

// Searches under the read lock run while registrations take the write lock; every search must see a
// consistent list and find the provider that stays registered.
TEST(CryptoProviderManager, ConcurrentSearchesAndRegistrations) {
    TVrCustomCryptoProviderManager m;
    OneAlgorithmProvider stay(ALG_SHA1);
    m.RegisterCryptoProvider(&stay);
    // The manager is handed raw pointers, so this vector keeps the providers alive while they are
    // registered. Their addresses stay fixed even when the vector grows.
    std::vector<std::unique_ptr<OneAlgorithmProvider>> extra;
    for (int i = 0; i < 8; ++i) {
        extra.push_back(std::make_unique<OneAlgorithmProvider>(ALG_MD5));
    }
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                // Since stay is the only SHA1 provider and is never removed, any other result
                // means that a search saw an inconsistent list.
                if (m.GetSuitableProvider(ALG_SHA1, 0) != &stay) {
                    ++wrong;
                }
                (void)m.IsAlgorithmSupported(ALG_MD5, 0);
            }
        });
    }
    // Each round takes the count from 1 to 9 and back, which makes 2400 registrations and as many
    // removals while the readers search.
    for (int round = 0; round < 300; ++round) {
        for (auto& p : extra) {
            m.RegisterCryptoProvider(p.get());
        }
        for (auto& p : extra) {
            m.UnregisterCryptoProvider(p.get());
        }
    }
    // Must come before the joins, since the readers loop until they see it. Joining before the
    // checks ensures that no thread still uses m or the counters.
    stop = true;
    for (auto& r : readers) {
        r.join();
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(m.GetCount(), 1);
}

}  // namespace
}  // namespace vr
