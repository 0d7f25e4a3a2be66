/*
 * Reads a PKCS#7 / CMS ContentInfo from memory or a stream and writes one back out. A load parses
 * the input into the FMessage tree, matches the type identifier and passes the inner element to a
 * virtual Process method, which fills FData or the holder for that type. Saving goes the other
 * way: the tree is discarded and rebuilt from FContentType, FData and the holders, so the content
 * type must be set before a save. Load errors come back as codes, and RaisePKCS7Error turns such a
 * code into an exception. The free functions at the end export certificate sets and unpack a
 * ContentInfo that is already parsed.
 */
#include "signing/pki/pkcs7/pkcs7_message.h"

#include <cstring>

#include "signing/crypto/formats/pem.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/text/base64.h"
#include "signing/pki/extensions/der_reading.h"

namespace vr {

int32_t ProcessSignedDataContent(TVrPKCS7Message* Message, TVrPKCS7SignedData* Data, TVrASN1CustomTag* Tag);
void SaveSignedData(TVrPKCS7Message* Message, TVrPKCS7SignedData* Data, TVrASN1ConstrainedTag* Tag);
ByteArray ConcatPrimitives(TVrASN1CustomTag* Tag);

namespace {

// Pairs an identifier with its enum value. It holds the address of the identifier rather than a
// copy, so building the table does not depend on the constants having been constructed first.
struct TypeOID {
    const ByteArray* OID;
    TSgPKCS7ContentType Type;
};

// The order in which identifiers are compared when a ContentInfo is read.
const TypeOID kTypes[] = {
    {&OID_PKCS7_DATA, ctData},
    {&OID_PKCS7_SIGNED_DATA, ctSignedData},
    {&OID_PKCS7_ENVELOPED_DATA, ctEnvelopedData},
    {&OID_CT_COMPRESSED_DATA, ctCompressedData},
    {&OID_PKCS7_SIGNED_AND_ENVELOPED_DATA, ctSignedAndEnvelopedData},
    {&OID_PKCS7_DIGESTED_DATA, ctDigestedData},
    {&OID_PKCS7_ENCRYPTED_DATA, ctEncryptedData},
    {&OID_CT_AUTH_DATA, ctAuthenticatedData},
};

// id-ct-timestampedData, 1.2.840.113549.1.9.16.1.31.
const ByteArray kTimestampedData{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x01, 0x1F};

// Finds the identifier to write for a type. Timestamped data is tested first because it has no row
// in kTypes. A type with no identifier, such as ctUnknown, gets a static empty array, so the
// returned reference stays valid.
const ByteArray& OIDOf(TSgPKCS7ContentType t) {
    if (t == ctTimestampedData) {
        return kTimestampedData;
    }
    for (const auto& e : kTypes) {
        if (e.Type == t) {
            return *e.OID;
        }
    }
    static const ByteArray empty;
    return empty;
}

}  // namespace

// Joins the contents of all primitive tags below Tag, depth first and in order. BER may split an
// octet string into segments: a constructed string holding 04 02 AA BB and 04 01 CC yields AA BB
// CC. Tag numbers are not checked here, so callers test the outer tag themselves. Null yields an
// empty array.
ByteArray ConcatPrimitives(TVrASN1CustomTag* Tag) {
    if (Tag == nullptr) {
        return {};
    }
    if (!Tag->GetConstrained()) {
        return static_cast<TVrASN1SimpleTag*>(Tag)->GetContent();
    }
    ByteArray r;
    auto* c = static_cast<TVrASN1ConstrainedTag*>(Tag);
    for (int32_t i = 0; i < c->Count(); ++i) {
        const ByteArray part = ConcatPrimitives(c->GetField(i));
        r.insert(r.end(), part.begin(), part.end());
    }
    return r;
}

void RaisePKCS7Error(int32_t AErrorCode) {
    if (AErrorCode == 0) {
        return;
    }
    throw EVrPKCS7Error(AErrorCode, String(u"PKCS#7 error #%d"), AErrorCode);
}

// All holders are created up front and kept for the life of the message, so their accessors work
// whatever the current type is. Some receive this before construction has finished, so their
// constructors may store the pointer but must not call into the message.
TVrPKCS7Message::TVrPKCS7Message()
    : FMessage(TVrASN1ConstrainedTag::CreateInstance()),
      FEnvelopedData(std::make_unique<TVrPKCS7EnvelopedData>(this)),
      FCompressedData(std::make_unique<TVrPKCS7CompressedData>(this)),
      FSignedData(std::make_unique<TVrPKCS7SignedData>(this)),
      FDigestedData(std::make_unique<TVrPKCS7DigestedData>()),
      FEncryptedData(std::make_unique<TVrPKCS7EncryptedData>(this)),
      FSignedAndEnvelopedData(std::make_unique<TVrPKCS7SignedAndEnvelopedData>(this)),
      FAuthenticatedData(std::make_unique<TVrPKCS7AuthenticatedData>()),
      FTimestampedData(std::make_unique<TVrPKCS7TimestampedData>()) {}

// FMessage is the first member declared and would otherwise be destroyed last; the explicit reset
// frees the tree before the holders.
TVrPKCS7Message::~TVrPKCS7Message() { FMessage.reset(); }

// FContentType is left alone on purpose: both loaders call this first, and with NoOuterContentInfo
// set the caller's content type still has to select the reader afterwards. The holders are not
// touched either.
void TVrPKCS7Message::Reset() {
    FData.clear();
    FCustomContentType.clear();
    FMessage->Clear();
}

// Accepts binary input as well as Base64 text in single-byte or wide characters. Text is decoded
// first, then both forms take the same parsing path.
int32_t TVrPKCS7Message::LoadFromBuffer(const void* Buffer, int32_t Size) {
    Reset();
    if (Buffer == nullptr || Size <= 0) {
        return SB_PKCS7_ERROR_INVALID_ASN_DATA;
    }
    // The limit applies to the input as given, so Base64 text is measured before it is decoded.
    if (Size > MaxASN1BufferLength) {
        return SB_PKCS7_ERROR_DATA_TOO_LONG;
    }
    ByteArray decoded;
    const void* data = Buffer;
    int32_t size = Size;
    const bool wide = SgPEM::IsBase64UnicodeSequence(Buffer, Size);
    if (wide || SgPEM::IsBase64Sequence(Buffer, Size)) {
        // Size bytes are always enough, since four Base64 characters give at most three bytes: 400
        // characters decode to no more than 300. The variable n goes in as the capacity and comes
        // back as the decoded length, to which the array is then cut.
        decoded.assign(static_cast<size_t>(Size), 0);
        int32_t n = Size;
        const int32_t r =
            wide ? Base64UnicodeDecode(Buffer, Size, decoded.data(), n) : Base64Decode(Buffer, Size, decoded.data(), n);
        if (r != kBase64Ok) {
            return SB_PKCS7_ERROR_INVALID_ASN_DATA;
        }
        decoded.resize(static_cast<size_t>(n));
        data = decoded.data();
        size = n;
    }
    try {
        // BER is allowed here, but every definite length must be covered exactly by what it holds.
        auto root = der::ParseSingle(data, size, false);
        if (!root) {
            FMessage->Clear();
            return SB_PKCS7_ERROR_INVALID_ASN_DATA;
        }
        FMessage = std::move(root);
    } catch (const EVrASN1RestrictionViolationError&) {
        // A broken parser restriction is reported as too long, which lets callers tell it from
        // malformed input.
        FMessage->Clear();
        return SB_PKCS7_ERROR_DATA_TOO_LONG;
    } catch (...) {
        RethrowIfNotRecoverable();
        FMessage->Clear();
        return SB_PKCS7_ERROR_INVALID_ASN_DATA;
    }
    return ProcessContentInfoTree();
}

// Unlike the memory loader, this one does not detect Base64; the stream must hold the binary
// encoding. All failures while reading the tree give the same error code.
int32_t TVrPKCS7Message::LoadFromStream(TStream& Stream, int32_t Count) {
    Reset();
    FMessage->SetMaxSimpleTagLength(8192);
    bool ok = false;
    try {
        // The order matters: the tree can be inspected only after a successful read. Exactly one
        // top-level element is required, because field 0 is taken as the whole message.
        ok = FMessage->LoadFromStreamSingle(&Stream, Count) && FMessage->Count() == 1 &&
             der::IsWhole(FMessage.get(), false);
    } catch (...) {
        RethrowIfNotRecoverable();
        ok = false;
    }
    if (!ok) {
        FMessage->Clear();
        return SB_PKCS7_ERROR_INVALID_ASN_DATA;
    }
    return ProcessContentInfoTree();
}

// Works on the tree left by either loader, where FMessage is only a container and its field 0 is
// the actual element.
int32_t TVrPKCS7Message::ProcessContentInfoTree() {
    if (FMessage->Count() == 0) {
        return SB_PKCS7_ERROR_NO_DATA;
    }
    // Without the outer ContentInfo there is no identifier to read, so the caller must have set
    // the content type before loading.
    if (NoOuterContentInfo) {
        return Dispatch(FContentType, FMessage->GetField(0));
    }
    auto* ci = der::Constrained(FMessage.get(), 0, 0x30);
    if (ci == nullptr || ci->Count() < 1 || der::Simple(ci, 0, 0x06) == nullptr) {
        return SB_PKCS7_ERROR_INVALID_CONTENT_INFO;
    }
    // Stays null when the ContentInfo holds only its identifier, which is legal for detached
    // content. The Process methods therefore have to cope with a null tag.
    TVrASN1CustomTag* content = nullptr;
    if (ci->Count() >= 2) {
        auto* wrapper = der::AnyConstrained(ci, 1);
        if (wrapper == nullptr || wrapper->Count() < 1) {
            return SB_PKCS7_ERROR_INVALID_CONTENT_INFO;
        }
        content = wrapper->GetField(0);
    }
    const ByteArray oid = der::Content(ci->GetField(0));
    for (const auto& e : kTypes) {
        if (CompareContent(oid, *e.OID)) {
            // Set before dispatching, so an overridden Process method already sees the new type.
            // It also keeps that value if the reader then returns an error.
            FContentType = e.Type;
            return Dispatch(e.Type, content);
        }
    }
    if (CompareContent(oid, kTimestampedData)) {
        FContentType = ctTimestampedData;
        return Dispatch(ctTimestampedData, content);
    }
    if (!AllowUnknownContentTypes) {
        return SB_PKCS7_ERROR_UNKNOWN_DATA_TYPE;
    }
    FContentType = ctUnknown;
    // Kept so that a later save can write the same identifier again.
    FCustomContentType = oid;
    return ProcessUnknownData(content);
}

// The Process methods are virtual, so a derived class can replace the reading of a single type.
// The default branch is reached when NoOuterContentInfo is combined with ctUnknown.
int32_t TVrPKCS7Message::Dispatch(TSgPKCS7ContentType Type, TVrASN1CustomTag* Content) {
    switch (Type) {
    case ctData: return ProcessData(Content);
    case ctSignedData: return ProcessSignedData(Content);
    case ctEnvelopedData: return ProcessEnvelopedData(Content);
    case ctSignedAndEnvelopedData: return ProcessSignedEnvelopedData(Content);
    case ctDigestedData: return ProcessDigestData(Content);
    case ctEncryptedData: return ProcessEncryptedData(Content);
    case ctAuthenticatedData: return ProcessAuthenticatedData(Content);
    case ctCompressedData: return ProcessCompressedData(Content);
    case ctTimestampedData: return ProcessTimestampedData(Content);
    default: return ProcessUnknownData(Content);
    }
}

int32_t TVrPKCS7Message::ProcessData(TVrASN1CustomTag* Tag) {
    if (Tag == nullptr) {
        FData.clear();
        return 0;
    }
    // Compares the tag number alone, so a constructed octet string (0x24) passes as well as a
    // primitive one (0x04); its segments are joined below.
    if (Tag->TagNum() != 4) {
        return SB_PKCS7_ERROR_INVALID_DATA;
    }
    FData = ConcatPrimitives(Tag);
    return 0;
}

// A constructed element is kept with its own header, since its contents alone would lose the outer
// tag. For a primitive one only the content bytes are kept.
int32_t TVrPKCS7Message::ProcessUnknownData(TVrASN1CustomTag* Tag) {
    if (Tag == nullptr) {
        FData.clear();
    } else if (Tag->GetConstrained()) {
        FData = der::Encode(Tag);
    } else {
        FData = der::Content(Tag);
    }
    return 0;
}

int32_t TVrPKCS7Message::ProcessSignedData(TVrASN1CustomTag* Tag) {
    return ProcessSignedDataContent(this, FSignedData.get(), Tag);
}

int32_t TVrPKCS7Message::ProcessEncryptedData(TVrASN1CustomTag* Tag) {
    // The type check guards the cast and also turns a null tag into the ordinary format error.
    auto* seq = (Tag != nullptr && Tag->CheckType(0x30, true)) ? static_cast<TVrASN1ConstrainedTag*>(Tag) : nullptr;
    if (seq == nullptr || seq->Count() != 2 || der::Simple(seq, 0, 0x02) == nullptr) {
        return SB_PKCS7_ERROR_INVALID_ENCRYPTED_DATA;
    }
    // The version must be the single byte 0. Content 02, or 00 00 in two bytes, gives the version
    // error instead of the general one.
    const ByteArray v = der::Content(seq->GetField(0));
    if (v.size() != 1 || v[0] != 0) {
        return SB_PKCS7_ERROR_INVALID_ENCRYPTED_DATA_VERSION;
    }
    if (!seq->GetField(1)->GetConstrained()) {
        return SB_PKCS7_ERROR_INVALID_ENCRYPTED_DATA;
    }
    return ReadEncryptedContentInfo(seq->GetField(1), FEncryptedData->EncryptedContent());
}

int32_t TVrPKCS7Message::ProcessEnvelopedData(TVrASN1CustomTag* Tag) {
    return ReadEnvelopedData(this, Tag, FEnvelopedData.get());
}
int32_t TVrPKCS7Message::ProcessCompressedData(TVrASN1CustomTag* Tag) {
    return ReadCompressedData(Tag, FCompressedData.get());
}
int32_t TVrPKCS7Message::ProcessSignedEnvelopedData(TVrASN1CustomTag* Tag) {
    return ReadSignedAndEnvelopedData(this, Tag, FSignedAndEnvelopedData.get());
}
int32_t TVrPKCS7Message::ProcessDigestData(TVrASN1CustomTag* Tag) { return ReadDigestedData(Tag, FDigestedData.get()); }
int32_t TVrPKCS7Message::ProcessAuthenticatedData(TVrASN1CustomTag* Tag) {
    return ReadAuthenticatedData(this, Tag, FAuthenticatedData.get());
}
int32_t TVrPKCS7Message::ProcessTimestampedData(TVrASN1CustomTag* Tag) {
    return ReadTimestampedData(Tag, FTimestampedData.get());
}
int32_t TVrPKCS7Message::ProcessRecipientInfo(TVrASN1CustomTag* Tag, TVrPKCS7Recipient* Recipient) {
    return ReadRecipientInfo(Tag, Recipient);
}

// ----- writing ------------------------------------------------------------------------------------

void TVrPKCS7Message::BuildTree() {
    // Drops whatever a load left here, so the output reflects the current fields and holders, not
    // the bytes once read.
    FMessage->Clear();
    auto* root = der::AddConstrained(FMessage.get(), 0x30);
    root->SetUndefSize(UseUndefSize);
    // Added empty to claim its place: the identifier must precede the wrapper, and its value is
    // filled in by the matching case below.
    auto* oid = der::AddSimple(root, 0x06, ByteArray{});
    auto* wrapper = der::AddConstrained(root, 0xA0);
    wrapper->SetUndefSize(UseUndefSize);
    switch (FContentType) {
    case ctData:
        oid->SetContent(OID_PKCS7_DATA);
        der::AddSimple(wrapper, 0x04, FData);
        break;
    case ctSignedData:
        oid->SetContent(OID_PKCS7_SIGNED_DATA);
        SaveSignedData(this, FSignedData.get(), der::AddConstrained(wrapper, 0x30));
        break;
    case ctEncryptedData:
        oid->SetContent(OID_PKCS7_ENCRYPTED_DATA);
        WriteEncryptedData(der::AddConstrained(wrapper, 0x30), FEncryptedData.get(), UseUndefSize);
        break;
    case ctEnvelopedData:
        oid->SetContent(OIDOf(ctEnvelopedData));
        WriteEnvelopedData(der::AddConstrained(wrapper, 0x30), FEnvelopedData.get(), UseUndefSize);
        break;
    case ctSignedAndEnvelopedData:
        oid->SetContent(OIDOf(ctSignedAndEnvelopedData));
        WriteSignedAndEnvelopedData(der::AddConstrained(wrapper, 0x30), FSignedAndEnvelopedData.get(), UseUndefSize);
        break;
    case ctDigestedData:
        oid->SetContent(OIDOf(ctDigestedData));
        WriteDigestedData(der::AddConstrained(wrapper, 0x30), FDigestedData.get(), UseUndefSize);
        break;
    case ctAuthenticatedData:
        oid->SetContent(OIDOf(ctAuthenticatedData));
        WriteAuthenticatedData(der::AddConstrained(wrapper, 0x30), FAuthenticatedData.get(), UseUndefSize);
        break;
    case ctCompressedData:
        oid->SetContent(OIDOf(ctCompressedData));
        WriteCompressedData(der::AddConstrained(wrapper, 0x30), FCompressedData.get(), UseUndefSize);
        break;
    case ctTimestampedData:
        oid->SetContent(OIDOf(ctTimestampedData));
        WriteTimestampedData(der::AddConstrained(wrapper, 0x30), FTimestampedData.get(), UseUndefSize);
        break;
    case ctUnknown:
        if (!FCustomContentType.empty()) {
            oid->SetContent(FCustomContentType);
            der::AddEncoded(wrapper, FData);
        }
        break;
    }
}

// Saves field 0 because FMessage itself is no part of the encoding. Each call rebuilds the tree,
// so the message must not change between asking for the size and writing.
bool TVrPKCS7Message::SaveToBuffer(void* Buffer, int32_t& Size) {
    BuildTree();
    return FMessage->GetField(0)->SaveToBuffer(Buffer, Size);
}

void TVrPKCS7Message::SaveToStream(TStream& Stream) {
    BuildTree();
    FMessage->GetField(0)->SaveToStream(&Stream);
}

bool SaveCertificateSetToBuffer(TVrCustomCertStorage* Certificates, TVrCustomCRLStorage* CRLs, void* Buffer,
                                int32_t& Size, bool UndefSize) {
    TVrPKCS7Message m;
    // A message uses indefinite lengths by default, so this assignment is what makes the DER
    // default of this function hold.
    m.UseUndefSize = UndefSize;
    m.SetContentType(ctSignedData);
    TVrPKCS7SignedData* sd = m.SignedData();
    sd->Version = 1;
    if (Certificates != nullptr) {
        for (int32_t i = 0; i < Certificates->Count(); ++i) {
            sd->Certificates()->Add(Certificates->Certificates(i), false);
        }
    }
    if (CRLs != nullptr) {
        for (int32_t i = 0; i < CRLs->Count(); ++i) {
            sd->CRLs()->Add(CRLs->GetCRL(i));
        }
    }
    return m.SaveToBuffer(Buffer, Size);
}

// Runs the export twice: first with no buffer to learn the size, then into an array of that size.
// The first result is ignored because False is expected there. If the second call fails, the
// result is empty.
ByteArray SaveCertificateSet(TVrCustomCertStorage* Certificates, TVrCustomCRLStorage* CRLs, bool UndefSize) {
    int32_t size = 0;
    SaveCertificateSetToBuffer(Certificates, CRLs, nullptr, size, UndefSize);
    ByteArray out(static_cast<size_t>(size));
    if (!SaveCertificateSetToBuffer(Certificates, CRLs, out.data(), size, UndefSize)) {
        return {};
    }
    out.resize(static_cast<size_t>(size));
    return out;
}

// False means either a malformed ContentInfo, in which case Size is unchanged, or a buffer that is
// missing or too small, in which case Size becomes the length needed.
bool ProcessContentInfo(TVrASN1CustomTag* Tag, void* Buffer, int32_t& Size, ByteArray& ContentType) {
    if (Tag == nullptr || !Tag->CheckType(0x30, true)) {
        return false;
    }
    auto* ci = static_cast<TVrASN1ConstrainedTag*>(Tag);
    if (ci->Count() < 1 || ci->Count() > 2 || der::Simple(ci, 0, 0x06) == nullptr) {
        return false;
    }
    // Assigned before the size is checked, so a call that only asks for the length also learns the
    // type.
    ContentType = der::Content(ci->GetField(0));
    if (ci->Count() == 1) {
        Size = 0;
        return true;
    }
    auto* wrapper = der::Constrained(ci, 1, 0xA0);
    if (wrapper == nullptr || wrapper->Count() < 1) {
        return false;
    }
    TVrASN1CustomTag* x = wrapper->GetField(0);
    ByteArray content;
    // Octet strings lose their header and other constructed elements keep it: 04 02 AA BB gives
    // the two bytes AA BB, while 30 03 02 01 05 is returned as all five bytes.
    if (x->GetConstrained()) {
        content = x->TagNum() == 4 ? ConcatPrimitives(x) : der::Encode(x);
    } else {
        content = der::Content(x);
    }
    const auto n = static_cast<int32_t>(content.size());
    // With five bytes of content and Size 0, Size becomes 5 and the result is False; a second call
    // with a five-byte buffer copies them. Empty content succeeds even with a null Buffer.
    if (Size < n || (Buffer == nullptr && n > 0)) {
        Size = n;
        return false;
    }
    // Skips the copy for empty content, where Buffer may be null; memcpy requires valid pointers
    // even for a length of zero.
    if (n > 0) {
        std::memcpy(Buffer, content.data(), content.size());
    }
    Size = n;
    return true;
}

}  // namespace vr
