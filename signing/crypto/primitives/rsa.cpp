// PKCS#1 v1.5 signatures and encryption (RFC 8017 sections 7.2 and 8.2) and the RSA key blobs.
#include "signing/crypto/primitives/rsa.h"

#include <cstring>

#include "signing/crypto/primitives/rsa_internal.h"
#include "signing/foundation/asn1/asn1_values.h"
#include "signing/foundation/bigint/lint_buffers.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/bigint/random.h"

namespace vr::SgRSA {

using namespace detail;

namespace {

// Fills the public part from the blob: n and e of a decodable blob.
bool PublicFromBlob(const void* blob, int32_t blobSize, ByteArray& n, ByteArray& e) {
    // Sizing pass: with null buffers DecodePrivateKey returns false but still reports the field
    // sizes, so its result is ignored. The zeros set here remain if the blob cannot be read, which
    // the next test catches.
    int32_t ms = 0, es = 0, ds = 0;
    DecodePrivateKey(blob, blobSize, nullptr, ms, nullptr, es, nullptr, ds);
    if (ms <= 0 || es <= 0) {
        return false;
    }
    n.assign(static_cast<std::size_t>(ms), 0);
    e.assign(static_cast<std::size_t>(es), 0);
    // DecodePrivateKey copies nothing unless all three buffers are present, so the private
    // exponent needs room too. It is released right after the call and does not reach the caller.
    ByteArray d(static_cast<std::size_t>(ds > 0 ? ds : 1), 0);
    const bool ok = DecodePrivateKey(blob, blobSize, n.data(), ms, e.data(), es, d.data(), ds);
    ReleaseArray(d, true);
    return ok;
}

// Removes block type 01/02 padding from a k-byte block: 00 BT PS 00 M with at least eight PS bytes
// (all FF for type 01).
bool Unpad(const ByteArray& block, ByteArray& result) {
    // Eleven bytes are the three fixed ones plus eight of padding. Testing the size first also
    // protects the reads of block[0] and block[1].
    if (block.size() < 11 || block[0] != 0x00 || (block[1] != 0x01 && block[1] != 0x02)) {
        return false;
    }
    std::size_t i = 2;
    while (i < block.size() && block[i] != 0x00) {
        if (block[1] == 0x01 && block[i] != 0xFF) {
            return false;
        }
        ++i;
    }
    // i is now the index of the zero separator. With eight padding bytes it is 10, and 10 - 2 = 8
    // passes; a separator at 9 fails, and so does a block without one.
    if (i >= block.size() || i - 2 < 8) {
        return false;
    }
    // A separator in the last byte yields an empty message, which counts as success.
    result.assign(block.begin() + static_cast<std::ptrdiff_t>(i + 1), block.end());
    return true;
}

// Reads the SEQUENCE of INTEGERs of a private key blob (4 to 9 fields, version 00).
bool ReadPrivateFields(const void* blob, int32_t size, int32_t minFields, int32_t maxFields,
                       std::vector<ByteArray>& fields) {
    if (blob == nullptr || size <= 0) {
        return false;
    }
    TVrASN1ConstrainedTag root;
    if (!root.LoadFromBuffer(blob, size) || root.GetCount() < 1) {
        return false;
    }
    auto* seq = root.GetField(0);
    if (!seq->CheckType(0x30, true)) {
        return false;
    }
    auto* s = static_cast<TVrASN1ConstrainedTag*>(seq);
    // The caller's bounds choose the accepted layouts: 4 to 9 fields when n, e and d are enough,
    // exactly 9 when the prime parts are needed as well.
    if (s->GetCount() < minFields || s->GetCount() > maxFields) {
        return false;
    }
    fields.clear();
    for (int32_t i = 0; i < s->GetCount(); ++i) {
        auto* f = s->GetField(i);
        if (!f->CheckType(0x02, false)) {
            return false;
        }
        // Content bytes are kept as stored, including a leading 00 sign byte. A 1024-bit modulus
        // in DER thus comes back as 129 bytes, and the sizes reported by DecodePrivateKey count
        // that byte.
        fields.push_back(static_cast<TVrASN1SimpleTag*>(f)->GetContent());
    }
    // The version must be the single byte 00. Both callers ask for at least four fields, so
    // fields[0] exists.
    return fields[0].size() == 1 && fields[0][0] == 0x00;
}

// Appends one INTEGER in its shortest DER form. Fields land in the sequence in call order, so
// callers must add them in the order the readers expect.
void AddInteger(TVrASN1ConstrainedTag& seq, const ByteArray& value) {
    auto* tag = static_cast<TVrASN1SimpleTag*>(seq.GetField(seq.AddField(false)));
    ByteArray content;
    FormatIntegerValue(value.data(), static_cast<int32_t>(value.size()), content);
    tag->SetTagId(0x02);
    tag->SetContent(content);
}

bool WriteTree(TVrASN1CustomTag& tag, void* out, int32_t& outSize) { return tag.SaveToBuffer(out, outSize); }

// Puts the version byte 00 in front of the values. Three values give the 4-field layout and eight
// give the 9-field one, both of which ReadPrivateFields can take.
bool WritePrivateBlob(const std::vector<ByteArray>& values, void* out, int32_t& outSize) {
    TVrASN1ConstrainedTag seq;
    seq.SetTagId(0x30);
    AddInteger(seq, ByteArray{0x00});
    for (const auto& v : values) {
        AddInteger(seq, v);
    }
    return WriteTree(seq, out, outSize);
}

ByteArray BarePublicKey(const ByteArray& n, const ByteArray& e) {
    TVrASN1ConstrainedTag seq;
    seq.SetTagId(0x30);
    AddInteger(seq, n);
    AddInteger(seq, e);
    return SaveTagToBytes(seq);
}

// Reads what BarePublicKey writes: one top-level SEQUENCE holding exactly two INTEGERs, n then e.
// The outputs are assigned after the last check, so a failure leaves them as they were.
bool ReadBarePublicKey(const ByteArray& data, ByteArray& n, ByteArray& e) {
    TVrASN1ConstrainedTag root;
    if (data.empty() || !root.LoadFromBuffer(data.data(), static_cast<int32_t>(data.size())) || root.GetCount() != 1) {
        return false;
    }
    auto* seq = root.GetField(0);
    if (!seq->CheckType(0x30, true)) {
        return false;
    }
    auto* s = static_cast<TVrASN1ConstrainedTag*>(seq);
    if (s->GetCount() != 2 || !s->GetField(0)->CheckType(0x02, false) || !s->GetField(1)->CheckType(0x02, false)) {
        return false;
    }
    n = static_cast<TVrASN1SimpleTag*>(s->GetField(0))->GetContent();
    e = static_cast<TVrASN1SimpleTag*>(s->GetField(1))->GetContent();
    return true;
}

}  // namespace

// ----- signatures -----------------------------------------------------------------------------------------

bool Sign(const void* Hash, int32_t HashSize, const void* Blob, int32_t BlobSize, void* Signature,
          int32_t& SignatureSize, TVrRSAAntiTimingParams* AT) {
    // Loads the key for this one signature. A caller with many hashes to sign can load a
    // TVrRSAPrivateKey once and use the overload below.
    TVrRSAPrivateKey key;
    if (!key.Load(Blob, BlobSize)) {
        return false;
    }
    return Sign(Hash, HashSize, key, Signature, SignatureSize, AT);
}

bool Sign(const void* Hash, int32_t HashSize, const TVrRSAPrivateKey& Key, void* Signature, int32_t& SignatureSize,
          TVrRSAAntiTimingParams* AT) {
    if (!Key.Loaded()) {
        return false;
    }
    const int32_t k = Key.ModulusLength();
    // Size query: a missing or short buffer returns false with the needed length k. Failures
    // further down set the size to 0 instead, so a caller can tell the two apart.
    if (Signature == nullptr || SignatureSize < k) {
        SignatureSize = k;
        return false;
    }
    // Eleven bytes go to 00 01, at least eight FF and the 00 separator. A 256-byte modulus
    // therefore takes at most 245 bytes of input.
    if (HashSize < 0 || HashSize > k - 11) {
        SignatureSize = 0;
        return false;
    }
    // Filling with FF first means that just the fixed bytes and the hash have to be placed. For k
    // = 256 and 51 bytes of input, the separator goes to index 204, the input to 205..255, and
    // 2..203 stay FF.
    ByteArray em(static_cast<std::size_t>(k), 0xFF);
    em[0] = 0x00;
    em[1] = 0x01;
    em[static_cast<std::size_t>(k - HashSize - 1)] = 0x00;
    // Hash may be null when the size is 0, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (HashSize > 0) {
        std::memcpy(em.data() + (k - HashSize), Hash, static_cast<std::size_t>(HashSize));
    }
    LIntOwner m = LCreateOwned(), s = LCreateOwned(), check = LCreateOwned();
    LoadLInt(m.get(), em);
    PrivateOperation(m.get(), Key, s.get(), AT);

