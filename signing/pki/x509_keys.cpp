// The certificate's private key: raw transfer, PEM loading and saving, and whether a key belongs to the
// certificate.
#include <algorithm>
#include <cstring>

#include "signing/crypto/formats/pem.h"
#include "signing/crypto/formats/pkcs8.h"
#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/pki/extensions/der_reading.h"
#include "signing/pki/pkcs12_pbe.h"
#include "signing/pki/x509_certificate.h"

namespace vr {

ByteArray UnwrapBase64(const void* Buffer, int32_t Size, bool& ok);

namespace {

ByteArray Bytes(const char* s) { return ByteArray(s, s + std::strlen(s)); }

// Position of pattern in data at or after start, -1 when absent.
int64_t Find(const ByteArray& data, const ByteArray& pattern, size_t start = 0) {
    if (pattern.empty() || start >= data.size()) {
        return -1;
    }
    auto it = std::search(data.begin() + static_cast<ptrdiff_t>(start), data.end(), pattern.begin(), pattern.end());
    return it == data.end() ? -1 : it - data.begin();
}

// From the first begin marker through the end of the first end marker, both searched anywhere in the
// data; the begin marker must come first.
bool FindBlock(const ByteArray& data, const ByteArray& begin, const ByteArray& end, ByteArray& block) {
    const int64_t b = Find(data, begin);
    const int64_t e = Find(data, end);
    if (b < 0 || e < 0 || e < b) {
        return false;
    }
    block.assign(data.begin() + b, data.begin() + e + static_cast<int64_t>(end.size()));
    return true;
}

ByteArray BeginLine(const char* label) { return Bytes((std::string("-----BEGIN ") + label + "-----").c_str()); }
ByteArray EndLine(const char* label) { return Bytes((std::string("-----END ") + label + "-----").c_str()); }

bool IsDER(const ByteArray& data) {
    int32_t consumed = 0;
    return der::ParseSingle(data.data(), static_cast<int32_t>(data.size()), false, &consumed) != nullptr &&
           consumed == static_cast<int32_t>(data.size());
}

}  // namespace

// ----- raw key transfer ---------------------------------------------------------------------------

bool TVrX509Certificate::SaveKeyToBuffer(void* Buffer, int32_t& Size) {
    if (!FKeyMaterial) {
        return false;
    }
    try {
        FKeyMaterial->SetStoreFormat(TSgKeyStoreFormat::ksfRaw);
        int32_t needed = 0;
        FKeyMaterial->SaveSecret(nullptr, needed);
        if (needed <= 0) {
            return false;
        }
        if (Size < needed || Buffer == nullptr) {
            Size = needed;
            return false;
        }
        FKeyMaterial->SaveSecret(Buffer, needed);
        Size = needed;
        return true;
    } catch (...) {
        RethrowIfNotRecoverable();
        return false;
    }
}

bool TVrX509Certificate::SecretKeyInto(ByteArray& Key) {
    int32_t size = 0;
    SaveKeyToBuffer(nullptr, size);
    if (size <= 0) {
        return false;
    }
    Key.assign(static_cast<size_t>(size), 0);
    if (!SaveKeyToBuffer(Key.data(), size)) {
        ReleaseArray(Key, true);
        return false;
    }
    Key.resize(static_cast<size_t>(size));
    return true;
}

void TVrX509Certificate::SaveKeyToStream(TStream& Stream) {
    ByteArray key;
    if (SecretKeyInto(key)) {
        Stream.WriteBuffer(key);
        ReleaseArray(key, true);
    }
}

void TVrX509Certificate::LoadKeyFromBuffer(const void* Buffer, int32_t Size) {
    if (!FKeyMaterial) {
        return;
    }
    FKeyMaterial->ClearSecret();
    if (Size <= 0) {
        return;
    }
    bool ok = true;
    ByteArray data = UnwrapBase64(Buffer, Size, ok);
    if (!ok) {
        throw EVrX509Error(SB_X509_ERROR_INVALID_PRIVATE_KEY, String(u"No private key found"));
    }
    FKeyMaterial->LoadSecret(data.data(), static_cast<int32_t>(data.size()));
    ReleaseArray(data, true);
}

void TVrX509Certificate::LoadKeyFromStream(TStream& Stream, int32_t Count) {
    const int64_t rest = Stream.GetSize() - Stream.GetPosition();
    const int64_t n = Count == 0 ? rest : std::min<int64_t>(Count, rest);
    if (n <= 0) {
        return;
    }
    if (n > MaxASN1BufferLength) {
        throw EVrX509Error(SB_X509_ERROR_INVALID_PRIVATE_KEY, String(u"No private key found"));
    }
    ByteArray buf(static_cast<size_t>(n));
    Stream.ReadBuffer(buf.data(), n);
    LoadKeyFromBuffer(buf.data(), static_cast<int32_t>(n));
    ReleaseArray(buf, true);
}

bool TVrX509Certificate::SaveKeyValueToBuffer(void* Buffer, int32_t& Size) {
    if (!FKeyMaterial) {
        return false;
    }
    ByteArray value;
    if (auto* rsa = dynamic_cast<TVrRSAKeyMaterial*>(FKeyMaterial.get())) {
        try {
            value = rsa->GetPrivateExponent();
        } catch (...) {
            RethrowIfNotRecoverable();
        }
    }
    const auto n = static_cast<int32_t>(value.size());
    const bool fits = Size >= n && (Buffer != nullptr || n == 0);
    if (fits && n > 0) {
        std::memcpy(Buffer, value.data(), value.size());
    }
    Size = n;
    ReleaseArray(value, true);
    return fits;
}

// ----- key matching -------------------------------------------------------------------------------

bool CompareInt32Mem(const void* A, int32_t SizeA, const void* B, int32_t SizeB) {
    const auto* a = static_cast<const uint8_t*>(A);
    const auto* b = static_cast<const uint8_t*>(B);
    if (SizeA == SizeB) {
        return SizeA == 0 || std::memcmp(a, b, static_cast<size_t>(SizeA)) == 0;
    }
    if (SizeA == SizeB + 1) {
        return a[0] == 0 && (SizeB == 0 || std::memcmp(a + 1, b, static_cast<size_t>(SizeB)) == 0);
    }
    if (SizeB == SizeA + 1) {
        return b[0] == 0 && (SizeA == 0 || std::memcmp(b + 1, a, static_cast<size_t>(SizeA)) == 0);
    }
    return false;
}

bool TVrX509Certificate::KeyCorresponds(const void* KeyBuffer, int32_t KeySize) const {
    const int32_t alg = GetPublicKeyAlgorithm();
    if (alg == CERT_ALG_GOST_R3410_94 || alg == CERT_ALG_GOST_R3410_2001) {
        return true;
    }
    if (alg != CERT_ALG_RSA_ENCRYPTION && alg != CERT_ALG_RSA_PSS && alg != CERT_ALG_RSA_OAEP) {
        // DSA and EC keys have no key material in this system.
        return false;
    }
    // The certificate's own key, not the key material's: loading a private key replaces the public
    // part of the key material, so only the certificate can say whether the key is its own.
    auto spki = der::ParseSingle(FPublicKeyBlob.data(), static_cast<int32_t>(FPublicKeyBlob.size()), false);
    auto* seq = spki ? der::Constrained(spki.get(), 0, 0x30) : nullptr;
    if (seq == nullptr || der::Simple(seq, 0, 0x02) == nullptr || der::Simple(seq, 1, 0x02) == nullptr) {
        return false;
    }
    const ByteArray m = der::Content(seq->GetField(0));
    const ByteArray e = der::Content(seq->GetField(1));
    const auto mSize = static_cast<int32_t>(m.size());
    const auto eSize = static_cast<int32_t>(e.size());
    if (mSize == 0 || eSize == 0) {
        return false;
    }
    int32_t km = 0, ke = 0, kd = 0;
    TVrRSAKeyMaterial::DecodePrivateKey(KeyBuffer, KeySize, nullptr, km, nullptr, ke, nullptr, kd);
    if (km <= 0 || ke <= 0 || kd <= 0) {
        return false;
    }
    ByteArray M(static_cast<size_t>(km)), E(static_cast<size_t>(ke)), D(static_cast<size_t>(kd));
    const bool ok = TVrRSAKeyMaterial::DecodePrivateKey(KeyBuffer, KeySize, M.data(), km, E.data(), ke, D.data(), kd);
    ReleaseArray(D, true);
    return ok && CompareInt32Mem(m.data(), mSize, M.data(), km) && CompareInt32Mem(e.data(), eSize, E.data(), ke);
}

bool TVrX509Certificate::IsKeyValid() const { return PrivateKeyExists() && FKeyMaterial->GetValid(); }

// ----- PEM ----------------------------------------------------------------------------------------

int32_t TVrX509Certificate::LoadFromBufferPEM(const void* Buffer, int32_t Size, const String& PassPhrase) {
    if (Size <= 0 || Buffer == nullptr) {
        return SgPEM::PEM_DECODE_RESULT_INVALID_FORMAT;
    }
    const auto* p = static_cast<const uint8_t*>(Buffer);
    const ByteArray data(p, p + Size);
    ByteArray block;
    if (!FindBlock(data, SgPEM::PEMCertificateBegin(), SgPEM::PEMCertificateEnd(), block) &&
        !FindBlock(data, BeginLine("X509 CERTIFICATE"), EndLine("X509 CERTIFICATE"), block)) {
        return SgPEM::PEM_DECODE_RESULT_INVALID_FORMAT;
    }
    ByteArray der(block.size());
    int32_t derSize = static_cast<int32_t>(der.size());
    String header;
    const int32_t r =
        SgPEM::Decode(block.data(), static_cast<int32_t>(block.size()), der.data(), PassPhrase, derSize, header);
    if (r != 0) {
        return r;
    }
    LoadFromBuffer(der.data(), derSize);
    // Key kinds in this order; the encrypted PKCS#8 form, what current tools write by default, comes last.
    static const char* kKinds[] = {"RSA PRIVATE KEY", "DSA PRIVATE KEY", "DH PRIVATE KEY",
                                   "EC PRIVATE KEY",  "PRIVATE KEY",     "ENCRYPTED PRIVATE KEY"};
    for (const char* kind : kKinds) {
        ByteArray key;
        if (!FindBlock(data, BeginLine(kind), EndLine(kind), key)) {
            continue;
        }
        const int32_t k = LoadKeyFromBufferPEM(key.data(), static_cast<int32_t>(key.size()), PassPhrase);
        ReleaseArray(key, true);
        if (k == SgPEM::PEM_DECODE_RESULT_INVALID_PASSPHRASE) {
            // A key that is there but cannot be opened is a failed load, never a keyless success.
            ClearData();
            return k;
        }
        if (k != 0) {
            if (FReportErrorOnPartialLoad) {
                return k;
            }
            break;
        }
        ByteArray raw;
        if (PrivateKeyExists() && SecretKeyInto(raw)) {
            const bool fits = KeyCorresponds(raw.data(), static_cast<int32_t>(raw.size()));
            ReleaseArray(raw, true);
            if (!fits) {
                // The key of another certificate: signing with it would give signatures nobody accepts.
                ClearData();
                return SB_X509_ERROR_NO_PRIVATE_KEY;
            }
        }
        break;
    }
    return 0;
}

int32_t TVrX509Certificate::LoadFromStreamPEM(TStream& Stream, const String& PassPhrase, int32_t Count) {
    const int64_t rest = Stream.GetSize() - Stream.GetPosition();
    const int64_t n = Count == 0 ? rest : std::min<int64_t>(Count, rest);
    if (n < 1) {
        return SgPEM::PEM_DECODE_RESULT_INVALID_FORMAT;
    }
    if (n > MaxASN1BufferLength) {
        return SgPEM::PEM_DECODE_RESULT_INVALID_FORMAT;
    }
    ByteArray buf(static_cast<size_t>(n));
    Stream.ReadBuffer(buf.data(), n);
    return LoadFromBufferPEM(buf.data(), static_cast<int32_t>(n), PassPhrase);
}

int32_t TVrX509Certificate::LoadPEMKeyBlock(const ByteArray& Block, const String& PassPhrase) {
    ByteArray der(Block.size());
    int32_t derSize = static_cast<int32_t>(der.size());
    String header;
    const int32_t r =
        SgPEM::Decode(Block.data(), static_cast<int32_t>(Block.size()), der.data(), PassPhrase, derSize, header);
    if (r != 0) {
        return r;
    }
    der.resize(static_cast<size_t>(derSize));
    if (!FKeyMaterial || der.empty()) {
        return 0;
    }
    FKeyMaterial->ClearSecret();
    if (header == kPEMLabelEncryptedPrivateKey) {
        // An EncryptedPrivateKeyInfo: PKCS#5 schemes through the PKCS#8 container, PKCS#12 schemes here.
        ByteArray plain;
        TVrPKCS8EncryptedPrivateKeyInfo info;
        if (info.LoadFromBuffer(der.data(), static_cast<int32_t>(der.size())) != 0) {
            return SgPEM::PEM_DECODE_RESULT_INVALID_FORMAT;
        }
        int32_t keyLen = 0, ivLen = 0;
        if (SgPKCS12::GetKeyAndIVLengths(GetPBEAlgorithmByOID(info.EncryptionAlgorithm()), keyLen, ivLen)) {
            const int32_t d =
                SgPKCS12::DecryptWithPassword(info.EncryptionAlgorithm(), info.EncryptionAlgorithmParams(),
                                              info.EncryptedData(), PassPhrase, true, IsDER, plain);
            if (d != 0) {
                return d == 7955 ? SgPEM::PEM_DECODE_RESULT_INVALID_PASSPHRASE
                                 : SgPEM::PEM_DECODE_RESULT_UNKNOWN_CIPHER;
            }
        } else {
            TVrPKCS8PrivateKey key;
            const int32_t k = key.LoadFromBuffer(der.data(), static_cast<int32_t>(der.size()), PassPhrase);
            if (k == SB_PKCS8_ERROR_INVALID_PASSWORD) {
                return SgPEM::PEM_DECODE_RESULT_INVALID_PASSPHRASE;
            }
            if (k != 0) {
                return SgPEM::PEM_DECODE_RESULT_UNKNOWN_CIPHER;
            }
            TVrPKCS8PrivateKeyInfo& ki = key.KeyInfo();
            int32_t n = 0;
            ki.SaveToBuffer(nullptr, n);
            plain.assign(static_cast<size_t>(n), 0);
            ki.SaveToBuffer(plain.data(), n);
            plain.resize(static_cast<size_t>(n));
        }
        ReleaseArray(der, true);
        der = std::move(plain);
    }
    try {
        if (auto* rsa = dynamic_cast<TVrRSAKeyMaterial*>(FKeyMaterial.get())) {
            rsa->SetPassphrase(PassPhrase);
        }
        FKeyMaterial->LoadSecret(der.data(), static_cast<int32_t>(der.size()));
        if (auto* rsa = dynamic_cast<TVrRSAKeyMaterial*>(FKeyMaterial.get())) {
            rsa->SetPassphrase(String());
        }
    } catch (...) {
        RethrowIfNotRecoverable();
        ReleaseArray(der, true);
        FKeyMaterial->ClearSecret();
        return SgPEM::PEM_DECODE_RESULT_INVALID_PASSPHRASE;
    }
    ReleaseArray(der, true);
    return 0;
}

int32_t TVrX509Certificate::LoadKeyFromBufferPEM(const void* Buffer, int32_t Size, const String& PassPhrase) {
    if (Size <= 0 || Buffer == nullptr) {
        return SgPEM::PEM_DECODE_RESULT_NOT_ENOUGH_SPACE;
    }
    const auto* p = static_cast<const uint8_t*>(Buffer);
    const ByteArray data(p, p + Size);
    const int64_t begin = Find(data, Bytes("-----BEGIN "));
    int64_t end = Find(data, Bytes("\n-----END "));
    if (end < 0) {
        end = Find(data, Bytes("\r-----END "));
    }
    if (begin < 0 || end < 0 || end < begin) {
        return SgPEM::PEM_DECODE_RESULT_INVALID_FORMAT;
    }
    const int64_t close = Find(data, Bytes("-----"), static_cast<size_t>(end + 10));
    if (close < 0) {
        return SgPEM::PEM_DECODE_RESULT_INVALID_FORMAT;
    }
    const ByteArray block(data.begin() + begin, data.begin() + close + 5);
    return LoadPEMKeyBlock(block, PassPhrase);
}

int32_t TVrX509Certificate::LoadKeyFromStreamPEM(TStream& Stream, const String& PassPhrase, int32_t Count) {
    const int64_t rest = Stream.GetSize() - Stream.GetPosition();
    const int64_t n = Count == 0 ? rest : std::min<int64_t>(Count, rest);
    if (n < 1 || n > MaxASN1BufferLength) {
        return SgPEM::PEM_DECODE_RESULT_NOT_ENOUGH_SPACE;
    }
    ByteArray buf(static_cast<size_t>(n));
    Stream.ReadBuffer(buf.data(), n);
    return LoadKeyFromBufferPEM(buf.data(), static_cast<int32_t>(n), PassPhrase);
}

bool TVrX509Certificate::SaveToBufferPEM(void* Buffer, int32_t& Size, const String& PassPhrase) const {
    return SgPEM::EncodeEx(FPData.data(), FAllSize, Buffer, Size, u"CERTIFICATE",
                           PassPhrase.empty() ? ALG_IDENTITY : ALG_3DES, PassPhrase);
}

void TVrX509Certificate::SaveToStreamPEM(TStream& Stream, const String& PassPhrase) const {
    int32_t size = 0;
    SaveToBufferPEM(nullptr, size, PassPhrase);
    ByteArray out(static_cast<size_t>(size));
    if (SaveToBufferPEM(out.data(), size, PassPhrase)) {
        Stream.WriteBuffer(out.data(), size);
    }
}

bool TVrX509Certificate::SaveKeyToBufferPEM(void* Buffer, int32_t& Size, const String& PassPhrase) {
    return SaveKeyToBufferPEM(Buffer, Size, PassPhrase.empty() ? ALG_IDENTITY : ALG_3DES, TSgSymmetricCryptoMode::cmCBC,
                              PassPhrase);
}

bool TVrX509Certificate::SaveKeyToBufferPEM(void* Buffer, int32_t& Size, int32_t EncryptionAlgorithm,
                                            TSgSymmetricCryptoMode EncryptionMode, const String& PassPhrase) {
    ByteArray key;
    if (!SecretKeyInto(key)) {
        Size = 0;
        return false;
    }
    const char16_t* label = u"PRIVATE KEY";
    switch (GetPublicKeyAlgorithm()) {
    case CERT_ALG_RSA_ENCRYPTION:
    case CERT_ALG_RSA_PSS:
    case CERT_ALG_RSA_OAEP: label = u"RSA PRIVATE KEY"; break;
    case CERT_ALG_DSA: label = u"DSA PRIVATE KEY"; break;
    case CERT_ALG_DH_PUBLIC: label = u"DH PRIVATE KEY"; break;
    case CERT_ALG_EC: label = u"EC PRIVATE KEY"; break;
    default: break;
    }
    const bool ok = SgPEM::EncodeEx(key.data(), static_cast<int32_t>(key.size()), Buffer, Size, label,
                                    EncryptionAlgorithm, EncryptionMode, PassPhrase);
    ReleaseArray(key, true);
    return ok;
}

void TVrX509Certificate::SaveKeyToStreamPEM(TStream& Stream, const String& PassPhrase) {
    int32_t size = 0;
    SaveKeyToBufferPEM(nullptr, size, PassPhrase);
    if (size <= 0) {
        return;
    }
    ByteArray out(static_cast<size_t>(size));
    if (SaveKeyToBufferPEM(out.data(), size, PassPhrase)) {
        Stream.WriteBuffer(out.data(), size);
    }
    ReleaseArray(out, true);
}

}  // namespace vr
