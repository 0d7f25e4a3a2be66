/*
 * Converts an EncryptedContentInfo between its ASN.1 tag tree and a content holder, without
 * decrypting or encrypting anything. The reader checks the shape, stores the content type and
 * cipher identifier, then gathers the encrypted bytes as content parts; the writer rebuilds the
 * sequence from the data source of that holder.
 */
#include "signing/pki/pkcs7/pkcs7_encrypted.h"

#include "signing/pki/extensions/der_reading.h"
#include "signing/pki/pkcs7/pkcs7_message.h"

namespace vr {

int32_t ReadEncryptedContentInfo(TVrASN1CustomTag* Tag, TVrPKCS7EncryptedContent* Content) {
    if (Tag == nullptr || !Tag->CheckType(0x30, true)) {
        return SB_PKCS7_ERROR_INVALID_ENCRYPTED_CONTENT_INFO;
    }
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(Tag);
    if (seq->Count() < 3 || der::Simple(seq, 0, 0x06) == nullptr) {
        return SB_PKCS7_ERROR_INVALID_ENCRYPTED_CONTENT_INFO;
    }
    Content->ContentType = der::Content(seq->GetField(0));
    const int32_t r = ProcessAlgorithmIdentifier(seq->GetField(1), Content->ContentEncryptionAlgorithm,
                                                 Content->ContentEncryptionAlgorithmParams);
    if (r != 0) {
        return r;
    }
    // Parts left from an earlier read would otherwise mix with the new ones; a failure above this
    // line leaves them untouched.
    Content->ClearContentParts();
    TVrASN1CustomTag* body = seq->GetField(2);
    // Primitive [0] holds the bytes directly; constructed [0] holds OCTET STRING pieces, so three
    // pieces become three parts and an empty wrapper gives none.
    if (body->CheckType(0x80, false)) {
        Content->AddContentPart(static_cast<TVrASN1SimpleTag*>(body)->DataSource());
        return 0;
    }
    if (!body->CheckType(0xA0, true)) {
        return SB_PKCS7_ERROR_INVALID_ENCRYPTED_CONTENT_INFO;
    }
    auto* parts = static_cast<TVrASN1ConstrainedTag*>(body);
    for (int32_t i = 0; i < parts->Count(); ++i) {
        auto* p = der::Simple(parts, i, 0x04);
        if (p == nullptr) {
            return SB_PKCS7_ERROR_INVALID_ENCRYPTED_CONTENT_INFO;
        }
        Content->AddContentPart(p->DataSource());
    }
    return 0;
}

void WriteEncryptedContentInfo(TVrASN1ConstrainedTag* Tag, TVrPKCS7EncryptedContent* Content, bool UndefSize) {
    Tag->Clear();
    Tag->SetTagId(0x30);
    Tag->SetUndefSize(UndefSize);
    der::AddSimple(Tag, 0x06, Content->ContentType);
    SaveAlgorithmIdentifier(der::AddConstrained(Tag, 0x30), Content->ContentEncryptionAlgorithm,
                            Content->ContentEncryptionAlgorithmParams, 0, true);
    TVrASN1DataSource* part = Content->DataSource();
    TVrASN1SimpleTag* t;
    if (Content->UseImplicitContentEncoding) {
        t = der::AddSimple(Tag, 0x80, ByteArray{});
    } else {
        auto* wrapper = der::AddConstrained(Tag, 0xA0);
        // Only constructed tags may have an indefinite length in BER, so the flag stops at this
        // wrapper.
        wrapper->SetUndefSize(UndefSize);
        t = der::AddSimple(wrapper, 0x04, ByteArray{});
    }
    part->Clone(t->DataSource());
}

}  // namespace vr
