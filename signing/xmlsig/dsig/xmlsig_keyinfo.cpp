/*
 * Builds the KeyInfo element of a signature from a list of items such as an RSA key value, X.509
 * data or a ready-made node. SetKeyData is the usual way in: it empties the list, refreshes the
 * given key data and, for a certificate with an RSA key, can put a generated key value in front of
 * it. The RSA and X.509 items copy key numbers and names in Update, and SaveToXML writes those
 * copies, so a change to the key or certificate needs another Update before saving. The list owns
 * its items except the current key data, which stays with the caller.
 */
#include "signing/xmlsig/dsig/xmlsig_keyinfo.h"

#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/xml/xml_utils.h"
#include "signing/xmlsig/dsig/xmlsig_rdn.h"

namespace vr {

namespace {

// The new element has no parent yet; the caller has to attach it or hold it in a smart pointer.
TVrXMLDOMElement* NewDSig(TVrXMLDOMDocument* d, const char16_t* name) {
    return d->CreateElementNS(kXMLDSigNamespaceURI, name);
}

void CheckDocument(TVrXMLDOMDocument* document) {
    if (document == nullptr) {
        throw EVrXMLError(kXMLErrNoDocument, kXMLMsgNoDocument);
    }
}

}  // namespace

// ----- RSA key value --------------------------------------------------------------------------------

TVrXMLKeyInfoRSAData::TVrXMLKeyInfoRSAData(bool ownResources)
    : TVrXMLKeyInfoAsymmetricData(ownResources), FRSAKeyMaterial(std::make_unique<TVrRSAKeyMaterial>()) {}

TVrXMLKeyInfoRSAData::TVrXMLKeyInfoRSAData(bool ownResources, TVrCustomCryptoProviderManager* manager,
                                           TVrCustomCryptoProvider* prov)
    : TVrXMLKeyInfoAsymmetricData(ownResources, manager),
      FRSAKeyMaterial(std::make_unique<TVrRSAKeyMaterial>(manager, prov)) {}

TVrXMLKeyInfoRSAData::~TVrXMLKeyInfoRSAData() = default;

void TVrXMLKeyInfoRSAData::Update() {
    try {
        FModulus = FRSAKeyMaterial->GetPublicModulus();
        FExponent = FRSAKeyMaterial->GetPublicExponent();
    } catch (...) {
        // If the second read fails, the first has already replaced its field. Clearing both keeps
        // a new modulus from standing beside an old exponent.
        FModulus.clear();
        FExponent.clear();
        throw;
    }
}

TVrXMLDOMNode* TVrXMLKeyInfoRSAData::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    CheckDocument(document);
    std::unique_ptr<TVrXMLDOMElement> kv(NewDSig(document, u"KeyValue"));
    TVrXMLDOMElement* rsa = NewDSig(document, u"RSAKeyValue");
    if (formatter != nullptr) {
        // The two children go into rsa before rsa itself is attached to kv, so kv is pushed as the
        // enclosing level for just that time and popped before it receives its own child.
        formatter->Push(kv.get());
    }
    // XML Signature wants these numbers as big-endian bytes without leading zeros, so the exponent
    // 65537 is the bytes 01 00 01, in base64 AQAB.
    AppendTextElement(rsa, NewDSig(document, u"Modulus"), ConvertToBase64String(ToCryptoBinary(FModulus)), ttBase64,
                      formatter);
    AppendTextElement(rsa, NewDSig(document, u"Exponent"), ConvertToBase64String(ToCryptoBinary(FExponent)), ttBase64,
                      formatter);
    if (formatter != nullptr) {
        formatter->Pop();
    }
    AppendChildElement(kv.get(), rsa, formatter);
    return kv.release();
}

// ----- issuer serial --------------------------------------------------------------------------------

void TVrXMLIssuerSerial::Clear() {
    TVrXMLCustomElement::Clear();
    FIssuerRDN.Clear();
    FSerialNumber.clear();
}

TVrXMLDOMElement* TVrXMLIssuerSerial::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    CheckDocument(document);
    std::unique_ptr<TVrXMLDOMElement> e(document->CreateElementNS(FNamespaceURI, FName));
    AppendTextElement(e.get(), NewDSig(document, u"X509IssuerName"), FormatRDN(FIssuerRDN), ttNormal, formatter);
    // The XML Signature schema types this element as an integer, which is the form written when
    // the hex flag is off.
    AppendTextElement(e.get(), NewDSig(document, u"X509SerialNumber"),
                      FHexSerialNumber ? BinaryToString(FSerialNumber) : ConvertBinaryToBigInt(FSerialNumber, false),
                      ttNormal, formatter);
    // A plain pointer to an element that the caller owns from here on. It is set after the last
    // step that can throw, so a failed save does not leave it pointing at a freed element.
    FXMLElement = e.get();
    return e.release();
}

