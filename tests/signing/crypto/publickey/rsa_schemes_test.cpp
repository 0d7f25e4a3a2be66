// The RSA operation object on the roads of its callers, with openssl as the peer: the CMS signer's object
// (a manager, no provider, a hash-function identifier), PSS and OAEP through the object in both
// directions, scheme parameters from openssl-made algorithm identifiers, and unwrapping a symmetric key.
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "pk_test_util.h"
#include "signing/crypto/builtin/builtin_manager.h"
#include "signing/crypto/formats/algorithm_identifier.h"
#include "signing/crypto/formats/algorithm_identifier_keys.h"
#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/crypto/publickey/rsa_public_key_crypto.h"
#include "signing/crypto/frontend/symmetric_crypto.h"
#include "signing/foundation/asn1/asn1_tags.h"
#include "signing/foundation/asn1/oids.h"

namespace vr {
namespace {

using pktest::Bytes;
using pktest::Path;
using pktest::ReadFile;
using pktest::RunCmd;
using pktest::WriteFile;

using pktest::MessageOf;

std::unique_ptr<TVrRSAKeyMaterial> SecretKeyOf(const pktest::Key& k,
                                               TVrCustomCryptoProviderManager* manager = nullptr) {
    auto key = std::make_unique<TVrRSAKeyMaterial>(manager, nullptr);
    key->LoadSecret(k.secretDer.data(), static_cast<int32_t>(k.secretDer.size()));
    return key;
}

std::unique_ptr<TVrRSAKeyMaterial> PublicKeyOf(const pktest::Key& k) {
    auto key = std::make_unique<TVrRSAKeyMaterial>();
    key->LoadPublic(k.publicDer.data(), static_cast<int32_t>(k.publicDer.size()));
    return key;
}

// The two SignDetached calls of the signers: the size, then the signature.
Bytes SignDetached(TVrRSAPublicKeyCrypto& crypto, const Bytes& digest) {
    int32_t size = 0;
    crypto.SignDetached(digest.data(), static_cast<int32_t>(digest.size()), nullptr, size);
    Bytes sig(static_cast<size_t>(size));
    crypto.SignDetached(digest.data(), static_cast<int32_t>(digest.size()), sig.data(), size);
    sig.resize(static_cast<size_t>(size));
    return sig;
}

Bytes Crypt(TVrRSAPublicKeyCrypto& crypto, bool encrypt, const Bytes& in) {
    int32_t size = 0;
    const auto n = static_cast<int32_t>(in.size());
    if (encrypt) {
        crypto.Encrypt(in.data(), n, nullptr, size);
    } else {
        crypto.Decrypt(in.data(), n, nullptr, size);
    }
    Bytes out(static_cast<size_t>(size));
    if (encrypt) {
        crypto.Encrypt(in.data(), n, out.data(), size);
    } else {
        crypto.Decrypt(in.data(), n, out.data(), size);
    }
    out.resize(static_cast<size_t>(size));
    return out;
}

// openssl pkeyutl over a file; the exit status and the output file.
int Pkeyutl(const std::string& args, const Bytes& in, Bytes* out = nullptr) {
    const std::string fi = Path("pk.in"), fo = Path("pk.out");
    WriteFile(fi, in);
    std::remove(fo.c_str());
    const int rc = RunCmd("openssl pkeyutl " + args + " -in " + fi + " -out " + fo);
    if (out != nullptr) {
        *out = ReadFile(fo);
    }
    return rc;
}

// The exact bytes of the element reached by a path of child indexes in a DER file.
Bytes Element(const Bytes& der, std::initializer_list<int> path) {
    TVrASN1ConstrainedTag root;
    EXPECT_TRUE(root.LoadFromBuffer(der.data(), static_cast<int32_t>(der.size())));
    TVrASN1CustomTag* t = &root;
    for (int i : path) {
        if (t == nullptr || !t->GetConstrained()) {
            ADD_FAILURE() << "no element at the path";
            return {};
        }
        t = static_cast<TVrASN1ConstrainedTag*>(t)->GetField(i);
    }
    if (t == nullptr) {
        ADD_FAILURE() << "no element at the path";
        return {};
    }
    return Bytes(der.begin() + t->TagOffset(), der.begin() + t->TagOffset() + t->TagSize());
}

Bytes OpensslDer(const std::string& cmd, const std::string& name) {
    const std::string f = Path(name);
    EXPECT_EQ(RunCmd(cmd + " -outform DER -out " + f), 0) << cmd;
    return ReadFile(f);
}

// A counting built-in provider: proves which provider a manager handed out.
class TCountingBuiltIn : public TVrBuiltInCryptoProvider {
public:
    using TVrBuiltInCryptoProvider::IsOperationSupported;
    bool IsOperationSupported(int32_t Operation, int32_t Algorithm, int32_t Mode, TVrCustomCryptoKey* Key,
                              TVrRelativeDistinguishedName* Params) override {
        ++asked;
        return TVrBuiltInCryptoProvider::IsOperationSupported(Operation, Algorithm, Mode, Key, Params);
    }
    int asked = 0;
};

// A manager that does not let the key's own provider run the operation.
class TRefusingManager : public TVrCustomCryptoProviderManager {
public:
    explicit TRefusingManager(TVrCustomCryptoProvider* refused) : FRefused(refused) {}
    bool IsProviderAllowed(TVrCustomCryptoProvider* Prov) override { return Prov != FRefused; }

private:
    TVrCustomCryptoProvider* FRefused;
};

// The CMS signer's object: a manager and no provider, a fresh key material assigned from the
// certificate's key, the digest algorithm's identifier as the hash-function identifier. The signature
// is openssl's; the verifier with the same settings accepts it. Without a hash algorithm the identifier
// alone names the digest in the DigestInfo.
TEST(RsaCmsSigner, ManagerWithoutProviderSignsLikeOpenssl) {
    const pktest::Key& k = pktest::GetKey(2048);
    TVrBuiltInCryptoProviderManager manager;
    auto certKey = SecretKeyOf(k, &manager);
    const struct {
        const char* md;
        int32_t alg;
        bool setHashAlgorithm;
    } cases[] = {{"sha1", ALG_SHA1, true},
                 {"sha256", ALG_SHA256, true},
                 {"sha512", ALG_SHA512, true},
                 {"sha256", ALG_SHA256, false},
                 {"sha384", ALG_SHA384, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.md) + (c.setHashAlgorithm ? "" : " identifier only"));
        const Bytes digest = pktest::Digest(c.md, Bytes{'a', 't', 't', 'r', 's'});
        TVrRSAKeyMaterial fresh(&manager, nullptr);
        fresh.Assign(certKey.get());
        TVrRSAPublicKeyCrypto crypto(&manager, nullptr);
        crypto.SetKeyMaterial(&fresh);
        crypto.SetUseAlgorithmPrefix(true);
        crypto.SetHashFuncOID(GetOIDByHashAlgorithm(c.alg));
        if (c.setHashAlgorithm) {
            crypto.SetHashAlgorithm(c.alg);
        }
        crypto.SetCryptoType(TSgRSAPublicKeyCryptoType::rsapktPKCS1);
        crypto.SetInputIsHash(true);
        const Bytes sig = SignDetached(crypto, digest);
        EXPECT_EQ(sig, pktest::OpensslSign(k, c.md, digest));

        auto pub = PublicKeyOf(k);
        crypto.SetKeyMaterial(pub.get());
        EXPECT_EQ(crypto.VerifyDetached(digest.data(), static_cast<int32_t>(digest.size()), sig.data(),
                                        static_cast<int32_t>(sig.size())),
                  TSgPublicKeyVerificationResult::pkvrSuccess);
    }
}

// When the manager does not allow the key's own provider, the manager's own choice signs.
TEST(RsaCmsSigner, ManagerPicksItsProviderWhenTheKeysOwnIsNotAllowed) {
    const pktest::Key& k = pktest::GetKey(2048);
    auto key = SecretKeyOf(k);
    TCountingBuiltIn counting;
    TRefusingManager manager(key->CryptoProvider());
    manager.RegisterCryptoProvider(&counting);
    TVrRSAPublicKeyCrypto crypto(&manager, nullptr);
    crypto.SetKeyMaterial(key.get());
    crypto.SetInputIsHash(true);
    crypto.SetHashAlgorithm(ALG_SHA256);
    const Bytes digest = pktest::Digest("sha256", Bytes{'m'});
    EXPECT_EQ(SignDetached(crypto, digest), pktest::OpensslSign(k, "sha256", digest));
    EXPECT_GT(counting.asked, 0);
}

// PSS through the operation object: our signatures pass openssl's check, openssl's pass ours, and a
// signature under another salt length or another digest does not.
TEST(RsaPssObject, SignsAndVerifiesBothWaysWithOpenssl) {
    const pktest::Key& k = pktest::GetKey(2048);
    auto key = SecretKeyOf(k);
    auto pub = PublicKeyOf(k);
    for (const auto& [md, alg, salt] : {std::tuple{"sha1", ALG_SHA1, 20}, std::tuple{"sha256", ALG_SHA256, 32}}) {
        SCOPED_TRACE(md);
        const std::string opts = std::string(" -pkeyopt rsa_padding_mode:pss -pkeyopt digest:") + md +
                                 " -pkeyopt rsa_pss_saltlen:" + std::to_string(salt);
        const Bytes digest = pktest::Digest(md, Bytes{'p', 's', 's'});
        TVrRSAPublicKeyCrypto signer(CERT_ALG_RSA_PSS, static_cast<TVrCustomCryptoProviderManager*>(nullptr), nullptr);
        signer.SetKeyMaterial(key.get());
        signer.SetInputIsHash(true);
        signer.SetHashAlgorithm(alg);
        signer.SetSaltSize(salt);
        const Bytes sig = SignDetached(signer, digest);
        ASSERT_EQ(sig.size(), 256u);
        const std::string sigFile = Path("pss-ours.sig");
        WriteFile(sigFile, sig);
        EXPECT_EQ(Pkeyutl("-verify -pubin -keyform DER -inkey " + Path("k2048.pub.der") + " -sigfile " + sigFile + opts,
                          digest),
                  0);

        Bytes theirs;
        ASSERT_EQ(Pkeyutl("-sign -inkey " + k.pem + opts, digest, &theirs), 0);
        TVrRSAPublicKeyCrypto verifier(CERT_ALG_RSA_PSS, static_cast<TVrCustomCryptoProviderManager*>(nullptr),
                                       nullptr);
        verifier.SetKeyMaterial(pub.get());
        verifier.SetInputIsHash(true);
        verifier.SetHashAlgorithm(alg);
        verifier.SetSaltSize(salt);
        const auto n = static_cast<int32_t>(digest.size());
        EXPECT_EQ(verifier.VerifyDetached(digest.data(), n, theirs.data(), static_cast<int32_t>(theirs.size())),
                  TSgPublicKeyVerificationResult::pkvrSuccess);
        EXPECT_EQ(verifier.VerifyDetached(digest.data(), n, sig.data(), static_cast<int32_t>(sig.size())),
                  TSgPublicKeyVerificationResult::pkvrSuccess);
        Bytes other = digest;
        other[0] ^= 0x01;
        EXPECT_EQ(verifier.VerifyDetached(other.data(), n, theirs.data(), static_cast<int32_t>(theirs.size())),
                  TSgPublicKeyVerificationResult::pkvrInvalidSignature);
        verifier.SetSaltSize(salt + 1);
        EXPECT_EQ(verifier.VerifyDetached(digest.data(), n, theirs.data(), static_cast<int32_t>(theirs.size())),
                  TSgPublicKeyVerificationResult::pkvrInvalidSignature);
    }
}

// OAEP through the operation object: the digest follows the key's mask function (MGF1 alone is SHA-1)
// and the label is the key's. Ours decrypts openssl's, openssl decrypts ours, a wrong label fails.
TEST(RsaOaepObject, EncryptsAndDecryptsBothWaysWithOpenssl) {
    const pktest::Key& k = pktest::GetKey(2048);
    const Bytes secret{'c', 'l', 'a', 'v', 'e', '-', 's', 'i', 'm', 'e', 't', 'r', 'i', 'c', 'a', '!'};
    for (const auto& [md, mgf] : {std::pair{"sha1", ALG_MGF1}, std::pair{"sha256", ALG_MGF1_SHA256}}) {
        SCOPED_TRACE(md);
        const std::string opts = std::string(" -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:") + md +
                                 " -pkeyopt rsa_mgf1_md:" + md + " -pkeyopt rsa_oaep_label:6c626c";
        auto key = SecretKeyOf(k);
        auto pub = PublicKeyOf(k);
        for (TVrRSAKeyMaterial* m : {key.get(), pub.get()}) {
            m->SetMGFAlgorithm(mgf);
            m->SetStrLabel(u"lbl");
        }
        TVrRSAPublicKeyCrypto crypto(CERT_ALG_RSA_OAEP, static_cast<TVrCustomCryptoProviderManager*>(nullptr), nullptr);
        crypto.SetKeyMaterial(pub.get());
        const Bytes ours = Crypt(crypto, true, secret);
        ASSERT_EQ(ours.size(), 256u);
        Bytes plain;
        ASSERT_EQ(Pkeyutl("-decrypt -inkey " + k.pem + opts, ours, &plain), 0);
        EXPECT_EQ(plain, secret);

        Bytes theirs;
        ASSERT_EQ(Pkeyutl("-encrypt -pubin -keyform DER -inkey " + Path("k2048.pub.der") + opts, secret, &theirs), 0);
        crypto.SetKeyMaterial(key.get());
        EXPECT_EQ(Crypt(crypto, false, theirs), secret);
        key->SetStrLabel(u"lbk");
        EXPECT_THROW(Crypt(crypto, false, theirs), EVozavaRavazudeError);
    }
}

// Scheme parameters from identifiers openssl wrote: a certificate's signature algorithm, an RSA-PSS
// key's restrictions, a CMS recipient's OAEP parameters. Saving writes them back (for PKCS#1 the
// signature identifier of the hash, byte for byte as openssl writes it); other families are refused.
TEST(RsaSchemeParameters, LoadAndSaveWithOpensslIdentifiers) {
    const pktest::Key& k = pktest::GetKey(2048);
    const std::string cert = "openssl req -x509 -new -key " + k.pem + " -subj /CN=Prueba -days 2";
    const Bytes cert256 = OpensslDer(cert + " -sha256", "c256.der");
    const Bytes cert384 = OpensslDer(cert + " -sha384", "c384.der");
    auto rsaId = TVrAlgorithmIdentifier::CreateFromBuffer(Element(cert256, {0, 1}).data(),
                                                          static_cast<int32_t>(Element(cert256, {0, 1}).size()));
    TVrRSAPublicKeyCrypto pkcs1(static_cast<TVrCustomCryptoProviderManager*>(nullptr), nullptr);
    pkcs1.LoadParameters(rsaId.get());
    EXPECT_EQ(pkcs1.HashAlgorithm(), ALG_SHA256);
    pkcs1.SetHashAlgorithm(ALG_SHA384);
    TVrRSAAlgorithmIdentifier saved;
    pkcs1.SaveParameters(&saved);
    EXPECT_EQ(saved.SaveToBytes(), Element(cert384, {0, 1}));

    // RSA-PSS key restricted to SHA-256 with 32-byte salts (MGF1 stays at SHA-1).
    const Bytes pssKey = OpensslDer(
        "openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024 "
        "-pkeyopt rsa_pss_keygen_md:sha256 -pkeyopt rsa_pss_keygen_saltlen:32 | "
        "openssl pkey -pubout",
        "psskey.der");
    const Bytes pssDer = Element(pssKey, {0, 0});
    auto pssId = TVrAlgorithmIdentifier::CreateFromBuffer(pssDer.data(), static_cast<int32_t>(pssDer.size()));
    TVrRSAPublicKeyCrypto pss(CERT_ALG_RSA_PSS, static_cast<TVrCustomCryptoProviderManager*>(nullptr), nullptr);
    pss.LoadParameters(pssId.get());
    EXPECT_EQ(pss.HashAlgorithm(), ALG_SHA256);
    EXPECT_EQ(pss.SaltSize(), 32);
    EXPECT_EQ(pss.TrailerField(), 1);
    EXPECT_EQ(pss.MGFAlgorithm(), ALG_MGF1);
    TVrRSAPSSAlgorithmIdentifier pssSaved;
    pss.SaveParameters(&pssSaved);
    EXPECT_EQ(pssSaved.SaveToBytes(), pssDer);

    // OAEP recipient of an openssl CMS message: SHA-256, MGF1 with SHA-256, the label "lbl".
    const std::string data = Path("cms.txt");
    WriteFile(data, Bytes{'h', 'o', 'l', 'a'});
    ASSERT_EQ(RunCmd(cert + " -out " + Path("c.pem")), 0);
    const Bytes cms = OpensslDer("openssl cms -encrypt -aes128 -in " + data + " -recip " + Path("c.pem") +
                                     " -keyopt rsa_padding_mode:oaep -keyopt rsa_oaep_md:sha256 "
                                     "-keyopt rsa_mgf1_md:sha256 -keyopt rsa_oaep_label:6c626c",
                                 "oaep.cms");
    // ContentInfo / [0] / EnvelopedData / recipientInfos / KeyTransRecipientInfo / keyEncryptionAlgorithm
    const Bytes oaepDer = Element(cms, {0, 1, 0, 1, 0, 2});
    auto oaepId = TVrAlgorithmIdentifier::CreateFromBuffer(oaepDer.data(), static_cast<int32_t>(oaepDer.size()));
    ASSERT_NE(dynamic_cast<TVrRSAOAEPAlgorithmIdentifier*>(oaepId.get()), nullptr);
    TVrRSAPublicKeyCrypto oaep(CERT_ALG_RSA_OAEP, static_cast<TVrCustomCryptoProviderManager*>(nullptr), nullptr);
    oaep.LoadParameters(oaepId.get());
    EXPECT_EQ(oaep.HashAlgorithm(), ALG_SHA256);
    EXPECT_EQ(oaep.StrLabel(), String(u"lbl"));
    const int32_t mgf = oaep.MGFAlgorithm();
    EXPECT_EQ(mgf, static_cast<TVrRSAOAEPAlgorithmIdentifier*>(oaepId.get())->FMGF);
    TVrRSAOAEPAlgorithmIdentifier oaepSaved;
    oaep.SaveParameters(&oaepSaved);
    EXPECT_EQ(oaepSaved.FHashAlgorithm, ALG_SHA256);
    EXPECT_EQ(oaepSaved.FStrLabel, String(u"lbl"));
    EXPECT_EQ(oaepSaved.FMGF, mgf);

    // A DSA key's identifier (made by openssl) and no identifier at all.
    const Bytes dsaKey = OpensslDer(
        "openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 "
        "-out " +
            Path("dsa.param") + " && openssl genpkey -paramfile " + Path("dsa.param") + " | openssl pkey -pubout",
        "dsa.der");
    const Bytes dsaDer = Element(dsaKey, {0, 0});
    auto dsaId = TVrAlgorithmIdentifier::CreateFromBuffer(dsaDer.data(), static_cast<int32_t>(dsaDer.size()));
    ASSERT_NE(dsaId, nullptr);
    for (TVrAlgorithmIdentifier* id : {dsaId.get(), static_cast<TVrAlgorithmIdentifier*>(nullptr)}) {
        EXPECT_EQ(MessageOf([&] { pkcs1.LoadParameters(id); }), u"Invalid algorithm identifier");
        EXPECT_EQ(MessageOf([&] { pss.SaveParameters(id); }), u"Invalid algorithm identifier");
    }
    EXPECT_EQ(pkcs1.HashAlgorithm(), ALG_SHA384);
}

// The decryptors' unwrapping: a content key that openssl encrypted to the certificate's key comes back
// as symmetric key material of the content cipher; a key of another class is refused.
TEST(RsaDecryptKey, UnwrapsAKeyOpensslEncrypted) {
    const pktest::Key& k = pktest::GetKey(2048);
    auto key = SecretKeyOf(k);
    const Bytes contentKey{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                           0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};
    Bytes wrapped;
    ASSERT_EQ(Pkeyutl("-encrypt -pubin -keyform DER -inkey " + Path("k2048.pub.der"), contentKey, &wrapped), 0);
    ASSERT_EQ(wrapped.size(), 256u);

    TVrRSAPublicKeyCrypto crypto(static_cast<TVrCustomCryptoProviderManager*>(nullptr), nullptr);
    crypto.SetKeyMaterial(key.get());
    Bytes ivParams{0x04, 0x10};
    ivParams.insert(ivParams.end(), 16, 0x5C);
    std::unique_ptr<TVrKeyMaterial> unwrapped(crypto.DecryptKey(wrapped.data(), static_cast<int32_t>(wrapped.size()),
                                                                GetOIDByAlgorithm(ALG_AES128), ivParams));
    auto* sym = dynamic_cast<TVrSymmetricKeyMaterial*>(unwrapped.get());
    ASSERT_NE(sym, nullptr);
    EXPECT_EQ(sym->GetKey(), contentKey);
    EXPECT_EQ(sym->GetAlgorithm(), ALG_AES128);

    EXPECT_EQ(MessageOf([&] {
                  delete crypto.DecryptKey(wrapped.data(), static_cast<int32_t>(wrapped.size()),
                                           GetOIDByPKAlgorithm(CERT_ALG_RSA_ENCRYPTION), {});
              }),
              u"Unsupported key material");
}

}  // namespace
}  // namespace vr
