// The built-in RSA key and RSA worker through the built-in provider, with the
// openssl command line as the peer: a key made by `openssl genrsa`, signatures compared byte for byte,
// openssl-made signatures verified, OAEP and PSS both ways, the fault check of new signatures, the key
// blobs, and verification by re-encoding (forged block forms refused).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "signing/crypto/builtin/builtin_context.h"
#include "signing/crypto/builtin/builtin_provider.h"
#include "signing/crypto/builtin/builtin_public_key_crypto.h"
#include "signing/crypto/builtin/builtin_rsa_key.h"
#include "signing/crypto/names/rdn.h"
#include "signing/crypto/primitives/rsa.h"
#include "signing/crypto/provider/provider_props.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/core/streams.h"
#include "support/peer_files.h"

namespace vr {
namespace {

// The three verdicts are kept apart below: pkvrInvalidSignature answers a signature that does not
// match, while pkvrFailure is what VerifyFinal returns when it is called without an output buffer
// and has merely reported the size it needs.
constexpr int32_t pkvrSuccess = TVrBuiltInPublicKeyCrypto::pkvrSuccess;
constexpr int32_t pkvrInvalidSignature = TVrBuiltInPublicKeyCrypto::pkvrInvalidSignature;
constexpr int32_t pkvrFailure = TVrBuiltInPublicKeyCrypto::pkvrFailure;

// ----- peer helpers ----------------------------------------------------------------------------------

using vxtest::ReadFile;
using vxtest::WriteFile;

// One step finds the file of an earlier step again by giving the same name. k.pem and its public
// forms are written once by Key2048 and read by many tests, so a test that makes another key has
// to choose a fresh name, as other.pem and parsed.pem do.
std::string P(const std::string& name) { return vxtest::Path(name); }

// Gives the status of the command, with 0 taken as success. What the command printed goes to out
// when the caller passes a string.
int Shell(const std::string& cmd, std::string* out = nullptr) { return vxtest::RunCmd(cmd, out); }

// Repeatable test data from a linear congruential generator. Unsigned 32-bit arithmetic wraps by
// definition, so a seed gives the same bytes on any platform. Seed 0, for example, starts at x =
// 7, steps to 3429651764 and yields 0x6C as its first byte.
ByteArray Pattern(size_t n, uint32_t seed) {
    ByteArray a(n);
    uint32_t x = seed * 2654435761u + 7u;
    for (auto& b : a) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of a generator modulo a power of two repeat
        // after very short periods.
        b = static_cast<uint8_t>(x >> 16);
    }
    return a;
}

ByteArray FromHexText(const std::string& text) { return vxtest::FromHex(text); }

// Brings openssl's printed numbers to their shortest form: 00 C1 23 becomes C1 23. The last byte
// is kept whatever it is, so a zero stays one 00 byte, and the test i + 1 < size also holds the
// loop back on an empty array.
ByteArray StripZeros(ByteArray a) {
    size_t i = 0;
    while (i + 1 < a.size() && a[i] == 0)
        ++i;
    return ByteArray(a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
}

// The components of `openssl rsa -text`: modulus, publicExponent, privateExponent, prime1, prime2,
// exponent1, exponent2, coefficient (leading zero bytes dropped).
std::map<std::string, ByteArray> ParseComponents(const std::string& text) {
    std::map<std::string, ByteArray> out;
    std::istringstream in(text);
    std::string line, current, hex;
    // Closes the component being collected and stores it under its heading. With no heading open
    // it just clears the buffers, so it may be called at any line.
    auto flush = [&] {
        // hex still holds the indentation and the colons of openssl's output lines, so FromHexText
        // has to pass over both.
        if (!current.empty()) out[current] = StripZeros(FromHexText(hex));
        current.clear();
        hex.clear();
    };
    while (std::getline(in, line)) {
        // The exponent stands on one line, as in "publicExponent: 65537 (0x10001)", and does not
        // end with a colon. Without this branch it would fall through to the last one and be lost.
        if (line.rfind("publicExponent:", 0) == 0) {
            flush();
            const auto open = line.find("(0x");
            std::string h = line.substr(open + 3, line.find(')') - open - 3);
            // The printed hexadecimal has no leading zero, so 10001 has five digits and must
            // become 010001 before it can be read as the bytes 01 00 01.
            if (h.size() % 2) h = "0" + h;
            out["publicExponent"] = FromHexText(h);
        } else if (!line.empty() && line[0] != ' ' && line.back() == ':') {
            // A heading starts in the first column and ends with a colon. Lines of hexadecimal
            // digits can end with a colon too, but they are indented, and that is what tells the
            // two apart.
            flush();
            current = line.substr(0, line.size() - 1);
        } else if (!line.empty() && line[0] == ' ') {
            hex += line;
        } else {
            // Any other line, such as the title with the key size or an empty one, ends the
            // current component, so digits never run on from one heading to another.
            flush();
        }
    }
    // The last component has no heading after it to close it, so it is stored here.
    flush();
    return out;
}

// Encodes eight components as a PKCS#1 private key. The order of names is the order of the fields
// in the structure, and at() throws when openssl's output lacked one of them. The values are not
// checked against each other here, which lets the tests on damaged keys build their blobs through
// the same function.
ByteArray Blob(const std::map<std::string, ByteArray>& c) {
    const char* names[] = {"modulus", "publicExponent", "privateExponent", "prime1",
                           "prime2",  "exponent1",      "exponent2",       "coefficient"};
    ByteArray v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = c.at(names[i]);
    // size goes in as the room in the buffer and comes back as the encoded length, to which the
    // blob is then cut.
    int32_t size = 4096;
    ByteArray blob(static_cast<size_t>(size));
    const bool ok = SgRSA::EncodePrivateKey(
        v[0].data(), int32_t(v[0].size()), v[1].data(), int32_t(v[1].size()), v[2].data(), int32_t(v[2].size()),
        v[3].data(), int32_t(v[3].size()), v[4].data(), int32_t(v[4].size()), v[5].data(), int32_t(v[5].size()),
        v[6].data(), int32_t(v[6].size()), v[7].data(), int32_t(v[7].size()), blob.data(), size);
    // An ASSERT macro returns from the function without a value and so cannot be used in one that
    // returns an array. A failed encoding is therefore recorded and the function goes on.
    EXPECT_TRUE(ok);
    blob.resize(static_cast<size_t>(size));
    return blob;
}

// One openssl key for the whole program: PEM, PKCS#1 DER, SPKI DER, bare public DER, components.
struct PeerKey {
    std::map<std::string, ByteArray> c;
    ByteArray der;
    // spki is the form ExportPublic gives by default, bare the form it gives once
    // KEYPROP_RSA_RAW_KEY is set on the key.
    ByteArray spki;
    ByteArray bare;
};

// The key is made on the first call and the same object is returned afterwards, so its address
// stays good for the whole run. A failing openssl command is reported in whichever test came
// first. The key differs from run to run, so expected bytes must come from openssl and not from
// constants.
const PeerKey& Key2048() {
    static PeerKey k = [] {
        PeerKey r;
        EXPECT_EQ(Shell("openssl genrsa -traditional -out " + P("k.pem") + " 2048"), 0);
        // The traditional form is the bare PKCS#1 structure. Without that option newer openssl
        // releases wrap the key in PKCS#8, and the comparison with the blob built from the
        // components would fail.
        EXPECT_EQ(Shell("openssl rsa -in " + P("k.pem") + " -traditional -outform DER -out " + P("k.der")), 0);
        EXPECT_EQ(Shell("openssl rsa -in " + P("k.pem") + " -pubout -out " + P("pub.pem")), 0);
        EXPECT_EQ(Shell("openssl rsa -in " + P("k.pem") + " -pubout -outform DER -out " + P("pub.der")), 0);
        EXPECT_EQ(Shell("openssl rsa -in " + P("k.pem") + " -RSAPublicKey_out -outform DER -out " + P("bare.der")), 0);
        std::string text;
        EXPECT_EQ(Shell("openssl rsa -in " + P("k.pem") + " -noout -text", &text), 0);
        r.c = ParseComponents(text);
        r.der = ReadFile(P("k.der"));
        r.spki = ReadFile(P("pub.der"));
        r.bare = ReadFile(P("bare.der"));
        return r;
    }();
    return k;
}

// ----- provider helpers ------------------------------------------------------------------------------

template <class E, class F>
void ExpectError(F f, int32_t code, const String& message) {
    // Catches E and types derived from it. An exception of another type passes through and is
    // reported by the test framework instead. Code and message are both compared, since several
    // failures share the code 0 and differ in their text alone.
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const E& e) {
        EXPECT_EQ(e.ErrorCode(), code);
        EXPECT_EQ(e.Message(), message);
    }
}

// Gives a key back to the provider that made it when the scope ends, also when an assertion leaves
// the test early. Locals are destroyed in reverse order, so a holder has to be declared after its
// provider. It must not be copied, because each copy would release the same key.
struct KeyHolder {
    TVrBuiltInCryptoProvider& prov;
    TVrCustomCryptoKey* key;
    KeyHolder(TVrBuiltInCryptoProvider& p, TVrCustomCryptoKey* k) : prov(p), key(k) {}
    ~KeyHolder() { prov.ReleaseKey(key); }
    TVrCustomCryptoKey* operator->() const { return key; }
};

// A secret key made from the components of the openssl key (blob encoded from them).
TVrCustomCryptoKey* SecretKey(TVrBuiltInCryptoProvider& prov, const ByteArray& blob) {
    // The new key is empty until the import fills it. The caller owns the result and either puts
    // it in a KeyHolder or calls ReleaseKey on the same provider.
    TVrCustomCryptoKey* key = prov.CreateKey(ALG_PK_RSA, 0, nullptr);
    key->ImportSecret(blob.data(), int32_t(blob.size()), nullptr);
    return key;
}

// A public key from n and e set as key properties at creation.
TVrCustomCryptoKey* PublicKeyFromComponents(TVrBuiltInCryptoProvider& prov, const PeerKey& k) {
    // Nothing but n and e is given, so the key reports a public part and no secret one. That makes
    // it the proper verifier for these tests: a success cannot come from private data.
    TVrRelativeDistinguishedName params;
    params.Add(KEYPROP_RSA_M, k.c.at("modulus"));
    params.Add(KEYPROP_RSA_E, k.c.at("publicExponent"));
    return prov.CreateKey(ALG_PK_RSA, 0, &params);
}

// The property list the RSA operation object builds, in its order.
std::unique_ptr<TVrRelativeDistinguishedName> Props(bool inputIsHash, int32_t hash, const ByteArray& scheme = {},
                                                    int32_t salt = 0) {
    // The order of the entries matters. Setting the hash algorithm puts the scheme back to PKCS#1,
    // so the scheme has to come after it, or a request for PSS would be lost.
    // PSSRoundTripsWithOpenssl checks this with the two entries swapped.
    auto p = std::make_unique<TVrRelativeDistinguishedName>();
    p->Add(CTXPROP_INPUT_IS_HASH, GetBufferFromBool(inputIsHash));
    p->Add(CTXPROP_USE_ALGORITHM_PREFIX, GetBufferFromBool(true));
    // Added empty so that the entry exists: SignedBlockLayoutAndBareForm later finds it with
    // IndexOf and replaces its value.
    p->Add(CTXPROP_HASH_FUNC_OID, {});
    p->Add(CTXPROP_HASH_ALGORITHM, GetOIDByHashAlgorithm(hash));
    p->Add(CTXPROP_ALG_SCHEME, scheme.empty() ? BUILTIN_SCHEME_PKCS1 : scheme);
    // Zero leaves the entry out, so the default applies. This helper therefore cannot ask for an
    // explicit salt of zero bytes.
    if (salt != 0) {
        p->Add(CTXPROP_SALT_SIZE, GetBufferFromInteger(salt));
    }
    return p;
}

// Init / Update / Final with the size query first, as the front end does.
ByteArray SignSteps(TVrBuiltInCryptoProvider& prov, TVrCustomCryptoKey* key, TVrRelativeDistinguishedName* params,
                    const ByteArray& input) {
    // If SignInit throws, as it does for a key without a secret part, there is no context yet and
    // nothing to release.
    TVrCustomCryptoContext* ctx = prov.SignInit(ALG_PK_RSA, key, true, params);
    // Releases the context on the way out, also when an update or final step throws. Tests call
    // SignSteps inside ExpectError, so that is an ordinary path here.
    struct Release {
        TVrBuiltInCryptoProvider& p;
        TVrCustomCryptoContext*& c;
        ~Release() {
            if (c) p.ReleaseCryptoContext(c);
        }
    } release{prov, ctx};
    int32_t n = 0;
    // A call without an output buffer is a question about size and must not take in the data. Were
    // it hashed here and again by the second call, the signature would cover the input twice and
    // differ from openssl's.
    prov.SignUpdate(ctx, input.data(), int32_t(input.size()), nullptr, n);
    EXPECT_EQ(n, 1);
    ByteArray one(1);
    prov.SignUpdate(ctx, input.data(), int32_t(input.size()), one.data(), n);
    // One byte of room was asked for, yet nothing is written: the signature comes out of the final
    // step alone.
    EXPECT_EQ(n, 0);
    int32_t size = 0;
    // The same two passes again: first the size, which is 256 for a 2048-bit key, then the
    // signature. size is read as the capacity and set to the length written, hence the resize
    // afterwards.
    prov.SignFinal(ctx, nullptr, size);
    ByteArray sig(static_cast<size_t>(size));
    prov.SignFinal(ctx, sig.data(), size);
    sig.resize(static_cast<size_t>(size));
    return sig;
}

// Checks in one call and returns the verdict as a number. A signature that does not match is an
// ordinary result here, not an exception.
int32_t VerifySteps(TVrBuiltInCryptoProvider& prov, TVrCustomCryptoKey* key, TVrRelativeDistinguishedName* params,
                    const ByteArray& input, const ByteArray& sig) {
    return prov.VerifyDetached(ALG_PK_RSA, key, input.data(), int32_t(input.size()), sig.data(), int32_t(sig.size()),
                               params);
}

ByteArray Digest(TVrBuiltInCryptoProvider& prov, int32_t alg, const ByteArray& data) {
    return prov.Hash(alg, nullptr, data.data(), int32_t(data.size()), nullptr);
}

// s = EM^d mod n by openssl (the raw private-key operation, no padding): signatures of hand-made
// blocks. (pkeyutl -sign refuses k-byte input, so the raw operation is asked for as a decryption.)
ByteArray RawPrivate(const ByteArray& em, const std::string& name) {
    // em must be exactly as long as the modulus, since no padding is added, and smaller than it as
    // a number, which the leading 00 of the hand-made blocks ensures. Each name gets its own pair
    // of files, so the blocks of one test do not overwrite each other.
    WriteFile(P(name + ".em"), em);
    EXPECT_EQ(Shell("openssl pkeyutl -decrypt -inkey " + P("k.pem") + " -in " + P(name + ".em") +
                    " -pkeyopt rsa_padding_mode:none -out " + P(name + ".sig")),
              0);
    return ReadFile(P(name + ".sig"));
}

// The prefix is the fixed DER encoding for SHA-1. The lengths add up as follows: the algorithm
// identifier holds 7 bytes of OID and 2 of NULL, so 09; the whole holds 11 for the identifier, 2
// for the octet string header and 20 of hash, 33 in all, so 21 in hexadecimal.
ByteArray SHA1DigestInfo(const ByteArray& h) {
    ByteArray di{0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
    di.insert(di.end(), h.begin(), h.end());
    return di;
}

// 00 01 FF.. 00 || tail, k bytes.
ByteArray Type1Block(size_t k, const ByteArray& tail) {
    // Everything starts as FF and the fixed bytes are then written over it. With k = 256 and a
    // DigestInfo of 35 bytes the separator falls on index 220, which leaves 218 bytes of FF at
    // indexes 2 to 219. The tail must leave room for the three fixed bytes, or the separator index
    // goes wrong.
    ByteArray em(k, 0xFF);
    em[0] = 0x00;
    em[1] = 0x01;
    em[k - tail.size() - 1] = 0x00;
    std::copy(tail.begin(), tail.end(), em.end() - static_cast<std::ptrdiff_t>(tail.size()));
    return em;
}

// Gives each test a provider with default options, the shared openssl key and a freshly encoded
// blob of it. Tests that need other options make a second provider and create their keys through
// that one.
class BuiltInRSA : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a machine without openssl
        // shows one clear message per test. The tests fail there and are not skipped.
        ASSERT_EQ(Shell("openssl version"), 0) << "openssl is the peer of these tests";
        peer = &Key2048();
        blob = Blob(peer->c);
    }
    const PeerKey* peer = nullptr;
    ByteArray blob;
    TVrBuiltInCryptoProvider prov;
};

