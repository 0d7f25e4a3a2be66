/*
 * Works through content and keys in two-step or chunked passes: content is fed from a buffer, a
 * data source or parsed parts into hash objects, and RSA operations run on a copy of a
 * certificate's key. Sending a key starts at FillRecipient, which picks the algorithm and calls
 * EncryptKey, then AlignEncrypted; receiving starts at DecryptKey, which dispatches on the
 * algorithm the recipient record names. Provider manager, progress event and error fields are
 * shared by the methods. Expected failures mostly come back as false or an empty digest, while a
 * user cancellation travels as an exception.
 */
#include "signing/pki/cms/message_processor.h"

#include <algorithm>

#include "signing/crypto/primitives/rsa.h"
#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/crypto/publickey/rsa_public_key_crypto.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/pki/extensions/der_reading.h"

namespace vr {

namespace {

// The step bounds both the memory used per read and how much data passes between two chances to
// cancel: 32768 bytes for digests, 65536 for a MAC.
constexpr int32_t kDigestStep = 0x8000;
constexpr int32_t kMacStep = 0x10000;
// These values are compared with both GetPublicKeyAlgorithm and GetPKAlgorithmByOID, so they must
// stay in step with the numbering those two return.
constexpr int32_t kPKRSA = 0;
constexpr int32_t kPKRSAOAEP = 12;
constexpr int32_t kPKGOST2001 = 24;

// Finds the shared content-part interface of a parsed message by its runtime type. Null, or an
// object of another type, gives null, which CalculateDigests treats as no input. The result points
// into Parsed and is not a new object.
TVrContentParts* PartsOf(TObject* Parsed) {
    if (auto* sd = dynamic_cast<TVrPKCS7SignedData*>(Parsed)) {
        return sd;
    }
    if (auto* ad = dynamic_cast<TVrPKCS7AuthenticatedData*>(Parsed)) {
        return ad;
    }
    return nullptr;
}

// Reads a data source from offset 0 in steps, handing each step to Feed; Done after each step.
template <class Feed, class Done>
void ReadSteps(TVrASN1DataSource* Source, int32_t Step, ByteArray& Buffer, int64_t& ReadSoFar, Feed feed, Done done) {
    // Buffer must hold at least Step bytes. With a step of 32768, a source of 70000 bytes is read
    // as 32768, 32768 and 4464. The offset advances by what Read returned, not by what was asked
    // for, so short reads are continued from the right place. ReadSoFar is not reset here, which
    // lets one counter run across several sources.
    const int64_t size = Source->GetSize();
    int64_t offset = 0;
    while (offset < size) {
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(Step, size - offset));
        const int32_t n = Source->Read(Buffer.data(), want, offset);
        // A read that gives nothing ends the loop, since the offset would otherwise never advance
        // and the loop would not finish.
        if (n <= 0) {
            break;
        }
        feed(Buffer.data(), n);
        offset += n;
        ReadSoFar += n;
        done();
    }
}

// A copy of the certificate's RSA key in a key material of the processor's manager.
std::unique_ptr<TVrRSAKeyMaterial> RSAKeyOf(TVrX509Certificate* Certificate, TVrCustomCryptoProviderManager* Manager) {
    auto km = std::make_unique<TVrRSAKeyMaterial>(Manager, nullptr);
    km->Assign(Certificate->KeyMaterial());
    return km;
}

// Runs an operation twice: with a null output to learn the size, then with a buffer of that size.
// The second call may report fewer bytes, as when decryption first asks for 256 and then yields a
// 16-byte key, so the result is cut to the final size. A negative size counts as zero. The
// operation must tolerate being called twice with the same input.
ByteArray RunSized(const std::function<void(void*, int32_t&)>& op) {
    int32_t size = 0;
    op(nullptr, size);
    ByteArray out(static_cast<size_t>(std::max(size, 0)));
    op(out.data(), size);
    out.resize(static_cast<size_t>(std::max(size, 0)));
    return out;
}

}  // namespace

TVrMessageProcessor::TVrMessageProcessor(TVrComponent* Owner) : TVrComponent(Owner) {}

TVrMessageProcessor::~TVrMessageProcessor() = default;

// CalculateDigest does not reset these fields when it succeeds, so an earlier error stays readable
// until this is called.
void TVrMessageProcessor::ClearErrorInfo() {
    FErrorInfo.clear();
    FErrorInfoCode = 0;
    FErrorInfoSupplCode = 0;
}

