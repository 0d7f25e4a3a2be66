// Shared RSA helpers: byte conversions, the private-key blob reader, the CRT operation with blinding,
// the blinding pair and the digests of OAEP, PSS and MGF1.
#include "signing/crypto/primitives/md2.h"
#include "signing/crypto/primitives/md5.h"
#include "signing/crypto/primitives/rsa_internal.h"
#include "signing/crypto/primitives/sha1.h"
#include "signing/foundation/bigint/lint_buffers.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/bigint/random.h"
#include "signing/foundation/hash/sha2.h"

#include <cstring>

namespace vr {

namespace SgRSA::detail {

// Converts byte strings to big integers and back, and raises them to RSA exponents, optionally
// under blinding. A private-key blob goes through ReadFullBlob into nine fields;
// TVrRSAPrivateKey::Load turns seven into numbers and builds the contexts that PrivateOperation
// uses for one power per prime and their recombination. With blinding, the input is multiplied by
// one half of a pair from TVrRSAAntiTimingParams and the result by the other half. That object
// needs Init before its first pair, and its pair state is shared between callers under a write
// lock.
ByteArray Bytes(const void* p, int32_t size) {
    if (p == nullptr || size <= 0) {
        return {};
    }
    const auto* b = static_cast<const uint8_t*>(p);
    return ByteArray(b, b + size);
}

// Counts significant bytes, so the sign byte of an encoded integer is left out: 257 bytes starting
// with a single 00 give 256. An input of zeros only gives 0.
int32_t ModulusLength(const void* modulus, int32_t size) {
    if (modulus == nullptr || size <= 0) {
        return 0;
    }
    const auto* b = static_cast<const uint8_t*>(modulus);
    int32_t i = 0;
    while (i < size && b[i] == 0) {
        ++i;
    }
    return size - i;
}

void LoadLInt(PLInt a, const ByteArray& bytes) {
    // PointerToLInt refuses more than 3072 bytes; leading zero bytes (sign bytes) do not count.
    std::size_t i = 0;
    // A 3073-byte integer that starts with a 00 sign byte is passed on as 3072 bytes and so stays
    // within the limit.
    while (i < bytes.size() && bytes[i] == 0) {
        ++i;
    }
    PLInt target = a;
    PointerToLInt(target, bytes.data() + i, static_cast<int32_t>(bytes.size() - i));
    a->Sign = true;
}

// The result has exactly len bytes, right-aligned: a 254-byte number stored with len 256 gets two
// zero bytes in front.
ByteArray StoreLInt(PLInt a, int32_t len) {
    ByteArray raw(static_cast<std::size_t>(kLIntMaxBufferBytes));
    int32_t size = static_cast<int32_t>(raw.size());
    LIntToPointerTrunc(a, raw.data(), size);
    ByteArray out(static_cast<std::size_t>(len), 0);
    if (size >= len) {
        // A number longer than len loses its high bytes without an error, so the caller must pick
        // a len that holds the value.
        std::memcpy(out.data(), raw.data() + (size - len), static_cast<std::size_t>(len));
    } else {
        std::memcpy(out.data() + (len - size), raw.data(), static_cast<std::size_t>(size));
    }
    ReleaseArray(raw, true);
    return out;
}

void CopyOut(const ByteArray& src, void* dst) {
    // An empty source may have a null data pointer, which memcpy must not be given. The caller
    // guarantees that dst has room for src.size() bytes.
    if (!src.empty()) {
        std::memcpy(dst, src.data(), src.size());
    }
}

// Accepts exactly one top-level SEQUENCE of nine INTEGERs, the PKCS#1 order: version, n, e, d, p,
// q, dp, dq, qInv. A false return can leave the first fields filled, so their contents count only
// after true.
bool ReadFullBlob(const void* blob, int32_t size, ByteArray (&fields)[9]) {
    if (blob == nullptr || size <= 0) {
        return false;
    }
    TVrASN1ConstrainedTag root;
    if (!root.LoadFromBuffer(blob, size) || root.GetCount() != 1) {
        return false;
    }
    auto* seq = root.GetField(0);
    if (seq == nullptr || !seq->CheckType(0x30, true)) {
        return false;
    }
    // The cast relies on the CheckType call above, which accepted the tag only as a constructed
    // one.
    auto* s = static_cast<TVrASN1ConstrainedTag*>(seq);
    if (s->GetCount() != 9) {
        return false;
    }
    for (int32_t i = 0; i < 9; ++i) {
        auto* f = s->GetField(i);
        if (!f->CheckType(0x02, false)) {
            return false;
        }
        fields[i] = static_cast<TVrASN1SimpleTag*>(f)->GetContent();
    }
    return true;
}

namespace {

// a := a * b mod n, by Montgomery products: a long division would follow the blinded values.
void MulMod(PLInt a, PLInt b, PLInt n) {
    PLInt ap = a;
    LMModMul(a, b, n, ap);
}

// Same product as above, but with a context built once per modulus, so repeated calls skip that
// setup.
void MulMod(PLInt a, PLInt b, const TLMModMulContext& n) {
    PLInt ap = a;
    n.Mul(a, b, ap);
}

}  // namespace

// Computes x^e mod n. With blinding it computes (x * vi)^e * vf, which equals x^e only if e is the
// private exponent matching the public one given to Init. For n = 33, public 3, private 7 and the
// pair vi = 29, vf = 2: x = 5 becomes 13, 13^7 gives 7, and 7 * 2 = 14 = 5^7 mod 33.
void BlindedPower(PLInt x, PLInt e, PLInt n, PLInt result, TVrRSAAntiTimingParams* at) {
    LIntOwner c = LCreateOwned();
    PLInt cp = c.get();
    // Blinding multiplies in place, so it works on a copy and the caller's x keeps its value.
    LCopy(cp, x);
    LIntOwner vi;
    LIntOwner vf;
    if (at != nullptr) {
        vi = LCreateOwned();
        vf = LCreateOwned();
        at->GetNextBlindingPair(vi.get(), vf.get());
        MulMod(cp, vi.get(), n);
    }
    PLInt r = result;
    LMModPower(cp, e, n, r);
    if (at != nullptr) {
        MulMod(r, vf.get(), n);
    }
}

// Loads the key and builds its contexts on each call; with a key used repeatedly, the overload
// taking a loaded TVrRSAPrivateKey avoids that.
void PrivateOperation(PLInt input, const ByteArray (&fields)[9], PLInt result, TVrRSAAntiTimingParams* at) {
    TVrRSAPrivateKey key;
    key.Load(fields);
    PrivateOperation(input, key, result, at);
}

// The key must be loaded, because Clear drops both contexts used here. The pair in at must belong
// to the same modulus, or unblinding gives a wrong result.
void PrivateOperation(PLInt input, const TVrRSAPrivateKey& key, PLInt result, TVrRSAAntiTimingParams* at) {
    const PLInt dp = key.DP(), dq = key.DQ(), qinv = key.QInv();

    LIntOwner c = LCreateOwned();
    PLInt cp = c.get();
    LCopy(cp, input);
    LIntOwner vi;
    LIntOwner vf;
    if (at != nullptr) {
        vi = LCreateOwned();
        vf = LCreateOwned();
        at->GetNextBlindingPair(vi.get(), vf.get());
        MulMod(cp, vi.get(), key.ModulusProducts());
    }

    LIntOwner m1 = LCreateOwned(), m2 = LCreateOwned();
    PLInt m1p = m1.get(), m2p = m2.get();
    const TLMCRTContexts& primes = key.PrimeContexts();
    primes.PowerPair(cp, dp, dq, m1p, m2p);
    // m = m2 + q ((m1 - m2) qInv mod p) (Garner), with no step that follows the secret values.
    PLInt r = result;
    // For p = 11, q = 3, dp = 7, dq = 1, qInv = 4 and input 13: m1 = 7, m2 = 1, (7 - 1) * 4 mod 11
    // = 2, and the result is 1 + 3 * 2 = 7.
    primes.Combine(m1p, m2p, qinv, r);
    if (at != nullptr) {
        MulMod(r, vf.get(), key.ModulusProducts());
    }
}

}  // namespace SgRSA::detail

// ----- the parsed private key --------------------------------------------------------------------------
namespace {
ByteArray BlobDigest(const void* blob, int32_t size) {
    const TMessageDigest256 d = HashSHA256(blob, static_cast<std::size_t>(size));
    const auto* b = reinterpret_cast<const uint8_t*>(&d);
    return ByteArray(b, b + sizeof(d));
}
}  // namespace

void TVrRSAPrivateKey::Load(const ByteArray (&Fields)[9]) {
    Clear();
    LIntOwner* numbers[] = {&FN, &FE, &FP, &FQ, &FDP, &FDQ, &FQInv};
    // Positions in the nine-field layout, in step with numbers above. The version (0) and d (3)
    // are left out, since the CRT operation works from dp and dq.
    const int index[] = {1, 2, 4, 5, 6, 7, 8};
    for (int i = 0; i < 7; ++i) {
        *numbers[i] = LCreateOwned();
        SgRSA::detail::LoadLInt(numbers[i]->get(), Fields[index[i]]);
    }
    FModulusLength = SgRSA::detail::ModulusLength(Fields[1].data(), static_cast<int32_t>(Fields[1].size()));
    FBlobDigest.clear();
    FPrimes = std::make_unique<TLMCRTContexts>(FP.get(), FQ.get());
    FModulus = std::make_unique<TLMModMulContext>(FN.get());
}

void TVrRSAPrivateKey::Clear() {
    // The contexts go before the numbers they were built from, so neither outlives its operands.
    FPrimes.reset();
    FModulus.reset();
    for (LIntOwner* x : {&FN, &FE, &FP, &FQ, &FDP, &FDQ, &FQInv}) {
        x->reset();
    }
    FModulusLength = 0;
    FBlobDigest.clear();
}

bool TVrRSAPrivateKey::Load(const void* Blob, int32_t BlobSize) {
    ByteArray fields[9];
    const bool ok = SgRSA::detail::ReadFullBlob(Blob, BlobSize, fields);
    if (ok) {
        Load(fields);
        // Must follow Load(fields), which clears the digest.
        FBlobDigest = BlobDigest(Blob, BlobSize);
    } else {
        // A failed load also drops the key held before, so the object never keeps an old key after
        // returning false.
        Clear();
    }
    for (auto& f : fields) {
        ReleaseArray(f, true);
    }
    return ok;
}

// Compares digests, not blobs. A key loaded straight from fields has no digest and therefore
// matches no blob.
bool TVrRSAPrivateKey::SameBlob(const void* Blob, int32_t BlobSize) const {
    if (!Loaded() || FBlobDigest.empty() || Blob == nullptr || BlobSize <= 0) {
        return false;
    }
    return BlobDigest(Blob, BlobSize) == FBlobDigest;
}

namespace SgRSA::detail {

bool Digest(int32_t hashAlgorithm, const ByteArray& data, ByteArray& out) {
    const void* p = data.data();
    const auto size = static_cast<uint32_t>(data.size());
    switch (hashAlgorithm) {
    case ALG_SHA1: out = DigestToBinary(HashSHA1(p, size)); return true;
    case ALG_MD5: out = DigestToBinary(HashMD5(p, size)); return true;
    case ALG_MD2: out = DigestToBinary(HashMD2(p, size)); return true;
    case ALG_SSL_HASH: {
        // The MD5 digest followed by the SHA-1 digest, as the provider's hash function gives it.
        out = DigestToBinary(HashMD5(p, size));
        const ByteArray sha1 = DigestToBinary(HashSHA1(p, size));
        out.insert(out.end(), sha1.begin(), sha1.end());
        return true;
    }
    case ALG_SHA224: out = SHA2DigestToBytes(HashSHA224(p, size)); return true;
    case ALG_SHA256: out = SHA2DigestToBytes(HashSHA256(p, size)); return true;
    case ALG_SHA384: out = SHA2DigestToBytes(HashSHA384(p, size)); return true;
    case ALG_SHA512: out = SHA2DigestToBytes(HashSHA512(p, size)); return true;
    default: out.clear(); return false;
    }
}

// Must list the same algorithms as Digest, because IsRSAHashSupported answers from this table
// alone. The 36 is 16 bytes of MD5 plus 20 of SHA-1.
int32_t DigestLength(int32_t hashAlgorithm) {
    switch (hashAlgorithm) {
    case ALG_SHA1: return 20;
    case ALG_MD5:
    case ALG_MD2: return 16;
    case ALG_SSL_HASH: return 36;
    case ALG_SHA224: return 28;
    case ALG_SHA256: return 32;
    case ALG_SHA384: return 48;
    case ALG_SHA512: return 64;
    default: return 0;
    }
}

}  // namespace SgRSA::detail

bool SgRSA::IsRSAHashSupported(int32_t HashAlgorithm) { return detail::DigestLength(HashAlgorithm) > 0; }

// ----- TVrRSAAntiTimingParams ---------------------------------------------------------------------------

TVrRSAAntiTimingParams::TVrRSAAntiTimingParams() {
    LCreate(FVI);
    LCreate(FVF);
}

TVrRSAAntiTimingParams::~TVrRSAAntiTimingParams() {
    LDestroy(FVI);
    LDestroy(FVF);
    ReleaseArray(FRSAE, true);
    ReleaseArray(FRSAM, true);
}

// Stores the key parts only; the costly pair is made at the first request. Clearing FPrepared
// keeps a pair of an earlier modulus from being used. Init and Reset do not take the lock, so no
// other thread may be fetching pairs meanwhile.
void TVrRSAAntiTimingParams::Init(const ByteArray& RSAM, const ByteArray& RSAE) {
    FProducts.reset();
    FN = LCreateOwned();
    SgRSA::detail::LoadLInt(FN.get(), RSAM);
    FProducts = std::make_unique<TLMModMulContext>(FN.get());
    FRSAM = RSAM;
    FRSAE = RSAE;
    FInitialized = true;
    FPrepared = false;
}

void TVrRSAAntiTimingParams::Reset() {
    FInitialized = false;
    FPrepared = false;
    LZero(FVI);
    LZero(FVF);
    FProducts.reset();
    FN.reset();
    ReleaseArray(FRSAE, true);
    ReleaseArray(FRSAM, true);
}

void TVrRSAAntiTimingParams::GetNextBlindingPair(PLInt VI, PLInt VF) {
    if (!FInitialized) {
        throw EVozavaRavazudeError(kRSAErrorAntiTimingNotInitialized,
                                   u"Anti timing attack parameters are not initialized");
    }
    // One lock spans preparing, copying and squaring, so both halves come from the same pair and
    // concurrent callers do not copy the same state.
    TVrSharedWriteGuard guard(FSharedResource);
    if (!FPrepared) {
        PrepareBlindingPair();
    }
    PLInt vi = VI;
    PLInt vf = VF;
    LCopy(vi, FVI);
    LCopy(vf, FVF);
    UpdateBlindingPair();
}

void TVrRSAAntiTimingParams::PrepareBlindingPair() {
    LIntOwner n = LCreateOwned(), e = LCreateOwned(), g = LCreateOwned(), inv = LCreateOwned();
    SgRSA::detail::LoadLInt(n.get(), FRSAM);
    SgRSA::detail::LoadLInt(e.get(), FRSAE);
    // One word fewer than the modulus keeps the random value below n without a reduction; a
    // one-word modulus still gets one word.
    const int32_t words = n->Length > 1 ? n->Length - 1 : 1;
    PLInt gp = g.get();
    PLInt invp = inv.get();
    for (;;) {
        LGenerate(FVF, words);
        LTrim(FVF);
        if (LNull(FVF)) {
            continue;
        }
        // Only a value coprime to n has an inverse; any other gcd draws a new one.
        LGCD(FVF, n.get(), gp, invp);
        LTrim(gp);
        if (gp->Length == 1 && gp->Digits[0] == 1) {
            break;
        }
    }
    // FVI is the inverse of FVF raised to the public exponent: with n = 33, e = 3 and FVF = 2 the
    // inverse is 17, and 17^3 mod 33 = 29.
    LMModPowerPublic(invp, e.get(), n.get(), FVI);
    FPrepared = true;
}

// Squaring both halves keeps their relation without a new inverse: (29, 2) mod 33 becomes (16, 4),
// and the inverse of 4 is 25, with 25^3 mod 33 = 16.
void TVrRSAAntiTimingParams::UpdateBlindingPair() {
    // The next pair is the square of this one, the squares taken without a division that follows them.
    FProducts->Mul(FVI, FVI, FVI);
    FProducts->Mul(FVF, FVF, FVF);
}

}  // namespace vr