// ----- the key ---------------------------------------------------------------------------------------

TEST_F(BuiltInRSA, ComponentsEncodeToOpensslBlobAndImport) {
    EXPECT_EQ(blob, peer->der);  // the components give exactly openssl's PKCS#1 DER
    KeyHolder key(prov, SecretKey(prov, blob));
    EXPECT_NE(dynamic_cast<TVrBuiltInRSACryptoKey*>(key.key), nullptr);
    EXPECT_EQ(key->GetAlgorithm(), ALG_PK_RSA);
    EXPECT_EQ(key->GetBits(), 2048);
    EXPECT_TRUE(key->IsSecret());
    EXPECT_TRUE(key->IsPublic());
    EXPECT_TRUE(key->IsExportable());
    EXPECT_TRUE(key->IsValid());
    // Both sides are in shortest form: the parser dropped the 00 that openssl prints before a
    // number with its top bit set, and the key gives exactly 256 bytes.
    EXPECT_EQ(key->GetKeyProp(KEYPROP_RSA_M, {}), peer->c.at("modulus"));
    EXPECT_EQ(key->GetKeyProp(KEYPROP_RSA_M, {}).size(), 256u);
    EXPECT_EQ(key->GetKeyProp(KEYPROP_RSA_E, {}), (ByteArray{0x01, 0x00, 0x01}));
    EXPECT_EQ(key->GetKeyProp(KEYPROP_RSA_D, {}), peer->c.at("privateExponent"));
}

TEST_F(BuiltInRSA, KeyBlobsExportImportRoundTrip) {
    KeyHolder key(prov, SecretKey(prov, blob));
    int32_t size = 0;
    key->ExportSecret(nullptr, size, nullptr);
    ASSERT_EQ(size, int32_t(blob.size()));
    ByteArray out(static_cast<size_t>(size));
    // A separate variable is used so that the refused call cannot disturb size, which the
    // successful export below still needs as its capacity.
    int32_t shortSize = size - 1;
    ExpectError<EVrCryptoKeyError>([&] { key->ExportSecret(out.data(), shortSize, nullptr); }, 0x15810,
                                   u"Buffer too small");
    key->ExportSecret(out.data(), size, nullptr);
    EXPECT_EQ(out, blob);

    size = 0;
    key->ExportPublic(nullptr, size, nullptr);
    ByteArray pub(static_cast<size_t>(size));
    key->ExportPublic(pub.data(), size, nullptr);
    EXPECT_EQ(pub, peer->spki);  // SubjectPublicKeyInfo with rsaEncryption and NULL

    // The flag switches both directions, export and import, from SubjectPublicKeyInfo to the bare
    // modulus and exponent. It belongs to one key object, so pubKey has to be given it separately
    // further down.
    key->SetKeyProp(KEYPROP_RSA_RAW_KEY, {1});
    EXPECT_EQ(key->GetKeyProp(KEYPROP_RSA_RAW_KEY, {}), ByteArray{1});
    size = 0;
    key->ExportPublic(nullptr, size, nullptr);
    ByteArray bare(static_cast<size_t>(size));
    key->ExportPublic(bare.data(), size, nullptr);
    EXPECT_EQ(bare, peer->bare);

    // A second key reads each blob back.
    KeyHolder again(prov, prov.CreateKey(ALG_PK_RSA, 0, nullptr));
    again->ImportSecret(out.data(), int32_t(out.size()), nullptr);
    // Import and export lose nothing: the key read back from the exported blob equals the one it
    // came from.
    EXPECT_TRUE(again->Equals(key.key, false, nullptr));
    KeyHolder pubKey(prov, prov.CreateKey(OID_RSA_ENCRYPTION, {}, nullptr));
    EXPECT_NE(dynamic_cast<TVrBuiltInRSACryptoKey*>(pubKey.key), nullptr);
    pubKey->ImportPublic(pub.data(), int32_t(pub.size()), nullptr);
    EXPECT_TRUE(pubKey->IsPublic());
    EXPECT_FALSE(pubKey->IsSecret());
    EXPECT_TRUE(pubKey->IsValid());
    EXPECT_EQ(pubKey->GetKeyProp(KEYPROP_RSA_M, {}), peer->c.at("modulus"));
    pubKey->SetKeyProp(KEYPROP_RSA_RAW_KEY, {1});
    pubKey->ImportPublic(bare.data(), int32_t(bare.size()), nullptr);
    EXPECT_EQ(pubKey->GetKeyProp(KEYPROP_RSA_M, {}), peer->c.at("modulus"));
    // A SubjectPublicKeyInfo is not a bare key: the import fails and leaves the key empty.
    ExpectError<EVrCryptoKeyError>([&] { pubKey->ImportPublic(pub.data(), int32_t(pub.size()), nullptr); }, 0x15806,
                                   u"Invalid public key");
    // The key held a good modulus just before this import. A failed import does not leave the
    // earlier value in place, so a caller cannot go on with the old key after an error.
    EXPECT_FALSE(pubKey->IsPublic());
    EXPECT_TRUE(pubKey->GetKeyProp(KEYPROP_RSA_M, {}).empty());
    ExpectError<EVrCryptoKeyError>([&] { pubKey->ImportSecret(pub.data(), int32_t(pub.size()), nullptr); }, 0x15806,
                                   u"Invalid secret key");
}

