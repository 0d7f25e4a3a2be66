// Private-key files apart from the certificate: PKCS#8, the Microsoft key blob, PVK and the NET
// container, their detection and automatic loading, and writing a certificate or its key to a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "signing/crypto/formats/pem.h"
#include "signing/crypto/formats/pkcs8.h"
#include "signing/crypto/primitives/rc4.h"
#include "signing/crypto/primitives/sha1.h"
#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/bigint/random.h"
#include "signing/foundation/core/utf8_text.h"
#include "signing/pki/extensions/der_reading.h"
#include "signing/pki/files/file_helpers.h"
#include "signing/pki/files/key_file_parsers.h"
#include "signing/pki/files/ms_key_blob.h"
#include "signing/pki/files/pkcs12_message.h"
#include "signing/pki/pkcs12_pbe.h"

namespace vr {

using SgFiles::LE32;
using SgFiles::PutLE32;
using SgFiles::RestOf;

ByteArray UnwrapBase64(const void* Buffer, int32_t Size, bool& ok);

namespace {

constexpr uint32_t kPVKMagic = 0xB0B5F11E;

ByteArray Copy(const void* Buffer, int32_t Size) {
    // Null or a size of zero or less becomes an empty array, so the loaders can pass such input on
    // without testing it first.
    if (Buffer == nullptr || Size <= 0) {
        return {};
    }
    const auto* p = static_cast<const uint8_t*>(Buffer);
    return ByteArray(p, p + Size);
}

// The PVK key: SHA-1 of salt and password; strong keeps 16 bytes, weak 5 followed by 11 zeros.
ByteArray PVKKey(const ByteArray& salt, const String& password, bool strong) {
    ByteArray in = salt;
    const ByteArray pw = BytesOfString(password);
    in.insert(in.end(), pw.begin(), pw.end());
    const TMessageDigest160 d = HashSHA1(in.data(), static_cast<uint32_t>(in.size()));
    ReleaseArray(in, true);
    ByteArray key = DigestToBinary(d);
    // Only 16 of the 20 hash bytes are used. The weak form keeps the array at 16 bytes, so RC4 is
    // still keyed with the zeros; cutting the key to 5 bytes would give another key stream and
    // existing files would not open. Loading and saving both derive their key here.
    key.resize(16);
    if (!strong) {
        std::fill(key.begin() + 5, key.end(), 0);
    }
    return key;
}

bool IsPEMKeyText(const ByteArray& data) {
    if (!SgPEM::IsPEMSequence(data.data(), static_cast<int32_t>(data.size()))) {
        return false;
    }
    // Only the first line counts, so a PEM file that opens with a certificate is no key text even
    // if a key follows. "RSA PRIVATE KEY" and "ENCRYPTED PRIVATE KEY" both match, because the
    // search is for the last words of the label and its dashes.
    const auto eol = std::find_if(data.begin(), data.end(), [](uint8_t c) { return c == '\r' || c == '\n'; });
    const std::string first(data.begin(), eol);
    return first.find("PRIVATE KEY-----") != std::string::npos;
}

}  // namespace

// ----- parsers: file bytes to the raw key, with no certificate involved -----------------------------

namespace SgKeyFiles {

int32_t ParsePKCS8(const ByteArray& Data, const String& Password, ByteArray& Raw) {
    TVrPKCS8PrivateKey key;
    const int32_t r = key.LoadFromBuffer(Data.data(), static_cast<int32_t>(Data.size()), Password);
    if (r == 0) {
        Raw = CloneArray(key.KeyMaterial());
        return Raw.empty() ? SB_PKCS8_ERROR_INVALID_FORMAT : 0;
    }
    if (r != SB_PKCS8_ERROR_UNSUPPORTED_ALGORITHM) {
        return r;
    }
    // The schemes of PKCS#12 key bags also protect PKCS#8 files; they are opened the same way here.
    TVrPKCS8EncryptedPrivateKeyInfo info;
    // Whenever this second route turns out not to apply, the caller gets r, the first reader's
    // code, as if the route had not been tried.
    if (info.LoadFromBuffer(Data.data(), static_cast<int32_t>(Data.size())) != 0) {
        return r;
    }
    int32_t keyLen = 0, ivLen = 0;
    if (!SgPKCS12::GetKeyAndIVLengths(GetPBEAlgorithmByOID(info.EncryptionAlgorithm()), keyLen, ivLen)) {
        return r;
    }
    ByteArray plain;
    const int32_t d = SgPKCS12::DecryptWithPassword(
        info.EncryptionAlgorithm(), info.EncryptionAlgorithmParams(), info.EncryptedData(), Password, true,
        [](const ByteArray& b) { return der::ParseAll(b, false) != nullptr; }, plain);
    if (d != 0) {
        return d == SB_PKCS12_ERROR_INVALID_PASSWORD ? SB_PKCS8_ERROR_INVALID_PASSWORD : r;
    }
    TVrPKCS8PrivateKeyInfo keyInfo;
    const int32_t k = keyInfo.LoadFromBuffer(plain.data(), static_cast<int32_t>(plain.size()));
    ReleaseArray(plain, true);
    // A wrong password can by chance give bytes that parse as DER and still are no PrivateKeyInfo,
    // so this failure is reported as a wrong password, not as a bad format.
    if (k != 0) {
        return SB_PKCS8_ERROR_INVALID_PASSWORD;
    }
    Raw = CloneArray(keyInfo.PrivateKey());
    return Raw.empty() ? SB_PKCS8_ERROR_INVALID_FORMAT : 0;
}

int32_t ParsePVK(const ByteArray& Input, const String& Password, ByteArray& Raw) {
    bool ok = true;
    ByteArray data = UnwrapBase64(Input.data(), static_cast<int32_t>(Input.size()), ok);
    // The fixed header is six little-endian words, 24 bytes, and the reads below rely on all of
    // them being there.
    if (!ok || data.size() < 24) {
        return SB_X509_ERROR_INVALID_PVK_FILE;
    }
    const uint8_t* p = data.data();
    const uint32_t type = LE32(p + 8), encrypted = LE32(p + 12), saltLength = LE32(p + 16), keyLength = LE32(p + 20);
    // The parts must add up to the file exactly: salt 16 and key 596 need 24 + 16 + 596 = 636
    // bytes. That keeps the ranges taken below inside data. keyLength is compared with the file
    // size on its own first, which bounds it before it enters the sum.
    if (LE32(p) != kPVKMagic || LE32(p + 4) != 0 || (type != 1 && type != 2) || encrypted > 1 ||
        (saltLength != 0 && saltLength != 16) || keyLength > data.size() ||
        data.size() != 24 + static_cast<size_t>(saltLength) + keyLength || keyLength <= 7) {
        return SB_X509_ERROR_INVALID_PVK_FILE;
    }
    ByteArray blob(p + 24 + saltLength, p + data.size());
    if (encrypted == 1 && saltLength == 16) {
        // The first 8 bytes of the blob are not encrypted. RC4 starts at byte 8, and 4 more bytes
        // are needed for the magic that tells whether the key fits.
        if (blob.size() < 12) {
            return SB_X509_ERROR_INVALID_PVK_FILE;
        }
        const ByteArray salt(p + 24, p + 40);
        const ByteArray body(blob.begin() + 8, blob.end());
        bool opened = false;
        // The header does not say which key strength was used, so strong and then weak is tried,
        // each with a fresh RC4 state. Decrypting the 4 magic bytes is enough to decide and leaves
        // blob untouched when they do not match.
        for (bool strong : {true, false}) {
            ByteArray key = PVKKey(salt, Password, strong);
            TRC4Context rc4{};
            Initialize(rc4, key);
            ReleaseArray(key, true);
            uint8_t magic[4];
            Decrypt(rc4, body.data(), magic, 4);
            if (LE32(magic) == SgMSKeyBlob::kMagicRSA2) {
                // The cipher state has already moved past the magic, so the rest goes on from body
                // byte 4 with the same state; starting afresh would misalign the key stream.
                // Offsets in blob are 8 higher than in body: 0 lands at 8 and 4 at 12.
                std::memcpy(blob.data() + 8, magic, 4);
                Decrypt(rc4, body.data() + 4, blob.data() + 12, static_cast<int32_t>(body.size() - 4));
                opened = true;
                break;
            }
        }
        // DetectKeyFileFormat also relies on this code: it takes a wrong password as proof of a
        // PVK file.
        if (!opened) {
            ReleaseArray(blob, true);
            return SB_X509_ERROR_INVALID_PASSWORD;
        }
    }
    const int32_t r = SgMSKeyBlob::BlobToRaw(blob.data(), static_cast<int32_t>(blob.size()), Raw);
    ReleaseArray(blob, true);
    ReleaseArray(data, true);
    return r;
}

int32_t ParseNET(const ByteArray& Data, const String& Password, ByteArray& Raw) {
    auto tree = der::ParseAll(Data, false);
    if (!tree || tree->Count() != 1) {
        return SB_PKCS8_ERROR_INVALID_ASN_DATA;
    }
    auto* seq = der::Constrained(tree.get(), 0, 0x30);
    // There must be exactly two fields, and the label has to match byte for byte; sizeof - 1
    // leaves out its terminating zero. Data that does not parse and data of another shape get
    // different codes.
    auto* label = seq && seq->Count() == 2 ? der::Simple(seq, 0, 0x04) : nullptr;
    static const char kLabel[] = "private-key";
    if (label == nullptr || der::Constrained(seq, 1, 0x30) == nullptr ||
        label->GetContent() != ByteArray(kLabel, kLabel + sizeof(kLabel) - 1)) {
        return SB_PKCS8_ERROR_INVALID_FORMAT;
    }
    // The second field is encoded again with its header, because ParsePKCS8 expects a complete DER
    // element. Its codes are passed on unchanged.
    return ParsePKCS8(der::Encode(seq->GetField(1)), Password, Raw);
}

bool ParseRawKey(const ByteArray& Data) {
    bool ok = true;
    const ByteArray data = UnwrapBase64(Data.data(), static_cast<int32_t>(Data.size()), ok);
    if (!ok || der::ParseAll(data, false) == nullptr) {
        return false;
    }
    int32_t m = 0, e = 0, d = 0;
    // With null for all three outputs the decoder is asked just for the lengths of modulus and
    // exponents. Only when all three come back positive does the data count as a key.
    TVrRSAKeyMaterial::DecodePrivateKey(data.data(), static_cast<int32_t>(data.size()), nullptr, m, nullptr, e, nullptr,
                                        d);
    return m > 0 && e > 0 && d > 0;
}

}  // namespace SgKeyFiles

// ----- attaching a key ------------------------------------------------------------------------------

int32_t TVrX509Certificate::AttachKey(const ByteArray& Key, int32_t FailCode) {
    if (!FKeyMaterial) {
        return SB_X509_ERROR_INVALID_KEY_MATERIAL;
    }
    // loaded turns true only after the key has been loaded, read back and matched against the
    // certificate. A recoverable exception leaves it false, so a key that does not load and a key
    // that does not belong end in the same reset and the caller's FailCode.
    bool loaded = false;
    try {
        LoadKeyFromBuffer(Key.data(), static_cast<int32_t>(Key.size()));
        ByteArray raw;
        // A key of another certificate would sign what no verifier accepts: it is not attached.
        loaded =
            PrivateKeyExists() && SecretKeyInto(raw) && KeyCorresponds(raw.data(), static_cast<int32_t>(raw.size()));
        ReleaseArray(raw, true);
    } catch (...) {
        RethrowIfNotRecoverable();
    }
    if (!loaded) {
        // Loading a secret replaces the public part too: start again from the certificate's own key.
        SetupKeyMaterial();
        return FailCode;
    }
    return 0;
}

// ----- PKCS#8 ----------------------------------------------------------------------------------------

int32_t TVrX509Certificate::LoadKeyFromBufferPKCS8(const void* Buffer, int32_t Size, const String& Password) {
    if (!FKeyMaterial) {
        return SB_X509_ERROR_INVALID_KEY_MATERIAL;
    }
    ByteArray raw;
    // Parsing and attaching fail differently: a file that does not parse leaves a key attached
    // earlier in place, while one that parses but does not fit makes AttachKey reset the key
    // material.
    const int32_t r = SgKeyFiles::ParsePKCS8(Copy(Buffer, Size), Password, raw);
    if (r != 0) {
        return r;
    }
    const int32_t a = AttachKey(raw, SB_X509_ERROR_INVALID_PRIVATE_KEY);
    ReleaseArray(raw, true);
    return a;
}

int32_t TVrX509Certificate::LoadKeyFromStreamPKCS8(TStream& Stream, const String& Password, int32_t Count) {
    ByteArray buf;
    // ReadRange refuses an empty range, so n > 0 is tested first. An empty stream goes on with an
    // empty buffer and gets the buffer loader's code; an oversized one is refused here.
    if (const int64_t n = RestOf(Stream, Count); n > 0 && !SgFiles::ReadRange(Stream, n, buf)) {
        return SB_PKCS8_ERROR_INVALID_ASN_DATA;
    }
    return LoadKeyFromBufferPKCS8(buf.data(), static_cast<int32_t>(buf.size()), Password);
}

int32_t TVrX509Certificate::SaveKeyToBufferPKCS8(void* Buffer, int32_t& Size, const String& Password) {
    ByteArray raw;
    if (!SecretKeyInto(raw)) {
        return SB_X509_ERROR_NO_PRIVATE_KEY;
    }
    // The raw secret does not name its algorithm, so the OID and parameters come from the
    // certificate's public key info, whose first field is SEQUENCE { OID, parameters }. Parameters
    // may be absent and are then passed as an empty array.
    const ByteArray spki = GetFullPublicKeyInfo();
    auto tree = der::ParseSingle(spki.data(), static_cast<int32_t>(spki.size()), false);
    auto* seq = tree ? der::Constrained(tree.get(), 0, 0x30) : nullptr;
    auto* alg = seq ? der::Constrained(seq, 0, 0x30) : nullptr;
    auto* oid = alg ? der::Simple(alg, 0, 0x06) : nullptr;
    if (oid == nullptr) {
        ReleaseArray(raw, true);
        return SB_PKCS8_ERROR_UNSUPPORTED_ALGORITHM;
    }
    TVrPKCS8PrivateKey key;
    key.SetKeyAlgorithm(oid->GetContent());
    key.SetKeyAlgorithmParams(alg->Count() > 1 ? der::Encode(alg->GetField(1)) : ByteArray{});
    key.SetKeyMaterial(raw);
    ReleaseArray(raw, true);
    // PBES2 with PBKDF2 and AES-256, what current tools write and read.
    key.SetSymmetricAlgorithm(ALG_AES256);
    key.SetUseNewFeatures(true);
    return key.SaveToBuffer(Buffer, Size, Password, false);
}

int32_t TVrX509Certificate::SaveKeyToStreamPKCS8(TStream& Stream, const String& Password) {
    return SgFiles::SaveCodeToStream(Stream, SB_PKCS8_ERROR_BUFFER_TOO_SMALL,
                                     [&](void* b, int32_t& s) { return SaveKeyToBufferPKCS8(b, s, Password); });
}

// ----- Microsoft key blob ------------------------------------------------------------------------

int32_t TVrX509Certificate::LoadKeyFromBufferMS(const void* Buffer, int32_t Size) {
    if (!FKeyMaterial) {
        return SB_X509_ERROR_INVALID_KEY_MATERIAL;
    }
    ByteArray raw;
    // A null Buffer goes in with length 0, so the blob reader is never told of bytes that are not
    // there.
    const int32_t r = SgMSKeyBlob::BlobToRaw(static_cast<const uint8_t*>(Buffer), Buffer ? Size : 0, raw);
    if (r != 0) {
        return r;
    }
    const int32_t a = AttachKey(raw, SB_MSKEYBLOB_ERROR_CONVERSION);
    ReleaseArray(raw, true);
    return a;
}

int32_t TVrX509Certificate::LoadKeyFromStreamMS(TStream& Stream, int32_t Count) {
    if (Count < 0) {
        throw ERangeError(String(kRangeCheckError));
    }
    // The whole stream when Count is 0, from its current position.
    const int64_t n = Count == 0 ? Stream.GetSize() - Stream.GetPosition() : RestOf(Stream, Count);
    ByteArray buf;
    if (n > 0 && !SgFiles::ReadRange(Stream, n, buf)) {
        return SB_MSKEYBLOB_ERROR_INVALID_FORMAT;
    }
    return LoadKeyFromBufferMS(buf.data(), static_cast<int32_t>(buf.size()));
}

int32_t TVrX509Certificate::SaveKeyToBufferMS(void* Buffer, int32_t& Size) {
    ByteArray raw;
    if (!SecretKeyInto(raw)) {
        return SB_MSKEYBLOB_ERROR_NO_PRIVATE_KEY;
    }
    const int32_t alg = GetPublicKeyAlgorithm();
    // DSA passes this test but gets the conversion code further down; algorithms other than these
    // two get the unsupported one.
    if (alg != CERT_ALG_RSA_ENCRYPTION && alg != CERT_ALG_DSA) {
        ReleaseArray(raw, true);
        return SB_MSKEYBLOB_ERROR_UNSUPPORTED_ALGORITHM;
    }
    ByteArray blob;
    const int32_t r =
        alg == CERT_ALG_RSA_ENCRYPTION ? SgMSKeyBlob::RawToBlob(raw, blob) : SB_MSKEYBLOB_ERROR_CONVERSION;
    ReleaseArray(raw, true);
    if (r != 0) {
        return SB_MSKEYBLOB_ERROR_CONVERSION;
    }
    const auto n = static_cast<int32_t>(blob.size());
    // A size query and a short buffer take the same way: Size becomes the length needed and
    // nothing is copied. SaveKeyToStreamMS needs exactly this code from its first call to go on to
    // the second.
    if (Buffer == nullptr || Size < n) {
        Size = n;
        ReleaseArray(blob, true);
        return SB_MSKEYBLOB_ERROR_BUFFER_TOO_SMALL;
    }
    std::memcpy(Buffer, blob.data(), blob.size());
    Size = n;
    ReleaseArray(blob, true);
    return 0;
}

int32_t TVrX509Certificate::SaveKeyToStreamMS(TStream& Stream) {
    return SgFiles::SaveCodeToStream(Stream, SB_MSKEYBLOB_ERROR_BUFFER_TOO_SMALL,
                                     [&](void* b, int32_t& s) { return SaveKeyToBufferMS(b, s); });
}

// ----- PVK ---------------------------------------------------------------------------------------

int32_t TVrX509Certificate::LoadKeyFromBufferPVK(const void* Buffer, int32_t Size, const String& Password) {
    if (!FKeyMaterial) {
        return SB_X509_ERROR_INVALID_KEY_MATERIAL;
    }
    ByteArray raw;
    const int32_t r = SgKeyFiles::ParsePVK(Copy(Buffer, Size), Password, raw);
    if (r != 0) {
        return r;
    }
    const int32_t a = AttachKey(raw, SB_X509_ERROR_INVALID_PVK_FILE);
    ReleaseArray(raw, true);
    return a;
}

int32_t TVrX509Certificate::LoadKeyFromStreamPVK(TStream& Stream, const String& Password, int32_t Count) {
    ByteArray buf;
    if (const int64_t n = RestOf(Stream, Count); n > 0 && !SgFiles::ReadRange(Stream, n, buf)) {
        return SB_X509_ERROR_INVALID_PVK_FILE;
    }
    return LoadKeyFromBufferPVK(buf.data(), static_cast<int32_t>(buf.size()), Password);
}

int32_t TVrX509Certificate::SaveKeyToBufferPVK(void* Buffer, int32_t& Size, const String& Password,
                                               bool UseStrongEncryption) {
    ByteArray raw;
    if (!FKeyMaterial || !SecretKeyInto(raw)) {
        return SB_X509_ERROR_NO_PRIVATE_KEY;
    }
    const int32_t alg = GetPublicKeyAlgorithm();
    if (alg != CERT_ALG_RSA_ENCRYPTION && alg != CERT_ALG_DSA) {
        ReleaseArray(raw, true);
        return SB_X509_ERROR_UNSUPPORTED_ALGORITHM;
    }
    ByteArray blob;
    const int32_t c =
        alg == CERT_ALG_RSA_ENCRYPTION ? SgMSKeyBlob::RawToBlob(raw, blob) : SB_MSKEYBLOB_ERROR_CONVERSION;
    ReleaseArray(raw, true);
    if (c != 0) {
        return SB_X509_ERROR_INVALID_PRIVATE_KEY;
    }
    // The encryption below starts at byte 8, so anything shorter would make its length negative.
    if (blob.size() <= 7) {
        return SB_X509_ERROR_INVALID_KEY_BLOB;
    }
    const bool encrypt = !Password.empty();
    // The size is settled before any salt or encryption: a 596-byte blob needs 24 + 596 = 620
    // bytes, or 636 with a password because of the 16-byte salt. A size query is therefore cheap,
    // and its answer holds for the call that follows.
    const auto need = static_cast<int32_t>(blob.size() + (encrypt ? 40 : 24));
    if (Buffer == nullptr || Size < need) {
        Size = need;
        ReleaseArray(blob, true);
        return SB_X509_ERROR_BUFFER_TOO_SMALL;
    }
    ByteArray out;
    // The six header words follow the order in which ParsePVK reads them: magic, zero, key type,
    // encrypted flag, salt length, blob length.
    PutLE32(out, kPVKMagic);
    PutLE32(out, 0);
    PutLE32(out, alg == CERT_ALG_RSA_ENCRYPTION ? 1 : 2);
    PutLE32(out, encrypt ? 1 : 0);
    PutLE32(out, encrypt ? 16 : 0);
    PutLE32(out, static_cast<uint32_t>(blob.size()));
    if (encrypt) {
        ByteArray salt(16);
        // A new salt for each save gives the same password a different key stream. It is written
        // in the clear because loading needs it to derive the key.
        SgRndGenerate(salt.data(), 16);
        ByteArray key = PVKKey(salt, Password, UseStrongEncryption);
        TRC4Context rc4{};
        Initialize(rc4, key);
        ReleaseArray(key, true);
        // Encrypted in place, leaving the first 8 bytes readable as ParsePVK expects. RC4 keeps
        // the length, so the blob length already written stays right.
        Encrypt(rc4, blob.data() + 8, blob.data() + 8, static_cast<int32_t>(blob.size() - 8));
        out.insert(out.end(), salt.begin(), salt.end());
    }
    out.insert(out.end(), blob.begin(), blob.end());
    ReleaseArray(blob, true);
    std::memcpy(Buffer, out.data(), out.size());
    Size = static_cast<int32_t>(out.size());
    ReleaseArray(out, true);
    return 0;
}

int32_t TVrX509Certificate::SaveKeyToStreamPVK(TStream& Stream, const String& Password, bool UseStrongEncryption) {
    return SgFiles::SaveCodeToStream(Stream, SB_X509_ERROR_BUFFER_TOO_SMALL, [&](void* b, int32_t& s) {
        return SaveKeyToBufferPVK(b, s, Password, UseStrongEncryption);
    });
}

// ----- NET ---------------------------------------------------------------------------------------

int32_t TVrX509Certificate::LoadKeyFromBufferNET(const void* Buffer, int32_t Size, const String& Password) {
    if (!FKeyMaterial) {
        return SB_X509_ERROR_INVALID_KEY_MATERIAL;
    }
    ByteArray raw;
    const int32_t r = SgKeyFiles::ParseNET(Copy(Buffer, Size), Password, raw);
    if (r != 0) {
        return r;
    }
    const int32_t a = AttachKey(raw, SB_X509_ERROR_INVALID_PRIVATE_KEY);
    ReleaseArray(raw, true);
    return a;
}

int32_t TVrX509Certificate::LoadKeyFromStreamNET(TStream& Stream, const String& Password, int32_t Count) {
    if (Count < 0) {
        throw ERangeError(String(kRangeCheckError));
    }
    const int64_t n = Count == 0 ? Stream.GetSize() - Stream.GetPosition() : RestOf(Stream, Count);
    ByteArray buf;
    // There is no n > 0 test as in the other key stream loaders, so an empty stream is refused at
    // once with the ASN.1 code.
    if (!SgFiles::ReadRange(Stream, n, buf)) {
        return SB_PKCS8_ERROR_INVALID_ASN_DATA;
    }
    return LoadKeyFromBufferNET(buf.data(), static_cast<int32_t>(buf.size()), Password);
}

int32_t TVrX509Certificate::SaveKeyToBufferNET(void* /*Buffer*/, int32_t& /*Size*/) { return -1; }

int32_t TVrX509Certificate::SaveKeyToStreamNET(TStream& /*Stream*/) { return -1; }

// ----- detection and automatic loading -------------------------------------------------------------

TSgX509KeyFileFormat TVrX509Certificate::DetectKeyFileFormat(const void* Buffer, int32_t Size, const String& Password) {
    const ByteArray data = Copy(Buffer, Size);
    // The probes run in the order PEM, PVK, PKCS#12, PKCS#8, NET, raw RSA key, and the first that
    // accepts wins. A wrong password still identifies a format, so that the loader can report it
    // later; any other failure or recoverable exception just leads to the next probe.
    if (data.empty()) {
        return kffUnknown;
    }
    // Each probe asks the format's own reader; a certificate plays no part, since none is loaded yet.
    try {
        if (IsPEMKeyText(data)) {
            ByteArray out(data.size());
            int32_t n = static_cast<int32_t>(out.size());
            String header;
            const int32_t r =
                SgPEM::Decode(data.data(), static_cast<int32_t>(data.size()), out.data(), Password, n, header);
            ReleaseArray(out, true);
            if (r == 0 || r == SgPEM::PEM_DECODE_RESULT_INVALID_PASSPHRASE) {
                return kffPEM;
            }
        }
    } catch (...) {
        RethrowIfNotRecoverable();
    }
    try {
        ByteArray raw;
        const int32_t r = SgKeyFiles::ParsePVK(data, Password, raw);
        ReleaseArray(raw, true);
        if (r == 0 || r == SB_X509_ERROR_INVALID_PASSWORD) {
            return kffPVK;
        }
    } catch (...) {
        RethrowIfNotRecoverable();
    }
    try {
        // The container is really opened with the given password, into a throw-away certificate,
        // so this object does not change. A PKCS#12 file that opens but holds no key is not a key
        // file and goes on to the next probes.
        auto scratch = std::make_unique<TVrX509Certificate>();
        const int32_t r = scratch->LoadFromBufferPFX(data.data(), static_cast<int32_t>(data.size()), Password);
        if (r == SB_PKCS12_ERROR_INVALID_PASSWORD || (r == 0 && scratch->PrivateKeyExists())) {
            return kffPFX;
        }
    } catch (...) {
        RethrowIfNotRecoverable();
    }
    try {
        ByteArray raw;
        const int32_t r = SgKeyFiles::ParsePKCS8(data, Password, raw);
        ReleaseArray(raw, true);
        if (r == 0 || r == SB_PKCS8_ERROR_INVALID_PASSWORD) {
            return kffPKCS8;
        }
    } catch (...) {
        RethrowIfNotRecoverable();
    }
    try {
        ByteArray raw;
        const int32_t r = SgKeyFiles::ParseNET(data, Password, raw);
        ReleaseArray(raw, true);
        if (r == 0 || r == SB_PKCS8_ERROR_INVALID_PASSWORD) {
            return kffNET;
        }
    } catch (...) {
        RethrowIfNotRecoverable();
    }
    try {
        if (SgKeyFiles::ParseRawKey(data)) {
            return kffDER;
        }
    } catch (...) {
        RethrowIfNotRecoverable();
    }
    return kffUnknown;
}

TSgX509KeyFileFormat TVrX509Certificate::DetectKeyFileFormat(TStream& Stream, const String& Password) {
    const int64_t position = Stream.GetPosition();
    const int64_t rest = std::max<int64_t>(Stream.GetSize() - position, 0);
    if (rest > MaxASN1BufferLength) {
        return kffUnknown;
    }
    ByteArray buf(static_cast<size_t>(rest));
    const int64_t got = Stream.Read(buf.data(), rest);
    // The position is put back before the result is judged, so the caller can load from the same
    // place whatever the answer.
    Stream.SetPosition(position);
    if (got != rest) {
        return kffUnknown;
    }
    return DetectKeyFileFormat(buf.data(), static_cast<int32_t>(buf.size()), Password);
}

TSgX509KeyFileFormat TVrX509Certificate::DetectKeyFileFormat(const String& FileName, const String& Password) {
    try {
        TFileStream stream(FileName, TFileMode::fmOpenRead);
        return DetectKeyFileFormat(stream, Password);
    } catch (...) {
        RethrowIfNotRecoverable();
        return kffUnknown;
    }
}

int32_t TVrX509Certificate::LoadKeyFromBufferAuto(const void* Buffer, int32_t Size, const String& Password) {
    // Detection already decrypts with the password and the loader does so again, so an encrypted
    // file pays for its key derivation twice.
    const TSgX509KeyFileFormat format = DetectKeyFileFormat(Buffer, Size, Password);
    // A PKCS#12 file replaces the certificate together with its key, so it is handled before the
    // test for key material and is not compared with the present certificate.
    if (format == kffPFX) {
        return LoadFromBufferPFX(Buffer, Size, Password);
    }
    if (format == kffUnknown) {
        return SB_X509_ERROR_UNRECOGNIZED_FORMAT;
    }
    if (!FKeyMaterial) {
        return SB_X509_ERROR_INVALID_KEY_MATERIAL;
    }
    switch (format) {
    case kffDER: {
        bool ok = true;
        // Unwrapped once more because ParseRawKey also accepts base64 text but hands back no
        // bytes.
        ByteArray raw = UnwrapBase64(Buffer, Size, ok);
        const int32_t r = ok ? AttachKey(raw, SB_X509_ERROR_UNRECOGNIZED_FORMAT) : SB_X509_ERROR_UNRECOGNIZED_FORMAT;
        ReleaseArray(raw, true);
        return r;
    }
    case kffPEM: {
        const int32_t r = LoadKeyFromBufferPEM(Buffer, Size, Password);
        if (r != 0) {
            return r;
        }
        ByteArray raw;
        // This path does not go through AttachKey, so its test is repeated here: a key that does
        // not belong to the certificate is dropped by setting up the key material again.
        const bool own =
            PrivateKeyExists() && SecretKeyInto(raw) && KeyCorresponds(raw.data(), static_cast<int32_t>(raw.size()));
        ReleaseArray(raw, true);
        if (!own) {
            SetupKeyMaterial();
            return SB_X509_ERROR_INVALID_PRIVATE_KEY;
        }
        return 0;
    }
    case kffPVK: return LoadKeyFromBufferPVK(Buffer, Size, Password);
    case kffNET: return LoadKeyFromBufferNET(Buffer, Size, Password);
    case kffPKCS8: return LoadKeyFromBufferPKCS8(Buffer, Size, Password);
    default: return SB_X509_ERROR_UNRECOGNIZED_FORMAT;
    }
}

int32_t TVrX509Certificate::LoadKeyFromStreamAuto(TStream& Stream, const String& Password, int32_t Count) {
    ByteArray buf;
    if (const int64_t n = RestOf(Stream, Count); n > 0 && !SgFiles::ReadRange(Stream, n, buf)) {
        return SB_X509_ERROR_UNRECOGNIZED_FORMAT;
    }
    return LoadKeyFromBufferAuto(buf.data(), static_cast<int32_t>(buf.size()), Password);
}

int32_t TVrX509Certificate::LoadKeyFromFileAuto(const String& Filename, const String& Password) {
    // A file that cannot be opened throws here, while DetectKeyFileFormat answers kffUnknown for
    // it.
    TFileStream stream(Filename, TFileMode::fmOpenRead);
    return LoadKeyFromStreamAuto(stream, Password, 0);
}

// ----- files -------------------------------------------------------------------------------------

namespace {

// Writes the bytes to a new file beside the target and renames it over the target once complete.
// Private keys get mode 0600 from the start; other files the usual mode under the umask.
bool WriteFileReplacing(const String& Filename, const ByteArray& Bytes, bool Private) {
    const std::string path = detail::Utf16ToUtf8(Filename);
    // The temporary file sits in the target's directory because rename cannot cross file systems.
    // mkostemp writes the chosen name over the six X, so temp is the name to rename or remove
    // later.
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    if (!Private) {
        // The mask can be read only by setting it, hence the two calls. A mask of 022 gives 0666 &
        // ~022 = 0644; without this step the file would keep the 0600 of mkostemp.
        const mode_t mask = umask(0);
        umask(mask);
        ok = fchmod(fd, 0666 & ~mask) == 0;
    }
    size_t done = 0;
    // write may take fewer bytes than asked, so done advances by what was accepted. A call
    // interrupted by a signal is repeated, and a result of 0 counts as failure, which keeps the
    // loop from spinning. Empty Bytes give an empty file.
    while (ok && done < Bytes.size()) {
        const ssize_t w = write(fd, Bytes.data() + done, Bytes.size() - done);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        ok = w > 0;
        done += ok ? static_cast<size_t>(w) : 0;
    }
    // The data is flushed before the rename, so that a crash does not leave the target name on an
    // unfinished file. close comes first in its expression so that it runs after a failure too.
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0) {
        return true;
    }
    // Also reached when only the rename failed; the old target is still in place either way.
    unlink(temp.c_str());
    return false;
}

}  // namespace

