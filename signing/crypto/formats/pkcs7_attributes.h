// The DER building blocks shared by the PKCS#7/CMS, PKCS#12, PKCS#5 and PKCS#8 code: attribute lists
// (SET OF Attribute), the signer or recipient identifier, and the AlgorithmIdentifier reader and writer
// on raw object identifiers and parameter bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "signing/crypto/names/rdn.h"
#include "signing/foundation/asn1/asn1_tags.h"
#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/lists.h"
#include "signing/foundation/core/object.h"

namespace vr {

inline constexpr int32_t kPKCS7ErrorInvalidAlgorithmIdentifier = 7694;  // 0x1E0E
inline constexpr int32_t kPKCS7ErrorInvalidAttributes = 7701;           // 0x1E15

// Three parallel lists, one entry per attribute: the type identifier, the DER of the whole Attribute
// SEQUENCE as read (or empty), and the DER of each value.
class TVrPKCS7Attributes : public TObject {
public:
    TVrPKCS7Attributes();
    ~TVrPKCS7Attributes() override;
    TVrPKCS7Attributes(const TVrPKCS7Attributes&) = delete;
    TVrPKCS7Attributes& operator=(const TVrPKCS7Attributes&) = delete;

    // Outside the list: an empty array / nothing happens.
    ByteArray Attributes(int32_t Index) const;
    void SetAttributes(int32_t Index, const ByteArray& Value);
    ByteArray RawAttributeSequences(int32_t Index) const;
    void SetRawAttributeSequences(int32_t Index, const ByteArray& Value);
    // The attribute's own value list (for the caller to fill), null outside the list.
    TVrByteArrayList* Values(int32_t Index) const;
    int32_t Count() const { return FAttributes.Count(); }
    void SetCount(int32_t Value);

    void Clear();
    int32_t FindAttribute(const ByteArray& Name) const;
    bool Remove(int32_t Index);
    // Appends copies of every entry to Dest.
    void Copy(TVrPKCS7Attributes* Dest) const;
    // The DER SET with the tree's size protocol.
    bool SaveToBuffer(void* Buffer, int32_t& Size) const;
    bool LoadFromBuffer(const void* Buffer, int32_t Size);
    // DER SET OF order (X.690 section 11.6) by the raw sequences, filling in the missing ones first.
    void SortLexicographically();
    void RecalculateRawAttributeSequences();

private:
    TVrByteArrayList FAttributes;
    TVrByteArrayList FRawAttributeSequences;
    std::vector<std::unique_ptr<TVrByteArrayList>> FValues;
};

enum TSgPKCS7IssuerType { itIssuerAndSerialNumber, itSubjectKeyIdentifier };

class TVrPKCS7Issuer : public TObject {
public:
    TVrPKCS7Issuer();
    ~TVrPKCS7Issuer() override;

    TVrRelativeDistinguishedName* Issuer() const { return FIssuer.get(); }
    const ByteArray& SerialNumber() const { return FSerialNumber; }
    void SetSerialNumber(const ByteArray& Value) { FSerialNumber = Value; }
    const ByteArray& SubjectKeyIdentifier() const { return FSubjectKeyIdentifier; }
    void SetSubjectKeyIdentifier(const ByteArray& Value) { FSubjectKeyIdentifier = Value; }
    TSgPKCS7IssuerType IssuerType() const { return FIssuerType; }
    void SetIssuerType(TSgPKCS7IssuerType Value) { FIssuerType = Value; }

    void Reset();
    void Assign(const TVrPKCS7Issuer* Source);

private:
    std::unique_ptr<TVrRelativeDistinguishedName> FIssuer;
    ByteArray FSerialNumber;
    ByteArray FSubjectKeyIdentifier;
    TSgPKCS7IssuerType FIssuerType = itIssuerAndSerialNumber;
};

// Reads the attributes of a constructed tag (a SET or an implicitly tagged list): 0 or 7701.
int32_t ProcessAttributes(TVrASN1ConstrainedTag* Tag, TVrPKCS7Attributes* Attributes);
// Fills Tag with the attributes in list order, giving it the tag byte TagId.
void SaveAttributes(TVrASN1ConstrainedTag* Tag, const TVrPKCS7Attributes* Attributes, uint8_t TagId);
// The identifier and the whole DER of the parameters element (empty when absent): 0 or 7694.
int32_t ProcessAlgorithmIdentifier(TVrASN1CustomTag* Tag, ByteArray& OID, ByteArray& Params,
                                   bool ImplicitTagging = false);
// ImplicitTag 0 gives a SEQUENCE; Params must be complete DER; WriteNull adds 05 00 for empty Params.
void SaveAlgorithmIdentifier(TVrASN1ConstrainedTag* Tag, const ByteArray& OID, const ByteArray& Params,
                             uint8_t ImplicitTag = 0, bool WriteNull = true);

}  // namespace vr