// The type with error codes is tested first because only it can fill all three fields. The other
// branches leave the codes as they were, which is why CalculateDigest zeroes them itself after
// such an error.
void TVrMessageProcessor::RecordError(const std::exception& E) {
    if (const auto* ve = dynamic_cast<const EVozavaRavazudeError*>(&E)) {
        FErrorInfo = ve->Message();
        FErrorInfoCode = ve->ErrorCode();
        FErrorInfoSupplCode = ve->SupplErrorCode();
    } else if (const auto* ex = dynamic_cast<const Exception*>(&E)) {
        FErrorInfo = ex->Message();
    } else {
        // Each byte of the text becomes one character of the String with no decoding, so only
        // ASCII text is carried over unchanged.
        const std::string w = E.what();
        FErrorInfo = String(w.begin(), w.end());
    }
}

// Returns false only when the handler set its cancel flag; without a handler the work always
// continues. Turning false into an exception is left to the caller.
bool TVrMessageProcessor::DoProgress(int64_t Total, int64_t Current) {
    if (!OnProgress) {
        return true;
    }
    bool cancel = false;
    OnProgress(this, Total, Current, cancel);
    return !cancel;
}

void TVrMessageProcessor::RaiseCancelledByUserError() {
    throw EVrMessageUserCancelledError(SB_MESSAGE_ERROR_CANCELLED_BY_USER, String(u"Cancelled by user"));
}

// ----- digests and MAC ----------------------------------------------------------------------------

void TVrMessageProcessor::CalculateDigests(const void* Buffer, int32_t Size, bool FireProgress,
                                           TVrASN1DataSource* Source, TObject* Parsed,
                                           const std::vector<TVrHashFunction*>& Hashes,
                                           std::vector<ByteArray>& Digests) {
    // Every hash sees each chunk before the next is read, so several digests cost a single pass
    // over the content.
    auto feed = [&Hashes](const void* p, int32_t n) {
        for (TVrHashFunction* h : Hashes) {
            h->Update(p, n);
        }
    };
    auto progress = [this, FireProgress](int64_t total, int64_t current) {
        if (FireProgress && !DoProgress(total, current)) {
            RaiseCancelledByUserError();
        }
    };
    // Size decides here, not the pointer: a buffer with Size 0 falls through to Source and then to
    // Parsed. If those are null too, the hashes finish without any data and the results are
    // digests of empty input.
    if (Size > 0) {
        progress(Size, 0);
        feed(Buffer, Size);
        progress(Size, Size);
    } else {
        std::vector<TVrASN1DataSource*> sources;
        if (Source != nullptr) {
            sources.push_back(Source);
        } else if (TVrContentParts* parts = PartsOf(Parsed)) {
            for (int32_t i = 0; i < parts->ContentPartCount(); ++i) {
                sources.push_back(parts->ContentParts(i));
            }
        }
        // The total is summed before any reading so that progress is reported against all parts
        // together. For parts of 40000 and 10000 bytes the reports are 0, 32768, 40000 and 50000
        // out of 50000.
        int64_t total = 0;
        for (TVrASN1DataSource* s : sources) {
            total += s->GetSize();
        }
        progress(total, 0);
        ByteArray chunk(kDigestStep);
        int64_t done = 0;
        for (TVrASN1DataSource* s : sources) {
            ReadSteps(s, kDigestStep, chunk, done, feed, [&] { progress(total, done); });
        }
    }
    // Reached only after all input was fed. A cancellation or read error leaves before this point,
    // so Digests keeps its earlier content and the hash objects stay partly fed.
    Digests.clear();
    for (TVrHashFunction* h : Hashes) {
        Digests.push_back(h->Finish());
    }
}

void TVrMessageProcessor::CalculateDigest(const void* Buffer, int32_t Size, ByteArray& Digest, bool FireProgress,
                                          TVrASN1DataSource* Source, TObject* Parsed, int32_t Algorithm) {
    Digest.clear();
    try {
        // The cast selects the constructor overload: CalculateMAC passes a key material in the
        // same position, so a bare nullptr could be ambiguous.
        TVrHashFunction hash(Algorithm, static_cast<TVrRelativeDistinguishedName*>(nullptr), FCryptoProviderManager,
                             nullptr);
        std::vector<ByteArray> digests;
        CalculateDigests(Buffer, Size, FireProgress, Source, Parsed, {&hash}, digests);
        Digest = digests.front();
    } catch (const EVrMessageUserCancelledError&) {
        throw;
    } catch (const EVozavaRavazudeError& e) {
        RecordError(e);
        Digest.clear();
    } catch (const std::exception& e) {
        RethrowIfNotRecoverable();
        FErrorInfo.clear();
        RecordError(e);
        FErrorInfoCode = 0;
        FErrorInfoSupplCode = 0;
        Digest.clear();
    }
}

