// AlgorithmIdentifier families: structures taken from certificates and keys that openssl makes must load
// into the right class and write back byte for byte; hand-made DER covers the refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "signing/crypto/formats/algorithm_identifier.h"
#include "signing/crypto/formats/algorithm_identifier_keys.h"
#include "signing/foundation/asn1/asn1_tags.h"
#include "signing/foundation/asn1/oids.h"
#include "support/peer_files.h"

using namespace vxtest;
using vr::ByteArray;
using vr::TVrAlgorithmIdentifier;

namespace {

// The exact bytes of the element reached by the path of child indexes from the top of a DER file.
Bytes Element(const Bytes& der, std::initializer_list<int> path) {
    vr::TVrASN1ConstrainedTag root;
    EXPECT_TRUE(root.LoadFromBuffer(der.data(), int32_t(der.size())));
    vr::TVrASN1CustomTag* t = &root;
    // The root stands above the file's own elements, so the first index, 0, picks the outer
    // SEQUENCE. In a version 3 certificate {0, 0, 6, 0} then goes to the to-be-signed part, to its
    // field 6, the subject public key info (version is field 0), and to the algorithm in it.
    for (int i : path) {
        EXPECT_TRUE(t->GetConstrained());
        t = static_cast<vr::TVrASN1ConstrainedTag*>(t)->GetField(i);
        // ASSERT macros need a function returning void, so the failure is recorded here and the
        // walk stopped by hand; the caller then gets empty bytes.
        EXPECT_NE(nullptr, t);
        if (t == nullptr) {
            return {};
        }
    }
    // Offsets count from the start of the whole buffer, whatever the depth, and the size has to
    // cover the element's header too, because callers load the slice as a complete
    // AlgorithmIdentifier.
    return Bytes(der.begin() + t->TagOffset(), der.begin() + t->TagOffset() + t->TagSize());
}

// The output options are appended to the end of the command, so in a pipeline they reach the last
// program. That one must accept -outform and -out, which is why key generation is piped into
// openssl pkey. Each name is a file in the shared scratch folder.
Bytes PemToDer(const std::string& cmd, const std::string& name) {
    const std::string f = Path(name);
    EXPECT_EQ(0, RunCmd(cmd + " -outform DER -out " + f));
    return ReadFile(f);
}

// Gives the text of openssl's own parser, a view independent of the classes under test. The
// scratch file has a fixed name and is overwritten on each call; only the returned text is kept.
std::string Asn1Parse(const Bytes& der) {
    const std::string f = Path("algid.der");
    WriteFile(f, der);
    std::string out;
    EXPECT_EQ(0, RunCmd("openssl asn1parse -inform DER -i -in " + f, &out));
    return out;
}

// The key is generated at once, but the certificate command is only returned, not run. Callers
// append the digest and signature options and hand it to PemToDer. The name keeps the key files of
// different certificates apart.
std::string Cert(const std::string& keyCmd, const std::string& name, const std::string& signOpts) {
    const std::string key = Path(name + ".key.pem");
    EXPECT_EQ(0, RunCmd(keyCmd + " -out " + key));
    return "openssl req -x509 -new -key " + key + " -subj /CN=Prueba -days 2 " + signOpts;
}

// Loads, checks the class and the openssl view, and writes the same bytes back.
std::unique_ptr<TVrAlgorithmIdentifier> RoundTrip(const Bytes& der, const char* opensslName) {
    auto id = TVrAlgorithmIdentifier::CreateFromBuffer(der.data(), int32_t(der.size()));
    // Byte equality is stricter than equal fields: it also catches a parameter that is dropped,
    // added or encoded in another form on the way back.
    EXPECT_EQ(Hex(der), Hex(id->SaveToBytes()));
    EXPECT_TRUE(id->Equals(id->Clone().get()));
    const std::string parsed = Asn1Parse(id->SaveToBytes());
    EXPECT_NE(std::string::npos, parsed.find(opensslName)) << parsed;
    return id;
}

}  // namespace

