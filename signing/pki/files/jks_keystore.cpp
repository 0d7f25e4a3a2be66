/*
 * Reads, edits and writes a JKS store held in memory as a list of entries. Loading walks the bytes
 * with a bounds-checked reader into a local list, checks the digest over all but the last 20
 * bytes, and fills the member list only when both succeed. Private keys stay encrypted in their
 * entries and are opened one at a time, with a password that need not be the store's. Saving
 * serialises the list anew and appends a fresh digest, so the loading and saving code must agree
 * on the layout field by field.
 */
#include "signing/pki/files/jks_keystore.h"

#include <chrono>
#include <cstring>

#include "signing/crypto/primitives/sha1.h"
#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/bigint/random.h"
#include "signing/foundation/core/utf8_text.h"
#include "signing/pki/extensions/der_reading.h"

namespace vr {

namespace {

constexpr uint32_t kMagic = 0xFEEDFEED;
constexpr uint32_t kVersion = 2;
// The key-protection algorithm of the layout: 1.3.6.1.4.1.42.2.17.1.1.
const ByteArray kKeyProtectorOID{0x2B, 0x06, 0x01, 0x04, 0x01, 0x2A, 0x02, 0x11, 0x01, 0x01};
// The text the store digest is keyed with, as the published layout fixes it.
const char kDigestWhitener[] = "Mighty Aphrodite";
// Bounds for hostile files: counts and lengths beyond any real key store.
constexpr uint32_t kMaxEntries = 4096;
constexpr uint32_t kMaxChain = 64;

// Each UTF-16 unit gives two bytes, high byte first and without a terminator: "A" becomes 00 41.
// The store digest and the key protection both start from this form, so changing it would make
// existing stores unreadable.
ByteArray PasswordBytes(const String& password) {
    ByteArray r;
    for (char16_t c : password) {
        r.push_back(static_cast<uint8_t>(c >> 8));
        r.push_back(static_cast<uint8_t>(c & 0xFF));
    }
    return r;
}

ByteArray SHA1(const ByteArray& a, const ByteArray& b) {
    ByteArray in = a;
    in.insert(in.end(), b.begin(), b.end());
    const ByteArray d = DigestToBinary(HashSHA1(in.data(), static_cast<uint32_t>(in.size())));
    ReleaseArray(in, true);
    return d;
}

// The key stream: SHA-1(password, previous) from the salt on, as long as the data.
ByteArray KeyStream(const ByteArray& password, const ByteArray& salt, size_t n) {
    ByteArray out, d = salt;
    // Each round adds 20 bytes. For n = 50, three rounds give 60 bytes and the last 10 are cut
    // off. The salt only seeds the first round and is not part of the output.
    while (out.size() < n) {
        d = SHA1(password, d);
        out.insert(out.end(), d.begin(), d.end());
    }
    out.resize(n);
    return out;
}

// A big-endian cursor over memory it does not own. i_ never passes n_, so n_ - i_ cannot wrap and
// comparing it with the wanted length is a complete bounds test. UTF may have consumed its two
// length bytes before it fails, so reading must stop at the first false.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool U32(uint32_t& v) {
        if (n_ - i_ < 4) return false;
        v = static_cast<uint32_t>(p_[i_]) << 24 | static_cast<uint32_t>(p_[i_ + 1]) << 16 |
            static_cast<uint32_t>(p_[i_ + 2]) << 8 | p_[i_ + 3];
        i_ += 4;
        return true;
    }
    bool Bytes(size_t k, ByteArray& out) {
        if (n_ - i_ < k) return false;
        out.assign(p_ + i_, p_ + i_ + k);
        i_ += k;
        return true;
    }
    bool UTF(String& s) {
        if (n_ - i_ < 2) return false;
        const size_t k = static_cast<size_t>(p_[i_]) << 8 | p_[i_ + 1];
        i_ += 2;
        ByteArray b;
        if (!Bytes(k, b)) return false;
        s = detail::Utf8ToUtf16(std::string(b.begin(), b.end()));
        return true;
    }
    size_t Pos() const { return i_; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t i_ = 0;
};

void PutU32(ByteArray& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<uint8_t>(v >> s));
}

void PutUTF(ByteArray& out, const String& s) {
    const std::string u = detail::Utf16ToUtf8(s);
    // The length field has two bytes, so text is cut at 65535 bytes of UTF-8 to keep the length
    // and the bytes that follow in step.
    const size_t n = std::min<size_t>(u.size(), 0xFFFF);
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), u.begin(), u.begin() + static_cast<ptrdiff_t>(n));
}