// Returns false when the keyed hash cannot be set up or when there is no input at all. Errors
// raised later, while reading or hashing, are not caught here and neither is a cancellation.
// ErrorInfo is not filled in either case.
bool TVrMessageProcessor::CalculateMAC(const void* Buffer, int32_t Size, bool FireProgress, TVrASN1DataSource* Source,
                                       TVrPKCS7AuthenticatedData* Parsed, int32_t Algorithm, ByteArray& Mac,
                                       const ByteArray& Key) {
    // The hash is given a plain pointer to the key material, so km is declared first and is
    // therefore destroyed last.
    std::unique_ptr<TVrHMACKeyMaterial> km;
    std::unique_ptr<TVrHashFunction> hash;
    try {
        km = std::make_unique<TVrHMACKeyMaterial>(FCryptoProviderManager, nullptr);
        km->SetKey(Key);
        hash = std::make_unique<TVrHashFunction>(Algorithm, km.get(), FCryptoProviderManager, nullptr);
    } catch (...) {
        RethrowIfNotRecoverable();
        return false;
    }
    auto progress = [this, FireProgress](int64_t total, int64_t current) {
        if (FireProgress && !DoProgress(total, current)) {
            RaiseCancelledByUserError();
        }
    };
    auto feed = [&hash](const void* p, int32_t n) {
        hash->Update(p, n);
    };
    bool found = false;
    // Unlike CalculateDigests, the test is on the pointer: a non-null buffer with Size 0 is valid
    // empty content and wins over Source and Parsed.
    if (Buffer != nullptr) {
        progress(Size, 0);
        hash->Update(Buffer, Size);
        progress(Size, Size);
        found = true;
    } else {
        std::vector<TVrASN1DataSource*> sources;
        if (Source != nullptr) {
            sources.push_back(Source);
        } else if (Parsed != nullptr) {
            for (int32_t i = 0; i < Parsed->ContentPartCount(); ++i) {
                sources.push_back(Parsed->ContentParts(i));
            }
        }
        // A given source counts as input even if it holds no bytes or parts, so the MAC of empty
        // content is a success. With neither source nor message, Mac is still written but the
        // result is false.
        found = Source != nullptr || Parsed != nullptr;
        int64_t total = 0;
        for (TVrASN1DataSource* s : sources) {
            total += s->GetSize();
        }
        progress(total, 0);
        ByteArray chunk(kMacStep);
        int64_t done = 0;
        for (TVrASN1DataSource* s : sources) {
            ReadSteps(s, kMacStep, chunk, done, feed, [&] { progress(total, done); });
        }
    }
    Mac = hash->Finish();
    return found;
}

// ----- RSA signing --------------------------------------------------------------------------------

bool TVrMessageProcessor::SignRSA(TVrX509Certificate* Certificate, const void* Digest, int32_t DigestSize,
                                  const ByteArray& DigestOID, ByteArray& Signature) {
    try {
        TVrRSAPublicKeyCrypto crypto(FCryptoProviderManager, nullptr);
        auto km = RSAKeyOf(Certificate, FCryptoProviderManager);
        crypto.SetKeyMaterial(km.get());
        crypto.SetUseAlgorithmPrefix(true);
        crypto.SetHashFuncOID(DigestOID);
        crypto.SetHashAlgorithm(GetAlgorithmByOID(DigestOID, false));
        crypto.SetCryptoType(TSgRSAPublicKeyCryptoType::rsapktPKCS1);
        // Digest is already a hash. Without this flag it would be treated as the message and
        // hashed once more, giving a signature that does not match the content.
        crypto.SetInputIsHash(true);
        Signature = RunSized([&](void* out, int32_t& size) { crypto.SignDetached(Digest, DigestSize, out, size); });
        return !Signature.empty();
    } catch (...) {
        RethrowIfNotRecoverable();
        return false;
    }
}

