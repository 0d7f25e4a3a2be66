/*
 * Reads a PKCS#12 file into certificates, CRLs and private keys. LoadFromBuffer sets a budget of
 * derivation rounds and calls Load, which opens the outer sequence, checks the MAC, walks the
 * safes and their bags, and pairs keys with certificates at the end. Encrypted safes and shrouded
 * keys share DecryptProtected, which derives keys from the password and lets a callback judge each
 * candidate plaintext. The lists of keys, parameters and algorithms run in parallel and must
 * change together. With ProbeOnly set, the same structure checks run, but the answer is "invalid
 * password" at the point where a derivation would start.
 */
#include "signing/pki/files/pkcs12_message.h"

#include "signing/crypto/formats/pkcs5.h"
#include "signing/crypto/formats/pkcs7_attributes.h"
#include "signing/crypto/frontend/hash_function.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/pki/extensions/der_reading.h"
#include "signing/pki/pkcs12_pbe.h"
#include "signing/pki/pkcs7/pkcs7_message.h"

namespace vr {

namespace {

// Garbage from a wrong key can pass a padding check by chance, but it rarely parses as DER.
bool IsWholeDER(const ByteArray& b) { return der::ParseAll(b, false) != nullptr; }

// A hash without an entry here gives ALG_UNKNOWN, on which ProcessMACData refuses the file.
int32_t HMACFor(int32_t hash) {
    switch (hash) {
    case ALG_SHA1: return ALG_HMAC_SHA1;
    case ALG_SHA224: return ALG_HMAC_SHA224;
    case ALG_SHA256: return ALG_HMAC_SHA256;
    case ALG_SHA384: return ALG_HMAC_SHA384;
    case ALG_SHA512: return ALG_HMAC_SHA512;
    case ALG_MD5: return ALG_HMAC_MD5;
    default: return ALG_UNKNOWN;
    }
}

// A count read from at most four content bytes; a longer INTEGER reads as 0.
uint32_t BufToInt(const ByteArray& b) {
    uint32_t v = 0;
    if (b.size() > 4) {
        return 0;
    }
    // Big-endian: the content bytes 08 00 give 8 * 256 + 0 = 2048.
    for (uint8_t x : b) {
        v = (v << 8) | x;
    }
    return v;
}

// Differences are gathered over the full length, so the running time does not tell where the first
// mismatch lies. Only a difference in length returns early.
bool ConstantTimeEquals(const ByteArray& a, const ByteArray& b) {
    if (a.size() != b.size()) {
        return false;
    }
    uint8_t d = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        d = static_cast<uint8_t>(d | (a[i] ^ b[i]));
    }
    return d == 0;
}

}  // namespace

// Zero means success and returns; every other code ends in a throw. Codes without a text of their
// own get their number put into the general message.
void RaisePKCS12Error(int32_t ErrorCode) {
    const char16_t* m = nullptr;
    switch (ErrorCode) {
    case 0: return;
    case 7937: m = u"Invalid ASN.1 sequence"; break;
    case 7938: m = u"No data"; break;
    case 7939: m = u"Invalid data"; break;
    case 7940: m = u"Invalid version"; break;
    case 7941: m = u"Invalid content"; break;
    case 7942: m = u"Invalid authenticated safe data"; break;
    case 7943: m = u"Invalid MAC data"; break;
    case 7944: m = u"Invalid safe contents"; break;
    case 7945: m = u"Invalid safe bag"; break;
    case 7946: m = u"Shrowded key bag"; break;
    case 7947: m = u"invalid PBE algorithm"; break;
    case 7948: m = u"Internal error"; break;
    case 7949: m = u"Invalid PBE algorithm"; break;
    case 7950: m = u"Invalid certificate bag"; break;
    case 7951: m = u"Unsupported certificate type"; break;
    case 7952: m = u"Invalid private key"; break;
    case 7953: m = u"Invalid MAC"; break;
    case 7954: m = u"No certificates found"; break;
    case 7955: m = u"Invalid password"; break;
    case 7956: m = u"Buffer too small"; break;
    default: break;
    }
    if (m != nullptr) {
        throw EVrPKCS12Error(ErrorCode, String(m));
    }
    throw EVrPKCS12Error(ErrorCode, String(u"PKCS#12 error #%d"), ErrorCode);
}

TVrPKCS12Message::TVrPKCS12Message()
    : FCertificates(std::make_unique<TVrMemoryCertStorage>()),
      FCRLs(std::make_unique<TVrMemoryCRLStorage>()),
      FRandom(std::make_unique<TVrRandom>()) {}