    // Fault check: s^e must give the block back before the signature leaves this routine.
    PLInt cp = check.get();
    Key.ModulusProducts().PowerPublic(s.get(), Key.E(), cp);
    // On a mismatch the caller's buffer has not been touched and the reported size is 0.
    if (!LEqual(cp, m.get())) {
        SignatureSize = 0;
        return false;
    }
    // Stored at the full width k, leading zeros included, because ValidateSignature accepts no
    // other length.
    const ByteArray sig = StoreLInt(s.get(), k);
    CopyOut(sig, Signature);
    SignatureSize = k;
    return true;
}

namespace {

// The only block that passes: 00 01 FF...FF 00 Hash, compared as a whole.
bool IsSignatureBlock(PLInt X, int32_t k, const void* Hash, int32_t HashSize) {
    // The expected block is built and compared instead of parsing the received one, so short
    // padding or bytes after the hash cannot match. Callers must have checked HashSize against k -
    // 11, which keeps the separator index in range and leaves at least eight FF bytes.
    const ByteArray block = StoreLInt(X, k);
    ByteArray expected(static_cast<std::size_t>(k), 0xFF);
    expected[0] = 0x00;
    expected[1] = 0x01;
    expected[static_cast<std::size_t>(k - HashSize - 1)] = 0x00;
    if (HashSize > 0) {
        std::memcpy(expected.data() + (k - HashSize), Hash, static_cast<std::size_t>(HashSize));
    }
    return CompareContent(block, expected);
}

}  // namespace