// ----- key transport ------------------------------------------------------------------------------

bool TVrMessageProcessor::EncryptKey(const ByteArray& Key, TVrX509Certificate* Certificate, ByteArray& EncryptedKey) {
    const int32_t alg = Certificate->GetPublicKeyAlgorithm();
    if (alg == kPKRSAOAEP || (alg == kPKRSA && UseOAEP)) {
        return EncryptRSAOAEP(Key, Certificate, EncryptedKey);
    }
    if (alg == kPKRSA) {
        return EncryptRSA(Key, Certificate, EncryptedKey);
    }
    if (alg == kPKGOST2001) {
        return EncryptGOST2001(Key, Certificate, EncryptedKey);
    }
    return false;
}

// Has no catch of its own, unlike the OAEP variant: an encryption error passes through EncryptKey
// and FillRecipient as an exception.
bool TVrMessageProcessor::EncryptRSA(const ByteArray& Key, TVrX509Certificate* Certificate, ByteArray& EncryptedKey) {
    TVrRSAPublicKeyCrypto crypto(FCryptoProviderManager, nullptr);
    auto km = RSAKeyOf(Certificate, FCryptoProviderManager);
    crypto.SetKeyMaterial(km.get());
    crypto.SetCryptoType(TSgRSAPublicKeyCryptoType::rsapktPKCS1);
    EncryptedKey = RunSized(
        [&](void* out, int32_t& size) { crypto.Encrypt(Key.data(), static_cast<int32_t>(Key.size()), out, size); });
    return true;
}

bool TVrMessageProcessor::EncryptRSAOAEP(const ByteArray& Key, TVrX509Certificate* Certificate,
                                         ByteArray& EncryptedKey) {
    try {
        TVrRSAPublicKeyCrypto crypto(FCryptoProviderManager, nullptr);
        auto km = RSAKeyOf(Certificate, FCryptoProviderManager);
        // The hash is set on the private copy of the key, so the certificate's own key settings
        // stay as they were.
        if (OAEPHashAlgorithm != ALG_UNKNOWN) {
            km->SetHashAlgorithm(OAEPHashAlgorithm);
        }
        crypto.SetKeyMaterial(km.get());
        crypto.SetCryptoType(TSgRSAPublicKeyCryptoType::rsapktOAEP);
        if (OAEPHashAlgorithm != ALG_UNKNOWN) {
            crypto.SetHashAlgorithm(OAEPHashAlgorithm);
        }
        EncryptedKey = RunSized(
            [&](void* out, int32_t& size) { crypto.Encrypt(Key.data(), static_cast<int32_t>(Key.size()), out, size); });
        return true;
    } catch (...) {
        RethrowIfNotRecoverable();
        return false;
    }
}

bool TVrMessageProcessor::EncryptGOST2001(const ByteArray& /*Key*/, TVrX509Certificate* /*Certificate*/,
                                          ByteArray& EncryptedKey) {
    // GOST keys are not supported by the signing libraries.
    EncryptedKey.clear();
    return false;
}

// With AlignEncryptedKey set, pads the encrypted key with leading zeros to the length of the
// modulus, the ciphertext length PKCS#1 prescribes. For a 256-byte modulus, a 255-byte value gets
// one zero in front, which leaves the big-endian number unchanged. If the modulus cannot be read,
// or the value is long enough, the result is a plain copy. EncryptedKey and Aligned must be
// different objects, as the padding overwrites Aligned before the input is appended.
void TVrMessageProcessor::AlignEncrypted(const ByteArray& EncryptedKey, TVrX509Certificate* Certificate,
                                         ByteArray& Aligned) {
    Aligned = EncryptedKey;
    if (!AlignEncryptedKey) {
        return;
    }
    int32_t mSize = 0, eSize = 0;
    Certificate->GetRSAParams(nullptr, mSize, nullptr, eSize);
    ByteArray m(static_cast<size_t>(std::max(mSize, 0))), e(static_cast<size_t>(std::max(eSize, 0)));
    if (mSize <= 0 || !Certificate->GetRSAParams(m.data(), mSize, e.data(), eSize)) {
        return;
    }
    m.resize(static_cast<size_t>(mSize));
    // Zero padding in the stored modulus must not count toward its length, or the result would
    // come out longer than the real modulus.
    const ByteArray modulus = TrimZeros(m);
    if (EncryptedKey.size() >= modulus.size()) {
        return;
    }
    Aligned.assign(modulus.size() - EncryptedKey.size(), 0);
    Aligned.insert(Aligned.end(), EncryptedKey.begin(), EncryptedKey.end());
}

