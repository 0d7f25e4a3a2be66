/*
 * Maps the PKCS#7 / CMS structures that are encrypted or authenticated for recipients
 * (EnvelopedData, SignedAndEnvelopedData, AuthenticatedData), and the writing of EncryptedData,
 * between ASN.1 tag trees and value holders. Each reader walks the fields of its SEQUENCE by
 * index, moving the index on when an optional field is present, and returns 0 or the error of the
 * first field that does not fit. The holder is filled along the way, so after an error it may be
 * partly filled. Writers clear the tag they are given and add fields in the order the readers
 * expect. No key, cipher, signature or MAC is computed here.
 */
#include "signing/pki/pkcs7/pkcs7_enveloped.h"

#include "signing/pki/extensions/der_reading.h"
#include "signing/pki/pkcs7/pkcs7_message.h"

namespace vr {

namespace {

// The INTEGER at index 0 holding exactly one byte of that value.
bool VersionIs(TVrASN1ConstrainedTag* seq, uint8_t value) {
    // A padded value fails: content 01 matches 1, while 00 01 does not.
    const ByteArray v = der::Content(seq->GetField(0));
    return v.size() == 1 && v[0] == value;
}

// Null stands for a missing tag, another tag number or a primitive one, so callers need a single
// check. The cast relies on the constructed flag tested just before it.
TVrASN1ConstrainedTag* ConstructedSequence(TVrASN1CustomTag* Tag) {
    return (Tag != nullptr && Tag->CheckType(0x30, true)) ? static_cast<TVrASN1ConstrainedTag*>(Tag) : nullptr;
}

// Keeps the low eight bits as the content of an INTEGER: 2 becomes the single byte 0x02.
ByteArray VersionByte(int32_t v) { return ByteArray{static_cast<uint8_t>(v & 0xFF)}; }

}  // namespace

// ----- recipient lists ----------------------------------------------------------------------------

int32_t TVrPKCS7Recipients::AddRecipient() {
    // Recipients are held by pointer, so one obtained earlier stays valid while the list grows.
    // With two entries present, the new one gets index 2.
    FRecipientList.push_back(std::make_unique<TVrPKCS7Recipient>());
    return RecipientCount() - 1;
}

// Destroys the recipient, so pointers to it become invalid, and moves the later ones down: after
// removing index 0 of three, the old index 1 is index 0.
bool TVrPKCS7Recipients::RemoveRecipient(int32_t Index) {
    if (Index < 0 || Index >= RecipientCount()) {
        return false;
    }
    FRecipientList.erase(FRecipientList.begin() + Index);
    return true;
}

// The list keeps ownership of the result; null means the index is out of range.
TVrPKCS7Recipient* TVrPKCS7Recipients::Recipients(int32_t Index) const {
    if (Index < 0 || Index >= RecipientCount()) {
        return nullptr;
    }
    return FRecipientList[static_cast<size_t>(Index)].get();
}

// Expects version, issuer with serial number, key encryption algorithm and encrypted key, in that
// order. Fields are stored as they are accepted, so a bad key is reported after the issuer and
// algorithm have already been set.
int32_t ReadRecipientInfo(TVrASN1CustomTag* Tag, TVrPKCS7Recipient* Recipient) {
    auto* seq = ConstructedSequence(Tag);
    if (seq == nullptr || seq->Count() < 4 || der::Simple(seq, 0, 0x02) == nullptr) {
        return SB_PKCS7_ERROR_INVALID_RECIPIENT_INFO;
    }
    const ByteArray v = der::Content(seq->GetField(0));
    if (v.empty() || v.back() != 0) {
        return SB_PKCS7_ERROR_INVALID_RECIPIENT_INFO_VERSION;
    }
    int32_t r = ReadIssuerAndSerialNumber(seq->GetField(1), Recipient->Issuer());
    if (r != 0) {
        return r;
    }
    r = ProcessAlgorithmIdentifier(seq->GetField(2), Recipient->KeyEncryptionAlgorithm,
                                   Recipient->KeyEncryptionAlgorithmParams);
    if (r != 0) {
        return r;
    }
    // An identifier the factory cannot build (an unknown key-transport algorithm, malformed parameters)
    // leaves the object absent: the raw identifier is kept, and reading input never raises.
    try {
        Recipient->SetKeyEncryptionAlgorithmIdentifier(
            TVrAlgorithmIdentifier::CreateFromTag(static_cast<TVrASN1ConstrainedTag*>(seq->GetField(2))));
    } catch (...) {
        RethrowIfNotRecoverable();
        // Also drops an object set by an earlier read, which would no longer agree with the raw
        // identifier stored above.
        Recipient->SetKeyEncryptionAlgorithmIdentifier(nullptr);
    }
    auto* key = der::Simple(seq, 3, 0x04);
    if (key == nullptr) {
        return SB_PKCS7_ERROR_INVALID_KEY;
    }
    Recipient->EncryptedKey = key->GetContent();
    return 0;
}

// Appends one recipient for each element of the SET; an empty SET adds none and succeeds. An entry
// joins the list before it is parsed, so on error the list ends with the entry that failed.
int32_t ReadRecipientInfos(TVrPKCS7Message* Message, TVrASN1CustomTag* Tag, TVrPKCS7RecipientList& List) {
    if (Tag == nullptr || !Tag->CheckType(0x31, true)) {
        return SB_PKCS7_ERROR_INVALID_RECIPIENT_INFOS;
    }
    auto* set = static_cast<TVrASN1ConstrainedTag*>(Tag);
    for (int32_t i = 0; i < set->Count(); ++i) {
        List.push_back(std::make_unique<TVrPKCS7Recipient>());
        // With a message at hand its own ProcessRecipientInfo handles the entry; without one the
        // plain reader is used directly.
        const int32_t r = Message != nullptr ? Message->ProcessRecipientInfo(set->GetField(i), List.back().get())
                                             : ReadRecipientInfo(set->GetField(i), List.back().get());
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

void WriteRecipientInfo(TVrASN1ConstrainedTag* Tag, const TVrPKCS7Recipient* Recipient) {
    Tag->Clear();
    Tag->SetTagId(0x30);
    // The version is fixed at 0, the one that goes with an issuer and serial number as recipient
    // identifier.
    der::AddSimple(Tag, 0x02, ByteArray{0x00});
    WriteIssuerAndSerialNumber(der::AddConstrained(Tag, 0x30), Recipient->Issuer());
    SaveAlgorithmIdentifier(der::AddConstrained(Tag, 0x30), Recipient->KeyEncryptionAlgorithm,
                            Recipient->KeyEncryptionAlgorithmParams, 0, true);
    der::AddSimple(Tag, 0x04, Recipient->EncryptedKey);
}

// An empty list still produces the SET, with nothing in it, because the field is not optional in
// the structures that call this.
void WriteRecipientInfos(TVrASN1ConstrainedTag* Tag, const TVrPKCS7RecipientList& List) {
    Tag->Clear();
    Tag->SetTagId(0x31);
    for (const auto& r : List) {
        WriteRecipientInfo(der::AddConstrained(Tag, 0x30), r.get());
    }
}

// ----- EncryptedData ------------------------------------------------------------------------------

void WriteEncryptedData(TVrASN1ConstrainedTag* Tag, TVrPKCS7EncryptedData* Data, bool UndefSize) {
    Tag->Clear();
    Tag->SetTagId(0x30);
    Tag->SetUndefSize(UndefSize);
    der::AddSimple(Tag, 0x02, VersionByte(Data->Version));
    // The flag is passed down so that the outer sequence and the content info use the same length
    // form.
    WriteEncryptedContentInfo(der::AddConstrained(Tag, 0x30), Data->EncryptedContent(), UndefSize);
}

// ----- EnvelopedData ------------------------------------------------------------------------------

TVrPKCS7EnvelopedData::TVrPKCS7EnvelopedData(TVrPKCS7Message* Owner)
    : FOriginatorCertificates(std::make_unique<TVrMemoryCertStorage>()),
      FOriginatorCRLs(std::make_unique<TVrMemoryCRLStorage>()),
      FUnprotectedAttributes(std::make_unique<TVrPKCS7Attributes>()),
      FOwner(Owner) {}

TVrPKCS7EnvelopedData::~TVrPKCS7EnvelopedData() { Clear(); }

// Empties the collections but keeps the objects, so pointers to the storages and attributes stay
// usable. Pointers to single recipients do not.
void TVrPKCS7EnvelopedData::Clear() {
    ClearRecipients();
    FOriginatorCertificates->Clear();
    FOriginatorCRLs->Clear();
    FUnprotectedAttributes->Clear();
}

bool TVrPKCS7EnvelopedData::SaveToBuffer(void* Buffer, int32_t& Size) {
    auto t = TVrASN1ConstrainedTag::CreateInstance();
    // The tree is built anew on every call, so changes to the holder show up in the next save.
    // Without an owner, definite lengths are used.
    WriteEnvelopedData(t.get(), this, FOwner != nullptr && FOwner->UseUndefSize);
    return t->SaveToBuffer(Buffer, Size);
}

// The optional originator info shifts all that follows. Without it i is 1: recipients at 1,
// encrypted content at 2, attributes at 3. With it i is 2 and these sit at 2, 3 and 4.
int32_t ReadEnvelopedData(TVrPKCS7Message* Message, TVrASN1CustomTag* Tag, TVrPKCS7EnvelopedData* Data) {
    auto* seq = ConstructedSequence(Tag);
    if (seq == nullptr || seq->Count() < 3 || der::Simple(seq, 0, 0x02) == nullptr) {
        return SB_PKCS7_ERROR_INVALID_ENVELOPED_DATA;
    }
    const ByteArray v = der::Content(seq->GetField(0));
    if (v.empty() || (v.back() != 0 && v.back() != 2)) {
        return SB_PKCS7_ERROR_INVALID_ENVELOPED_DATA_VERSION;
    }
    int32_t i = 1;
    if (auto* originator = der::Constrained(seq, 1, 0xA0)) {
        Data->OriginatorCRLs()->Clear();
        // Certificates and CRLs are told apart by tag and not by position, so either may be
        // absent; an element with another tag is passed over.
        for (int32_t k = 0; k < originator->Count(); ++k) {
            TVrASN1CustomTag* f = originator->GetField(k);
            if (f->CheckType(0xA0, true)) {
                ReadCertificateSet(static_cast<TVrASN1ConstrainedTag*>(f), Data->OriginatorCertificates());
            } else if (f->CheckType(0xA1, true)) {
                ReadCRLSet(static_cast<TVrASN1ConstrainedTag*>(f), Data->OriginatorCRLs(), nullptr);
            }
        }
        i = 2;
    }
    int32_t r = ReadRecipientInfos(Message, seq->GetField(i), Data->RecipientList());
    if (r != 0) {
        return r;
    }
    // Tested here so that a missing or mistagged field is reported as bad enveloped data, and not
    // as a bad content info.
    auto* eci = der::Constrained(seq, i + 1, 0x30);
    if (eci == nullptr) {
        return SB_PKCS7_ERROR_INVALID_ENVELOPED_DATA;
    }
    r = ReadEncryptedContentInfo(eci, Data->EncryptedContent());
    if (r != 0) {
        return r;
    }
    // Attributes may be left out, but a field found in this place has to be a constructed 0xA1.
    if (i + 2 < seq->Count()) {
        auto* attrs = der::Constrained(seq, i + 2, 0xA1);
        if (attrs == nullptr) {
            return SB_PKCS7_ERROR_INVALID_ENVELOPED_DATA;
        }
        return ProcessAttributes(attrs, Data->UnprotectedAttributes());
    }
    return 0;
}

// The version is written as the caller set it; it is not derived from which optional fields are
// present.
void WriteEnvelopedData(TVrASN1ConstrainedTag* Tag, TVrPKCS7EnvelopedData* Data, bool UndefSize) {
    Tag->Clear();
    Tag->SetTagId(0x30);
    Tag->SetUndefSize(UndefSize);
    der::AddSimple(Tag, 0x02, VersionByte(Data->Version));
    // The wrapper is added only when it will hold something, and each set inside it follows the
    // same rule. With CRLs alone, the result is 0xA0 holding just 0xA1.
    if (Data->OriginatorCertificates()->Count() > 0 || Data->OriginatorCRLs()->Count() > 0) {
        auto* originator = der::AddConstrained(Tag, 0xA0);
        if (Data->OriginatorCertificates()->Count() > 0) {
            WriteCertificateSet(der::AddConstrained(originator, 0xA0), Data->OriginatorCertificates());
        }
        if (Data->OriginatorCRLs()->Count() > 0) {
            WriteCRLSet(der::AddConstrained(originator, 0xA1), Data->OriginatorCRLs(), nullptr);
        }
    }
    WriteRecipientInfos(der::AddConstrained(Tag, 0x31), Data->RecipientList());
    WriteEncryptedContentInfo(der::AddConstrained(Tag, 0x30), Data->EncryptedContent(), UndefSize);
    // An empty attribute set is left out, which the reader takes as no attributes.
    if (Data->UnprotectedAttributes()->Count() > 0) {
        SaveAttributes(der::AddConstrained(Tag, 0xA1), Data->UnprotectedAttributes(), 0xA1);
    }
}

// ----- SignedAndEnvelopedData ---------------------------------------------------------------------

TVrPKCS7SignedAndEnvelopedData::TVrPKCS7SignedAndEnvelopedData(TVrPKCS7Message* Owner)
    : FCertStorage(std::make_unique<TVrMemoryCertStorage>()),
      FCRLStorage(std::make_unique<TVrMemoryCRLStorage>()),
      FOCSPStorage(std::make_unique<TVrOCSPResponseStorage>()),
      FOwner(Owner) {}

TVrPKCS7SignedAndEnvelopedData::~TVrPKCS7SignedAndEnvelopedData() = default;

// Returns the index of the new signer, which the list owns.
int32_t TVrPKCS7SignedAndEnvelopedData::AddSigner() {
    FSignerList.push_back(std::make_unique<TVrPKCS7Signer>());
    return SignerCount() - 1;
}

// Later signers move down by one, so indexes kept by a caller have to be renewed after a removal.
bool TVrPKCS7SignedAndEnvelopedData::RemoveSigner(int32_t Index) {
    if (Index < 0 || Index >= SignerCount()) {
        return false;
    }
    FSignerList.erase(FSignerList.begin() + Index);
    return true;
}

TVrPKCS7Signer* TVrPKCS7SignedAndEnvelopedData::Signers(int32_t Index) const {
    if (Index < 0 || Index >= SignerCount()) {
        return nullptr;
    }
    return FSignerList[static_cast<size_t>(Index)].get();
}

// Passes the stores and both cached encodings to the encoder, and does so only when certificates
// and CRLs are asked for. The content flag has no effect here. The cached encodings are the ones
// WriteSignedAndEnvelopedData hands on later.
void TVrPKCS7SignedAndEnvelopedData::PreSerialize(bool /*SerializeContent*/, bool SerializeCertsAndCrls) {
    if (SerializeCertsAndCrls) {
        EncodeCertificateAndCRLSets(PreserveCachedElements, FEncodedCertificates, FEncodedCRLs, FCertStorage.get(),
                                    FCRLStorage.get(), FOCSPStorage.get());
    }
}

int32_t ReadSignedAndEnvelopedData(TVrPKCS7Message* Message, TVrASN1CustomTag* Tag,
                                   TVrPKCS7SignedAndEnvelopedData* Data) {
    // Cleared before the first check, so a failed read cannot leave encodings that belong to an
    // earlier message.
    Data->FEncodedCertificates.clear();
    Data->FEncodedCRLs.clear();
    auto* seq = ConstructedSequence(Tag);
    // Five fields is the least possible: version, recipients, digest algorithms, encrypted content
    // and signer infos. Certificates and CRLs come on top of these.
    if (seq == nullptr || seq->Count() < 5 || der::Simple(seq, 0, 0x02) == nullptr) {
        return SB_PKCS7_ERROR_INVALID_SIGNED_AND_ENVELOPED_DATA;
    }
    if (!VersionIs(seq, 1)) {
        return SB_PKCS7_ERROR_INVALID_SIGNED_AND_ENVELOPED_DATA_VERSION;
    }
    // A wrong tag is caught here to give the error of the whole structure; ReadRecipientInfos
    // would return its own code for it.
    if (der::Constrained(seq, 1, 0x31) == nullptr) {
        return SB_PKCS7_ERROR_INVALID_SIGNED_AND_ENVELOPED_DATA;
    }
    int32_t r = ReadRecipientInfos(Message, seq->GetField(1), Data->RecipientList());
    if (r != 0) {
        return r;
    }
    if (!seq->GetField(3)->GetConstrained()) {
        return SB_PKCS7_ERROR_INVALID_SIGNED_AND_ENVELOPED_DATA;
    }
    r = ReadEncryptedContentInfo(seq->GetField(3), Data->EncryptedContent());
    if (r != 0) {
        return r;
    }
    TVrASN1CustomTag* f4 = seq->GetField(4);
    if (!f4->GetConstrained()) {
        return SB_PKCS7_ERROR_INVALID_SIGNED_AND_ENVELOPED_DATA;
    }
    TVrASN1CustomTag* infos = nullptr;
    const int32_t n = seq->Count();
    // The place of the signer infos depends on the optional sets before them. With certificates
    // and CRLs there are seven fields and the infos are at 6; with certificates alone there are
    // six and they are at 5; with neither they are at 4. The count tests guard the access to
    // fields 5 and 6.
    if (f4->TagId() == 0xA0 && n >= 6) {
        ReadCertificateSet(static_cast<TVrASN1ConstrainedTag*>(f4), Data->Certificates());
        // The encoding is kept beside the parsed certificates, for a writer that is told to
        // preserve cached elements.
        Data->FEncodedCertificates = der::Encode(f4);
        TVrASN1CustomTag* f5 = seq->GetField(5);
        if (f5->CheckType(0xA1, true) && n >= 7) {
            ReadCRLSet(static_cast<TVrASN1ConstrainedTag*>(f5), Data->CRLs(), Data->OCSPs());
            Data->FEncodedCRLs = der::Encode(f5);
            infos = seq->GetField(6);
        } else if (f5->TagId() == 0x31) {
            infos = f5;
        }
    } else if (f4->TagId() == 0xA1 && n >= 6) {
        infos = der::Constrained(seq, 5, 0x31);
    } else if (f4->TagId() == 0x31) {
        infos = f4;
    }
    // Each layout that does not lead to a signer SET ends here with infos still null.
    if (infos == nullptr) {
        return SB_PKCS7_ERROR_INVALID_SIGNED_AND_ENVELOPED_DATA;
    }
    return ReadSignerInfos(infos, &Data->SignerList());
}

void WriteSignedAndEnvelopedData(TVrASN1ConstrainedTag* Tag, TVrPKCS7SignedAndEnvelopedData* Data, bool UndefSize) {
    Tag->Clear();
    Tag->SetTagId(0x30);
    Tag->SetUndefSize(UndefSize);
    der::AddSimple(Tag, 0x02, VersionByte(Data->Version));
    WriteRecipientInfos(der::AddConstrained(Tag, 0x31), Data->RecipientList());
    // The set is built from the current signers and not from the one that was read.
    WriteDigestAlgorithmSet(der::AddConstrained(Tag, 0x31), Data->SignerList());
    WriteEncryptedContentInfo(der::AddConstrained(Tag, 0x30), Data->EncryptedContent(), UndefSize);
    // Receives the outer tag itself, since either set may be absent and no empty child may be left
    // behind. The call has to stay between the encrypted content and the signer infos to keep the
    // field order.
    WriteCertificateAndCRLSets(Tag, Data->PreserveCachedElements, Data->FEncodedCertificates, Data->FEncodedCRLs,
                               Data->Certificates(), Data->CRLs(), Data->OCSPs());
    auto* infos = der::AddConstrained(Tag, 0x31);
    for (const auto& s : Data->SignerList()) {
        WriteSignerInfo(der::AddConstrained(infos, 0x30), s.get());
    }
}

// ----- AuthenticatedData --------------------------------------------------------------------------

TVrPKCS7AuthenticatedData::TVrPKCS7AuthenticatedData()
    : FOriginatorCerts(std::make_unique<TVrMemoryCertStorage>()),
      FAuthenticatedAttributes(std::make_unique<TVrPKCS7Attributes>()),
      FUnauthenticatedAttributes(std::make_unique<TVrPKCS7Attributes>()) {}

TVrPKCS7AuthenticatedData::~TVrPKCS7AuthenticatedData() = default;

// Encodes the attributes on first use and returns the cached bytes afterwards. Changes made to the
// attributes later do not show until RecalculateAuthenticatedAttributes is called.
ByteArray TVrPKCS7AuthenticatedData::AuthenticatedAttributesPlain() {
    if (FAuthenticatedAttributesPlain.empty()) {
        auto t = TVrASN1ConstrainedTag::CreateInstance();
        // Uses the SET tag 0x31 although the message carries the attributes under 0xA2: CMS
        // computes the MAC over the SET OF encoding.
        SaveAttributes(t.get(), FAuthenticatedAttributes.get(), 0x31);
        FAuthenticatedAttributesPlain = SaveTagToBytes(*t);
    }
    return FAuthenticatedAttributesPlain;
}

void TVrPKCS7AuthenticatedData::RecalculateAuthenticatedAttributes() {
    // The cache has to be emptied first, because the getter encodes only when it is empty.
    FAuthenticatedAttributesPlain.clear();
    AuthenticatedAttributesPlain();
}

// Three indexes follow the optional fields: i for the recipients, j for the content, k for the
// MAC. With just the required fields they are 1, 3 and 4. With originator info, digest algorithm
// and authenticated attributes all present, i is 2, j goes from 4 to 5, k goes from 6 to 7, and
// unauthenticated attributes would be at 8.
int32_t ReadAuthenticatedData(TVrPKCS7Message* Message, TVrASN1CustomTag* Tag, TVrPKCS7AuthenticatedData* Data) {
    auto* seq = ConstructedSequence(Tag);
    if (seq == nullptr || seq->Count() < 1 || der::Simple(seq, 0, 0x02) == nullptr) {
        return SB_PKCS7_ERROR_INVALID_AUTHENTICATED_DATA;
    }
    if (!VersionIs(seq, 0)) {
        return SB_PKCS7_ERROR_INVALID_AUTHENTICATED_DATA_VERSION;
    }
    const int32_t n = seq->Count();
    // Needed before field 1 is looked at below; every later index is likewise compared with n
    // before use.
    if (n < 2) {
        return SB_PKCS7_ERROR_INVALID_AUTHENTICATED_DATA;
    }
    const int32_t i = seq->GetField(1)->TagId() == 0xA0 ? 2 : 1;
    if (i >= n) {
        return SB_PKCS7_ERROR_INVALID_AUTHENTICATED_DATA;
    }
    int32_t r = ReadRecipientInfos(Message, seq->GetField(i), Data->RecipientList());
    if (r != 0) {
        return r;
    }
    if (i + 1 >= n) {
        return SB_PKCS7_ERROR_INVALID_AUTHENTICATED_DATA;
    }
    r = ProcessAlgorithmIdentifier(seq->GetField(i + 1), Data->MacAlgorithm, Data->MacAlgorithmParams);
    if (r != 0) {
        return r;
    }
    int32_t j = i + 2;
    if (j >= n) {
        return SB_PKCS7_ERROR_INVALID_AUTHENTICATED_DATA;
    }
    // The digest algorithm is optional and recognised by its tag; when it is absent, j already
    // points at the content.
    if (seq->GetField(j)->TagId() == 0xA1) {
        r = ProcessAlgorithmIdentifier(seq->GetField(j), Data->DigestAlgorithm, Data->DigestAlgorithmParams, true);
        if (r != 0) {
            return r;
        }
        j = i + 3;
    }
    if (j >= n || !seq->GetField(j)->GetConstrained()) {
        return SB_PKCS7_ERROR_INVALID_AUTHENTICATED_DATA;
    }
    // Content from an earlier read would otherwise stay in front of the new parts.
    Data->ClearContentParts();
    if (!ReadEncapsulatedContent(static_cast<TVrASN1ConstrainedTag*>(seq->GetField(j)), Data, Data->ContentType,
                                 nullptr, nullptr)) {
        return SB_PKCS7_ERROR_INVALID_AUTHENTICATED_DATA;
    }
    int32_t k = j + 1;
    if (k >= n) {
        return SB_PKCS7_ERROR_INVALID_AUTHENTICATED_DATA;
    }
    if (auto* attrs = der::Constrained(seq, k, 0xA2)) {
        r = ProcessAttributes(attrs, Data->AuthenticatedAttributes());
        if (r != 0) {
            return r;
        }
        k = j + 2;
    }
    // If the attributes were the last field, k equals n and the missing MAC ends as an error
    // instead of an access past the end.
    auto* mac = k < n ? der::Simple(seq, k, 0x04) : nullptr;
    if (mac == nullptr) {
        return SB_PKCS7_ERROR_INVALID_AUTHENTICATED_DATA;
    }
    Data->Mac = mac->GetContent();
    // Once something follows the MAC, it has to be the unauthenticated attributes under 0xA3.
    if (k + 1 < n) {
        auto* attrs = der::Constrained(seq, k + 1, 0xA3);
        if (attrs == nullptr) {
            return SB_PKCS7_ERROR_INVALID_AUTHENTICATED_DATA;
        }
        return ProcessAttributes(attrs, Data->UnauthenticatedAttributes());
    }
    return 0;
}

void WriteAuthenticatedData(TVrASN1ConstrainedTag* Tag, TVrPKCS7AuthenticatedData* Data, bool UndefSize) {
    Tag->Clear();
    Tag->SetTagId(0x30);
    Tag->SetUndefSize(UndefSize);
    der::AddSimple(Tag, 0x02, VersionByte(Data->Version));
    WriteRecipientInfos(der::AddConstrained(Tag, 0x31), Data->RecipientList());
    SaveAlgorithmIdentifier(der::AddConstrained(Tag, 0x30), Data->MacAlgorithm, ByteArray{}, 0, true);
    // One flag governs both the digest algorithm here and the attributes further down, because CMS
    // requires the digest algorithm whenever authenticated attributes are present. Writing one
    // without the other would break that pairing.
    const bool attrs = Data->AuthenticatedAttributes()->Count() > 0;
    if (attrs) {
        SaveAlgorithmIdentifier(der::AddConstrained(Tag, 0xA1), Data->DigestAlgorithm, ByteArray{}, 0xA1, true);
    }
    auto* encap = der::AddConstrained(Tag, 0x30);
    der::AddSimple(encap, 0x06, Data->ContentType);
    auto* wrapper = der::AddConstrained(encap, 0xA0);
    // Several parts keep their boundaries as pieces of a constructed OCTET STRING: three parts
    // give 0x24 holding three 0x04 elements. Otherwise a single primitive OCTET STRING is written.
    if (Data->ContentPartCount() >= 2) {
        auto* octets = der::AddConstrained(wrapper, 0x24);
        for (int32_t i = 0; i < Data->ContentPartCount(); ++i) {
            // Data flows from the part to the argument, which is the source of the tag just added.
            Data->ContentParts(i)->Clone(der::AddSimple(octets, 0x04, ByteArray{})->DataSource());
        }
    } else {
        Data->DataSource()->Clone(der::AddSimple(wrapper, 0x04, ByteArray{})->DataSource());
    }
    if (attrs) {
        SaveAttributes(der::AddConstrained(Tag, 0xA2), Data->AuthenticatedAttributes(), 0xA2);
    }
    // Written as stored, so the caller has to set Mac before writing.
    der::AddSimple(Tag, 0x04, Data->Mac);
    if (Data->UnauthenticatedAttributes()->Count() > 0) {
        SaveAttributes(der::AddConstrained(Tag, 0xA3), Data->UnauthenticatedAttributes(), 0xA3);
    }
}

}  // namespace vr