bool ValidateSignature(const void* Hash, int32_t HashSize, const void* Modulus, int32_t ModulusSize,
                       const void* Exponent, int32_t ExponentSize, const void* Signature, int32_t SignatureSize) {
    // A result of 0 marks a modulus that cannot be used and is refused below together with the
    // size limits.
    const int32_t k = ModulusLength(Modulus, ModulusSize);
    // Exactly k octets (RFC 8017 8.2.2 step 1): a signature with its leading zero bytes dropped, or
    // with more in front, is another octet string than the one signed.
    if (k == 0 || HashSize < 0 || HashSize > k - 11 || Signature == nullptr || SignatureSize != k) {
        return false;
    }
    LIntOwner n = LCreateOwned(), e = LCreateOwned(), s = LCreateOwned(), x = LCreateOwned();
    LoadLInt(n.get(), Bytes(Modulus, ModulusSize));
    LoadLInt(e.get(), Bytes(Exponent, ExponentSize));
    LoadLInt(s.get(), Bytes(Signature, SignatureSize));
    // s must be below n, since s and s + n would give the same power and one signature would have
    // two encodings. An RSA modulus is a product of odd primes, so an even one is refused by its
    // lowest bit.
    if (!LGreater(n.get(), s.get()) || (n->Digits[0] & 1) == 0) {
        return false;
    }
    PLInt xp = x.get();
    LMModPowerPublic(s.get(), e.get(), n.get(), xp);
    return IsSignatureBlock(xp, k, Hash, HashSize);
}

// Same checks as the overload above, but n and e come ready from the key, so just the signature
// has to be converted.
bool ValidateSignature(const void* Hash, int32_t HashSize, const TVrRSAPrivateKey& Key, const void* Signature,
                       int32_t SignatureSize) {
    const int32_t k = Key.ModulusLength();
    if (!Key.Loaded() || k == 0 || HashSize < 0 || HashSize > k - 11 || Signature == nullptr || SignatureSize != k) {
        return false;
    }
    LIntOwner s = LCreateOwned(), x = LCreateOwned();
    LoadLInt(s.get(), Bytes(Signature, SignatureSize));
    if (!LGreater(Key.N(), s.get()) || (Key.N()->Digits[0] & 1) == 0) {
        return false;
    }
    PLInt xp = x.get();
    Key.ModulusProducts().PowerPublic(s.get(), Key.E(), xp);
    return IsSignatureBlock(xp, k, Hash, HashSize);
}

bool ValidateSignature(const void* Hash, int32_t HashSize, const void* Blob, int32_t BlobSize, const void* Signature,
                       int32_t SignatureSize) {
    // Takes n and e out of a private key blob and hands them to the modulus and exponent overload,
    // which makes all the signature checks.
    ByteArray n, e;
    if (!PublicFromBlob(Blob, BlobSize, n, e)) {
        return false;
    }
    return ValidateSignature(Hash, HashSize, n.data(), static_cast<int32_t>(n.size()), e.data(),
                             static_cast<int32_t>(e.size()), Signature, SignatureSize);
}

