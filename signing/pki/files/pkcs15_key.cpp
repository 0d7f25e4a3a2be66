// The password-protected PKCS#15 RSA key object: a password recipient (PBKDF2 and the triple-DES key
// wrap) opens the content key, which decrypts the two primes; the rest of the key comes from the
// certificate's public key.
#include <algorithm>

#include "signing/crypto/primitives/des.h"
#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/core/bytes.h"
#include "signing/pki/extensions/der_reading.h"
#include "signing/pki/pkcs12_pbe.h"
#include "signing/pki/x509_certificate.h"

namespace vr {

namespace {

// These arrays hold only the content octets of each identifier, without tag and length, because
// NeedOID compares them with GetContent().
const ByteArray kPKCS15Key{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0F, 0x03, 0x01};  // 1.2.840.113549.1.15.3.1
const ByteArray kPBKDF2{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x0C};           // 1.2.840.113549.1.5.12
const ByteArray kPWRIKEK{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                         0x01, 0x09, 0x10, 0x03, 0x09};                       // 1.2.840.113549.1.9.16.3.9
const ByteArray kDESEDE3CBC{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x07};  // 1.2.840.113549.3.7
const ByteArray kData{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};  // 1.2.840.113549.1.7.1
// A crafted file must not keep the loader busy for minutes.
constexpr uint32_t kMaxIterations = 10000000;

// Does not return, which is what lets Need() hand back its pointer after the test without a
// further check. Codes without their own case, such as SB_X509_ERROR_INVALID_PKCS15_DATA, keep the
// ASN.1 text set first.
[[noreturn]] void Fail(int32_t code) {
    const char16_t* m = u"Invalid PKCS#15 ASN.1 data";
    switch (code) {
    case SB_X509_ERROR_INVALID_PASSWORD: m = u"Invalid password"; break;
    case SB_X509_ERROR_NO_PRIVATE_KEY: m = u"Private key not found"; break;
    case SB_X509_ERROR_INVALID_PRIVATE_KEY: m = u"No private key found"; break;
    case SB_X509_ERROR_INVALID_KEY_MATERIAL: m = u"Invalid key material"; break;
    default: break;
    }
    throw EVrX509Error(code, String(m));
}

// Finds the first direct child with the constructed context tag n by scanning, so fields in front
// of it do not matter; n = 2 looks for 0xA2. A null tag skips the loop and gives null, which the
// caller either tests or passes to Need().
TVrASN1ConstrainedTag* FirstContext(TVrASN1ConstrainedTag* tag, uint8_t n) {
    for (int32_t i = 0; tag != nullptr && i < tag->Count(); ++i) {
        if (auto* c = der::Constrained(tag, i, static_cast<uint8_t>(0xA0 | n))) {
            return c;
        }
    }
    return nullptr;
}

// Turns a failed lookup into the malformed-data exception, so the loader can chain lookups without
// a null test after each one.
TVrASN1ConstrainedTag* Need(TVrASN1ConstrainedTag* tag) {
    if (tag == nullptr) {
        Fail(SB_X509_ERROR_INVALID_PKCS15_DATA);
    }
    return tag;
}

TVrASN1SimpleTag* Need(TVrASN1SimpleTag* tag) {
    if (tag == nullptr) {
        Fail(SB_X509_ERROR_INVALID_PKCS15_DATA);
    }
    return tag;
}

// Pins the algorithm: any other identifier at this index is refused as malformed data.
void NeedOID(TVrASN1ConstrainedTag* tag, int32_t index, const ByteArray& oid) {
    if (Need(der::Simple(tag, index, 0x06))->GetContent() != oid) {
        Fail(SB_X509_ERROR_INVALID_PKCS15_DATA);
    }
}

// Triple-DES CBC decryption without padding of whole 8-byte blocks.
ByteArray DecryptEDE(const ByteArray& key, const uint8_t* iv, const uint8_t* in, size_t n) {
    // Decryption runs the three DES steps backwards: decrypt with key bytes 16-23, encrypt with
    // 8-15, decrypt with 0-7. Passing the schedules in that order makes EncryptEDE compute the
    // inverse. The key must have 24 bytes.
    TDESExpandedKey k1, k2, k3;
    ExpandKeyForDecryption(key.data() + 16, k1);
    ExpandKeyForEncryption(key.data() + 8, k2);
    ExpandKeyForDecryption(key.data(), k3);
    // Loads little-endian, and the output loop takes the bytes out in the same order (b0 >> 8 is
    // byte 1), so the two must change together.
    auto load = [](const uint8_t* p) {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
    };
    ByteArray out(n);
    // Starts as the IV and then holds the previous ciphertext block, as CBC needs. The loop
    // handles whole blocks, so n must be a multiple of 8.
    ByteArray chain(iv, iv + 8);
    for (size_t off = 0; off < n; off += 8) {
        uint32_t b0 = load(in + off), b1 = load(in + off + 4);
        EncryptEDE(b0, b1, k1, k2, k3);
        for (int i = 0; i < 4; ++i) {
            out[off + i] = static_cast<uint8_t>((b0 >> (8 * i)) ^ chain[i]);
            out[off + 4 + i] = static_cast<uint8_t>((b1 >> (8 * i)) ^ chain[4 + i]);
        }
        chain.assign(in + off, in + off + 8);
    }
    return out;
}

}  // namespace

// Needs a certificate whose RSA public key is already loaded, since the file supplies only the
// primes. All failures found here are thrown through Fail(). Secret buffers are wiped before the
// result that came from them is judged, so that the throwing paths leave no copy behind in them.
void TVrX509Certificate::LoadKeyFromBufferPKCS15(const void* Buffer, int32_t Size, const String& Password) {
    // The cast also gives null when there is no key material at all, so both cases end in the same
    // error.
    auto* rsa = dynamic_cast<TVrRSAKeyMaterial*>(FKeyMaterial.get());
    if (rsa == nullptr) {
        Fail(SB_X509_ERROR_INVALID_KEY_MATERIAL);
    }
    auto tree = der::ParseAll(Buffer, Size, false);
    if (!tree || tree->Count() != 1) {
        Fail(SB_X509_ERROR_INVALID_PKCS15_DATA);
    }
    auto* top = Need(der::Constrained(tree.get(), 0, 0x30));
    if (top->Count() != 2) {
        Fail(SB_X509_ERROR_INVALID_PKCS15_DATA);
    }
    NeedOID(top, 0, kPKCS15Key);
    auto* outer = Need(der::Constrained(top, 1, 0xA0));
    auto* object = Need(der::Constrained(outer, 0, 0x30));
    Need(der::Simple(object, 0, 0x02));
    auto* body = Need(der::Constrained(object, 1, 0x30));
    // A missing [0] here means the file is well formed but lists no private keys, hence its own
    // error code; from here on a missing element counts as malformed.
    auto* a0 = FirstContext(body, 0);
    if (a0 == nullptr) {
        Fail(SB_X509_ERROR_NO_PRIVATE_KEY);
    }
    auto* a00 = Need(FirstContext(a0, 0));
    // Index 0 takes the first key entry only; further entries are not looked at.
    auto* s1 = Need(der::Constrained(a00, 0, 0x30));
    auto* a1 = Need(FirstContext(s1, 1));
    auto* s2 = Need(der::Constrained(a1, 0, 0x30));
    auto* env = Need(FirstContext(s2, 2));
    // At least three fields: version, recipients and encrypted content. More are accepted, because
    // optional attributes may follow in enveloped data.
    if (env->Count() < 3) {
        Fail(SB_X509_ERROR_INVALID_PKCS15_DATA);
    }
    Need(der::Simple(env, 0, 0x02));
    auto* recipients = Need(der::Constrained(env, 1, 0x31));
    auto* content = Need(der::Constrained(env, 2, 0x30));
    // Tag 0xA3 marks a password recipient. It has to be the first one in the set, and its four
    // fields are version, key derivation, key encryption and wrapped key.
    auto* pwri = Need(der::Constrained(recipients, 0, 0xA3));
    if (pwri->Count() != 4) {
        Fail(SB_X509_ERROR_INVALID_PKCS15_DATA);
    }
    Need(der::Simple(pwri, 0, 0x02));
    auto* kdf = Need(der::Constrained(pwri, 1, 0xA0));
    NeedOID(kdf, 0, kPBKDF2);
    auto* kdfParams = Need(der::Constrained(kdf, 1, 0x30));
    const ByteArray salt = Need(der::Simple(kdfParams, 0, 0x04))->GetContent();
    const ByteArray count = Need(der::Simple(kdfParams, 1, 0x02))->GetContent();
    auto* kek = Need(der::Constrained(pwri, 2, 0x30));
    NeedOID(kek, 0, kPWRIKEK);
    auto* kekCipher = Need(der::Constrained(kek, 1, 0x30));
    NeedOID(kekCipher, 0, kDESEDE3CBC);
    const ByteArray wrapIV = Need(der::Simple(kekCipher, 1, 0x04))->GetContent();
    const ByteArray wrapped = Need(der::Simple(pwri, 3, 0x04))->GetContent();
    if (content->Count() != 3) {
        Fail(SB_X509_ERROR_INVALID_PKCS15_DATA);
    }
    NeedOID(content, 0, kData);
    auto* contentCipher = Need(der::Constrained(content, 1, 0x30));
    NeedOID(contentCipher, 0, kDESEDE3CBC);
    const ByteArray contentIV = Need(der::Simple(contentCipher, 1, 0x04))->GetContent();
    const ByteArray encrypted = Need(der::Simple(content, 2, 0x80))->GetContent();

    // Sizes the wrap and the ciphers need: refused as malformed data.
    uint32_t iterations = 0;
    // At most four count bytes keep the shift below within 32 bits. The wrapped key needs 32
    // bytes, because 1 length byte, 3 check bytes and 24 key bytes make 28, padded to whole
    // blocks.
    if (count.empty() || count.size() > 4 || wrapIV.size() != 8 || contentIV.size() != 8 || wrapped.size() < 32 ||
        wrapped.size() % 8 != 0) {
        Fail(SB_X509_ERROR_INVALID_PKCS15_DATA);
    }
    // Big-endian: the bytes 08 00 give 2048. The top value of four bytes still fits and is then
    // refused by the upper limit.
    for (uint8_t b : count) {
        iterations = (iterations << 8) | b;
    }
    if (iterations == 0 || iterations > kMaxIterations) {
        Fail(SB_X509_ERROR_INVALID_PKCS15_DATA);
    }
    ByteArray password = BytesOfString(Password);
    // 24 bytes are the three 8-byte DES keys DecryptEDE expects.
    ByteArray kekKey = SgPKCS12::PBKDF2(ALG_HMAC_SHA1, password, salt, iterations, 24);
    ReleaseArray(password, true);
    if (kekKey.size() != 24) {
        Fail(SB_X509_ERROR_INVALID_PKCS15_DATA);
    }
    const size_t n = wrapped.size();
    // The key was wrapped by two CBC passes, the second using the last block of the first as its
    // IV. That block is recovered first: the final ciphertext block is decrypted with the block
    // before it as the IV.
    const ByteArray last = DecryptEDE(kekKey, wrapped.data() + n - 16, wrapped.data() + n - 8, 8);
    // With that IV known, the other n - 8 bytes of the outer pass can be undone. For n = 32 this
    // gives 24 bytes, and appending the 8 bytes of last restores the full input for the inner
    // pass.
    ByteArray inner = DecryptEDE(kekKey, last.data(), wrapped.data(), n - 8);
    inner.insert(inner.end(), last.begin(), last.end());
    ByteArray unwrapped = DecryptEDE(kekKey, wrapIV.data(), inner.data(), n);
    ReleaseArray(kekKey, true);
    ReleaseArray(inner, true);
    // The first byte is the length of the wrapped key. A wrong password gives random-looking bytes
    // here, so a value other than 24 is reported as a wrong password.
    if (unwrapped[0] != 24) {
        ReleaseArray(unwrapped, true);
        Fail(SB_X509_ERROR_INVALID_PASSWORD);
    }
    // Bytes 1-3 are the complements of the first three key bytes at 4-6; for instance 0x5A must
    // pair with 0xA5. This catches a wrong key that produced 24 by chance.
    for (int i = 1; i <= 3; ++i) {
        if (static_cast<uint8_t>(unwrapped[i] ^ unwrapped[i + 3]) != 0xFF) {
            ReleaseArray(unwrapped, true);
            Fail(SB_X509_ERROR_INVALID_PRIVATE_KEY);
        }
    }
    ByteArray contentKey(unwrapped.begin() + 4, unwrapped.begin() + 28);
    ReleaseArray(unwrapped, true);
    ByteArray plain;
    const bool decrypted = SgPKCS12::DecryptCBC(ALG_3DES, contentKey, contentIV, encrypted, plain);
    // Wiped before the result is tested, so the failing path does not leave the key in memory.
    ReleaseArray(contentKey, true);
    if (!decrypted) {
        Fail(SB_X509_ERROR_INVALID_PRIVATE_KEY);
    }
    auto values = der::ParseAll(plain, false);
    // The tree is read after this wipe, so the code counts on it holding its own bytes.
    ReleaseArray(plain, true);
    auto* seq = values && values->Count() == 1 ? der::Constrained(values.get(), 0, 0x30) : nullptr;
    if (seq == nullptr || seq->Count() != 5) {
        Fail(SB_X509_ERROR_INVALID_PRIVATE_KEY);
    }
    // All five fields must be primitive, although only the first two, the primes, are used.
    for (int32_t i = 0; i < 5; ++i) {
        if (seq->GetField(i)->IsConstrained()) {
            Fail(SB_X509_ERROR_INVALID_PRIVATE_KEY);
        }
    }
    ByteArray p = der::Content(seq->GetField(0)), q = der::Content(seq->GetField(1));
    if (p.empty() || q.empty()) {
        Fail(SB_X509_ERROR_INVALID_PRIVATE_KEY);
    }
    // The private key is built on the certificate's own modulus and exponent, so primes from
    // another key cannot bring in a different public part.
    const ByteArray m = rsa->GetPublicModulus(), e = rsa->GetPublicExponent();
    if (m.empty() || e.empty()) {
        Fail(SB_X509_ERROR_INVALID_KEY_MATERIAL);
    }
    // First call with no output buffer, only to learn the size; its result is not used. The
    // private exponent is passed as null with length 0 in both calls.
    int32_t size = 0;
    TVrRSAKeyMaterial::EncodePrivateKey(
        m.data(), static_cast<int32_t>(m.size()), e.data(), static_cast<int32_t>(e.size()), nullptr, 0, p.data(),
        static_cast<int32_t>(p.size()), q.data(), static_cast<int32_t>(q.size()), nullptr, size);
    ByteArray raw(static_cast<size_t>(std::max(size, 0)));
    const bool encoded =
        size > 0 && TVrRSAKeyMaterial::EncodePrivateKey(m.data(), static_cast<int32_t>(m.size()), e.data(),
                                                        static_cast<int32_t>(e.size()), nullptr, 0, p.data(),
                                                        static_cast<int32_t>(p.size()), q.data(),
                                                        static_cast<int32_t>(q.size()), raw.data(), size);
    ReleaseArray(p, true);
    ReleaseArray(q, true);
    if (!encoded) {
        Fail(SB_X509_ERROR_INVALID_PRIVATE_KEY);
    }
    // The second call may have lowered size, so the buffer is cut to what was written.
    raw.resize(static_cast<size_t>(size));
    const int32_t r = AttachKey(raw, SB_X509_ERROR_INVALID_PRIVATE_KEY);
    ReleaseArray(raw, true);
    if (r != 0 || !IsKeyValid()) {
        // Primes that do not make the certificate's modulus give no usable key.
        SetupKeyMaterial();
        Fail(SB_X509_ERROR_INVALID_PRIVATE_KEY);
    }
}

// A Count of 0 means the rest of the stream. With 100 bytes left, 40 reads 40 and 500 reads 100; a
// position past the end counts as nothing left.
void TVrX509Certificate::LoadKeyFromStreamPKCS15(TStream& Stream, const String& Password, int32_t Count) {
    if (Count < 0) {
        throw ERangeError(String(kRangeCheckError));
    }
    const int64_t rest = std::max<int64_t>(Stream.GetSize() - Stream.GetPosition(), 0);
    const int64_t n = Count == 0 ? rest : std::min<int64_t>(Count, rest);
    // Checked before the buffer is allocated, so an oversized stream costs no memory.
    if (n > MaxASN1BufferLength) {
        Fail(SB_X509_ERROR_INVALID_PKCS15_DATA);
    }
    ByteArray buf(static_cast<size_t>(n));
    Stream.ReadBuffer(buf.data(), n);
    LoadKeyFromBufferPKCS15(buf.data(), static_cast<int32_t>(buf.size()), Password);
}

}  // namespace vr