bool ReadCertificate(Reader& r, ByteArray& der) {
    String type;
    uint32_t n = 0;
    return r.UTF(type) && type == u"X.509" && r.U32(n) && n <= static_cast<uint32_t>(MaxASN1BufferLength) &&
           r.Bytes(n, der);
}

}  // namespace

int32_t TVrJKSKeyStore::LoadFromBuffer(const uint8_t* Buffer, int32_t Size, const String& Password) {
    // The old entries go first, so any failure below leaves an empty store.
    FEntries.clear();
    // The smallest store has 32 bytes: 12 for magic, version and count, 20 for the digest. The
    // test also keeps the body length from going below zero.
    if (Buffer == nullptr || Size < 32) {
        return 1;
    }
    const size_t body = static_cast<size_t>(Size) - 20;
    Reader r(Buffer, body);
    uint32_t magic = 0, version = 0, count = 0;
    if (!r.U32(magic) || magic != kMagic || !r.U32(version) || (version != 1 && version != 2) || !r.U32(count) ||
        count > kMaxEntries) {
        return 1;
    }
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        Entry e;
        uint32_t tag = 0, hi = 0, lo = 0;
        if (!r.U32(tag) || (tag != 1 && tag != 2) || !r.UTF(e.Alias) || !r.U32(hi) || !r.U32(lo)) {
            return 1;
        }
        // The words are joined unsigned, high one first: 0x18B and 0xCFE56800 make 1700000000000.
        e.Timestamp = static_cast<int64_t>(static_cast<uint64_t>(hi) << 32 | lo);
        e.IsKey = tag == 1;
        if (e.IsKey) {
            uint32_t n = 0, chain = 0;
            if (!r.U32(n) || n > static_cast<uint32_t>(MaxASN1BufferLength) || !r.Bytes(n, e.ProtectedKey) ||
                !r.U32(chain) || chain > kMaxChain) {
                return 1;
            }
            for (uint32_t c = 0; c < chain; ++c) {
                ByteArray der;
                if (!ReadCertificate(r, der)) return 1;
                e.Chain.push_back(std::move(der));
            }
        } else {
            ByteArray der;
            if (!ReadCertificate(r, der)) return 1;
            e.Chain.push_back(std::move(der));
        }
        entries.push_back(std::move(e));
    }
    // Bytes left between the last entry and the digest make the store malformed, even if the
    // digest covers them.
    if (r.Pos() != body) {
        return 1;
    }
    const ByteArray content(Buffer, Buffer + body);
    // The digest runs over password, fixed text and body in this order. The password is used
    // nowhere else in loading, so a wrong password and an altered body look alike and both give 2.
    ByteArray keyed = PasswordBytes(Password);
    keyed.insert(keyed.end(), kDigestWhitener, kDigestWhitener + std::strlen(kDigestWhitener));
    const ByteArray digest = SHA1(keyed, content);
    ReleaseArray(keyed, true);
    if (std::memcmp(digest.data(), Buffer + body, 20) != 0) {
        return 2;
    }
    FEntries = std::move(entries);
    return 0;
}

bool TVrJKSKeyStore::ExtractPrivateKey(int32_t Index, const String& Password, ByteArray& PrivateKeyInfo) const {
    if (Index < 0 || Index >= Count() || !FEntries[static_cast<size_t>(Index)].IsKey) {
        return false;
    }
    const ByteArray& protectedKey = FEntries[static_cast<size_t>(Index)].ProtectedKey;
    auto tree = der::ParseAll(protectedKey, false);
    // The expected shape is one SEQUENCE with the algorithm SEQUENCE, led by its OID, and then an
    // OCTET STRING. Each step yields null when the one before did, so a single test below covers
    // them all.
    auto* seq = tree && tree->Count() == 1 ? der::Constrained(tree.get(), 0, 0x30) : nullptr;
    auto* alg = seq ? der::Constrained(seq, 0, 0x30) : nullptr;
    auto* oid = alg ? der::Simple(alg, 0, 0x06) : nullptr;
    auto* data = seq ? der::Simple(seq, 1, 0x04) : nullptr;
    if (oid == nullptr || data == nullptr || oid->GetContent() != kKeyProtectorOID) {
        return false;
    }
    const ByteArray blob = data->GetContent();
    // The blob is a 20-byte salt, the encrypted key and a 20-byte check value, so 40 bytes or
    // fewer leave no key. A blob of 100 bytes carries 60 bytes of key.
    if (blob.size() <= 40) {
        return false;
    }
    const ByteArray salt(blob.begin(), blob.begin() + 20);
    const ByteArray check(blob.end() - 20, blob.end());
    ByteArray plain(blob.begin() + 20, blob.end() - 20);
    ByteArray password = PasswordBytes(Password);
    ByteArray stream = KeyStream(password, salt, plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        plain[i] ^= stream[i];
    }
    ReleaseArray(stream, true);
    // The check value hashes the password with the plain key, so it can be tested only after
    // decrypting. PrivateKeyInfo is written only on a match.
    const ByteArray expected = SHA1(password, plain);
    ReleaseArray(password, true);
    if (expected != check) {
        ReleaseArray(plain, true);
        return false;
    }
    PrivateKeyInfo = std::move(plain);
    return true;
}

