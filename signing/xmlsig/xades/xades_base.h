// The XAdES element base: versions and forms, their namespaces and comparisons, the element base with
// its save contract, the generic value types (any-type, object identifier, encapsulated PKI data), the
// owned lists and the time-stamp element shell.
#pragma once

#include <memory>
#include <vector>

#include "signing/xmlsig/dsig/xmlsig_methods.h"

namespace vr {

// Ascending by version. The values index the namespace table in the source file, so a new version
// needs an entry at the same position there and a higher loop limit in GetXAdESVersion.
enum TSgXAdESVersion : uint8_t { XAdES_v1_1_1, XAdES_v1_2_2, XAdES_v1_3_2, XAdES_v1_4_1 };
// Two runs: standard forms from 0 to 7, extended ones from 8 to 15. Comparisons use the numeric
// order of the extended run, so it must ascend from the weakest form to the strongest.
// XAdES_E_X_Long has no standard form of its own.
enum TSgXAdESForm : uint8_t {
    XAdES,
    XAdES_BES,
    XAdES_EPES,
    XAdES_T,
    XAdES_C,
    XAdES_X,
    XAdES_X_L,
    XAdES_A,
    XAdES_E_BES,
    XAdES_E_EPES,
    XAdES_E_T,
    XAdES_E_C,
    XAdES_E_X,
    XAdES_E_X_Long,
    XAdES_E_X_L,
    XAdES_E_A
};
enum TSgXAdESQualifierType : uint8_t { xqtNone, xqtOIDAsURN, xqtOIDAsURI };
// The values index the table of encoding names. xemXER has to stay last because saving uses it as
// the upper bound.
enum TSgXAdESEncodingMethod : uint8_t { xemDER, xemCER, xemBER, xemPER, xemXER };

inline constexpr int32_t kXAdESErrVersion = 726274;
// Raised when Assign receives an element of another class.
inline constexpr int32_t kXAdESErrTypeCast = 726275;
inline constexpr int32_t kXAdESErrQualifier = 726276;
inline constexpr int32_t kXAdESErrEncoding = 726277;
inline constexpr int32_t kXAdESErrNotIn111 = 726278;
inline constexpr int32_t kXAdESErrNotIn122 = 726279;
inline constexpr int32_t kXAdESErrForm = 726280;
inline constexpr int32_t kXAdESErrNotCalculated = 726285;
inline constexpr int32_t kXAdESErrIncomplete = 726286;
inline constexpr const char16_t* kXAdESMsgNotInVersion = u"Property not supported in specified XAdES version.";

String GetXAdESNamespaceURI(TSgXAdESVersion version, bool supportedV141 = true);
TSgXAdESVersion GetXAdESVersion(const String& uri);
String GetXAdESReferenceType(TSgXAdESVersion version);
bool IsExtendedXAdESForm(TSgXAdESForm form);
TSgXAdESForm XAdESFormToExtendedForm(TSgXAdESForm form);
TSgXAdESForm XAdESFormToStandardForm(TSgXAdESForm form);
bool XAdESFormGreaterThan(TSgXAdESForm a, TSgXAdESForm b);
bool XAdESFormGreaterOrEqual(TSgXAdESForm a, TSgXAdESForm b);
// The check that both the signer and the unsigned signature properties apply to a form setting.
void CheckXAdESForm(TSgXAdESVersion version, TSgXAdESForm form);

// Common base of the XAdES elements. Version and namespace are settled on construction and have no
// setter; only the name can change later.
class TVrXMLAdESElement : public TVrXMLCustomElement {
public:
    // supportedV141 defaults to false here but to true in GetXAdESNamespaceURI. An element made
    // for XAdES_v1_4_1 therefore gets the 1.3.2 namespace unless its class asks for the newer one.
    TVrXMLAdESElement(TSgXAdESVersion version, const String& name, bool supportedV141 = false);
    virtual void Assign(const TVrXMLAdESElement& source);
    virtual bool IsEmpty() = 0;
    // The load contract: clears, checks the name (any letter case) and namespace, remembers the element.
    void LoadFromXML(TVrXMLDOMElement* element) override;
    using TVrXMLCustomElement::SaveToXML;
    TSgXAdESVersion XAdESVersion() const { return FVersion; }
    const String& Name() const { return FName; }
    // Affects the name expected by later loads and written by later saves; a DOM element already
    // created keeps its old name.
    void SetName(const String& value) { FName = value; }
    const String& NamespaceURI() const { return FNamespaceURI; }

protected:
    // Creates the element for this object and remembers it in FXMLElement. The result is
    // unattached, so the caller must attach or free it.
    TVrXMLDOMElement* NewElement(TVrXMLDOMDocument* document);
    // Neither checks document nor remembers the result. The save methods call NewElement first,
    // which rejects a null document.
    TVrXMLDOMElement* NewChild(TVrXMLDOMDocument* document, const String& name) const {
        return document->CreateElementNS(FNamespaceURI, name);
    }
    // The class check of the overriding Assign methods.
    template <class T>
    static const T& SourceAs(const TVrXMLAdESElement& source) {
        // A pointer cast gives null on a mismatch, which is turned into the library's own
        // exception instead of std::bad_cast.
        const T* s = dynamic_cast<const T*>(&source);
        if (s == nullptr) {
            throw EVrXMLAdESError(kXAdESErrTypeCast, u"Invalid type cast");
        }
        return *s;
    }

