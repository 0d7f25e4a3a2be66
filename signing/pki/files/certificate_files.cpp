// The certificate's PKCS#12 and PKCS#7 loaders, detection of a certificate file's kind and automatic
// loading.
#include <algorithm>

#include "signing/crypto/formats/pem.h"
#include "signing/pki/files/file_helpers.h"
#include "signing/pki/files/pkcs12_message.h"
#include "signing/pki/pkcs7/pkcs7_message.h"

namespace vr {

ByteArray UnwrapBase64(const void* Buffer, int32_t Size, bool& ok);

namespace {

// The first certificate of the storage whose subject issued none of its certificates (a self-issued
// certificate finds itself), or -1.
int32_t FirstIssuerOfNone(TVrCustomCertStorage& storage) {
    // A subject stays in the running only until some certificate names it as issuer. With a
    // self-issued root R, an intermediate A and a leaf L stored as R, A, L, the search for R finds
    // R itself, the one for A finds L and the one for L finds nothing, so the result is 2. An
    // empty storage gives -1 like a lone self-issued certificate, so callers need their own answer
    // for that.
    TVrCertificateLookup lookup;
    lookup.SetCriteria(CriterionBit(lcIssuer));
    lookup.SetOptions(LookupOptionBit(loExactMatch) | LookupOptionBit(loMatchAll));
    for (int32_t i = 0; i < storage.Count(); ++i) {
        lookup.IssuerRDN()->Assign(storage.Certificates(i)->SubjectRDN());
        if (storage.FindFirst(&lookup) == -1) {
            return i;
        }
    }
    return -1;
}

// With 100 bytes in the stream and the position at 30, Count 0 gives 70, Count 50 gives 50 and
// Count 200 gives 70. A position past the end counts as nothing left, so the result is never
// negative.
int64_t RestOf(TStream& Stream, int32_t Count) {
    if (Count < 0) {
        throw ERangeError(String(kRangeCheckError));
    }
    const int64_t rest = std::max<int64_t>(Stream.GetSize() - Stream.GetPosition(), 0);
    return Count == 0 ? rest : std::min<int64_t>(Count, rest);
}

ByteArray ReadExactly(TStream& Stream, int64_t n) {
    // The limit is tested before the allocation, so an oversized stream costs no memory; the
    // caller gets an exception, not a return code.
    if (n > MaxASN1BufferLength) {
        throw EVrCertificateError(SB_X509_ERROR_CERTIFICATE_TOO_LONG, String(u"Certificate is too long"));
    }
    ByteArray buf(static_cast<size_t>(n));
    // A short read is an error: the bytes after it are not the file's.
    Stream.ReadBuffer(buf.data(), n);
    return buf;
}

}  // namespace

// ----- PKCS#12 ------------------------------------------------------------------------------------

int32_t TVrX509Certificate::LoadFromBufferPFX(const void* Buffer, int32_t Size, const String& Password) {
    TVrPKCS12Message message;
    message.SetPassword(Password);
    message.SetCryptoProviderManager(FCryptoProviderManager);
    const int32_t r = message.LoadFromBuffer(Buffer, Size);
    // A code from the PKCS#12 reader goes straight back with this certificate unchanged, while a
    // container that opens but holds no certificate throws.
    if (r != 0) {
        return r;
    }
    TVrMemoryCertStorage& certs = *message.Certificates();
    if (certs.Count() == 0) {
        throw EVrCertificateError(SB_X509_ERROR_NO_CERTIFICATE, String(u"No certificate found"));
    }
    // chosen stays -1 until a rule picks a certificate, and each later step runs only while it is
    // negative, so the order of the steps is their priority. With two certificates, the key on
    // index 1 and index 0 as the only chain head, the first loop passes over 0 and the second
    // picks 1.
    int32_t chosen = -1;
    if (certs.Count() == 1) {
        chosen = 0;
    }
    // The signing certificate is the one with the key: a chain head with a key first, then any
    // certificate with one, and only then the head of the first chain.
    for (int32_t c = 0; chosen < 0 && c < certs.GetChainCount(); ++c) {
        const int32_t i = certs.GetChain(c);
        if (i >= 0 && certs.Certificates(i)->PrivateKeyExists()) {
            chosen = i;
        }
    }
    for (int32_t i = 0; chosen < 0 && i < certs.Count(); ++i) {
        if (certs.Certificates(i)->PrivateKeyExists()) {
            chosen = i;
        }
    }
    if (chosen < 0 && certs.GetChainCount() > 0) {
        chosen = certs.GetChain(0);
    }
    if (chosen < 0) {
        // Reached only when no chain gives a usable index. If this answers -1 too, the first
        // certificate is taken, so a storage that is not empty always yields one.
        chosen = FirstIssuerOfNone(certs);
    }
    if (chosen < 0) {
        chosen = 0;
    }
    // source is held by the storage of message, which ends with this method, so its contents are
    // copied over as bytes: first the certificate, then the key that belongs to it.
    TVrX509Certificate* source = certs.Certificates(chosen);
    LoadFromBuffer(source->GetCertificateBinary(), source->CertificateSize());
    int32_t size = 0;
    source->SaveKeyToBuffer(nullptr, size);
    // A size still 0 after the query without a buffer means there is no key to carry over; the
    // load then succeeds with the certificate alone.
    if (size > 0) {
        ByteArray key(static_cast<size_t>(size));
        if (source->SaveKeyToBuffer(key.data(), size)) {
            LoadKeyFromBuffer(key.data(), size);
        }
        ReleaseArray(key, true);
    }
    return 0;
}

int32_t TVrX509Certificate::LoadFromStreamPFX(TStream& Stream, const String& Password, int32_t Count) {
    const ByteArray buf = ReadExactly(Stream, RestOf(Stream, Count));
    return LoadFromBufferPFX(buf.data(), static_cast<int32_t>(buf.size()), Password);
}

int32_t TVrX509Certificate::SaveToBufferPFX(void* Buffer, int32_t& Size, const String& Password,
                                            int32_t KeyEncryptionAlgorithm, int32_t CertEncryptionAlgorithm) {
    if (FKeyMaterial) {
        // This sets the format on the certificate's own key material, not on a copy, and nothing
        // here puts it back; a mere size query does it too.
        FKeyMaterial->SetStoreFormat(TSgKeyStoreFormat::ksfRaw);
    }
    TVrPKCS12Message message;
    message.SetIterations(2048);
    message.KeyEncryptionAlgorithm = KeyEncryptionAlgorithm;
    message.CertEncryptionAlgorithm = CertEncryptionAlgorithm;
    message.SetCryptoProviderManager(FCryptoProviderManager);
    message.SetPassword(Password);
    message.Certificates()->Add(this, true);
    return message.SaveToBuffer(Buffer, Size);
}

int32_t TVrX509Certificate::SaveToBufferPFX(void* Buffer, int32_t& Size, const String& Password) {
    // Callers that name no algorithms get this pair. The short stream overload repeats the same
    // two numbers, so both have to change together.
    return SaveToBufferPFX(Buffer, Size, Password, 0x7203, 0x7205);
}

int32_t TVrX509Certificate::SaveToStreamPFX(TStream& Stream, const String& Password, int32_t KeyEncryptionAlgorithm,
                                            int32_t CertEncryptionAlgorithm) {
    return SgFiles::SaveCodeToStream(Stream, SB_PKCS12_ERROR_BUFFER_TOO_SMALL, [&](void* b, int32_t& s) {
        return SaveToBufferPFX(b, s, Password, KeyEncryptionAlgorithm, CertEncryptionAlgorithm);
    });
}

int32_t TVrX509Certificate::SaveToStreamPFX(TStream& Stream, const String& Password) {
    return SaveToStreamPFX(Stream, Password, 0x7203, 0x7205);
}

// ----- PKCS#7 certificate sets --------------------------------------------------------------------

int32_t TVrX509Certificate::LoadFromBufferSPC(const void* Buffer, int32_t Size) {
    ByteArray data;
    // PEM failures keep the PEM decoder's own code here, while base64 that does not decode becomes
    // SB_PKCS7_ERROR_INVALID_ASN_DATA.
    int32_t r = SgFiles::PKCS7Bytes(Buffer, Size, SB_PKCS7_ERROR_INVALID_ASN_DATA, data, true);
    if (r != 0) {
        return r;
    }
    TVrPKCS7Message message;
    r = message.LoadFromBuffer(data.data(), static_cast<int32_t>(data.size()));
    if (r != 0) {
        return r;
    }
    if (message.ContentType() != ctSignedData) {
        return SB_X509_ERROR_NO_CERTIFICATE;
    }
    TVrMemoryCertStorage& certs = *message.SignedData()->Certificates();
    // A single certificate is taken without the search because a self-issued one finds itself:
    // FirstIssuerOfNone would answer -1 and the file would be refused.
    if (certs.Count() == 1) {
        certs.Certificates(0)->AssignTo(this);
        return 0;
    }
    const int32_t i = FirstIssuerOfNone(certs);
    // Covers an empty set as well as one in which every subject is some certificate's issuer.
    // Unlike the PKCS#12 loader, there is no fall-back to the first certificate.
    if (i < 0) {
        return SB_X509_ERROR_NO_CERTIFICATE;
    }
    certs.Certificates(i)->AssignTo(this);
    return 0;
}

int32_t TVrX509Certificate::LoadFromStreamSPC(TStream& Stream, int32_t Count) {
    const ByteArray buf = ReadExactly(Stream, RestOf(Stream, Count));
    return LoadFromBufferSPC(buf.data(), static_cast<int32_t>(buf.size()));
}

int32_t TVrX509Certificate::SaveToBufferSPC(void* Buffer, int32_t& Size) {
    TVrPKCS7Message message;
    message.SetContentType(ctSignedData);
    message.SignedData()->Version = 1;
    message.SignedData()->Certificates()->Add(this, false);
    if (!message.SaveToBuffer(Buffer, Size)) {
        return SB_X509_ERROR_BUFFER_TOO_SMALL;
    }
    return 0;
}

int32_t TVrX509Certificate::SaveToStreamSPC(TStream& Stream) {
    int32_t size = 0;
    // Only the size this call leaves behind counts, so its code is ignored. The second call's code
    // decides, and the stream gets bytes only when that is 0.
    SaveToBufferSPC(nullptr, size);
    ByteArray out(static_cast<size_t>(size));
    const int32_t r = SaveToBufferSPC(out.data(), size);
    if (r == 0) {
        Stream.WriteBuffer(out.data(), size);
    }
    return r;
}

// ----- detection ----------------------------------------------------------------------------------

TSgCertFileFormat TVrX509Certificate::DetectCertFileFormat(const void* Buffer, int32_t Size) {
    // The probes run in the order DER, PEM, PKCS#12, PKCS#7 and the first that accepts wins, so
    // their order is part of the result. Each has its own try block: a reader that throws on
    // foreign data ends just its own probe, unless RethrowIfNotRecoverable lets the exception out.
    if (Buffer == nullptr || Size <= 0) {
        return cfUnknown;
    }
    auto scratch = std::make_unique<TVrX509Certificate>();
    try {
        scratch->LoadFromBuffer(Buffer, Size);
        if (scratch->CertificateSize() > 0) {
            return cfDER;
        }
    } catch (...) {
        RethrowIfNotRecoverable();
    }
    try {
        const int32_t r = scratch->LoadFromBufferPEM(Buffer, Size, String());
        // An encrypted block, or a key that does not belong to the certificate: still a PEM file.
        if (r == SgPEM::PEM_DECODE_RESULT_INVALID_PASSPHRASE || r == SB_X509_ERROR_NO_PRIVATE_KEY ||
            (r == 0 && scratch->CertificateSize() > 0)) {
            return cfPEM;
        }
    } catch (...) {
        RethrowIfNotRecoverable();
    }
    try {
        // Read as the loader reads it, but without deriving a key: a file of hundreds of thousands of
        // iterations would otherwise cost a pass as long as the real load's just to be recognised.
        TVrPKCS12Message probe;
        probe.ProbeOnly = true;
        probe.SetPassword(String());
        const int32_t r = probe.LoadFromBuffer(Buffer, Size);
        // Another password, or a file whose only protection is its MAC.
        if (r == SB_PKCS12_ERROR_INVALID_PASSWORD || r == SB_PKCS12_ERROR_INVALID_MAC ||
            (r == 0 && probe.Certificates()->Count() > 0)) {
            return cfPFX;
        }
    } catch (...) {
        RethrowIfNotRecoverable();
    }
    try {
        const int32_t r = scratch->LoadFromBufferSPC(Buffer, Size);
        if (r == 0 && scratch->CertificateSize() > 0) {
            return cfSPC;
        }
    } catch (...) {
        RethrowIfNotRecoverable();
    }
    return cfUnknown;
}

TSgCertFileFormat TVrX509Certificate::DetectCertFileFormat(TStream& Stream) {
    const int64_t position = Stream.GetPosition();
    const int64_t rest = std::max<int64_t>(Stream.GetSize() - position, 0);
    if (rest > MaxASN1BufferLength) {
        return cfUnknown;
    }
    ByteArray buf(static_cast<size_t>(rest));
    const int64_t got = Stream.Read(buf.data(), rest);
    // The position goes back before the length is compared, so after a short read too a load can
    // follow from the same place. Nothing left to read gives an empty buffer, which the buffer
    // overload answers with cfUnknown.
    Stream.SetPosition(position);
    if (got != rest) {
        return cfUnknown;
    }
    return DetectCertFileFormat(buf.data(), static_cast<int32_t>(buf.size()));
}

TSgCertFileFormat TVrX509Certificate::DetectCertFileFormat(const String& FileName) {
    // A recoverable failure to open the file looks the same as an unknown kind. LoadFromFileAuto
    // opens its file outside such a try, so there the exception reaches the caller.
    try {
        TFileStream stream(FileName, TFileMode::fmOpenRead);
        return DetectCertFileFormat(stream);
    } catch (...) {
        RethrowIfNotRecoverable();
        return cfUnknown;
    }
}

// ----- automatic loading --------------------------------------------------------------------------

int32_t TVrX509Certificate::LoadFromBufferAuto(const void* Buffer, int32_t Size, const String& Password) {
    // Detection parses the data and the chosen loader parses it again. Detection is not given the
    // password, so a wrong one shows up only as the loader's own code.
    switch (DetectCertFileFormat(Buffer, Size)) {
    case cfDER:
        // LoadFromBuffer reports bad data by throwing; it is turned into a code here to fit this
        // method's way of answering.
        try {
            LoadFromBuffer(Buffer, Size);
            return 0;
        } catch (...) {
            RethrowIfNotRecoverable();
            return SB_X509_ERROR_UNRECOGNIZED_FORMAT;
        }
    case cfPEM: return LoadFromBufferPEM(Buffer, Size, Password);
    case cfPFX: return LoadFromBufferPFX(Buffer, Size, Password);
    case cfSPC: return LoadFromBufferSPC(Buffer, Size);
    default: return SB_X509_ERROR_UNRECOGNIZED_FORMAT;
    }
}

int32_t TVrX509Certificate::LoadFromStreamAuto(TStream& Stream, const String& Password, int32_t Count) {
    const int64_t n = RestOf(Stream, Count);
    // The same limit as in ReadExactly, tested first so that an oversized stream gives a code
    // instead of the exception thrown there.
    if (n > MaxASN1BufferLength) {
        return SB_X509_ERROR_UNRECOGNIZED_FORMAT;
    }
    const ByteArray buf = ReadExactly(Stream, n);
    return LoadFromBufferAuto(buf.data(), static_cast<int32_t>(buf.size()), Password);
}

int32_t TVrX509Certificate::LoadFromFileAuto(const String& Filename, const String& Password) {
    TFileStream stream(Filename, TFileMode::fmOpenRead);
    return LoadFromStreamAuto(stream, Password, 0);
}

}  // namespace vr