ByteArray EncodeDigestInfo(int32_t HashAlgorithm, const ByteArray& Hash, const ByteArray& HashOID) {
    // An OID passed by the caller replaces the one looked up, while the digest size still comes
    // from HashAlgorithm.
    const ByteArray oid = HashOID.empty() ? GetOIDByHashAlgorithm(HashAlgorithm) : HashOID;
    const int32_t bits = GetDigestSizeBits(HashAlgorithm);
    // The hash must have exactly the length of its algorithm, such as 32 bytes for 256 bits. An
    // empty result is the failure signal that ValidatePKCS1Signature tests.
    if (oid.empty() || bits <= 0 || Hash.size() != static_cast<std::size_t>(bits / 8) || oid.size() > 100 ||
        Hash.size() > 100) {
        return {};
    }
    // 30 L1 30 L2 06 |O| O 05 00 04 |H| H; every length fits the short form.
    const auto l2 = static_cast<uint8_t>(oid.size() + 4);
    // For SHA-256 the OID has 9 bytes and the hash 32: l2 = 9 + 4 = 13, l1 = 13 + 32 + 4 = 49, and
    // the whole structure takes 51 bytes.
    const auto l1 = static_cast<uint8_t>(l2 + Hash.size() + 4);
    ByteArray out{0x30, l1, 0x30, l2, 0x06, static_cast<uint8_t>(oid.size())};
    out.insert(out.end(), oid.begin(), oid.end());
    out.insert(out.end(), {0x05, 0x00, 0x04, static_cast<uint8_t>(Hash.size())});
    out.insert(out.end(), Hash.begin(), Hash.end());
    return out;
}

bool ValidatePKCS1Signature(int32_t HashAlgorithm, const ByteArray& Hash, const ByteArray& Modulus,
                            const ByteArray& Exponent, const ByteArray& Signature, const ByteArray& HashOID) {
    // The hash is wrapped exactly as a signer has to wrap it before calling Sign, which pads its
    // input without adding a DigestInfo itself.
    const ByteArray info = EncodeDigestInfo(HashAlgorithm, Hash, HashOID);
    if (info.empty()) {
        return false;
    }
    return ValidateSignature(info.data(), static_cast<int32_t>(info.size()), Modulus.data(),
                             static_cast<int32_t>(Modulus.size()), Exponent.data(),
                             static_cast<int32_t>(Exponent.size()), Signature.data(),
                             static_cast<int32_t>(Signature.size()));
}

bool ValidateSSL3Signature(const ByteArray& Hash, const ByteArray& Modulus, const ByteArray& Exponent,
                           const ByteArray& Signature) {
    // The hash is compared bare, with no DigestInfo around it. The length test is needed because a
    // fixed size is passed on and would otherwise read past a shorter array.
    if (Hash.size() != static_cast<std::size_t>(kSSL3HashSize)) {
        return false;
    }
    return ValidateSignature(Hash.data(), kSSL3HashSize, Modulus.data(), static_cast<int32_t>(Modulus.size()),
                             Exponent.data(), static_cast<int32_t>(Exponent.size()), Signature.data(),
                             static_cast<int32_t>(Signature.size()));
}

// ----- encryption ---------------------------------------------------------------------------------------

bool Encrypt(const void* Input, int32_t InputSize, const void* Modulus, int32_t ModulusSize, const void* Exponent,
             int32_t ExponentSize, void* Output, int32_t& OutputSize) {
    const int32_t k = ModulusLength(Modulus, ModulusSize);
    // This also stops an unusable modulus: with k = 0 the limit is -11, which every non-negative
    // input size exceeds.
    if (InputSize < 0 || InputSize > k - 11) {
        OutputSize = 0;
        return false;
    }
    // The buffer is measured against ModulusSize, the length as passed in, and not against k.
    if (Output == nullptr || OutputSize < ModulusSize) {
        OutputSize = ModulusSize;
        return false;
    }
    ByteArray em(static_cast<std::size_t>(k), 0);
    em[1] = 0x02;
    // At least 8, given the limit checked above. For k = 128 and 16 bytes of input it is 109:
    // padding fills 2..110, index 111 keeps the zero from the fill as separator, and the input
    // starts at 112.
    const int32_t ps = k - InputSize - 3;
    for (int32_t i = 0; i < ps; ++i) {
        // Padding bytes must not be zero, because Unpad takes the first zero as the end of the
        // padding. The + 1 moves the draw away from it.
        em[static_cast<std::size_t>(2 + i)] = static_cast<uint8_t>(SgRndGenerate(255) + 1);
    }
    if (InputSize > 0) {
        std::memcpy(em.data() + (k - InputSize), Input, static_cast<std::size_t>(InputSize));
    }
    LIntOwner m = LCreateOwned(), n = LCreateOwned(), e = LCreateOwned(), c = LCreateOwned();
    LoadLInt(m.get(), em);
    LoadLInt(n.get(), Bytes(Modulus, ModulusSize));
    LoadLInt(e.get(), Bytes(Exponent, ExponentSize));
    PLInt cp = c.get();
    LMModPowerPublic(m.get(), e.get(), n.get(), cp);
    // em holds the plain input and is no longer needed once the number has been loaded from it.
    ReleaseArray(em, true);
    int32_t size = OutputSize;
    LIntToPointerTrunc(cp, Output, size);
    OutputSize = size;
    return true;
}