bool TVrMessageProcessor::FillRecipient(TVrPKCS7Recipient* Recipient, TVrX509Certificate* Certificate,
                                        const ByteArray& Key) {
    // CMS ties version 0 of a key transport recipient to identification by issuer and serial
    // number, the form set just below.
    Recipient->Version = 0;
    ByteArray serial;
    GetOriginalSerialNumber(Certificate, serial);
    Recipient->Issuer()->SetSerialNumber(serial);
    Recipient->Issuer()->SetIssuerType(itIssuerAndSerialNumber);
    CopyIssuerName(*Certificate->IssuerRDN(), *Recipient->Issuer()->Issuer());
    const int32_t alg = Certificate->GetPublicKeyAlgorithm();
    ByteArray encrypted;
    bool ok = false;
    if (alg == kPKRSAOAEP || (alg == kPKRSA && UseOAEP)) {
        TVrRSAOAEPAlgorithmIdentifier oaep;
        if (Certificate->GetPublicKeyAlgorithmIdentifier() != nullptr) {
            oaep.Assign(Certificate->GetPublicKeyAlgorithmIdentifier());
        }
        auto km = RSAKeyOf(Certificate, FCryptoProviderManager);
        const int32_t hash = HashAlgorithmByMGF1(km->GetMGFAlgorithm());
        oaep.FMGF = ALG_MGF1;
        oaep.FMGFHashAlgorithm = hash;
        oaep.FHashAlgorithm = hash;
        oaep.FWriteDefaults = true;
        Recipient->KeyEncryptionAlgorithm = OID_RSAES_OAEP;
        Recipient->KeyEncryptionAlgorithmParams = oaep.WriteParameters();
        ok = EncryptKey(Key, Certificate, encrypted);
        if (ok) {
            // A temporary copy is passed as input because the output is the same variable, which
            // AlignEncrypted overwrites while still needing the input.
            AlignEncrypted(ByteArray(encrypted), Certificate, encrypted);
        }
    } else if (alg == kPKRSA) {
        Recipient->KeyEncryptionAlgorithm = OID_RSA_ENCRYPTION;
        Recipient->KeyEncryptionAlgorithmParams.clear();
        ok = EncryptKey(Key, Certificate, encrypted);
        if (ok) {
            AlignEncrypted(ByteArray(encrypted), Certificate, encrypted);
        }
    } else {
        // Other key types are refused here, before EncryptKey is tried. The issuer fields have
        // been written by then, so after a false result the recipient is partly filled and must
        // not be used.
        return false;
    }
    if (ok) {
        Recipient->EncryptedKey = encrypted;
    }
    return ok;
}

// The recipient record decides the padding, not the certificate or UseOAEP, because the sender
// made that choice. An algorithm not listed gives false and leaves Key untouched.
bool TVrMessageProcessor::DecryptKey(TVrX509Certificate* Certificate, TVrPKCS7Recipient* Recipient, ByteArray& Key) {
    switch (GetPKAlgorithmByOID(Recipient->KeyEncryptionAlgorithm)) {
    case kPKRSA: return DecryptRSA(Certificate, Recipient, Key);
    case kPKRSAOAEP: return DecryptRSAOAEP(Certificate, Recipient, Key);
    case kPKGOST2001: return DecryptGOST2001(Certificate, Recipient, Key);
    default: return false;
    }
}

bool TVrMessageProcessor::DecryptRSA(TVrX509Certificate* Certificate, TVrPKCS7Recipient* Recipient, ByteArray& Key) {
    return DecryptRSAKey(Certificate, Recipient, false, Key);
}

bool TVrMessageProcessor::DecryptRSAOAEP(TVrX509Certificate* Certificate, TVrPKCS7Recipient* Recipient,
                                         ByteArray& Key) {
    return DecryptRSAKey(Certificate, Recipient, true, Key);
}