TVrPKCS12Message::~TVrPKCS12Message() {
    ReleaseString(FPassword, true);
    for (int32_t i = 0; i < FPrivateKeys.Count(); ++i) {
        FPrivateKeys.SetItem(i, ByteArray(FPrivateKeys.Item(i).size(), 0));
    }
}

// The budget covers the whole load, not one bag, so many bags with moderate iteration counts
// cannot add up to unbounded work. Callers further down may turn a spent budget into some other
// code, which is why the flag decides the final answer here. Only an ASN.1 failure keeps its own
// code.
int32_t TVrPKCS12Message::LoadFromBuffer(const void* Buffer, int32_t Size) {
    FRoundsLeft = MaxRounds;
    FRoundsSpent = false;
    const int32_t r = Load(Buffer, Size);
    // However the bags answered once the budget ran out, the load is refused for it.
    return FRoundsSpent && r != SB_PKCS12_ERROR_INVALID_ASN_DATA ? SB_PKCS12_ERROR_INVALID_PBE_ALGORITHM_PARAMS : r;
}

// Charges a derivation before it runs. A refusal is final for the load: with 1000 rounds left, 600
// leaves 400, the next 600 is refused, and after that even 100 is refused. Comparing before
// subtracting keeps the unsigned counter from wrapping.
bool TVrPKCS12Message::TakeRounds(uint64_t Rounds) {
    if (FRoundsSpent || Rounds > FRoundsLeft) {
        FRoundsSpent = true;
        return false;
    }
    FRoundsLeft -= Rounds;
    return true;
}

int32_t TVrPKCS12Message::Load(const void* Buffer, int32_t Size) {
    // Emptied before parsing, so that a file that fails to parse leaves nothing from an earlier
    // load.
    FCertificates->Clear();
    FCRLs->Clear();
    FPrivateKeys.Clear();
    FPrivateKeyParams.Clear();
    FPrivateKeyAlgorithms.Clear();
    std::unique_ptr<TVrASN1ConstrainedTag> root;
    // A parser that throws leaves root empty, so it meets the same check as one that returns null.
    try {
        root = der::ParseAll(Buffer, Size, false);
    } catch (...) {
        RethrowIfNotRecoverable();
    }
    if (!root) {
        return SB_PKCS12_ERROR_INVALID_ASN_DATA;
    }
    if (root->Count() != 1) {
        return SB_PKCS12_ERROR_NO_DATA;
    }
    auto* pfx = der::Constrained(root.get(), 0, 0x30);
    // Version, authenticated safe and an optional MAC.
    if (pfx == nullptr || pfx->Count() < 2 || pfx->Count() > 3) {
        return SB_PKCS12_ERROR_INVALID_DATA;
    }
    auto* version = der::Simple(pfx, 0, 0x02);
    if (version == nullptr) {
        return SB_PKCS12_ERROR_INVALID_DATA;
    }
    if (version->GetContent() != ByteArray{3}) {
        return SB_PKCS12_ERROR_INVALID_VERSION;
    }
    auto* authSafe = der::Constrained(pfx, 1, 0x30);
    if (authSafe == nullptr) {
        return SB_PKCS12_ERROR_INVALID_DATA;
    }
    int32_t size = 0;
    ByteArray type;
    // The first call only asks for the size; its result is not needed, because the second call
    // repeats the work and is checked.
    ProcessContentInfo(authSafe, nullptr, size, type);
    ByteArray content(static_cast<size_t>(size));
    // Only plain data is accepted as the outer content. A file whose integrity rests on a
    // signature instead of a password MAC stops here.
    if (!ProcessContentInfo(authSafe, content.data(), size, type) || !CompareContent(type, OID_PKCS7_DATA)) {
        return SB_PKCS12_ERROR_INVALID_CONTENT;
    }
    // The MAC is computed over exactly these bytes, so spare room at the end would change it.
    content.resize(static_cast<size_t>(size));
    // The MAC first: a wrong password is refused after the one derivation of the MAC key, before any
    // bag is decrypted with it (each derivation runs the file's whole iteration count). A probe reads
    // the bags first, as the answers of a load follow them.
    if (pfx->Count() == 3 && !ProbeOnly) {
        auto* mac = der::AnyConstrained(pfx, 2);
        if (mac == nullptr) {
            return SB_PKCS12_ERROR_INVALID_DATA;
        }
        const int32_t m = ProcessMACData(mac, content);
        if (m == SB_PKCS12_ERROR_INVALID_MAC) {
            // The answer the bags would have given with this password: "invalid password" where one
            // is encrypted, an error of their structure, or the MAC's own where nothing is encrypted.
            const bool probe = ProbeOnly;
            // The probe goes through the bags without running any derivation, so finding the
            // better answer costs no rounds.
            ProbeOnly = true;
            const int32_t b = ProcessAuthenticatedSafe(content);
            ProbeOnly = probe;
            // Bags that are not encrypted were collected during the probe. A file whose MAC did
            // not match must not hand them out.
            FCertificates->Clear();
            FCRLs->Clear();
            FPrivateKeys.Clear();
            FPrivateKeyParams.Clear();
            FPrivateKeyAlgorithms.Clear();
            return b != 0 ? b : m;
        }
        if (m != 0) {
            return m;
        }
    }
    const int32_t r = ProcessAuthenticatedSafe(content);
    if (r != 0) {
        return r;
    }
    // In a probe ProcessMACData never answers 0: it reports a structural error or "invalid
    // password". A probe of a file with a MAC therefore does not get past this block, even when
    // none of its bags is encrypted.
    if (pfx->Count() == 3 && ProbeOnly) {
        auto* mac = der::AnyConstrained(pfx, 2);
        if (mac == nullptr) {
            return SB_PKCS12_ERROR_INVALID_DATA;
        }
        const int32_t m = ProcessMACData(mac, content);
        if (m != 0) {
            return m;
        }
    }
    // Left until all safes are read, because a key and its certificate usually sit in different
    // safes and may come in either order.
    PairKeys();
    return 0;
}