bool Decrypt(const void* Input, int32_t InputSize, const void* Modulus, int32_t ModulusSize, const void* Exponent,
             int32_t ExponentSize, void* Output, int32_t& OutputSize, TVrRSAAntiTimingParams* AT) {
    if (Output == nullptr || OutputSize < ModulusSize) {
        OutputSize = ModulusSize;
        return false;
    }
    const int32_t k = ModulusLength(Modulus, ModulusSize);
    if (k == 0) {
        return false;
    }
    LIntOwner n = LCreateOwned(), e = LCreateOwned(), c = LCreateOwned(), x = LCreateOwned();
    LoadLInt(n.get(), Bytes(Modulus, ModulusSize));
    LoadLInt(e.get(), Bytes(Exponent, ExponentSize));
    LoadLInt(c.get(), Bytes(Input, InputSize));
    if ((n->Digits[0] & 1) == 0) {
        return false;
    }
    // No padding is looked at until the power is complete; x is then written out at width k so
    // that the leading 00 of a padded block shows up as block[0].
    BlindedPower(c.get(), e.get(), n.get(), x.get(), AT);
    const ByteArray block = StoreLInt(x.get(), k);
    ByteArray result;
    if (block[0] == 0x60 && block.back() == 0xBC) {
        std::size_t i = 1;
        while (i < block.size() && block[i] == 0x00) {
            ++i;
        }
        // Ten bytes must remain from the first nonzero one: the nine skipped below and the closing
        // BC. With exactly ten, the result is empty and the copied range still does not run
        // backwards.
        if (block.size() - i < 10) {
            return false;
        }
        i += 9;
        result.assign(block.begin() + static_cast<std::ptrdiff_t>(i), block.end() - 1);
    } else if (!Unpad(block, result)) {
        return false;
    }
    // The message is shorter than k, so it fits the buffer measured at the top, and OutputSize
    // shrinks from the capacity to the real length.
    CopyOut(result, Output);
    OutputSize = static_cast<int32_t>(result.size());
    return true;
}

bool Decrypt(const void* Input, int32_t InputSize, const void* Blob, int32_t BlobSize, void* Output,
             int32_t& OutputSize, TVrRSAAntiTimingParams* AT) {
    ByteArray fields[9];
    if (!ReadFullBlob(Blob, BlobSize, fields)) {
        return false;
    }
    const auto l = static_cast<int32_t>(fields[1].size());
    // The caller is asked for room for a whole modulus, as the message length is not known before
    // the padding has been removed.
    if (Output == nullptr || OutputSize < l) {
        OutputSize = l;
        return false;
    }
    // l is the length of the stored field and k the length ModulusLength derives from it. The
    // block is laid out by k, since Unpad expects the 00 and the block type at its very start.
    const int32_t k = ModulusLength(fields[1].data(), l);
    LIntOwner c = LCreateOwned(), m = LCreateOwned();
    LoadLInt(c.get(), Bytes(Input, InputSize));
    PrivateOperation(c.get(), fields, m.get(), AT);
    // The key parts are released as soon as the power is known, ahead of the padding test, so both
    // outcomes of that test leave them released.
    for (auto& f : fields) {
        ReleaseArray(f, true);
    }
    ByteArray block = StoreLInt(m.get(), k);
    ByteArray result;
    const bool ok = Unpad(block, result);
    // ok is saved first so that the block can be released before the early return. On failure
    // OutputSize keeps the value the caller passed.
    ReleaseArray(block, true);
    if (!ok) {
        return false;
    }
    CopyOut(result, Output);
    OutputSize = static_cast<int32_t>(result.size());
    ReleaseArray(result, true);
    return true;
}