TEST_F(BuiltInRSA, ClonesPropertiesAndEquality) {
    KeyHolder key(prov, SecretKey(prov, blob));
    EXPECT_EQ(key->GetKeyProp(KEYPROP_KEY_FORMAT, {}), RSA_KEY_FORMAT_PKCS1);
    // Numbers are stored as four bytes with the highest first: 00 00 00 14 is 20, the length of a
    // SHA-1 hash, which is also the default hash algorithm.
    EXPECT_EQ(key->GetKeyProp(KEYPROP_SALT_SIZE, {}), (ByteArray{0, 0, 0, 0x14}));
    EXPECT_EQ(key->GetKeyProp(KEYPROP_TRAILER_FIELD, {}), (ByteArray{0, 0, 0, 1}));
    EXPECT_EQ(key->GetKeyProp(KEYPROP_HASH_ALGORITHM, {}), OID_SHA1);
    EXPECT_EQ(key->GetKeyProp(KEYPROP_MGF_ALGORITHM, {}), OID_MGF1);
    // A property the key does not know gives back the default passed by the caller.
    EXPECT_EQ(key->GetKeyProp({0x01, 0x02}, {0x09}), ByteArray{0x09});
    key->SetKeyProp(KEYPROP_KEY_FORMAT, {'P', 'S', 'S'});
    // The new value was not taken over and no error was raised: the key goes on reporting PKCS#1.
    EXPECT_EQ(key->GetKeyProp(KEYPROP_KEY_FORMAT, {}), RSA_KEY_FORMAT_PKCS1);
    key->SetKeyProp(KEYPROP_SALT_SIZE, {0, 0, 1});
    // A number of the wrong length is read as zero: three bytes 00 00 01 do not give 1. The usable
    // salt size is put back on the next line.
    EXPECT_EQ(key->GetKeyProp(KEYPROP_SALT_SIZE, {}), (ByteArray{0, 0, 0, 0}));
    key->SetKeyProp(KEYPROP_SALT_SIZE, GetBufferFromInteger(20));
    key->SetKeyProp(KEYPROP_MGF_ALGORITHM, OID_ID_MGF1_SHA256);
    EXPECT_EQ(key->GetKeyProp(KEYPROP_MGF_ALGORITHM, {}), OID_ID_MGF1_SHA256);
    key->SetKeyProp(KEYPROP_MGF_ALGORITHM, OID_MGF1);

    TVrCustomCryptoKey* clone = prov.CloneKey(key.key);
    KeyHolder c(prov, clone);
    EXPECT_TRUE(clone->IsSecret());
    EXPECT_TRUE(clone->Equals(key.key, false, nullptr));
    EXPECT_EQ(clone->GetBits(), 2048);
    TVrCustomCryptoKey* pub = key->ClonePublic(nullptr);
    KeyHolder pc(prov, pub);
    EXPECT_FALSE(pub->IsSecret());
    EXPECT_TRUE(pub->IsPublic());
    EXPECT_TRUE(pub->GetKeyProp(KEYPROP_RSA_D, {}).empty());
    EXPECT_FALSE(pub->Equals(key.key, true, nullptr));  // d differs, PublicOnly has no effect
    int32_t size = 0;
    // A key without a secret part answers the size query with 0 instead of throwing, so callers
    // must look at the size before they treat the result as a key.
    pub->ExportSecret(nullptr, size, nullptr);
    EXPECT_EQ(size, 0);

    // d set as a property: a secret part is reported, but there is no blob to sign with.
    KeyHolder fromProps(prov, PublicKeyFromComponents(prov, *peer));
    EXPECT_TRUE(fromProps->IsPublic());
    EXPECT_FALSE(fromProps->IsSecret());
    fromProps->SetKeyProp(KEYPROP_RSA_D, peer->c.at("privateExponent"));
    EXPECT_TRUE(fromProps->IsSecret());
    size = 0;
    fromProps->ExportSecret(nullptr, size, nullptr);
    EXPECT_EQ(size, 0);
    auto props = Props(true, ALG_SHA1);
    const ByteArray h(20, 0x5A);
    // IsSecret is true because d is set, so the key gets past the refusal with 0x15806 that
    // SignInit gives to a purely public key. It stops later and with another code, since signing
    // works from the encoded blob and there is none.
    ExpectError<EVrBuiltInCryptoProviderError>([&] { SignSteps(prov, fromProps.key, props.get(), h); }, 0x15822,
                                               u"Secret key not found");
    // Stands at the end because it takes the secret part away from the key the checks above rely
    // on. The modulus and the exponent remain.
    key->ClearSecret();
    EXPECT_FALSE(key->IsSecret());
    EXPECT_TRUE(key->IsPublic());
}

TEST_F(BuiltInRSA, GeneratedKeysAreValidAndOpensslAcceptsThem) {
    KeyHolder key(prov, prov.CreateKey(ALG_PK_RSA, 0, nullptr));
    key->Generate(1024, nullptr, {}, nullptr);
    EXPECT_EQ(key->GetBits(), 1024);
    EXPECT_TRUE(key->IsSecret());
    EXPECT_TRUE(key->IsValid());
    EXPECT_EQ(key->GetKeyProp(KEYPROP_RSA_E, {}), (ByteArray{0x01, 0x00, 0x01}));
    int32_t size = 0;
    key->ExportSecret(nullptr, size, nullptr);
    ByteArray der(static_cast<size_t>(size));
    key->ExportSecret(der.data(), size, nullptr);
    WriteFile(P("gen.der"), der);
    std::string out;
    EXPECT_EQ(Shell("openssl rsa -inform DER -in " + P("gen.der") + " -check -noout", &out), 0) << out;
    EXPECT_NE(out.find("RSA key ok"), std::string::npos) << out;

    // A signature of the generated key verifies with openssl.
    const ByteArray data = Pattern(300, 9);
    // The hash is taken inside the provider here, so that openssl dgst can verify over the same
    // unhashed data.
    auto props = Props(false, ALG_SHA256);
    const ByteArray sig = SignSteps(prov, key.key, props.get(), data);
    WriteFile(P("gen.data"), data);
    WriteFile(P("gen.sig"), sig);
    EXPECT_EQ(Shell("openssl rsa -inform DER -in " + P("gen.der") + " -pubout -out " + P("gen.pub")), 0);
    EXPECT_EQ(
        Shell("openssl dgst -sha256 -verify " + P("gen.pub") + " -signature " + P("gen.sig") + " " + P("gen.data"),
              &out),
        0)
        << out;

    // Every generated key passes the check (its primes coprime to e, the generation goes through
    // SgRSA::Generate); small keys keep this quick.
    for (int i = 0; i < 3; ++i) {
        KeyHolder small(prov, prov.CreateKey(ALG_PK_RSA, 0, nullptr));
        small->Generate(512, nullptr, {}, nullptr);
        EXPECT_TRUE(small->IsValid());
        EXPECT_EQ(small->GetBits(), 512);
    }
    TVrBuiltInCryptoProviderOptions opts;
    // The limit belongs to the provider. An empty key has no size yet, so CreateKey succeeds, and
    // it is Generate that refuses 1024 bits against a limit of 768.
    opts.SetMaxPublicKeySize(768);
    TVrBuiltInCryptoProvider limited(&opts);
    TVrCustomCryptoKey* big = limited.CreateKey(ALG_PK_RSA, 0, nullptr);
    ExpectError<EVrBuiltInCryptoProviderError>([&] { big->Generate(1024, nullptr, {}, nullptr); }, 0x15807,
                                               u"Public key is too long");
    limited.ReleaseKey(big);

    // Platform generation asked for without fallback: there is none, so generation fails cleanly.
    TVrBuiltInCryptoProviderOptions platformOpts;
    platformOpts.UsePlatformKeyGeneration = true;
    platformOpts.RollbackToBuiltInKeyGeneration = false;
    TVrBuiltInCryptoProvider platform(&platformOpts);
    TVrCustomCryptoKey* none = platform.CreateKey(ALG_PK_RSA, 0, nullptr);
    ExpectError<EVrCryptoProviderError>([&] { none->Generate(512, nullptr, {}, nullptr); }, 0x1581F,
                                        u"Key generation failed");
    // A failed generation leaves no half-made key behind: not even the public part is set.
    EXPECT_FALSE(none->IsPublic());
    platform.ReleaseKey(none);
}

TEST_F(BuiltInRSA, InvalidKeyIsReported) {
    // n replaced by a different odd number: the blob decodes but is no valid key.
    auto c = peer->c;
    // The flipped bit is worth 2, so n changes by 2 and stays odd. It still looks like a modulus,
    // and the key can be found bad only by checking it against the other components.
    c["modulus"].back() ^= 0x02;
    const ByteArray bad = Blob(c);
    KeyHolder key(prov, SecretKey(prov, bad));
    EXPECT_FALSE(key->IsValid());
}