int32_t TVrX509Certificate::SaveToFile(const String& Filename, const String& Password, TSgCertFileFormat Format) {
    // The output is built in memory first, so a save that fails leaves the file on disk as it was.
    TMemoryStream stream;
    int32_t r = 0;
    bool withKey = false;
    switch (Format) {
    case cfDER: SaveToStream(stream); break;
    case cfPEM: SaveToStreamPEM(stream, Password); break;
    case cfPFX:
        r = SaveToStreamPFX(stream, Password);
        // PKCS#12 output can carry the private key, so the file gets the private mode.
        withKey = true;
        break;
    case cfSPC: r = SaveToStreamSPC(stream); break;
    default: return -1;
    }
    if (r != 0) {
        return r;
    }
    ByteArray bytes = stream.TakeBytes();
    const bool ok = WriteFileReplacing(Filename, bytes, withKey);
    ReleaseArray(bytes, true);
    return ok ? 0 : -1;
}

int32_t TVrX509Certificate::SaveKeyToFile(const String& Filename, const String& Password, TSgX509KeyFileFormat Format) {
    TMemoryStream stream;
    int32_t r = 0;
    switch (Format) {
    case kffDER:
    case kffPEM:
        // A missing key and a recoverable exception both become -1 here, before the target is
        // touched.
        try {
            if (!PrivateKeyExists()) {
                return -1;
            }
            if (Format == kffDER) {
                SaveKeyToStream(stream);
            } else {
                SaveKeyToStreamPEM(stream, Password);
            }
        } catch (...) {
            RethrowIfNotRecoverable();
            return -1;
        }
        // Without this test an empty result would replace the target with an empty file.
        if (stream.GetSize() == 0) {
            return -1;
        }
        break;
    case kffPFX: r = SaveToStreamPFX(stream, Password); break;
    case kffPVK: r = SaveKeyToStreamPVK(stream, Password, true); break;
    case kffNET: r = SaveKeyToStreamNET(stream); break;
    default: return -1;
    }
    if (r != 0) {
        return r;
    }
    ByteArray bytes = stream.TakeBytes();
    // What is written here is key output, so the private mode applies to each format.
    const bool ok = WriteFileReplacing(Filename, bytes, true);
    ReleaseArray(bytes, true);
    return ok ? 0 : -1;
}

}  // namespace vr