bool TVrMessageProcessor::DecryptRSAKey(TVrX509Certificate* Certificate, TVrPKCS7Recipient* Recipient, bool OAEP,
                                        ByteArray& Key) {
    try {
        TVrRSAPublicKeyCrypto crypto(FCryptoProviderManager, nullptr);
        auto km = RSAKeyOf(Certificate, FCryptoProviderManager);
        // The OAEP hash and the mask hash are taken separately from the message, as a sender may
        // use different ones. If the record carries no OAEP identifier, the settings copied from
        // the certificate's key stay in force.
        auto* oaep = dynamic_cast<TVrRSAOAEPAlgorithmIdentifier*>(Recipient->KeyEncryptionAlgorithmIdentifier());
        if (OAEP && oaep != nullptr) {
            km->SetMGFAlgorithm(MGF1AlgorithmByHash(oaep->FMGFHashAlgorithm));
            km->SetHashAlgorithm(oaep->FHashAlgorithm);
        }
        crypto.SetKeyMaterial(km.get());
        crypto.SetCryptoType(OAEP ? TSgRSAPublicKeyCryptoType::rsapktOAEP : TSgRSAPublicKeyCryptoType::rsapktPKCS1);
        const ByteArray& in = Recipient->EncryptedKey;
        // Key is assigned only after both passes succeed, so a failed decryption leaves its
        // earlier content; callers must go by the return value.
        Key = RunSized(
            [&](void* out, int32_t& size) { crypto.Decrypt(in.data(), static_cast<int32_t>(in.size()), out, size); });
        return true;
    } catch (...) {
        RethrowIfNotRecoverable();
        return false;
    }
}

bool TVrMessageProcessor::DecryptGOST2001(TVrX509Certificate* /*Certificate*/, TVrPKCS7Recipient* /*Recipient*/,
                                          ByteArray& Key) {
    Key.clear();
    return false;
}

// ----- signature checks ---------------------------------------------------------------------------

bool TVrMessageProcessor::DecryptRSAForSigner(TVrX509Certificate* Certificate, TVrPKCS7Signer* Signer,
                                              ByteArray& Digest) {
    Digest.clear();
    // The first call passes null buffers to obtain the sizes, the second fills them.
    int32_t mSize = 0, eSize = 0;
    Certificate->GetRSAParams(nullptr, mSize, nullptr, eSize);
    if (mSize <= 0 || eSize <= 0) {
        return false;
    }
    ByteArray m(static_cast<size_t>(mSize)), e(static_cast<size_t>(eSize));
    if (!Certificate->GetRSAParams(m.data(), mSize, e.data(), eSize)) {
        return false;
    }
    const ByteArray& sig = Signer->EncryptedDigest;
    ByteArray block(static_cast<size_t>(mSize));
    int32_t size = mSize;
    if (sig.empty() || !SgRSA::Decrypt(sig.data(), static_cast<int32_t>(sig.size()), m.data(), mSize, e.data(), eSize,
                                       block.data(), size)) {
        return false;
    }
    block.resize(static_cast<size_t>(size));
    // Only an exact DigestInfo of the signer's own digest algorithm counts: a bare block or another
    // hash would let a signature made for something else pass.
    int32_t consumed = 0;
    auto root = der::ParseSingle(block.data(), static_cast<int32_t>(block.size()), true, &consumed);
    // The whole block must be one SEQUENCE (tag 0x30) with nothing after it, hence the check that
    // parsing consumed every byte. Its two elements are the algorithm, another SEQUENCE, and the
    // digest, an OCTET STRING (tag 0x04). A failed parse makes seq null, and the later lookups
    // then stay null as well.
    auto* seq =
        root && consumed == static_cast<int32_t>(block.size()) ? der::Constrained(root.get(), 0, 0x30) : nullptr;
    auto* alg = seq != nullptr ? der::Constrained(seq, 0, 0x30) : nullptr;
    auto* octets = seq != nullptr ? der::Simple(seq, 1, 0x04) : nullptr;
    if (seq == nullptr || seq->Count() != 2 || alg == nullptr || octets == nullptr) {
        return false;
    }
    ByteArray oid, params;
    // Parameters may be absent or an encoded NULL, bytes 05 00, since both forms occur for hash
    // identifiers; anything else is refused.
    if (ProcessAlgorithmIdentifier(alg, oid, params) != 0 || !CompareContent(oid, Signer->DigestAlgorithm) ||
        !(params.empty() || CompareContent(params, ByteArray{0x05, 0x00}))) {
        return false;
    }
    const ByteArray digest = octets->GetContent();
    const int32_t hashAlg = GetHashAlgorithmByOID(oid);
    const int32_t bits = TVrHashFunction::GetDigestSizeBits(hashAlg, FCryptoProviderManager, nullptr);
    // The digest must have the exact length of its algorithm, for instance 32 bytes for the 256
    // bits of SHA-256. An algorithm without a known size gives no digest.
    if (bits <= 0 || static_cast<int32_t>(digest.size()) * 8 != bits) {
        return false;
    }
    Digest = digest;
    return true;
}

