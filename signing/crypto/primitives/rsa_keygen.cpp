// RSA key generation and the consistency check of a private key.
#include <cstring>

#include "signing/crypto/primitives/rsa.h"
#include "signing/crypto/primitives/rsa_internal.h"
#include "signing/foundation/bigint/lint_buffers.h"

namespace vr::SgRSA {

using namespace detail;

namespace {

// The number as whole 32-bit words, leading zero bytes of the top word kept.
ByteArray Words(PLInt a) {
    // The trim drops high zero words from a itself, so the caller's number is normalised too. A
    // zero still gives one word, hence four zero bytes; 65537 gives 00 01 00 01.
    LTrim(a);
    const int32_t words = a->Length > 0 ? a->Length : 1;
    return StoreLInt(a, 4 * words);
}

// The shortest unsigned form (DER INTEGERs must not carry redundant leading zero bytes).
ByteArray Minimal(const ByteArray& v) {
    // Stops before the last byte, so a zero value keeps a single 00: 00 01 00 01 becomes 01 00 01,
    // and 00 00 becomes 00.
    std::size_t i = 0;
    while (i + 1 < v.size() && v[i] == 0) {
        ++i;
    }
    return ByteArray(v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
}

// Trims first, because a one with zero words above it would fail the length test.
bool IsOne(PLInt a) {
    LTrim(a);
    return a->Length == 1 && a->Digits[0] == 1;
}

// Checks all buffers before any prime is drawn, so a size query stays cheap. Fewer than 64 bits is
// refused here because Generate would then ask for primes of zero words.
bool SizesFit(int32_t bits, void* M, int32_t& MSize, void* E, int32_t& ESize, void* D, int32_t& DSize, void* Blob,
              int32_t& BlobSize) {
    const int32_t b = bits / 8;
    // n and d take b bytes each and the five CRT numbers half of b each, together 4b + b/2; the 70
    // covers the version, e, the DER headers and the sign bytes. For 2048 bits b is 256 and the
    // bound is 1222. It is an upper bound; the real length is stored after encoding.
    const int32_t blob = 4 * b + b / 2 + 70;
    if (bits < 64 || M == nullptr || E == nullptr || D == nullptr || Blob == nullptr || MSize < b || DSize < b ||
        ESize < 4 || BlobSize < blob) {
        MSize = b;
        ESize = b;
        DSize = b;
        BlobSize = blob;
        return false;
    }
    return true;
}

}  // namespace

bool Generate(int32_t Bits, void* M, int32_t& MSize, void* E, int32_t& ESize, void* D, int32_t& DSize, void* Blob,
              int32_t& BlobSize, void* ProgressData, const TSgMathProgressFunc& ProgressFunc, void* Thread) {
    if (!SizesFit(Bits, M, MSize, E, ESize, D, DSize, Blob, BlobSize)) {
        return false;
    }
    // Size of one prime in 32-bit words. Bits = 1000 gives 15 words, so primes of 480 bits and a
    // modulus of 960 bits, although the buffers were checked for 125 bytes.
    const int32_t words = Bits / 64;
    LIntOwner p = LCreateOwned(), q = LCreateOwned(), n = LCreateOwned(), e = LCreateOwned();
    LIntOwner p1 = LCreateOwned(), q1 = LCreateOwned(), phi = LCreateOwned(), d = LCreateOwned();
    LIntOwner g = LCreateOwned(), tmp = LCreateOwned(), dp = LCreateOwned(), dq = LCreateOwned();
    LIntOwner qinv = LCreateOwned();
    PLInt pp = p.get(), qp = q.get(), np = n.get(), p1p = p1.get(), q1p = q1.get(), phip = phi.get();
    PLInt dptr = d.get(), gp = g.get(), tp = tmp.get(), dpp = dp.get(), dqp = dq.get(), qinvp = qinv.get();
    LInit(e.get(), std::string_view("00010001"));

    // Each prime must be coprime to e (else d does not exist) and the two must differ.
    auto coprime = [&](PLInt prime, PLInt minusOne) {
        // Leaves prime - 1 in minusOne as a side effect. The totient and the reductions of d below
        // use these values, so the last call for each prime must be the one that accepted it.
        LCopy(minusOne, prime);
        LDec(minusOne);
        LGCD(e.get(), minusOne, gp, tp);
        return IsOne(gp);
    };
    do {
        LGenPrime(pp, words, true, true, Thread, ProgressFunc, ProgressData);
    } while (!coprime(pp, p1p));
    do {
        LGenPrime(qp, words, true, true, Thread, ProgressFunc, ProgressData);
    } while (LEqual(pp, qp) || !coprime(qp, q1p));

    LMult(pp, qp, np);
    LMult(p1p, q1p, phip);
    // The last argument receives the inverse of the first number modulo the second: here d = e^-1
    // mod (p-1)(q-1), and further down qInv = q^-1 mod p. The order of q and p there matters,
    // since the CRT form needs q inverted modulo p and not the reverse.
    LGCD(e.get(), phip, gp, dptr);
    LMod(dptr, p1p, dpp);
    LMod(dptr, q1p, dqp);
    LGCD(qp, pp, gp, qinvp);

    // The caller's buffers get whole words, while the blob is built from the stripped forms below.
    // These copies fit because SizesFit has already checked the capacities.
    const ByteArray nb = Words(np), eb = Words(e.get()), db = Words(dptr);
    std::memcpy(M, nb.data(), nb.size());
    std::memcpy(E, eb.data(), eb.size());
    std::memcpy(D, db.data(), db.size());
    MSize = static_cast<int32_t>(nb.size());
    ESize = static_cast<int32_t>(eb.size());
    DSize = static_cast<int32_t>(db.size());

    ByteArray v[8] = {Minimal(nb),        Minimal(eb),         Minimal(db),         Minimal(Words(pp)),
                      Minimal(Words(qp)), Minimal(Words(dpp)), Minimal(Words(dqp)), Minimal(Words(qinvp))};
    const bool ok = EncodePrivateKey(
        v[0].data(), static_cast<int32_t>(v[0].size()), v[1].data(), static_cast<int32_t>(v[1].size()), v[2].data(),
        static_cast<int32_t>(v[2].size()), v[3].data(), static_cast<int32_t>(v[3].size()), v[4].data(),
        static_cast<int32_t>(v[4].size()), v[5].data(), static_cast<int32_t>(v[5].size()), v[6].data(),
        static_cast<int32_t>(v[6].size()), v[7].data(), static_cast<int32_t>(v[7].size()), Blob, BlobSize);
    for (auto& x : v) {
        ReleaseArray(x, true);
    }
    for (PLInt x : {pp, qp, p1p, q1p, phip, dptr, dpp, dqp, qinvp, tp}) {
        LZero(x);
    }
    return ok;
}

bool ExternalGenerationSupported() { return false; }

namespace {

[[noreturn]] void IntExternalGenerate() {
    throw EVozavaRavazudeError(kRSAErrorNotImplemented,
                               u"Method not implemented for the active platform: SgRSA.IntExternalGenerate()");
}

}  // namespace

bool ExternalGenerate(int32_t Bits, void* M, int32_t& MSize, void* E, int32_t& ESize, void* D, int32_t& DSize,
                      void* Blob, int32_t& BlobSize, void* /*ProgressData*/,
                      const TSgMathProgressFunc& /*ProgressFunc*/, void* /*Thread*/) {
    if (!SizesFit(Bits, M, MSize, E, ESize, D, DSize, Blob, BlobSize)) {
        return false;
    }
    // The size check comes first, so size queries are answered as in Generate. After that the call
    // ends in an exception, and False is returned only if RethrowIfNotRecoverable lets it pass.
    try {
        IntExternalGenerate();
    } catch (...) {
        RethrowIfNotRecoverable();
    }
    return false;
}

bool IsValidKey(const void* Blob, int32_t BlobSize) {
    int32_t s[8] = {0};
    // Size query: a blob that does not decode leaves every size at 0.
    DecodePrivateKey(Blob, BlobSize, nullptr, s[0], nullptr, s[1], nullptr, s[2], nullptr, s[3], nullptr, s[4], nullptr,
                     s[5], nullptr, s[6], nullptr, s[7]);
    if (s[0] == 0) {
        return false;
    }
    ByteArray f[8];
    void* bufs[8];
    for (int i = 0; i < 8; ++i) {
        // At least one byte is allocated per field, because an empty array may give a null
        // pointer, which the decoder would take for another size query.
        f[i].assign(static_cast<std::size_t>(s[i] > 0 ? s[i] : 1), 0);
        bufs[i] = f[i].data();
    }
    if (!DecodePrivateKey(Blob, BlobSize, bufs[0], s[0], bufs[1], s[1], bufs[2], s[2], bufs[3], s[3], bufs[4], s[4],
                          bufs[5], s[5], bufs[6], s[6], bufs[7], s[7])) {
        return false;
    }
    // The arithmetic below uses n, e, d, p and q only, so just these five must be non-empty; they
    // are cut to the lengths the second decode stored.
    for (int i = 0; i < 5; ++i) {
        if (s[i] == 0) {
            return false;
        }
        f[i].resize(static_cast<std::size_t>(s[i]));
    }
    LIntOwner n = LCreateOwned(), e = LCreateOwned(), d = LCreateOwned(), p = LCreateOwned(), q = LCreateOwned();
    LoadLInt(n.get(), f[0]);
    LoadLInt(e.get(), f[1]);
    LoadLInt(d.get(), f[2]);
    LoadLInt(p.get(), f[3]);
    LoadLInt(q.get(), f[4]);
    for (auto& x : f) {
        ReleaseArray(x, true);
    }
    // The zero tests come first, so the primality test never gets a zero.
    if (LNull(p.get()) || LNull(q.get()) || !LIsPrime(p.get()) || !LIsPrime(q.get())) {
        return false;
    }
    LIntOwner pq = LCreateOwned(), p1 = LCreateOwned(), q1 = LCreateOwned(), phi = LCreateOwned();
    LIntOwner g = LCreateOwned(), x = LCreateOwned(), lambda = LCreateOwned(), de = LCreateOwned(), r = LCreateOwned();
    PLInt pqp = pq.get(), p1p = p1.get(), q1p = q1.get(), phip = phi.get(), gp = g.get(), xp = x.get();
    PLInt lp = lambda.get(), dep = de.get(), rp = r.get();
    LMult(p.get(), q.get(), pqp);
    if (!LEqual(pqp, n.get())) {
        return false;
    }
    LCopy(p1p, p.get());
    LDec(p1p);
    LCopy(q1p, q.get());
    LDec(q1p);
    LMult(p1p, q1p, phip);
    // lambda = (p-1)(q-1) / gcd(p-1, q-1). With p = 7 and q = 11, phi is 60, the gcd is 2 and
    // lambda is 30.
    LGCD(p1p, q1p, gp, xp);
    LDiv(phip, gp, lp, rp);
    LMult(d.get(), e.get(), dep);
    // Lambda divides phi, so a product d e that is 1 modulo phi is also 1 modulo lambda, and this
    // test settles that case early. With phi = 60, lambda = 30 and e = 7, d = 43 passes here (301
    // = 5 x 60 + 1), while d = 13 gives 91, which leaves 31 modulo 60 but 1 modulo 30 and passes
    // below.
    LMod(dep, phip, rp);
    if (IsOne(rp)) {
        return true;
    }
    LMod(dep, lp, rp);
    const bool ok = IsOne(rp);
    LZero(d.get());
    return ok;
}

}  // namespace vr::SgRSA