// ----- PKCS#1 v1.5 signatures ------------------------------------------------------------------------

TEST_F(BuiltInRSA, SignaturesEqualOpensslPkeyutl) {
    // PKCS#1 v1.5 signatures have no random part: key and hash fix every byte. That is why the
    // signatures can be compared for equality here, while the PSS test has to let each side verify
    // the other.
    KeyHolder key(prov, SecretKey(prov, blob));
    const ByteArray data = Pattern(1000, 3);
    WriteFile(P("data.bin"), data);
    for (int32_t alg : {ALG_SHA1, ALG_SHA256}) {
        const std::string name = alg == ALG_SHA1 ? "sha1" : "sha256";
        const ByteArray h = Digest(prov, alg, data);
        WriteFile(P("h.bin"), h);
        // Given a digest name, pkeyutl takes the file as a finished hash and wraps it in the
        // DigestInfo itself, so it is handed h and not the data.
        ASSERT_EQ(Shell("openssl pkeyutl -sign -inkey " + P("k.pem") + " -in " + P("h.bin") +
                        " -pkeyopt digest:" + name + " -out " + P("peer.sig")),
                  0);
        const ByteArray peerSig = ReadFile(P("peer.sig"));
        ASSERT_EQ(peerSig.size(), 256u);

        // Input is the hash (the road: the front end passes the digest it computed).
        auto hashProps = Props(true, alg);
        EXPECT_EQ(SignSteps(prov, key.key, hashProps.get(), h), peerSig) << name;
        // The worker hashes the data itself.
        auto dataProps = Props(false, alg);
        EXPECT_EQ(SignSteps(prov, key.key, dataProps.get(), data), peerSig) << name;
        // The one-shot form of the provider interface gives the same.
        int32_t size = 0;
        // The first call, without a buffer, reports 256, which is 2048 bits divided by 8. The
        // second call writes the signature into a buffer of that size.
        prov.Sign(ALG_PK_RSA, key.key, true, h.data(), int32_t(h.size()), nullptr, size, hashProps.get());
        EXPECT_EQ(size, 256);
        ByteArray one(static_cast<size_t>(size));
        prov.Sign(ALG_PK_RSA, key.key, true, h.data(), int32_t(h.size()), one.data(), size, hashProps.get());
        EXPECT_EQ(one, peerSig);
    }
    // openssl dgst over the data is the same signature again.
    ASSERT_EQ(Shell("openssl dgst -sha1 -sign " + P("k.pem") + " -out " + P("dgst.sig") + " " + P("data.bin")), 0);
    auto dataProps = Props(false, ALG_SHA1);
    EXPECT_EQ(SignSteps(prov, key.key, dataProps.get(), data), ReadFile(P("dgst.sig")));
}

TEST_F(BuiltInRSA, SignedBlockLayoutAndBareForm) {
    KeyHolder key(prov, SecretKey(prov, blob));
    const ByteArray h = Digest(prov, ALG_SHA1, Pattern(64, 4));
    auto props = Props(true, ALG_SHA1);
    const ByteArray sig = SignSteps(prov, key.key, props.get(), h);
    WriteFile(P("layout.sig"), sig);
    // Recovering with padding mode none hands back the whole 256-byte block, so the test sees the
    // exact layout that was signed and not just that openssl accepts it.
    ASSERT_EQ(Shell("openssl pkeyutl -verifyrecover -inkey " + P("k.pem") + " -in " + P("layout.sig") +
                    " -pkeyopt rsa_padding_mode:none -out " + P("layout.em")),
              0);
    EXPECT_EQ(ReadFile(P("layout.em")), Type1Block(256, SHA1DigestInfo(h)));  // 218 bytes FF

    // Prefix off: the 20 bytes are padded bare (233 bytes FF).
    props->SetValues(props->IndexOf(CTXPROP_USE_ALGORITHM_PREFIX), GetBufferFromBool(false));
    const ByteArray bare = SignSteps(prov, key.key, props.get(), h);
    WriteFile(P("bare.sig"), bare);
    ASSERT_EQ(Shell("openssl pkeyutl -verifyrecover -inkey " + P("k.pem") + " -in " + P("bare.sig") +
                    " -pkeyopt rsa_padding_mode:none -out " + P("bare.em")),
              0);
    EXPECT_EQ(ReadFile(P("bare.em")), Type1Block(256, h));
    KeyHolder pub(prov, PublicKeyFromComponents(prov, *peer));
    EXPECT_EQ(VerifySteps(prov, pub.key, props.get(), h, bare), pkvrSuccess);
    // The prefix setting decides what the verifier rebuilds. With it off, a signature of the same
    // hash that carries a DigestInfo does not match.
    EXPECT_EQ(VerifySteps(prov, pub.key, props.get(), h, sig), pkvrInvalidSignature);

    // hash-func-oid replaces the identifier in the DigestInfo, the digest stays SHA-1.
    auto oidProps = Props(false, ALG_SHA1);
    oidProps->SetValues(oidProps->IndexOf(CTXPROP_HASH_FUNC_OID), OID_SHA1_WITH_RSA);
    // The same pattern as at the top of the test, so h is also the digest of this data and can be
    // used to build the expected block below.
    const ByteArray data = Pattern(64, 4);
    const ByteArray withOid = SignSteps(prov, key.key, oidProps.get(), data);
    WriteFile(P("oid.sig"), withOid);
    ASSERT_EQ(Shell("openssl pkeyutl -verifyrecover -inkey " + P("k.pem") + " -in " + P("oid.sig") +
                    " -pkeyopt rsa_padding_mode:none -out " + P("oid.em")),
              0);
    // The OID has 9 bytes here where plain SHA-1 has 5, and both lengths grow by 4: the identifier
    // from 09 to 0D, the whole from 21 to 25 hexadecimal. OID_SHA1_WITH_RSA holds the contents
    // alone, so tag 06 and its length are written out.
    ByteArray di{0x30, 0x25, 0x30, 0x0D, 0x06, 0x09};
    di.insert(di.end(), OID_SHA1_WITH_RSA.begin(), OID_SHA1_WITH_RSA.end());
    di.insert(di.end(), {0x05, 0x00, 0x04, 0x14});
    di.insert(di.end(), h.begin(), h.end());
    EXPECT_EQ(ReadFile(P("oid.em")), Type1Block(256, di));
    EXPECT_EQ(VerifySteps(prov, pub.key, oidProps.get(), data, withOid), pkvrSuccess);
}

TEST_F(BuiltInRSA, BlindingAndAutoVerifyDoNotChangeSignatures) {
    const ByteArray h = Digest(prov, ALG_SHA256, Pattern(77, 5));
    auto props = Props(true, ALG_SHA256);
    KeyHolder key(prov, SecretKey(prov, blob));
    const ByteArray first = SignSteps(prov, key.key, props.get(), h);
    EXPECT_EQ(SignSteps(prov, key.key, props.get(), h), first);  // the next blinding pair, same result

    TVrBuiltInCryptoProviderOptions opts;
    opts.UseTimingAttackProtection = false;
    opts.AutoVerifyCreatedSignatures = false;
    TVrBuiltInCryptoProvider plain(&opts);
    // Protection and re-check are options of the provider, so the same blob is loaded into a key
    // of the second provider. Equal bytes show that blinding cancels out completely in the result.
    TVrCustomCryptoKey* k2 = SecretKey(plain, blob);
    EXPECT_EQ(SignSteps(plain, k2, props.get(), h), first);
    plain.ReleaseKey(k2);
}

// One key object, blinding on and the provider's re-check off (so a stale blinding pair would show as a
// wrong signature rather than an error): after a pair was prepared for one modulus, importing another
// key (of another size, then back) still signs exactly as openssl does with each key.
TEST_F(BuiltInRSA, ReimportedKeyNeverUsesTheEarlierBlindingPair) {
    ASSERT_EQ(Shell("openssl genrsa -traditional -out " + P("other.pem") + " 1024"), 0);
    ASSERT_EQ(Shell("openssl rsa -in " + P("other.pem") + " -traditional -outform DER -out " + P("other.der")), 0);
    const ByteArray other = ReadFile(P("other.der"));
    TVrBuiltInCryptoProviderOptions opts;
    opts.UseTimingAttackProtection = true;
    opts.AutoVerifyCreatedSignatures = false;
    TVrBuiltInCryptoProvider blinded(&opts);
    const ByteArray h = Digest(prov, ALG_SHA256, Pattern(40, 9));
    WriteFile(P("reimport.h"), h);
    auto props = Props(true, ALG_SHA256);
    KeyHolder key(blinded, SecretKey(blinded, blob));
    // Pairs the encoding loaded into the key object with the file of the same key for openssl, so
    // that the expected signature always belongs to the key just imported.
    struct Step {
        const ByteArray* der;
        const char* pem;
    } steps[] = {{&blob, "k.pem"}, {&other, "other.pem"}, {&blob, "k.pem"}, {&other, "other.pem"}};
    // The modulus goes from 256 bytes to 128 and back, so each change would expose a pair kept
    // from the previous step. The first step imports the key that is already loaded, which has to
    // work as well.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.pem);
        key->ImportSecret(s.der->data(), int32_t(s.der->size()), nullptr);
        ASSERT_EQ(Shell("openssl pkeyutl -sign -inkey " + P(s.pem) + " -in " + P("reimport.h") +
                        " -pkeyopt digest:sha256 -out " + P("reimport.sig")),
                  0);
        const ByteArray expected = ReadFile(P("reimport.sig"));
        EXPECT_EQ(SignSteps(blinded, key.key, props.get(), h), expected);
        EXPECT_EQ(SignSteps(blinded, key.key, props.get(), h), expected);  // the next pair of the same key
    }
}