    String FName;
    String FNamespaceURI;
    TSgXAdESVersion FVersion;
};

// An owned list of element objects.
template <class T>
class TVrXMLAdESList {
public:
    virtual ~TVrXMLAdESList() = default;
    // Takes ownership and returns the item's index, so the third item gives 2. Null is not stored
    // and gives -1.
    int32_t Add(T* item) {
        if (item == nullptr) return -1;
        FItems.emplace_back(item);
        return Count() - 1;
    }
    // Takes ownership. The index must lie between 0 and Count(); Count() itself appends.
    void Insert(int32_t index, T* item) { FItems.emplace(FItems.begin() + index, item); }
    void Delete(int32_t index) {
        // Called only for its range check, which throws before erase can be given an invalid
        // position.
        Get(index);
        FItems.erase(FItems.begin() + index);
    }
    // The list keeps ownership: the pointer is valid until the item is deleted or the list is
    // cleared or destroyed. Adding other items does not invalidate it, since the vector moves only
    // the owning pointers.
    T* Get(int32_t index) const {
        if (index < 0 || index >= Count()) {
            throw EVrXMLAdESError(kXMLErrIndexOutOfBounds, kXMLMsgIndexOutOfBounds, index);
        }
        return FItems[static_cast<size_t>(index)].get();
    }
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    virtual void Clear() { FItems.clear(); }

protected:
    // Unique ownership makes the list non-copyable, which is why derived lists copy item by item
    // in Assign.
    std::vector<std::unique_ptr<T>> FItems;
};

// Holds one arbitrary XML node, which it owns and deletes on Clear, on replacement and on
// destruction.
class TVrXMLAnyType : public TVrXMLAdESElement {
public:
    // The default empty name is meaningful: it makes SaveToXML return a copy of the held node
    // instead of wrapping its children.
    explicit TVrXMLAnyType(TSgXAdESVersion version, const String& name = String()) : TVrXMLAdESElement(version, name) {}
    ~TVrXMLAnyType() override;
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    bool IsEmpty() override { return FValue == nullptr; }
    void Assign(const TVrXMLAdESElement& source) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    // Still owned by this object; a caller that needs to keep the node must clone it.
    TVrXMLDOMNode* Value() const { return FValue; }
    void SetValue(TVrXMLDOMNode* value);

private:
    TVrXMLDOMNode* FValue = nullptr;
};

class TVrXMLAnyTypeList : public TVrXMLAdESList<TVrXMLAnyType> {
public:
    TVrXMLAnyType* GetItem(int32_t index) const { return Get(index); }
    void Assign(const TVrXMLAnyTypeList& source, TSgXAdESVersion version);
};

class TVrXMLObjectIdentifier : public TVrXMLAdESElement {
public:
    explicit TVrXMLObjectIdentifier(TSgXAdESVersion version, const String& name = u"ObjectIdentifier")
        : TVrXMLAdESElement(version, name) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    // The qualifier is not counted, so an object with nothing but a qualifier set is empty.
    bool IsEmpty() override { return Identifier.empty() && Description.empty() && FDocumentationReferences.empty(); }
    void Assign(const TVrXMLAdESElement& source) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    String Description;
    String Identifier;
    TSgXAdESQualifierType IdentifierQualifier = xqtNone;
    // Returns the list itself, so callers add and remove references directly.
    std::vector<String>& DocumentationReferences() { return FDocumentationReferences; }

private:
    std::vector<String> FDocumentationReferences;
};

class TVrXMLEncapsulatedPKIData : public TVrXMLAdESElement {
public:
    explicit TVrXMLEncapsulatedPKIData(TSgXAdESVersion version, const String& name = u"EncapsulatedPKIData")
        : TVrXMLAdESElement(version, name) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    // The encoding is not counted, as it says nothing without data.
    bool IsEmpty() override { return FID.empty() && FData.empty(); }
    void Assign(const TVrXMLAdESElement& source) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    const ByteArray& Data() const { return FData; }
    // Takes the raw bytes; Base64 is applied only when saving.
    void SetData(const ByteArray& value) { FData = value; }
    const String& ID() const { return FID; }
    void SetID(const String& value) { FID = value; }
    TSgXAdESEncodingMethod Encoding() const { return FEncoding; }
    void SetEncoding(TSgXAdESEncodingMethod value);

private:
    ByteArray FData;
    String FID;
    // Also the value under version 1.1.1, where SetEncoding throws and saving writes no Encoding
    // attribute.
    TSgXAdESEncodingMethod FEncoding = xemDER;
};

class TVrXMLEncapsulatedPKIDataList : public TVrXMLAdESList<TVrXMLEncapsulatedPKIData> {
public:
    TVrXMLEncapsulatedPKIData* GetPKIData(int32_t index) const { return Get(index); }
    // The given version decides whether the copied items write their encoding when saved.
    void Assign(const TVrXMLEncapsulatedPKIDataList& source, TSgXAdESVersion version);
};

// The time-stamp elements belong to the forms from XAdES-T on, which this library does not produce;
// the lists that hold them exist (empty) in every tree.
class TVrXMLCustomTimestamp : public TVrXMLAdESElement {
public:
    using TVrXMLAdESElement::TVrXMLAdESElement;
};

class TVrXMLCustomTimestampList : public TVrXMLAdESList<TVrXMLCustomTimestamp> {
public:
    TVrXMLCustomTimestamp* GetTimestamp(int32_t index) const { return Get(index); }
};

}  // namespace vr
