// RSAES-OAEP, RSASSA-PSS and MGF1 (RFC 8017 sections 7.1, 8.1, 9.1 and appendix B.2.1).
#include <cstring>

#include "signing/crypto/primitives/rsa.h"
#include "signing/crypto/primitives/rsa_internal.h"
#include "signing/foundation/bigint/random.h"

namespace vr::SgRSA {

using namespace detail;

namespace {

// The mask sets the length, so dst must hold at least mask.size() bytes. An empty mask changes
// nothing.
void XorInto(uint8_t* dst, const ByteArray& mask) {
    for (std::size_t i = 0; i < mask.size(); ++i) {
        dst[i] ^= mask[i];
    }
}

int32_t BitLength(const ByteArray& n) {
    // Counted on the number and not on the bytes, so a leading DER sign byte adds nothing. The PSS
    // routines take a result of 0 as having no usable modulus.
    LIntOwner v = LCreateOwned();
    LoadLInt(v.get(), n);
    return LBitCount(v.get());
}

// The hash of 8 zero bytes, the message hash and the salt (M' of EMSA-PSS).
bool PSSHash(int32_t alg, const void* hash, int32_t hashSize, const ByteArray& salt, ByteArray& h) {
    // Signer and verifier both build the hash here, so the order of the parts must stay the same
    // for both.
    ByteArray m(8, 0);
    const ByteArray hb = Bytes(hash, hashSize);
    m.insert(m.end(), hb.begin(), hb.end());
    m.insert(m.end(), salt.begin(), salt.end());
    return Digest(alg, m, h);
}

}  // namespace

void MGF1(const void* Seed, int32_t SeedSize, int32_t MaskLength, int32_t HashAlgorithm, ByteArray& Mask) {
    // Emptied before the seed is copied, so Seed must not point into Mask. The hash check has to
    // come before the loop: with an unsupported hash no block would be appended and the loop would
    // not end.
    Mask.clear();
    if (MaskLength <= 0 || !IsRSAHashSupported(HashAlgorithm)) {
        return;
    }
    ByteArray input = Bytes(Seed, SeedSize);
    const std::size_t seedLen = input.size();
    input.resize(seedLen + 4);
    ByteArray block;
    // Each round hashes the seed followed by the counter as four big-endian bytes. A mask of 223
    // bytes with SHA-256 takes seven blocks, 224 bytes, and the last byte is cut off afterwards.
    for (uint32_t counter = 0; Mask.size() < static_cast<std::size_t>(MaskLength); ++counter) {
        input[seedLen] = static_cast<uint8_t>(counter >> 24);
        input[seedLen + 1] = static_cast<uint8_t>(counter >> 16);
        input[seedLen + 2] = static_cast<uint8_t>(counter >> 8);
        input[seedLen + 3] = static_cast<uint8_t>(counter);
        Digest(HashAlgorithm, input, block);
        Mask.insert(Mask.end(), block.begin(), block.end());
    }
    Mask.resize(static_cast<std::size_t>(MaskLength));
}

// ----- OAEP ---------------------------------------------------------------------------------------------

bool EncryptOAEP(const void* Input, int32_t InputSize, const void* Modulus, int32_t ModulusSize, const void* Exponent,
                 int32_t ExponentSize, const void* Label, int32_t LabelSize, int32_t HashAlgorithm, void* Output,
                 int32_t& OutputSize) {
    const int32_t hLen = DigestLength(HashAlgorithm);
    if (hLen == 0 || InputSize < 0) {
        return false;
    }
    const int32_t k = ModulusLength(Modulus, ModulusSize);
    // The longest message for k = 256 and SHA-256 is 190 bytes. For a key too small for the
    // padding the limit is negative, so even an empty message is refused and the block sizes below
    // cannot go negative. This check comes before the size answer, so OutputSize stays as it was.
    if (InputSize > k - 2 * hLen - 2) {
        return false;
    }
    if (Output == nullptr || OutputSize < k) {
        OutputSize = k;
        return false;
    }
    ByteArray lHash;
    Digest(HashAlgorithm, Bytes(Label, LabelSize), lHash);
    // DB = lHash || PS || 01 || M
    ByteArray db(static_cast<std::size_t>(k - hLen - 1), 0);
    std::memcpy(db.data(), lHash.data(), static_cast<std::size_t>(hLen));
    // The 01 sits right before the message and the zeros between lHash and it are PS. With k =
    // 256, SHA-256 and 100 message bytes, DB has 223 bytes: lHash at 0 to 31, zeros at 32 to 121,
    // 01 at 122 and the message from 123.
    db[db.size() - static_cast<std::size_t>(InputSize) - 1] = 0x01;
    if (InputSize > 0) {
        std::memcpy(db.data() + db.size() - static_cast<std::size_t>(InputSize), Input,
                    static_cast<std::size_t>(InputSize));
    }
    // The first byte stays 00, which keeps the encoded number below the modulus, whose top byte is
    // not zero.
    ByteArray em(static_cast<std::size_t>(k), 0);
    ByteArray seed(static_cast<std::size_t>(hLen));
    ByteArray mask;
    for (;;) {
        SgRndGenerate(seed.data(), static_cast<uint32_t>(hLen));
        // Masking starts from the plain DB in every round, otherwise a second draw would be laid
        // over the first mask. The seed masks DB first and the masked DB then masks the seed;
        // decryption undoes this in reverse.
        ByteArray maskedDB = db;
        MGF1(seed.data(), hLen, k - hLen - 1, HashAlgorithm, mask);
        XorInto(maskedDB.data(), mask);
        ByteArray maskedSeed = seed;
        MGF1(maskedDB.data(), static_cast<int32_t>(maskedDB.size()), hLen, HashAlgorithm, mask);
        XorInto(maskedSeed.data(), mask);
        if (maskedSeed[0] == 0) {
            continue;  // drawn again, so the masked seed never starts with a zero byte
        }
        std::memcpy(em.data() + 1, maskedSeed.data(), maskedSeed.size());
        std::memcpy(em.data() + 1 + hLen, maskedDB.data(), maskedDB.size());
        break;
    }
    ReleaseArray(seed, true);
    ReleaseArray(db, true);
    LIntOwner m = LCreateOwned(), n = LCreateOwned(), e = LCreateOwned(), c = LCreateOwned();
    LoadLInt(m.get(), em);
    LoadLInt(n.get(), Bytes(Modulus, ModulusSize));
    LoadLInt(e.get(), Bytes(Exponent, ExponentSize));
    PLInt cp = c.get();
    LMModPowerPublic(m.get(), e.get(), n.get(), cp);
    ReleaseArray(em, true);
    // Written as exactly k bytes, so a small result keeps its leading zeros.
    CopyOut(StoreLInt(cp, k), Output);
    OutputSize = k;
    return true;
}

bool DecryptOAEP(const void* Input, int32_t InputSize, const void* Blob, int32_t BlobSize, const void* Label,
                 int32_t LabelSize, int32_t HashAlgorithm, void* Output, int32_t& OutputSize,
                 TVrRSAAntiTimingParams* AT) {
    const int32_t hLen = DigestLength(HashAlgorithm);
    if (hLen == 0) {
        return false;
    }
    int32_t ms = 0, es = 0, ds = 0;
    // Size query with null buffers. This decoder also takes short blobs, but the private-key
    // operation further down needs the nine-field form.
    DecodePrivateKey(Blob, BlobSize, nullptr, ms, nullptr, es, nullptr, ds);
    if (ms <= 0 || es <= 0 || ds <= 0) {
        return false;
    }
    ByteArray n(static_cast<std::size_t>(ms)), e(static_cast<std::size_t>(es)), d(static_cast<std::size_t>(ds));
    if (!DecodePrivateKey(Blob, BlobSize, n.data(), ms, e.data(), es, d.data(), ds)) {
        return false;
    }
    // Only n is needed from here on, for its length; the private-key operation reads the blob
    // itself.
    ReleaseArray(d, true);
    // An upper bound, since ms counts a stored sign byte: ms = 257 with SHA-256 gives 191, while
    // the longest message has 190 bytes. The true length is stored on success.
    const int32_t need = ms - 2 * hLen - 2;
    if (Output == nullptr || OutputSize < need) {
        OutputSize = need;
        return false;
    }
    const int32_t k = ModulusLength(n.data(), ms);
    // Guarantees that the block can be split into 00, a seed of hLen bytes and a DB with room for
    // lHash and the 01. The slices and the comparison below rely on it.
    if (k < 2 * hLen + 2) {
        return false;
    }
    ByteArray raw(static_cast<std::size_t>(ms));
    int32_t rawSize = ms;
    if (!PerformExponentiation(Blob, BlobSize, Input, InputSize, raw.data(), rawSize, AT)) {
        return false;
    }
    LIntOwner x = LCreateOwned();
    // Read as a number and written again as k bytes, so the fields stand at fixed offsets however
    // many leading zeros the raw output has.
    LoadLInt(x.get(), ByteArray(raw.begin(), raw.begin() + rawSize));
    ReleaseArray(raw, true);
    ByteArray em = StoreLInt(x.get(), k);
    LZero(x.get());
    // A wrong first byte is only noted here and the unmasking still runs. Failed checks from here
    // on give the same False, with Output and OutputSize untouched.
    bool ok = em[0] == 0;
    ByteArray seed(em.begin() + 1, em.begin() + 1 + hLen);
    ByteArray db(em.begin() + 1 + hLen, em.end());
    ByteArray mask;
    // The seed must be recovered first, from the still masked DB, because the mask of DB is made
    // from the plain seed.
    MGF1(db.data(), static_cast<int32_t>(db.size()), hLen, HashAlgorithm, mask);
    XorInto(seed.data(), mask);
    MGF1(seed.data(), hLen, static_cast<int32_t>(db.size()), HashAlgorithm, mask);
    XorInto(db.data(), mask);
    ByteArray lHash;
    Digest(HashAlgorithm, Bytes(Label, LabelSize), lHash);
    ok = ok && std::memcmp(db.data(), lHash.data(), static_cast<std::size_t>(hLen)) == 0;
    std::size_t i = static_cast<std::size_t>(hLen);
    // PS may be empty, so the search starts right after lHash. The first nonzero byte must be the
    // 01; a DB of zeros up to its end fails the range test.
    while (i < db.size() && db[i] == 0) {
        ++i;
    }
    ok = ok && i < db.size() && db[i] == 0x01;
    if (ok) {
        // When the 01 is the last byte the message is empty, which is a success with OutputSize 0.
        const ByteArray msg(db.begin() + static_cast<std::ptrdiff_t>(i + 1), db.end());
        CopyOut(msg, Output);
        OutputSize = static_cast<int32_t>(msg.size());
    }
    ReleaseArray(em, true);
    ReleaseArray(db, true);
    ReleaseArray(seed, true);
    return ok;
}

// ----- PSS ----------------------------------------------------------------------------------------------

bool SignRSASP1(const void* EncodedMessage, int32_t EncodedMessageSize, const void* Modulus, int32_t ModulusSize,
                const void* PublicExponent, int32_t PublicExponentSize, const void* PrivateExponent,
                int32_t PrivateExponentSize, void* Signature, int32_t& SignatureSize, TVrRSAAntiTimingParams* AT) {
    (void)PublicExponent;
    (void)PublicExponentSize;
    const int32_t k = ModulusLength(Modulus, ModulusSize);
    if (Signature == nullptr || SignatureSize < k) {
        SignatureSize = k;
        return false;
    }
    LIntOwner m = LCreateOwned(), n = LCreateOwned(), d = LCreateOwned(), s = LCreateOwned();
    LoadLInt(m.get(), Bytes(EncodedMessage, EncodedMessageSize));
    LoadLInt(n.get(), Bytes(Modulus, ModulusSize));
    LoadLInt(d.get(), Bytes(PrivateExponent, PrivateExponentSize));
    // The encoded number must be below n, or the verifier would get back only its remainder. The
    // comparison also shows that n is not zero before its lowest word is read for the odd test.
    if (!LGreater(n.get(), m.get()) || (n->Digits[0] & 1) == 0) {
        return false;
    }
    BlindedPower(m.get(), d.get(), n.get(), s.get(), AT);
    LZero(d.get());
    // Fixed width of k bytes, which VerifyPSS insists on.
    CopyOut(StoreLInt(s.get(), k), Signature);
    SignatureSize = k;
    return true;
}

bool VerifyRSAVP1(const void* Signature, int32_t SignatureSize, const void* Modulus, int32_t ModulusSize,
                  const void* PublicExponent, int32_t PublicExponentSize, void* Output, int32_t& OutputSize) {
    return PerformExponentiation(Modulus, ModulusSize, PublicExponent, PublicExponentSize, Signature, SignatureSize,
                                 Output, OutputSize, nullptr);
}

bool EncodePSS(const void* Hash, int32_t HashSize, int32_t HashAlgorithm, int32_t SaltSize, int32_t EmBits,
               void* Output, int32_t& OutputSize) {
    const int32_t hLen = DigestLength(HashAlgorithm);
    if (hLen == 0 || SaltSize < 0 || EmBits <= 0 || HashSize < 0) {
        return false;
    }
    ByteArray salt(static_cast<std::size_t>(SaltSize));
    SgRndGenerate(salt.data(), static_cast<uint32_t>(SaltSize));
    // Rounded up to whole bytes: EmBits = 2047 gives 256 bytes with one unused top bit.
    const int32_t emLen = (EmBits + 7) / 8;
    if (Output == nullptr || OutputSize < emLen) {
        OutputSize = emLen;
        return false;
    }
    // Besides hash and salt there must be room for the 01 and the BC byte; this also keeps the
    // offsets below from going negative.
    if (emLen < HashSize + SaltSize + 2 || emLen < hLen + SaltSize + 2) {
        return false;
    }
    ByteArray h;
    PSSHash(HashAlgorithm, Hash, HashSize, salt, h);
    ByteArray db(static_cast<std::size_t>(emLen - hLen - 1), 0);
    // DB is zeros, 01 and the salt. For emLen = 256, a 32-byte hash and a 32-byte salt it has 223
    // bytes, with the 01 at 190 and the salt from 191 on.
    db[static_cast<std::size_t>(emLen - SaltSize - hLen - 2)] = 0x01;
    if (SaltSize > 0) {
        std::memcpy(db.data() + db.size() - static_cast<std::size_t>(SaltSize), salt.data(), salt.size());
    }
    ByteArray mask;
    MGF1(h.data(), hLen, emLen - hLen - 1, HashAlgorithm, mask);
    XorInto(db.data(), mask);
    // Clears the bits above EmBits after masking, since the mask fills them too. With EmBits =
    // 2047 the first byte is cut with 7F, so the value stays below 2^2047 and thus below a
    // 2048-bit modulus, as SignRSASP1 requires.
    db[0] &= static_cast<uint8_t>(0xFF >> (8 * emLen - EmBits));
    ByteArray em = db;
    em.insert(em.end(), h.begin(), h.end());
    em.push_back(0xBC);
    CopyOut(em, Output);
    OutputSize = emLen;
    return true;
}

bool SignPSS(const void* Hash, int32_t HashSize, int32_t HashAlgorithm, int32_t SaltSize, const void* Modulus,
             int32_t ModulusSize, const void* PublicExponent, int32_t PublicExponentSize, const void* PrivateExponent,
             int32_t PrivateExponentSize, void* Signature, int32_t& SignatureSize, TVrRSAAntiTimingParams* AT) {
    const int32_t modBits = BitLength(Bytes(Modulus, ModulusSize));
    if (modBits == 0) {
        SignatureSize = 0;
        return false;
    }
    const int32_t k = ModulusLength(Modulus, ModulusSize);
    if (Signature == nullptr || SignatureSize < k) {
        SignatureSize = k;
        return false;
    }
    // One bit less than the modulus. For 2049 bits the encoded message has 256 bytes while k is
    // 257, so emLen and k must not be mixed up.
    const int32_t emBits = modBits - 1;
    int32_t emLen = (emBits + 7) / 8;
    ByteArray em(static_cast<std::size_t>(emLen));
    if (!EncodePSS(Hash, HashSize, HashAlgorithm, SaltSize, emBits, em.data(), emLen)) {
        return false;
    }
    return SignRSASP1(em.data(), emLen, Modulus, ModulusSize, PublicExponent, PublicExponentSize, PrivateExponent,
                      PrivateExponentSize, Signature, SignatureSize, AT);
}

bool SignPSS(const void* Hash, int32_t HashSize, int32_t HashAlgorithm, int32_t SaltSize, const void* Blob,
             int32_t BlobSize, void* Signature, int32_t& SignatureSize, TVrRSAAntiTimingParams* AT) {
    int32_t ms = 0, es = 0, ds = 0;
    // The signature is made from n, e and d without the CRT, so a short blob of four INTEGERs is
    // enough here. Size queries for the signature are answered by the other overload.
    DecodePrivateKey(Blob, BlobSize, nullptr, ms, nullptr, es, nullptr, ds);
    if (ms <= 0 || es <= 0 || ds <= 0) {
        return false;
    }
    ByteArray n(static_cast<std::size_t>(ms)), e(static_cast<std::size_t>(es)), d(static_cast<std::size_t>(ds));
    if (!DecodePrivateKey(Blob, BlobSize, n.data(), ms, e.data(), es, d.data(), ds)) {
        return false;
    }
    const bool ok = SignPSS(Hash, HashSize, HashAlgorithm, SaltSize, n.data(), ms, e.data(), es, d.data(), ds,
                            Signature, SignatureSize, AT);
    ReleaseArray(d, true);
    return ok;
}

bool VerifyPSS(const void* Hash, int32_t HashSize, int32_t HashAlgorithm, int32_t SaltSize, const void* Modulus,
               int32_t ModulusSize, const void* PublicExponent, int32_t PublicExponentSize, const void* Signature,
               int32_t SignatureSize) {
    const int32_t hLen = DigestLength(HashAlgorithm);
    if (hLen == 0 || hLen != HashSize || SaltSize < 0) {
        return false;
    }
    const int32_t modBits = BitLength(Bytes(Modulus, ModulusSize));
    if (modBits == 0) {
        return false;
    }
    const int32_t k = ModulusLength(Modulus, ModulusSize);
    if (Signature == nullptr || SignatureSize != k) {  // exactly k octets (RFC 8017 8.1.2 step 1)
        return false;
    }
    {
        // The signature must be below n (RSAVP1 step 1).
        LIntOwner s = LCreateOwned(), n = LCreateOwned();
        LoadLInt(s.get(), Bytes(Signature, SignatureSize));
        LoadLInt(n.get(), Bytes(Modulus, ModulusSize));
        // Without this bound, s + n would open to the same value as s whenever it still fits in k
        // bytes.
        if (!LGreater(n.get(), s.get())) {
            return false;
        }
    }
    // The output is as long as the modulus as passed, sign byte included, so the buffer takes
    // ModulusSize and not k.
    ByteArray recovered(static_cast<std::size_t>(ModulusSize));
    int32_t size = ModulusSize;
    if (!VerifyRSAVP1(Signature, SignatureSize, Modulus, ModulusSize, PublicExponent, PublicExponentSize,
                      recovered.data(), size)) {
        return false;
    }
    // The last k bytes are the value; EM is its last emLen bytes, a dropped first byte must be zero.
    const ByteArray value(recovered.end() - k, recovered.end());
    const int32_t emBits = modBits - 1;
    const int32_t emLen = (emBits + 7) / 8;
    // The lengths differ by one byte only when emBits is a multiple of 8, as with a 2049-bit
    // modulus; otherwise the loop does not run.
    for (int32_t i = 0; i < k - emLen; ++i) {
        if (value[static_cast<std::size_t>(i)] != 0) {
            return false;
        }
    }
    const ByteArray em(value.end() - emLen, value.end());
    // The length test must stand first: it protects the read of the last byte and the slices
    // below.
    if (emLen < hLen + SaltSize + 2 || em.back() != 0xBC) {
        return false;
    }
    // Selects the unused top bits, which the encoder cleared: one spare bit gives the mask 80.
    const uint8_t topMask = static_cast<uint8_t>(0xFF << (8 - (8 * emLen - emBits)));
    if ((8 * emLen - emBits) > 0 && (em[0] & topMask) != 0) {
        return false;
    }
    ByteArray db(em.begin(), em.begin() + (emLen - hLen - 1));
    const ByteArray h(em.begin() + (emLen - hLen - 1), em.end() - 1);
    ByteArray mask;
    MGF1(h.data(), hLen, emLen - hLen - 1, HashAlgorithm, mask);
    XorInto(db.data(), mask);
    // The unmasking has put mask bits into the unused top bits again; they are cleared as in the
    // encoder, or the zero test below would fail on a good signature.
    db[0] &= static_cast<uint8_t>(0xFF >> (8 * emLen - emBits));
    // Place of the 01 for exactly SaltSize salt bytes, 190 for emLen = 256 with 32-byte hash and
    // salt. A longer salt puts its 01 among the bytes that must be zero, and a shorter one leaves
    // a zero here, so both are refused.
    const int32_t one = emLen - hLen - SaltSize - 2;
    for (int32_t i = 0; i < one; ++i) {
        if (db[static_cast<std::size_t>(i)] != 0) {
            return false;
        }
    }
    if (db[static_cast<std::size_t>(one)] != 0x01) {
        return false;
    }
    const ByteArray salt(db.end() - SaltSize, db.end());
    ByteArray h2;
    // The signature is good when the hash rebuilt from the caller's digest and the recovered salt
    // equals the one carried in the block.
    PSSHash(HashAlgorithm, Hash, HashSize, salt, h2);
    return CompareContent(h, h2);
}

}  // namespace vr::SgRSA
