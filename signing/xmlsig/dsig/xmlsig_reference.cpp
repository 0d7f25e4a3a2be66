/*
 * Models one signature Reference: the pointer to the signed data, the transforms applied to it and
 * the digest of the result, plus an owning list of such references. LoadFromXML fills the object
 * from an element, the caller supplies the data the URI stands for, and UpdateDigestValue runs
 * that data through ProcessData into a hash and stores the outcome in FDigestValue, which
 * SaveToXML writes. The data context has to be set after LoadFromXML, which clears it, and the
 * digest has to be computed before saving. A second UpdateDigestValue recomputes the digest under
 * alternative rules selected by a mode.
 */
#include "signing/xmlsig/dsig/xmlsig_reference.h"

#include "signing/crypto/frontend/hash_function.h"
#include "signing/crypto/names/rdn.h"
#include "signing/foundation/core/streams.h"
#include "signing/xml/xml_utils.h"
#include "signing/xmlsig/dsig/xmlsig_xpath_transforms.h"

namespace vr {

namespace {

// A method that already drops comments comes back unchanged, and the caller uses that equality as
// its test.
TVrXMLCanonicalizationMethod WithoutComments(TVrXMLCanonicalizationMethod m) {
    switch (m) {
    case xcmCanonComment: return xcmCanon;
    case xcmExclCanonComment: return xcmExclCanon;
    case xcmCanonComment_v1_1: return xcmCanon_v1_1;
    default: return m;
    }
}

// The transforms that pass the referenced nodes on as nodes (so a canonicalisation after them still
// sees the node-set the URI named).
bool PassesNodesOn(const TVrXMLTransform* t) {
    // Compares class descriptors by address, so a transform whose descriptor is not one of these
    // four counts as not passing nodes on.
    const TVrXMLTransformClass* c = &t->ClassRef();
    return c == &TVrXMLEnvelopedSignatureTransform::Class() || c == &TVrXMLNullTransform::Class() ||
           c == &TVrXMLXPathTransform::Class() || c == &TVrXMLXPathFilter2Transform::Class();
}

// A same-document URI without an XPointer, "" or "#id", names a node-set without comments, so a
// canonicalisation "with comments" applied to it has none to keep; "#xpointer(...)" keeps them.
// Returns the chain to run in their place (nil when the chain needs no change): a copy in which the
// first canonicalisation, when it meets the node-set, drops comments.
std::unique_ptr<TVrXMLTransformChain> ChainForNodeSetWithoutComments(const TVrXMLTransformChain& chain) {
    for (int32_t i = 0; i < chain.Count(); ++i) {
        TVrXMLTransform* t = chain.GetTransform(i);
        if (auto* c14n = dynamic_cast<TVrXMLC14NTransform*>(t)) {
            const TVrXMLCanonicalizationMethod m = c14n->CanonicalizationMethod();
            // The first canonicalisation already drops comments, so the original chain can run as
            // it is.
            if (WithoutComments(m) == m) {
                return nullptr;
            }
            // The change is made on a copy because SaveToXML writes the reference's own chain,
            // which has to keep naming the declared algorithm.
            std::unique_ptr<TVrXMLTransformChain> copy(chain.CloneTransforms(String()));
            // The index i is reused on the copy, and the cast below relies on it meeting the same
            // transform, so the counts have to agree.
            if (copy->Count() != chain.Count()) {
                return nullptr;
            }
            auto* c = static_cast<TVrXMLC14NTransform*>(copy->GetTransform(i));
            // Read before the method changes and put back afterwards, so the prefix list survives
            // whatever the setter does to it.
            const String list = c->InclusiveNamespacesPrefixList();
            c->SetCanonicalizationMethod(WithoutComments(m));
            if (!list.empty()) {
                c->SetInclusiveNamespacesPrefixList(list);
            }
            return copy;
        }
        // Past such a transform, a later canonicalisation no longer works on the node-set the URI
        // named, so its comment setting must stay.
        if (!PassesNodesOn(t)) {
            return nullptr;
        }
    }
    return nullptr;
}

// True for "" and "#id"; false for "#xpointer(/)" and for a URI that points outside the document,
// such as "data.xml".
bool IsBareSameDocumentURI(const String& uri) {
    return uri.empty() || (uri[0] == u'#' && uri.rfind(u"#xpointer(", 0) != 0);
}

}  // namespace

// The chain exists from construction on, and Clear empties it instead of dropping it, so the
// methods use it without a null check.
TVrXMLReference::TVrXMLReference() : FTransformChain(std::make_unique<TVrXMLTransformChain>()) {}

TVrXMLReference::~TVrXMLReference() = default;

// The data context goes too, not just what came from XML. As LoadFromXML starts here, a node,
// stream or data set before loading is lost.
void TVrXMLReference::Clear() {
    TVrXMLCustomElement::Clear();
    FTransformChain->Clear();
    FDigestMethod = xdmSHA1;
    FDigestValue.clear();
    FDigestMethodParameters.reset();
    FID.clear();
    FRefType.clear();
    FURI.clear();
    FURIData.clear();
    FURINode = nullptr;
    FURINodes = nullptr;
    FURIStream = nullptr;
    FURIStreamOffset = 0;
    FURIStreamCount = 0;
    FHasURI = false;
    FURIDataFlag = false;
}

// Parameters belong to the old method, so a real change discards them; setting the same method
// again keeps them.
void TVrXMLReference::SetDigestMethod(TVrXMLDigestMethod value) {
    if (value == FDigestMethod) {
        return;
    }
    FDigestMethodParameters.reset();
    FDigestMethod = value;
    // The GOST R 34.11 parameters are not built here; such a digest runs without them.
}

// The transforms and digest parameters are cloned, so changing them on the copy leaves this
// reference alone, whereas FURINode still points at the same DOM node. FXMLElement is not carried
// over. The caller owns the result.
TVrXMLReference* TVrXMLReference::Clone() const {
    auto* r = new TVrXMLReference();
    r->FTransformChain.reset(FTransformChain->CloneTransforms(String()));
    r->FID = FID;
    r->FURI = FURI;
    r->FRefType = FRefType;
    r->FHasURI = FHasURI;
    r->FURIDataFlag = FURIDataFlag;
    r->FDigestMethod = FDigestMethod;
    r->FDigestValue = FDigestValue;
    r->FURIData = FURIData;
    if (FDigestMethodParameters) {
        r->FDigestMethodParameters.reset(FDigestMethodParameters->Clone());
    }
    r->FURINode = FURINode;
    r->FURINodes = FURINodes;
    r->FURIStream = FURIStream;
    r->FURIStreamOffset = FURIStreamOffset;
    r->FURIStreamCount = FURIStreamCount;
    return r;
}

// FURIDataFlag lets empty data count as resolved; by its size alone, an empty FURIData looks the
// same as one that was not set.
bool TVrXMLReference::IsURIResolved() const {
    return FURINode != nullptr || !FURIData.empty() || FURIDataFlag || FURINodes != nullptr || FURIStream != nullptr;
}

// The sources are tried in a fixed order: data, node, node list, stream, then data flagged as
// empty. If several are set, the first one found is digested and the others are ignored.
void TVrXMLReference::ProcessData(TVrHashFunction& hashFunc, TVrXMLCanonicalizationMethod method) {
    ByteArray output;
    if (!FURIData.empty()) {
        output = FTransformChain->TransformData(FURIData, method);
    } else if (FURINode != nullptr) {
        // "#id" naming the document element selects that element's subtree, not the document around
        // it: the element is its own context, so nothing outside it (processing instructions and
        // comments beside it) is written. An empty URI stands for the whole document.
        const bool elementSubset = !FURI.empty() && FURINode->GetNodeType() == ELEMENT_NODE &&
                                   FURINode->ParentNode() != nullptr &&
                                   FURINode->ParentNode()->GetNodeType() == DOCUMENT_NODE;
        std::unique_ptr<TVrXMLTransformChain> withoutComments;
        // A reference without a URI attribute also has an empty FURI, so FHasURI is tested to keep
        // its chain as declared.
        if (FHasURI && IsBareSameDocumentURI(FURI)) {
            withoutComments = ChainForNodeSetWithoutComments(*FTransformChain);
        }
        TVrXMLTransformChain* chain = withoutComments ? withoutComments.get() : FTransformChain.get();
        // Digested as the transforms write it: a whole document is never held as canonical octets.
        const TVrXMLByteSink sink = [&hashFunc](const uint8_t* p, size_t n) {
            hashFunc.Update(p, static_cast<int32_t>(n));
        };
        chain->TransformData(FURINode, elementSubset ? FURINode : nullptr, method, sink);
        return;
    } else if (FURINodes != nullptr) {
        // Each node runs through the chain on its own and the results enter one hash in list
        // order, so reordering the list changes the digest.
        for (int32_t i = 0; i < FURINodes->GetCount(); ++i) {
            hashFunc.Update(FTransformChain->TransformData(FURINodes->GetNode(i), method));
        }
        return;
    } else if (FURIStream != nullptr) {
        // Going back to the offset first lets the same stream be digested more than once with the
        // same result.
        FURIStream->SetPosition(FURIStreamOffset);
        if (FTransformChain->IsEmpty()) {
            hashFunc.UpdateStream(*FURIStream, 0);
            return;
        }
        int64_t n = FURIStream->GetSize() - FURIStream->GetPosition();
        // A count of zero means up to the end, and a larger one is capped by what is left. With
        // size 1000 and offset 200, 800 bytes remain: a count of 500 reads 500, a count of 900
        // reads 800.
        if (FURIStreamCount > 0 && FURIStreamCount < n) {
            n = FURIStreamCount;
        }
        output = FTransformChain->TransformData(FURIStream->ReadBytes(n), method);
    } else if (FURIDataFlag) {
        output = FTransformChain->TransformData(ByteArray(), method);
    } else {
        throw EVrXMLSecurityError(kXMLErrReferenceContext, u"Reference requires a context");
    }
    // The node and node list branches have returned by now, and empty output from a stream or from
    // flagged data is accepted. What fails is non-empty FURIData that the transforms reduced to
    // nothing.
    if (output.empty() && !FURIDataFlag && FURINode == nullptr && FURIStream == nullptr) {
        throw EVrXMLSecurityError(kXMLErrNoTransformData, u"Transform chain returned no data");
    }
    hashFunc.Update(output);
}

void TVrXMLReference::UpdateDigestValue(TVrCustomCryptoProviderManager* manager, TVrCustomCryptoProvider* prov) {
    // Declared before the hash so that it outlives it; the hash is given a bare pointer.
    std::unique_ptr<TVrRelativeDistinguishedName> props(
        FDigestMethodParameters ? FDigestMethodParameters->GetCryptoProviderParameters() : nullptr);
    TVrHashFunction hash(DigestMethodToHashAlgorithm(FDigestMethod), props.get(), manager, prov);
    ProcessData(hash, xcmCanon);
    // Assigned last, so if the processing throws, the previous digest value is still there.
    FDigestValue = hash.Finish();
}

// Mode 2 digests with the base64 transforms in their old mode, and mode 1 digests the element as
// if it had no prefix. Where the chosen variant does not apply, or the mode is another number, the
// method returns with FDigestValue unchanged.
void TVrXMLReference::UpdateDigestValue(int32_t mode, TVrCustomCryptoProviderManager* manager,
                                        TVrCustomCryptoProvider* prov) {
    if (mode == 2) {
        std::vector<TVrXMLBase64Transform*> b64;
        for (int32_t i = 0; i < FTransformChain->Count(); ++i) {
            TVrXMLTransform* t = FTransformChain->GetTransform(i);
            if (&t->ClassRef() == &TVrXMLBase64Transform::Class()) {
                b64.push_back(static_cast<TVrXMLBase64Transform*>(t));
            }
        }
        if (b64.empty()) {
            return;
        }
        for (auto* t : b64)
            t->SetOldMode(true);
        // The transforms belong to this reference's own chain, so the old mode has to be switched
        // off on failure as well, or later digests would use it.
        try {
            UpdateDigestValue(manager, prov);
        } catch (...) {
            for (auto* t : b64)
                t->SetOldMode(false);
            throw;
        }
        for (auto* t : b64)
            t->SetOldMode(false);
        return;
    }
    if (mode != 1 || !FURIData.empty() || FURINode == nullptr || FURINode->GetNodeType() != ELEMENT_NODE) {
        return;
    }
    auto* e = static_cast<TVrXMLDOMElement*>(FURINode);
    const String defaultNS = e->GetCurrentNSURI(String());
    // The variant makes sense only for a prefixed element with a default namespace in scope: p:a
    // under xmlns="urn:x" is digested as a in urn:x.
    if (e->GetPrefix().empty() || defaultNS.empty()) {
        return;
    }
    // An empty URI stands for the whole document, so its root element is not rebuilt.
    if (FURI.empty() && e->ParentNode() != nullptr && e->ParentNode()->GetNodeType() == DOCUMENT_NODE) {
        return;
    }
    TVrXMLDOMDocument* doc = e->OwnerDocument();
    // A stand-alone element gets clones of the attributes and children, which leaves the signed
    // document untouched; the unique_ptr frees it afterwards.
    std::unique_ptr<TVrXMLDOMElement> temp(doc->CreateElementNS(defaultNS, e->GetLocalName()));
    TVrXMLDOMNamedNodeMap* attrs = e->GetAttributes();
    for (int32_t i = 0; i < attrs->GetLength(); ++i) {
        temp->SetAttributeNode(static_cast<TVrXMLDOMAttr*>(attrs->GetItem(i)->CloneNode(true)));
    }
    for (TVrXMLDOMNode* c = e->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        temp->AppendChild(c->CloneNode(true));
    }
    // The rebuilt element has no parent, so the original's parent is passed as the context.
    const ByteArray octets = FTransformChain->TransformData(temp.get(), e->ParentNode(), xcmCanon);
    if (octets.empty()) {
        throw EVrXMLSecurityError(kXMLErrNoTransformData, u"Transform chain returned no data");
    }
    FDigestValue = CalculateDigest(octets.data(), static_cast<int32_t>(octets.size()), FDigestMethod, prov, manager);
}

void TVrXMLReference::LoadFromXML(TVrXMLDOMElement* element) {
    Clear();
    if (element == nullptr) {
        throw EVrXMLError(kXMLErrNoElement, kXMLMsgNoElement);
    }
    if (element->GetLocalName() != u"Reference") {
        throw EVrXMLError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
    }
    FXMLElement = element;
    FID = element->GetAttribute(u"Id");
    FRefType = element->GetAttribute(u"Type");
    FURI = element->GetAttribute(u"URI");
    // GetAttribute cannot tell URI="" from a missing attribute, yet the first names the whole
    // document. The flag keeps them apart for ProcessData and SaveToXML.
    FHasURI = element->HasAttribute(u"URI");
    if (TVrXMLDOMElement* t = FindChildElementSig(element, u"Transforms")) {
        FTransformChain->LoadFromXML(t);
    }
    TVrXMLDOMElement* dm = FindChildElementSig(element, u"DigestMethod");
    // DigestMethod and DigestValue are required, unlike Transforms. A throw here leaves the object
    // partly filled, with the old content already cleared.
    if (dm == nullptr) {
        throw EVrXMLError(kXMLErrElementNotFound, u"XML element '%s' not found.", String(u"Reference\\DigestMethod"));
    }
    FDigestMethod = URIToDigestMethod(dm->GetAttribute(u"Algorithm"));
    TVrXMLDOMElement* dv = FindChildElementSig(element, u"DigestValue");
    if (dv == nullptr) {
        throw EVrXMLError(kXMLErrElementNotFound, u"XML element '%s' not found.", String(u"Reference\\DigestValue"));
    }
    FDigestValue = ConvertFromBase64String(GetTextFromXMLElement(dv));
}

TVrXMLDOMElement* TVrXMLReference::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    if (document == nullptr) {
        throw EVrXMLError(kXMLErrNoDocument, kXMLMsgNoDocument);
    }
    std::unique_ptr<TVrXMLDOMElement> e(document->CreateElementNS(kXMLDSigNamespaceURI, u"Reference"));
    if (!FID.empty()) {
        e->SetAttribute(u"Id", FID);
    }
    if (!FRefType.empty()) {
        e->SetAttribute(u"Type", FRefType);
    }
    // Tests the flag and not the text, so that URI="" is written back and a missing attribute
    // stays missing.
    if (FHasURI) {
        e->SetAttribute(u"URI", FURI);
    }
    // The children have to appear in the order Transforms, DigestMethod, DigestValue, as the XML
    // Signature schema lays down.
    if (!FTransformChain->IsEmpty()) {
        AppendCustomElement(e.get(), FTransformChain.get(), document, formatter);
    }
    TVrXMLDOMElement* dm = document->CreateElementNS(kXMLDSigNamespaceURI, u"DigestMethod");
    dm->SetAttribute(u"Algorithm", DigestMethodToURI(FDigestMethod));
    AppendChildElement(e.get(), dm, formatter);
    if (FDigestMethodParameters) {
        AppendCustomElement(dm, FDigestMethodParameters.get(), document, formatter);
    }
    // Writes whatever digest is stored; if UpdateDigestValue has not run since a Clear, the
    // element has no content.
    AppendTextElement(e.get(), document->CreateElementNS(kXMLDSigNamespaceURI, u"DigestValue"),
                      ConvertToBase64String(FDigestValue), ttBase64, formatter);
    FXMLElement = e.get();
    return e.release();
}