// Joins salt, encrypted key and check value in the order in which ExtractPrivateKey takes them
// apart. The alias stays empty until SetAlias is called; the new entry's index is the returned
// count minus one.
int32_t TVrJKSKeyStore::AddKeyEntry(const ByteArray& PrivateKeyInfo, const String& Password,
                                    const std::vector<ByteArray>& Chain) {
    ByteArray salt(20);
    SgRndGenerate(salt.data(), 20);
    ByteArray password = PasswordBytes(Password);
    ByteArray stream = KeyStream(password, salt, PrivateKeyInfo.size());
    ByteArray blob = salt;
    for (size_t i = 0; i < PrivateKeyInfo.size(); ++i) {
        blob.push_back(static_cast<uint8_t>(PrivateKeyInfo[i] ^ stream[i]));
    }
    ReleaseArray(stream, true);
    const ByteArray check = SHA1(password, PrivateKeyInfo);
    ReleaseArray(password, true);
    blob.insert(blob.end(), check.begin(), check.end());
    Entry e;
    e.IsKey = true;
    e.Timestamp =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    e.ProtectedKey =
        WriteArraySequence({WriteArraySequence({WriteOID(kKeyProtectorOID), WriteNULL()}), WriteOctetString(blob)});
    e.Chain = Chain;
    FEntries.push_back(std::move(e));
    return Count();
}

int32_t TVrJKSKeyStore::AddTrustedCertificate(const ByteArray& Certificate) {
    // IsKey keeps its default of false, which makes Image write tag 2.
    Entry e;
    e.Timestamp =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    e.Chain.push_back(Certificate);
    FEntries.push_back(std::move(e));
    return Count();
}

ByteArray TVrJKSKeyStore::Image(const String& Password) const {
    ByteArray out;
    PutU32(out, kMagic);
    PutU32(out, kVersion);
    PutU32(out, static_cast<uint32_t>(FEntries.size()));
    for (const Entry& e : FEntries) {
        PutU32(out, e.IsKey ? 1 : 2);
        PutUTF(out, e.Alias);
        PutU32(out, static_cast<uint32_t>(static_cast<uint64_t>(e.Timestamp) >> 32));
        PutU32(out, static_cast<uint32_t>(e.Timestamp));
        if (e.IsKey) {
            PutU32(out, static_cast<uint32_t>(e.ProtectedKey.size()));
            out.insert(out.end(), e.ProtectedKey.begin(), e.ProtectedKey.end());
            PutU32(out, static_cast<uint32_t>(e.Chain.size()));
        }
        // A trusted certificate gets no count in front, and loading reads exactly one for it, so
        // its Chain has to hold one element.
        for (const ByteArray& c : e.Chain) {
            PutUTF(out, u"X.509");
            PutU32(out, static_cast<uint32_t>(c.size()));
            out.insert(out.end(), c.begin(), c.end());
        }
    }
    ByteArray keyed = PasswordBytes(Password);
    keyed.insert(keyed.end(), kDigestWhitener, kDigestWhitener + std::strlen(kDigestWhitener));
    const ByteArray digest = SHA1(keyed, out);
    ReleaseArray(keyed, true);
    out.insert(out.end(), digest.begin(), digest.end());
    return out;
}

// The password changes the value of the 20 digest bytes but not their number, so the size is right
// for any password. The whole image is built just to be measured.
int32_t TVrJKSKeyStore::SaveSize() const { return static_cast<int32_t>(Image(String()).size()); }

int32_t TVrJKSKeyStore::SaveToBuffer(uint8_t* Buffer, int32_t& Size, const String& Password) const {
    const ByteArray image = Image(Password);
    // For a size query or a short buffer, Size becomes the length needed and nothing is copied; on
    // success it becomes the length written.
    if (Buffer == nullptr || Size < static_cast<int32_t>(image.size())) {
        Size = static_cast<int32_t>(image.size());
        return 1;
    }
    std::memcpy(Buffer, image.data(), image.size());
    Size = static_cast<int32_t>(image.size());
    return 0;
}

}  // namespace vr
