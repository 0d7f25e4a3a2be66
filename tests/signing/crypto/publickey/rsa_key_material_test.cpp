// RSA key material against openssl: keys made by `openssl genrsa` load with the components that
// `openssl rsa -text` prints, what we save loads back in openssl, and the XML-DSig RSAKeyValue form.
#include "signing/crypto/publickey/rsa_key_material.h"

#include <map>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "rsakey_test_util.h"
#include "signing/crypto/formats/algorithm_identifier.h"
#include "signing/crypto/publickey/key_xml.h"
#include "signing/crypto/publickey/rsa_public_key_crypto.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/asn1/oids.h"

using namespace rsakeytest;
using vr::String;
using vr::TSgRSAKeyFormat;
using vr::TVrRSAKeyMaterial;

namespace {

// The default provider of the default manager, as every caller on the signing road gets it.
vr::TVrCustomCryptoProvider* Provider() { return nullptr; }

// Sections of `openssl rsa -text`: name -> big-endian bytes as printed (the 00 in front of a top bit kept).
std::map<std::string, Bytes> ParseOpensslText(const std::string& text) {
    std::map<std::string, Bytes> out;
    std::istringstream in(text);
    std::string line;
    std::string current;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        if (line[0] != ' ') {
            const auto colon = line.find(':');
            current = line.substr(0, colon);
            const auto open = line.find("(0x");
            if (open != std::string::npos) {
                std::string hex = line.substr(open + 3, line.find(')') - open - 3);
                if (hex.size() % 2) {
                    hex = "0" + hex;
                }
                out[current] = FromHex(hex);
                current.clear();
            }
            continue;
        }
        if (!current.empty()) {
            Bytes b = FromHex(line);
            out[current].insert(out[current].end(), b.begin(), b.end());
        }
    }
    return out;
}

Bytes SavePublicBytes(TVrRSAKeyMaterial& key) {
    int32_t size = 0;
    key.SavePublic(nullptr, size);
    Bytes out(static_cast<size_t>(size));
    key.SavePublic(out.data(), size);
    out.resize(static_cast<size_t>(size));
    return out;
}

Bytes SaveSecretBytes(TVrRSAKeyMaterial& key) {
    int32_t size = 0;
    key.SaveSecret(nullptr, size);
    Bytes out(static_cast<size_t>(size));
    key.SaveSecret(out.data(), size);
    out.resize(static_cast<size_t>(size));
    return out;
}

std::string PythonB64(const Bytes& b) {
    std::string out;
    RunCmd("/usr/bin/python3 -c \"import base64;print(base64.b64encode(bytes.fromhex('" + Hex(b) +
               "').lstrip(b'\\x00')).decode(),end='')\"",
           &out);
    return out;
}

// One openssl key in its three DER forms and its printed components.
struct OpensslKey {
    Bytes priv;  // PKCS#1 RSAPrivateKey
    Bytes bare;  // PKCS#1 RSAPublicKey
    Bytes spki;  // SubjectPublicKeyInfo
    std::map<std::string, Bytes> parts;
};

const OpensslKey& Key1024() {
    static OpensslKey k = [] {
        OpensslKey r;
        const std::string pem = Path("k.pem");
        std::string out;
        EXPECT_EQ(RunCmd("openssl genrsa -out " + pem + " 1024", &out), 0) << out;
        EXPECT_EQ(RunCmd("openssl rsa -in " + pem + " -traditional -outform DER -out " + Path("k.der"), &out), 0)
            << out;
        EXPECT_EQ(RunCmd("openssl rsa -in " + pem + " -RSAPublicKey_out -outform DER -out " + Path("kb.der"), &out), 0)
            << out;
        EXPECT_EQ(RunCmd("openssl rsa -in " + pem + " -pubout -outform DER -out " + Path("ks.der"), &out), 0) << out;
        EXPECT_EQ(RunCmd("openssl rsa -in " + pem + " -noout -text", &out), 0) << out;
        r.parts = ParseOpensslText(out);
        r.priv = ReadFile(Path("k.der"));
        r.bare = ReadFile(Path("kb.der"));
        r.spki = ReadFile(Path("ks.der"));
        return r;
    }();
    return k;
}

}  // namespace

TEST(RSAKeyMaterial, LoadsOpensslPrivateKeyWithItsComponents) {
    const OpensslKey& k = Key1024();
    ASSERT_FALSE(k.priv.empty());
    TVrRSAKeyMaterial key(Provider());
    key.LoadSecret(k.priv.data(), static_cast<int32_t>(k.priv.size()));
    EXPECT_TRUE(key.SecretKey());
    EXPECT_TRUE(key.PublicKey());
    EXPECT_TRUE(key.Valid());
    EXPECT_EQ(key.Bits(), 1024);
    EXPECT_EQ(StripZeros(key.GetPublicModulus()), StripZeros(k.parts.at("modulus")));
    EXPECT_EQ(StripZeros(key.GetPublicExponent()), StripZeros(k.parts.at("publicExponent")));
    EXPECT_EQ(StripZeros(key.GetPrivateExponent()), StripZeros(k.parts.at("privateExponent")));
    EXPECT_EQ(key.StoreFormat(), vr::TSgKeyStoreFormat::ksfRaw);
    EXPECT_EQ(key.KeyFormat(), TSgRSAKeyFormat::rsaPKCS1);
    EXPECT_EQ(SaveSecretBytes(key), k.priv);  // canonical DER, kept byte for byte
    EXPECT_EQ(SavePublicBytes(key), k.spki);
}