bool PerformExponentiation(const void* Modulus, int32_t ModulusSize, const void* Exponent, int32_t ExponentSize,
                           const void* Input, int32_t InputSize, void* Output, int32_t& OutputSize,
                           TVrRSAAntiTimingParams* AT) {
    if (Output == nullptr || OutputSize < ModulusSize) {
        OutputSize = ModulusSize;
        return false;
    }
    LIntOwner n = LCreateOwned(), e = LCreateOwned(), c = LCreateOwned(), x = LCreateOwned();
    LoadLInt(n.get(), Bytes(Modulus, ModulusSize));
    LoadLInt(e.get(), Bytes(Exponent, ExponentSize));
    LoadLInt(c.get(), Bytes(Input, InputSize));
    // A zero or even modulus is refused before the power is computed.
    if (LNull(n.get()) || (n->Digits[0] & 1) == 0) {
        return false;
    }
    BlindedPower(c.get(), e.get(), n.get(), x.get(), AT);
    // The raw result, with no padding removed, goes out at the full ModulusSize. A small value is
    // filled up with leading zeros, so the length does not depend on the value.
    CopyOut(StoreLInt(x.get(), ModulusSize), Output);
    OutputSize = ModulusSize;
    return true;
}

bool PerformExponentiation(const void* Blob, int32_t BlobSize, const void* Input, int32_t InputSize, void* Output,
                           int32_t& OutputSize, TVrRSAAntiTimingParams* AT) {
    ByteArray fields[9];
    if (!ReadFullBlob(Blob, BlobSize, fields)) {
        return false;
    }
    // All eight key parts after the version must be present here.
    for (int32_t i = 1; i < 9; ++i) {
        if (fields[i].empty()) {
            return false;
        }
    }
    const auto l = static_cast<int32_t>(fields[1].size());
    if (Output == nullptr || OutputSize < l) {
        OutputSize = l;
        return false;
    }
    LIntOwner c = LCreateOwned(), m = LCreateOwned();
    LoadLInt(c.get(), Bytes(Input, InputSize));
    PrivateOperation(c.get(), fields, m.get(), AT);
    for (auto& f : fields) {
        ReleaseArray(f, true);
    }
    // Removes unused top words so that Length reflects the value, which the length computed next
    // depends on.
    LTrim(m.get());
    // The value as whole 32-bit words, cut to its last L bytes when longer.
    const int32_t words = m->Length > 0 ? m->Length : 1;
    // Unlike in the overload above, the length follows the value. With l = 129, a value of 32
    // words gives 128 bytes and a value of one word gives 4. Zero counts as one word. Callers have
    // to read OutputSize.
    const int32_t len = words * 4 < l ? words * 4 : l;
    CopyOut(StoreLInt(m.get(), len), Output);
    OutputSize = len;
    return true;
}

// ----- key blobs ----------------------------------------------------------------------------------------

bool DecodePrivateKey(const void* Blob, int32_t BlobSize, void* M, int32_t& MSize, void* E, int32_t& ESize, void* D,
                      int32_t& DSize) {
    std::vector<ByteArray> f;
    if (!ReadPrivateFields(Blob, BlobSize, 4, 9, f)) {
        return false;
    }
    // Must be worked out before the sizes are overwritten below, because it compares the
    // capacities the caller passed in. Null buffers make it false and turn the call into a size
    // query.
    const bool fits = M != nullptr && E != nullptr && D != nullptr && MSize >= static_cast<int32_t>(f[1].size()) &&
                      ESize >= static_cast<int32_t>(f[2].size()) && DSize >= static_cast<int32_t>(f[3].size());
    MSize = static_cast<int32_t>(f[1].size());
    ESize = static_cast<int32_t>(f[2].size());
    DSize = static_cast<int32_t>(f[3].size());
    // All three parts are copied or none. False with sizes filled in means too little room, while
    // an unreadable blob leaves the sizes unchanged.
    if (fits) {
        CopyOut(f[1], M);
        CopyOut(f[2], E);
        CopyOut(f[3], D);
    }
    for (auto& v : f) {
        ReleaseArray(v, true);
    }
    return fits;
}

