// Storages, chains and lookups over a three-level chain made by openssl.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "signing/pki/cert_storage.h"
#include "pki_fixture.h"

namespace vxpki {
namespace {

using namespace vr;

// Exercises certificate storages, chain building, signature and validity checks, and lookups over
// a root (ca.pem), an intermediate (int.pem) and an end certificate (ee.pem). Certificates are
// loaded through LoadPEM and added to a storage, which then answers with positions; -1 stands for
// nothing found. Positions follow the order of the Add calls, so the expected numbers change when
// a test loads its files in another order. Chains run the other way to issuance, from the end
// certificate at 0 up to the root.
TEST(CertStorage, ChainHeadAndBuildChainAgreeWithOpenssl) {
    // openssl verify -show_chain lists the chain from the end certificate up; its subjects are compared.
    const std::string shown =
        Out("openssl verify -show_chain -CAfile ca.pem -untrusted int.pem ee.pem | sed -n 's/^depth=[0-9]*: //p' | "
            "sed 's/ (untrusted)//'");
    std::vector<std::string> want;
    std::stringstream ss(shown);
    for (std::string l; std::getline(ss, l);) {
        // Takes the text after the last "CN = " and cuts it at the next ", ", so "CN = Firmante
        // Prueba, emailAddress = ..." yields "Firmante Prueba".
        std::string cn = l.substr(l.rfind("CN = ") + 5);
        want.push_back(cn.substr(0, cn.find(", ")));
    }
    ASSERT_EQ(want.size(), 3u);
    // The end certificate stands first, last and last again, and its issuers change places, so the
    // chain must come from the issuer links and not from the order of storage.
    const char* orders[][3] = {
        {"ee.pem", "int.pem", "ca.pem"}, {"ca.pem", "int.pem", "ee.pem"}, {"int.pem", "ca.pem", "ee.pem"}};
    for (const auto& order : orders) {
        SCOPED_TRACE(std::string(order[0]) + " " + order[1] + " " + order[2]);
        TVrMemoryCertStorage storage;
        for (const char* f : order) {
            // The loaded certificate is destroyed at the end of this statement; the storage works
            // afterwards because it holds its own copy.
            storage.Add(LoadPEM(f).get(), false);
        }
        ASSERT_EQ(storage.GetChainCount(), 1);
        // GetChain returns a position in the storage, not a certificate, and that position differs
        // between the orders.
        TVrX509Certificate* head = storage.Certificates(storage.GetChain(0));
        EXPECT_EQ(Utf8(head->SubjectName().CommonName), want[0]);
        auto chain = storage.BuildChain(0);
        ASSERT_EQ(chain->Count(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Utf8(chain->Certificates(i)->SubjectName().CommonName), want[static_cast<size_t>(i)]);
            // Certificates taken from a built chain point back to it, so the chain object has to
            // outlive their use.
            EXPECT_EQ(chain->Certificates(i)->Chain(), chain.get());
        }
        EXPECT_TRUE(chain->Complete());
        TSgCertificateValidityReason reason = 0;
        // A complete chain ending in its self-signed root is reported as cvSelfSigned, not cvOk;
        // the reason of 0 shows that no defect was found.
        EXPECT_EQ(chain->Validate(reason), cvSelfSigned);
        EXPECT_EQ(reason, 0);
        // Positions on either side of the valid range give -1 and no error.
        EXPECT_EQ(storage.GetChain(-1), -1);
        EXPECT_EQ(storage.GetChain(1), -1);
        TSgCertificateValidityReason r2 = 0;
        // Asked of the storage, the same end certificate gives cvOk where the chain gave
        // cvSelfSigned, so callers can't treat the two results as interchangeable.
        EXPECT_EQ(storage.Validate(head, r2), cvOk);
        EXPECT_EQ(r2, 0);
    }
}

TEST(CertStorage, SignatureChecksFailAfterOneFlippedByte) {
    auto ee = LoadPEM("ee.pem");
    auto in = LoadPEM("int.pem");
    auto ca = LoadPEM("ca.pem");
    EXPECT_TRUE(ee->ValidateWithCA(in.get()));
    EXPECT_TRUE(in->ValidateWithCA(ca.get()));
    // The root did not sign the end certificate directly, so skipping the intermediate must fail.
    EXPECT_FALSE(ee->ValidateWithCA(ca.get()));
    // Without an issuer argument the certificate is checked against its own key, which only a
    // self-signed one can pass.
    EXPECT_TRUE(ca->Validate());
    EXPECT_FALSE(ee->Validate());
    EXPECT_TRUE(ca->SelfSigned());
    EXPECT_FALSE(ee->SelfSigned());
    // A flipped byte in the signed part (a letter of the subject's name) and one in the signature.
    ByteArray der = Bytes("ee.der");
    const std::string cn = "Firmante";
    // Adding 1 to the match selects the second letter of "Firmante". Flipping its lowest bit turns
    // 'i' (0x69) into 'h' (0x68), which keeps the DER structure whole, so it is the signature that
    // no longer fits.
    const auto letter = std::search(der.begin(), der.end(), cn.begin(), cn.end()) - der.begin() + 1;
    // The signature is the last field of a certificate, so five bytes before the end lies inside
    // it.
    for (size_t at : {static_cast<size_t>(letter), der.size() - 5}) {
        ByteArray bad = der;
        bad[at] ^= 0x01;
        TVrX509Certificate c;
        c.LoadFromBuffer(bad.data(), static_cast<int32_t>(bad.size()));
        EXPECT_FALSE(c.ValidateWithCA(in.get())) << at;
    }
}

TEST(CertStorage, ValidityBoundaryIsUTCWhateverTheZone) {
    // The moment equal to the end of validity is still valid; one second later is not. Madrid's zone
    // must not move the boundary: certificate times are UTC.
    const char* old = std::getenv("TZ");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "Europe/Madrid", 1);
    ::tzset();
    // Loaded after the zone change, so that reading the validity dates happens under Madrid time
    // as well.
    auto ee = LoadPEM("ee.pem");
    TVrX509CertificateChain chain;
    chain.Add(ee.get());
    TSgCertificateValidityReason reason = 0;
    EXPECT_EQ(chain.Validate(reason, ee->ValidTo()), cvOk);
    // Times are counted in days, which makes 1.0 / 86400 one second.
    EXPECT_EQ(chain.Validate(reason, ee->ValidTo() + 1.0 / 86400), cvInvalid);
    EXPECT_EQ(reason, vrExpired);
    EXPECT_EQ(chain.Validate(reason, ee->ValidFrom() - 1.0 / 86400), cvInvalid);
    EXPECT_EQ(reason, vrNotYetValid);
    // Now (UTC) lies inside the fresh certificate's validity, which began minutes ago in UTC and would
    // still lie ahead if local Madrid time were taken for UTC.
    EXPECT_EQ(chain.Validate(reason, 0), cvOk);
    // The zone belongs to the whole process and would carry over to later tests. A variable that
    // was not set before is removed again, and tzset makes the restored state take effect.
    if (old) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(CertStorage, StoresPrivateCopies) {
    TVrX509Certificate withKey;
    ASSERT_EQ(withKey.LoadFromFileAuto(U16(F("legacy_p.p12")), u"secreto"), 0);
    ASSERT_TRUE(withKey.PrivateKeyExists());
    TVrMemoryCertStorage storage;
    // The second argument decides whether the private key is copied too: entry 0 is stored without
    // it and entry 1 with it.
    storage.Add(&withKey, false);
    storage.Add(&withKey, true);
    EXPECT_EQ(storage.Count(), 2);
    EXPECT_FALSE(storage.Certificates(0)->PrivateKeyExists());
    EXPECT_TRUE(storage.Certificates(1)->PrivateKeyExists());
    // The private key plays no part in the comparison, so the keyless copy at 0 is found first.
    EXPECT_EQ(storage.IndexOf(&withKey), 0);
    EXPECT_TRUE(storage.Contains(&withKey));
    EXPECT_EQ(storage.FindByHash(withKey.GetHashSHA1()), 0);
    // With the source emptied, the size read below must come from the storage's own data.
    withKey.ClearData();
    EXPECT_GT(storage.Certificates(1)->CertificateSize(), 0);
    EXPECT_EQ(storage.Certificates(2), nullptr);
    EXPECT_EQ(storage.Certificates(-1), nullptr);
    // Removing a position past the end is ignored; with two entries the valid ones are 0 and 1.
    storage.Remove(2);
    EXPECT_EQ(storage.Count(), 2);
    TVrMemoryCertStorage other;
    storage.ExportTo(&other);
    // Exporting keeps the order and takes the private key along.
    EXPECT_TRUE(other.Certificates(1)->PrivateKeyExists());
    storage.Clear();
    EXPECT_EQ(storage.Count(), 0);
}

TEST(CertStorage, LookupsByIssuerSerialAndKeyIdentifier) {
    TVrMemoryCertStorage storage;
    for (const char* f : {"ca.pem", "int.pem", "ee.pem", "neg.pem"}) {
        storage.Add(LoadPEM(f).get(), false);
    }
    auto ee = LoadPEM("ee.pem");
    TVrCertificateLookup lookup;
    lookup.SetOptions(LookupOptionBit(loExactMatch) | LookupOptionBit(loMatchAll));
    lookup.SetCriteria(CriterionBit(lcIssuer) | CriterionBit(lcSerialNumber));
    lookup.IssuerRDN()->Assign(ee->IssuerRDN());
    ByteArray serial;
    // Fetches the serial as the bytes of its encoding, the form in which the lookup compares it.
    GetOriginalSerialNumber(ee.get(), serial);
    lookup.SerialNumber = serial;
    // Position 2 is the end certificate: ca, int, ee and neg were added as 0 to 3.
    EXPECT_EQ(storage.FindFirst(&lookup), 2);
    // FindNext goes on behind the previous hit, so -1 also shows that the match was the only one.
    EXPECT_EQ(storage.FindNext(&lookup), -1);
    // Without "match all" either criterion is enough: issued by the root or with the end certificate's
    // serial, the first such certificate is the root itself (self-issued).
    lookup.SetOptions(LookupOptionBit(loExactMatch));
    lookup.IssuerRDN()->Assign(LoadPEM("ca.pem")->SubjectRDN());
    EXPECT_EQ(storage.FindFirst(&lookup), 0);
    // The negative serial as written in a message.
    lookup.SetOptions(LookupOptionBit(loExactMatch) | LookupOptionBit(loMatchAll));
    lookup.SetCriteria(CriterionBit(lcSerialNumber));
    // As a two's complement INTEGER, 80 01 is -32767; a positive serial with these digits would be
    // encoded with a leading 00.
    lookup.SerialNumber = {0x80, 0x01};
    EXPECT_EQ(storage.FindFirst(&lookup), 3);
    // The serial number from the last search stays in the lookup object but no longer counts,
    // because only criteria named in SetCriteria are compared.
    lookup.SetCriteria(CriterionBit(lcSubjectKeyIdentifier));
    lookup.SubjectKeyIdentifier = ee->Extensions()->SubjectKeyIdentifier()->KeyIdentifier();
    EXPECT_EQ(storage.FindFirst(&lookup), 2);
    lookup.SetCriteria(CriterionBit(lcEmail));
    // Written in upper case on purpose: addresses are matched without regard to case.
    lookup.EmailAddresses()->Add(u"FIRMANTE@example.es");
    EXPECT_EQ(storage.FindFirst(&lookup), 2);
    lookup.SetCriteria(CriterionBit(lcKeyUsage));
    // With kuloMatchAll a certificate must have every requested usage bit. The second query fails
    // because no stored certificate combines digitalSignature with keyCertSign.
    lookup.KeyUsageLookupOptions = 1u << kuloMatchAll;
    lookup.KeyUsage = KeyUsageBit(kuDigitalSignature) | KeyUsageBit(kuNonRepudiation);
    EXPECT_EQ(storage.FindFirst(&lookup), 2);
    lookup.KeyUsage = KeyUsageBit(kuDigitalSignature) | KeyUsageBit(kuKeyCertSign);
    EXPECT_EQ(storage.FindFirst(&lookup), -1);
    // No criterion: nothing matches.
    lookup.SetCriteria(0);
    EXPECT_EQ(storage.FindFirst(&lookup), -1);
}

TEST(CertStorage, UnrelatedCertificatesHeadTheirOwnChains) {
    TVrMemoryCertStorage storage;
    storage.Add(LoadPEM("ec.pem").get(), false);
    storage.Add(LoadPEM("ca.pem").get(), false);
    // Neither certificate issued the other, so each starts a chain, and the chains are numbered in
    // storage order.
    EXPECT_EQ(storage.GetChainCount(), 2);
    EXPECT_EQ(storage.GetChain(0), 0);
    EXPECT_EQ(storage.GetChain(1), 1);
    // This form takes the certificate instead of a chain number. The root is its own issuer, so
    // the chain ends after one entry.
    auto single = storage.BuildChain(storage.Certificates(1));
    EXPECT_EQ(single->Count(), 1);
}

}  // namespace
}  // namespace vxpki