TEST(RSAKeyMaterial, LoadsOpensslPublicKeysInBothForms) {
    const OpensslKey& k = Key1024();
    TVrRSAKeyMaterial spki(Provider());
    spki.LoadPublic(k.spki.data(), static_cast<int32_t>(k.spki.size()));
    EXPECT_TRUE(spki.PublicKey());
    EXPECT_FALSE(spki.SecretKey());
    EXPECT_EQ(StripZeros(spki.GetPublicModulus()), StripZeros(k.parts.at("modulus")));
    EXPECT_EQ(SavePublicBytes(spki), k.spki);

    TVrRSAKeyMaterial bare(Provider());
    bare.SetRawPublicKey(true);
    bare.LoadPublic(k.bare.data(), static_cast<int32_t>(k.bare.size()));
    EXPECT_EQ(StripZeros(bare.GetPublicModulus()), StripZeros(k.parts.at("modulus")));
    EXPECT_EQ(StripZeros(bare.GetPublicExponent()), StripZeros(k.parts.at("publicExponent")));
    EXPECT_EQ(SavePublicBytes(bare), k.bare);
    EXPECT_TRUE(bare.Equals(&spki, true));

    // From the two integers: the SubjectPublicKeyInfo openssl wrote.
    TVrRSAKeyMaterial parts(Provider());
    const Bytes n = StripZeros(k.parts.at("modulus"));
    const Bytes e = k.parts.at("publicExponent");
    parts.LoadPublic(n.data(), static_cast<int32_t>(n.size()), e.data(), static_cast<int32_t>(e.size()));
    EXPECT_EQ(SavePublicBytes(parts), k.spki);
    parts.SetRawPublicKey(true);
    parts.LoadPublic(n.data(), static_cast<int32_t>(n.size()), e.data(), static_cast<int32_t>(e.size()));
    EXPECT_EQ(SavePublicBytes(parts), k.bare);
}

TEST(RSAKeyMaterial, SavedPublicKeyIsReadByOpenssl) {
    const OpensslKey& k = Key1024();
    TVrRSAKeyMaterial key(Provider());
    key.LoadSecret(k.priv.data(), static_cast<int32_t>(k.priv.size()));
    WriteFile(Path("ours_pub.der"), SavePublicBytes(key));
    std::string out;
    ASSERT_EQ(RunCmd("openssl rsa -pubin -inform DER -in " + Path("ours_pub.der") + " -noout -text", &out), 0) << out;
    const auto parts = ParseOpensslText(out);
    EXPECT_EQ(StripZeros(parts.at("Modulus")), StripZeros(k.parts.at("modulus")));
}

TEST(RSAKeyMaterial, SizeProtocol) {
    const OpensslKey& k = Key1024();
    TVrRSAKeyMaterial key(Provider());
    key.LoadPublic(k.spki.data(), static_cast<int32_t>(k.spki.size()));
    int32_t size = 0;
    key.SavePublic(nullptr, size);
    EXPECT_EQ(size, static_cast<int32_t>(k.spki.size()));
    uint8_t one = 0;
    size = 1;
    EXPECT_EQ(MessageOf([&] { key.SavePublic(&one, size); }), "Output buffer is too small");
    Bytes big(k.spki.size() + 10, 0xEE);
    size = static_cast<int32_t>(big.size());
    key.SavePublic(big.data(), size);
    EXPECT_EQ(size, static_cast<int32_t>(k.spki.size()));
    EXPECT_EQ(big[k.spki.size()], 0xEE);  // nothing written past the blob
}

TEST(RSAKeyMaterial, BrokenBlobsAreRefused) {
    const OpensslKey& k = Key1024();
    Bytes truncated(k.priv.begin(), k.priv.begin() + static_cast<std::ptrdiff_t>(k.priv.size() / 2));
    Bytes wrongTag = k.priv;
    wrongTag[0] = 0x31;  // SET instead of SEQUENCE
    Bytes wrongInner = k.priv;
    wrongInner[4] = 0x04;  // version as OCTET STRING
    for (const Bytes* b : {&truncated, &wrongTag, &wrongInner}) {
        TVrRSAKeyMaterial key(Provider());
        EXPECT_THROW(key.LoadSecret(b->data(), static_cast<int32_t>(b->size())), vr::EVozavaRavazudeError);
        EXPECT_FALSE(key.SecretKey());
    }
    Bytes spkiTrunc(k.spki.begin(), k.spki.end() - 3);
    Bytes spkiTag = k.spki;
    spkiTag[0] = 0x04;
    for (const Bytes* b : {static_cast<const Bytes*>(&spkiTrunc), static_cast<const Bytes*>(&spkiTag), &k.bare}) {
        TVrRSAKeyMaterial key(Provider());
        EXPECT_THROW(key.LoadPublic(b->data(), static_cast<int32_t>(b->size())), vr::EVozavaRavazudeError);
        EXPECT_FALSE(key.PublicKey());
    }
    TVrRSAKeyMaterial key(Provider());
    const std::string pem = "-----BEGIN RSA PRIVATE KEY-----\nAA*A\n";
    EXPECT_EQ(MessageOf([&] { key.LoadSecret(pem.data(), static_cast<int32_t>(pem.size())); }), "Invalid PEM data");
}

