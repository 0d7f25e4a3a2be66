// The KeyInfo element and its items: the RSA key value, the X.509 data, the issuer-and-serial element
// and the item that keeps any other node.
#pragma once

#include <memory>
#include <vector>

#include "signing/crypto/names/rdn.h"
#include "signing/xmlsig/dsig/xmlsig_certificate.h"
#include "signing/xmlsig/dsig/xmlsig_methods.h"

namespace vr {

class TVrRSAKeyMaterial;
class TVrCustomCryptoProvider;
class TVrCustomCryptoProviderManager;

// Base of what a KeyInfo holds. The defaults do nothing on load and return null on save, so a
// subclass that overrides neither contributes no content. The virtual destructor matters because
// TVrXMLKeyInfo holds its items through pointers to this type.
class TVrXMLKeyInfoItem {
public:
    virtual ~TVrXMLKeyInfoItem() = default;
    virtual void LoadFromXML(TVrXMLDOMNode*) {}
    virtual TVrXMLDOMNode* SaveToXML(TVrXMLDOMDocument*, TVrXMLCustomFormatter*) { return nullptr; }
};

class TVrXMLKeyInfoData : public TVrXMLKeyInfoItem {
public:
    explicit TVrXMLKeyInfoData(bool ownResources = false, TVrCustomCryptoProviderManager* manager = nullptr)
        : FCryptoProviderManager(manager), FOwnResources(ownResources) {}
    bool OwnResources() const { return FOwnResources; }
    // Changes the flag alone. Nothing is freed or copied here, so the caller has to keep it in
    // line with who really owns the objects set on the item.
    void SetOwnResources(bool value) { FOwnResources = value; }
    TVrCustomCryptoProviderManager* CryptoProviderManager() const { return FCryptoProviderManager; }

protected:
    TVrCustomCryptoProviderManager* FCryptoProviderManager;
    bool FOwnResources;
};

class TVrXMLKeyInfoAsymmetricData : public TVrXMLKeyInfoData {
public:
    using TVrXMLKeyInfoData::TVrXMLKeyInfoData;
};

// Holds an RSA public key twice: as the decoded modulus and exponent bytes, and as the key
// material built from them. LoadFromXML fills the bytes first and then hands them to the key
// material.
class TVrXMLKeyInfoRSAData : public TVrXMLKeyInfoAsymmetricData {
public:
    explicit TVrXMLKeyInfoRSAData(bool ownResources = false);
    TVrXMLKeyInfoRSAData(bool ownResources, TVrCustomCryptoProviderManager* manager, TVrCustomCryptoProvider* prov);
    // Declared here and defined where TVrRSAKeyMaterial is complete: the class is just
    // forward-declared in this header, and unique_ptr needs the full type to delete it.
    ~TVrXMLKeyInfoRSAData() override;
    void Update();
    void LoadFromXML(TVrXMLDOMNode* node) override;
    TVrXMLDOMNode* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    // Lends the pointer; the key material stays owned by this item and dies with it.
    TVrRSAKeyMaterial* RSAKeyMaterial() const { return FRSAKeyMaterial.get(); }
    const ByteArray& Exponent() const { return FExponent; }
    const ByteArray& Modulus() const { return FModulus; }

private:
    std::unique_ptr<TVrRSAKeyMaterial> FRSAKeyMaterial;
    ByteArray FExponent;
    ByteArray FModulus;
};

// An issuer name paired with a serial number. The element name, namespace and prefix are fields,
// so the same class can read an element of this shape under another name; the defaults describe a
// ds:X509IssuerSerial.
class TVrXMLIssuerSerial : public TVrXMLCustomElement {
public:
    TVrXMLIssuerSerial() = default;
    TVrXMLIssuerSerial(String name, String namespaceURI, String prefix)
        : FName(std::move(name)), FNamespaceURI(std::move(namespaceURI)), FPrefix(std::move(prefix)) {}
    void Clear() override;
    // Both parts must be missing: a serial number without an issuer still counts as content.
    // TVrXMLKeyInfoX509Data uses this to drop entries that loaded nothing.
    bool IsEmpty() const { return FIssuerRDN.GetCount() == 0 && FSerialNumber.empty(); }
    void LoadFromXML(TVrXMLDOMElement* element) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLCustomElement::SaveToXML;
    TVrRelativeDistinguishedName& IssuerRDN() { return FIssuerRDN; }
    const TVrRelativeDistinguishedName& IssuerRDN() const { return FIssuerRDN; }
    const ByteArray& SerialNumber() const { return FSerialNumber; }
    void SetSerialNumber(const ByteArray& value) { FSerialNumber = value; }
    bool HexSerialNumber() const { return FHexSerialNumber; }
    void SetHexSerialNumber(bool value) { FHexSerialNumber = value; }

private:
    String FName = u"X509IssuerSerial";
    String FNamespaceURI = kXMLDSigNamespaceURI;
    String FPrefix = u"ds";
    TVrRelativeDistinguishedName FIssuerRDN;
    ByteArray FSerialNumber;
    bool FHexSerialNumber = false;
};

// Bit flags, each a separate power of two, so that a set of them fits in one byte. A subject name
// together with a certificate gives 4 | 8 = 12.
enum TVrXMLKeyInfoX509DataParam : uint8_t {
    xkidX509IssuerSerial = 1,
    xkidX509SKI = 2,
    xkidX509SubjectName = 4,
    xkidX509Certificate = 8,
    xkidX509CRL = 16
};
using TVrXMLKeyInfoX509DataParams = uint8_t;

// X.509 data read from or written to one element. Loading keeps a single certificate in
// FCertificate; when a second arrives, both go into FCertStorage and FCertificate becomes null, so
// a reader has to look in both places.
class TVrXMLKeyInfoX509Data : public TVrXMLKeyInfoAsymmetricData {
public:
    using TVrXMLKeyInfoAsymmetricData::TVrXMLKeyInfoAsymmetricData;
    ~TVrXMLKeyInfoX509Data() override;
    void Update();
    void Clear();
    void LoadFromXML(TVrXMLDOMNode* node) override;
    TVrXMLDOMNode* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;