TEST(AlgorithmIdentifierPeer, RSAAndPSSFromOpenSSLCertificates) {
    const Bytes cert = PemToDer(Cert("openssl genrsa -traditional", "rsa", "") + " -sha256", "rsa.cert.der");
    // Path {0, 1} is the signatureAlgorithm that follows the to-be-signed part of the certificate.
    auto sig = RoundTrip(Element(cert, {0, 1}), "sha256WithRSAEncryption");
    ASSERT_NE(nullptr, dynamic_cast<vr::TVrRSAAlgorithmIdentifier*>(sig.get()));
    EXPECT_EQ(vr::CERT_ALG_SHA256_RSA, sig->Algorithm());
    EXPECT_EQ(vr::ALG_SHA256, sig->GetSignatureHashAlgorithm());
    EXPECT_FALSE(sig->GetIsPublicKeyAlgorithm());
    // The same class serves both roles. With the bare rsaEncryption identifier it describes a key
    // and names no hash, while sha256WithRSAEncryption above is a signature algorithm and not a
    // key algorithm.
    auto key = RoundTrip(Element(cert, {0, 0, 6, 0}), "rsaEncryption");
    EXPECT_TRUE(key->GetIsPublicKeyAlgorithm());
    EXPECT_EQ(vr::ALG_UNKNOWN, key->GetSignatureHashAlgorithm());

    const Bytes pssCert =
        PemToDer(Cert("openssl genrsa -traditional", "rsa2", "") +
                     " -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -sigopt rsa_mgf1_md:sha256",
                 "pss.cert.der");
    auto pss = RoundTrip(Element(pssCert, {0, 1}), "rsassaPss");
    auto* p = dynamic_cast<vr::TVrRSAPSSAlgorithmIdentifier*>(pss.get());
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(vr::ALG_SHA256, p->FHashAlgorithm);
    EXPECT_EQ(vr::ALG_SHA256, p->FMGFHashAlgorithm);
    EXPECT_EQ(32, p->FSaltSize);
    // The trailer field has the default value 1, which DER leaves out, so this value must come
    // from the object and not from the input.
    EXPECT_EQ(1, p->FTrailerField);
    // Cloning goes through the base class pointer, so the copy has to keep both its concrete class
    // and its parameters. A salt of 32 differs from the standard default of 20, so a copy with
    // default values would show.
    auto copy = pss->Clone();
    auto* c = dynamic_cast<vr::TVrRSAPSSAlgorithmIdentifier*>(copy.get());
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(32, c->FSaltSize);

    // A PSS key whose parameters name SHA-256 for the message and leave MGF1 at SHA-1.
    const Bytes pssKey = PemToDer(
        "openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024 "
        "-pkeyopt rsa_pss_keygen_md:sha256 -pkeyopt rsa_pss_keygen_saltlen:32 | "
        "openssl pkey -pubout",
        "psskey.der");
    // This file is a bare public key structure and not a certificate, so the algorithm is the
    // first child of the outer SEQUENCE.
    auto kp = RoundTrip(Element(pssKey, {0, 0}), "rsassaPss");
    auto* kpp = dynamic_cast<vr::TVrRSAPSSAlgorithmIdentifier*>(kp.get());
    ASSERT_NE(nullptr, kpp);
    EXPECT_EQ(vr::ALG_SHA256, kpp->FHashAlgorithm);
    EXPECT_EQ(vr::ALG_SHA1, kpp->FMGFHashAlgorithm);
}