TEST(RSAKeyMaterial, XmlPublicFormMatchesPythonOracle) {
    const OpensslKey& k = Key1024();
    TVrRSAKeyMaterial key(Provider());
    key.LoadSecret(k.priv.data(), static_cast<int32_t>(k.priv.size()));
    const std::string expected = "<RSAKeyValue><Modulus>" + PythonB64(k.parts.at("modulus")) + "</Modulus><Exponent>" +
                                 PythonB64(k.parts.at("publicExponent")) + "</Exponent></RSAKeyValue>";
    EXPECT_EQ(Utf8(key.SaveToXML(false)), expected);

    TVrRSAKeyMaterial pub(Provider());
    pub.LoadFromXML(key.SaveToXML(false));
    EXPECT_TRUE(pub.PublicKey());
    EXPECT_FALSE(pub.SecretKey());
    EXPECT_EQ(SavePublicBytes(pub), k.spki);
    EXPECT_EQ(pub.SaveToXML(true), key.SaveToXML(false));  // public only: the two-element form
    EXPECT_TRUE(TVrRSAKeyMaterial(Provider()).SaveToXML(false).empty());
}

TEST(RSAKeyMaterial, XmlPrivateFormRoundTrips) {
    const OpensslKey& k = Key1024();
    TVrRSAKeyMaterial key(Provider());
    key.LoadSecret(k.priv.data(), static_cast<int32_t>(k.priv.size()));
    const String xml = key.SaveToXML(true);
    const char* names[][2] = {{"Modulus", "modulus"},   {"Exponent", "publicExponent"},
                              {"D", "privateExponent"}, {"P", "prime1"},
                              {"Q", "prime2"},          {"DP", "exponent1"},
                              {"DQ", "exponent2"},      {"InverseQ", "coefficient"}};
    std::string expected = "<RSAKeyValue>";
    for (auto& n : names) {
        expected += std::string("<") + n[0] + ">" + PythonB64(k.parts.at(n[1])) + "</" + n[0] + ">";
    }
    expected += "</RSAKeyValue>";
    EXPECT_EQ(Utf8(xml), expected);

    TVrRSAKeyMaterial back(Provider());
    back.LoadFromXML(xml);
    EXPECT_EQ(SaveSecretBytes(back), k.priv);
    EXPECT_TRUE(back.Equals(&key, false));
}

TEST(RSAKeyMaterial, XmlWithoutCrtValuesIsCompleted) {
    const OpensslKey& k = Key1024();
    auto b64 = [&](const char* part) {
        return U16(PythonB64(k.parts.at(part)));
    };
    // P and Q without D: d is computed, and openssl accepts the completed key.
    const String xml = u"<RSAKeyValue><Modulus>" + b64("modulus") + u"</Modulus><Exponent>" + b64("publicExponent") +
                       u"</Exponent><P>" + b64("prime1") + u"</P><Q>" + b64("prime2") + u"</Q></RSAKeyValue>";
    TVrRSAKeyMaterial key(Provider());
    key.LoadFromXML(xml);
    EXPECT_TRUE(key.SecretKey());
    WriteFile(Path("completed.der"), SaveSecretBytes(key));
    std::string out;
    EXPECT_EQ(RunCmd("openssl rsa -inform DER -in " + Path("completed.der") + " -check -noout", &out), 0) << out;
    EXPECT_NE(out.find("RSA key ok"), std::string::npos) << out;
    EXPECT_NE(key.SaveToXML(true).find(u"<InverseQ>" + b64("coefficient") + u"</InverseQ>"), String::npos);

    // With D as well: the blob carries openssl's own d.
    const String withD = u"<RSAKeyValue><Modulus>" + b64("modulus") + u"</Modulus><Exponent>" + b64("publicExponent") +
                         u"</Exponent><D>" + b64("privateExponent") + u"</D><P>" + b64("prime1") + u"</P><Q>" +
                         b64("prime2") + u"</Q></RSAKeyValue>";
    TVrRSAKeyMaterial key2(Provider());
    key2.LoadFromXML(withD);
    EXPECT_EQ(SaveSecretBytes(key2), k.priv);
}

TEST(RSAKeyMaterial, XmlErrors) {
    TVrRSAKeyMaterial key(Provider());
    EXPECT_EQ(MessageOf([&] { key.LoadFromXML(u"<RSAKeyValue><Modulus>AQAB</Modulus></RSAKeyValue>"); }),
              "Invalid XML string");
    EXPECT_EQ(MessageOf([&] { key.LoadFromXML(u"<DSAKeyValue><Modulus>AQAB</Modulus></DSAKeyValue>"); }),
              "Invalid XML string");
    // P present but Q missing: the completion has nothing to work with.
    EXPECT_EQ(
        MessageOf([&] {
            key.LoadFromXML(u"<RSAKeyValue><Modulus>AQAB</Modulus><Exponent>AQAB</Exponent><P>Bw==</P></RSAKeyValue>");
        }),
        "Invalid secret key");
}