// ----- X.509 data -----------------------------------------------------------------------------------

TVrXMLKeyInfoX509Data::~TVrXMLKeyInfoX509Data() {
    // Both objects are deleted when the flag is set, so FCertificate must then be a separate
    // object and not one that the storage owns, or it would be deleted twice.
    if (FOwnResources) {
        delete FCertificate;
        delete FCertStorage;
    }
}

// The certificate and storage pointers stay. The CRL data goes, and as Update calls this method,
// CRL data has to be set after Update. The generated key value is only forgotten, not deleted,
// because the KeyInfo list owns it.
void TVrXMLKeyInfoX509Data::Clear() {
    FIssuerSerials.clear();
    FSubjectRDNs.clear();
    FSKIs.clear();
    FCRLData.clear();
    FGeneratedKeyValue = nullptr;
}

// Each certificate adds one issuer serial and one subject, but a key identifier only if it has
// one. The indexes therefore need not line up: of three certificates where the second has none,
// GetSKIs(1) belongs to the third.
void TVrXMLKeyInfoX509Data::AddCertificateData(const TVrXMLCertificate& cert) {
    auto is = std::make_unique<TVrXMLIssuerSerial>();
    cert.IssuerRDN().CopyTo(is->IssuerRDN());
    is->SetSerialNumber(cert.SerialNumber());
    FIssuerSerials.push_back(std::move(is));
    auto subject = std::make_unique<TVrRelativeDistinguishedName>();
    cert.SubjectRDN().CopyTo(*subject);
    FSubjectRDNs.push_back(std::move(subject));
    if (cert.HasSubjectKeyIdentifier()) {
        FSKIs.push_back(cert.SubjectKeyIdentifier());
    }
}

void TVrXMLKeyInfoX509Data::Update() {
    Clear();
    if (FCertStorage != nullptr) {
        // A storage takes precedence, and the signing certificate must be in it, since only the
        // storage is listed below; otherwise the signer's own data would be left out. The lists
        // are already empty when this throws.
        if (FCertificate != nullptr && FCertStorage->IndexOf(FCertificate) < 0) {
            throw EVrXMLSecurityError(kXMLErrCertNotInStorage,
                                      u"Signing Certificate not present in the Certificate Storage");
        }
        for (int32_t i = 0; i < FCertStorage->GetCount(); ++i) {
            AddCertificateData(*FCertStorage->GetCertificates(i));
        }
    } else if (FCertificate != nullptr) {
        AddCertificateData(*FCertificate);
    }
}

// The reference points into an entry of the list, so it is good only until the next Clear or
// Update.
const TVrRelativeDistinguishedName& TVrXMLKeyInfoX509Data::GetIssuerRDNs(int32_t index) const {
    if (index < 0 || index >= IssuerSerialCount())
        throw EVrXMLError(kXMLErrIndexOutOfBounds, kXMLMsgIndexOutOfBounds, index);
    return FIssuerSerials[static_cast<size_t>(index)]->IssuerRDN();
}

const ByteArray& TVrXMLKeyInfoX509Data::GetSerialNumbers(int32_t index) const {
    if (index < 0 || index >= IssuerSerialCount())
        throw EVrXMLError(kXMLErrIndexOutOfBounds, kXMLMsgIndexOutOfBounds, index);
    return FIssuerSerials[static_cast<size_t>(index)]->SerialNumber();
}

const TVrRelativeDistinguishedName& TVrXMLKeyInfoX509Data::GetSubjectRDNs(int32_t index) const {
    if (index < 0 || index >= SubjectRDNCount())
        throw EVrXMLError(kXMLErrIndexOutOfBounds, kXMLMsgIndexOutOfBounds, index);
    return *FSubjectRDNs[static_cast<size_t>(index)];
}

const ByteArray& TVrXMLKeyInfoX509Data::GetSKIs(int32_t index) const {
    if (index < 0 || index >= SKICount()) throw EVrXMLError(kXMLErrIndexOutOfBounds, kXMLMsgIndexOutOfBounds, index);
    return FSKIs[static_cast<size_t>(index)];
}

