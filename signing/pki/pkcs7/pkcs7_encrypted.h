// PKCS#7 content that carries encrypted bytes: EncryptedContentInfo and EncryptedData (what PKCS#12
// files keep their protected safes in).
#pragma once

#include "signing/pki/pkcs7/content_parts.h"
#include "signing/pki/pkcs7/pkcs7_signed_data.h"

namespace vr {

// Keeps encrypted bytes as a list of parts beside their cipher identifier; nothing here decrypts.
// ReadEncryptedContentInfo adds one part for each OCTET STRING piece it meets.
class TVrPKCS7EncryptedContent : public TObject {
public:
    // Content octets of the OBJECT IDENTIFIER, without tag and length.
    ByteArray ContentType;
    ByteArray ContentEncryptionAlgorithm;
    ByteArray ContentEncryptionAlgorithmParams;
    // Picks the written form: true gives a primitive 0x80, false an OCTET STRING inside 0xA0.
    // ReadEncryptedContentInfo accepts both and does not set it.
    bool UseImplicitContentEncoding = false;

    TVrContentParts& Parts() { return FParts; }
    int32_t EncryptedContentPartCount() const { return FParts.ContentPartCount(); }
    TVrASN1DataSource* EncryptedContentParts(int32_t Index) const { return FParts.ContentParts(Index); }
    ByteArray EncryptedContent() const { return FParts.GetContent(); }
    void SetEncryptedContent(const ByteArray& Value) { FParts.SetContent(Value); }
    TVrASN1DataSource* DataSource() { return FParts.DataSource(); }
    int32_t AddContentPart(const TVrASN1DataSource& Source) { return FParts.AddContentPart(Source); }
    int32_t AddContentPart(const ByteArray& Data) { return FParts.AddContentPart(Data); }
    int32_t AddContentPart() { return FParts.AddContentPart(); }
    void ClearContentParts() { FParts.ClearContentParts(); }

private:
    TVrContentParts FParts;
};

class TVrPKCS7EncryptedData : public TObject {
public:
    explicit TVrPKCS7EncryptedData(TVrPKCS7Message* Owner) : FOwner(Owner) {}
    int32_t Version = 0;
    // Points into this object, so it is not null and must not be deleted or used after the holder
    // is gone.
    TVrPKCS7EncryptedContent* EncryptedContent() { return &FEncryptedContent; }
    TVrPKCS7Message* Owner() const { return FOwner; }

private:
    TVrPKCS7EncryptedContent FEncryptedContent;
    // Not owned; the message has to outlive any use of this pointer.
    TVrPKCS7Message* FOwner;
};

int32_t ReadEncryptedContentInfo(TVrASN1CustomTag* Tag, TVrPKCS7EncryptedContent* Content);
void WriteEncryptedContentInfo(TVrASN1ConstrainedTag* Tag, TVrPKCS7EncryptedContent* Content, bool UndefSize);

}  // namespace vr