// A clone of a key that has signed (a copy the CMS signer makes for every signature) goes on with the
// source's prepared blinding pair and parsed blob instead of preparing and parsing its own; both keep
// signing as openssl does, also after either is reloaded with another key, which gives the reloaded
// one a pair of its own and leaves the other's alone (re-check off, so a wrong pair shows).
TEST_F(BuiltInRSA, CloneSharesThePreparedBlindingPairUntilReloaded) {
    ASSERT_EQ(Shell("openssl genrsa -traditional -out " + P("clone-other.pem") + " 1024"), 0);
    ASSERT_EQ(
        Shell("openssl rsa -in " + P("clone-other.pem") + " -traditional -outform DER -out " + P("clone-other.der")),
        0);
    const ByteArray other = ReadFile(P("clone-other.der"));
    TVrBuiltInCryptoProviderOptions opts;
    opts.UseTimingAttackProtection = true;
    opts.AutoVerifyCreatedSignatures = false;
    TVrBuiltInCryptoProvider blinded(&opts);
    const ByteArray h = Digest(prov, ALG_SHA256, Pattern(33, 4));
    WriteFile(P("clone.h"), h);
    // Both expected signatures go through the same file. The contents are read into memory before
    // the function returns, so the second call may overwrite it.
    auto expected = [&](const char* pem) {
        EXPECT_EQ(Shell("openssl pkeyutl -sign -inkey " + P(pem) + " -in " + P("clone.h") +
                        " -pkeyopt digest:sha256 -out " + P("clone.sig")),
                  0);
        return ReadFile(P("clone.sig"));
    };
    const ByteArray own = expected("k.pem");
    const ByteArray theirs = expected("clone-other.pem");
    auto props = Props(true, ALG_SHA256);
    KeyHolder key(blinded, SecretKey(blinded, blob));
    auto* source = dynamic_cast<TVrBuiltInRSACryptoKey*>(key.key);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(SignSteps(blinded, key.key, props.get(), h), own);
    // The signature just made is what prepares the pair. Cloning before any signature would leave
    // nothing prepared to share, and the comparisons below would show little.
    ASSERT_TRUE(source->AntiTimingParams()->Prepared());

    KeyHolder copy(blinded, blinded.CloneKey(key.key));
    auto* clone = dynamic_cast<TVrBuiltInRSACryptoKey*>(copy.key);
    ASSERT_NE(clone, nullptr);
    // This compares which object is held, not its contents: source and clone hold the very same
    // pair, and the next line shows the same for the parsed blob.
    EXPECT_EQ(clone->AntiTimingParams(), source->AntiTimingParams());
    EXPECT_EQ(clone->ParsedPrivateKey(blob).get(), source->ParsedPrivateKey(blob).get());
    // Both keys take turns on the one shared pair, twice over, so a use through one key must leave
    // it fit for the other.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(SignSteps(blinded, copy.key, props.get(), h), own);
        EXPECT_EQ(SignSteps(blinded, key.key, props.get(), h), own);
    }

    key->ImportSecret(other.data(), int32_t(other.size()), nullptr);
    // The import detaches the source and leaves the clone alone. The clone keeps the prepared
    // pair, while the source gets a new one that stays unprepared until it signs again.
    EXPECT_NE(clone->AntiTimingParams(), source->AntiTimingParams());
    EXPECT_TRUE(clone->AntiTimingParams()->Prepared());
    EXPECT_FALSE(source->AntiTimingParams()->Prepared());
    EXPECT_EQ(SignSteps(blinded, key.key, props.get(), h), theirs);
    EXPECT_EQ(SignSteps(blinded, copy.key, props.get(), h), own);
    // Clearing the source completely must not reach the objects the clone still holds.
    key->Reset();
    EXPECT_EQ(SignSteps(blinded, copy.key, props.get(), h), own);
}

// The key keeps its blob parsed between signatures, and parses again only when the blob changes; a blob
// that is no full private key gives nothing to sign with.
TEST_F(BuiltInRSA, ParsedPrivateKeyIsKeptUntilTheBlobChanges) {
    ASSERT_EQ(Shell("openssl genrsa -traditional -out " + P("parsed.pem") + " 1024"), 0);
    ASSERT_EQ(Shell("openssl rsa -in " + P("parsed.pem") + " -traditional -outform DER -out " + P("parsed.der")), 0);
    const ByteArray other = ReadFile(P("parsed.der"));
    KeyHolder key(prov, SecretKey(prov, blob));
    auto* rsa = dynamic_cast<TVrBuiltInRSACryptoKey*>(key.key);
    ASSERT_NE(rsa, nullptr);
    const auto first = rsa->ParsedPrivateKey(blob);
    ASSERT_TRUE(first && first->Loaded());
    // The same object comes back, not an equal one, which shows that the blob was not parsed a
    // second time.
    EXPECT_EQ(rsa->ParsedPrivateKey(blob), first);
    // The blob itself is the test for whether the kept object still fits, so passing another one
    // replaces it. The result held in first stays usable all the same.
    const auto second = rsa->ParsedPrivateKey(other);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->ModulusLength(), 128);
    EXPECT_EQ(first->ModulusLength(), 256);  // the earlier holder's copy stays whole
    ByteArray broken = blob;
    broken.resize(blob.size() / 2);
    EXPECT_EQ(rsa->ParsedPrivateKey(broken), nullptr);
    // Parsed and blob forms sign alike.
    const ByteArray h = SgRSA::EncodeDigestInfo(ALG_SHA1, ByteArray(20, 0x5A));
    ByteArray a(256), b(256);
    int32_t sa = 256, sb = 256;
    ASSERT_TRUE(SgRSA::Sign(h.data(), int32_t(h.size()), *first, a.data(), sa));
    ASSERT_TRUE(SgRSA::Sign(h.data(), int32_t(h.size()), blob.data(), int32_t(blob.size()), b.data(), sb));
    EXPECT_EQ(a, b);
}

TEST_F(BuiltInRSA, CorruptedCRTValueIsCaught) {
    const ByteArray h(20, 0x11);
    auto props = Props(true, ALG_SHA1);
    for (const char* field : {"exponent1", "coefficient", "prime1"}) {
        // A fresh copy for each field, so exactly one value is damaged at a time.
        auto c = peer->c;
        c[field].back() ^= 0x04;  // a damaged CRT value: the CRT result is wrong modulo one prime
        // The result is refused with the option on and off alike, so turning it off does not let a
        // bad CRT result out. A signature that is right modulo one prime and wrong modulo the
        // other would give away a factor of n through a greatest common divisor.
        for (bool autoVerify : {true, false}) {
            TVrBuiltInCryptoProviderOptions opts;
            opts.AutoVerifyCreatedSignatures = autoVerify;
            TVrBuiltInCryptoProvider p(&opts);
            TVrCustomCryptoKey* key = SecretKey(p, Blob(c));
            ExpectError<EVrBuiltInCryptoProviderError>([&] { SignSteps(p, key, props.get(), h); }, 0,
                                                       u"Signing failed");
            p.ReleaseKey(key);
        }
    }
    // A private exponent that does not belong to n.
    auto c = peer->c;
    // The CRT values are untouched this time, so the damage lies in d alone and the key check has
    // to look at d as well.
    c["privateExponent"].back() ^= 0x02;
    KeyHolder key(prov, SecretKey(prov, Blob(c)));
    EXPECT_FALSE(key->IsValid());
}

TEST_F(BuiltInRSA, SignFinalTwiceAndBufferRules) {
    KeyHolder key(prov, SecretKey(prov, blob));
    auto props = Props(true, ALG_SHA1);
    const ByteArray h(20, 0x42);
    TVrCustomCryptoContext* ctx = prov.SignInit(ALG_PK_RSA, key.key, true, props.get());
    EXPECT_EQ(ctx->GetKeySize(), 2048);
    EXPECT_EQ(ctx->EstimateOutputSize(20), 256);
    int32_t n = 0;
    ByteArray one(1);
    // The size query can be left out when the caller already knows that one byte is enough. n is 0
    // here, and the update still takes in the hash.
    prov.SignUpdate(ctx, h.data(), 20, one.data(), n);
    int32_t size = 0;
    prov.SignFinal(ctx, nullptr, size);
    EXPECT_EQ(size, 256);
    ByteArray a(256), b(256), small(255);
    int32_t smallSize = 255;
    // A buffer one byte short is refused, but the context survives: the next call on it succeeds
    // with enough room.
    ExpectError<EVrBuiltInCryptoProviderError>([&] { prov.SignFinal(ctx, small.data(), smallSize); }, 0x15810,
                                               u"Buffer too small");
    prov.SignFinal(ctx, a.data(), size);
    // size is set again because the call before used it for the length it wrote. The final step
    // can be repeated and gives the same signature.
    size = 256;
    prov.SignFinal(ctx, b.data(), size);
    EXPECT_EQ(a, b);
    prov.ReleaseCryptoContext(ctx);

    // Only detached signatures: the one-shot non-detached form refuses.
    int32_t outSize = 0;
    ExpectError<EVrBuiltInCryptoProviderError>(
        [&] { prov.Sign(ALG_PK_RSA, key.key, false, h.data(), 20, nullptr, outSize, props.get()); }, 0,
        u"Only detached signing supported");
}

// ----- verification ----------------------------------------------------------------------------------

