// Private-key files: every format openssl (or python3 cryptography) writes loads the same key; our
// writers are read by openssl; detection, wrong passwords, foreign keys, damaged files and file saving.
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "key_fixture.h"
#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/foundation/text/unicode.h"

using namespace vxkeys;
using vr::TVrX509Certificate;

namespace {

// Loads one RSA key from many file formats and compares the outcome with the PKCS#1 DER file
// openssl wrote for it. The tables run through Load, which turns a Loader value into the matching
// certificate method, and a fresh certificate is built for each attempt so no earlier key can
// satisfy a check. Successful loads are judged by the raw key bytes, failed ones by an exact code
// and by the certificate holding no key afterwards. The writer test goes the other way: it saves
// to the shared files folder, lets openssl convert the result back, then reloads it. PKCS#15
// stands apart because its loader reports errors by throwing.
const String kP = S("secreto");

// PKCS#15 has no value here because its loader throws EVrX509Error instead of returning a code, so
// the tests call it directly.
enum class Loader { Auto, PKCS8, PVK, NET, MS };

// The password is dropped for MS, whose loader takes none. A new Loader value needs its own case,
// or it falls through to the -2 below.
int32_t Load(TVrX509Certificate& c, Loader l, const ByteArray& b, const String& pw) {
    const auto* p = b.data();
    const auto n = static_cast<int32_t>(b.size());
    switch (l) {
    case Loader::Auto: return c.LoadKeyFromBufferAuto(p, n, pw);
    case Loader::PKCS8: return c.LoadKeyFromBufferPKCS8(p, n, pw);
    case Loader::PVK: return c.LoadKeyFromBufferPVK(p, n, pw);
    case Loader::NET: return c.LoadKeyFromBufferNET(p, n, pw);
    case Loader::MS: return c.LoadKeyFromBufferMS(p, n);
    }
    // Reached only by a value outside the enum. No table expects -2, so such a call fails its
    // check.
    return -2;
}

// p and q of a PKCS#1 key: the fields a key rebuilt from its primes must share with the original.
std::pair<ByteArray, ByteArray> Primes(const ByteArray& raw) {
    // The decoder is called twice: with null buffers it only reports the eight field sizes in s,
    // then it fills buffers of those sizes. The fields follow PKCS#1 order, so indexes 3 and 4 are
    // the two primes.
    int32_t s[8] = {0};
    vr::TVrRSAKeyMaterial::DecodePrivateKey(raw.data(), static_cast<int32_t>(raw.size()), nullptr, s[0], nullptr, s[1],
                                            nullptr, s[2], nullptr, s[3], nullptr, s[4], nullptr, s[5], nullptr, s[6],
                                            nullptr, s[7]);
    ByteArray v[8];
    // A size that is not positive becomes an empty buffer, since casting a negative one to size_t
    // would ask for a huge allocation.
    for (int i = 0; i < 8; ++i)
        v[i].assign(static_cast<size_t>(s[i] > 0 ? s[i] : 0), 0);
    vr::TVrRSAKeyMaterial::DecodePrivateKey(raw.data(), static_cast<int32_t>(raw.size()), v[0].data(), s[0],
                                            v[1].data(), s[1], v[2].data(), s[2], v[3].data(), s[3], v[4].data(), s[4],
                                            v[5].data(), s[5], v[6].data(), s[6], v[7].data(), s[7]);
    // The second call may lower the sizes it was given, so both primes are cut to the final
    // lengths before they are compared.
    v[3].resize(static_cast<size_t>(s[3]));
    v[4].resize(static_cast<size_t>(s[4]));
    return {v[3], v[4]};
}

std::string Tmp(const std::string& name) { return vxtest::Path(name); }

// Only the permission bits are kept, so the result compares directly with 0600. A path that cannot
// be read with stat gives 0, which the saving test uses to show that a file was not created.
mode_t Mode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

}  // namespace