TEST(AlgorithmIdentifierPeer, DSAECAndDHFromOpenSSL) {
    const std::string dsap = Path("dsap.pem");
    ASSERT_EQ(0, RunCmd("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out " + dsap));
    const Bytes dsaCert = PemToDer(Cert("openssl genpkey -paramfile " + dsap, "dsa", "") + " -sha256", "dsa.cert.der");
    auto dsaSig = RoundTrip(Element(dsaCert, {0, 1}), "dsa_with_SHA256");
    EXPECT_TRUE(dsaSig->GetIsSignatureAlgorithm());
    EXPECT_EQ(vr::ALG_SHA256, dsaSig->GetSignatureHashAlgorithm());
    // The colon is what asn1parse prints before a value, so the match is tied to the start of the
    // object's name.
    auto dsaKey = RoundTrip(Element(dsaCert, {0, 0, 6, 0}), ":dsa");
    auto* d = dynamic_cast<vr::TVrDSAAlgorithmIdentifier*>(dsaKey.get());
    ASSERT_NE(nullptr, d);
    EXPECT_TRUE(d->GetIsPublicKeyAlgorithm());
    // A 1024-bit prime has its top bit set, so its DER INTEGER takes 129 bytes with a leading
    // zero; 128 remain here.
    EXPECT_EQ(128u, d->FP.size());  // sign byte dropped
    // The command fixes only the length of p, so q may come out with 160 or 224 bits, which is 20
    // or 28 bytes.
    EXPECT_TRUE(d->FQ.size() == 20u || d->FQ.size() == 28u) << d->FQ.size();

    const Bytes ecCert = PemToDer(
        Cert("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256", "ec", "") + " -sha384", "ec.cert.der");
    auto ecSig = RoundTrip(Element(ecCert, {0, 1}), "ecdsa-with-SHA384");
    EXPECT_EQ(vr::ALG_SHA384, ecSig->GetSignatureHashAlgorithm());
    // The text looked for is the curve, which sits in the parameters, so this also shows that they
    // were written and not just the key algorithm.
    auto ecKey = RoundTrip(Element(ecCert, {0, 0, 6, 0}), "prime256v1");
    auto* e = dynamic_cast<vr::TVrECAlgorithmIdentifier*>(ecKey.get());
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(Hex(vr::OID_EC_PRIME256V1), Hex(e->FCurve));

    // An explicit P-256: the fields come out, and without the hash element it writes back unchanged.
    const Bytes ecx = PemToDer(
        "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 "
        "-pkeyopt ec_param_enc:explicit | openssl pkey -pubout",
        "ecx.der");
    const Bytes ecxAlg = Element(ecx, {0, 0});
    // RoundTrip does not fit here, since it would compare the bytes before the hash field is
    // cleared below.
    auto x = TVrAlgorithmIdentifier::CreateFromBuffer(ecxAlg.data(), int32_t(ecxAlg.size()));
    auto* ex = dynamic_cast<vr::TVrECAlgorithmIdentifier*>(x.get());
    ASSERT_NE(nullptr, ex);
    EXPECT_TRUE(ex->FSpecifiedCurve);
    EXPECT_EQ(vr::kECFieldPrime, ex->FFieldType);
    // Both numbers start with ff, so each DER INTEGER has 33 bytes with its leading zero; the
    // fields hold the 32 significant ones.
    EXPECT_EQ("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff", Hex(ex->FP));
    EXPECT_EQ("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551", Hex(ex->FN));
    EXPECT_EQ(1, ex->FH);
    EXPECT_EQ(21u, ex->FSeed.size());  // unused-bits octet and the 20-byte seed
    // With ALG_UNKNOWN the writer leaves out the optional hash element of the curve parameters, as
    // openssl does. This must come before SaveToBytes for the bytes to agree.
    ex->FHashAlgorithm = vr::ALG_UNKNOWN;
    EXPECT_EQ(Hex(ecxAlg), Hex(ex->SaveToBytes()));

    const std::string dhp = Path("dhx.pem");
    ASSERT_EQ(0, RunCmd("openssl genpkey -genparam -algorithm DHX -pkeyopt dh_rfc5114:2 -out " + dhp));
    const Bytes dh = PemToDer("openssl genpkey -paramfile " + dhp + " | openssl pkey -pubout", "dh.der");
    auto dhId = RoundTrip(Element(dh, {0, 0}), "X9.42 DH");
    auto* h = dynamic_cast<vr::TVrDHAlgorithmIdentifier*>(dhId.get());
    ASSERT_NE(nullptr, h);
    // Group 2 of RFC 5114 has a 2048-bit p and a 224-bit q, hence 256 and 28 bytes.
    EXPECT_EQ(256u, h->FP.size());
    EXPECT_EQ(28u, h->FQ.size());
}