    TVrXMLCertificate* Certificate() const { return FCertificate; }
    // Swaps the pointer without freeing the former certificate or touching FOwnResources, so
    // ownership has to be settled by the caller. SetCertStorage works the same way.
    void SetCertificate(TVrXMLCertificate* value) { FCertificate = value; }
    TVrXMLCertStorage* CertStorage() const { return FCertStorage; }
    void SetCertStorage(TVrXMLCertStorage* value) { FCertStorage = value; }
    TVrXMLKeyInfoX509DataParams IncludeDataParams() const { return FIncludeDataParams; }
    void SetIncludeDataParams(TVrXMLKeyInfoX509DataParams value) { FIncludeDataParams = value; }
    bool IncludeKeyValue() const { return FIncludeKeyValue; }
    void SetIncludeKeyValue(bool value) { FIncludeKeyValue = value; }
    // Counts the stored entries, not the elements seen: loading skips an empty one but still sets
    // its bit in FIncludeDataParams. The issuer, subject and SKI lists are filled independently,
    // so equal indexes in two lists need not belong to the same certificate.
    int32_t IssuerSerialCount() const { return static_cast<int32_t>(FIssuerSerials.size()); }
    const TVrRelativeDistinguishedName& GetIssuerRDNs(int32_t index) const;
    const ByteArray& GetSerialNumbers(int32_t index) const;
    int32_t SubjectRDNCount() const { return static_cast<int32_t>(FSubjectRDNs.size()); }
    const TVrRelativeDistinguishedName& GetSubjectRDNs(int32_t index) const;
    int32_t SKICount() const { return static_cast<int32_t>(FSKIs.size()); }
    const ByteArray& GetSKIs(int32_t index) const;
    const ByteArray& CRLData() const { return FCRLData; }
    void SetCRLData(const ByteArray& value) { FCRLData = value; }
    TVrXMLKeyInfoData* GeneratedKeyValue() const { return FGeneratedKeyValue; }
    void SetGeneratedKeyValue(TVrXMLKeyInfoData* value) { FGeneratedKeyValue = value; }
    bool HexSerialNumber() const { return FHexSerialNumber; }
    void SetHexSerialNumber(bool value) { FHexSerialNumber = value; }

private:
    void AddCertificateData(const TVrXMLCertificate& cert);
    TVrXMLCertificate* FCertificate = nullptr;
    TVrXMLCertStorage* FCertStorage = nullptr;
    // The default is 1 | 4 | 8 = 13. LoadFromXML replaces it with the kinds of element it found,
    // starting from 0.
    TVrXMLKeyInfoX509DataParams FIncludeDataParams = xkidX509IssuerSerial | xkidX509SubjectName | xkidX509Certificate;
    bool FIncludeKeyValue = true;
    std::vector<std::unique_ptr<TVrXMLIssuerSerial>> FIssuerSerials;
    std::vector<std::unique_ptr<TVrRelativeDistinguishedName>> FSubjectRDNs;
    std::vector<ByteArray> FSKIs;
    // Holds one list: when several X509CRL elements are loaded, the last one replaces those before
    // it.
    ByteArray FCRLData;
    TVrXMLKeyInfoData* FGeneratedKeyValue = nullptr;
    bool FHexSerialNumber = false;
};

// Keeps a node as it stands, for key information that has no class of its own. The node is not
// cloned on load, so unless it is owned it has to outlive this item.
class TVrXMLKeyInfoNode : public TVrXMLKeyInfoItem {
public:
    explicit TVrXMLKeyInfoNode(bool ownNode = false) : FOwnNode(ownNode) {}
    ~TVrXMLKeyInfoNode() override;
    // Stores the pointer without checking the node or releasing an earlier value.
    void LoadFromXML(TVrXMLDOMNode* node) override { FValue = node; }
    TVrXMLDOMNode* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    TVrXMLDOMNode* Value() const { return FValue; }
    void SetValue(TVrXMLDOMNode* value) { FValue = value; }
    bool OwnNode() const { return FOwnNode; }
    void SetOwnNode(bool value) { FOwnNode = value; }

private:
    TVrXMLDOMNode* FValue = nullptr;
    bool FOwnNode;
};

// The KeyInfo element: a key name, an Id and an ordered list of items. LoadFromXML creates the
// item class that suits each child and passes it to Add as a raw pointer, giving up its own hold
// on it.
class TVrXMLKeyInfo : public TVrXMLCustomElement {
public:
    TVrXMLKeyInfo() = default;
    explicit TVrXMLKeyInfo(const String& keyName) : FKeyName(keyName) {}
    ~TVrXMLKeyInfo() override;

