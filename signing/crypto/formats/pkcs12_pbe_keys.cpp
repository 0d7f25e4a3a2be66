// PKCS#12 key derivation (RFC 7292 appendix B.2, SHA-1) and the decryption of the schemes of appendix C.
#include "signing/crypto/formats/pkcs12_pbe_keys.h"

#include <algorithm>
#include <memory>

#include "signing/crypto/formats/pkcs5.h"
#include "signing/crypto/formats/pkcs8.h"
#include "signing/crypto/frontend/hash_function.h"
#include "signing/crypto/frontend/symmetric_crypto.h"
#include "signing/crypto/primitives/rc4.h"
#include "signing/foundation/asn1/asn1_tags.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/text/unicode.h"

namespace vr {

namespace {

// Decrypts data protected by the PKCS#12 password schemes. DecryptPKCS12PBE looks the identifier
// up, reads salt and iteration count, turns the pass phrase into a BMPString and derives the key
// and, for the block ciphers, the IV from the same inputs under different purpose numbers. RC4
// then decrypts as a stream, while triple DES and RC2 go through DecryptCBC, which tests the
// padding to detect a wrong pass phrase. Nothing is kept between calls.
struct Scheme {
    const ByteArray* OID;
    int32_t Cipher;  // ALG_3DES, ALG_RC2 or ALG_RC4
    int32_t KeyLength;
    bool TwoKey;  // triple DES with K3 = K1
};

// KeyLength is the number of bytes Derive has to yield, 5 for the 40-bit schemes. The rows point
// to the OID constants and hold no copies.
const Scheme kSchemes[] = {
    {&OID_PBE_SHA1_RC4_128, ALG_RC4, 16, false}, {&OID_PBE_SHA1_RC4_40, ALG_RC4, 5, false},
    {&OID_PBE_SHA1_3DES, ALG_3DES, 24, false},   {&OID_PBE_SHA1_2DES, ALG_3DES, 16, true},
    {&OID_PBE_SHA1_RC2_128, ALG_RC2, 16, false}, {&OID_PBE_SHA1_RC2_40, ALG_RC2, 5, false},
};

const Scheme* Find(const ByteArray& OID) {
    for (const Scheme& s : kSchemes) {
        if (*s.OID == OID) return &s;
    }
    return nullptr;
}

// The pass phrase as a BMPString (UTF-16 big-endian) with its two zero bytes: bytes that are not UTF-8
// are taken one character each.
ByteArray BMPPassword(const ByteArray& Passphrase) {
    String text;
    // A failed conversion may leave part of the text behind, so it is cleared first. The single
    // byte E9 is not UTF-8 and becomes 00 E9 00 00; an empty pass phrase becomes just 00 00.
    if (ConvertUTF8toUTF16(Passphrase, text, false, false) != 0) {
        text.clear();
        for (uint8_t b : Passphrase)
            text += static_cast<char16_t>(b);
    }
    ByteArray out;
    out.reserve(text.size() * 2 + 2);
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c & 0xFF));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// n bytes for the purpose ID (1 key, 2 IV), RFC 7292 appendix B.2 with SHA-1 (u = 20, v = 64).
ByteArray Derive(const ByteArray& P0, const ByteArray& Salt, uint32_t Iterations, uint8_t ID, size_t n) {
    constexpr size_t u = 20, v = 64;
    auto stretch = [](const ByteArray& in) {
        ByteArray out;
        if (in.empty()) return out;
        const size_t len = v * ((in.size() + v - 1) / v);
        out.resize(len);
        for (size_t i = 0; i < len; ++i)
            out[i] = in[i % in.size()];
        return out;
    };
    ByteArray I = SgConcatArrays(stretch(Salt), stretch(P0));
    ByteArray out;
    ByteArray block(v + I.size());
    while (out.size() < n) {
        std::fill(block.begin(), block.begin() + v, ID);
        std::copy(I.begin(), I.end(), block.begin() + v);
        ByteArray A = TVrHashFunction::Hash(ALG_SHA1, block.data(), static_cast<int32_t>(block.size()));
        // Starts at 1 because the hash above is already the first iteration.
        for (uint32_t r = 1; r < Iterations; ++r) {
            A = TVrHashFunction::Hash(ALG_SHA1, A.data(), static_cast<int32_t>(A.size()));
        }
        // For a 24-byte key the first pass gives 20 bytes and the second the remaining 4.
        out.insert(out.end(), A.begin(), A.begin() + static_cast<std::ptrdiff_t>(std::min(u, n - out.size())));
        if (out.size() >= n) break;
        // I_j = (I_j + B + 1) mod 2^(8v), B = A repeated to v bytes.
        for (size_t j = 0; j < I.size(); j += v) {
            uint32_t carry = 1;
            for (size_t k = v; k-- > 0;) {
                const uint32_t sum = I[j + k] + A[k % u] + carry;
                I[j + k] = static_cast<uint8_t>(sum);
                carry = sum >> 8;
            }
        }
    }
    ReleaseArray(I, true);
    ReleaseArray(block, true);
    return out;
}

bool ReadParams(const ByteArray& Params, ByteArray& Salt, uint32_t& Iterations) {
    TVrASN1ConstrainedTag root;
    if (Params.empty() || !root.LoadFromBuffer(Params) || root.GetCount() != 1 ||
        !root.GetField(0)->CheckType(0x30, true)) {
        return false;
    }
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(root.GetField(0));
    if (seq->GetCount() != 2 || !seq->GetField(0)->CheckType(0x04, false) ||
        !seq->GetField(1)->CheckType(0x02, false)) {
        return false;
    }
    Salt = static_cast<TVrASN1SimpleTag*>(seq->GetField(0))->GetContent();
    const ByteArray count = static_cast<TVrASN1SimpleTag*>(seq->GetField(1))->GetContent();
    // Five bytes leave room for the zero that DER puts before a 4-byte value with its top bit set.
    // Content 08 00 gives a count of 2048.
    if (count.empty() || count.size() > 5 || (count[0] & 0x80) != 0) {
        return false;
    }
    uint64_t c = 0;
    for (uint8_t b : count)
        c = (c << 8) | b;
    if (c == 0 || c > static_cast<uint64_t>(kMaxPBEIterationCount)) {
        return false;
    }
    Iterations = static_cast<uint32_t>(c);
    return true;
}

// CBC decryption with every padding byte checked: False when it does not fit.
bool DecryptCBC(int32_t Cipher, const ByteArray& Key, const ByteArray& IV, const ByteArray& In, ByteArray& Out) {
    // Both ciphers that come here, triple DES and RC2, have 8-byte blocks, so 8 governs the data
    // length, the IV and the padding.
    if (In.empty() || In.size() % 8 != 0) return false;
    TVrSymmetricCryptoFactory factory;
    std::unique_ptr<TVrSymmetricCrypto> c = factory.CreateInstance(Cipher, TSgSymmetricCryptoMode::cmCBC);
    if (!c) return false;
    TVrSymmetricKeyMaterial material(static_cast<TVrCustomCryptoProvider*>(nullptr));
    material.SetKey(Key);
    material.SetIV(IV);
    c->SetKeyMaterial(&material);
    c->SetPadding(TSgSymmetricCipherPadding::cpNone);
    Out.assign(In.size(), 0);
    int32_t n = static_cast<int32_t>(In.size());
    c->Decrypt(In.data(), n, Out.data(), n);
    Out.resize(static_cast<size_t>(n));
    const uint8_t pad = Out.empty() ? 0 : Out.back();
    // pad <= n keeps the index in the loop from going below zero; an empty Out gives pad 0 and
    // fails at once.
    bool ok = pad >= 1 && pad <= 8 && pad <= n;
    for (int32_t i = 0; ok && i < pad; ++i)
        ok = Out[static_cast<size_t>(n - 1 - i)] == pad;
    if (!ok) {
        ReleaseArray(Out, true);
        return false;
    }
    Out.resize(static_cast<size_t>(n - pad));
    return true;
}

}  // namespace