// Each file is loaded by its named loader, then its format is detected, then it is loaded again
// through the automatic loader. All routes must give the same PKCS#1 bytes.
TEST(KeyFiles, EveryFormatLoadsOpensslsKeyAndIsDetected) {
    struct Row {
        const char* file;
        Loader loader;
        bool password;
        vr::TSgX509KeyFileFormat detected;
    };
    // The MS blob is the one format detection does not name, so its row expects kffUnknown while
    // its own loader still succeeds.
    const Row rows[] = {
        {"ee_pkcs1.der", Loader::Auto, false, vr::kffDER},
        {"ee.key", Loader::Auto, false, vr::kffPEM},
        {"ee_pk8.der", Loader::PKCS8, false, vr::kffPKCS8},
        {"ee_pk8_aes.der", Loader::PKCS8, true, vr::kffPKCS8},
        {"ee_pk8_3des.der", Loader::PKCS8, true, vr::kffPKCS8},
        {"ee_strong.pvk", Loader::PVK, true, vr::kffPVK},
        {"ee_weak.pvk", Loader::PVK, true, vr::kffPVK},
        {"ee_none.pvk", Loader::PVK, false, vr::kffPVK},
        {"ee.net", Loader::NET, true, vr::kffNET},
        {"ee_plain.net", Loader::NET, false, vr::kffNET},
        {"ee.msblob", Loader::MS, false, vr::kffUnknown},
    };
    const ByteArray expected = Bytes("ee_pkcs1.der");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        const ByteArray b = Bytes(r.file);
        const String pw = r.password ? kP : String();
        auto c = Cert("ee.der");
        EXPECT_EQ(Load(*c, r.loader, b, pw), 0);
        EXPECT_TRUE(c->PrivateKeyExists());
        EXPECT_EQ(RawKey(*c), expected);
        EXPECT_EQ(TVrX509Certificate::DetectKeyFileFormat(b.data(), static_cast<int32_t>(b.size()), pw), r.detected);
        // Skips the automatic load for the blob row, as that format is not detected. The second
        // load uses a new certificate, because the key already held by the first would hide a
        // failure.
        if (r.detected != vr::kffUnknown) {
            auto a = Cert("ee.der");
            EXPECT_EQ(a->LoadKeyFromBufferAuto(b.data(), static_cast<int32_t>(b.size()), pw), 0);
            EXPECT_EQ(RawKey(*a), expected);
        }
    }
}

// Each row pairs a file with one cause of failure and the exact code for it. Besides the code, a
// failed load must leave no private key and must not disturb the certificate's public key.
TEST(KeyFiles, FailuresGiveCodesAndLeaveNoKey) {
    struct Row {
        const char* name;
        const char* file;
        Loader loader;
        const char* password;
        bool emptyCertificate;
        int32_t code;
    };
    // The code depends on the loader as well as the cause: a wrong password is 20482 from PVK but
    // 8964 from PKCS#8 and NET, and another certificate's key is 20481 from PVK but 20485 from
    // PKCS#8 and the automatic loader.
    const Row rows[] = {
        {"PVK wrong password", "ee_strong.pvk", Loader::PVK, "otra", false, 20482},
        {"PKCS#8 PBES2 wrong password", "ee_pk8_aes.der", Loader::PKCS8, "otra", false, 8964},
        {"PKCS#8 PKCS#12 scheme wrong password", "ee_pk8_3des.der", Loader::PKCS8, "otra", false, 8964},
        {"NET wrong password", "ee.net", Loader::NET, "otra", false, 8964},
        {"PVK of another certificate", "other.pvk", Loader::PVK, "", false, 20481},
        {"PKCS#8 of another certificate", "other_pk8.der", Loader::PKCS8, "", false, 20485},
        {"automatic, another certificate's key", "other_pk8.der", Loader::Auto, "", false, 20485},
        {"automatic, another certificate's PEM key", "other.key", Loader::Auto, "", false, 20485},
        {"a certificate file is no key", "ee.pem", Loader::Auto, "", false, 20489},
        {"PVK without key material", "ee_none.pvk", Loader::PVK, "", true, 20495},
        {"PKCS#8 without key material", "ee_pk8.der", Loader::PKCS8, "", true, 20495},
        {"NET without key material", "ee_plain.net", Loader::NET, "", true, 20495},
        {"blob without key material", "ee.msblob", Loader::MS, "", true, 20495},
        {"automatic without key material", "ee_pkcs1.der", Loader::Auto, "", true, 20495},
        {"PVK loader on PKCS#8", "ee_pk8.der", Loader::PVK, "", false, 20481},
        {"NET loader on PKCS#8", "ee_pk8.der", Loader::NET, "", false, 8962},
        {"NET loader on text", "ee.key", Loader::NET, "", false, 8961},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A default-constructed certificate has no public key to match against, which is what the
        // rows expecting 20495 rely on.
        auto c = r.emptyCertificate ? std::make_unique<TVrX509Certificate>() : Cert("ee.der");
        EXPECT_EQ(Load(*c, r.loader, Bytes(r.file), S(r.password)), r.code);
        EXPECT_FALSE(c->PrivateKeyExists());
        if (!r.emptyCertificate) {
            // The certificate's own public key is still in place: its real key still fits.
            const ByteArray own = Bytes("ee_pkcs1.der");
            EXPECT_TRUE(c->KeyCorresponds(own.data(), static_cast<int32_t>(own.size())));
        }
    }
    // The unencrypted PVK loads when intact, so the single extra byte is the only cause of this
    // failure: the loader does not ignore trailing data.
    ByteArray longer = Bytes("ee_none.pvk");
    longer.push_back(0);
    auto c = Cert("ee.der");
    EXPECT_EQ(c->LoadKeyFromBufferPVK(longer.data(), static_cast<int32_t>(longer.size()), String()), 20481);
}

