// PEM armour with RFC 1421 style encryption headers.
#include "signing/crypto/formats/pem.h"

#include <algorithm>
#include <memory>

#include "signing/crypto/formats/pkcs5.h"
#include "signing/crypto/frontend/hash_function.h"
#include "signing/foundation/text/base64.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/bigint/random.h"

namespace vr::SgPEM {

namespace {

// Writes and reads PEM text blocks, plain or encrypted under a pass phrase. The EncodeEx overload
// that takes a mode does the writing: it encrypts a copy of the input if asked, records the IV in
// a DEK-Info header, then base64-encodes and frames the result. Decode finds the label, reads the
// header if there is one, decodes the body and tries the byte forms of the pass phrase until one
// fits. Both directions share kCiphers, DeriveKey and RunCipher, so a change to one of these
// affects writing and reading together.
struct CipherName {
    const char* Name;
    int32_t Algorithm;
    TSgSymmetricCryptoMode Mode;
    int32_t BlockSize;
    int32_t KeySize;
};

// EncodeEx searches by algorithm and mode, Decode by name, so both must stay unique. BlockSize is
// also the length of the IV in bytes.
const CipherName kCiphers[] = {
    {"DES-CBC", ALG_DES, TSgSymmetricCryptoMode::cmCBC, 8, 8},
    {"DES-EDE3-CBC", ALG_3DES, TSgSymmetricCryptoMode::cmCBC, 8, 24},
    {"DES-EDE3-CFB", ALG_3DES, TSgSymmetricCryptoMode::cmCFB8, 8, 24},
    {"AES-128-CBC", ALG_AES128, TSgSymmetricCryptoMode::cmCBC, 16, 16},
    {"AES-192-CBC", ALG_AES192, TSgSymmetricCryptoMode::cmCBC, 16, 24},
    {"AES-256-CBC", ALG_AES256, TSgSymmetricCryptoMode::cmCBC, 16, 32},
};

ByteArray Bytes(const char* s) { return ByteArray(s, s + std::char_traits<char>::length(s)); }

// The result is an offset from data even when the search starts later: looking for five dashes
// from 11 in "-----BEGIN X-----" gives 12. An empty pattern gives -1, where std::search would
// report a match at the start.
int32_t Find(const uint8_t* data, int32_t size, const ByteArray& what, int32_t from = 0) {
    if (from < 0 || what.empty() || size - from < static_cast<int32_t>(what.size())) {
        return -1;
    }
    const uint8_t* end = data + size;
    const uint8_t* p = std::search(data + from, end, what.begin(), what.end());
    return p == end ? -1 : static_cast<int32_t>(p - data);
}

// Key = the first KeySize bytes of D1 || D2 || ..., D1 = MD5(P || S), Di = MD5(D(i-1) || P || S), with S
// the first 8 bytes of the IV (OpenSSL's EVP_BytesToKey with MD5 and one round).
ByteArray DeriveKey(const ByteArray& Passphrase, const ByteArray& IV, int32_t KeySize) {
    // Only 8 bytes of a 16-byte AES IV enter the key; the cipher itself still gets the whole IV.
    const ByteArray salt = CloneArray(IV, 0, 8);
    ByteArray key;
    ByteArray d;
    // Each MD5 adds 16 bytes, so a KeySize of 8 or 16 takes one pass and 24 or 32 takes two; for
    // 24 the resize below drops the last 8 bytes. d is empty on the first pass, which gives D1
    // without a special case.
    while (static_cast<int32_t>(key.size()) < KeySize) {
        ByteArray in = SgConcatArrays(d, Passphrase, salt);
        d = TVrHashFunction::Hash(ALG_MD5, in.data(), static_cast<int32_t>(in.size()));
        ReleaseArray(in, true);
        key.insert(key.end(), d.begin(), d.end());
    }
    ReleaseArray(d, true);
    key.resize(static_cast<size_t>(KeySize));
    return key;
}

// True when Data is exactly one constructed DER element of definite length: what every encrypted key
// block holds. Used to tell the right pass-phrase form from a wrong one whose padding happened to pass.
bool IsOneDERElement(const ByteArray& Data) {
    const size_t n = Data.size();
    if (n < 2 || (Data[0] & 0x20) == 0 || (Data[0] & 0x1F) == 0x1F) {
        return false;
    }
    size_t header = 2;
    size_t length = Data[1];
    if (Data[1] == 0x80) {
        return false;
    }
    // Long form: the low seven bits count the length bytes that follow. For 30 82 01 0A, k is 2,
    // length becomes 0x010A = 266 and header 4, so Data must hold exactly 270 bytes. n is tested
    // before the loop so that it reads inside Data.
    if (Data[1] > 0x80) {
        const size_t k = Data[1] & 0x7F;
        if (k > 4 || n < 2 + k) {
            return false;
        }
        length = 0;
        for (size_t i = 0; i < k; ++i) {
            length = (length << 8) | Data[2 + i];
        }
        header += k;
    }
    return header + length == n;
}

int32_t HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Upper- and lower-case hexadecimal; false for any other character or an odd length.
bool ParseHex(const ByteArray& Text, ByteArray& Out) {
    // An empty Text passes and gives an empty Out; Decode catches that by comparing the IV length
    // with the block size. After a false result Out may hold the bytes parsed so far.
    if (Text.size() % 2 != 0) {
        return false;
    }
    Out.clear();
    for (size_t i = 0; i < Text.size(); i += 2) {
        const int32_t hi = HexDigit(Text[i]);
        const int32_t lo = HexDigit(Text[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        Out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

// Null when the provider has no such cipher; errors of the factory go through the recovery protocol.
std::unique_ptr<TVrSymmetricCrypto> CreateCipher(const CipherName& c) {
    try {
        TVrSymmetricCryptoFactory factory;
        return factory.CreateInstance(c.Algorithm, c.Mode);
    } catch (...) {
        RethrowIfNotRecoverable();
        return nullptr;
    }
}

// Makes two calls, one with a null output to learn the size and one to fill the buffer. EncodeEx
// asks for padding with CBC; Decode passes false and checks the padding itself, which is how it
// recognises a wrong pass phrase.
ByteArray RunCipher(TVrSymmetricCrypto& Cipher, bool Encrypting, bool Padding, const ByteArray& Key,
                    const ByteArray& IV, const ByteArray& Data) {
    TVrSymmetricKeyMaterial material(static_cast<TVrCustomCryptoProvider*>(nullptr));
    material.SetKey(Key);
    material.SetIV(IV);
    Cipher.SetKeyMaterial(&material);
    Cipher.SetPadding(Padding ? TSgSymmetricCipherPadding::cpPKCS5 : TSgSymmetricCipherPadding::cpNone);
    int32_t size = 0;
    const int32_t n = static_cast<int32_t>(Data.size());
    if (Encrypting) {
        Cipher.Encrypt(Data.data(), n, nullptr, size);
    } else {
        Cipher.Decrypt(Data.data(), n, nullptr, size);
    }
    // At least one byte, so that out.data() is not null for a size of 0; the resize below restores
    // the true length.
    ByteArray out(static_cast<size_t>(std::max(size, 1)));
    if (size > 0) {
        if (Encrypting) {
            Cipher.Encrypt(Data.data(), n, out.data(), size);
        } else {
            Cipher.Decrypt(Data.data(), n, out.data(), size);
        }
    }
    out.resize(static_cast<size_t>(size));
    // material ends with this call while the cipher lives on in the caller, so the pointer is
    // taken back. Decode runs one cipher with several keys this way.
    Cipher.SetKeyMaterial(nullptr);
    return out;
}

}  // namespace

bool Encode(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize, const String& Header, bool Encrypt,
            const String& Passphrase) {
    return EncodeEx(InBuffer, InSize, OutBuffer, OutSize, Header, Encrypt ? ALG_3DES : ALG_IDENTITY,
                    TSgSymmetricCryptoMode::cmCBC, Passphrase);
}

bool EncodeEx(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize, const String& Header,
              int32_t EncryptionAlgorithm, const String& Passphrase) {
    return EncodeEx(InBuffer, InSize, OutBuffer, OutSize, Header, EncryptionAlgorithm, TSgSymmetricCryptoMode::cmCBC,
                    Passphrase);
}

bool EncodeEx(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize, const String& Header,
              int32_t EncryptionAlgorithm, TSgSymmetricCryptoMode Mode, const String& Passphrase) {
    const CipherName* c = nullptr;
    if (EncryptionAlgorithm != ALG_IDENTITY) {
        for (const CipherName& row : kCiphers) {
            if (row.Algorithm == EncryptionAlgorithm && row.Mode == Mode) {
                c = &row;
            }
        }
        // A cipher and mode without a DEK-Info name is refused whatever the pass phrase.
        if (c == nullptr) {
            // OutSize 0 tells a refusal from a buffer that is too small, which also returns false
            // but reports the needed size.
            OutSize = 0;
            return false;
        }
    }
    ByteArray body = CloneArray(InBuffer, InSize);
    ByteArray headerBlock;
    // Encryption under an empty pass phrase would protect nothing while the block claims it does.
    if (c != nullptr && !Passphrase.empty()) {
        std::unique_ptr<TVrSymmetricCrypto> cipher = CreateCipher(*c);
        if (!cipher) {
            OutSize = 0;
            return false;
        }
        // One random value serves twice: as the cipher's IV and, through its first 8 bytes, as the
        // salt of DeriveKey. Decode gets both back from the DEK-Info line.
        ByteArray iv(static_cast<size_t>(c->BlockSize));
        SgRndGenerate(iv.data(), static_cast<uint32_t>(iv.size()));
        ByteArray pw = PassphraseByteForms(Passphrase).front();
        ByteArray key = DeriveKey(pw, iv, c->KeySize);
        // CBC needs whole blocks and is padded; CFB8 works byte by byte and keeps the length.
        ByteArray encrypted = RunCipher(*cipher, true, c->Mode == TSgSymmetricCryptoMode::cmCBC, key, iv, body);
        ReleaseArray(key, true);
        ReleaseArray(pw, true);
        ReleaseArray(body, true);
        body = std::move(encrypted);
        // The empty line at the end is what Decode searches for to separate the header from the
        // base64 text.
        headerBlock = SgConcatMultipleArrays({Bytes("Proc-Type: 4,ENCRYPTED\r\nDEK-Info: "), Bytes(c->Name), Bytes(","),
                                              BytesOfString(BinaryToString(iv)), Bytes("\r\n\r\n")});
    }
    int32_t b64Size = 0;
    Base64Encode(body.data(), static_cast<int32_t>(body.size()), nullptr, b64Size, true);
    ByteArray b64(static_cast<size_t>(std::max(b64Size, 1)));
    if (b64Size > 0 && !Base64Encode(body.data(), static_cast<int32_t>(body.size()), b64.data(), b64Size, true)) {
        OutSize = 0;
        return false;
    }
    b64.resize(static_cast<size_t>(b64Size));
    ReleaseArray(body, true);
    const ByteArray label = BytesOfString(Header);
    // The line break after the base64 text matters: Decode recognises the end only where "-----END
    // " follows a CR or LF.
    const ByteArray text = SgConcatMultipleArrays({Bytes("-----BEGIN "), label, Bytes("-----\r\n"), headerBlock, b64,
                                                   Bytes("\r\n"), Bytes("-----END "), label, Bytes("-----\r\n")});
    const auto need = static_cast<int32_t>(text.size());
    // The text is complete at this point, so need is exact. A second call draws a new IV, but the
    // lengths of IV and ciphertext stay the same, so a size reported once holds for the same
    // input.
    if (OutBuffer == nullptr || OutSize < need) {
        OutSize = need;
        return false;
    }
    std::copy(text.begin(), text.end(), static_cast<uint8_t*>(OutBuffer));
    OutSize = need;
    return true;
}

int32_t Decode(const void* InBuffer, int32_t InSize, void* OutBuffer, const String& Passphrase, int32_t& OutSize,
               String& Header) {
    if (InBuffer == nullptr || InSize <= 0) {
        return PEM_DECODE_RESULT_INVALID_FORMAT;
    }
    const auto* data = static_cast<const uint8_t*>(InBuffer);
    static const ByteArray kBegin = Bytes("-----BEGIN ");
    const int32_t begin = Find(data, InSize, kBegin);
    if (begin < 0) {
        return PEM_DECODE_RESULT_INVALID_FORMAT;
    }
    const int32_t labelStart = begin + static_cast<int32_t>(kBegin.size());
    // Searching from labelStart passes over the dashes of the BEGIN marker itself. For "-----BEGIN
    // CERTIFICATE-----" at offset 0, labelStart is 11, labelEnd is 22 and reading goes on at 27.
    const int32_t labelEnd = Find(data, InSize, BYTES_FIVE_DASHES, labelStart);
    if (labelEnd < 0) {
        return PEM_DECODE_RESULT_INVALID_FORMAT;
    }
    // Set as soon as the label is known, so the caller has it even when the body is rejected or
    // only the size is asked for.
    Header = StringOfBytes(ByteArray(data + labelStart, data + labelEnd));
    int32_t p = labelEnd + 5;
    while (p < InSize && (data[p] == '\t' || data[p] == '\n' || data[p] == '\r' || data[p] == ' ')) {
        ++p;
    }
    const uint8_t* r = data + p;
    const int32_t rSize = InSize - p;
    // Gives the position, counted from r, of the line break before the END marker. The LF form
    // also fits CR LF text; the CR form is for text that ends its lines with CR alone.
    auto findEnd = [&]() {
        const int32_t e = Find(r, rSize, Bytes("\n-----END "));
        return e >= 0 ? e : Find(r, rSize, Bytes("\r-----END "));
    };

    static const ByteArray kProcType = Bytes("Proc-Type");
    if (rSize < static_cast<int32_t>(kProcType.size()) || !std::equal(kProcType.begin(), kProcType.end(), r)) {
        const int32_t e = findEnd();
        if (e < 0) {
            return PEM_DECODE_RESULT_INVALID_FORMAT;
        }
        int32_t size = OutBuffer == nullptr ? 0 : OutSize;
        const int32_t rc = Base64Decode(r, e, OutBuffer, size, true);
        OutSize = size;
        if (rc == kBase64Ok) {
            return PEM_DECODE_RESULT_OK;
        }
        if (rc == kBase64BufferTooSmall) {
            return PEM_DECODE_RESULT_NOT_ENOUGH_SPACE;
        }
        OutSize = 0;
        return PEM_DECODE_RESULT_INVALID_FORMAT;
    }

    // Encrypted: the header lines end at the first empty line.
    int32_t s = Find(r, rSize, BYTES_CRCRLFCRCRLF);
    if (s < 0) {
        s = Find(r, rSize, BYTES_LFLF);
    }
    if (s < 0) {
        s = Find(r, rSize, BYTES_CRLFCRLF);
    }
    if (s < 0) {
        return PEM_DECODE_RESULT_INVALID_FORMAT;
    }
    ByteArray h(r, r + s);
    // Drops lines from the front until DEK-Info starts h. With "Proc-Type: 4,ENCRYPTED" and LF
    // line ends, lf is 22 and at is 23, so 23 bytes go and the next round finds at equal to 0. A
    // name that stands inside a line (lf > at) is refused like a missing one.
    for (;;) {
        const int32_t at = Find(h.data(), static_cast<int32_t>(h.size()), PEMDEKInfo());
        if (at == 0) {
            break;
        }
        const int32_t lf = Find(h.data(), static_cast<int32_t>(h.size()), BYTES_LF);
        if (at < 0 || lf < 0 || lf > at) {
            return PEM_DECODE_RESULT_INVALID_FORMAT;
        }
        h.erase(h.begin(), h.begin() + lf + 1);
    }
    const int32_t lf = Find(h.data(), static_cast<int32_t>(h.size()), BYTES_LF);
    if (lf >= 0) {
        h.resize(static_cast<size_t>(lf));
    }
    // CR LF line ends leave a CR (and possibly blanks) at the end of the line.
    while (!h.empty() && (h.back() == '\r' || h.back() == ' ' || h.back() == '\t')) {
        h.pop_back();
    }
    const int32_t space = Find(h.data(), static_cast<int32_t>(h.size()), BYTES_SPACE);
    // Removes the field name: everything up to the first space, or just the 9 bytes of "DEK-Info:"
    // when there is no space.
    h.erase(h.begin(), h.begin() + (space >= 0 ? space + 1 : static_cast<int32_t>(PEMDEKInfo().size())));
    const int32_t comma = Find(h.data(), static_cast<int32_t>(h.size()), BYTES_COMMA);
    const ByteArray name(h.begin(), comma >= 0 ? h.begin() + comma : h.end());
    const ByteArray ivText(comma >= 0 ? h.begin() + comma + 1 : h.end(), h.end());
    const CipherName* c = nullptr;
    for (const CipherName& row : kCiphers) {
        if (CompareContent(Bytes(row.Name), name)) {
            c = &row;
        }
    }
    if (c == nullptr) {
        return PEM_DECODE_RESULT_UNKNOWN_CIPHER;
    }
    ByteArray iv;
    if (!ParseHex(ivText, iv) || static_cast<int32_t>(iv.size()) != c->BlockSize) {
        return PEM_DECODE_RESULT_INVALID_FORMAT;
    }
    const int32_t e = findEnd();
    // The body starts at s + 2, so an END marker before that leaves no room for one. In
    // "\n\n-----END " the marker's own LF is at s + 1, which is refused here.
    if (e < 0 || e < s + 2) {
        return PEM_DECODE_RESULT_INVALID_FORMAT;
    }
    int32_t needed = 0;
    const int32_t probe = Base64Decode(r + s + 2, e - s - 2, nullptr, needed, false);
    if (probe != kBase64BufferTooSmall) {
        return PEM_DECODE_RESULT_INVALID_FORMAT;
    }
    // Space is checked against the decoded ciphertext before a key is derived, so asking for the
    // size needs no correct pass phrase. The size is an upper bound: 20 plaintext bytes under
    // AES-CBC need 32 here and give 20 in OutSize at the end. The check also ensures that the
    // final copy fits.
    if (OutBuffer == nullptr || OutSize < needed) {
        OutSize = needed;
        return PEM_DECODE_RESULT_NOT_ENOUGH_SPACE;
    }
    ByteArray body(static_cast<size_t>(needed));
    int32_t bodySize = needed;
    if (Base64Decode(r + s + 2, e - s - 2, body.data(), bodySize, false) != kBase64Ok) {
        return PEM_DECODE_RESULT_INVALID_FORMAT;
    }
    body.resize(static_cast<size_t>(bodySize));
    const bool cbc = c->Mode == TSgSymmetricCryptoMode::cmCBC;
    // Besides keeping CBC to whole blocks, this guarantees a last byte for plain.back() below.
    if (body.empty() || (cbc && body.size() % static_cast<size_t>(c->BlockSize) != 0)) {
        return PEM_DECODE_RESULT_INVALID_FORMAT;
    }
    std::unique_ptr<TVrSymmetricCrypto> cipher = CreateCipher(*c);
    if (!cipher) {
        return PEM_DECODE_RESULT_UNKNOWN_CIPHER;
    }

    // Each byte form of the pass phrase in turn: a form whose padding is valid and whose plaintext is
    // one DER element wins at once; else the first form with valid padding.
    ByteArray chosen;
    // A flag and not chosen.empty(), because a body of nothing but padding gives a valid plaintext
    // of zero bytes.
    bool haveChosen = false;
    for (ByteArray& pw : PassphraseByteForms(Passphrase)) {
        ByteArray key = DeriveKey(pw, iv, c->KeySize);
        ByteArray plain = RunCipher(*cipher, false, false, key, iv, body);
        ReleaseArray(key, true);
        ReleaseArray(pw, true);
        if (cbc) {
            // Each of the last pad bytes must equal pad: an ending of 04 04 04 04 removes 4 bytes,
            // 03 04 04 04 fails. A wrong key still passes about one time in 256 through a final
            // 01, hence the DER test that follows.
            const uint8_t pad = plain.back();
            bool ok = pad >= 1 && pad <= c->BlockSize;
            for (size_t i = 0; ok && i < pad; ++i) {
                ok = plain[plain.size() - 1 - i] == pad;
            }
            if (!ok) {
                ReleaseArray(plain, true);
                continue;
            }
            plain.resize(plain.size() - pad);
        }
        if (IsOneDERElement(plain)) {
            ReleaseArray(chosen, true);
            chosen = std::move(plain);
            haveChosen = true;
            break;
        }
        // A later form can still replace this one if it reads as DER. CFB has no padding to test,
        // so there the first form is kept unless another gives DER.
        if (!haveChosen) {
            chosen = std::move(plain);
            haveChosen = true;
        } else {
            ReleaseArray(plain, true);
        }
    }
    if (!haveChosen) {
        OutSize = 0;
        return PEM_DECODE_RESULT_INVALID_PASSPHRASE;
    }
    std::copy(chosen.begin(), chosen.end(), static_cast<uint8_t*>(OutBuffer));
    OutSize = static_cast<int32_t>(chosen.size());
    ReleaseArray(chosen, true);
    return PEM_DECODE_RESULT_OK;
}

// Once equals is above 0, letters are refused, so "QUI=" passes and "QU=I" does not. Only the
// characters are judged, not their number, so an empty buffer or "QUI" passes as well.
bool IsBase64Sequence(const void* Buffer, int32_t Size) {
    const auto* p = static_cast<const uint8_t*>(Buffer);
    int32_t equals = 0;
    for (int32_t i = 0; i < Size; ++i) {
        const uint8_t c = p[i];
        if (c == '\r' || c == '\n') {
            continue;
        }
        const bool letter =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (letter && equals == 0) {
            continue;
        }
        if (c == '=' && equals < 2) {
            ++equals;
            continue;
        }
        if (c == 0 && equals > 0) {
            continue;
        }
        return false;
    }
    return true;
}

// Hands the collected low bytes to IsBase64Sequence, so both functions keep one set of rules. The
// test for an odd Size keeps p[i + 1] inside the buffer.
bool IsBase64UnicodeSequence(const void* Buffer, int32_t Size) {
    if (Size % 2 != 0) {
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(Buffer);
    ByteArray low;
    for (int32_t i = 0; i < Size; i += 2) {
        if (p[i + 1] != 0) {
            return false;
        }
        low.push_back(p[i]);
    }
    return IsBase64Sequence(low.data(), static_cast<int32_t>(low.size()));
}

// The marker is 11 bytes long, and the size test keeps std::equal inside the buffer. Decode, by
// contrast, also finds a marker further on.
bool IsPEMSequence(const void* Buffer, int32_t Size) {
    static const ByteArray kBegin = Bytes("-----BEGIN ");
    return Buffer != nullptr && Size >= 11 &&
           std::equal(kBegin.begin(), kBegin.end(), static_cast<const uint8_t*>(Buffer));
}

// PEM_DECODE_RESULT_OK takes the default branch and returns, so a caller can pass a Decode result
// straight in.
void RaisePEMError(int32_t Code) {
    const char16_t* message = nullptr;
    switch (Code) {
    case PEM_DECODE_RESULT_INVALID_FORMAT: message = u"Invalid file format (possibly not a PEM?)"; break;
    case PEM_DECODE_RESULT_INVALID_PASSPHRASE: message = u"Incorrect password"; break;
    case PEM_DECODE_RESULT_NOT_ENOUGH_SPACE: message = u"Not enough buffer space"; break;
    case PEM_DECODE_RESULT_UNKNOWN_CIPHER: message = u"Unsupported data encryption method"; break;
    default: return;
    }
    throw EVrPEMError(Code, String(message), true);
}

const ByteArray& PEMDEKInfo() {
    static const ByteArray v = Bytes("DEK-Info:");
    return v;
}

const ByteArray& PEMCertificateBegin() {
    static const ByteArray v = Bytes("-----BEGIN CERTIFICATE-----");
    return v;
}

const ByteArray& PEMCertificateEnd() {
    static const ByteArray v = Bytes("-----END CERTIFICATE-----");
    return v;
}

}  // namespace vr::SgPEM
