// X.501 names as a flat, ordered list of attribute entries (type, value, tag, group), their DER form
// and the comparisons used to match issuers and subjects. The same list doubles as the property list
// of provider calls: entry type = property identifier, entry value = property bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "signing/foundation/asn1/asn1_tags.h"
#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/errors.h"
#include "signing/foundation/core/lists.h"
#include "signing/foundation/core/object.h"

namespace vr {

class EVrRelativeDistinguishedNameError : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};

// Stand-in for the platform's assignable base: Assign / AssignTo with a class name for the error text.
class TPersistent : public TObject {
public:
    virtual void Assign(const TPersistent* Source);
    virtual void AssignTo(TPersistent* Dest) const;
    virtual String ClassName() const { return u"TPersistent"; }
};

class TVrRelativeDistinguishedName : public TPersistent {
public:
    TVrRelativeDistinguishedName() = default;
    ~TVrRelativeDistinguishedName() override;

    String ClassName() const override { return u"TVrRelativeDistinguishedName"; }
    void Assign(const TPersistent* Source) override;
    void AssignTo(TPersistent* Dest) const override;
    void CopyTo(TVrRelativeDistinguishedName& Dest) const;

    int32_t GetCount() const { return static_cast<int32_t>(FEntries.size()); }
    int32_t Count() const { return GetCount(); }
    void SetCount(int32_t Value);

    const ByteArray& GetOIDs(int32_t Index) const;
    void SetOIDs(int32_t Index, const ByteArray& Value);
    const ByteArray& GetValues(int32_t Index) const;
    void SetValues(int32_t Index, const ByteArray& Value);
    uint8_t GetTags(int32_t Index) const;
    void SetTags(int32_t Index, uint8_t Value);
    int32_t GetGroup(int32_t Index) const;
    void SetGroup(int32_t Index, int32_t Value);

    // A new entry in a new group; tag 0 is stored as 0x04 (OCTET STRING).
    int32_t Add(const ByteArray& OID, const ByteArray& Value, uint8_t Tag = 0);
    void Remove(int32_t Index);
    void Clear();
    int32_t IndexOf(const ByteArray& OID) const;

    void GetValuesByOID(const ByteArray& OID, TVrByteArrayList* Values) const;
    ByteArray GetFirstValueByOID(const ByteArray& OID) const;
    String GetStringValuesByOID(const ByteArray& OID) const;
    String GetStringValuesByOID(const ByteArray& OID, const String& ValueSeparator, bool EncodeSpecialChars) const;
    String GetFirstStringValueByOID(const ByteArray& OID) const;
    String GetFirstStringValueByOID(const ByteArray& OID, bool EncodeSpecialChars) const;
    bool Contains(const TVrRelativeDistinguishedName& RDN, bool IgnoreTags) const;

    bool LoadFromTag(TVrASN1ConstrainedTag* Tag, bool IgnoreTopSequence = false);
    bool SaveToTag(TVrASN1ConstrainedTag* Tag) const;
    bool LoadFromBuffer(const ByteArray& Buf, int32_t StartIndex, int32_t Count, bool IgnoreTopSequence = false);
    ByteArray SaveToBuffer() const;

    // The default text form ("/C=ES/O=Acme/CN=Name"); see rdn_text.h.
    String SaveToDNString() const;
    bool LoadFromDNString(const String& S, bool LiberalMode);

    // The RFC 4518-prepared text of an entry, computed on first use and cached.
    const String& GetNormalizedValue(int32_t Index);

private:
    struct Entry {
        ByteArray Type;
        ByteArray Value;
        String NormValue;  // empty = not computed yet
        uint8_t Tag = 0x04;
        int32_t Group = 0;
    };
    const Entry& At(int32_t Index) const;
    Entry& At(int32_t Index);
    int32_t NextGroup() const;

    std::vector<Entry> FEntries;
};

// The entry's value decoded by its tag (UTF-8, BMPString, UniversalString, else one char per byte).
String GetRDNStringValue(const TVrRelativeDistinguishedName& RDN, int32_t Index);
// Escapes a value for the text forms (leading/trailing runs and controls as \XX, specials with \).
String EscapeRDNStringValue(const String& Value);
// RFC 4518 string preparation of an attribute value's text.
String NormalizeRDNStringValue(const String& Value);

bool CompareRDN(const TVrRelativeDistinguishedName& Name1, const TVrRelativeDistinguishedName& Name2);
bool NonstrictCompareRDN(const TVrRelativeDistinguishedName& Name1, const TVrRelativeDistinguishedName& Name2);
bool CompareRDNAsStrings(TVrRelativeDistinguishedName& Name1, TVrRelativeDistinguishedName& Name2);
bool NonstrictCompareRDNAsStrings(TVrRelativeDistinguishedName& Name1, TVrRelativeDistinguishedName& Name2);

}  // namespace vr