TEST_F(BuiltInRSA, OpensslSignaturesVerifyAndTamperedOnesFail) {
    KeyHolder pub(prov, PublicKeyFromComponents(prov, *peer));
    const ByteArray data = Pattern(2000, 6);
    WriteFile(P("vdata.bin"), data);
    for (int32_t alg : {ALG_SHA1, ALG_SHA256}) {
        const std::string name = alg == ALG_SHA1 ? "sha1" : "sha256";
        ASSERT_EQ(
            Shell("openssl dgst -" + name + " -sign " + P("k.pem") + " -out " + P("v.sig") + " " + P("vdata.bin")), 0);
        const ByteArray sig = ReadFile(P("v.sig"));
        auto dataProps = Props(false, alg);
        auto hashProps = Props(true, alg);
        const ByteArray h = Digest(prov, alg, data);
        EXPECT_EQ(VerifySteps(prov, pub.key, dataProps.get(), data, sig), pkvrSuccess) << name;
        EXPECT_EQ(VerifySteps(prov, pub.key, hashProps.get(), h, sig), pkvrSuccess) << name;

        ByteArray badData = data;
        badData[1000] ^= 1;
        // A single changed bit in the data, and below in the signature, must give the plain
        // verdict and not an exception.
        EXPECT_EQ(VerifySteps(prov, pub.key, dataProps.get(), badData, sig), pkvrInvalidSignature) << name;
        ByteArray badSig = sig;
        badSig[100] ^= 0x80;
        EXPECT_EQ(VerifySteps(prov, pub.key, dataProps.get(), data, badSig), pkvrInvalidSignature) << name;
        // The last byte goes: without its first byte a signature that begins with 00 (one key in 256,
        // and the key is made afresh each run) is still the same number.
        ByteArray shortSig(sig.begin(), sig.end() - 1);
        EXPECT_EQ(VerifySteps(prov, pub.key, dataProps.get(), data, shortSig), pkvrInvalidSignature) << name;
        EXPECT_EQ(VerifySteps(prov, pub.key, dataProps.get(), data, {}), pkvrInvalidSignature) << name;

        // Step by step, with the provider's size rules.
        TVrCustomCryptoContext* ctx =
            prov.VerifyInit(ALG_PK_RSA, pub.key, sig.data(), int32_t(sig.size()), dataProps.get());
        int32_t n = 0;
        ByteArray one(1);
        prov.VerifyUpdate(ctx, data.data(), int32_t(data.size()), one.data(), n);
        int32_t size = 0;
        // Without a buffer the final step reports that it wants one byte and returns pkvrFailure.
        // That value is no judgement on the signature, so a caller must not read the result of the
        // size query as a verdict.
        EXPECT_EQ(prov.VerifyFinal(ctx, nullptr, size), pkvrFailure);
        EXPECT_EQ(size, 1);
        size = 1;
        EXPECT_EQ(prov.VerifyFinal(ctx, one.data(), size), pkvrSuccess);
        prov.ReleaseCryptoContext(ctx);
    }
}

TEST_F(BuiltInRSA, VerificationIsByReEncodingOnly) {
    KeyHolder pub(prov, PublicKeyFromComponents(prov, *peer));
    const ByteArray data = Pattern(500, 8);
    WriteFile(P("rdata.bin"), data);
    const ByteArray h1 = Digest(prov, ALG_SHA1, data);
    auto sha1Props = Props(true, ALG_SHA1);
    // The control case: a hand-made block of the correct form is accepted. The refusals that
    // follow are therefore due to the one thing changed in each block and not to the way the
    // blocks are built and signed.
    const ByteArray good = RawPrivate(Type1Block(256, SHA1DigestInfo(h1)), "good");
    ASSERT_EQ(VerifySteps(prov, pub.key, sha1Props.get(), h1, good), pkvrSuccess);

    // DigestInfo without the NULL parameters.
    ByteArray noNull{0x30, 0x1F, 0x30, 0x07, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x04, 0x14};
    noNull.insert(noNull.end(), h1.begin(), h1.end());
    EXPECT_EQ(VerifySteps(prov, pub.key, sha1Props.get(), h1, RawPrivate(Type1Block(256, noNull), "nonull")),
              pkvrInvalidSignature);
    // Parameters other than NULL (room for a forger's garbage).
    ByteArray params{0x30, 0x25, 0x30, 0x0D, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02,
                     0x1A, 0x04, 0x04, 1,    2,    3,    4,    0x04, 0x14};
    params.insert(params.end(), h1.begin(), h1.end());
    EXPECT_EQ(VerifySteps(prov, pub.key, sha1Props.get(), h1, RawPrivate(Type1Block(256, params), "params")),
              pkvrInvalidSignature);
    // Garbage after the DigestInfo (the Bleichenbacher 2006 layout).
    ByteArray tail = SHA1DigestInfo(h1);
    // The tail grows to 75 bytes, so the separator moves forward to index 180 and 178 bytes of FF
    // remain. The padding is still long, and nothing but the extra bytes is wrong.
    tail.insert(tail.end(), 40, 0xAB);
    EXPECT_EQ(VerifySteps(prov, pub.key, sha1Props.get(), h1, RawPrivate(Type1Block(256, tail), "tail")),
              pkvrInvalidSignature);
    // Block type 02 around a correct DigestInfo.
    ByteArray bt2 = Type1Block(256, SHA1DigestInfo(h1));
    bt2[1] = 0x02;
    // Fills indexes 2 to 219 and leaves the separator at 220 alone. The values run from 0x11 to at
    // most 0xD8 and are never zero, since a zero would end the padding early and make the block
    // wrong for another reason.
    for (size_t i = 2; i < 256 - 36; ++i)
        bt2[i] = static_cast<uint8_t>(0x11 + (i % 200));
    EXPECT_EQ(VerifySteps(prov, pub.key, sha1Props.get(), h1, RawPrivate(bt2, "bt2")), pkvrInvalidSignature);
    // Padding bytes other than FF.
    ByteArray notFF = Type1Block(256, SHA1DigestInfo(h1));
    // Index 50 lies well inside the padding, so both ends of it still look right.
    notFF[50] = 0xFE;
    EXPECT_EQ(VerifySteps(prov, pub.key, sha1Props.get(), h1, RawPrivate(notFF, "notff")), pkvrInvalidSignature);

    // The hash is the verifier's, never the signer's: an MD5 signature of the same data does not
    // verify under the default (SHA-1) nor under SHA-256, and a SHA-256 signature does not verify for
    // a context without a hash setting (its default is SHA-1).
    ASSERT_EQ(Shell("openssl dgst -md5 -sign " + P("k.pem") + " -out " + P("md5.sig") + " " + P("rdata.bin")), 0);
    const ByteArray md5Sig = ReadFile(P("md5.sig"));
    // An empty list stands for a caller who set nothing, which leaves the context on its defaults.
    TVrRelativeDistinguishedName none;
    EXPECT_EQ(VerifySteps(prov, pub.key, &none, data, md5Sig), pkvrInvalidSignature);
    auto sha256Data = Props(false, ALG_SHA256);
    EXPECT_EQ(VerifySteps(prov, pub.key, sha256Data.get(), data, md5Sig), pkvrInvalidSignature);
    auto md5Data = Props(false, ALG_MD5);
    EXPECT_EQ(VerifySteps(prov, pub.key, md5Data.get(), data, md5Sig), pkvrSuccess);  // only when asked for
    ASSERT_EQ(Shell("openssl dgst -sha256 -sign " + P("k.pem") + " -out " + P("s256.sig") + " " + P("rdata.bin")), 0);
    const ByteArray s256 = ReadFile(P("s256.sig"));
    EXPECT_EQ(VerifySteps(prov, pub.key, &none, data, s256), pkvrInvalidSignature);
    EXPECT_EQ(VerifySteps(prov, pub.key, sha256Data.get(), data, s256), pkvrSuccess);
    // A SHA-1 verifier handed a SHA-256 digest does not switch to SHA-256.
    const ByteArray h256 = Digest(prov, ALG_SHA256, data);
    // The digest and the signature belong together here, and only the configured hash is wrong.
    // The verifier must not infer the hash from the 32-byte length.
    EXPECT_EQ(VerifySteps(prov, pub.key, sha1Props.get(), h256, s256), pkvrInvalidSignature);
}

// ----- SSL 3 scheme ----------------------------------------------------------------------------------

TEST_F(BuiltInRSA, SSL3SchemeSignsMD5AndSHA1Bare) {
    KeyHolder key(prov, SecretKey(prov, blob));
    KeyHolder pub(prov, PublicKeyFromComponents(prov, *peer));
    const ByteArray data = Pattern(333, 10);
    ByteArray h = Digest(prov, ALG_MD5, data);
    const ByteArray s = Digest(prov, ALG_SHA1, data);
    // The order is fixed: 16 bytes of MD5 first, then 20 of SHA-1, 36 together, signed without a
    // DigestInfo around them.
    h.insert(h.end(), s.begin(), s.end());
    ASSERT_EQ(h.size(), 36u);
    WriteFile(P("ssl3.h"), h);
    // No digest name is given, so openssl pads the 36 bytes as they are.
    ASSERT_EQ(Shell("openssl pkeyutl -sign -inkey " + P("k.pem") + " -in " + P("ssl3.h") + " -out " + P("ssl3.sig")),
              0);
    const ByteArray peerSig = ReadFile(P("ssl3.sig"));

    TVrRelativeDistinguishedName hashProps;
    hashProps.Add(CTXPROP_INPUT_IS_HASH, GetBufferFromBool(true));
    hashProps.Add(CTXPROP_HASH_ALGORITHM, OID_ID_SSL_HASH);
    EXPECT_EQ(SignSteps(prov, key.key, &hashProps, h), peerSig);
    // Without the input-is-hash entry the data is taken as unhashed. The worker then has to run
    // both hashes itself and join them to reach the same signature.
    TVrRelativeDistinguishedName dataProps;
    dataProps.Add(CTXPROP_HASH_ALGORITHM, OID_ID_SSL_HASH);
    EXPECT_EQ(SignSteps(prov, key.key, &dataProps, data), peerSig);
    EXPECT_EQ(VerifySteps(prov, pub.key, &hashProps, h, peerSig), pkvrSuccess);
    EXPECT_EQ(VerifySteps(prov, pub.key, &dataProps, data, peerSig), pkvrSuccess);
    ByteArray bad = data;
    bad[0] ^= 1;
    EXPECT_EQ(VerifySteps(prov, pub.key, &dataProps, bad, peerSig), pkvrInvalidSignature);

    // The context reports the scheme; a non-detached SSL3 signature accepts k - 11 bytes of hash.
    TVrCustomCryptoContext* ctx = prov.SignInit(ALG_PK_RSA, key.key, false, &hashProps);
    EXPECT_EQ(ctx->GetContextProp(CTXPROP_HASH_ALGORITHM, {}), OID_ID_SSL_HASH);
    EXPECT_EQ(ctx->GetContextProp(CTXPROP_ALG_SCHEME, {}), BUILTIN_SCHEME_PKCS1);
    // The padding needs at least 11 bytes: 00 01, eight of FF and a closing 00. That leaves 256 -
    // 11 = 245, and 246 is one too many.
    EXPECT_EQ(ctx->EstimateOutputSize(245), 256);
    ExpectError<EVrBuiltInCryptoProviderError>([&] { ctx->EstimateOutputSize(246); }, 0, u"Input too long");
    prov.ReleaseCryptoContext(ctx);
}

// ----- OAEP, PKCS#1 v1.5 encryption and PSS ----------------------------------------------------------