TVrXMLDOMNode* TVrXMLKeyInfoX509Data::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    CheckDocument(document);
    std::unique_ptr<TVrXMLDOMElement> e(NewDSig(document, u"X509Data"));
    // Output is grouped by kind and not by certificate: two certificates give both issuer serials
    // first, then both subject names, and so on.
    if (FIncludeDataParams & xkidX509IssuerSerial) {
        for (auto& is : FIssuerSerials) {
            // Handed down at save time, so a change of the flag after Update still takes effect.
            is->SetHexSerialNumber(FHexSerialNumber);
            AppendCustomElement(e.get(), is.get(), document, formatter);
        }
    }
    if (FIncludeDataParams & xkidX509SubjectName) {
        for (auto& s : FSubjectRDNs) {
            AppendTextElement(e.get(), NewDSig(document, u"X509SubjectName"), FormatRDN(*s), ttNormal, formatter);
        }
    }
    if (FIncludeDataParams & xkidX509SKI) {
        for (auto& s : FSKIs) {
            AppendTextElement(e.get(), NewDSig(document, u"X509SKI"), ConvertToBase64String(s), ttBase64, formatter);
        }
    }
    if (FIncludeDataParams & xkidX509Certificate) {
        // Unlike the names and serials above, the certificate bytes are read from the live objects
        // at save time and not from copies made by Update.
        auto add = [&](const TVrXMLCertificate* c) {
            AppendTextElement(e.get(), NewDSig(document, u"X509Certificate"),
                              ConvertToBase64String(c->GetCertificateBinary()), ttBase64, formatter);
        };
        if (FCertStorage != nullptr) {
            for (int32_t i = 0; i < FCertStorage->GetCount(); ++i)
                add(FCertStorage->GetCertificates(i));
        } else if (FCertificate != nullptr) {
            add(FCertificate);
        }
    }
    if ((FIncludeDataParams & xkidX509CRL) && !FCRLData.empty()) {
        AppendTextElement(e.get(), NewDSig(document, u"X509CRL"), ConvertToBase64String(FCRLData), ttBase64, formatter);
    }
    return e.release();
}

// ----- other node -----------------------------------------------------------------------------------

TVrXMLKeyInfoNode::~TVrXMLKeyInfoNode() {
    if (FOwnNode) {
        delete FValue;
    }
}

TVrXMLDOMNode* TVrXMLKeyInfoNode::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter*) {
    // The document gets a deep copy and FValue stays here, so the item can be saved more than
    // once. Without a value the result is null, which the KeyInfo element skips.
    return FValue != nullptr ? FValue->CloneNode(true, document) : nullptr;
}

// ----- key information ------------------------------------------------------------------------------

TVrXMLKeyInfo::~TVrXMLKeyInfo() { Clear(); }

// The current key data belongs to whoever passed it to SetKeyData; any other item belongs to the
// list and is deleted here.
void TVrXMLKeyInfo::FreeItem(TVrXMLKeyInfoItem* item) {
    if (item != FKeyData) {
        delete item;
    }
}

// The list takes over the item, unless it is the current key data. Null is not added and gives -1.
int32_t TVrXMLKeyInfo::Add(TVrXMLKeyInfoItem* item) {
    if (item == nullptr) {
        return -1;
    }
    FItems.push_back(item);
    return Count() - 1;
}

// The index must lie between 0 and Count(), where Count() appends. It is not checked here, unlike
// in Delete and Exchange.
void TVrXMLKeyInfo::Insert(int32_t index, TVrXMLKeyInfoItem* item) {
    if (item != nullptr) {
        FItems.insert(FItems.begin() + index, item);
    }
}

TVrXMLKeyInfoItem* TVrXMLKeyInfo::GetItems(int32_t index) const {
    if (index < 0 || index >= Count()) {
        throw EVrXMLError(kXMLErrIndexOutOfBounds, kXMLMsgIndexOutOfBounds, index);
    }
    return FItems[static_cast<size_t>(index)];
}

void TVrXMLKeyInfo::Delete(int32_t index) {
    // GetItems throws for a bad index before anything is freed or erased.
    FreeItem(GetItems(index));
    FItems.erase(FItems.begin() + index);
}

void TVrXMLKeyInfo::Exchange(int32_t index1, int32_t index2) {
    if (index1 == index2) {
        return;
    }
    // Called only for their range check, so a bad index throws before the swap.
    GetItems(index1);
    GetItems(index2);
    std::swap(FItems[static_cast<size_t>(index1)], FItems[static_cast<size_t>(index2)]);
}

void TVrXMLKeyInfo::Clear() {
    TVrXMLCustomElement::Clear();
    // The items are freed while FKeyData is still set, because FreeItem compares against it.
    // Resetting it first would delete the caller's key data.
    for (TVrXMLKeyInfoItem* item : FItems) {
        FreeItem(item);
    }
    FItems.clear();
    FKeyData = nullptr;
    FKeyName.clear();
    FID.clear();
}

void TVrXMLKeyInfo::ExtractAllCertificates(TVrXMLMemoryCertStorage& storage) {
    for (TVrXMLKeyInfoItem* item : FItems) {
        if (auto* x = dynamic_cast<TVrXMLKeyInfoX509Data*>(item)) {
            if (x->Certificate() != nullptr && storage.IndexOf(x->Certificate()) < 0) {
                // The storage clones the certificate, here with its private key, so the copy does
                // not depend on this item staying alive.
                storage.Add(x->Certificate(), true);
            }
            for (int32_t i = 0; x->CertStorage() != nullptr && i < x->CertStorage()->GetCount(); ++i) {
                storage.Add(x->CertStorage()->GetCertificates(i), true);
            }
        }
    }
}