// Detection goes by structure, so a wrong password still yields the format name; only the later
// load reports the password. Certificates, a CRL, empty input and an unreadable path all give
// kffUnknown rather than an error.
TEST(KeyFiles, DetectionNamesWrongPasswordFilesAndRefusesNonKeys) {
    struct Row {
        const char* file;
        const char* password;
        vr::TSgX509KeyFileFormat format;
    };
    const Row rows[] = {
        {"ee_strong.pvk", "otra", vr::kffPVK}, {"ee_pk8_aes.der", "otra", vr::kffPKCS8}, {"ee.net", "otra", vr::kffNET},
        {"ee.pem", "", vr::kffUnknown},        {"ee.der", "", vr::kffUnknown},           {"ca.crl", "", vr::kffUnknown},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        const ByteArray b = Bytes(r.file);
        EXPECT_EQ(TVrX509Certificate::DetectKeyFileFormat(b.data(), static_cast<int32_t>(b.size()), S(r.password)),
                  r.format);
    }
    EXPECT_EQ(TVrX509Certificate::DetectKeyFileFormat(nullptr, 0, String()), vr::kffUnknown);
    const ByteArray junk(300, 0x41);
    EXPECT_EQ(TVrX509Certificate::DetectKeyFileFormat(junk.data(), 300, String()), vr::kffUnknown);
    vr::TMemoryStream stream;
    const ByteArray pvk = Bytes("ee_none.pvk");
    stream.WriteBuffer(pvk.data(), static_cast<int64_t>(pvk.size()));
    stream.SetPosition(3);
    // From the position on: three bytes short of the header, so no PVK; the position is restored.
    EXPECT_EQ(TVrX509Certificate::DetectKeyFileFormat(stream, String()), vr::kffUnknown);
    EXPECT_EQ(stream.GetPosition(), 3);
    EXPECT_EQ(TVrX509Certificate::DetectKeyFileFormat(String(u"/nonexistent/key.pvk"), String()), vr::kffUnknown);
}