namespace {

Bytes D(const std::string& hex) { return FromHex(hex); }

// Gives the message of the refusal, or an empty string when the bytes both load and can be written
// again. Only the identifier error is caught; another exception type leaves the helper and fails
// the test.
std::string ErrorOf(const Bytes& der) {
    try {
        auto id = TVrAlgorithmIdentifier::CreateFromBuffer(der.data(), int32_t(der.size()));
        (void)id->SaveToBytes();
    } catch (const vr::EVrAlgorithmIdentifierError& e) {
        const vr::String m = e.Message();
        return std::string(m.begin(), m.end());
    }
    return "";
}

}  // namespace

TEST(AlgorithmIdentifier, ShapesAndParametersRefused) {
    // Both strings are complete OBJECT IDENTIFIER elements of 11 bytes: tag, length 9 and nine
    // content bytes. The SEQUENCE length in a case is 11 plus the parameters, so an INTEGER 020101
    // gives 14, or 300e.
    const std::string sha1Rsa = "06092a864886f70d010105";
    const std::string pss = "06092a864886f70d01010a";
    // PSS parameters are tagged [0] hash, [1] mask function, [2] salt size and [3] trailer, and
    // must come in that order without repeats. Breaking this is reported as invalid, while
    // well-formed values the class does not handle, such as trailer 2, are reported as
    // unsupported.
    struct Case {
        const char* name;
        std::string hex;
        const char* error;  // "" when it loads
    } cases[] = {
        {"rsaEncryption without parameters", "300b06092a864886f70d010101", ""},
        {"RSA with an INTEGER parameter", "300e" + sha1Rsa + "020101", ""},
        {"RSA with a BOOLEAN parameter", "300e" + sha1Rsa + "0101ff", "Invalid algorithm identifier parameters"},
        {"three fields", "300f" + sha1Rsa + "05000500", "Invalid algorithm identifier"},
        {"constructed first field", "30053003020101", "Invalid algorithm identifier"},
        {"unknown identifier", "300606042a030405", "Unknown algorithm identifier"},
        {"PSS with an empty SEQUENCE", "300d" + pss + "3000", ""},
        {"PSS [2] before [0]",
         "301c" + pss +
             "300fa203020120a00830060604"
             "2b0e0302",
         "Invalid algorithm identifier parameters"},
        {"PSS two [0]",
         "301e" + pss +
             "3011a0073005"
             "06032b0e03"
             "a0063004"
             "06022b0e",
         "Invalid algorithm identifier parameters"},
        {"PSS trailer 2", "3012" + pss + "3005a303020102", "Unsupported algorithm parameters"},
        {"PSS MGF other than MGF1",
         "3021" + pss +
             "3014a1123010"
             "06092a864886f70d010109"
             "3003060100",
         "Unsupported algorithm parameters"},
        {"DSA signature with a SEQUENCE", "300b06072a8648ce3804033000", "Invalid algorithm identifier parameters"},
        {"DSA signature with NULL", "300b06072a8648ce3804030500", ""},
        {"DH without parameters", "300906072a8648ce3e0201", "Invalid algorithm identifier parameters"},
        {"EC explicit version 4",
         "3017"
         "06072a8648ce3d0201"
         "300c"
         "020104"
         "3000"
         "3000"
         "0400"
         "020101",
         "Invalid algorithm identifier parameters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error, ErrorOf(D(c.hex)));
    }
    // rsaEncryption gains its NULL when written back; a DSA signature stays bare.
    auto rsa = TVrAlgorithmIdentifier::CreateFromBuffer(D(cases[0].hex).data(), 13);
    // The input is 13 bytes with a SEQUENCE length of 0b; the added 0500 raises that length to 0d.
    EXPECT_EQ("300d06092a864886f70d0101010500", Hex(rsa->SaveToBytes()));
    const Bytes dsaBare = D("300906072a8648ce380403");
    auto dsa = TVrAlgorithmIdentifier::CreateFromBuffer(dsaBare.data(), int32_t(dsaBare.size()));
    EXPECT_EQ(Hex(dsaBare), Hex(dsa->SaveToBytes()));
    EXPECT_FALSE(dsa->GetIsPublicKeyAlgorithm());
    EXPECT_EQ(vr::ALG_SHA1, dsa->GetSignatureHashAlgorithm());
}

TEST(AlgorithmIdentifier, WritersAndSetters) {
    vr::TVrRSAAlgorithmIdentifier rsa;
    rsa.SetHashAlgorithm(vr::ALG_SHA256);
    EXPECT_EQ(Hex(vr::OID_SHA256_WITH_RSA), Hex(rsa.AlgorithmOID()));
    EXPECT_EQ(vr::CERT_ALG_SHA256_RSA, rsa.Algorithm());
    // No RSA signature identifier goes with this hash, so the setter falls back to plain
    // rsaEncryption and clears the hash instead of keeping the earlier SHA-256.
    rsa.SetHashAlgorithm(vr::ALG_GOST_R3411_94);
    EXPECT_EQ(Hex(vr::OID_RSA_ENCRYPTION), Hex(rsa.AlgorithmOID()));
    EXPECT_EQ(vr::ALG_UNKNOWN, rsa.FHashAlgorithm);

    vr::TVrRSAPSSAlgorithmIdentifier pss;
    // An untouched object writes NULL as its parameters, not an empty SEQUENCE.
    EXPECT_EQ("300d06092a864886f70d01010a0500", Hex(pss.SaveToBytes()));
    // SHA-1 is the default message hash, so field [0] is left out, while SHA-256 for the mask
    // function has to appear in [1]. The salt field [2] is written although this test never sets a
    // salt size.
    pss.FHashAlgorithm = vr::ALG_SHA1;
    pss.FMGFHashAlgorithm = vr::ALG_SHA256;
    const Bytes onlyMgf = pss.SaveToBytes();
    const std::string parsed = Asn1Parse(onlyMgf);
    EXPECT_EQ(std::string::npos, parsed.find("cont [ 0 ]"));
    EXPECT_NE(std::string::npos, parsed.find("cont [ 1 ]"));
    EXPECT_NE(std::string::npos, parsed.find("cont [ 2 ]"));
    EXPECT_FALSE(pss.Equals(std::make_unique<vr::TVrRSAPSSAlgorithmIdentifier>().get()));
    // The hash of the mask function belongs in FMGFHashAlgorithm, so an identifier that combines
    // the two is refused. Setting the field does nothing by itself; the error comes when saving.
    pss.FMGF = vr::ALG_MGF1_SHA256;
    EXPECT_THROW(pss.SaveToBytes(), vr::EVrAlgorithmIdentifierError);

    vr::TVrRSAOAEPAlgorithmIdentifier oaep;
    oaep.FStrLabel = u"abc";
    const std::string o = Asn1Parse(oaep.SaveToBytes());
    EXPECT_NE(std::string::npos, o.find("cont [ 2 ]"));
    EXPECT_NE(std::string::npos, o.find("OCTET STRING      :abc")) << o;
    // The pointer and the size come from two separate saves, which works because an unchanged
    // object gives the same bytes. The temporary buffer lives until the end of the full
    // expression.
    auto back = TVrAlgorithmIdentifier::CreateFromBuffer(oaep.SaveToBytes().data(), int32_t(oaep.SaveToBytes().size()));
    EXPECT_EQ(u"abc", dynamic_cast<vr::TVrRSAOAEPAlgorithmIdentifier&>(*back).FStrLabel);
    vr::TVrRSAOAEPAlgorithmIdentifier defaults;
    // DER normally omits fields equal to their defaults; this flag makes the writer spell out
    // SHA-1 and MGF1.
    defaults.FWriteDefaults = true;
    const std::string od = Asn1Parse(defaults.SaveToBytes());
    EXPECT_NE(std::string::npos, od.find(":sha1"));
    EXPECT_NE(std::string::npos, od.find(":mgf1"));

    vr::TVrECDSAAlgorithmIdentifier ecdsa;
    EXPECT_EQ(vr::CERT_ALG_ECDSA_SHA1, ecdsa.Algorithm());
    ecdsa.SetHashAlgorithm(vr::ALG_SHA384);
    EXPECT_EQ(Hex(vr::OID_ECDSA_WITH_SHA384), Hex(ecdsa.AlgorithmOID()));
    // Unlike the RSA class, which drops to an unknown hash, this one falls back to SHA-1 in both
    // the identifier and the field.
    ecdsa.SetHashAlgorithm(vr::ALG_MD5);
    EXPECT_EQ(Hex(vr::OID_ECDSA_WITH_SHA1), Hex(ecdsa.AlgorithmOID()));
    EXPECT_EQ(vr::ALG_SHA1, ecdsa.FHashAlgorithm);
    auto spec = TVrAlgorithmIdentifier::CreateByAlgorithmOID(vr::OID_ECDSA_WITH_SPECIFIED);
    auto* s = dynamic_cast<vr::TVrECDSAAlgorithmIdentifier*>(spec.get());
    ASSERT_NE(nullptr, s);
    // This identifier names no hash, so the setter must leave it alone and the choice shows up in
    // the parameters instead.
    s->SetHashAlgorithm(vr::ALG_SHA256);
    EXPECT_EQ(Hex(vr::OID_ECDSA_WITH_SPECIFIED), Hex(s->AlgorithmOID()));
    EXPECT_NE(std::string::npos, Asn1Parse(s->SaveToBytes()).find(":sha256"));
    // Plain-ECDSA identifiers are made by identifier but not read from DER.
    EXPECT_NO_THROW(TVrAlgorithmIdentifier::CreateByAlgorithmOID(vr::OID_PLAIN_ECDSA_SHA256));
    // The SEQUENCE length is the identifier's size plus 2 for its own tag and length. A 10-byte
    // identifier gives 30 0c 06 0a and then its content.
    ByteArray plain{0x30, uint8_t(vr::OID_PLAIN_ECDSA_SHA256.size() + 2), 0x06,
                    uint8_t(vr::OID_PLAIN_ECDSA_SHA256.size())};
    plain.insert(plain.end(), vr::OID_PLAIN_ECDSA_SHA256.begin(), vr::OID_PLAIN_ECDSA_SHA256.end());
    EXPECT_EQ("Unknown algorithm identifier", ErrorOf(plain));

    // GOST R 34.10 with two parameter sets gets the default encryption set and writes three.
    const Bytes gost =
        D("301c"
          "06062a8503020214"
          "3012"
          "06072a8503020220020"
          "6072a850302021e01");
    auto g = TVrAlgorithmIdentifier::CreateFromBuffer(gost.data(), int32_t(gost.size()));
    auto* gg = dynamic_cast<vr::TVrGOST3410AlgorithmIdentifier*>(g.get());
    ASSERT_NE(nullptr, gg);
    EXPECT_EQ(Hex(vr::OID_GOST28147_CRYPTOPRO_A_PARAMSET), Hex(gg->FEncryptionParamSet));
    const std::string gp = Asn1Parse(g->SaveToBytes());
    int objects = 0;
    for (size_t at = gp.find("OBJECT"); at != std::string::npos; at = gp.find("OBJECT", at + 1)) {
        ++objects;
    }
    // One object is the algorithm itself and three are the parameter sets, against three objects
    // in all in the input.
    EXPECT_EQ(4, objects) << gp;

    auto byAlg = TVrAlgorithmIdentifier::CreateByAlgorithm(vr::CERT_ALG_SHA1_RSA);
    EXPECT_EQ("300d06092a864886f70d0101050500", Hex(byAlg->SaveToBytes()));
    // Assigning from an object of another family is refused with an exception and not treated as a
    // partial copy.
    EXPECT_THROW(vr::TVrRSAAlgorithmIdentifier().Assign(&ecdsa), vr::EVrAlgorithmIdentifierError);
}
