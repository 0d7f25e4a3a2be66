// A certificate storage read from and written to whole files: PKCS#12, PKCS#7 certificate sets, PEM
// text with several blocks, PkiPath and JKS key stores.
#include <algorithm>
#include <cstring>

#include "signing/crypto/formats/pem.h"
#include "signing/crypto/formats/pkcs8.h"
#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/core/format.h"
#include "signing/pki/extensions/der_reading.h"
#include "signing/pki/files/file_helpers.h"
#include "signing/pki/files/jks_keystore.h"
#include "signing/pki/files/key_file_parsers.h"
#include "signing/pki/files/pkcs12_message.h"
#include "signing/pki/pkcs7/pkcs7_message.h"

namespace vr {

ByteArray UnwrapBase64(const void* Buffer, int32_t Size, bool& ok);

namespace {

// Gives an empty array for a null buffer or a size of 0 or less, so no pointer range is formed
// from them.
ByteArray Copy(const void* Buffer, int32_t Size) {
    if (Buffer == nullptr || Size <= 0) {
        return {};
    }
    const auto* p = static_cast<const uint8_t*>(Buffer);
    return ByteArray(p, p + Size);
}

// Size query, write, and the bytes to the stream on success.
template <typename Save>
bool SaveToStreamBy(TStream& Stream, Save save) {
    int32_t size = 0;
    // The result of the size query is ignored, since a save function returns false when it gets no
    // buffer; only the size it sets counts. The callable therefore runs twice and must give the
    // same data both times.
    save(nullptr, size);
    if (size <= 0) {
        return false;
    }
    ByteArray out(static_cast<size_t>(size));
    const bool ok = save(out.data(), size);
    if (ok) {
        Stream.WriteBuffer(out.data(), size);
    }
    // The output may contain private keys, so it is wiped whether or not the save worked.
    ReleaseArray(out, true);
    return ok;
}

// Gives finished bytes to a caller who may only be asking for the size. For 1500 bytes and a
// buffer of 1000, Size becomes 1500, nothing is copied and the result is false; the caller then
// repeats the call with enough room.
bool Deliver(const ByteArray& bytes, void* Buffer, int32_t& Size) {
    const auto n = static_cast<int32_t>(bytes.size());
    if (Buffer == nullptr || Size < n) {
        Size = n;
        return false;
    }
    std::memcpy(Buffer, bytes.data(), bytes.size());
    Size = n;
    return true;
}

// The raw key of a decoded PEM key block: RSAPrivateKey as it is, PKCS#8 (plain or encrypted) unwrapped.
ByteArray RawKeyOf(const ByteArray& decoded, const String& password) {
    // The clone gives the caller an array of its own, so it can wipe the decoded block afterwards.
    // An empty result means that neither form could be read.
    if (SgKeyFiles::ParseRawKey(decoded)) {
        return CloneArray(decoded);
    }
    ByteArray raw;
    if (SgKeyFiles::ParsePKCS8(decoded, password, raw) != 0) {
        return {};
    }
    return raw;
}

}  // namespace

// ----- PKCS#12 ----------------------------------------------------------------------------------------

int32_t TVrCustomCertStorage::LoadFromBufferPFX(const void* Buffer, int32_t Size, const String& Password) {
    // Certificates are added only after the whole message has loaded with code 0, so a wrong
    // password or damaged file leaves the storage as it was.
    TVrPKCS12Message message;
    if (FCryptoProviderManager != nullptr) {
        message.SetCryptoProviderManager(FCryptoProviderManager);
    }
    message.SetPassword(Password);
    const int32_t r = message.LoadFromBuffer(Buffer, Size);
    if (r == 0) {
        for (int32_t i = 0; i < message.Certificates()->Count(); ++i) {
            Add(message.Certificates()->Certificates(i), true);
        }
    }
    return r;
}

// A range that cannot be read is reported with the same code as malformed data, so callers see a
// single kind of failure for a truncated stream.
int32_t TVrCustomCertStorage::LoadFromStreamPFX(TStream& Stream, const String& Password, int32_t Count) {
    ByteArray buf;
    if (!SgFiles::ReadRange(Stream, SgFiles::RestOf(Stream, Count), buf)) {
        return SB_PKCS12_ERROR_INVALID_ASN_DATA;
    }
    return LoadFromBufferPFX(buf.data(), static_cast<int32_t>(buf.size()), Password);
}

// Copies the list into a PKCS#12 message and lets the message encode it. The shared resource is
// held for reading only while the list is walked; encoding runs after Done().
int32_t TVrCustomCertStorage::SaveToBufferPFX(void* Buffer, int32_t& Size, const String& Password,
                                              int32_t KeyEncryptionAlgorithm, int32_t CertEncryptionAlgorithm) {
    TVrPKCS12Message message;
    message.SetPassword(Password);
    message.KeyEncryptionAlgorithm = KeyEncryptionAlgorithm;
    message.CertEncryptionAlgorithm = CertEncryptionAlgorithm;
    message.SetIterations(2048);
    if (FCryptoProviderManager != nullptr) {
        message.SetCryptoProviderManager(FCryptoProviderManager);
    }
    {
        FSharedResource->WaitToRead();
        try {
            for (int32_t i = 0; i < GetCount(); ++i) {
                message.Certificates()->Add(GetCertificates(i), true);
            }
        } catch (...) {
            // There is no guard object, so the hold has to be given back by hand before the
            // exception goes on; otherwise later writers would wait forever.
            FSharedResource->Done();
            throw;
        }
        FSharedResource->Done();
    }
    return message.SaveToBuffer(Buffer, Size);
}

int32_t TVrCustomCertStorage::SaveToBufferPFX(void* Buffer, int32_t& Size, const String& Password) {
    // The same pair of algorithm numbers, key first and certificates second, stands in the short
    // stream overload; change both together so that buffer and stream saves agree.
    return SaveToBufferPFX(Buffer, Size, Password, 0x7203, 0x7205);
}

int32_t TVrCustomCertStorage::SaveToStreamPFX(TStream& Stream, const String& Password, int32_t KeyEncryptionAlgorithm,
                                              int32_t CertEncryptionAlgorithm) {
    // PFX saving reports integer codes, not a bool, so it goes through SaveCodeToStream with its
    // "buffer too small" code instead of SaveToStreamBy.
    return SgFiles::SaveCodeToStream(Stream, SB_PKCS12_ERROR_BUFFER_TOO_SMALL, [&](void* b, int32_t& s) {
        return SaveToBufferPFX(b, s, Password, KeyEncryptionAlgorithm, CertEncryptionAlgorithm);
    });
}

int32_t TVrCustomCertStorage::SaveToStreamPFX(TStream& Stream, const String& Password) {
    return SaveToStreamPFX(Stream, Password, 0x7203, 0x7205);
}

// ----- PKCS#7 -----------------------------------------------------------------------------------------

int32_t TVrCustomCertStorage::LoadFromBufferPKCS7(const void* Buffer, int32_t Size) {
    // Armour of any label ("PKCS7", "CERTIFICATE", ...) is taken off by the PEM decoder itself.
    ByteArray data;
    int32_t r = SgFiles::PKCS7Bytes(Buffer, Size, SB_PKCS7_ERROR_INVALID_ASN_DATA, data, false);
    if (r != 0) {
        return r;
    }
    TVrPKCS7Message message;
    r = message.LoadFromBuffer(data.data(), static_cast<int32_t>(data.size()));
    if (r != 0) {
        return r;
    }
    // Data that parses but has another content type throws, while malformed data comes back as a
    // code, so callers have to handle both.
    if (message.ContentType() != ctSignedData) {
        throw EVrCertStorageError(String(u"No signed data found"));
    }
    // A reference into the message, valid only while message lives; the certificates are therefore
    // added before this method returns.
    TVrMemoryCertStorage& certs = *message.SignedData()->Certificates();
    // Held for writing over the whole loop, so that other users of the storage see the set either
    // before or after the load. Both exits must call Done().
    FSharedResource->WaitToWrite();
    try {
        for (int32_t i = 0; i < certs.Count(); ++i) {
            Add(certs.Certificates(i), true);
        }
    } catch (...) {
        FSharedResource->Done();
        throw;
    }
    FSharedResource->Done();
    return 0;
}

int32_t TVrCustomCertStorage::LoadFromStreamPKCS7(TStream& Stream, int32_t Count) {
    ByteArray buf;
    if (!SgFiles::ReadRange(Stream, SgFiles::RestOf(Stream, Count), buf)) {
        return SB_PKCS7_ERROR_INVALID_ASN_DATA;
    }
    return LoadFromBufferPKCS7(buf.data(), static_cast<int32_t>(buf.size()));
}

bool TVrCustomCertStorage::SaveToBufferPKCS7(void* Buffer, int32_t& Size) {
    return SaveCertificateSetToBuffer(this, nullptr, Buffer, Size);
}

bool TVrCustomCertStorage::SaveToStreamPKCS7(TStream& Stream) {
    // SaveToStreamBy calls the lambda once for the size and once for the bytes, so the set is
    // encoded twice.
    return SaveToStreamBy(Stream, [&](void* b, int32_t& s) { return SaveToBufferPKCS7(b, s); });
}

// ----- PEM --------------------------------------------------------------------------------------------

int32_t TVrCustomCertStorage::LoadFromBufferPEM(const void* Buffer, int32_t Size, const String& Password) {
    // Works in two stages: the scan sorts the blocks into certificates and raw keys, then each
    // certificate is loaded and paired with its key. With csoIgnoreInvalidCertificates set,
    // undecodable blocks and unknown labels are skipped; without it the first one ends the load
    // with an error.
    const bool strict = (FOptions & OptionBit(csoIgnoreInvalidCertificates)) == 0;
    const ByteArray text = Copy(Buffer, Size);
    const ByteArray dashes{'-', '-', '-', '-', '-'};
    // Gives the offset of the next run of five dashes, or -1. The range test matters after the
    // last block, when the search may start exactly at the end of the text.
    auto find = [&](size_t from) -> int64_t {
        if (from >= text.size()) return -1;
        auto it = std::search(text.begin() + static_cast<ptrdiff_t>(from), text.end(), dashes.begin(), dashes.end());
        return it == text.end() ? -1 : it - text.begin();
    };
    std::vector<ByteArray> certificates, keys;
    size_t pos = 0;
    bool any = false;
    while (true) {
        // A block has four dash runs: a and b enclose the header, c and d the footer. For
        // "-----BEGIN X-----" at offset 0, a is 0, b is 12 and the search for c starts at 17. Once
        // one run is missing, -1 carries through to d.
        const int64_t a = find(pos);
        const int64_t b = a < 0 ? -1 : find(static_cast<size_t>(a) + 5);
        const int64_t c = b < 0 ? -1 : find(static_cast<size_t>(b) + 5);
        const int64_t d = c < 0 ? -1 : find(static_cast<size_t>(c) + 5);
        if (d < 0) {
            break;
        }
        const std::string header(text.begin() + a + 5, text.begin() + b);
        const std::string footer(text.begin() + c + 5, text.begin() + d);
        // The minimum lengths are "BEGIN " or "END " plus one label character, and both labels
        // must be equal. A mismatch stops the scan, but blocks collected before it are still used.
        if (header.size() < 7 || header.compare(0, 6, "BEGIN ") != 0 || footer.size() < 5 ||
            footer.compare(0, 4, "END ") != 0 || header.substr(6) != footer.substr(4)) {
            break;
        }
        const std::string label = header.substr(6);
        // Keeps both outer dash runs, since the block goes to the PEM decoder with its armour.
        const ByteArray block(text.begin() + a, text.begin() + d + 5);
        pos = static_cast<size_t>(d) + 5;
        any = true;
        if (label == "CERTIFICATE" || label == "X509 CERTIFICATE") {
            certificates.push_back(block);
        } else if (label.size() >= 11 && label.compare(label.size() - 11, 11, "PRIVATE KEY") == 0) {
            // Any label ending in "PRIVATE KEY" comes here, such as "RSA PRIVATE KEY" or
            // "ENCRYPTED PRIVATE KEY". Base64 text is longer than the data it carries, so the
            // block's own size is room enough; n goes in as capacity and comes back as length.
            ByteArray decoded(block.size());
            int32_t n = static_cast<int32_t>(decoded.size());
            String h;
            const int32_t r =
                SgPEM::Decode(block.data(), static_cast<int32_t>(block.size()), decoded.data(), Password, n, h);
            if (r != 0) {
                if (strict) return r;
                continue;
            }
            decoded.resize(static_cast<size_t>(n));
            ByteArray raw = RawKeyOf(decoded, Password);
            ReleaseArray(decoded, true);
            // A block that decodes but holds no readable key is left out without an error, in
            // strict mode too.
            if (!raw.empty()) {
                keys.push_back(std::move(raw));
            }
        } else if (strict) {
            return SgPEM::PEM_DECODE_RESULT_INVALID_FORMAT;
        }
    }
    // Text without a single complete block is an error only in strict mode; otherwise the load
    // succeeds and adds nothing.
    if (!any && strict) {
        return SgPEM::PEM_DECODE_RESULT_INVALID_FORMAT;
    }
    // Runs after the scan is complete, so a key may stand before or after its certificate in the
    // text.
    for (const ByteArray& block : certificates) {
        TVrX509Certificate cert;
        int32_t r = 0;
        try {
            r = cert.LoadFromBufferPEM(block.data(), static_cast<int32_t>(block.size()), Password);
        } catch (...) {
            // Exceptions that get past this call are turned into a format error, so they follow
            // the same strict or skip choice as a returned code.
            RethrowIfNotRecoverable();
            r = SgPEM::PEM_DECODE_RESULT_INVALID_FORMAT;
        }
        if (r != 0) {
            // Certificates added in earlier rounds stay in the storage when this returns.
            if (strict) return r;
            continue;
        }
        // The first matching key is taken and stays in the list, so two certificates for the same
        // key pair both receive it. A certificate without a match is added on its own.
        for (const ByteArray& key : keys) {
            if (cert.KeyCorresponds(key.data(), static_cast<int32_t>(key.size()))) {
                cert.LoadKeyFromBuffer(key.data(), static_cast<int32_t>(key.size()));
                break;
            }
        }
        Add(&cert, true);
    }
    // Wiped only now, because every certificate had to be compared with the keys first.
    for (ByteArray& key : keys) {
        ReleaseArray(key, true);
    }
    return 0;
}

int32_t TVrCustomCertStorage::LoadFromStreamPEM(TStream& Stream, const String& Password, int32_t Count) {
    if (Count < 0) {
        throw ERangeError(String(kRangeCheckError));
    }
    // Exactly Count bytes, or the rest of the stream for 0.
    const int64_t n = Count == 0 ? SgFiles::RestOf(Stream, 0) : Count;
    ByteArray buf;
    // Unlike the other stream loads here, a nonzero Count goes to ReadRange as it is, without
    // passing through RestOf.
    if (!SgFiles::ReadRange(Stream, n, buf)) {
        return SgPEM::PEM_DECODE_RESULT_INVALID_FORMAT;
    }
    return LoadFromBufferPEM(buf.data(), static_cast<int32_t>(buf.size()), Password);
}

// Builds the complete text in memory and only then looks at the caller's buffer, so a size query
// does the full work, key encryption included. Each private key follows directly after its
// certificate.
bool TVrCustomCertStorage::SaveToBufferPEM(void* Buffer, int32_t& Size, const String& Password,
                                           int32_t EncryptionAlgorithm, TSgSymmetricCryptoMode EncryptionMode) {
    ByteArray out;
    FSharedResource->WaitToRead();
    try {
        for (int32_t i = 0; i < GetCount(); ++i) {
            TVrX509Certificate* cert = GetCertificates(i);
            int32_t n = 0;
            // Size query, then the write. A certificate that gives no size or fails to save is
            // left out, and the loop goes on with its key and the next certificate.
            cert->SaveToBufferPEM(nullptr, n, Password);
            ByteArray piece(static_cast<size_t>(std::max(n, 0)));
            if (n > 0 && cert->SaveToBufferPEM(piece.data(), n, Password)) {
                out.insert(out.end(), piece.begin(), piece.begin() + n);
            }
            // Keys that exist but may not be exported are passed over; their certificate is still
            // written.
            if (cert->PrivateKeyExists() && cert->PrivateKeyExtractable()) {
                // Has to be reset, because n still holds the length of the certificate text, and
                // the query must start from zero.
                n = 0;
                cert->SaveKeyToBufferPEM(nullptr, n, EncryptionAlgorithm, EncryptionMode, Password);
                ByteArray key(static_cast<size_t>(std::max(n, 0)));
                if (n > 0 && cert->SaveKeyToBufferPEM(key.data(), n, EncryptionAlgorithm, EncryptionMode, Password)) {
                    out.insert(out.end(), key.begin(), key.begin() + n);
                }
                ReleaseArray(key, true);
            }
        }
    } catch (...) {
        FSharedResource->Done();
        // The text gathered so far can already contain keys, so it is wiped before the exception
        // goes on.
        ReleaseArray(out, true);
        throw;
    }
    FSharedResource->Done();
    const bool ok = Deliver(out, Buffer, Size);
    ReleaseArray(out, true);
    return ok;
}

bool TVrCustomCertStorage::SaveToBufferPEM(void* Buffer, int32_t& Size, const String& Password) {
    // Triple DES in CBC mode is the default for the key blocks; the short stream overload names
    // the same pair.
    return SaveToBufferPEM(Buffer, Size, Password, ALG_3DES, TSgSymmetricCryptoMode::cmCBC);
}

bool TVrCustomCertStorage::SaveToStreamPEM(TStream& Stream, const String& Password, int32_t EncryptionAlgorithm,
                                           TSgSymmetricCryptoMode EncryptionMode) {
    // The storage is walked once per call. If it grows between the two, the second call finds the
    // buffer too small and nothing is written to the stream.
    return SaveToStreamBy(Stream, [&](void* b, int32_t& s) {
        return SaveToBufferPEM(b, s, Password, EncryptionAlgorithm, EncryptionMode);
    });
}

bool TVrCustomCertStorage::SaveToStreamPEM(TStream& Stream, const String& Password) {
    return SaveToStreamPEM(Stream, Password, ALG_3DES, TSgSymmetricCryptoMode::cmCBC);
}

// ----- PkiPath ------------------------------------------------------------------------------------------

bool TVrCustomCertStorage::LoadFromBufferPkiPath(const void* Buffer, int32_t Size) {
    auto tree = der::ParseAll(Buffer, Size, true);
    // The input must be exactly one SEQUENCE, whose elements are the certificates. An empty one is
    // accepted and adds nothing.
    auto* seq = tree && tree->Count() == 1 ? der::Constrained(tree.get(), 0, 0x30) : nullptr;
    if (seq == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < seq->Count(); ++i) {
        // The certificate loader takes a buffer, so each element is encoded back to bytes. The
        // variable may share its name with the namespace, since a name before :: is looked up only
        // among namespaces, types and templates.
        const ByteArray der = der::Encode(seq->GetField(i));
        if (der.empty()) {
            // Stops at the first element that cannot be encoded; those added before it remain.
            return false;
        }
        TVrX509Certificate cert;
        cert.LoadFromBuffer(der.data(), static_cast<int32_t>(der.size()));
        Add(&cert, true);
    }
    return true;
}

bool TVrCustomCertStorage::LoadFromStreamPkiPath(TStream& Stream, int32_t Count) {
    ByteArray buf;
    if (!SgFiles::ReadRange(Stream, SgFiles::RestOf(Stream, Count), buf)) {
        return false;
    }
    return LoadFromBufferPkiPath(buf.data(), static_cast<int32_t>(buf.size()));
}

// Writes the certificates in storage order without sorting them into a chain, so the order in
// which they were added decides the path.
bool TVrCustomCertStorage::SaveToBufferPkiPath(void* Buffer, int32_t& Size) {
    std::vector<ByteArray> items;
    FSharedResource->WaitToRead();
    for (int32_t i = 0; i < GetCount(); ++i) {
        const TVrX509Certificate* c = GetCertificates(i);
        // Copies the bytes, so items stays usable after the shared resource is given back.
        items.emplace_back(c->GetCertificateBinary(), c->GetCertificateBinary() + c->CertificateSize());
    }
    FSharedResource->Done();
    return Deliver(WriteArraySequence(items), Buffer, Size);
}

bool TVrCustomCertStorage::SaveToStreamPkiPath(TStream& Stream) {
    return SaveToStreamBy(Stream, [&](void* b, int32_t& s) { return SaveToBufferPkiPath(b, s); });
}

// ----- JKS ------------------------------------------------------------------------------------------------

bool TVrCustomCertStorage::LoadFromBufferJKS(const void* Buffer, const String& Pass, int32_t Size,
                                             const TVrJKSPasswordEvent& OnPasswordNeeded) {
    TVrJKSKeyStore store;
    if (Buffer == nullptr || Size <= 0 || store.LoadFromBuffer(static_cast<const uint8_t*>(Buffer), Size, Pass) != 0) {
        return false;
    }
    bool result = true;
    for (int32_t i = 0; i < store.Count(); ++i) {
        const TVrJKSKeyStore::Entry& e = store.Entries(i);
        // Must come before the access to Chain[0] below; an entry without certificates has nothing
        // to add.
        if (e.Chain.empty()) {
            continue;
        }
        TVrX509Certificate first;
        first.LoadFromBuffer(e.Chain[0].data(), static_cast<int32_t>(e.Chain[0].size()));
        if (e.IsKey) {
            ByteArray keyInfo;
            // The store password is tried first, and the callback is asked only if that fails.
            bool got = store.ExtractPrivateKey(i, Pass, keyInfo);
            String other;
            // Repeats until the key opens or the callback returns false, so the callback decides
            // how many attempts there are. other keeps its value between rounds, which shows the
            // callback the password that just failed.
            while (!got && OnPasswordNeeded && OnPasswordNeeded(e.Alias, other)) {
                got = store.ExtractPrivateKey(i, other, keyInfo);
            }
            if (got) {
                try {
                    // ExtractPrivateKey has already removed the protection, so the key information
                    // is loaded with an empty password.
                    if (first.LoadKeyFromBufferPKCS8(keyInfo.data(), static_cast<int32_t>(keyInfo.size()), String()) !=
                        0) {
                        result = false;
                    }
                } catch (...) {
                    RethrowIfNotRecoverable();
                    result = false;
                }
                ReleaseArray(keyInfo, true);
            } else {
                // A key that stays closed makes the result false, but its certificate is still
                // added and the loop goes on. False can therefore also mean a partly loaded store.
                result = false;
            }
        }
        Add(&first, true);
        // The rest of the chain starts at 1, since element 0 was added above together with its
        // key.
        for (size_t c = 1; c < e.Chain.size(); ++c) {
            TVrX509Certificate next;
            next.LoadFromBuffer(e.Chain[c].data(), static_cast<int32_t>(e.Chain[c].size()));
            Add(&next, true);
        }
    }
    return result;
}

bool TVrCustomCertStorage::LoadFromStreamJKS(TStream& Stream, const String& Pass, int32_t Count,
                                             const TVrJKSPasswordEvent& OnPasswordNeeded) {
    ByteArray buf;
    if (!SgFiles::ReadRange(Stream, SgFiles::RestOf(Stream, Count), buf)) {
        return false;
    }
    return LoadFromBufferJKS(buf.data(), Pass, static_cast<int32_t>(buf.size()), OnPasswordNeeded);
}

// Puts each certificate into a temporary key store, as a key entry if its key can be exported and
// otherwise as a trusted certificate. Pass protects the single keys as well as the file.
bool TVrCustomCertStorage::SaveToBufferJKSEx(void* Buffer, const String& Pass, int32_t& Size,
                                             const TVrJKSAliasNeededEvent& OnAliasNeeded) {
    TVrJKSKeyStore store;
    FSharedResource->WaitToRead();
    try {
        for (int32_t i = 0; i < GetCount(); ++i) {
            TVrX509Certificate* cert = GetCertificates(i);
            const ByteArray der(cert->GetCertificateBinary(), cert->GetCertificateBinary() + cert->CertificateSize());
            // Stays negative until a key entry has been made, which is how the code below knows
            // that it must fall back to a trusted certificate.
            int32_t index = -1;
            ByteArray info;
            int32_t n = 0;
            // The "buffer too small" code is the expected answer to the size query; any other code
            // means the key cannot be had in this form.
            if (cert->PrivateKeyExists() &&
                cert->SaveKeyToBufferPKCS8(nullptr, n, String()) == SB_PKCS8_ERROR_BUFFER_TOO_SMALL) {
                info.assign(static_cast<size_t>(n), 0);
                if (cert->SaveKeyToBufferPKCS8(info.data(), n, String()) == 0) {
                    info.resize(static_cast<size_t>(n));
                    // The add calls return a one-based position, so a result of 3 means index 2,
                    // and 0 becomes -1 and leads to the fallback. The chain consists of this
                    // certificate alone.
                    index = store.AddKeyEntry(info, Pass, {der}) - 1;
                }
                ReleaseArray(info, true);
            }
            if (index < 0) {
                index = store.AddTrustedCertificate(der) - 1;
            }
            String alias;
            // Without a callback, or when it returns false, the name comes from the position: the
            // first certificate becomes "alias1". Whatever the callback wrote into alias is then
            // replaced.
            if (!(OnAliasNeeded && OnAliasNeeded(cert, alias))) {
                alias = u"alias" + IntToStr(i + 1);
            }
            store.SetAlias(index, alias);
        }
    } catch (...) {
        FSharedResource->Done();
        throw;
    }
    FSharedResource->Done();
    // The needed size depends on the aliases, so it can be compared only after all entries are in
    // the store.
    if (Buffer == nullptr || Size < store.SaveSize()) {
        Size = store.SaveSize();
        return false;
    }
    return store.SaveToBuffer(static_cast<uint8_t*>(Buffer), Size, Pass) == 0;
}

bool TVrCustomCertStorage::SaveToBufferJKS(void* Buffer, const String& Pass, int32_t& Size) {
    return SaveToBufferJKSEx(Buffer, Pass, Size, nullptr);
}

bool TVrCustomCertStorage::SaveToStreamJKSEx(TStream& Stream, const String& Pass,
                                             const TVrJKSAliasNeededEvent& OnAliasNeeded) {
    // Sized with 64-character aliases, an upper bound for any alias the callback gives.
    int32_t size = 0;
    // The fixed alias also keeps the caller's callback out of the sizing pass, so it is asked once
    // for each certificate and not twice. The call returns false by design; only size is used.
    SaveToBufferJKSEx(nullptr, Pass, size, [](TVrX509Certificate*, String& alias) {
        alias = String(64, u'a');
        return true;
    });
    if (size <= 0) {
        return false;
    }
    ByteArray out(static_cast<size_t>(size));
    const bool ok = SaveToBufferJKSEx(out.data(), Pass, size, OnAliasNeeded);
    if (ok) {
        Stream.WriteBuffer(out.data(), size);
    }
    ReleaseArray(out, true);
    return ok;
}

bool TVrCustomCertStorage::SaveToStreamJKS(TStream& Stream, const String& Pass) {
    // With no callback the entries get the numbered default names.
    return SaveToStreamJKSEx(Stream, Pass, nullptr);
}

}  // namespace vr
