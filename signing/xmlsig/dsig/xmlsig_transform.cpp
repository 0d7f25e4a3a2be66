/*
 * Applies the transforms of an XML signature reference to bytes, a node or a node list and yields
 * the octets that result. A registry maps algorithm URIs to transform classes; a chain loads its
 * transforms through it and owns them. Run works on an optimized copy of the chain, hands each
 * transform the previous one's output, whether bytes, node or node list, and canonicalizes
 * whatever is still a node at the end. TransformNodeToData and TransformNodesToData do that last
 * step, either into a returned array or piece by piece into a sink. The registry is shared between
 * threads under a lock, while chains and transforms carry no lock of their own.
 */
#include "signing/xmlsig/dsig/xmlsig_transform.h"

#include <mutex>
#include <shared_mutex>

#include "signing/foundation/core/streams.h"
#include "signing/xml/xml_utils.h"
#include "signing/xmlsig/dsig/xmlsig_methods.h"
#include "signing/xmlsig/dsig/xmlsig_xpath_transforms.h"

namespace vr {

namespace {

// Being noreturn, it lets the value-returning overrides of the unsupported transform consist of
// this call alone, with no return statement.
[[noreturn]] void Unsupported() { throw EVrXMLTransformError(kXMLErrUnsupportedTransform, u"Unsupported transform."); }

// Holds plain pointers and never frees them, so a registered class object must outlive its entry.
// Lookups take the lock shared, changes take it exclusively.
struct Registry {
    std::shared_mutex lock;
    std::vector<const TVrXMLTransformClass*> classes;
};

Registry& TheRegistry() {
    // The static initializer runs once, even with several threads arriving together, so the
    // built-in classes are in place before the first lookup. Their order counts:
    // FindTransformClass returns the first class that accepts a URI.
    static Registry* registry = [] {
        static Registry r;
        for (const TVrXMLTransformClass* c :
             {&TVrXMLNullTransform::Class(), &TVrXMLBase64Transform::Class(), &TVrXMLC14NTransform::Class(),
              &TVrXMLEnvelopedSignatureTransform::Class(), &TVrXMLXPathTransform::Class(),
              &TVrXMLXPathFilter2Transform::Class()}) {
            r.classes.push_back(c);
        }
        return &r;
    }();
    return *registry;
}

bool IsExclusiveMethod(TVrXMLCanonicalizationMethod m) { return m == xcmExclCanon || m == xcmExclCanonComment; }

}  // namespace

// The test asks whether some class already supports the new default URI, not just whether one has
// it as its own default. It has to come before the lock below, because FindTransformClass locks
// the same mutex and a shared_mutex must not be locked twice by one thread.
void RegisterTransformClass(const TVrXMLTransformClass& cls) {
    if (FindTransformClass(cls.GetDefaultTransformAlgorithmURI()) != nullptr) {
        throw EVrXMLTransformError(kXMLErrTransformRegistered, u"Transform already registered.");
    }
    Registry& r = TheRegistry();
    std::unique_lock guard(r.lock);
    r.classes.push_back(&cls);
}

// Matches by default URI rather than by address, so another class object with the same URI removes
// the entry too. A URI that is not registered is ignored without an error.
void UnregisterTransformClass(const TVrXMLTransformClass& cls) {
    Registry& r = TheRegistry();
    std::unique_lock guard(r.lock);
    const String uri = cls.GetDefaultTransformAlgorithmURI();
    for (auto it = r.classes.begin(); it != r.classes.end(); ++it) {
        if ((*it)->GetDefaultTransformAlgorithmURI() == uri) {
            r.classes.erase(it);
            return;
        }
    }
}

// A null result means that no class accepts the URI; the chain's LoadFromXML then falls back to
// the unsupported transform.
const TVrXMLTransformClass* FindTransformClass(const String& algorithm) {
    Registry& r = TheRegistry();
    std::shared_lock guard(r.lock);
    for (const TVrXMLTransformClass* c : r.classes) {
        if (c->IsTransformAlgorithmSupported(algorithm)) {
            return c;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------

TVrXMLTransform::~TVrXMLTransform() { ClearData(); }

// Resets the element and the algorithm but keeps the output of the last run; that is dropped by
// ClearData.
void TVrXMLTransform::Clear() {
    TVrXMLCustomElement::Clear();
    FTransformAlgorithmURI.clear();
}

void TVrXMLTransform::ClearData() {
    FTransformedData.clear();
    FTransformedNode.reset();
    FTransformedNodes.reset();
    // The reference node is only forgotten, not freed: it belongs to someone else.
    FReferenceNode = nullptr;
    FReferenceNodes.clear();
}

// Clear runs before the null test, so even a failed load loses the previous algorithm. When the
// algorithm does not suit the class, the element and the URI are already set as the exception
// leaves.
void TVrXMLTransform::LoadFromXML(TVrXMLDOMElement* element) {
    Clear();
    if (element == nullptr) {
        throw EVrXMLTransformError(kXMLErrNoElement, kXMLMsgNoElement);
    }
    FXMLElement = element;
    FTransformAlgorithmURI = element->GetAttribute(u"Algorithm");
    if (!ClassRef().IsTransformAlgorithmSupported(FTransformAlgorithmURI)) {
        throw EVrXMLTransformError(kXMLErrBadTransform, u"Bad transform algorithm.");
    }
}

TVrXMLDOMElement* TVrXMLTransform::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter*) {
    if (document == nullptr) {
        throw EVrXMLTransformError(kXMLErrNoDocument, kXMLMsgNoDocument);
    }
    // The new element is not attached to the document's tree; the caller has to append it or free
    // it.
    TVrXMLDOMElement* e = document->CreateElementNS(kXMLDSigNamespaceURI, u"Transform");
    FXMLElement = e;
    e->SetAttribute(u"Algorithm", FTransformAlgorithmURI);
    return e;
}

// Accepts every algorithm, which is why it is kept out of the registry. Registered, it would
// answer for each URI not claimed by an earlier class, and RegisterTransformClass would then
// refuse all new classes.
const TVrXMLTransformClass& TVrXMLUnsupportedTransform::Class() {
    static const TVrXMLTransformClass c{"TVrXMLUnsupportedTransform", [] { return String(); },
                                        [](const String&) { return true; },
                                        []() -> TVrXMLTransform* {
                                            return new TVrXMLUnsupportedTransform();
                                        }};
    return c;
}

// The element pointer is shared with the original, not copied. The URI goes along so that the copy
// still tells which algorithm was met.
TVrXMLTransform* TVrXMLUnsupportedTransform::Clone() {
    auto* t = new TVrXMLUnsupportedTransform();
    t->FTransformAlgorithmURI = FTransformAlgorithmURI;
    t->FXMLElement = FXMLElement;
    return t;
}

// An unknown algorithm is tolerated while loading, so a signature can still be read and inspected;
// writing it or running it raises the error.
TVrXMLDOMElement* TVrXMLUnsupportedTransform::SaveToXML(TVrXMLDOMDocument*, TVrXMLCustomFormatter*) { Unsupported(); }
TSgTransformedDataType TVrXMLUnsupportedTransform::TransformData(const ByteArray&) { Unsupported(); }
TSgTransformedDataType TVrXMLUnsupportedTransform::TransformData(TVrXMLDOMNode*, TVrXMLDOMNode*) { Unsupported(); }
TSgTransformedDataType TVrXMLUnsupportedTransform::TransformData(TVrXMLDOMNodeList*, const TVrXMLNodeArray&) {
    Unsupported();
}

// ---------------------------------------------------------------------------------------------------

TVrXMLTransformChain::~TVrXMLTransformChain() { FTransforms.clear(); }

// The chain takes ownership of the transform. Returns its index, or -1 for null, which is not
// stored.
int32_t TVrXMLTransformChain::Add(TVrXMLTransform* transform) {
    if (transform == nullptr) {
        return -1;
    }
    FTransforms.emplace_back(transform);
    return Count() - 1;
}

// Takes ownership as Add does. The index is not checked here: it must lie between 0 and Count(),
// where Count() appends.
void TVrXMLTransformChain::Insert(int32_t index, TVrXMLTransform* transform) {
    if (transform != nullptr) {
        FTransforms.emplace(FTransforms.begin() + index, transform);
    }
}

TVrXMLTransform* TVrXMLTransformChain::GetTransform(int32_t index) const {
    if (index < 0 || index >= Count()) {
        throw EVrXMLTransformError(kXMLErrIndexOutOfBounds, kXMLMsgIndexOutOfBounds, index);
    }
    return FTransforms[static_cast<size_t>(index)].get();
}

void TVrXMLTransformChain::Delete(int32_t index) {
    // Called only for its range check, which throws before erase could be given an invalid
    // iterator. Erasing also destroys the transform.
    GetTransform(index);
    FTransforms.erase(FTransforms.begin() + index);
}

int32_t TVrXMLTransformChain::IndexOf(const TVrXMLTransform* transform) const {
    for (size_t i = 0; i < FTransforms.size(); ++i) {
        if (FTransforms[i].get() == transform) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void TVrXMLTransformChain::Clear() {
    TVrXMLCustomElement::Clear();
    FTransforms.clear();
}

int32_t TVrXMLTransformChain::AddCanonicalizationTransform(TVrXMLCanonicalizationMethod method) {
    return Add(new TVrXMLC14NTransform(method));
}

int32_t TVrXMLTransformChain::AddEnvelopedSignatureTransform() { return Add(new TVrXMLEnvelopedSignatureTransform()); }

// A deep copy under another namespace URI, owned by the caller. The saved element is not carried
// over.
TVrXMLTransformChain* TVrXMLTransformChain::CloneTransforms(const String& namespaceURI) const {
    auto* chain = new TVrXMLTransformChain(namespaceURI);
    for (const auto& t : FTransforms) {
        chain->Add(t->Clone());
    }
    return chain;
}

// Loaded transforms are added behind those the chain already holds. Only local names are compared,
// so the namespace of the elements plays no part. Text and comments between the children are
// skipped; another node type, such as a processing instruction, is an error.
void TVrXMLTransformChain::LoadFromXML(TVrXMLDOMElement* element) {
    if (element == nullptr) {
        throw EVrXMLTransformError(kXMLErrNoElement, kXMLMsgNoElement);
    }
    if (element->GetLocalName() != u"Transforms") {
        throw EVrXMLTransformError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
    }
    FXMLElement = element;
    for (TVrXMLDOMNode* c = element->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        const int32_t type = c->GetNodeType();
        if (type == TEXT_NODE || type == COMMENT_NODE) {
            continue;
        }
        if (type != ELEMENT_NODE || c->GetLocalName() != u"Transform") {
            throw EVrXMLTransformError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
        }
        auto* e = static_cast<TVrXMLDOMElement*>(c);
        const TVrXMLTransformClass* cls = FindTransformClass(e->GetAttribute(u"Algorithm"));
        TVrXMLTransform* t = cls != nullptr ? cls->Create() : new TVrXMLUnsupportedTransform();
        // Added before loading so that the chain already owns the transform if LoadFromXML throws.
        Add(t);
        t->LoadFromXML(e);
    }
}

TVrXMLDOMElement* TVrXMLTransformChain::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    if (document == nullptr) {
        throw EVrXMLTransformError(kXMLErrNoDocument, kXMLMsgNoDocument);
    }
    // Freed when a transform cannot be written (an unsupported one, say).
    std::unique_ptr<TVrXMLDOMElement> e(
        document->CreateElementNS(FNamespaceURI.empty() ? String(kXMLDSigNamespaceURI) : FNamespaceURI, u"Transforms"));
    FXMLElement = e.get();
    try {
        for (auto& t : FTransforms) {
            if (formatter != nullptr) {
                formatter->AppendElement(e.get(), t.get(), document);
            } else {
                e->AppendChild(t->SaveToXML(document));
            }
        }
    } catch (...) {
        // The element is freed as the exception leaves, so the chain must not keep pointing at it.
        FXMLElement = nullptr;
        throw;
    }
    return e.release();
}

// Builds a shorter equivalent chain of clones, owned by the caller; this chain keeps its
// transforms. Within a run of transforms flagged tpC14NCommutative, the canonicalizations are
// merged into one placed at the end of the run. For A, C14N, B, all flagged and with the C14N
// mergeable, the result is A, B, C14N.
TVrXMLTransformChain* TVrXMLTransformChain::OptimizeTransformChain() const {
    std::unique_ptr<TVrXMLTransformChain> result(new TVrXMLTransformChain(FNamespaceURI));
    // Drops null transforms, folds a transform into the last one of the result when that one
    // accepts it, and otherwise appends a clone. The folding changes the clone in the result, not
    // the transform it came from.
    auto appendOther = [&](TVrXMLTransform* r) {
        if (&r->ClassRef() == &TVrXMLNullTransform::Class()) {
            return;
        }
        if ((r->TransformProperties() & tpConcatenate) != 0 && !result->IsEmpty() &&
            result->GetTransform(result->Count() - 1)->ConcatTransforms(r)) {
            return;
        }
        result->Add(r->Clone());
    };
    const int32_t n = Count();
    int32_t start = 0;
    for (int32_t i = 0; i < n; ++i) {
        TVrXMLTransform* ti = FTransforms[static_cast<size_t>(i)].get();
        const bool commutative = (ti->TransformProperties() & tpC14NCommutative) != 0;
        // The run is still open, so wait for its end. The last transform must not be skipped, or a
        // chain that ends in commutative transforms would lose them.
        if (commutative && i < n - 1) {
            continue;
        }
        // A commutative transform gets here only as the last one and belongs to the run; any other
        // ends the run just before itself. With a non-commutative transform at i = 2 and start =
        // 0, the run is 0 to 1 and transform 2 follows it. If start equals i, the run is empty.
        const int32_t end = commutative ? i : i - 1;
        auto c = std::make_unique<TVrXMLC14NTransform>(xcmCanon);
        bool merged = false;
        for (int32_t j = start; j <= end; ++j) {
            TVrXMLTransform* r = FTransforms[static_cast<size_t>(j)].get();
            if (&r->ClassRef() == &TVrXMLC14NTransform::Class()) {
                if (c->ConcatTransforms(r)) {
                    merged = true;
                } else {
                    result->Add(r->Clone());
                }
            } else {
                appendOther(r);
            }
        }
        // Without a merge the fresh canonicalization is discarded, so that none is added which the
        // chain did not ask for.
        if (merged) {
            result->Add(c.release());
        }
        if (!commutative) {
            appendOther(ti);
        }
        start = i + 1;
    }
    return result.release();
}

// Exactly one of data, node and nodes is given by the overloads below. The method canonicalizes
// only what is still a node or a node list after the last transform; bytes are returned as they
// are. With a sink the output goes there and the returned array is empty.
ByteArray TVrXMLTransformChain::Run(const ByteArray* data, TVrXMLDOMNode* node, TVrXMLDOMNode* referenceNode,
                                    TVrXMLDOMNodeList* nodes, const TVrXMLNodeArray* referenceNodes,
                                    TVrXMLCanonicalizationMethod method, const TVrXMLByteSink* sink) {
    ByteArray result = data != nullptr ? *data : ByteArray();
    TSgTransformedDataType last = tdtBinary;
    // Working on clones keeps the results of a run out of this chain's own transforms. The clones
    // live until Run returns, so nodes they still own remain valid for the later steps and the
    // final canonicalization.
    std::unique_ptr<TVrXMLTransformChain> chain(OptimizeTransformChain());
    TVrXMLDOMNode* pendingNode = node;
    TVrXMLDOMNode* pendingRef = referenceNode;
    TVrXMLDOMNodeList* pendingList = nodes;
    TVrXMLNodeArray pendingRefs = referenceNodes != nullptr ? *referenceNodes : TVrXMLNodeArray();
    if (nodes != nullptr) {
        last = tdtNodes;
    } else if (node != nullptr) {
        last = tdtNode;
    }
    for (int32_t k = 0; k < chain->Count(); ++k) {
        TVrXMLTransform* x = chain->GetTransform(k);
        // The position is counted in the optimized chain, so a null transform in front does no
        // harm: null, Filter2 becomes Filter2 alone at k = 0.
        if (k > 0 && &x->ClassRef() == &TVrXMLXPathFilter2Transform::Class()) {
            throw EVrXMLTransformError(kXMLErrXPathFilter2,
                                       u"XPath Filter2 transform should be a first transform (not supported)");
        }
        TSgTransformedDataType kind;
        // Each input is cleared as it is consumed, so at most one is pending at a time and the
        // output of an earlier step cannot be used twice.
        if (pendingList != nullptr) {
            kind = x->TransformData(pendingList, pendingRefs);
            pendingList = nullptr;
        } else if (pendingNode != nullptr) {
            kind = x->TransformData(pendingNode, pendingRef);
            pendingNode = nullptr;
        } else if (!result.empty()) {
            ByteArray in = std::move(result);
            // Must be empty before the call: a transform that yields nodes does not write it, and
            // old bytes left here would be taken for the input of a later step or for the final
            // result.
            result.clear();
            kind = x->TransformData(in);
        } else if (last == tdtNodes) {
            // The previous step yielded a list but the pointer was null. The typed null still
            // picks the node list overload, so the transform sees the right kind of input instead
            // of empty bytes.
            kind = x->TransformData(static_cast<TVrXMLDOMNodeList*>(nullptr), pendingRefs);
        } else if (last == tdtNode) {
            kind = x->TransformData(static_cast<TVrXMLDOMNode*>(nullptr), pendingRef);
        } else {
            kind = x->TransformData(ByteArray());
        }
        last = kind;
        if (kind == tdtBinary) {
            result = x->TransformedData();
        } else if (kind == tdtNode) {
            pendingNode = x->TransformedNode();
            pendingRef = x->ReferenceNode();
        } else {
            pendingList = x->TransformedNodes();
            pendingRefs = x->ReferenceNodes();
        }
    }
    // The list is written to the sink inside this call, which then returns an empty array, so the
    // sink code below is not needed for it.
    if (pendingList != nullptr) {
        return TransformNodesToData(pendingList, &pendingRefs, method, String(), sink);
    }
    if (pendingNode != nullptr) {
        result = TransformNodeToData(pendingNode, pendingRef, method);
    }
    // Bytes and a single node are complete at this point and reach the sink in one call; empty
    // output makes no call at all.
    if (sink != nullptr) {
        if (!result.empty()) {
            (*sink)(result.data(), result.size());
        }
        return ByteArray();
    }
    return result;
}

void TVrXMLTransformChain::TransformData(TVrXMLDOMNode* node, TVrXMLCanonicalizationMethod method,
                                         const TVrXMLByteSink& sink) {
    Run(nullptr, node, nullptr, nullptr, nullptr, method, &sink);
}
void TVrXMLTransformChain::TransformData(TVrXMLDOMNode* node, TVrXMLDOMNode* referenceNode,
                                         TVrXMLCanonicalizationMethod method, const TVrXMLByteSink& sink) {
    Run(nullptr, node, referenceNode, nullptr, nullptr, method, &sink);
}

ByteArray TVrXMLTransformChain::TransformData(const ByteArray& data, TVrXMLCanonicalizationMethod method) {
    return Run(&data, nullptr, nullptr, nullptr, nullptr, method);
}
ByteArray TVrXMLTransformChain::TransformData(TVrXMLDOMNode* node, TVrXMLCanonicalizationMethod method) {
    return Run(nullptr, node, nullptr, nullptr, nullptr, method);
}
ByteArray TVrXMLTransformChain::TransformData(TVrXMLDOMNode* node, TVrXMLDOMNode* referenceNode,
                                              TVrXMLCanonicalizationMethod method) {
    return Run(nullptr, node, referenceNode, nullptr, nullptr, method);
}
// Without reference nodes Run passes on an empty array, so each element is canonicalized with a
// null reference node.
ByteArray TVrXMLTransformChain::TransformData(TVrXMLDOMNodeList* nodes, TVrXMLCanonicalizationMethod method) {
    return Run(nullptr, nullptr, nullptr, nodes, nullptr, method);
}
ByteArray TVrXMLTransformChain::TransformData(TVrXMLDOMNodeList* nodes, const TVrXMLNodeArray& referenceNodes,
                                              TVrXMLCanonicalizationMethod method) {
    return Run(nullptr, nullptr, nullptr, nodes, &referenceNodes, method);
}

// ---------------------------------------------------------------------------------------------------

ByteArray TransformNodeToData(TVrXMLDOMNode* node, TVrXMLDOMNode* referenceNode, TVrXMLCanonicalizationMethod method) {
    if (node == nullptr) {
        return ByteArray();
    }
    String text;
    // The reference node matters only to elements under the non-exclusive methods. The exclusive
    // ones take a prefix list instead, which is empty here, and other node types are written from
    // the node alone.
    if (IsExclusiveMethod(method)) {
        text = node->GetOuterXMLCanonical(method, String());
    } else if (node->GetNodeType() == ELEMENT_NODE) {
        text = static_cast<TVrXMLDOMElement*>(node)->GetOuterXMLCanonical(method, referenceNode);
    } else {
        text = node->GetOuterXMLCanonical(method);
    }
    return XMLTextToUTF8(text);
}

ByteArray TransformNodesToData(TVrXMLDOMNodeList* nodes, const TVrXMLNodeArray* referenceNodes,
                               TVrXMLCanonicalizationMethod method, const String& inclNSPrefixList,
                               const TVrXMLByteSink* sink) {
    // The list itself may be null, but its items may not, as they are used unchecked. The
    // reference array may be shorter than the list; items beyond its end have a null reference.
    if (nodes == nullptr) {
        return ByteArray();
    }
    // Pieces go to UTF-8 one by one; the document element, the bulk, is written as UTF-8 directly.
    ByteArray result;
    // Sends a piece to the sink or appends it to the result. The sink is not called for an empty
    // piece, and with a sink the result stays empty.
    auto add = [&result, sink](const String& piece) {
        const ByteArray bytes = XMLTextToUTF8(piece);
        if (sink != nullptr) {
            if (!bytes.empty()) {
                (*sink)(bytes.data(), bytes.size());
            }
            return;
        }
        result.insert(result.end(), bytes.begin(), bytes.end());
    };
    bool elementWritten = false;
    const int32_t count = nodes->GetLength();
    for (int32_t i = 0; i < count; ++i) {
        TVrXMLDOMNode* item = nodes->GetItem(i);
        TVrXMLDOMNode* ref = referenceNodes != nullptr && static_cast<size_t>(i) < referenceNodes->size()
                                 ? (*referenceNodes)[i]
                                 : nullptr;
        // True when the item's reference node is a document, so that the item is treated as
        // standing at document level, where text and line feeds have rules of their own.
        const bool docLevel = referenceNodes != nullptr && ref != nullptr && ref->GetNodeType() == DOCUMENT_NODE;
        if (item->GetNodeType() == ELEMENT_NODE) {
            auto* e = static_cast<TVrXMLDOMElement*>(item);
            if (IsExclusiveMethod(method)) {
                add(e->GetOuterXMLCanonical(method, inclNSPrefixList));
            } else if (docLevel && e->ParentNode() != nullptr && e->ParentNode()->GetNodeType() == DOCUMENT_NODE) {
                // The document's own element (nothing was removed from it): no copy.
                if (sink != nullptr) {
                    e->CanonicalDocumentElementUTF8(method, *sink);
                    // Set here because the continue skips the assignment at the end of the branch;
                    // comments written later depend on it.
                    elementWritten = true;
                    continue;
                }
                ByteArray bytes = e->CanonicalDocumentElementUTF8(method);
                // Moving avoids copying the largest piece when nothing was written before it.
                if (result.empty()) {
                    result = std::move(bytes);
                } else {
                    result.insert(result.end(), bytes.begin(), bytes.end());
                }
            } else if (referenceNodes != nullptr) {
                // At document level an element that shares the list with other items gets a null
                // reference; a sole element gets the document itself.
                add(docLevel && count > 1 ? e->GetOuterXMLCanonical(method, static_cast<TVrXMLDOMNode*>(nullptr))
                                          : e->GetOuterXMLCanonical(method, ref));
            } else {
                // Reached only when the caller passes no reference array. Run always passes one,
                // even if empty, so its elements take the branch above.
                add(e->GetOuterXMLCanonical(method));
            }
            elementWritten = true;
            continue;
        }
        // Canonical XML has no text outside the document element, so whitespace between top-level
        // nodes is dropped. With xcmNone it is kept.
        if (method != xcmNone && docLevel && item->GetNodeType() == TEXT_NODE) {
            continue;
        }
        String piece = item->GetOuterXMLCanonical(method);
        const int32_t type = item->GetNodeType();
        // A node that still stands in the document gets its line feed from the document model itself.
        const bool inDocument = item->ParentNode() != nullptr && item->ParentNode()->GetNodeType() == DOCUMENT_NODE;
        // Canonical XML separates top-level comments and processing instructions from the document
        // element by one line feed: after the node if it precedes the element, before it if it
        // follows. A processing instruction, the element and a comment thus give three lines with
        // no line feed at the end. A piece that came out empty gets none, or a blank line would
        // appear.
        if (docLevel && !inDocument && !piece.empty() &&
            (type == COMMENT_NODE || type == PROCESSING_INSTRUCTION_NODE)) {
            piece = elementWritten ? u"\n" + piece : piece + u"\n";
        }
        add(piece);
    }
    return result;
}

std::unique_ptr<TVrXMLDOMDocument> LoadDocumentFromData(const ByteArray& data) {
    auto doc = std::make_unique<TVrXMLDOMDocument>();
    // Empty input gives an empty document without calling the parser.
    if (data.empty()) {
        return doc;
    }
    TMemoryStream ms(data);
    doc->LoadFromStream(&ms);
    return doc;
}

}  // namespace vr