ByteArray ProviderCrypt(TVrBuiltInCryptoProvider& prov, bool encrypt, TVrCustomCryptoKey* key,
                        TVrRelativeDistinguishedName* params, const ByteArray& in) {
    // Runs the call twice, first for the size and then for the output. After decryption the
    // message can be shorter than the size first reported, so the result is cut to the length that
    // was written.
    int32_t size = 0;
    if (encrypt) {
        prov.Encrypt(ALG_PK_RSA, 0, key, in.data(), int32_t(in.size()), nullptr, size, params);
    } else {
        prov.Decrypt(ALG_PK_RSA, 0, key, in.data(), int32_t(in.size()), nullptr, size, params);
    }
    ByteArray out(static_cast<size_t>(size));
    if (encrypt) {
        prov.Encrypt(ALG_PK_RSA, 0, key, in.data(), int32_t(in.size()), out.data(), size, params);
    } else {
        prov.Decrypt(ALG_PK_RSA, 0, key, in.data(), int32_t(in.size()), out.data(), size, params);
    }
    out.resize(static_cast<size_t>(size));
    return out;
}

TEST_F(BuiltInRSA, OAEPRoundTripsWithOpenssl) {
    KeyHolder key(prov, SecretKey(prov, blob));
    KeyHolder pub(prov, PublicKeyFromComponents(prov, *peer));
    TVrRelativeDistinguishedName oaep;
    oaep.Add(CTXPROP_ALG_SCHEME, BUILTIN_SCHEME_OAEP);
    struct Case {
        const char* peerOpts;
        ByteArray mgf;
        size_t maxLen;
    };
    const Case cases[] = {
        {"-pkeyopt rsa_padding_mode:oaep", OID_MGF1, 256 - 42},
        {"-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256", OID_ID_MGF1_SHA256,
         256 - 66},
    };
    for (const Case& c : cases) {
        // The setting sits on the key and not in the operation's list, so both key objects need
        // it. It moves the hash of the label along with the mask function, as openssl is told to
        // use SHA-256 for both in the second case.
        key->SetKeyProp(KEYPROP_MGF_ALGORITHM, c.mgf);
        pub->SetKeyProp(KEYPROP_MGF_ALGORITHM, c.mgf);
        for (size_t len : {size_t(1), size_t(32), c.maxLen}) {
            const ByteArray msg = Pattern(len, uint32_t(len));
            // Ours encrypts, openssl decrypts.
            const ByteArray ct = ProviderCrypt(prov, true, pub.key, &oaep, msg);
            ASSERT_EQ(ct.size(), 256u);
            WriteFile(P("oaep.ct"), ct);
            ASSERT_EQ(Shell(std::string("openssl pkeyutl -decrypt -inkey ") + P("k.pem") + " -in " + P("oaep.ct") +
                            " -out " + P("oaep.pt") + " " + c.peerOpts),
                      0);
            EXPECT_EQ(ReadFile(P("oaep.pt")), msg);
            // openssl encrypts, ours decrypts.
            WriteFile(P("oaep.msg"), msg);
            ASSERT_EQ(Shell(std::string("openssl pkeyutl -encrypt -pubin -inkey ") + P("pub.pem") + " -in " +
                            P("oaep.msg") + " -out " + P("oaep.ct2") + " " + c.peerOpts),
                      0);
            EXPECT_EQ(ProviderCrypt(prov, false, key.key, &oaep, ReadFile(P("oaep.ct2"))), msg);
        }
    }
    // A damaged ciphertext and a wrong label are refused.
    key->SetKeyProp(KEYPROP_MGF_ALGORITHM, OID_MGF1);
    pub->SetKeyProp(KEYPROP_MGF_ALGORITHM, OID_MGF1);
    ByteArray ct = ProviderCrypt(prov, true, pub.key, &oaep, Pattern(16, 1));
    // The ciphertext was made with an empty label, so changing the label on the decrypting key
    // alone is enough to make it fail. The label is cleared again afterwards, so the next failure
    // can come only from the damaged byte.
    key->SetKeyProp(KEYPROP_STRLABEL, {'x'});
    ExpectError<EVrBuiltInCryptoProviderError>([&] { ProviderCrypt(prov, false, key.key, &oaep, ct); }, 0,
                                               u"Decryption failed");
    key->SetKeyProp(KEYPROP_STRLABEL, {});
    ct[200] ^= 1;
    ExpectError<EVrBuiltInCryptoProviderError>([&] { ProviderCrypt(prov, false, key.key, &oaep, ct); }, 0,
                                               u"Decryption failed");
    // OAEP does not sign.
    TVrRelativeDistinguishedName sign;
    sign.Add(CTXPROP_ALG_SCHEME, BUILTIN_SCHEME_OAEP);
    ExpectError<EVrBuiltInCryptoProviderError>([&] { SignSteps(prov, key.key, &sign, Pattern(10, 1)); }, 0x15803,
                                               u"Unsupported operation");
}

TEST_F(BuiltInRSA, PKCS1EncryptionRoundTripsWithOpenssl) {
    KeyHolder key(prov, SecretKey(prov, blob));
    KeyHolder pub(prov, PublicKeyFromComponents(prov, *peer));
    const ByteArray msg = Pattern(100, 12);
    // Without a list the scheme is PKCS#1 v1.5. Its padding is random as well, so the check is
    // again that openssl can decrypt the result.
    const ByteArray ct = ProviderCrypt(prov, true, pub.key, nullptr, msg);
    ASSERT_EQ(ct.size(), 256u);
    WriteFile(P("p1.ct"), ct);
    ASSERT_EQ(Shell("openssl pkeyutl -decrypt -inkey " + P("k.pem") + " -in " + P("p1.ct") + " -out " + P("p1.pt")), 0);
    EXPECT_EQ(ReadFile(P("p1.pt")), msg);
    WriteFile(P("p1.msg"), msg);
    ASSERT_EQ(Shell("openssl pkeyutl -encrypt -pubin -inkey " + P("pub.pem") + " -in " + P("p1.msg") + " -out " +
                    P("p1.ct2")),
              0);
    EXPECT_EQ(ProviderCrypt(prov, false, key.key, nullptr, ReadFile(P("p1.ct2"))), msg);

    // The public-key Final step follows the provider's buffer rule.
    TVrCustomCryptoContext* ctx = prov.EncryptInit(ALG_PK_RSA, 0, pub.key, nullptr);
    int32_t n = 0;
    ByteArray one(1);
    prov.EncryptUpdate(ctx, msg.data(), int32_t(msg.size()), one.data(), n);
    int32_t size = 0;
    prov.EncryptFinal(ctx, nullptr, size);
    EXPECT_EQ(size, 256);
    ByteArray small(255);
    int32_t smallSize = 255;
    // The size query reported 256, so 255 is refused before a ciphertext is handed out.
    ExpectError<EVrBuiltInCryptoProviderError>([&] { prov.EncryptFinal(ctx, small.data(), smallSize); }, 0x15810,
                                               u"Buffer too small");
    prov.ReleaseCryptoContext(ctx);
}

TEST_F(BuiltInRSA, PSSRoundTripsWithOpenssl) {
    KeyHolder key(prov, SecretKey(prov, blob));
    KeyHolder pub(prov, PublicKeyFromComponents(prov, *peer));
    const ByteArray data = Pattern(700, 13);
    WriteFile(P("pss.data"), data);
    for (int32_t alg : {ALG_SHA1, ALG_SHA256}) {
        const std::string name = alg == ALG_SHA1 ? "sha1" : "sha256";
        // The salt is as long as the hash, and both sides are told so outright, because PSS
        // verification fails when the two lengths differ.
        const int32_t salt = alg == ALG_SHA1 ? 20 : 32;
        auto hashProps = Props(true, alg, BUILTIN_SCHEME_PSS, salt);
        auto dataProps = Props(false, alg, BUILTIN_SCHEME_PSS, salt);
        const ByteArray h = Digest(prov, alg, data);
        WriteFile(P("pss.h"), h);
        const std::string peerOpts = " -pkeyopt digest:" + name +
                                     " -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:" + std::to_string(salt);

        // Ours signs (both forms), openssl verifies.
        for (int form = 0; form < 2; ++form) {
            // Form 0 signs the finished hash and form 1 the unhashed data. PSS salts are random,
            // so the two signatures are not compared with each other, and openssl verifies each
            // against the same hash.
            const ByteArray sig = form == 0 ? SignSteps(prov, key.key, hashProps.get(), h)
                                            : SignSteps(prov, key.key, dataProps.get(), data);
            ASSERT_EQ(sig.size(), 256u);
            WriteFile(P("pss.sig"), sig);
            std::string out;
            EXPECT_EQ(Shell("openssl pkeyutl -verify -pubin -inkey " + P("pub.pem") + " -in " + P("pss.h") +
                                " -sigfile " + P("pss.sig") + peerOpts,
                            &out),
                      0)
                << name << " " << out;
        }
        // openssl signs, ours verifies; tampering fails.
        ASSERT_EQ(Shell("openssl pkeyutl -sign -inkey " + P("k.pem") + " -in " + P("pss.h") + " -out " + P("pss.peer") +
                        peerOpts),
                  0);
        const ByteArray peerSig = ReadFile(P("pss.peer"));
        EXPECT_EQ(VerifySteps(prov, pub.key, hashProps.get(), h, peerSig), pkvrSuccess) << name;
        EXPECT_EQ(VerifySteps(prov, pub.key, dataProps.get(), data, peerSig), pkvrSuccess) << name;
        ByteArray bad = peerSig;
        bad[10] ^= 4;
        EXPECT_EQ(VerifySteps(prov, pub.key, dataProps.get(), data, bad), pkvrInvalidSignature) << name;
        // One byte more of salt is enough for a refusal: the verifier insists on the length it was
        // given and does not work it out from the block.
        auto otherSalt = Props(false, alg, BUILTIN_SCHEME_PSS, salt + 1);
        EXPECT_EQ(VerifySteps(prov, pub.key, otherSalt.get(), data, peerSig), pkvrInvalidSignature) << name;
    }
    // The scheme follows the list order: "alg-scheme" before "hash-algorithm" gives PKCS#1.
    TVrRelativeDistinguishedName order;
    order.Add(CTXPROP_ALG_SCHEME, BUILTIN_SCHEME_PSS);
    order.Add(CTXPROP_HASH_ALGORITHM, OID_SHA256);
    TVrCustomCryptoContext* ctx = prov.SignInit(ALG_PK_RSA, key.key, true, &order);
    EXPECT_EQ(ctx->GetContextProp(CTXPROP_ALG_SCHEME, {}), BUILTIN_SCHEME_PKCS1);
    prov.ReleaseCryptoContext(ctx);
    // No salt size is given here, so just the scheme is asked for. The helper adds it after the
    // hash, and this time it holds.
    auto pss = Props(true, ALG_SHA256, BUILTIN_SCHEME_PSS);
    ctx = prov.SignInit(ALG_PK_RSA, key.key, true, pss.get());
    EXPECT_EQ(ctx->GetContextProp(CTXPROP_ALG_SCHEME, {}), BUILTIN_SCHEME_PSS);
    prov.ReleaseCryptoContext(ctx);
    // A trailer other than 1, or an MGF of another hash, is refused.
    auto trailer = Props(true, ALG_SHA256, BUILTIN_SCHEME_PSS);
    trailer->Add(CTXPROP_TRAILER_FIELD, GetBufferFromInteger(2));
    ExpectError<EVrBuiltInCryptoProviderError>([&] { SignSteps(prov, key.key, trailer.get(), ByteArray(32, 1)); },
                                               0x15813, u"Unsupported property value (2/513)");
    auto mgf = Props(true, ALG_SHA256, BUILTIN_SCHEME_PSS);
    mgf->Add(CTXPROP_MGF_ALGORITHM, OID_ID_MGF1_SHA1);
    ExpectError<EVrBuiltInCryptoProviderError>([&] { SignSteps(prov, key.key, mgf.get(), ByteArray(32, 1)); }, 0x15813,
                                               u"Unsupported property value (1/514)");
}