// Each row saves the same key, has openssl turn it into PKCS#1 DER, and compares that with the
// file the key came from. The output is then read back by our loader, so writer and reader cannot
// merely agree on a shared mistake.
TEST(KeyFiles, OurWritersAreReadByOpenssl) {
    auto c = CertWithKey();
    const ByteArray expected = Bytes("ee_pkcs1.der");
    struct Row {
        const char* name;
        // Takes a buffer and an in-out size: null asks for the size needed, and a real call leaves
        // the number of bytes written.
        std::function<int32_t(void*, int32_t&)> save;
        std::string command;  // reads ours.bin, writes back.der as PKCS#1 DER
    };
    // Without -traditional, openssl 3 would write PKCS#8 and the bytes could not equal the
    // expected PKCS#1 file.
    const std::string toDER = " -traditional -outform DER -out back.der";
    // Encrypted PVK uses RC4, which openssl 3 keeps in its legacy provider. The default provider
    // must be named too, because loading one explicitly stops it from being loaded implicitly.
    const std::string legacy = " -provider legacy -provider default";
    const Row rows[] = {
        {"PVK strong", [&](void* b, int32_t& s) { return c->SaveKeyToBufferPVK(b, s, kP, true); },
         "openssl rsa -inform PVK -in ours.bin -passin pass:secreto" + legacy + toDER},
        {"PVK weak", [&](void* b, int32_t& s) { return c->SaveKeyToBufferPVK(b, s, kP, false); },
         "openssl rsa -inform PVK -in ours.bin -passin pass:secreto" + legacy + toDER},
        {"PVK plain", [&](void* b, int32_t& s) { return c->SaveKeyToBufferPVK(b, s, String(), true); },
         "openssl rsa -inform PVK -in ours.bin" + toDER},
        {"key blob", [&](void* b, int32_t& s) { return c->SaveKeyToBufferMS(b, s); },
         "openssl rsa -inform MSBLOB -in ours.bin" + toDER},
        {"PKCS#8 encrypted", [&](void* b, int32_t& s) { return c->SaveKeyToBufferPKCS8(b, s, kP); },
         "openssl pkcs8 -inform DER -in ours.bin -passin pass:secreto | openssl rsa" + toDER},
        {"PKCS#8 plain", [&](void* b, int32_t& s) { return c->SaveKeyToBufferPKCS8(b, s, String()); },
         "openssl pkcs8 -inform DER -in ours.bin -nocrypt | openssl rsa" + toDER},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        int32_t size = 0;
        // The size query must return a non-zero code and still set size, which is then used to
        // allocate the buffer.
        EXPECT_NE(r.save(nullptr, size), 0);
        ASSERT_GT(size, 0);
        ByteArray out(static_cast<size_t>(size));
        ASSERT_EQ(r.save(out.data(), size), 0);
        out.resize(static_cast<size_t>(size));
        WritePath(F("ours.bin"), out);
        std::string log;
        // Has to be an ASSERT: back.der is reused by every row, so after a failed command the
        // previous row's copy would still match.
        ASSERT_EQ(Sh(r.command + " 2>&1", &log), 0) << log;
        EXPECT_EQ(Bytes("back.der"), expected);
        // And back in through our own loader.
        auto d = Cert("ee.der");
        // The loader is chosen from the row's name: a "PVK" prefix or exactly "key blob",
        // otherwise PKCS#8. Renaming a row can therefore send its bytes to the wrong loader.
        const Loader l = std::string(r.name).rfind("PVK", 0) == 0 ? Loader::PVK
                         : std::string(r.name) == "key blob"      ? Loader::MS
                                                                  : Loader::PKCS8;
        // The password is passed for the plain rows too, so this also checks that an unencrypted
        // key loads when a password is given.
        EXPECT_EQ(Load(*d, l, out, kP), 0);
        EXPECT_EQ(RawKey(*d), expected);
    }
    int32_t plain = 0, blob = 0;
    c->SaveKeyToBufferPVK(nullptr, plain, String());
    c->SaveKeyToBufferMS(nullptr, blob);
    // An unencrypted PVK is the key blob behind a 24-byte header, so the two reported sizes must
    // differ by exactly that.
    EXPECT_EQ(plain, blob + 24);
    int32_t size = 100;
    // Saving in NET format is refused with -1, whatever size the caller passes in.
    EXPECT_EQ(c->SaveKeyToBufferNET(nullptr, size), -1);
    auto keyless = Cert("ee.der");
    size = 0;
    // Without a key each writer has its own code: 20483 from PVK, 8453 from the blob writer.
    EXPECT_EQ(keyless->SaveKeyToBufferPVK(nullptr, size, kP), 20483);
    EXPECT_EQ(keyless->SaveKeyToBufferMS(nullptr, size), 8453);
}