    int32_t Add(TVrXMLKeyInfoItem* item);
    void Insert(int32_t index, TVrXMLKeyInfoItem* item);
    void Delete(int32_t index);
    void Exchange(int32_t index1, int32_t index2);
    TVrXMLKeyInfoItem* GetItems(int32_t index) const;
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    void Clear() override;
    // An Id or a key name alone is enough to make the element non-empty. The crypto provider
    // manager is a setting rather than content and is not looked at.
    bool IsEmpty() const { return FKeyName.empty() && FID.empty() && FItems.empty() && FKeyData == nullptr; }
    void ExtractAllCertificates(TVrXMLMemoryCertStorage& storage);
    void SetKeyData(TVrXMLKeyInfoData* keyData);
    void LoadFromXML(TVrXMLDOMElement* element) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLCustomElement::SaveToXML;

    const String& KeyName() const { return FKeyName; }
    void SetKeyName(const String& value) { FKeyName = value; }
    const String& ID() const { return FID; }
    void SetID(const String& value) { FID = value; }
    TVrXMLKeyInfoData* KeyData() const { return FKeyData; }
    TVrCustomCryptoProviderManager* CryptoProviderManager() const { return FCryptoProviderManager; }
    // Set this before loading. The manager is passed to the RSA and X.509 items through their
    // constructors, so a later change does not reach items that already exist.
    void SetCryptoProviderManager(TVrCustomCryptoProviderManager* value) { FCryptoProviderManager = value; }

private:
    void FreeItem(TVrXMLKeyInfoItem* item);
    String FName = u"KeyInfo";
    String FNamespaceURI = kXMLDSigNamespaceURI;
    String FPrefix = u"ds";
    String FKeyName;
    String FID;
    TVrXMLKeyInfoData* FKeyData = nullptr;
    // Raw pointers in document order. Items created by LoadFromXML have no other owner once they
    // are in here.
    std::vector<TVrXMLKeyInfoItem*> FItems;
    TVrCustomCryptoProviderManager* FCryptoProviderManager = nullptr;
};

}  // namespace vr