bool IsPKCS12PBEScheme(const ByteArray& OID) { return Find(OID) != nullptr; }

int32_t PKCS12PBECipher(const ByteArray& OID) {
    const Scheme* s = Find(OID);
    return s != nullptr ? s->Cipher : ALG_UNKNOWN;
}

int32_t DecryptPKCS12PBE(const ByteArray& OID, const ByteArray& Params, const ByteArray& Data,
                         const ByteArray& Passphrase, ByteArray& Plain) {
    const Scheme* s = Find(OID);
    if (s == nullptr) {
        return SB_PKCS8_ERROR_UNSUPPORTED_ALGORITHM;
    }
    ByteArray salt;
    uint32_t iterations = 0;
    if (!ReadParams(Params, salt, iterations)) {
        return SB_PKCS8_ERROR_INVALID_PARAMETER;
    }
    ByteArray password = BMPPassword(Passphrase);
    ByteArray key = Derive(password, salt, iterations, 1, static_cast<size_t>(s->KeyLength));
    bool ok = false;
    // A stream cipher has no padding to test, so RC4 reports success under any pass phrase, and
    // only the plaintext shows whether it was the right one.
    if (s->Cipher == ALG_RC4) {
        TRC4Context ctx{};
        Initialize(ctx, key);
        Plain.assign(Data.size(), 0);
        if (!Data.empty()) ::vr::Decrypt(ctx, Data.data(), Plain.data(), static_cast<int32_t>(Data.size()));
        ok = true;
    } else {
        // The parameters hold no IV: it is derived under purpose 2, with 8 bytes for one cipher
        // block.
        const ByteArray iv = Derive(password, salt, iterations, 2, 8);
        if (s->TwoKey) {
            key.insert(key.end(), key.begin(), key.begin() + 8);
        }
        ok = DecryptCBC(s->Cipher, key, iv, Data, Plain);
    }
    ReleaseArray(key, true);
    ReleaseArray(password, true);
    return ok ? 0 : SB_PKCS8_ERROR_INVALID_PASSWORD;
}

}  // namespace vr