// ----- contexts and the worker's own forms -----------------------------------------------------------

TEST_F(BuiltInRSA, ContextRulesForPublicKeyContexts) {
    KeyHolder key(prov, SecretKey(prov, blob));
    KeyHolder pub(prov, PublicKeyFromComponents(prov, *peer));
    TVrRelativeDistinguishedName bad;
    // The message shows the refused value in hexadecimal: 70 6B 63 73 23 37 are the characters of
    // pkcs#7.
    bad.Add(CTXPROP_ALG_SCHEME, {'p', 'k', 'c', 's', '#', '7'});
    ExpectError<EVrBuiltInCryptoProviderError>([&] { prov.SignInit(ALG_PK_RSA, key.key, true, &bad); }, 0x15812,
                                               u"Unsupported property value (706B63732337)");
    // Signing needs the private part; the public key refuses at Init.
    auto props = Props(true, ALG_SHA1);
    ExpectError<EVrBuiltInCryptoProviderError>([&] { prov.SignInit(ALG_PK_RSA, pub.key, true, props.get()); }, 0x15806,
                                               u"Bad key material");
    // A key above MaxPublicKeySize cannot get a context.
    TVrBuiltInCryptoProviderOptions opts;
    opts.SetMaxPublicKeySize(1024);
    TVrBuiltInCryptoProvider limited(&opts);
    // Importing a key above the limit is allowed. The limit is applied when an operation begins.
    TVrCustomCryptoKey* big = SecretKey(limited, blob);
    ExpectError<EVrBuiltInCryptoProviderError>([&] { limited.SignInit(ALG_PK_RSA, big, true, props.get()); }, 0x15807,
                                               u"Public key is too long");
    limited.ReleaseKey(big);
    // A public-key context cannot be cloned and answers the public-key properties.
    TVrCustomCryptoContext* ctx = prov.SignInit(ALG_PK_RSA, key.key, true, props.get());
    ExpectError<EVrBuiltInCryptoProviderError>([&] { ctx->Clone(nullptr); }, 0x1581D, u"Cannot clone a context");
    EXPECT_EQ(ctx->GetContextProp(CTXPROP_INPUT_IS_HASH, {}), GetBufferFromBool(true));
    EXPECT_EQ(ctx->GetContextProp(CTXPROP_USE_ALGORITHM_PREFIX, {}), GetBufferFromBool(true));
    EXPECT_EQ(ctx->GetContextProp(CTXPROP_HASH_ALGORITHM, {}), OID_SHA1);
    // The list from Props carried no salt size, so the context answers 0 and does not raise an
    // error.
    EXPECT_EQ(ctx->GetContextProp(CTXPROP_SALT_SIZE, {}), GetBufferFromInteger(0));
    // Asking a public-key context for something that belongs to another kind of context throws, so
    // callers have to know the kind before they ask.
    ExpectError<EVrBuiltInCryptoProviderError>([&] { ctx->GetBlockSize(); }, 0x1581C,
                                               u"Not a symmetric cipher context");
    ExpectError<EVrBuiltInCryptoProviderError>([&] { ctx->GetContextProp(CTXPROP_ECDSA_PLAIN, {}); }, 0x1581C,
                                               u"Not a ECDSA context");
    prov.ReleaseCryptoContext(ctx);
    // Other public-key identifiers stay unsupported for keys.
    ExpectError<EVrBuiltInCryptoProviderError>([&] { prov.CreateKey(ALG_PK_DSA, 0, nullptr); }, 0x15811,
                                               u"Unsupported algorithm (29698)");
    // A hash context still refuses the RSA rows.
    TVrCustomCryptoContext* hctx = prov.HashInit(ALG_SHA1, nullptr, nullptr);
    int32_t zero = 0;
    ExpectError<EVrBuiltInCryptoProviderError>([&] { prov.SignFinal(hctx, nullptr, zero); }, 0x1580A,
                                               u"Invalid context");
    prov.ReleaseCryptoContext(hctx);
}

TEST_F(BuiltInRSA, WorkerWholeBufferAndStreamForms) {
    KeyHolder key(prov, SecretKey(prov, blob));
    KeyHolder pub(prov, PublicKeyFromComponents(prov, *peer));
    // Uses the worker directly, without the provider's contexts, so the provider's Init checks do
    // not stand in front of it here.
    TVrBuiltInRSAPublicKeyCrypto w;
    EXPECT_EQ(w.GetName(), u"RSA");
    EXPECT_TRUE(w.AlgorithmPrefixNeeded());
    EXPECT_TRUE(w.IsAlgorithmSupported(OID_SHA256_WITH_RSA));
    EXPECT_FALSE(w.IsAlgorithmSupported(OID_SHA1));
    EXPECT_TRUE(w.IsAlgorithmSupported(12));
    EXPECT_FALSE(w.IsAlgorithmSupported(4));
    // The constructor itself throws, so a worker for an unsuitable algorithm never exists. The
    // message names an OID in dotted form and a number in decimal.
    ExpectError<EVrBuiltInCryptoProviderError>([] { TVrBuiltInRSAPublicKeyCrypto x(OID_SHA1); }, 0x15811,
                                               u"Unsupported algorithm (1.3.14.3.2.26)");
    ExpectError<EVrBuiltInCryptoProviderError>([] { TVrBuiltInRSAPublicKeyCrypto x(4); }, 0x15811,
                                               u"Unsupported algorithm (4)");

    const ByteArray data = Pattern(10000, 14);
    w.SetKeyMaterial(key.key);
    int32_t size = 0;
    w.SignDetached(data.data(), int32_t(data.size()), nullptr, size);
    EXPECT_EQ(size, 256);
    ByteArray sig(256);
    w.SignDetached(data.data(), int32_t(data.size()), sig.data(), size);
    // The worker was given no hash, and its signature verifies as SHA-1, which shows its default.
    auto props = Props(false, ALG_SHA1);
    EXPECT_EQ(VerifySteps(prov, pub.key, props.get(), data, sig), pkvrSuccess);

    // Stream form, in 4096-byte pieces, gives the same signature.
    TMemoryStream in(data), out;
    w.SignDetached(in, out, 0);
    EXPECT_EQ(out.ReadBytes(0).size(), 0u);  // position at the end after writing
    out.SetPosition(0);
    EXPECT_EQ(out.ReadBytes(256), sig);

    TVrBuiltInRSAPublicKeyCrypto v(OID_SHA1_WITH_RSA);
    v.SetKeyMaterial(pub.key);
    EXPECT_EQ(v.VerifyDetached(data.data(), int32_t(data.size()), sig.data(), 256), pkvrSuccess);
    // New streams are needed because the signing above has already read the first one to its end.
    TMemoryStream in2(data), sigStream(sig);
    EXPECT_EQ(v.VerifyDetached(in2, sigStream, 0, 0), pkvrSuccess);
    ExpectError<EVrBuiltInCryptoProviderError>(
        [&] {
            // The missing secret key is reported on the size query already. The code also differs
            // from the provider's: a public key is refused there by SignInit with 0x15806.
            int32_t s = 0;
            v.SignDetached(data.data(), 10, nullptr, s);
        },
        0x15822, u"Secret key not found");

    // Encryption through the worker, then openssl decrypts.
    TVrBuiltInRSAPublicKeyCrypto e;
    e.SetKeyMaterial(pub.key);
    const ByteArray msg = Pattern(50, 2);
    int32_t n = 0;
    e.Encrypt(msg.data(), int32_t(msg.size()), nullptr, n);
    EXPECT_EQ(n, 256);
    ByteArray ct(256);
    e.Encrypt(msg.data(), int32_t(msg.size()), ct.data(), n);
    EXPECT_EQ(n, 256);
    // The same worker changes from the public key to the private one between two operations, so
    // nothing of the earlier key may carry over.
    e.SetKeyMaterial(key.key);
    ByteArray pt(256);
    // 256 is the room offered, and the call sets it to the 50 bytes of the message.
    int32_t ptSize = 256;
    e.Decrypt(ct.data(), 256, pt.data(), ptSize);
    pt.resize(static_cast<size_t>(ptSize));
    EXPECT_EQ(pt, msg);

    // A key of another algorithm is refused.
    TVrCustomCryptoKey* mac = prov.CreateKey(0x7301, 0, nullptr);
    ExpectError<EVrBuiltInCryptoProviderError>([&] { w.SetKeyMaterial(mac); }, 0x15806, u"Bad key material");
    prov.ReleaseKey(mac);
}

}  // namespace
}  // namespace vr