// Walks the sequence of safes, in file order. Each must read as a PKCS#7 message, and the first
// error ends the walk.
int32_t TVrPKCS12Message::ProcessAuthenticatedSafe(const ByteArray& Content) {
    auto root = der::ParseAll(Content, false);
    if (!root || root->Count() != 1) {
        return SB_PKCS12_ERROR_INVALID_ASN_DATA;
    }
    auto* seq = der::Constrained(root.get(), 0, 0x30);
    if (seq == nullptr) {
        return SB_PKCS12_ERROR_INVALID_AUTHENTICATED_SAFE_DATA;
    }
    for (int32_t i = 0; i < seq->Count(); ++i) {
        auto* ci = der::Constrained(seq, i, 0x30);
        if (ci == nullptr) {
            return SB_PKCS12_ERROR_INVALID_AUTHENTICATED_SAFE_DATA;
        }
        // The PKCS#7 reader takes bytes, not a parsed tree, so the element is encoded again.
        const ByteArray enc = der::Encode(ci);
        TVrPKCS7Message message;
        if (message.LoadFromBuffer(enc.data(), static_cast<int32_t>(enc.size())) != 0) {
            return SB_PKCS12_ERROR_INVALID_AUTHENTICATED_SAFE_DATA;
        }
        const int32_t r = ProcessSafeContents(message);
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

// Handles safes in the clear and safes under a password. Content enveloped for a recipient's
// public key is refused along with any other type.
int32_t TVrPKCS12Message::ProcessSafeContents(TVrPKCS7Message& Message) {
    if (Message.ContentType() == ctData) {
        return ProcessSafeBags(Message.Data());
    }
    if (Message.ContentType() == ctEncryptedData) {
        return ProcessEncryptedSafeBags(Message);
    }
    return SB_PKCS12_ERROR_INVALID_SAFE_CONTENTS;
}

// Decrypts In under one encoding of the password after another until accept takes the plaintext.
// On success Out holds the plaintext and the caller has to release it. The callback may run
// several times and may store what it reads, so it has to undo whatever a rejected attempt added.
// PBES2 is handled first; the rest are the PKCS#12 schemes, known by their OID.
int32_t TVrPKCS12Message::DecryptProtected(const ByteArray& OID, const ByteArray& Params, const ByteArray& In,
                                           const std::function<bool(const ByteArray&)>& accept, ByteArray& Out) {
    if (CompareContent(OID, OID_PBES2)) {
        // The form current tools write: PBKDF2 and a block cipher, password as UTF-8.
        std::unique_ptr<TVrPKCS5PBE> pbe;
        try {
            // Parses the parameters. A well-formed but unsupported scheme and malformed parameters
            // get different codes, and neither is blamed on the password.
            pbe = std::make_unique<TVrPKCS5PBE>(OID, Params);
        } catch (const EVrPKCS5UnsupportedError&) {
            return SB_PKCS12_ERROR_INTERNAL_ERROR;
        } catch (...) {
            RethrowIfNotRecoverable();
            return SB_PKCS12_ERROR_INVALID_PBE_ALGORITHM_PARAMS;
        }
        // The count comes from the file, so it is bounded before any work is done with it.
        if (pbe->IterationCount() <= 0 || static_cast<uint32_t>(pbe->IterationCount()) > SgPKCS12::kMaxIterations) {
            return SB_PKCS12_ERROR_INVALID_PBE_ALGORITHM_PARAMS;
        }
        // Placed after the parameter checks, so a probe still reports a broken structure rather
        // than the password.
        if (ProbeOnly) {
            return SB_PKCS12_ERROR_INVALID_PASSWORD;
        }
        const int32_t prf = pbe->PseudoRandomFunction();
        // Other pseudo-random functions, and RC2, go through pbe->Decrypt further down.
        if (pbe->Version() == TSgPKCS5Version::sgP5v2 && (prf == ALG_HMAC_SHA1 || prf == ALG_HMAC_SHA256) &&
            pbe->Algorithm() != ALG_RC2) {
            // The derivation runs here with prepared HMAC states: the file's many rounds dominate the
            // load. Each byte form of the password is tried, as the PKCS#5 reader does.
            for (const ByteArray& form : PassphraseByteForms(FPassword)) {
                // Each byte form costs a full derivation and is charged separately: 2048
                // iterations and two forms take up to 4096 rounds.
                if (!TakeRounds(static_cast<uint32_t>(pbe->IterationCount()))) {
                    return SB_PKCS12_ERROR_INVALID_PBE_ALGORITHM_PARAMS;
                }
                ByteArray key = SgPKCS12::PBKDF2(prf, form, pbe->Salt(), static_cast<uint32_t>(pbe->IterationCount()),
                                                 pbe->KeyLength());
                const bool ok = !key.empty() && SgPKCS12::DecryptCBC(pbe->Algorithm(), key, pbe->IV(), In, Out);
                ReleaseArray(key, true);
                if (ok && accept(Out)) {
                    return 0;
                }
                ReleaseArray(Out, true);
            }
            return SB_PKCS12_ERROR_INVALID_PASSWORD;
        }
        // Here the forms are tried inside Decrypt, out of reach of the budget, so the cost of all
        // of them is taken beforehand.
        if (!TakeRounds(static_cast<uint64_t>(pbe->IterationCount()) * PassphraseByteForms(FPassword).size())) {
            return SB_PKCS12_ERROR_INVALID_PBE_ALGORITHM_PARAMS;
        }
        try {
            // The plaintext is no longer than the ciphertext, so the input size is enough room; n
            // comes back as the real length.
            Out.assign(In.size(), 0);
            int32_t n = static_cast<int32_t>(In.size());
            pbe->Decrypt(In.data(), static_cast<int32_t>(In.size()), Out.data(), n, FPassword);
            Out.resize(static_cast<size_t>(n));
        } catch (const EVrPKCS5UnsupportedError&) {
            return SB_PKCS12_ERROR_INTERNAL_ERROR;
        } catch (const EVrPKCS5InvalidPasswordError&) {
            return SB_PKCS12_ERROR_INVALID_PASSWORD;
        } catch (const EVrPKCS5InvalidParameterError&) {
            return SB_PKCS12_ERROR_INVALID_PBE_ALGORITHM_PARAMS;
        } catch (...) {
            // What is left over and recoverable counts as a refused password.
            RethrowIfNotRecoverable();
            return SB_PKCS12_ERROR_INVALID_PASSWORD;
        }
        if (!accept(Out)) {
            ReleaseArray(Out, true);
            return SB_PKCS12_ERROR_INVALID_PASSWORD;
        }
        return 0;
    }
    const int32_t alg = GetPBEAlgorithmByOID(OID);
    if (alg == ALG_UNKNOWN) {
        return SB_PKCS12_ERROR_UNKNOWN_PBE_ALGORITHM;
    }
    int32_t keyLen = 0, ivLen = 0;
    if (!SgPKCS12::GetKeyAndIVLengths(alg, keyLen, ivLen)) {
        return SB_PKCS12_ERROR_INTERNAL_ERROR;
    }
    ByteArray salt;
    uint32_t iterations = 0;
    if (!SgPKCS12::ProcessPBEAlgorithmParams(Params, salt, iterations) || iterations > SgPKCS12::kMaxIterations) {
        return SB_PKCS12_ERROR_INVALID_PBE_ALGORITHM_PARAMS;
    }
    if (ProbeOnly) {
        return SB_PKCS12_ERROR_INVALID_PASSWORD;
    }
    // A second try, where PasswordTries grants one, differs from the first only in the terminator
    // flag given to the derivation.
    const int32_t tries = SgPKCS12::PasswordTries(FPassword, UseEmptyPasswordWorkaround);
    for (int32_t t = 0; t < tries; ++t) {
        const bool terminator = t == 1;
        // Key and IV are derived separately: 2000 iterations cost 4000 rounds for a cipher with an
        // IV and 2000 for one without.
        if (!TakeRounds(static_cast<uint64_t>(iterations) * (ivLen > 0 ? 2 : 1))) {
            return SB_PKCS12_ERROR_INVALID_PBE_ALGORITHM_PARAMS;
        }
        // The last argument keeps the outputs apart: 1 for the key, 2 for the IV and, in
        // ProcessMACData, 3 for the MAC key. Without it the same password and salt would give the
        // same bytes for different uses.
        ByteArray key = SgPKCS12::DeriveKeyFromPassword(FPassword, salt, terminator, keyLen, iterations, ALG_SHA1, 1);
        ByteArray iv =
            ivLen > 0 ? SgPKCS12::DeriveKeyFromPassword(FPassword, salt, terminator, ivLen, iterations, ALG_SHA1, 2)
                      : ByteArray{};
        const bool ok = SgPKCS12::DecryptContent(alg, key, iv, In, Out);
        ReleaseArray(key, true);
        // An empty password has two encodings: a padding that happens to fit under the wrong one must
        // not end the search, so the plaintext is judged too before the next encoding is given up.
        if (ok && accept(Out)) {
            return 0;
        }
        ReleaseArray(Out, true);
    }
    return SB_PKCS12_ERROR_INVALID_PASSWORD;
}

// Drops what was added after the given counts were taken. It relies on new entries going to the
// end of each list, and removes from the end so the earlier ones keep their positions.
void TVrPKCS12Message::Rollback(int32_t Certificates, int32_t Keys, int32_t CRLs) {
    while (FCertificates->Count() > Certificates) {
        FCertificates->Remove(FCertificates->Count() - 1);
    }
    while (FPrivateKeys.Count() > Keys) {
        // The three key lists share their indexes, so an entry leaves all of them at once.
        FPrivateKeys.Delete(FPrivateKeys.Count() - 1);
        FPrivateKeyParams.Delete(FPrivateKeyParams.Count() - 1);
        FPrivateKeyAlgorithms.Delete(FPrivateKeyAlgorithms.Count() - 1);
    }
    while (FCRLs->Count() > CRLs) {
        FCRLs->Remove(FCRLs->Count() - 1);
    }
}

// Decrypts a safe and collects its bags in one step, because reading the bags is itself the test
// of the plaintext. A shrouded key inside such a safe leads to a nested DecryptProtected call,
// which draws on the same budget of rounds.
int32_t TVrPKCS12Message::ProcessEncryptedSafeBags(TVrPKCS7Message& Message) {
    TVrPKCS7EncryptedContent* ec = Message.EncryptedData()->EncryptedContent();
    const ByteArray encrypted = ec->EncryptedContent();
    // Taken before the first attempt, so that a rejected one can be rolled back without touching
    // bags from earlier safes.
    const int32_t certs = FCertificates->Count(), keys = FPrivateKeys.Count(), crls = FCRLs->Count();
    ByteArray plain;
    int32_t inner = 0;
    // A safe whose bags fail to read under one encoding of the password is tried under the next.
    auto accept = [&](const ByteArray& p) {
        // Garbage is turned away here, before the bag reader can add anything.
        if (!IsWholeDER(p)) {
            return false;
        }
        inner = ProcessSafeBags(p);
        if (inner != 0) {
            Rollback(certs, keys, crls);
            return false;
        }
        return true;
    };
    int32_t r = DecryptProtected(ec->ContentEncryptionAlgorithm, ec->ContentEncryptionAlgorithmParams, encrypted,
                                 accept, plain);
    // The bags were already collected inside accept, so the plaintext has no further use.
    ReleaseArray(plain, true);
    // These codes concern the algorithm, its parameters or the budget, and a new password would
    // not help. Other failures become "invalid password", including a malformed bag inside the
    // safe, since a wrong key and a damaged safe look alike at this point.
    if (r == SB_PKCS12_ERROR_UNKNOWN_PBE_ALGORITHM || r == SB_PKCS12_ERROR_INTERNAL_ERROR ||
        r == SB_PKCS12_ERROR_INVALID_PBE_ALGORITHM_PARAMS) {
        return r;
    }
    return r == 0 ? 0 : SB_PKCS12_ERROR_INVALID_PASSWORD;
}

// Reads the bags of one safe, whether it came in the clear or was just decrypted. The first bag
// that fails ends the loop while earlier ones stay in the lists; for an encrypted safe the
// caller's Rollback removes them.
int32_t TVrPKCS12Message::ProcessSafeBags(const ByteArray& Bytes) {
    auto root = der::ParseAll(Bytes, false);
    if (!root || root->Count() != 1) {
        return SB_PKCS12_ERROR_INVALID_SAFE_CONTENTS;
    }
    auto* seq = der::Constrained(root.get(), 0, 0x30);
    if (seq == nullptr) {
        return SB_PKCS12_ERROR_INVALID_SAFE_CONTENTS;
    }
    for (int32_t i = 0; i < seq->Count(); ++i) {
        auto* bag = der::Constrained(seq, i, 0x30);
        if (bag == nullptr) {
            return SB_PKCS12_ERROR_INVALID_SAFE_CONTENTS;
        }
        const int32_t r = ProcessSafeBag(bag);
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

int32_t TVrPKCS12Message::ProcessSafeBag(TVrASN1ConstrainedTag* Bag) {
    // An identifier, a value and optional attributes; the attributes are allowed but not read.
    if (Bag->Count() < 2 || Bag->Count() > 3 || der::Simple(Bag, 0, 0x06) == nullptr) {
        return SB_PKCS12_ERROR_INVALID_SAFE_BAG;
    }
    auto* value = der::Constrained(Bag, 1, 0xA0);
    if (value == nullptr) {
        return SB_PKCS12_ERROR_INVALID_SAFE_BAG;
    }
    const ByteArray id = der::Content(Bag->GetField(0));
    const bool shrouded = CompareContent(id, OID_PKCS12_SHROUDED_KEY_BAG);
    const bool cert = CompareContent(id, OID_PKCS12_CERT_BAG);
    const bool key = CompareContent(id, OID_PKCS12_KEY_BAG);
    const bool crl = CompareContent(id, OID_PKCS12_CRL_BAG);
    // Other kinds, such as secret bags or nested safes, are passed over before their value is
    // looked at, so they do not fail the load.
    if (!shrouded && !cert && !key && !crl) {
        return 0;
    }
    // The explicit wrapper must hold exactly one constructed element, which becomes the argument
    // of the reader chosen below.
    auto* inner = value->Count() == 1 ? der::AnyConstrained(value, 0) : nullptr;
    if (inner == nullptr) {
        return SB_PKCS12_ERROR_INVALID_SAFE_BAG;
    }
    if (shrouded) {
        return ProcessShroudedKeyBag(inner);
    }
    if (cert) {
        return ProcessCertBag(inner);
    }
    if (key) {
        return ProcessKeyBag(inner);
    }
    return ProcessCRLBag(inner);
}

// Reads a PKCS#8 PrivateKeyInfo, from a plain key bag or from a decrypted one. Bytes that are not
// DER at all point to a wrong password, while DER of the wrong shape is reported as an invalid
// key.
int32_t TVrPKCS12Message::ProcessPrivateKeyInfo(const ByteArray& Bytes) {
    auto root = der::ParseAll(Bytes, false);
    if (!root) {
        return SB_PKCS12_ERROR_INVALID_PASSWORD;
    }
    auto* seq = root->Count() == 1 ? der::Constrained(root.get(), 0, 0x30) : nullptr;
    // Version, algorithm, key and an optional set of attributes.
    if (seq == nullptr || seq->Count() < 3 || seq->Count() > 4) {
        return SB_PKCS12_ERROR_INVALID_PRIVATE_KEY;
    }
    auto* version = der::Simple(seq, 0, 0x02);
    if (version == nullptr || version->GetContent() != ByteArray{0}) {
        return SB_PKCS12_ERROR_INVALID_PRIVATE_KEY;
    }
    ByteArray oid, params;
    const int32_t r = ProcessAlgorithmIdentifier(seq->GetField(1), oid, params);
    if (r != 0) {
        return r;
    }
    auto* key = der::Simple(seq, 2, 0x04);
    if (key == nullptr) {
        return SB_PKCS12_ERROR_INVALID_PRIVATE_KEY;
    }
    // Nothing is added until every check has passed, so a failed read leaves the three lists
    // aligned and unchanged. What is stored is the content of the octet string, the key in its
    // algorithm's own form, without the PKCS#8 wrapper.
    FPrivateKeys.Add(key->GetContent());
    FPrivateKeyParams.Add(params);
    FPrivateKeyAlgorithms.Add(oid);
    return 0;
}

// A key bag in the clear is the PrivateKeyInfo itself, so it needs only to be encoded back into
// bytes.
int32_t TVrPKCS12Message::ProcessKeyBag(TVrASN1ConstrainedTag* Tag) { return ProcessPrivateKeyInfo(der::Encode(Tag)); }

int32_t TVrPKCS12Message::ProcessShroudedKeyBag(TVrASN1ConstrainedTag* Tag) {
    if (!Tag->CheckType(0x30, true) || Tag->Count() != 2) {
        return SB_PKCS12_ERROR_INVALID_SHROUDED_KEY_BAG;
    }
    ByteArray oid, params;
    if (ProcessAlgorithmIdentifier(Tag->GetField(0), oid, params) != 0) {
        return SB_PKCS12_ERROR_INVALID_SHROUDED_KEY_BAG;
    }
    auto* data = der::Simple(Tag, 1, 0x04);
    if (data == nullptr) {
        return SB_PKCS12_ERROR_INVALID_SHROUDED_KEY_BAG;
    }
    // Checks the PKCS#12 schemes early, so that unreadable parameters are reported as a bad
    // shrouded bag rather than as bad PBE parameters. The values found are dropped, and
    // DecryptProtected reads them again. PBES2 parameters are checked there alone.
    if (!CompareContent(oid, OID_PBES2)) {
        const int32_t alg = GetPBEAlgorithmByOID(oid);
        int32_t k = 0, v = 0;
        if (alg == ALG_UNKNOWN) {
            return SB_PKCS12_ERROR_UNKNOWN_PBE_ALGORITHM;
        }
        if (!SgPKCS12::GetKeyAndIVLengths(alg, k, v)) {
            return SB_PKCS12_ERROR_INTERNAL_ERROR;
        }
        ByteArray salt;
        uint32_t iterations = 0;
        if (!SgPKCS12::ProcessPBEAlgorithmParams(params, salt, iterations)) {
            return SB_PKCS12_ERROR_INVALID_SHROUDED_KEY_BAG;
        }
    }
    const int32_t keys = FPrivateKeys.Count();
    int32_t inner = 0;
    // Reading the key serves as the test of the plaintext. No rollback is needed after a
    // rejection, because ProcessPrivateKeyInfo adds to the lists only on success.
    auto accept = [&](const ByteArray& p) {
        inner = ProcessPrivateKeyInfo(p);
        return inner == 0 || FPrivateKeys.Count() > keys;
    };
    ByteArray plain;
    const int32_t r = DecryptProtected(oid, params, data->GetContent(), accept, plain);
    ReleaseArray(plain, true);
    return r;
}

int32_t TVrPKCS12Message::ProcessCertBag(TVrASN1ConstrainedTag* Tag) {
    if (!Tag->CheckType(0x30, true) || Tag->Count() != 2 || der::Simple(Tag, 0, 0x06) == nullptr) {
        return SB_PKCS12_ERROR_INVALID_CERT_BAG;
    }
    auto* value = der::Constrained(Tag, 1, 0xA0);
    if (value == nullptr) {
        return SB_PKCS12_ERROR_INVALID_CERT_BAG;
    }
    // A bag of an unknown kind is skipped, but a certificate bag of another certificate type ends
    // the load with an error.
    if (!CompareContent(der::Content(Tag->GetField(0)), OID_CERT_TYPE_X509)) {
        return SB_PKCS12_ERROR_UNSUPPORTED_CERTIFICATE_TYPE;
    }
    auto* octets = value->Count() == 1 ? der::Simple(value, 0, 0x04) : nullptr;
    if (octets == nullptr) {
        return SB_PKCS12_ERROR_INVALID_CERT_BAG;
    }
    TVrX509Certificate cert;
    // Set before loading, so the certificate already has the message's provider manager when it
    // parses its bytes.
    cert.SetCryptoProviderManager(FCryptoProviderManager);
    const ByteArray der = octets->GetContent();
    cert.LoadFromBuffer(der.data(), static_cast<int32_t>(der.size()));
    FCertificates->Add(&cert, true);
    return 0;
}

int32_t TVrPKCS12Message::ProcessCRLBag(TVrASN1ConstrainedTag* Tag) {
    if (!Tag->CheckType(0x30, true) || Tag->Count() != 2 || der::Simple(Tag, 0, 0x06) == nullptr) {
        return SB_PKCS12_ERROR_INVALID_CRL_BAG;
    }
    auto* value = der::Constrained(Tag, 1, 0xA0);
    if (value == nullptr) {
        return SB_PKCS12_ERROR_INVALID_CRL_BAG;
    }
    if (!CompareContent(der::Content(Tag->GetField(0)), OID_CRL_TYPE_X509)) {
        return SB_PKCS12_ERROR_UNSUPPORTED_CRL_TYPE;
    }
    auto* octets = value->Count() == 1 ? der::Simple(value, 0, 0x04) : nullptr;
    if (octets == nullptr) {
        return SB_PKCS12_ERROR_INVALID_CRL_BAG;
    }
    TVrCertificateRevocationList crl;
    const ByteArray der = octets->GetContent();
    // A CRL that does not read is left out, and the load goes on without it.
    if (crl.LoadFromBuffer(der.data(), static_cast<int32_t>(der.size())) == 0) {
        FCRLs->Add(&crl);
    }
    return 0;
}

// Derives a MAC key from the password, recomputes the HMAC over the content and compares it with
// the stored digest. Structure, iteration limit and hash are checked before the password is used,
// so those errors are reported whatever the password is. The digest, salt and digest algorithm
// stay in members afterwards.
int32_t TVrPKCS12Message::ProcessMACData(TVrASN1ConstrainedTag* Tag, const ByteArray& Content) {
    if (!Tag->CheckType(0x30, true) || Tag->Count() < 2 || Tag->Count() > 3) {
        return SB_PKCS12_ERROR_INVALID_MAC_DATA;
    }
    auto* digestInfo = der::Constrained(Tag, 0, 0x30);
    if (digestInfo == nullptr || digestInfo->Count() != 2 ||
        ProcessAlgorithmIdentifier(digestInfo->GetField(0), FDigestAlgorithm, FDigestAlgorithmParams) != 0) {
        return SB_PKCS12_ERROR_INVALID_MAC_DATA;
    }
    auto* digest = der::Simple(digestInfo, 1, 0x04);
    auto* salt = der::Simple(Tag, 1, 0x04);
    if (digest == nullptr || salt == nullptr) {
        return SB_PKCS12_ERROR_INVALID_MAC_DATA;
    }
    FDigest = digest->GetContent();
    FSalt = salt->GetContent();
    // The count is optional in the file, and one round is the standard's default.
    uint32_t iterations = 1;
    if (Tag->Count() == 3) {
        auto* n = der::Simple(Tag, 2, 0x02);
        if (n == nullptr) {
            return SB_PKCS12_ERROR_INVALID_MAC_DATA;
        }
        iterations = BufToInt(n->GetContent());
    }
    if (iterations > SgPKCS12::kMaxIterations) {
        return SB_PKCS12_ERROR_INVALID_MAC_DATA;
    }
    // The MAC key comes from the hash the file names (SHA-1 in legacy files, SHA-256 in current ones).
    const int32_t hash = GetHashAlgorithmByOID(FDigestAlgorithm);
    const int32_t hmac = HMACFor(hash);
    // The MAC key is as long as the digest: 256 bits give 32 bytes for SHA-256.
    const int32_t u = GetDigestSizeBits(hash) / 8;
    if (hmac == ALG_UNKNOWN || u <= 0) {
        return SB_PKCS12_ERROR_INVALID_MAC_DATA;
    }
    if (ProbeOnly) {
        return SB_PKCS12_ERROR_INVALID_PASSWORD;
    }
    const int32_t tries = SgPKCS12::PasswordTries(FPassword, UseEmptyPasswordWorkaround);
    for (int32_t t = 0; t < tries; ++t) {
        // This code differs from the one for a wrong MAC, so Load returns at once instead of
        // probing the bags, and LoadFromBuffer then replaces it with the answer for a spent
        // budget.
        if (!TakeRounds(iterations)) {
            return SB_PKCS12_ERROR_INVALID_MAC_DATA;
        }
        ByteArray key = SgPKCS12::DeriveKeyFromPassword(FPassword, FSalt, t == 1, u, iterations, hash, 3);
        ByteArray mac;
        // An exception leaves mac empty, which counts as no match, and the key is still released
        // below.
        try {
            TVrHMACKeyMaterial material;
            material.SetKey(key);
            mac = TVrHashFunction::Hash(hmac, &material, Content.data(), static_cast<int32_t>(Content.size()));
        } catch (...) {
            RethrowIfNotRecoverable();
        }
        ReleaseArray(key, true);
        if (!mac.empty() && ConstantTimeEquals(mac, FDigest)) {
            return 0;
        }
    }
    // Only this code makes Load look into the bags for a more exact answer.
    return SB_PKCS12_ERROR_INVALID_MAC;
}

// Gives each certificate the first key that corresponds to it. The key stays in the list, so
// several certificates issued for one key all receive it, and a key without a certificate remains
// available there.
void TVrPKCS12Message::PairKeys() {
    for (int32_t c = 0; c < FCertificates->Count(); ++c) {
        TVrX509Certificate* cert = FCertificates->Certificates(c);
        for (int32_t k = 0; k < FPrivateKeys.Count(); ++k) {
            const ByteArray& key = FPrivateKeys.Item(k);
            if (cert->KeyCorresponds(key.data(), static_cast<int32_t>(key.size()))) {
                // A matching key that fails to load leaves this certificate without one; the
                // search still stops here and moves on to the next certificate.
                try {
                    cert->LoadKeyFromBuffer(key.data(), static_cast<int32_t>(key.size()));
                } catch (...) {
                    RethrowIfNotRecoverable();
                }
                break;
            }
        }
    }
}

}  // namespace vr