TEST(KeyFiles, PKCS15KeyObjects) {
    auto c = Cert("ee.der");
    const ByteArray good = Bytes("ee.p15");
    c->LoadKeyFromBufferPKCS15(good.data(), static_cast<int32_t>(good.size()), kP);
    ASSERT_TRUE(c->IsKeyValid());
    // Only the primes are compared, because the key is rebuilt from them and its other fields need
    // not match openssl's byte for byte.
    EXPECT_EQ(Primes(RawKey(*c)), Primes(Bytes("ee_pkcs1.der")));

    struct Row {
        const char* name;
        ByteArray data;
        const char* password;
        bool emptyCertificate;
        int32_t code;
    };
    // Dropping the last 9 bytes leaves the outer ASN.1 length promising more data than there is.
    ByteArray truncated(good.begin(), good.end() - 9);
    ByteArray wrongOID = good;
    const ByteArray objectOID{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0F, 0x03, 0x01};
    // The search runs in the copy, not in good, because the iterator is then used to change it.
    // The assertion below must hold before the iterator is indexed.
    const auto at = std::search(wrongOID.begin(), wrongOID.end(), objectOID.begin(), objectOID.end());
    ASSERT_NE(at, wrongOID.end());
    // Turns the OID's last byte from 0x01 into 0x00. The length stays the same, so the structure
    // still parses and only the object type differs.
    at[9] ^= 1;
    const Row rows[] = {
        {"wrap length byte", Bytes("ee_badlen.p15"), "secreto", false, 20482},
        {"check bytes", Bytes("ee_badcheck.p15"), "secreto", false, 20485},
        {"no key material", good, "secreto", true, 20495},
        {"truncated", truncated, "secreto", false, 513},
        {"another object type", wrongOID, "secreto", false, 513},
        {"a PKCS#8 file", Bytes("ee_pk8.der"), "secreto", false, 513},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto d = r.emptyCertificate ? std::make_unique<TVrX509Certificate>() : Cert("ee.der");
        try {
            d->LoadKeyFromBufferPKCS15(r.data.data(), static_cast<int32_t>(r.data.size()), S(r.password));
            // Reached only if the loader did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const vr::EVrX509Error& e) {
            EXPECT_EQ(e.ErrorCode(), r.code);
        }
        EXPECT_FALSE(d->PrivateKeyExists());
    }
    // A wrong password fails at the wrap check (length or check bytes) and loads nothing.
    auto w = Cert("ee.der");
    EXPECT_THROW(w->LoadKeyFromBufferPKCS15(good.data(), static_cast<int32_t>(good.size()), S("otra")),
                 vr::EVrX509Error);
    EXPECT_FALSE(w->PrivateKeyExists());
}