bool TVrMessageProcessor::VerifyRSAPSS(TVrX509Certificate* Certificate, TVrPKCS7Signer* Signer, int32_t SaltSize,
                                       int32_t HashAlgorithm, const void* Digest, int32_t DigestSize) {
    try {
        TVrRSAPublicKeyCrypto crypto(FCryptoProviderManager, nullptr);
        auto km = RSAKeyOf(Certificate, FCryptoProviderManager);
        crypto.SetKeyMaterial(km.get());
        crypto.SetCryptoType(TSgRSAPublicKeyCryptoType::rsapktPSS);
        crypto.SetHashAlgorithm(HashAlgorithm);
        crypto.SetSaltSize(SaltSize);
        // Trailer field 1 is the only value PKCS#1 defines for PSS. The mask function below uses
        // the same hash as the digest, so a signature made with a different mask hash does not
        // verify.
        crypto.SetTrailerField(1);
        crypto.SetMGFAlgorithm(MGF1AlgorithmByHash(HashAlgorithm));
        crypto.SetInputIsHash(true);
        const ByteArray& sig = Signer->EncryptedDigest;
        // Any outcome other than success, including an exception, becomes false, so callers cannot
        // tell a wrong signature from a failed check.
        return crypto.VerifyDetached(Digest, DigestSize, sig.data(), static_cast<int32_t>(sig.size())) ==
               TSgPublicKeyVerificationResult::pkvrSuccess;
    } catch (...) {
        RethrowIfNotRecoverable();
        return false;
    }
}

// This and the two checks below ignore their arguments, so false here does not show that a
// signature is wrong, only that it was not checked.
bool TVrMessageProcessor::VerifyDSA(TVrX509Certificate*, TVrPKCS7Signer*, const void*, int32_t) { return false; }

bool TVrMessageProcessor::VerifyECDSA(TVrX509Certificate*, TVrPKCS7Signer*, const void*, int32_t) { return false; }

bool TVrMessageProcessor::VerifyGOST2001(TVrX509Certificate*, TVrPKCS7Signer*, const void*, int32_t) { return false; }

// Dest is emptied first, so Source and Dest must not be the same object. The group is set
// separately through the index Add returned; it keeps together attributes that form one
// multi-valued part of the name.
void CopyIssuerName(const TVrRelativeDistinguishedName& Source, TVrRelativeDistinguishedName& Dest) {
    Dest.SetCount(0);
    for (int32_t i = 0; i < Source.Count(); ++i) {
        const int32_t k = Dest.Add(Source.GetOIDs(i), Source.GetValues(i), Source.GetTags(i));
        Dest.SetGroup(k, Source.GetGroup(i));
    }
}

bool CertCorrespondsToIssuer(const TVrX509Certificate* Certificate, const TVrPKCS7Issuer* Issuer) {
    if (Certificate == nullptr || Issuer == nullptr) {
        return false;
    }
    // Name and serial number must both match, because a serial number is unique only within one
    // issuer.
    if (Issuer->IssuerType() == itIssuerAndSerialNumber) {
        return CompareRDN(*Certificate->IssuerRDN(), *Issuer->Issuer()) &&
               SerialNumberCorresponds(Certificate, Issuer->SerialNumber());
    }
    if (Issuer->IssuerType() == itSubjectKeyIdentifier) {
        const TVrCertificateExtensions* ext = Certificate->Extensions();
        // An empty identifier in the record never matches, so a missing value cannot equal an
        // empty one in a certificate. A certificate without the extension does not match either.
        return ext != nullptr && ext->IsIncluded(ceSubjectKeyIdentifier) && ext->SubjectKeyIdentifier() != nullptr &&
               !Issuer->SubjectKeyIdentifier().empty() &&
               CompareContent(ext->SubjectKeyIdentifier()->KeyIdentifier(), Issuer->SubjectKeyIdentifier());
    }
    return false;
}

}  // namespace vr
