// HMAC signatures checked by xmlsec1 with the shared key, and signatures whose raw value is made elsewhere: the
// remote-signing event and the two-step signature, with the key held by python3 cryptography, checked by xmlsec1 with
// the key pinned; a wrong raw value is refused with the signer's public key and never written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <sstream>

#include "signing/xml/xml_utils.h"
#include "signing/xml/xpath/xml_xpath.h"
#include "signing/xmlsig/dsig/xmlsig_hmac.h"
#include "signing/xmlsig/dsig/xmlsig_pss.h"
#include "signing/xmlsig/dsig/xmlsig_signer.h"
#include "signing/xmlsig/xades/xades_signer.h"
#include "xmlsig_test_util.h"

using namespace vr;
using namespace xstest;

namespace {

// The document that the tests here sign. One test replaces the text 121.00 to obtain many
// different digests, so that amount has to remain in it exactly once.
const char* kInvoice =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<fe:Facturae xmlns:fe=\"http://www.facturae.gob.es/formato/Versiones/Facturaev3_2_2.xml\">\n"
    "  <Invoices><Invoice><Total>121.00</Total></Invoice></Invoices>\n"
    "</fe:Facturae>\n";

// Plays the part of the remote key holder: a Python script signs the digest and prints the value
// in hexadecimal. With the default of -1 no salt argument is passed and an RSA key gives a PKCS#1
// v1.5 value. A salt length of 0 is a real PSS choice, hence the comparison with >= 0.
ByteArray SignDigest(const std::string& keyPem, const ByteArray& digest, const char* hash, int pssSalt = -1) {
    const std::string out =
        Shell("/usr/bin/python3 " + std::string(VX_SOURCE_DIR) + "/tests/signing/xmlsig/sign_digest.py " + keyPem +
              " " + vxtest::Hex(vxtest::Bytes(digest.begin(), digest.end())) + " " + hash +
              (pssSalt >= 0 ? " " + std::to_string(pssSalt) : std::string()));
    // Cuts the trailing line feeds, which are not hexadecimal digits. If the script printed
    // nothing, the search gives npos, adding 1 wraps to 0, and the result is an empty value.
    const vxtest::Bytes b = vxtest::FromHex(out.substr(0, out.find_last_not_of("\n") + 1));
    return ByteArray(b.begin(), b.end());
}

// Adds one reference over the whole document with the enveloped transform. The signer's digest
// method and the document must be in their final state by then, because the digest is computed
// here and not when saving.
void AddDocumentReference(TVrXMLSigner& signer, TVrXMLDOMDocument& doc) {
    TVrXMLReference* r = signer.References()->GetReference(signer.References()->Add());
    r->SetURI(u"");
    // The empty URI is what gets written, while the node tells the signer which element to digest.
    r->SetURINode(doc.DocumentElement());
    r->TransformChain()->AddEnvelopedSignatureTransform();
    // Comes last because the digest depends on the URI node and on the transform chain set above.
    signer.UpdateReferencesDigest();
}

// Holds the public half of the key alone. A signer with this data can check a value but not make
// one, so it needs the remote handler or the two-step path.
std::unique_ptr<TVrXMLKeyInfoRSAData> PublicKeyData(const std::string& pubPem) {
    auto data = std::make_unique<TVrXMLKeyInfoRSAData>(true);
    const vxtest::Bytes pub = vxtest::ReadFile(pubPem);
    data->RSAKeyMaterial()->LoadPublic(pub.data(), static_cast<int32_t>(pub.size()));
    // Follows the loading of the key, so that the data object reflects the material it now holds.
    data->Update();
    return data;
}

// The index counts from 0 in document order. A missing element gives "(none)" and an empty one
// gives an empty text, so the tests that expect an empty text also show that the element is there.
String SignatureValueText(TVrXMLDOMDocument& doc, int index) {
    TVrXMLNamespaceMap map;
    map.AddNamespace(u"ds", kXMLDSigNamespaceURI);
    std::unique_ptr<TVrXMLNodeSet> set(SelectNodes(&doc, u"//ds:SignatureValue", &map));
    return index < set->GetCount() ? GetTextFromXMLElement(static_cast<TVrXMLDOMElement*>(set->GetNode(index)))
                                   : u"(none)";
}

// Verifies one chosen signature, for documents that hold more than one. The exit code decides, and
// the output goes to log for the failure message. Restricting the key data to key names makes
// xmlsec1 use the given public key and not one it finds in KeyInfo.
bool XmlsecVerifiesNode(const std::string& file, const std::string& pubPem, const std::string& xpath,
                        std::string* log) {
    int rc = 0;
    *log = Shell("xmlsec1 --verify --enabled-key-data key-name --pubkey-pem " + pubPem + " --node-xpath \"" + xpath +
                     "\" " + file,
                 &rc);
    return rc == 0;
}

// File paths and not key contents, ready to be passed to the command line tools.
struct Keys {
    std::string dsa1024, dsa1024pub, dsa2048, dsa2048pub, ec256, ec256pub;
};

// Generating DSA parameters is slow, so it is done once per process, on the first call, and the
// paths are kept in a static. A test that does not call this pays nothing.
const Keys& OtherKeys() {
    static const Keys k = [] {
        Keys x;
        x.dsa1024 = vxtest::Path("dsa1024.pem");
        x.dsa2048 = vxtest::Path("dsa2048.pem");
        x.ec256 = vxtest::Path("ec256.pem");
        // DSA keys are made in two steps, first the parameters and then a key from them; the &&
        // keeps the second from running on a missing file. A Q of 160 bits gives a signature of 40
        // bytes, which is what the dsa-sha1 case expects.
        Shell(
            "openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -pkeyopt "
            "dsa_paramgen_q_bits:160 -out " +
            vxtest::Path("dsap1.pem") + " 2>/dev/null && openssl genpkey -paramfile " + vxtest::Path("dsap1.pem") +
            " -out " + x.dsa1024);
        // The same with a Q of 256 bits, for a value of 64 bytes.
        Shell(
            "openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -pkeyopt "
            "dsa_paramgen_q_bits:256 -out " +
            vxtest::Path("dsap2.pem") + " 2>/dev/null && openssl genpkey -paramfile " + vxtest::Path("dsap2.pem") +
            " -out " + x.dsa2048);
        Shell("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + x.ec256 + " 2>/dev/null");
        // The pairs hold pointers, so the loop writes the public key paths into x although key and
        // pub themselves are copies.
        for (auto [key, pub] : {std::pair{&x.dsa1024, &x.dsa1024pub}, std::pair{&x.dsa2048, &x.dsa2048pub},
                                std::pair{&x.ec256, &x.ec256pub}}) {
            *pub = *key + ".pub";
            Shell("openssl pkey -in " + *key + " -pubout -out " + *pub);
        }
        return x;
    }();
    return k;
}

}  // namespace

TEST(RemoteSigning, RSAValueFromTheHandlerIsCheckedAndVerifies) {
    auto doc = Load(kInvoice);
    auto keyData = PublicKeyData(PKI().pub);
    // Declared before the signer, which is given a plain pointer to it, so that it is destroyed
    // after the signer.
    TVrXMLSigner signer;
    signer.SetKeyData(keyData.get());
    AddDocumentReference(signer, *doc);
    ByteArray seen;
    // Called while the signature is being saved. It gets the digest of the signed info and has to
    // return the raw value; the digest is kept so that its length can be checked afterwards.
    signer.OnRemoteSign = [&](TVrXMLSigner*, const ByteArray& hash, ByteArray& signedHash) {
        seen = hash;
        signedHash = SignDigest(PKI().key, hash, "sha1");
    };
    signer.SaveEnveloped(doc->DocumentElement());
    // No signature method was set, so the default applies, and its SHA-1 digest has 20 bytes.
    EXPECT_EQ(seen.size(), 20u);
    const std::string out = vxtest::Path("remote-rsa.xml");
    vxtest::WriteText(out, Save(*doc));
    std::string log;
    EXPECT_TRUE(XmlsecVerifies(out, PKI().pub, &log)) << log;
}

// A handler that hands back the RSA value as a bare integer, its leading zero byte dropped: the value is
// written as the k bytes of the modulus's length (a shorter one is no signature to verifiers), and the
// peer verifies the document. About one signature in 256 starts with 00: the digests of 600 documents
// are signed in one run of the peer, again until one does, and the first such one is taken.
TEST(RemoteSigning, RSAValueWithoutItsLeadingZeroIsWrittenAtModulusLength) {
    auto keyData = PublicKeyData(PKI().pub);
    // Puts the number in place of the six characters of the amount. Different numbers give
    // different document digests and with them a different signed info to sign.
    auto invoice = [](int i) {
        std::string text = kInvoice;
        text.replace(text.find("121.00"), 6, std::to_string(i));
        return text;
    };
    // Signs a new document with whatever answer returns and hands the document back. seen is
    // filled before the answer is checked, so the caller has the digest even when the save ends in
    // an exception.
    auto sign = [&](const std::string& text, const std::function<ByteArray(const ByteArray&)>& answer,
                    ByteArray* seen) {
        auto doc = Load(text);
        TVrXMLSigner signer;
        signer.SetKeyData(keyData.get());
        AddDocumentReference(signer, *doc);
        signer.OnRemoteSign = [&](TVrXMLSigner*, const ByteArray& hash, ByteArray& signedHash) {
            if (seen != nullptr) *seen = hash;
            signedHash = answer(hash);
        };
        signer.SaveEnveloped(doc->DocumentElement());
        return doc;
    };
    // One batch of 600 misses a zero byte about one run in ten, and each run's digests differ: batches are
    // drawn until one is found, so six misses in a row (a one-in-a-million run) are needed to fail.
    constexpr int kBatch = 600;
    int found = -1;
    vxtest::Bytes value;
    for (int batch = 0; batch < 6 && found < 0; ++batch) {
        std::string digests;
        // The numbering runs on from batch to batch, 0 to 599 and then 600 to 1199, so that no
        // document is tried twice.
        for (int i = batch * kBatch; i < (batch + 1) * kBatch; ++i) {
            ByteArray hash;
            try {
                // The constant value is no signature and is meant to be refused. This pass just
                // collects the digest, which is why the exception is swallowed and the digest
                // length is checked right after it.
                sign(
                    invoice(i), [](const ByteArray&) { return ByteArray(256, 0x42); }, &hash);
            } catch (const EVrXMLSecurityError&) {
            }
            ASSERT_EQ(hash.size(), 20u);
            // Joins the digests with commas and puts none in front of the first one of the batch,
            // so the script does not see an empty entry.
            digests += (i > batch * kBatch ? "," : "") + vxtest::Hex(vxtest::Bytes(hash.begin(), hash.end()));
        }
        // Signing a whole batch in one run of the script avoids starting Python 600 times.
        const std::string out = Shell("/usr/bin/python3 " + std::string(VX_SOURCE_DIR) +
                                      "/tests/signing/xmlsig/sign_digest.py " + PKI().key + " " + digests + " sha1");
        std::istringstream lines(out);
        std::string line;
        // The script prints one value per digest in the same order, so i is the number of the
        // document the line belongs to. After a hit one more line is read, but the body does not
        // run again, so value keeps the match.
        for (int i = batch * kBatch; std::getline(lines, line) && found < 0; ++i) {
            value = vxtest::FromHex(line);
            if (value.size() == 256 && value[0] == 0) found = i;
        }
    }
    ASSERT_GE(found, 0) << "no signature with a leading zero byte among 3,600";
    // Drops the zero byte and leaves 255, the form a handler would return if it treated the value
    // as an integer.
    const ByteArray bare(value.begin() + 1, value.end());
    // The document with the same number is signed again. This works because both its digest and a
    // PKCS#1 v1.5 value are deterministic, so the value found earlier also fits the new copy.
    auto doc = sign(
        invoice(found), [&](const ByteArray&) { return bare; }, nullptr);
    std::string text = U8(SignatureValueText(*doc, 0));
    // Base64 text may be broken into lines, and the line breaks would spoil the count below.
    text.erase(
        std::remove_if(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
        text.end());
    // 256 bytes make 86 groups of three with the last one padded, and 86 times 4 is 344. The 255
    // bytes as returned would have made 340, so the length shows that the zero byte was put back.
    EXPECT_EQ(text.size(), 344u) << "base64 of 256 bytes";
    const std::string file = vxtest::Path("remote-rsa-short.xml");
    vxtest::WriteText(file, Save(*doc));
    std::string log;
    EXPECT_TRUE(XmlsecVerifies(file, PKI().pub, &log)) << log;
}

// RSA-PSS from the handler: the digest handed over is the one the method's parameters name, the value
// is checked as a PSS signature with the signer's public key, and the peer verifies the document.
TEST(RemoteSigning, PSSValueFromTheHandlerIsCheckedAndVerifies) {
    struct Case {
        const char* what;
        TVrXMLSignatureMethod method;
        bool explicitParams;
        const char* hash;
        int salt;
        bool wrongSalt;  // the handler signs with another salt length: refused
    };
    // The first method fixes its digest and salt by its name. The other two take them from
    // explicit parameters, with a salt of 20 that differs from the 48 bytes of a SHA-384 digest,
    // so a salt length guessed from the digest would not pass.
    const Case cases[] = {
        {"sha256-rsa-MGF1", xsmRSA_PSS_SHA256_MGF1, false, "sha256", 32, false},
        {"rsa-pss, sha384 salt 20", xsmRSA_PSS, true, "sha384", 20, false},
        {"rsa-pss, other salt", xsmRSA_PSS, true, "sha384", 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = Load(kInvoice);
        auto keyData = PublicKeyData(PKI().pub);
        TVrXMLSigner signer;
        signer.SetKeyData(keyData.get());
        signer.SetSignatureMethod(c.method);
        TVrXMLRSAPSSParameters params;
        // Both digests are set, since the digest of the mask does not follow the other one by
        // itself.
        params.DigestMethod = params.MGFDigestMethod = xdmSHA384;
        params.SaltLength = 20;
        // The parameters are filled in for each case but handed over just where the method needs
        // them.
        if (c.explicitParams) signer.SetSignatureMethodParameters(&params);
        AddDocumentReference(signer, *doc);
        ByteArray seen;
        signer.OnRemoteSign = [&](TVrXMLSigner*, const ByteArray& hash, ByteArray& signedHash) {
            seen = hash;
            // One byte more than agreed, 21 instead of 20. The signature is sound in itself and
            // made with the right key, so a check that read the salt length from the value would
            // let it pass.
            signedHash = SignDigest(PKI().key, hash, c.hash, c.wrongSalt ? c.salt + 1 : c.salt);
        };
        if (c.wrongSalt) {
            try {
                signer.SaveEnveloped(doc->DocumentElement());
                ADD_FAILURE() << "a value made with another salt length was written";
            } catch (const EVrXMLSecurityError& e) {
                EXPECT_EQ(e.ErrorCode(), 725785);
            }
            // The Signature element stays in the document after the refusal, with its value empty.
            EXPECT_EQ(SignatureValueText(*doc, 0), u"");
            continue;
        }
        signer.SaveEnveloped(doc->DocumentElement());
        // 32 bytes for SHA-256 and 48 for SHA-384, which shows that the digest handed over follows
        // the parameters and not the default method.
        EXPECT_EQ(seen.size(), std::string(c.hash) == "sha256" ? 32u : 48u);
        const std::string out = vxtest::Path("remote-pss.xml");
        vxtest::WriteText(out, Save(*doc));
        int rc = 0;
        // The script takes the parameters from the document and verifies with them and the public
        // key.
        const std::string log = Shell("/usr/bin/python3 " + std::string(VX_SOURCE_DIR) +
                                          "/tests/signing/xmlsig/verify_dsig_pss.py " + out + " " + PKI().pub,
                                      &rc);
        EXPECT_EQ(rc, 0) << log;
    }
}

TEST(RemoteSigning, WrongValuesFromTheHandlerAreRefusedAndNotWritten) {
    struct Case {
        const char* what;
        std::function<ByteArray(const ByteArray&)> answer;
    };
    const Case cases[] = {
        {"other key's signature",
         [](const ByteArray& h) {
             // The path is resolved when the handler runs. The key file is written below, before
             // the first case starts.
             return SignDigest(vxtest::Path("other-key.pem"), h, "sha1");
         }},
        {"signature of another digest",
         [](const ByteArray& h) {
             // Flips one bit and signs the result with the right key, so the value is a proper
             // signature of that key, but of a digest that is not the one asked for.
             ByteArray other = h;
             other[0] ^= 1;
             return SignDigest(PKI().key, other, "sha1");
         }},
        {"garbage",
         [](const ByteArray&) {
             // Has the right length of 256 bytes, so that a check of the size alone would not be
             // enough to refuse it.
             return ByteArray(256, 0x42);
         }},
        {"nothing",
         [](const ByteArray&) {
             // A handler that returns nothing ends in the same code as one that returns a false
             // value, and not in an empty signature.
             return ByteArray();
         }},
    };
    Shell("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + vxtest::Path("other-key.pem"));
    for (const Case& c : cases) {
        auto doc = Load(kInvoice);
        auto keyData = PublicKeyData(PKI().pub);
        TVrXMLSigner signer;
        signer.SetKeyData(keyData.get());
        AddDocumentReference(signer, *doc);
        signer.OnRemoteSign = [&](TVrXMLSigner*, const ByteArray& hash, ByteArray& signedHash) {
            signedHash = c.answer(hash);
        };
        try {
            signer.SaveEnveloped(doc->DocumentElement());
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const EVrXMLSecurityError& e) {
            EXPECT_EQ(e.ErrorCode(), kXMLErrRawSignatureInvalid) << c.what;
        }
        // Compared with an empty text and not with "(none)": the element was created, but the
        // refused value did not get into it.
        EXPECT_EQ(U8(SignatureValueText(*doc, 0)), "") << c.what;
    }
}

// No key data is set, so the signer has no public key to consult. What it needs to know about the
// key, the size of Q or of the curve's field, comes from RemoteSigningParams.
TEST(RemoteSigning, DSAAndECDSAValuesAreLaidOutAsTwoHalvesAndVerify) {
    const Keys& k = OtherKeys();
    struct Case {
        const char* name;
        TVrXMLSignatureMethod method;
        std::string key, pub;
        const char* hash;
        int32_t dsaQBits, ecBits;
        size_t length;
    };
    // The expected length is twice the size in bytes: 160 bits are 20 bytes, so r and s together
    // take 40, and 256 bits give 64. The size that does not apply to the algorithm is 0.
    const Case cases[] = {
        {"dsa-sha1", xsmDSS, k.dsa1024, k.dsa1024pub, "sha1", 160, 0, 40},
        {"dsa-sha256", xsmDSA_SHA256, k.dsa2048, k.dsa2048pub, "sha256", 256, 0, 64},
        {"ecdsa-sha256", xsmECDSA_SHA256, k.ec256, k.ec256pub, "sha256", 0, 256, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = Load(kInvoice);
        TVrXMLSigner signer;
        signer.SetSignatureMethod(c.method);
        // Set before saving, since the value is laid out as soon as the handler has returned it.
        signer.RemoteSigningParams().DSAQBits = c.dsaQBits;
        signer.RemoteSigningParams().ECDSAFieldBits = c.ecBits;
        AddDocumentReference(signer, *doc);
        signer.OnRemoteSign = [&](TVrXMLSigner*, const ByteArray& hash, ByteArray& signedHash) {
            signedHash = SignDigest(c.key, hash, c.hash);
        };
        signer.SaveEnveloped(doc->DocumentElement());
        // A fixed length also holds when r or s begins with zero bytes, because each half is
        // filled up to the full size.
        EXPECT_EQ(signer.Signature()->SignatureValue()->Value().size(), c.length);
        const std::string out = vxtest::Path(std::string("remote-") + c.name + ".xml");
        vxtest::WriteText(out, Save(*doc));
        std::string log;
        EXPECT_TRUE(XmlsecVerifies(out, c.pub, &log)) << log;
        // The test's RSA key must fail, which shows that xmlsec1 depends on the key it is given.
        EXPECT_FALSE(XmlsecVerifies(out, PKI().pub));
    }
    // Without the size of Q the value cannot be laid out.
    auto doc = Load(kInvoice);
    TVrXMLSigner signer;
    signer.SetSignatureMethod(xsmDSA_SHA256);
    AddDocumentReference(signer, *doc);
    // The handler returns a genuine signature, so the missing size of Q is what makes the save
    // fail.
    signer.OnRemoteSign = [&](TVrXMLSigner*, const ByteArray& hash, ByteArray& signedHash) {
        signedHash = SignDigest(k.dsa2048, hash, "sha256");
    };
    EXPECT_THROW(signer.SaveEnveloped(doc->DocumentElement()), EVrXMLSecurityError);
}

TEST(TwoStepSigning, PreparedStateTravelsAsBytesAndCompletes) {
    // A document that already holds a finished signature: the pending one is the second.
    auto doc = Load(kInvoice);
    {
        // This signature is made locally with the private key. The block ends the life of the
        // signer and its key, and the finished signature in the document is all that remains.
        TVrXMLKeyInfoRSAData keyData;
        // What LoadKey returns lives until the end of this statement, so Assign has to take over
        // what it needs before then.
        keyData.RSAKeyMaterial()->Assign(LoadKey(PKI().key).get());
        TVrXMLSigner first;
        first.SetKeyData(&keyData);
        AddDocumentReference(first, *doc);
        first.SaveEnveloped(doc->DocumentElement());
    }
    // Kept for comparison at the end: completing the second signature must not touch the value of
    // the first.
    const String firstValue = SignatureValueText(*doc, 0);
    auto keyData = PublicKeyData(PKI().pub);
    ByteArray stateBytes;
    {
        TVrXMLSigner signer;
        signer.SetKeyData(keyData.get());
        signer.SetSignatureMethod(xsmRSA_SHA256);
        AddDocumentReference(signer, *doc);
        TVrXMLDOMNode* node = doc->DocumentElement();
        TVrDCParameters pars;
        // The name contains a letter outside ASCII, so that the way through the bytes and back
        // also tests the encoding of the text.
        pars.Add(u"usuario", u"Pérez");
        // Writes the signature into the document with an empty value and returns the digest to be
        // signed, together with the parameters and the additional bytes of the caller.
        std::unique_ptr<TVrDCAsyncState> state(signer.InitiateAsyncSign(&pars, node, ByteArray{1, 2, 3}));
        EXPECT_EQ(U8(state->OperationName), "MainOperation");
        EXPECT_EQ(U8(state->HashAlgorithm), "http://www.w3.org/2001/04/xmlenc#sha256");
        EXPECT_EQ(state->Hash.size(), 32u);
        // From here on the bytes and the document carry everything. The signer and the state
        // object end with this block, so the completion cannot lean on anything kept in memory.
        stateBytes = state->SaveToBytes();
    }
    EXPECT_EQ(U8(SignatureValueText(*doc, 1)), "");
    // Later, elsewhere: the document as saved, the state from its bytes.
    auto later = Load(Save(*doc));
    TVrDCAsyncState state = TVrDCAsyncState::LoadFromBytes(stateBytes);
    EXPECT_EQ(state.AdditionalData, (ByteArray{1, 2, 3}));
    ASSERT_EQ(state.Parameters.Count(), 1);
    // The letter é is two bytes in UTF-8, C3 A9, and comes back as such.
    EXPECT_EQ(U8(state.Parameters.Get(0).second), "P\xC3\xA9rez");
    state.SetResult(SignDigest(PKI().key, state.Hash, "sha256"));
    // A copy with the same digest and settings, in which the response alone is replaced.
    TVrDCAsyncState wrong = state;
    wrong.SetResult(SignDigest(vxtest::Path("other-key.pem"), state.Hash, "sha256"));
    TVrXMLSigner completer;
    try {
        // The false response is tried first and on the same document. The success further down
        // then shows that a refusal leaves the pending signature as it was, ready for another
        // attempt.
        completer.CompleteAsyncSign(later.get(), wrong);
        ADD_FAILURE() << "a wrong response completed the signature";
    } catch (const EVrXMLSecurityError& e) {
        EXPECT_EQ(e.ErrorCode(), kXMLErrRawSignatureInvalid);
    }
    EXPECT_EQ(U8(SignatureValueText(*later, 1)), "");
    // The completer was given no key of its own; the key for the check is the one in the KeyInfo
    // of the pending signature.
    completer.CompleteAsyncSign(later.get(), state);
    EXPECT_EQ(SignatureValueText(*later, 0), firstValue);
    const std::string out = vxtest::Path("two-step.xml");
    vxtest::WriteText(out, Save(*later));
    std::string log;
    // Position 2 in document order is the signature that was completed. The expression goes by
    // local name, so it needs no prefix binding.
    EXPECT_TRUE(XmlsecVerifiesNode(out, PKI().pub, "(//*[local-name()='Signature'])[2]", &log)) << log;
    // Nothing is left to complete.
    try {
        // Once its value is filled in, the signature no longer counts as pending, and the same
        // valid state finds nothing to complete.
        completer.CompleteAsyncSign(later.get(), state);
        ADD_FAILURE() << "completed twice";
    } catch (const EVrXMLSecurityError& e) {
        EXPECT_EQ(e.ErrorCode(), kXMLErrPreSignedNotFound);
    }
}

// Prepares a two-step signature with the RSA key value of the test key in KeyInfo; returns the
// state's bytes.
ByteArray PrepareTwoStep(TVrXMLSigner& signer, TVrXMLDOMDocument& doc) {
    // The caller sets the key, the method and any XAdES processor beforehand, since all of them go
    // into the signed info that is digested here. The signer may be destroyed after the call,
    // because the returned bytes and the document are enough to go on.
    AddDocumentReference(signer, doc);
    TVrXMLDOMNode* node = doc.DocumentElement();
    std::unique_ptr<TVrDCAsyncState> state(signer.InitiateAsyncSign(node));
    return state->SaveToBytes();
}

// Returns 0 when the completion succeeds and the error code when it is refused, so that several
// attempts can be checked line by line. An exception of another type is not caught and fails the
// test.
int32_t CompletionCode(TVrXMLSigner& completer, TVrXMLDOMDocument& doc, const TVrDCAsyncState& state) {
    try {
        completer.CompleteAsyncSign(&doc, state);
    } catch (const EVozavaRavazudeError& e) {
        return e.ErrorCode();
    }
    return 0;
}

// XAdES-EPES in two steps: the completing signer knows nothing of the properties; its XAdES signer
// takes them over from the pending signature, with their version, and adds the unsigned properties.
TEST(TwoStepSigning, XAdESPropertiesGoToTheCompletingXAdESSigner) {
    // Comes before anything is loaded, because the completion has to read the qualifying
    // properties of the pending signature back as typed objects.
    RegisterXAdESLoading();
    auto doc = Load(kInvoice);
    auto keyData = PublicKeyData(PKI().pub);
    ByteArray stateBytes;
    std::string signedTime;
    {
        TVrXAdESSigner xades;
        // The version, the time and the policy are set before Generate, which builds the
        // properties from them.
        xades.SetXAdESVersion(XAdES_v1_3_2);
        xades.SigningTime = 46000.5;
        TVrXMLObjectIdentifier& policyId = xades.PolicyId().SigPolicyId();
        policyId.Identifier =
            u"http://www.facturae.es/politica_de_firma_formato_facturae/politica_de_firma_formato_facturae_v3_1.pdf";
        policyId.Description = u"Pol\u00EDtica de Firma FacturaE v3.1";
        xades.PolicyId().SigPolicyHash().DigestMethod = DigestMethodToURI(xdmSHA1);
        // Twenty filler bytes, the length of a SHA-1 digest. They are compared byte for byte after
        // the completion.
        xades.PolicyId().SigPolicyHash().SetDigestValue(ByteArray(20, 0x5A));
        xades.Generate(XAdES_EPES);
        // The time as it was written, kept as text so that the completing side can be shown to
        // have read it from the document.
        signedTime = U8(xades.QualifyingProperties()->SignedProperties()->SignedSignatureProperties()->SignedTime());
        TVrXMLSigner signer;
        signer.SetKeyData(keyData.get());
        signer.SetSignatureMethod(xsmRSA_SHA256);
        // The XAdES signer is declared first and so outlives the signer that points to it.
        signer.SetXAdESProcessor(&xades);
        stateBytes = PrepareTwoStep(signer, *doc);
    }
    // Kept as text because it is loaded twice: each attempt starts from an untouched pending
    // signature.
    const std::string pending = Save(*doc);
    ASSERT_NE(pending.find("SignedProperties"), std::string::npos);
    TVrDCAsyncState state = TVrDCAsyncState::LoadFromBytes(stateBytes);
    state.SetResult(SignDigest(PKI().key, state.Hash, "sha256"));

    // An XAdES signer that would add what this library cannot make: the failure is that of a save.
    {
        auto later = Load(pending);
        TVrXAdESSigner counterSigning;
        // Asks for a counter-signature, which is an unsigned property and would be added on
        // completion. The response in state is a genuine one, so the failure is due to this
        // request.
        counterSigning.CounterSignatureCount = 1;
        TVrXMLSigner completer;
        completer.SetXAdESProcessor(&counterSigning);
        EXPECT_EQ(CompletionCode(completer, *later, state), kXMLErrTimestampFailed);
    }

    auto later = Load(pending);
    TVrXAdESSigner completing;  // of version 1.1.1 until it takes the properties over
    TVrXMLSigner completer;
    completer.SetXAdESProcessor(&completing);
    // The XAdES signer has none of the settings made above. What the next lines find in it was
    // taken from the document.
    completer.CompleteAsyncSign(later.get(), state);
    EXPECT_EQ(completing.XAdESVersion(), XAdES_v1_3_2);
    // The form is recognised as EPES through the signature policy that the properties contain.
    EXPECT_EQ(completing.XAdESForm(), XAdES_EPES);
    TVrXMLQualifyingProperties* qp = completing.QualifyingProperties();
    ASSERT_NE(qp, nullptr);
    EXPECT_EQ(qp->XAdESVersion(), XAdES_v1_3_2);
    TVrXMLSignedSignatureProperties* ssp = qp->SignedProperties()->SignedSignatureProperties();
    EXPECT_EQ(U8(ssp->SignedTime()), signedTime);
    EXPECT_DOUBLE_EQ(ssp->SignedTimeUTC(), 46000.5);
    TVrXMLSignaturePolicyId* policy = ssp->SignaturePolicyIdentifier().GetSignaturePolicyId();
    ASSERT_NE(policy, nullptr);
    // The bytes C3 AD are the letter í in UTF-8, so the description kept its accent on the way
    // through the document.
    EXPECT_EQ(U8(policy->SigPolicyId().Description), "Pol\xC3\xADtica de Firma FacturaE v3.1");
    EXPECT_EQ(policy->SigPolicyHash().DigestValue(), ByteArray(20, 0x5A));
    // The signature and the XAdES signer share one object; the properties were not duplicated for
    // the signature.
    EXPECT_EQ(completer.Signature()->QualifyingProperties(), qp);

    const std::string out = vxtest::Path("two-step-xades.xml");
    vxtest::WriteText(out, Save(*later));
    int rc = 0;
    // Names SignedProperties in the 1.3.2 namespace as an element with an Id, because the second
    // reference points to it and xmlsec1 would not resolve it otherwise.
    const std::string log = Shell("xmlsec1 --verify --enabled-key-data key-name --pubkey-pem " + PKI().pub +
                                      " --id-attr:Id http://uri.etsi.org/01903/v1.3.2#:SignedProperties " + out,
                                  &rc);
    EXPECT_EQ(rc, 0) << log;
    // One reference covers the document and the other the signed properties. Looking for 2/2 makes
    // sure that both were really checked.
    EXPECT_NE(log.find("SignedInfo References (ok/all): 2/2"), std::string::npos) << log;
    // The same command with another public key has to fail. Its output is of no interest, so just
    // the exit code is taken.
    Shell("xmlsec1 --verify --enabled-key-data key-name --pubkey-pem " + PKI().otherPub +
              " --id-attr:Id http://uri.etsi.org/01903/v1.3.2#:SignedProperties " + out,
          &rc);
    EXPECT_NE(rc, 0);
}

// RSA-PSS in two steps: the value made elsewhere is a PSS signature of the digest the method's settings
// name, checked as PSS against the key of the pending signature before it is written.
TEST(TwoStepSigning, RSAPSSMethodsCompleteAndAWrongSaltIsRefused) {
    struct Case {
        const char* name;
        TVrXMLSignatureMethod method;
        bool explicitParams;
        TVrXMLDigestMethod digest;
        const char* hash;
        int32_t salt;
    };
    // The first four cases use the settings that come with the method, where the salt is as long
    // as the digest, for example 64 for SHA-512. The last one sets 20 for SHA-384, which has 48,
    // so the two lengths cannot be mistaken for each other.
    const Case cases[] = {
        {"sha256-mgf1", xsmRSA_PSS_SHA256_MGF1, false, xdmSHA256, "sha256", 32},
        {"sha1-mgf1", xsmRSA_PSS_SHA1_MGF1, false, xdmSHA1, "sha1", 20},
        {"sha512-mgf1", xsmRSA_PSS_SHA512_MGF1, false, xdmSHA512, "sha512", 64},
        {"rsa-pss defaults", xsmRSA_PSS, false, xdmSHA256, "sha256", 32},
        {"rsa-pss sha384 salt 20", xsmRSA_PSS, true, xdmSHA384, "sha384", 20},
    };
    auto keyData = PublicKeyData(PKI().pub);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = Load(kInvoice);
        TVrXMLSigner signer;
        signer.SetKeyData(keyData.get());
        signer.SetSignatureMethod(c.method);
        TVrXMLRSAPSSParameters params;
        params.DigestMethod = params.MGFDigestMethod = c.digest;
        params.SaltLength = c.salt;
        if (c.explicitParams) signer.SetSignatureMethodParameters(&params);
        // Takes the state from its bytes at once, as a later process would.
        TVrDCAsyncState state = TVrDCAsyncState::LoadFromBytes(PrepareTwoStep(signer, *doc));
        // The state has to name the digest to whoever signs, and this follows the parameters and
        // not the plain rsa-pss default when they are set.
        EXPECT_EQ(state.HashAlgorithm, DigestMethodToURI(c.digest));
        auto later = Load(Save(*doc));
        TVrXMLSigner completer;  // the key comes from the pending signature's KeyInfo
        // One byte too many and no salt at all: for a salt of 20 the values tried are 21 and 0.
        // Each is a well-formed PSS signature by the right key.
        for (int32_t wrongSalt : {c.salt + 1, 0}) {
            state.SetResult(SignDigest(PKI().key, state.Hash, c.hash, wrongSalt));
            EXPECT_EQ(CompletionCode(completer, *later, state), kXMLErrRawSignatureInvalid) << wrongSalt;
            // The value must still be empty after each refusal, or the next attempt would find no
            // pending signature.
            EXPECT_EQ(U8(SignatureValueText(*later, 0)), "");
        }
        state.SetResult(SignDigest(PKI().key, state.Hash, c.hash));  // PKCS#1 v1.5 is no PSS value
        EXPECT_EQ(CompletionCode(completer, *later, state), kXMLErrRawSignatureInvalid);
        state.SetResult(SignDigest(PKI().key, state.Hash, c.hash, c.salt));
        // Succeeds on the document that has already seen three refusals. The assertion stops the
        // test here because the file written next would be of no use.
        ASSERT_EQ(CompletionCode(completer, *later, state), 0);
        // The case's place in the array goes into the file name, since the names contain spaces
        // that would split the command line.
        const std::string out = vxtest::Path(std::string("two-step-pss-") + std::to_string(&c - cases) + ".xml");
        vxtest::WriteText(out, Save(*later));
        const std::string script = std::string(VX_SOURCE_DIR) + "/tests/signing/xmlsig/verify_dsig_pss.py ";
        int rc = 0;
        const std::string log = Shell("/usr/bin/python3 " + script + out + " " + PKI().pub, &rc);
        EXPECT_EQ(rc, 0) << log;
        // The first line of the script's output is the digest, the mask digest and the salt length
        // it verified with, such as "sha384 sha384 20".
        EXPECT_EQ(log.substr(0, log.find('\n')), std::string(c.hash) + " " + c.hash + " " + std::to_string(c.salt));
        // With another public key the same document must not verify.
        Shell("/usr/bin/python3 " + script + out + " " + PKI().otherPub, &rc);
        EXPECT_NE(rc, 0);
    }
}

TEST(TwoStepSigning, RefusedMethodsAndBadStates) {
    auto doc = Load(kInvoice);
    TVrXMLSigner signer;
    // The method is refused at the first step, before the caller could send a digest away for a
    // signature that cannot be completed.
    signer.SetSignatureMethod(xsmDSS);
    TVrXMLDOMNode* node = doc->DocumentElement();
    try {
        std::unique_ptr<TVrDCAsyncState> s(signer.InitiateAsyncSign(node));
        ADD_FAILURE() << "DSS prepared";
    } catch (const EVrXMLSecurityError& e) {
        EXPECT_EQ(e.ErrorCode(), kXMLErrAsyncNotSupported);
    }
    // A state without a response is refused for that reason, and not because the document has no
    // pending signature, which would give kXMLErrPreSignedNotFound.
    TVrDCAsyncState pending;
    try {
        signer.CompleteAsyncSign(doc.get(), pending);
        ADD_FAILURE() << "completed without a response";
    } catch (const EVrXMLSecurityError& e) {
        EXPECT_EQ(e.ErrorCode(), kXMLErrBadAsyncState);
    }
    // Filler values of plausible lengths. The bytes are merely stored and read here, so no real
    // digest or signature is needed.
    pending.Hash = ByteArray(20, 7);
    pending.SetResult(ByteArray(256, 1));
    const ByteArray good = pending.SaveToBytes();
    EXPECT_EQ(TVrDCAsyncState::LoadFromBytes(good).Result, pending.Result);
    // The first three are an empty state, one cut off after nine bytes and a complete one, to
    // which the next line adds a byte. Surplus bytes at the end are an error like missing ones.
    std::vector<ByteArray> bad = {ByteArray(), ByteArray(good.begin(), good.begin() + 9), good};
    bad.back().push_back(0);
    ByteArray huge = good;
    // The length has to be compared with the data that is left before anything is allocated or
    // copied.
    huge[5] = 0x7F;  // a first length far beyond the data
    bad.push_back(huge);
    for (const ByteArray& b : bad) {
        try {
            // The return value is dropped, as the call is expected to throw.
            TVrDCAsyncState::LoadFromBytes(b);
            ADD_FAILURE() << "bad state of " << b.size() << " bytes loaded";
        } catch (const EVrXMLSecurityError& e) {
            EXPECT_EQ(e.ErrorCode(), kXMLErrBadAsyncState);
        }
    }
}

TEST(HMACSigning, MACMethodsVerifyWithTheSharedKeyOnly) {
    struct Case {
        TVrXMLMACMethod method;
        const char* uriEnd;
        const char* length;
    };
    // The end of the algorithm identifier and the output length in bits, which is the full length
    // of the hash in each case.
    const Case cases[] = {
        {xmmHMAC_SHA1, "xmldsig#hmac-sha1", "160"},
        {xmmHMAC_SHA256, "xmldsig-more#hmac-sha256", "256"},
        {xmmHMAC_SHA512, "xmldsig-more#hmac-sha512", "512"},
    };
    const std::string keyFile = vxtest::Path("hmac.key"), otherKeyFile = vxtest::Path("hmac-other.key");
    // The key ends in two control bytes, so it has to be treated as bytes and not as printable
    // text.
    vxtest::WriteText(keyFile, "clave compartida \x01\x02");
    vxtest::WriteText(otherKeyFile, "otra clave");
    // Read back from the file that xmlsec1 is given, so both sides use the same bytes.
    const vxtest::Bytes key = vxtest::ReadFile(keyFile);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uriEnd);
        auto doc = Load(kInvoice);
        TVrXMLKeyInfoSymmetricData keyData;
        keyData.SetKey(ByteArray(key.begin(), key.end()));
        TVrXMLSigner signer;
        signer.SetKeyData(&keyData);
        // Switches the signature from a public-key method to a MAC; the MAC method set next then
        // decides the algorithm.
        signer.SetSignatureMethodType(xmtMAC);
        signer.SetMACMethod(c.method);
        AddDocumentReference(signer, *doc);
        signer.SaveEnveloped(doc->DocumentElement());
        const std::string text = Save(*doc);
        // Searches for the identifier and the length in one piece, which also shows that the
        // length is the first child of the signature method.
        EXPECT_NE(text.find(std::string(c.uriEnd) + "\"><ds:HMACOutputLength>" + c.length + "</ds:HMACOutputLength>"),
                  std::string::npos)
            << text;
        // The secret is not in the document.
        EXPECT_EQ(text.find("KeyInfo"), std::string::npos);
        const std::string out = vxtest::Path(std::string("hmac-") + c.length + ".xml");
        vxtest::WriteText(out, text);
        int rc = 0;
        std::string log = Shell("xmlsec1 --verify --hmackey " + keyFile + " " + out, &rc);
        EXPECT_EQ(rc, 0) << log;
        // The document is the same and just the key differs, so the failure shows that the value
        // depends on the secret.
        Shell("xmlsec1 --verify --hmackey " + otherKeyFile + " " + out, &rc);
        EXPECT_NE(rc, 0);
    }
    // An RSA key is no HMAC key.
    auto doc = Load(kInvoice);
    auto rsa = PublicKeyData(PKI().pub);
    TVrXMLSigner signer;
    signer.SetKeyData(rsa.get());
    // The signer accepts the RSA key and the MAC type separately; that they do not fit together
    // comes out when the signature is generated. No reference is added, as the key is what is
    // refused.
    signer.SetSignatureMethodType(xmtMAC);
    try {
        signer.GenerateSignature();
        ADD_FAILURE() << "signed a MAC with an RSA key";
    } catch (const EVrXMLSecurityError& e) {
        EXPECT_EQ(e.ErrorCode(), 725771);
    }
}

// Here the library makes the PSS values itself with the private key and no handler is involved, so
// the peer judges the library's own padding.
TEST(RSAPSSSigning, MGF1MethodsPassThePeerVerifier) {
    const TVrXMLSignatureMethod methods[] = {xsmRSA_PSS_SHA1_MGF1, xsmRSA_PSS_SHA256_MGF1, xsmRSA_PSS_SHA512_MGF1};
    for (TVrXMLSignatureMethod m : methods) {
        auto doc = Load(kInvoice);
        TVrXMLKeyInfoRSAData keyData;
        keyData.RSAKeyMaterial()->Assign(LoadKey(PKI().key).get());
        TVrXMLSigner signer;
        signer.SetKeyData(&keyData);
        signer.SetSignatureMethod(m);
        AddDocumentReference(signer, *doc);
        signer.SaveEnveloped(doc->DocumentElement());
        // The number of the enumeration value keeps the file names of the three methods apart.
        const std::string out = vxtest::Path("pss-" + std::to_string(m) + ".xml");
        vxtest::WriteText(out, Save(*doc));
        const std::string script = std::string(VX_SOURCE_DIR) + "/tests/signing/xmlsig/verify_dsig_pss.py ";
        int rc = 0;
        std::string log = Shell("/usr/bin/python3 " + script + out + " " + PKI().pub, &rc);
        EXPECT_EQ(rc, 0) << m << ": " << log;
        // The other public key must be refused, otherwise the success above would say nothing
        // about the key.
        Shell("/usr/bin/python3 " + script + out + " " + PKI().otherPub, &rc);
        EXPECT_NE(rc, 0) << m;
    }
}

// rsa-pss with explicit parameters: what is written under SignatureMethod is what the value was made
// with (the peer reads the parameters back and verifies with them), and it loads back equal. Without
// parameters the method's defaults are used and nothing is written.
TEST(RSAPSSSigning, ExplicitParametersAreWrittenUsedAndReadBack) {
    struct Case {
        const char* name;
        bool explicitParams;
        TVrXMLDigestMethod digest;
        int32_t salt;
        const char* expected;  // what the peer verified with
    };
    // The last column is the first line the script prints. A salt of 0 is in the list because it
    // has to be written out: if it were left away, a reader would fall back on the length of the
    // digest, which is 20 for SHA-1.
    const Case cases[] = {
        {"defaults", false, xdmSHA256, 32, "sha256 sha256 32"},
        {"sha384, salt 20", true, xdmSHA384, 20, "sha384 sha384 20"},
        {"sha1, no salt", true, xdmSHA1, 0, "sha1 sha1 0"},
        {"sha512, salt 64", true, xdmSHA512, 64, "sha512 sha512 64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = Load(kInvoice);
        TVrXMLKeyInfoRSAData keyData;
        keyData.RSAKeyMaterial()->Assign(LoadKey(PKI().key).get());
        TVrXMLSigner signer;
        signer.SetKeyData(&keyData);
        signer.SetSignatureMethod(xsmRSA_PSS);
        TVrXMLRSAPSSParameters params;
        params.DigestMethod = params.MGFDigestMethod = c.digest;
        params.SaltLength = c.salt;
        // Without this call the signer uses the defaults of rsa-pss, and the parameters filled in
        // above have no effect.
        if (c.explicitParams) signer.SetSignatureMethodParameters(&params);
        AddDocumentReference(signer, *doc);
        signer.SaveEnveloped(doc->DocumentElement());
        const std::string text = Save(*doc);
        // Compares two truth values: the element must be there when the parameters were set and
        // must be missing when they were not.
        EXPECT_EQ(text.find("RSAPSSParams") != std::string::npos, c.explicitParams) << text;
        const std::string out = vxtest::Path(std::string("rsa-pss-") + std::to_string(&c - cases) + ".xml");
        vxtest::WriteText(out, text);
        const std::string script = std::string(VX_SOURCE_DIR) + "/tests/signing/xmlsig/verify_dsig_pss.py ";
        int rc = 0;
        const std::string log = Shell("/usr/bin/python3 " + script + out + " " + PKI().pub, &rc);
        EXPECT_EQ(rc, 0) << log;
        // The script had to find the parameters in the document or apply the defaults, so this
        // checks the written form and not just the value.
        EXPECT_EQ(log.substr(0, log.find('\n')), c.expected);
        Shell("/usr/bin/python3 " + script + out + " " + PKI().otherPub, &rc);
        EXPECT_NE(rc, 0);

        // Loads the text and not the document in memory, so that what is compared was really
        // written.
        auto back = Load(text);
        TVrXMLNamespaceMap map;
        map.AddNamespace(u"ds", kXMLDSigNamespaceURI);
        std::unique_ptr<TVrXMLNodeSet> set(SelectNodes(back.get(), u"//ds:Signature", &map));
        ASSERT_EQ(set->GetCount(), 1);
        TVrXMLSignature sig;
        sig.LoadFromXML(static_cast<TVrXMLDOMElement*>(set->GetNode(0)));
        auto* read = dynamic_cast<TVrXMLRSAPSSParameters*>(sig.SignedInfo()->SignatureMethod()->Parameters());
        if (!c.explicitParams) {
            // Nothing was written, so nothing is created on reading. A caller has to take a null
            // here as the defaults of the method.
            EXPECT_EQ(read, nullptr);
            continue;
        }
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->DigestMethod, c.digest);
        EXPECT_EQ(read->MGFDigestMethod, c.digest);
        EXPECT_EQ(read->MGF, ALG_MGF1);
        EXPECT_EQ(read->SaltLength, c.salt);
        // The trailer was not set above, so this is the default value.
        EXPECT_EQ(read->TrailerField, 1);
    }
}

// Absent children of RSAPSSParams take the published defaults; parameters of another kind, or a mask
// digest the RSA layer cannot follow, are refused before anything is signed.
TEST(RSAPSSSigning, ParameterDefaultsAndRefusals) {
    // The digest is the one child given, so the mask digest, the salt length and the trailer all
    // have to come from defaults.
    auto doc = Load(
        "<m xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" xmlns:pss=\"http://www.w3.org/2007/05/xmldsig-more#\">"
        "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2007/05/xmldsig-more#rsa-pss\">"
        "<pss:RSAPSSParams><ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#sha384\"/>"
        "</pss:RSAPSSParams></ds:SignatureMethod></m>");
    TVrXMLSignatureMethodType method;
    // The signature method is loaded on its own; the element m just carries the namespace
    // declarations.
    method.LoadFromXML(FindChildElementByLocalName(doc->DocumentElement(), u"SignatureMethod"));
    auto* read = dynamic_cast<TVrXMLRSAPSSParameters*>(method.Parameters());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->DigestMethod, xdmSHA384);
    EXPECT_EQ(read->MGFDigestMethod, xdmSHA256);  // MGF1's own default
    EXPECT_EQ(read->SaltLength, 48);              // the digest's length
    EXPECT_EQ(read->TrailerField, 1);

    // A kind of parameters that the signer does not know. The members do the least that the
    // interface demands, and Clone returns a real object, so that a copy made on setting the
    // parameters would work.
    struct OtherParameters : TVrXMLAlgorithmParameters {
        void LoadFromXML(TVrXMLDOMElement*) override {}
        TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument*, TVrXMLCustomFormatter*) override { return nullptr; }
        TVrXMLAlgorithmParameters* Clone() override { return new OtherParameters(); }
        TVrRelativeDistinguishedName* GetCryptoProviderParameters() override { return nullptr; }
    };
    OtherParameters other;
    // A digest of SHA-384 with the mask left at its default is the pair read without complaint
    // above. Reading it is allowed; signing with it is what must be refused.
    TVrXMLRSAPSSParameters mixedMask;
    mixedMask.DigestMethod = xdmSHA384;  // the mask over SHA-256
    struct Refusal {
        TVrXMLAlgorithmParameters* params;
        int32_t code;
    };
    // The two objects live outside the loop, so the pointers hold for both rounds. Each has its
    // own code, which tells an unknown kind of parameters from a known kind with a combination
    // that is not supported.
    for (const Refusal& r : {Refusal{&other, 725786}, Refusal{&mixedMask, 725765}}) {
        auto d = Load(kInvoice);
        TVrXMLKeyInfoRSAData keyData;
        keyData.RSAKeyMaterial()->Assign(LoadKey(PKI().key).get());
        TVrXMLSigner signer;
        signer.SetKeyData(&keyData);
        signer.SetSignatureMethod(xsmRSA_PSS);
        // Setting the parameters raises nothing. The call stands outside the try block, so an
        // exception here would fail the test.
        signer.SetSignatureMethodParameters(r.params);
        AddDocumentReference(signer, *d);
        try {
            // The private key and the reference are in order, so the parameters are the one thing
            // left to refuse.
            signer.GenerateSignature();
            ADD_FAILURE() << "signed with parameters it cannot honour";
        } catch (const EVrXMLSecurityError& e) {
            EXPECT_EQ(e.ErrorCode(), r.code);
        }
    }
}