bool DecodePrivateKey(const void* Blob, int32_t BlobSize, void* M, int32_t& MSize, void* E, int32_t& ESize, void* D,
                      int32_t& DSize, void* P, int32_t& PSize, void* Q, int32_t& QSize, void* E1, int32_t& E1Size,
                      void* E2, int32_t& E2Size, void* U, int32_t& USize) {
    std::vector<ByteArray> f;
    // The prime parts exist just in the 9-field layout, so a blob written from M, E and D alone is
    // refused here.
    if (!ReadPrivateFields(Blob, BlobSize, 9, 9, f)) {
        return false;
    }
    // Both arrays follow the field order of the blob. Entry i belongs to f[i + 1], as f[0] is the
    // version, so reordering one of them would mix up key parts.
    void* bufs[8] = {M, E, D, P, Q, E1, E2, U};
    int32_t* sizes[8] = {&MSize, &ESize, &DSize, &PSize, &QSize, &E1Size, &E2Size, &USize};
    bool fits = true;
    // A separate pass, because one short buffer has to prevent all the copies. Joined with the
    // loop below, it would have written the first parts before finding a later one too small.
    for (int i = 0; i < 8; ++i) {
        if (bufs[i] == nullptr || *sizes[i] < static_cast<int32_t>(f[static_cast<std::size_t>(i + 1)].size())) {
            fits = false;
        }
    }
    for (int i = 0; i < 8; ++i) {
        *sizes[i] = static_cast<int32_t>(f[static_cast<std::size_t>(i + 1)].size());
        if (fits) {
            CopyOut(f[static_cast<std::size_t>(i + 1)], bufs[i]);
        }
    }
    for (auto& v : f) {
        ReleaseArray(v, true);
    }
    return fits;
}

bool EncodePrivateKey(const void* M, int32_t MSize, const void* E, int32_t ESize, const void* D, int32_t DSize,
                      const void* P, int32_t PSize, const void* Q, int32_t QSize, const void* E1, int32_t E1Size,
                      const void* E2, int32_t E2Size, const void* U, int32_t USize, void* Blob, int32_t& BlobSize) {
    // This order defines the blob and must match the one DecodePrivateKey reads back. The values
    // are copies, released again whether or not writing succeeds.
    std::vector<ByteArray> values{Bytes(M, MSize), Bytes(E, ESize),   Bytes(D, DSize),   Bytes(P, PSize),
                                  Bytes(Q, QSize), Bytes(E1, E1Size), Bytes(E2, E2Size), Bytes(U, USize)};
    const bool ok = WritePrivateBlob(values, Blob, BlobSize);
    for (auto& v : values) {
        ReleaseArray(v, true);
    }
    return ok;
}

bool EncodePrivateKey(const void* M, int32_t MSize, const void* E, int32_t ESize, const void* D, int32_t DSize,
                      void* Blob, int32_t& BlobSize) {
    // Writes the 4-field layout, readable through the DecodePrivateKey overload without the prime
    // parts.
    std::vector<ByteArray> values{Bytes(M, MSize), Bytes(E, ESize), Bytes(D, DSize)};
    const bool ok = WritePrivateBlob(values, Blob, BlobSize);
    for (auto& v : values) {
        ReleaseArray(v, true);
    }
    return ok;
}

bool DecodePublicKey(const void* Blob, int32_t BlobSize, void* M, int32_t& MSize, void* E, int32_t& ESize,
                     ByteArray& AlgOID, bool Bare) {
    ByteArray n, e;
    const ByteArray data = Bytes(Blob, BlobSize);
    // A bare key is the SEQUENCE of n and e itself. Otherwise that sequence sits inside a BIT
    // STRING, next to an algorithm identifier.
    if (Bare) {
        if (!ReadBarePublicKey(data, n, e)) {
            return false;
        }
    } else {
        TVrASN1ConstrainedTag root;
        if (data.empty() || !root.LoadFromBuffer(data.data(), static_cast<int32_t>(data.size())) ||
            root.GetCount() != 1 || !root.GetField(0)->CheckType(0x30, true)) {
            return false;
        }
        auto* spki = static_cast<TVrASN1ConstrainedTag*>(root.GetField(0));
        if (spki->GetCount() != 2 || !spki->GetField(0)->CheckType(0x30, true) ||
            !spki->GetField(1)->CheckType(0x03, false)) {
            return false;
        }
        auto* alg = static_cast<TVrASN1ConstrainedTag*>(spki->GetField(0));
        if (alg->GetCount() < 1 || !alg->GetField(0)->CheckType(0x06, false)) {
            return false;
        }
        const ByteArray oid = static_cast<TVrASN1SimpleTag*>(alg->GetField(0))->GetContent();
        // Another algorithm is refused before AlgOID is set. Once set, it stays set even if a
        // later step fails; in bare mode it is not written.
        if (!CompareContent(oid, OID_RSA_ENCRYPTION)) {
            return false;
        }
        AlgOID = oid;
        const ByteArray bits = static_cast<TVrASN1SimpleTag*>(spki->GetField(1))->GetContent();
        // The first content byte of a BIT STRING counts unused bits and is skipped; the rest is
        // the bare key. The empty test keeps begin() + 1 valid.
        if (bits.empty() || !ReadBarePublicKey(ByteArray(bits.begin() + 1, bits.end()), n, e)) {
            return false;
        }
    }
    // One short or missing buffer is enough to report both sizes and copy nothing, so a single
    // query tells the caller what to allocate.
    if (M == nullptr || E == nullptr || MSize < static_cast<int32_t>(n.size()) ||
        ESize < static_cast<int32_t>(e.size())) {
        MSize = static_cast<int32_t>(n.size());
        ESize = static_cast<int32_t>(e.size());
        return false;
    }
    CopyOut(n, M);
    CopyOut(e, E);
    MSize = static_cast<int32_t>(n.size());
    ESize = static_cast<int32_t>(e.size());
    return true;
}