TEST(RSAKeyMaterial, GeneratedKeyPassesOpensslCheck) {
    TVrRSAKeyMaterial key(Provider());
    key.Generate(1024);
    EXPECT_TRUE(key.SecretKey());
    EXPECT_EQ(key.Bits(), 1024);
    WriteFile(Path("gen.der"), SaveSecretBytes(key));
    std::string out;
    ASSERT_EQ(RunCmd("openssl rsa -inform DER -in " + Path("gen.der") + " -check -noout", &out), 0) << out;
    EXPECT_NE(out.find("RSA key ok"), std::string::npos) << out;
    // Its public half as openssl derives it.
    ASSERT_EQ(
        RunCmd("openssl rsa -inform DER -in " + Path("gen.der") + " -pubout -outform DER -out " + Path("gen_pub.der"),
               &out),
        0)
        << out;
    EXPECT_EQ(SavePublicBytes(key), ReadFile(Path("gen_pub.der")));
}

TEST(RSAKeyMaterial, CloneAssignAndEquals) {
    const OpensslKey& k = Key1024();
    TVrRSAKeyMaterial key(Provider());
    key.LoadSecret(k.priv.data(), static_cast<int32_t>(k.priv.size()));
    key.SetPassphrase(u"pw");
    std::unique_ptr<vr::TVrKeyMaterial> copy(key.Clone());
    auto* rsa = dynamic_cast<TVrRSAKeyMaterial*>(copy.get());
    ASSERT_NE(rsa, nullptr);
    EXPECT_NE(rsa->ProviderKey(), key.ProviderKey());
    EXPECT_EQ(rsa->Passphrase(), String(u"pw"));
    EXPECT_EQ(SaveSecretBytes(*rsa), k.priv);
    EXPECT_TRUE(rsa->Equals(&key, false));

    TVrRSAKeyMaterial other(Provider());
    other.Generate(512);
    EXPECT_FALSE(other.Equals(&key, false));
    EXPECT_FALSE(other.Equals(&key, true));
    other.Assign(&key);
    EXPECT_TRUE(other.Equals(&key, false));
    other.Assign(&other);  // self-assignment keeps the key
    EXPECT_EQ(SaveSecretBytes(other), k.priv);

    TVrRSAKeyMaterial pub(Provider());
    pub.LoadPublic(k.spki.data(), static_cast<int32_t>(k.spki.size()));
    EXPECT_TRUE(pub.Equals(&key, false));  // public parts and settings agree
    pub.SetKeyFormat(TSgRSAKeyFormat::rsaPSS);
    EXPECT_FALSE(pub.Equals(&key, false));
}

TEST(RSAKeyMaterial, SchemeSettingsAndAlgorithmIdentifiers) {
    TVrRSAKeyMaterial key(Provider());
    key.SetHashAlgorithm(0x7104);
    key.SetSaltSize(32);
    key.SetMGFAlgorithm(vr::ALG_MGF1);
    key.SetTrailerField(1);
    key.SetStrLabel(u"lbl");
    EXPECT_EQ(key.GetHashAlgorithm(), 0x7104);
    EXPECT_EQ(key.GetSaltSize(), 32);
    EXPECT_EQ(key.GetMGFAlgorithm(), vr::ALG_MGF1);
    EXPECT_EQ(key.GetStrLabel(), String(u"lbl"));

    vr::TVrRSAPSSAlgorithmIdentifier pss;
    key.SaveParameters(&pss);
    EXPECT_EQ(pss.FHashAlgorithm, 0x7104);
    EXPECT_EQ(pss.FMGFHashAlgorithm, 0x7104);
    EXPECT_EQ(pss.FSaltSize, 32);
    pss.FSaltSize = 48;
    key.LoadParameters(&pss);
    EXPECT_EQ(key.KeyFormat(), TSgRSAKeyFormat::rsaPSS);
    EXPECT_EQ(key.GetSaltSize(), 48);

    vr::TVrRSAOAEPAlgorithmIdentifier oaep;
    key.SaveParameters(&oaep);
    EXPECT_EQ(oaep.FStrLabel, String(u"lbl"));
    key.LoadParameters(&oaep);
    EXPECT_EQ(key.KeyFormat(), TSgRSAKeyFormat::rsaOAEP);

    vr::TVrRSAAlgorithmIdentifier plain;
    key.LoadParameters(&plain);
    EXPECT_EQ(key.KeyFormat(), TSgRSAKeyFormat::rsaPKCS1);
    EXPECT_EQ(MessageOf([&] { key.LoadParameters(nullptr); }), "Invalid key parameters");
}