// ---------------------------------------------------------------------------------------------------

int32_t TVrXMLReferenceList::Add() { return Add(new TVrXMLReference()); }

// The list takes ownership. Null is not stored and yields -1; otherwise the result is the index of
// the new entry.
int32_t TVrXMLReferenceList::Add(TVrXMLReference* reference) {
    if (reference == nullptr) {
        return -1;
    }
    FRefs.emplace_back(reference);
    return Count() - 1;
}

// Callers keep index within 0 to Count(), where Count() itself appends. The list owns the
// reference afterwards, and entries from index on move up by one.
void TVrXMLReferenceList::Insert(int32_t index, TVrXMLReference* reference) {
    if (reference != nullptr) {
        FRefs.emplace(FRefs.begin() + index, reference);
    }
}

// The list still owns the returned reference, so the pointer dies with the entry; use Extract to
// keep the object.
TVrXMLReference* TVrXMLReferenceList::GetReference(int32_t index) const {
    if (index < 0 || index >= Count()) {
        throw EVrXMLError(kXMLErrIndexOutOfBounds, kXMLMsgIndexOutOfBounds, index);
    }
    return FRefs[static_cast<size_t>(index)].get();
}

void TVrXMLReferenceList::Delete(int32_t index) {
    // Called for its range check, which throws before the erase can run on a bad index.
    GetReference(index);
    FRefs.erase(FRefs.begin() + index);
}

TVrXMLReference* TVrXMLReferenceList::Extract(int32_t index) {
    GetReference(index);
    // Released before the erase, which would otherwise destroy the object along with its slot. The
    // caller then owns it.
    TVrXMLReference* r = FRefs[static_cast<size_t>(index)].release();
    FRefs.erase(FRefs.begin() + index);
    return r;
}

// Looks for the same object, not equal content, so a Clone of a listed reference gives -1.
int32_t TVrXMLReferenceList::IndexOf(const TVrXMLReference* reference) const {
    for (size_t i = 0; i < FRefs.size(); ++i) {
        if (FRefs[i].get() == reference) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

}  // namespace vr