// Files that hold a key, PVK and PFX here, must be readable by the owner alone. A failed save must
// leave an existing target byte for byte as it was, and must not create a new one.
TEST(KeyFiles, SavingToFilesReplacesOnlyOnSuccessAndKeepsKeysPrivate) {
    auto c = CertWithKey();
    const std::string key = Tmp("saved.pvk");
    ASSERT_EQ(c->SaveKeyToFile(vr::UTF8ToWideStr(ByteArray(key.begin(), key.end())), kP, vr::kffPVK), 0);
    EXPECT_EQ(Mode(key), 0600u);
    auto d = Cert("ee.der");
    EXPECT_EQ(d->LoadKeyFromFileAuto(vr::UTF8ToWideStr(ByteArray(key.begin(), key.end())), kP), 0);
    EXPECT_EQ(RawKey(*d), Bytes("ee_pkcs1.der"));

    const std::string pfx = Tmp("saved.p12");
    const String pfxName = vr::UTF8ToWideStr(ByteArray(pfx.begin(), pfx.end()));
    ASSERT_EQ(c->SaveToFile(pfxName, kP, vr::cfPFX), 0);
    EXPECT_EQ(Mode(pfx), 0600u);
    const std::string cert = Tmp("saved.der");
    const String certName = vr::UTF8ToWideStr(ByteArray(cert.begin(), cert.end()));
    ASSERT_EQ(c->SaveToFile(certName, kP, vr::cfDER), 0);
    // A DER save holds the certificate alone, even though c has a private key and a password is
    // given.
    EXPECT_EQ(ReadPath(cert), Bytes("ee.der"));

    // Failures leave what was there, and create nothing where there was nothing.
    const ByteArray before = ReadPath(key);
    const String keyName = vr::UTF8ToWideStr(ByteArray(key.begin(), key.end()));
    // The four refusals have different causes: c has a key but PKCS#8 and NET are not accepted
    // here, while the keyless certificate gives 20483 for PVK and -1 for DER.
    EXPECT_EQ(c->SaveKeyToFile(keyName, kP, vr::kffPKCS8), -1);
    EXPECT_EQ(Cert("ee.der")->SaveKeyToFile(keyName, kP, vr::kffPVK), 20483);
    EXPECT_EQ(Cert("ee.der")->SaveKeyToFile(keyName, kP, vr::kffDER), -1);
    EXPECT_EQ(c->SaveKeyToFile(keyName, kP, vr::kffNET), -1);
    EXPECT_EQ(ReadPath(key), before);
    const std::string none = Tmp("never.bin");
    EXPECT_EQ(c->SaveToFile(vr::UTF8ToWideStr(ByteArray(none.begin(), none.end())), kP, vr::cfUnknown), -1);
    // Mode returns 0 for a path that does not exist, so this shows nothing was created.
    EXPECT_EQ(Mode(none), 0u);
    EXPECT_EQ(c->SaveToFile(String(u"/nonexistent-dir/x.der"), kP, vr::cfDER), -1);
    // No half-written file stays beside the targets.
    std::string leftovers;
    // Counts names with a second dot after the extension: "saved.pvk" does not match,
    // "saved.pvk.tmp" would. Only the printed count is checked, since grep exits with 1 when it
    // finds nothing.
    vxtest::RunCmd("ls -a " + vxtest::ScratchDir() + " | grep -cE '^(saved|never)\\.[^.]+\\.'", &leftovers);
    EXPECT_EQ(leftovers, "0\n");
}

// Every file is cut short and altered at many points, and each variant goes to all five loaders
// and the PKCS#15 one, whatever its real format. The result may be success or an error, but the
// key state must agree with it.
TEST(KeyFiles, DamagedFilesGiveCodesNeverACrash) {
    const char* files[] = {"ee_strong.pvk",   "ee_none.pvk", "ee.msblob",    "ee_pk8.der",
                           "ee_pk8_3des.der", "ee.net",      "ee_pkcs1.der", "ee.p15"};
    for (const char* f : files) {
        SCOPED_TRACE(f);
        const ByteArray good = Bytes(f);
        std::vector<ByteArray> variants;
        // The step keeps this to at most 40 prefixes: a 1200-byte file gives a step of 31 and 39
        // prefixes, from 0 to 1178 bytes. The empty input is included and the whole file is not.
        for (size_t n = 0; n < good.size(); n += 1 + good.size() / 40) {
            variants.emplace_back(good.begin(), good.begin() + static_cast<ptrdiff_t>(n));
        }
        // At most 60 positions are altered; 1200 bytes give a step of 21 and 58 variants. XOR with
        // a non-zero value always changes the byte, so no variant equals the original.
        for (size_t i = 0; i < good.size(); i += 1 + good.size() / 60) {
            ByteArray v = good;
            v[i] ^= 0x5A;
            variants.push_back(std::move(v));
        }
        for (const ByteArray& v : variants) {
            for (Loader l : {Loader::Auto, Loader::PKCS8, Loader::PVK, Loader::NET, Loader::MS}) {
                auto c = Cert("ee.der");
                const int32_t r = Load(*c, l, v, kP);
                // A flipped byte that no check covers may still load a key; it always fits the certificate.
                if (r == 0) {
                    EXPECT_TRUE(c->PrivateKeyExists());
                } else {
                    // A loader that fails late must not leave a partly loaded key behind.
                    EXPECT_FALSE(c->PrivateKeyExists());
                }
            }
            auto c = Cert("ee.der");
            try {
                // A normal return is accepted without a check, as some changes may go unnoticed.
                // An exception of any other type is not caught here and fails the test.
                c->LoadKeyFromBufferPKCS15(v.data(), static_cast<int32_t>(v.size()), kP);
            } catch (const vr::EVrX509Error&) {
                EXPECT_FALSE(c->PrivateKeyExists());
            }
        }
    }
}