TEST(RSAKeyMaterialParams, PSSWriteAndRead) {
    struct Case {
        int32_t hash, salt, mgf, trailer;
        const char* der;  // "" = nothing written
    };
    const Case cases[] = {
        {0x7101, 20, 0x201, 1, "3005a203020114"},
        {0x7104, 32, 0x201, 1,
         "3034a00f300d06096086480165030402010500a11c301a06092a864886f70d010108300d06096086480165030402010500a20302012"
         "0"},
        {0x7101, 20, 0x204, 1, ""},
        {0x7101, 20, 0x201, 2, "300aa203020114a303020102"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(TVrRSAKeyMaterial::WritePSSParams(c.hash, c.salt, c.mgf, c.trailer)), c.der);
    }
    int32_t h = 0, s = 0, m = 0, mh = 0, t = 0;
    const Bytes sha256 = FromHex(cases[1].der);
    EXPECT_TRUE(TVrRSAKeyMaterial::ReadPSSParams(sha256.data(), static_cast<int32_t>(sha256.size()), h, s, m, mh, t));
    EXPECT_EQ(h, 0x7104);
    EXPECT_EQ(mh, 0x7104);
    EXPECT_EQ(s, 32);
    EXPECT_EQ(t, 1);
    const Bytes ordered = FromHex("3010a009300706052b0e03021aa203020114");  // [0] then [2]: accepted
    EXPECT_TRUE(TVrRSAKeyMaterial::ReadPSSParams(ordered.data(), static_cast<int32_t>(ordered.size()), h, s, m, mh, t));
    EXPECT_EQ(h, 0x7101);
    const Bytes null{0x05, 0x00};
    EXPECT_TRUE(TVrRSAKeyMaterial::ReadPSSParams(null.data(), 2, h, s, m, mh, t));
    EXPECT_EQ(h, 0x7101);
    EXPECT_EQ(s, 20);
    const char* bad[] = {
        "300aa203020114a00330010",               // unparseable
        "3010a203020114a009300706052b0e03021a",  // [2] before [0]
        "300aa203020114a303020102",              // trailer 2
        "0500"
        "0500",        // two tags
        "3003020114",  // not a context tag
    };
    for (const char* b : bad) {
        const Bytes in = FromHex(b);
        EXPECT_FALSE(TVrRSAKeyMaterial::ReadPSSParams(in.data(), static_cast<int32_t>(in.size()), h, s, m, mh, t)) << b;
    }
}

TEST(RSAKeyMaterialParams, OAEPWriteAndRead) {
    EXPECT_EQ(Hex(TVrRSAKeyMaterial::WriteOAEPParams(0x7101, 0x7101, u"")), "0500");
    const Bytes withLabel = TVrRSAKeyMaterial::WriteOAEPParams(0x7101, 0x7104, u"ab");
    EXPECT_EQ(Hex(withLabel), "3013a211300f06092a864886f70d01010904026162");
    // The label form checked against openssl's parser.
    WriteFile(Path("oaep.der"), withLabel);
    std::string out;
    ASSERT_EQ(RunCmd("openssl asn1parse -inform DER -in " + Path("oaep.der"), &out), 0) << out;
    EXPECT_NE(out.find(":pSpecified"), std::string::npos) << out;
    EXPECT_NE(out.find("OCTET STRING      :ab"), std::string::npos) << out;
    int32_t h = 0, mh = 0;
    String label;
    EXPECT_TRUE(
        TVrRSAKeyMaterial::ReadOAEPParams(withLabel.data(), static_cast<int32_t>(withLabel.size()), h, mh, label));
    EXPECT_EQ(label, String(u"ab"));
    EXPECT_EQ(h, 0x7101);
    const Bytes sha256 = TVrRSAKeyMaterial::WriteOAEPParams(0x7104, 0x7104, u"");
    EXPECT_TRUE(TVrRSAKeyMaterial::ReadOAEPParams(sha256.data(), static_cast<int32_t>(sha256.size()), h, mh, label));
    EXPECT_EQ(h, 0x7104);
    EXPECT_EQ(mh, 0x7104);
    EXPECT_TRUE(label.empty());
    const Bytes null{0x05, 0x00};
    EXPECT_TRUE(TVrRSAKeyMaterial::ReadOAEPParams(null.data(), 2, h, mh, label));
    EXPECT_EQ(h, 0x7101);
}

namespace {

Bytes Openssl(const std::string& args, const std::string& outName) {
    std::string out;
    EXPECT_EQ(RunCmd("openssl " + args + " -out " + Path(outName), &out), 0) << args << "\n" << out;
    return ReadFile(Path(outName));
}

}  // namespace

TEST(RSAKeyMaterialFormats, LoadsPemAndPkcs8FromOpenssl) {
    const OpensslKey& k = Key1024();
    const std::string pem = Path("k.pem");
    struct Case {
        std::string args;
        const char16_t* pass;
        bool pkcs8;
    };
    const Case cases[] = {
        {"rsa -in " + pem + " -traditional", u"", false},
        {"rsa -in " + pem + " -traditional -des3 -passout pass:secret", u"secret", false},
        {"rsa -in " + pem + " -traditional -aes128 -passout pass:secret", u"secret", false},
        {"pkcs8 -topk8 -nocrypt -in " + pem, u"", true},
        {"pkcs8 -topk8 -nocrypt -outform DER -in " + pem, u"", true},
        {"pkcs8 -topk8 -v2 des3 -v2prf hmacWithSHA1 -passout pass:pw -in " + pem, u"pw", true},
        {"pkcs8 -topk8 -v2 des3 -v2prf hmacWithSHA1 -passout pass:pw -outform DER -in " + pem, u"pw", true},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Bytes in = Openssl(c.args, "in" + std::to_string(i++));
        TVrRSAKeyMaterial key(Provider());
        key.SetPassphrase(c.pass);
        key.LoadSecret(in.data(), static_cast<int32_t>(in.size()));
        EXPECT_EQ(key.StoreFormat(), c.pkcs8 ? vr::TSgKeyStoreFormat::ksfPKCS8 : vr::TSgKeyStoreFormat::ksfRaw);
        EXPECT_EQ(StripZeros(key.GetPrivateExponent()), StripZeros(k.parts.at("privateExponent")));
        key.SetStoreFormat(vr::TSgKeyStoreFormat::ksfRaw);
        EXPECT_EQ(SaveSecretBytes(key), k.priv);
    }
    // Public keys as PEM.
    const Bytes pubPem = Openssl("rsa -in " + pem + " -pubout", "pub.pem");
    TVrRSAKeyMaterial pub(Provider());
    pub.LoadPublic(pubPem.data(), static_cast<int32_t>(pubPem.size()));
    EXPECT_EQ(SavePublicBytes(pub), k.spki);
}