void TVrXMLKeyInfo::SetKeyData(TVrXMLKeyInfoData* keyData) {
    // Clear forgets the key name and identifier too; the signer sets them again afterwards.
    Clear();
    // Set before the data joins the list, so that FreeItem can tell it from the items the list
    // owns. Null key data simply leaves everything cleared.
    FKeyData = keyData;
    if (auto* rsa = dynamic_cast<TVrXMLKeyInfoRSAData*>(keyData)) {
        rsa->Update();
    } else if (auto* x = dynamic_cast<TVrXMLKeyInfoX509Data*>(keyData)) {
        x->Update();
        const TVrXMLCertificate* cert = x->Certificate();
        // Without an explicit certificate one is picked from the storage: the first entry if the
        // storage reports no chains, otherwise the entry whose index GetChain(0) returns.
        // TVrXMLMemoryCertStorage reports no chains unless a subclass overrides that, so its entry
        // 0 is taken.
        if (cert == nullptr && x->CertStorage() != nullptr && x->CertStorage()->GetCount() > 0) {
            cert = x->CertStorage()->GetChainCount() < 1
                       ? x->CertStorage()->GetCertificates(0)
                       : x->CertStorage()->GetCertificates(x->CertStorage()->GetChain(0));
        }
        if (cert != nullptr && x->IncludeKeyValue()) {
            const int32_t alg = cert->GetPublicKeyAlgorithm();
            auto* key = dynamic_cast<TVrRSAKeyMaterial*>(cert->KeyMaterial());
            // All three RSA algorithm numbers lead to the same kind of key value. The key pointer
            // is null if the certificate's key could not be read, and then no key value is added.
            if ((alg == kCertKeyRSA || alg == kCertKeyRSAPSS || alg == kCertKeyRSAOAEP) && key != nullptr) {
                auto item = std::make_unique<TVrXMLKeyInfoRSAData>(true, FCryptoProviderManager, nullptr);
                // The public half only: the key value never needs the private key.
                ByteArray m = key->GetPublicModulus(), e = key->GetPublicExponent();
                item->RSAKeyMaterial()->LoadPublic(m.data(), static_cast<int32_t>(m.size()), e.data(),
                                                   static_cast<int32_t>(e.size()));
                // Loading the key material does not touch the modulus and exponent that SaveToXML
                // writes; this call copies them over.
                item->Update();
                // x gets a plain pointer for reference, while the list takes ownership in the next
                // step.
                x->SetGeneratedKeyValue(item.get());
                Add(item.release());
            }
            // DSA, EC and GOST key values are not built here; such a certificate gets no key value.
        }
    }
    // Added last, so that a generated KeyValue comes before the X509Data element in the output.
    if (keyData != nullptr) {
        Add(keyData);
    }
}

TVrXMLDOMElement* TVrXMLKeyInfo::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    CheckDocument(document);
    std::unique_ptr<TVrXMLDOMElement> e(document->CreateElementNS(FNamespaceURI, FName));
    FXMLElement = e.get();
    if (!FID.empty()) {
        e->SetAttribute(u"Id", FID);
    }
    if (!FKeyName.empty()) {
        AppendTextElement(e.get(), NewDSig(document, u"KeyName"), FKeyName, ttNormal, formatter);
    }
    try {
        for (TVrXMLKeyInfoItem* item : FItems) {
            if (formatter != nullptr) {
                formatter->Push(e.get());
            }
            TVrXMLDOMNode* n = nullptr;
            try {
                n = item->SaveToXML(document, formatter);
            } catch (...) {
                // Keeps Push and Pop in balance when an item fails, so the formatter is back at
                // its former level for whoever handles the error.
                if (formatter != nullptr) formatter->Pop();
                throw;
            }
            if (formatter != nullptr) {
                formatter->Pop();
            }
            // An item may have nothing to write, such as a node item without a value.
            if (n == nullptr) {
                continue;
            }
            // A node item can hold something other than an element, for example a comment. The
            // type is tested before the cast, and such a node is appended without formatting.
            if (formatter != nullptr && n->GetNodeType() == ELEMENT_NODE) {
                formatter->AppendElement(e.get(), static_cast<TVrXMLDOMElement*>(n));
            } else {
                e->AppendChild(n);
            }
        }
    } catch (...) {
        // The element is freed on the way out; XMLElement must not point at it.
        FXMLElement = nullptr;
        throw;
    }
    return e.release();
}

}  // namespace vr