bool EncodePublicKey(const void* M, int32_t MSize, const void* E, int32_t ESize, const ByteArray& AlgOID, void* Blob,
                     int32_t& BlobSize, bool Bare) {
    // Needed in both forms: written out alone when Bare is set, otherwise wrapped as the content
    // of the BIT STRING.
    const ByteArray bare = BarePublicKey(Bytes(M, MSize), Bytes(E, ESize));
    if (Bare) {
        // The bytes are parsed back into a tree so that WriteTree can handle the caller's buffer
        // and size in the same way as for the wrapped form.
        TVrASN1ConstrainedTag root;
        if (!root.LoadFromBuffer(bare.data(), static_cast<int32_t>(bare.size()))) {
            return false;
        }
        return WriteTree(*root.GetField(0), Blob, BlobSize);
    }
    TVrASN1ConstrainedTag spki;
    spki.SetTagId(0x30);
    // AddField(true) creates a field that can hold others, AddField(false) one that carries
    // content. The cast on the result has to agree with that argument.
    auto* alg = static_cast<TVrASN1ConstrainedTag*>(spki.GetField(spki.AddField(true)));
    alg->SetTagId(0x30);
    auto* oid = static_cast<TVrASN1SimpleTag*>(alg->GetField(alg->AddField(false)));
    oid->SetTagId(0x06);
    oid->SetContent(AlgOID);
    // The algorithm identifier is the OID followed by a NULL, which is given a tag and no content.
    auto* null = static_cast<TVrASN1SimpleTag*>(alg->GetField(alg->AddField(false)));
    null->SetTagId(0x05);
    auto* bits = static_cast<TVrASN1SimpleTag*>(spki.GetField(spki.AddField(false)));
    bits->SetTagId(0x03);
    // The leading 00 says that no bits are unused. DecodePublicKey drops this same byte before it
    // reads the key.
    bits->SetContent(SgConcatArrays(0x00, bare));
    return WriteTree(spki, Blob, BlobSize);
}

void FormatIntegerValue(const void* Value, int32_t ValueSize, ByteArray& Result) {
    Result = Bytes(Value, ValueSize);
    // DER takes the shortest form: a value kept at a fixed width (a private exponent one byte shorter
    // than the modulus) loses its leading zero bytes.
    size_t zeros = 0;
    // The + 1 spares the last byte, so the value zero stays as one 00 instead of vanishing: 00 00
    // 7F becomes 7F, and 00 00 becomes 00.
    while (zeros + 1 < Result.size() && Result[zeros] == 0) {
        ++zeros;
    }
    Result.erase(Result.begin(), Result.begin() + static_cast<std::ptrdiff_t>(zeros));
    // Reached for empty input alone, which is written as zero because a DER INTEGER needs at least
    // one content byte.
    if (Result.empty()) {
        Result = ByteArray{0x00};
    } else if ((Result[0] & 0x80) != 0) {
        // A set top bit would make the INTEGER negative, so a zero goes in front: 80 becomes 00
        // 80. Input that already was 00 80 loses its zero above and regains it here.
        Result.insert(Result.begin(), 0x00);
    }
}

}  // namespace vr::SgRSA