TEST(RSAKeyMaterialFormats, WrongPassphraseAndForeignKeys) {
    const std::string pem = Path("k.pem");
    Key1024();
    const Bytes trad = Openssl("rsa -in " + pem + " -traditional -des3 -passout pass:secret", "wp1.pem");
    const Bytes p8 = Openssl("pkcs8 -topk8 -v2 des3 -v2prf hmacWithSHA1 -passout pass:pw -in " + pem, "wp2.pem");
    for (const Bytes* b : {&trad, &p8}) {
        TVrRSAKeyMaterial key(Provider());
        key.SetPassphrase(u"wrong");
        EXPECT_THROW(key.LoadSecret(b->data(), static_cast<int32_t>(b->size())), vr::EVozavaRavazudeError);
        EXPECT_FALSE(key.SecretKey());
    }
    Openssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256", "ec.pem");
    const Bytes ec = Openssl("pkcs8 -topk8 -nocrypt -outform DER -in " + Path("ec.pem"), "ec.p8");
    TVrRSAKeyMaterial key(Provider());
    EXPECT_EQ(MessageOf([&] { key.LoadSecret(ec.data(), static_cast<int32_t>(ec.size())); }),
              "Unsupported algorithm: 1.2.840.10045.2.1");
}

TEST(RSAKeyMaterialFormats, WritesPemAndPkcs8ThatOpensslReads) {
    const OpensslKey& k = Key1024();
    TVrRSAKeyMaterial key(Provider());
    key.LoadSecret(k.priv.data(), static_cast<int32_t>(k.priv.size()));
    std::string out;

    // PKCS#8 PrivateKeyInfo without a pass phrase: byte-identical to openssl's.
    key.SetStoreFormat(vr::TSgKeyStoreFormat::ksfPKCS8);
    const Bytes p8 = Openssl("pkcs8 -topk8 -nocrypt -outform DER -in " + Path("k.pem"), "ref.p8");
    EXPECT_EQ(SaveSecretBytes(key), p8);

    // EncryptedPrivateKeyInfo with a pass phrase: openssl decrypts it to the same key.
    key.SetPassphrase(u"pw");
    WriteFile(Path("ours.p8"), SaveSecretBytes(key));
    ASSERT_EQ(RunCmd("openssl pkcs8 -inform DER -in " + Path("ours.p8") +
                         " -passin pass:pw -traditional -outform DER -out " + Path("ours_p8.der"),
                     &out),
              0)
        << out;
    EXPECT_EQ(ReadFile(Path("ours_p8.der")), k.priv);

    // Traditional encrypted PEM.
    key.SetStoreFormat(vr::TSgKeyStoreFormat::ksfRaw);
    key.SetPEMEncode(true);
    const Bytes pem = SaveSecretBytes(key);
    EXPECT_EQ(std::string(pem.begin(), pem.begin() + 31), "-----BEGIN RSA PRIVATE KEY-----");
    WriteFile(Path("ours.pem"), pem);
    ASSERT_EQ(RunCmd("openssl rsa -in " + Path("ours.pem") + " -passin pass:pw -traditional -outform DER -out " +
                         Path("ours_pem.der"),
                     &out),
              0)
        << out;
    EXPECT_EQ(ReadFile(Path("ours_pem.der")), k.priv);

    // PEM public key.
    WriteFile(Path("ours_pub.pem"), SavePublicBytes(key));
    ASSERT_EQ(
        RunCmd("openssl rsa -pubin -in " + Path("ours_pub.pem") + " -outform DER -out " + Path("ours_pub2.der"), &out),
        0)
        << out;
    EXPECT_EQ(ReadFile(Path("ours_pub2.der")), k.spki);
    int32_t size = 1;
    uint8_t b = 0;
    EXPECT_EQ(MessageOf([&] { key.SavePublic(&b, size); }), "Output buffer is too small");
}

TEST(RSAKeyMaterialFormats, EncryptedPkcs8InsideEncryptedPemRoundTrips) {
    const OpensslKey& k = Key1024();
    TVrRSAKeyMaterial key(Provider());
    key.LoadSecret(k.priv.data(), static_cast<int32_t>(k.priv.size()));
    key.SetKeyFormat(TSgRSAKeyFormat::rsaPSS);
    key.SetHashAlgorithm(0x7104);
    key.SetSaltSize(32);
    key.SetStoreFormat(vr::TSgKeyStoreFormat::ksfPKCS8);
    key.SetPassphrase(u"two layers");
    key.SetPEMEncode(true);
    const Bytes text = SaveSecretBytes(key);
    const std::string s(text.begin(), text.end());
    EXPECT_NE(s.find("-----BEGIN RSA PRIVATE KEY-----"), std::string::npos);
    EXPECT_NE(s.find("Proc-Type: 4,ENCRYPTED"), std::string::npos);

    TVrRSAKeyMaterial back(Provider());
    back.SetPassphrase(u"two layers");
    back.LoadSecret(text.data(), static_cast<int32_t>(text.size()));
    EXPECT_EQ(back.StoreFormat(), vr::TSgKeyStoreFormat::ksfPKCS8);
    EXPECT_EQ(back.KeyFormat(), TSgRSAKeyFormat::rsaPSS);
    EXPECT_EQ(back.GetHashAlgorithm(), 0x7104);
    EXPECT_EQ(back.GetSaltSize(), 32);
    back.SetStoreFormat(vr::TSgKeyStoreFormat::ksfRaw);
    EXPECT_EQ(SaveSecretBytes(back), k.priv);
}

// RSA-PSS keys that openssl makes, without and with restrictions: the key, its PSS parameters and the
// key format come in; a signature made with the key's own settings passes openssl's check, which
// enforces the restrictions (a salt shorter than the restricted one is refused there). MGF1 runs over
// the message hash, so the restricted keys name that hash for MGF1 too.
TEST(RSAKeyMaterialFormats, LoadsOpensslRsaPssKeysWithTheirParameters) {
    const struct {
        const char* name;
        std::string opts;
        const char* form;
        int32_t hash;
        int32_t salt;
        const char* md;
    } cases[] = {
        {"unrestricted", "", "PEM", vr::ALG_SHA1, 20, "sha1"},
        {"sha256-32",
         "-pkeyopt rsa_pss_keygen_md:sha256 -pkeyopt rsa_pss_keygen_mgf1_md:sha256 "
         "-pkeyopt rsa_pss_keygen_saltlen:32",
         "DER", vr::ALG_SHA256, 32, "sha256"},
        {"sha512-48",
         "-pkeyopt rsa_pss_keygen_md:sha512 -pkeyopt rsa_pss_keygen_mgf1_md:sha512 "
         "-pkeyopt rsa_pss_keygen_saltlen:48",
         "PEM", vr::ALG_SHA512, 48, "sha512"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pem = Path(std::string("pss-") + c.name + ".pem");
        ASSERT_EQ(RunCmd("openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024 " + c.opts + " -out " + pem),
                  0);
        const Bytes in = Openssl(std::string("pkey -in ") + pem + " -outform " + c.form, std::string(c.name) + ".in");
        const Bytes pkcs1 = Openssl("rsa -in " + pem + " -traditional -outform DER", std::string(c.name) + ".p1");
        TVrRSAKeyMaterial key(Provider());
        key.LoadSecret(in.data(), static_cast<int32_t>(in.size()));
        EXPECT_EQ(key.KeyFormat(), TSgRSAKeyFormat::rsaPSS);
        EXPECT_EQ(key.StoreFormat(), vr::TSgKeyStoreFormat::ksfPKCS8);
        EXPECT_EQ(key.GetHashAlgorithm(), c.hash);
        EXPECT_EQ(key.GetSaltSize(), c.salt);
        key.SetStoreFormat(vr::TSgKeyStoreFormat::ksfRaw);
        EXPECT_EQ(SaveSecretBytes(key), pkcs1);

        const std::string data = Path("pss-data.bin");
        WriteFile(data, Bytes{'f', 'a', 'c', 't', 'u', 'r', 'a'});
        const std::string digest = Path("pss-digest.bin");
        ASSERT_EQ(RunCmd(std::string("openssl dgst -") + c.md + " -binary -out " + digest + " " + data), 0);
        const Bytes h = ReadFile(digest);
        vr::TVrRSAPublicKeyCrypto signer(vr::CERT_ALG_RSA_PSS,
                                         static_cast<vr::TVrCustomCryptoProviderManager*>(nullptr), nullptr);
        signer.SetKeyMaterial(&key);
        signer.SetInputIsHash(true);
        int32_t size = 0;
        signer.SignDetached(h.data(), static_cast<int32_t>(h.size()), nullptr, size);
        Bytes sig(static_cast<size_t>(size));
        signer.SignDetached(h.data(), static_cast<int32_t>(h.size()), sig.data(), size);
        WriteFile(Path("pss-key.sig"), sig);
        std::string out;
        EXPECT_EQ(RunCmd("openssl pkeyutl -verify -inkey " + pem + " -pkeyopt rsa_padding_mode:pss -pkeyopt digest:" +
                             c.md + " -pkeyopt rsa_pss_saltlen:" + std::to_string(c.salt) + " -in " + digest +
                             " -sigfile " + Path("pss-key.sig"),
                         &out),
                  0)
            << out;
    }
}

// openssl makes no RSA-OAEP keys: the PrivateKeyInfo is built here around an openssl key, with the OAEP
// parameters an openssl CMS recipient carries (SHA-256, MGF1 with SHA-256, the label "lbl").
TEST(RSAKeyMaterialFormats, LoadsRsaOaepPkcs8WithItsParameters) {
    const OpensslKey& k = Key1024();
    auto der = [](uint8_t tag, const Bytes& content) {
        Bytes out{tag};
        const size_t n = content.size();
        if (n < 0x80) {
            out.push_back(uint8_t(n));
        } else {
            out.insert(out.end(), {0x82, uint8_t(n >> 8), uint8_t(n)});
        }
        out.insert(out.end(), content.begin(), content.end());
        return out;
    };
    const Bytes oaepOid = FromHex("06092a864886f70d010107");
    const Bytes params = FromHex(
        "303fa00d300b0609608648016503040201a11a301806092a864886f70d010108300b0609608648016503040201"
        "a212301006092a864886f70d01010904036c626c");
    Bytes algId = oaepOid;
    algId.insert(algId.end(), params.begin(), params.end());
    Bytes body = FromHex("020100");
    const Bytes a = der(0x30, algId), o = der(0x04, k.priv);
    body.insert(body.end(), a.begin(), a.end());
    body.insert(body.end(), o.begin(), o.end());
    const Bytes pkcs8 = der(0x30, body);
    WriteFile(Path("oaep.p8"), pkcs8);
    std::string parsed;
    ASSERT_EQ(RunCmd("openssl asn1parse -inform DER -in " + Path("oaep.p8"), &parsed), 0);
    ASSERT_NE(parsed.find(":rsaesOaep"), std::string::npos) << parsed;

    TVrRSAKeyMaterial key(Provider());
    key.LoadSecret(pkcs8.data(), static_cast<int32_t>(pkcs8.size()));
    EXPECT_EQ(key.KeyFormat(), TSgRSAKeyFormat::rsaOAEP);
    EXPECT_EQ(key.StoreFormat(), vr::TSgKeyStoreFormat::ksfPKCS8);
    EXPECT_EQ(key.GetHashAlgorithm(), vr::ALG_SHA256);
    EXPECT_EQ(key.GetStrLabel(), String(u"lbl"));
    // Saved again as PKCS#8 it carries the same scheme, as openssl reads it.
    WriteFile(Path("oaep-saved.p8"), SaveSecretBytes(key));
    ASSERT_EQ(RunCmd("openssl asn1parse -inform DER -in " + Path("oaep-saved.p8"), &parsed), 0);
    for (const char* part : {":rsaesOaep", ":sha256", ":mgf1", ":pSpecified", ":lbl"}) {
        EXPECT_NE(parsed.find(part), std::string::npos) << part << "\n" << parsed;
    }
    key.SetStoreFormat(vr::TSgKeyStoreFormat::ksfRaw);
    EXPECT_EQ(SaveSecretBytes(key), k.priv);
}

TEST(RSAKeyMaterial, BackgroundGenerationGivesAUsableKey) {
    TVrRSAKeyMaterial key(Provider());
    key.BeginGenerate(512);
    key.EndGenerate();
    EXPECT_FALSE(key.Busy());
    ASSERT_TRUE(key.SecretKey());
    EXPECT_EQ(key.Bits(), 512);
    WriteFile(Path("bg.der"), SaveSecretBytes(key));
    std::string out;
    EXPECT_EQ(RunCmd("openssl rsa -inform DER -in " + Path("bg.der") + " -check -noout", &out), 0) << out;
}

TEST(RSAKeyMaterial, DefaultsAfterConstruction) {
    TVrRSAKeyMaterial key;
    ASSERT_NE(key.ProviderKey(), nullptr);
    EXPECT_NE(key.CryptoProvider(), nullptr);
    EXPECT_EQ(key.Algorithm(), vr::ALG_PK_RSA);
    EXPECT_FALSE(key.PublicKey());
    EXPECT_FALSE(key.SecretKey());
    EXPECT_FALSE(key.PEMEncode());
    EXPECT_EQ(key.KeyFormat(), TSgRSAKeyFormat::rsaPKCS1);
    EXPECT_EQ(key.StoreFormat(), vr::TSgKeyStoreFormat::ksfRaw);
    EXPECT_TRUE(key.Passphrase().empty());
    EXPECT_TRUE(key.SaveToXML(true).empty());
}

TEST(RSAKeyMaterial, ThreeValueKeyFromXml) {
    const OpensslKey& k = Key1024();
    auto b64 = [&](const char* part) {
        return U16(PythonB64(k.parts.at(part)));
    };
    const String xml = u"<RSAKeyValue><Modulus>" + b64("modulus") + u"</Modulus><Exponent>" + b64("publicExponent") +
                       u"</Exponent><D>" + b64("privateExponent") + u"</D></RSAKeyValue>";
    TVrRSAKeyMaterial key(Provider());
    key.LoadFromXML(xml);
    EXPECT_TRUE(key.SecretKey());
    EXPECT_EQ(key.SaveToXML(true), xml);  // no CRT values to write
    // The blob is SEQUENCE { 0, n, e, d } as openssl parses it.
    WriteFile(Path("short.der"), SaveSecretBytes(key));
    std::string out;
    ASSERT_EQ(RunCmd("openssl asn1parse -inform DER -in " + Path("short.der"), &out), 0) << out;
    size_t integers = 0;
    for (size_t pos = out.find("INTEGER"); pos != std::string::npos; pos = out.find("INTEGER", pos + 1)) {
        ++integers;
    }
    EXPECT_EQ(integers, 4u) << out;
    std::string d = Hex(StripZeros(k.parts.at("privateExponent")));
    for (char& c : d) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_NE(out.find(":" + d), std::string::npos) << out;  // asn1parse prints INTEGERs in upper-case hex
}
