// Canonical serialisation of elements: inclusive (1.0 and 1.1) and exclusive canonical XML.
#include <algorithm>

#include "signing/foundation/text/string_utils.h"
#include "signing/xml/xml_dom.h"

namespace vr {

namespace {

// Writes an element as canonical XML, either as text or as UTF-8 bytes. The GetOuterXMLCanonical
// overloads choose the route: a document element is written in place for the inclusive forms,
// while other cases go through CanonicalInclusive or CanonicalExclusive, which deep-copy the
// element, give the copy the context it needs and pass it to RunToString. WriteCanonical then
// produces the tags, adding DTD defaults, sorting with AttCmp and dropping declarations that
// CheckParentNamespace finds redundant. The fExclCanon flag on an element switches these steps to
// exclusive rules, and an output object tied to the document must exist before any writing starts.
inline TVrXMLDOMElement* ParentElementOf(const TVrXMLDOMNode* n) {
    TVrXMLDOMNode* p = n->fParentNode;
    return p != nullptr && p->GetNodeType() == ELEMENT_NODE ? static_cast<TVrXMLDOMElement*>(p) : nullptr;
}

// Attribute order of canonical XML: declarations first (by declared prefix), then attributes by
// namespace URI and local name.
int AttCmp(const TVrXMLDOMAttr* a, const TVrXMLDOMAttr* b) {
    // Within one element an equal prefix means an equal namespace, so the local name decides. This
    // also orders two declarations; the default one has an empty fNodeName and comes first.
    if (a->fPrefix == b->fPrefix) {
        return a->fNodeName.compare(b->fNodeName);
    }
    if (a->fPrefix == u"xmlns") {
        return -1;
    }
    if (b->fPrefix == u"xmlns") {
        return 1;
    }
    // An empty URI compares lowest, which puts attributes without a namespace ahead of the
    // qualified ones.
    const int c = a->fNamespaceURI.compare(b->fNamespaceURI);
    return c != 0 ? c : a->fNodeName.compare(b->fNodeName);
}

// A declaration that an ancestor in the output already makes with the same value is not written; in
// the inclusive forms an ancestor also makes the declarations the internal subset supplies on it.
bool CheckParentNamespace(const TVrXMLDOMElement* x, const TVrXMLDOMAttr* decl) {
    // True tells WriteCanonical to leave the declaration out.
    const String value = decl->GetNodeValue();
    const TVrXMLDOMDocumentType* dt = x->fExclCanon ? nullptr : x->OwnerDocument()->DocumentType();
    const String declName = decl->fNodeName.empty() ? String(u"xmlns") : u"xmlns:" + decl->fNodeName;
    for (const TVrXMLDOMElement* e = ParentElementOf(x); e != nullptr; e = ParentElementOf(e)) {
        const int32_t n = e->fAttributes->GetLength();
        for (int32_t i = 0; i < n; ++i) {
            auto* a = static_cast<TVrXMLDOMAttr*>(e->fAttributes->GetItem(i));
            if (a->fPrefix == u"xmlns" && a->fNodeName == decl->fNodeName) {
                // The nearest declaration of the prefix decides, even when its value differs. If
                // the grandparent binds p to A, the parent to B and this element to A again, the
                // search stops at B and the declaration is written.
                return a->GetNodeValue() == value;
            }
        }
        // Looked up only after the element's explicit attributes, because a DTD default applies
        // only where the attribute is absent.
        if (dt != nullptr) {
            if (const String* v = dt->DefaultAttribute(e->GetNodeName(), declName)) {
                return *v == value;
            }
        }
    }
    // With no declaration above, an empty default namespace changes nothing, so the inclusive
    // forms omit it.
    return value.empty() && !x->fExclCanon;
}

// The declaration of the xml prefix is never written: every canonical form drops it.
bool IsXmlPrefixDecl(const TVrXMLDOMAttr* a) { return a->fPrefix == u"xmlns" && a->fNodeName == u"xml"; }

// The slot numbers 0, 1 and 2 index the inherited and taken arrays in CanonicalInclusive and must
// match the order of kNames there. The slot is left unchanged when the result is false.
bool IsXmlInheritable(const TVrXMLDOMAttr* a, int& slot) {
    if (a->fPrefix != u"xml") {
        return false;
    }
    if (a->fNodeName == u"base") {
        slot = 0;
    } else if (a->fNodeName == u"lang") {
        slot = 1;
    } else if (a->fNodeName == u"space") {
        slot = 2;
    } else {
        return false;
    }
    return true;
}

// The parts of a URI reference (RFC 3986 appendix B); an absent part differs from an empty one.
struct TUriParts {
    String scheme, authority, path, query, fragment;
    bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
};

TUriParts SplitUri(const String& u) {
    TUriParts r;
    size_t i = 0;
    const size_t colon = u.find_first_of(u":/?#");
    // A colon ends a scheme only when it comes before any slash, question mark or hash and is not
    // the first character; "a/b:c" is all path.
    if (colon != String::npos && colon > 0 && u[colon] == u':') {
        r.scheme = u.substr(0, colon);
        r.hasScheme = true;
        i = colon + 1;
    }
    if (u.compare(i, 2, u"//") == 0) {
        const size_t end = u.find_first_of(u"/?#", i + 2);
        r.authority = u.substr(i + 2, (end == String::npos ? u.size() : end) - i - 2);
        r.hasAuthority = true;
        i = end == String::npos ? u.size() : end;
    }
    // A failed search returns npos, the largest size_t, so min turns it into the end of the
    // string.
    const size_t pathEnd = std::min(u.find_first_of(u"?#", i), u.size());
    r.path = u.substr(i, pathEnd - i);
    i = pathEnd;
    if (i < u.size() && u[i] == u'?') {
        const size_t end = std::min(u.find(u'#', i), u.size());
        r.query = u.substr(i + 1, end - i - 1);
        r.hasQuery = true;
        i = end;
    }
    if (i < u.size() && u[i] == u'#') {
        r.fragment = u.substr(i + 1);
        r.hasFragment = true;
    }
    return r;
}

// Dot segments removed as RFC 3986 section 5.2.4 does, except that a relative path keeps the ".."
// segments that have nothing left to remove (Canonical XML 1.1, section 2.4: the base may be relative).
String RemoveDotSegments(const String& path) {
    const bool absolute = !path.empty() && path[0] == u'/';
    std::vector<String> out;
    size_t i = absolute ? 1 : 0;
    bool trailingSlash = false;
    // The bound includes path.size() so that the empty segment after a final slash is kept; "a/"
    // yields the segments "a" and "", which join to "a/" again.
    while (i <= path.size()) {
        const size_t end = std::min(path.find(u'/', i), path.size());
        const String seg = path.substr(i, end - i);
        const bool last = end >= path.size();
        if (seg == u".") {
            trailingSlash = last;
        } else if (seg == u"..") {
            // A kept ".." must not be removed by the next one, or "../../x" would shrink to "x".
            // In an absolute path a ".." with nothing before it is dropped.
            if (!out.empty() && out.back() != u"..") {
                out.pop_back();
            } else if (!absolute) {
                out.push_back(seg);
            }
            trailingSlash = last;
        } else {
            out.push_back(seg);
            trailingSlash = false;
        }
        i = end + 1;
    }
    String r = absolute ? u"/" : u"";
    for (size_t k = 0; k < out.size(); ++k) {
        if (k > 0) r += u'/';
        r += out[k];
    }
    // A dot segment at the end leaves a directory: "a/b/.." gives "a/". Nothing is added when no
    // segment is left, since turning "a/.." into "/" would make a relative path absolute.
    if (trailingSlash && !out.empty() && (r.empty() || r.back() != u'/')) r += u'/';
    return r;
}

// The reference resolved against a base that may itself be relative (RFC 3986 section 5.2.2).
String JoinUri(const String& base, const String& reference) {
    const TUriParts b = SplitUri(base), r = SplitUri(reference);
    TUriParts t;
    if (r.hasScheme) {
        t = r;
        t.path = RemoveDotSegments(r.path);
    } else {
        if (r.hasAuthority) {
            t = r;
            t.path = RemoveDotSegments(r.path);
        } else {
            // A reference without a path keeps the base path as it stands, and the base query too
            // unless it brings its own.
            if (r.path.empty()) {
                t.path = b.path;
                t.query = r.hasQuery ? r.query : b.query;
                t.hasQuery = r.hasQuery || b.hasQuery;
            } else {
                if (r.path[0] == u'/') {
                    t.path = RemoveDotSegments(r.path);
                } else {
                    String merged;
                    if (b.hasAuthority && b.path.empty()) {
                        merged = u"/" + r.path;
                    } else {
                        const size_t slash = b.path.rfind(u'/');
                        merged = (slash == String::npos ? String() : b.path.substr(0, slash + 1)) + r.path;
                    }
                    t.path = RemoveDotSegments(merged);
                }
                t.query = r.query;
                t.hasQuery = r.hasQuery;
            }
            t.authority = b.authority;
            t.hasAuthority = b.hasAuthority;
        }
        t.scheme = b.scheme;
        t.hasScheme = b.hasScheme;
    }
    // The fragment comes from the reference alone; one on the base is dropped.
    t.fragment = r.fragment;
    t.hasFragment = r.hasFragment;
    String out;
    if (t.hasScheme) out += t.scheme + u":";
    if (t.hasAuthority) out += u"//" + t.authority;
    out += t.path;
    if (t.hasQuery) out += u"?" + t.query;
    if (t.hasFragment) out += u"#" + t.fragment;
    return out;
}

// Visits root and the elements below it in document order, without recursion, so nesting depth
// uses no stack. Because fn runs on a parent before its children, a callback can rely on
// declarations it has already placed higher up, as CanonicalExclusive does.
void ForEachElement(TVrXMLDOMElement* root, void (*fn)(TVrXMLDOMElement*, void*), void* ctx) {
    TVrXMLDOMNode* n = root;
    while (n != nullptr) {
        bool descend = false;
        if (n->GetNodeType() == ELEMENT_NODE) {
            fn(static_cast<TVrXMLDOMElement*>(n), ctx);
            descend = n->GetFirstChild() != nullptr;
        }
        if (descend) {
            n = n->GetFirstChild();
            continue;
        }
        // Climbs to the nearest node with a following sibling. Stopping at root keeps the walk
        // from leaving the subtree through root's own siblings.
        while (n != root && n->fNextSibling == nullptr) {
            n = n->fParentNode;
        }
        if (n == root) {
            break;
        }
        n = n->fNextSibling;
    }
}

}  // namespace

void TVrXMLDOMElement::WriteCanonical(TVrXMLCanonicalizationMethod method) {
    // An exclusive copy has had its declarations placed by CanonicalExclusive, so they are not
    // touched again here.
    if (!fExclCanon) {
        FixNamespaces();
    }
    TVrXMLParser& p = Parser();
    const TVrXMLName prefix = NamePrefix(), local = NameLocal();  // as they stand when the start tag is written
    p.Write(u'<');
    WriteQName(p, prefix, local);
    std::vector<TVrXMLDOMAttr*> attrs;
    const int32_t n = fAttributes->GetLength();
    attrs.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        attrs.push_back(static_cast<TVrXMLDOMAttr*>(fAttributes->GetItem(i)));
    }
    // Owns the attributes made up for this tag, while attrs holds only plain pointers to them and
    // to the element's own. It has to live until the last attribute is written.
    std::vector<std::unique_ptr<TVrXMLDOMAttr>> defaults;
    TVrXMLDOMDocumentType* dt = OwnerDocument()->DocumentType();
    if (dt != nullptr && !dt->DefAttrs().empty()) {
        const String qname = GetNodeName();
        std::vector<String> added;
        for (const tRandomData2& d : dt->DefAttrs()) {
            // Exclusive forms render a declaration only where its prefix is used, and the copy being
            // written already declares those; a declaration the DTD supplies is not one of them.
            if (fExclCanon && (d.s2 == u"xmlns" || d.s2.rfind(u"xmlns:", 0) == 0)) {
                continue;
            }
            // In each entry s1 is the element name, s2 the attribute name and s3 the value. An
            // attribute on the element beats a default, and the first default for a name beats
            // later ones.
            if (d.s1 != qname || GetAttributeNode(d.s2) != nullptr ||
                std::find(added.begin(), added.end(), d.s2) != added.end()) {
                continue;
            }
            added.push_back(d.s2);
            std::unique_ptr<TVrXMLDOMAttr> a(OwnerDocument()->CreateAttribute(d.s2));
            // Brings the default declaration into the form that AttCmp and CheckParentNamespace
            // expect: prefix xmlns and an empty local name.
            if (d.s2 == u"xmlns") {
                a->fPrefix = u"xmlns";
                a->fNodeName.clear();
            } else if (!a->fPrefix.empty() && a->fPrefix != u"xmlns") {
                if (fExclCanon) {
                    // The prefix is bound where the document is read, declarations from the DTD
                    // included; the copy renders it here unless an ancestor in the output does.
                    const bool old = fExclCanon;
                    // The flag is lowered just for this lookup, so that declarations from the DTD
                    // count, and must be put back before the element is written as an exclusive
                    // one.
                    fExclCanon = false;
                    a->fNamespaceURI = GetCurrentNSURI(a->fPrefix);
                    fExclCanon = old;
                    const String prefix = a->fPrefix;
                    if (prefix != u"xml" && FindDecl(prefix) == nullptr) {
                        std::unique_ptr<TVrXMLDOMAttr> decl(OwnerDocument()->CreateAttribute(u"xmlns:" + prefix));
                        decl->SetNodeValue(a->fNamespaceURI);
                        attrs.push_back(decl.get());
                        defaults.push_back(std::move(decl));
                    }
                } else {
                    // Needed before the sort, which orders prefixed attributes by this URI.
                    a->fNamespaceURI = GetCurrentNSURI(a->fPrefix);
                }
            }
            a->SetNodeValue(d.s3);
            attrs.push_back(a.get());
            defaults.push_back(std::move(a));
        }
    }
    // Runs after the defaults are added, so that they take their places among the element's own
    // attributes instead of trailing them.
    std::stable_sort(attrs.begin(), attrs.end(),
                     [](const TVrXMLDOMAttr* a, const TVrXMLDOMAttr* b) { return AttCmp(a, b) < 0; });
    for (TVrXMLDOMAttr* a : attrs) {
        if (a->IsNamespaceDecl() && (IsXmlPrefixDecl(a) || CheckParentNamespace(this, a))) {
            continue;
        }
        p.Write(u' ');
        a->InternalSaveToStream(method);
    }
    // There is no short form for an element without children; it gets a start tag and an end tag
    // like any other.
    p.Write(u'>');
    SaveChildrenToStream(method);
    p.Write(u"</");
    WriteQName(p, prefix, local);
    p.Write(u'>');
}

// Writes the top level of the document with body standing in for the document element. Body may be
// a copy, so the position is found by comparing with docElem. Only comments and processing
// instructions are passed on; other top-level nodes are skipped.
void TVrXMLDOMElement::WriteTopLevelAround(TVrXMLCanonicalizationMethod method, TVrXMLDOMElement* body, bool) {
    TVrXMLDOMDocument* d = OwnerDocument();
    TVrXMLDOMElement* docElem = d->DocumentElement();
    bool before = true;
    for (TVrXMLDOMNode* c = d->GetFirstChild(); c != nullptr; c = c->fNextSibling) {
        if (c == docElem) {
            body->InternalSaveToStream(method);
            before = false;
            continue;
        }
        const int32_t t = c->GetNodeType();
        if (t == COMMENT_NODE || t == PROCESSING_INSTRUCTION_NODE) {
            c->InternalSaveToStream(method);
        }
    }
    // Reached with before still set when the loop never met a document element; body is then
    // written last, so it appears exactly once either way.
    if (docElem == nullptr || before) {
        body->InternalSaveToStream(method);
    }
}

String TVrXMLDOMElement::RunToString(TVrXMLDOMElement* target, TVrXMLCanonicalizationMethod method,
                                     TVrXMLDOMNode* referenceNode) {
    // The save methods take no output argument, so this object, tied to the document, must be set
    // up before they run and read before it is destroyed.
    TVrXMLStringOutput out(OwnerDocument());
    if (referenceNode != nullptr && referenceNode->GetNodeType() == DOCUMENT_NODE) {
        WriteTopLevelAround(method, target, true);
    } else {
        target->InternalSaveToStream(method);
    }
    return out.Text();
}

String TVrXMLDOMElement::GetOuterXMLCanonical(TVrXMLCanonicalizationMethod method) {
    return GetOuterXMLCanonical(method, static_cast<TVrXMLDOMNode*>(nullptr));
}

String TVrXMLDOMElement::GetOuterXMLCanonical(TVrXMLCanonicalizationMethod method, const String& inclNSPrefixList) {
    return GetOuterXMLCanonical(method, inclNSPrefixList, nullptr);
}

String TVrXMLDOMElement::GetOuterXMLCanonical(TVrXMLCanonicalizationMethod method, TVrXMLDOMNode* referenceNode) {
    // The document element on its own is a subset of the document: the comments and processing
    // instructions around it belong to the document, which only a caller that names it gets.
    const bool ownSubtree =
        referenceNode == nullptr && fParentNode != nullptr && fParentNode->GetNodeType() == DOCUMENT_NODE;
    // The overload with a prefix list comes back here only for non-exclusive methods, so the two
    // cannot call each other endlessly.
    if (method == xcmExclCanon || method == xcmExclCanonComment) {
        return GetOuterXMLCanonical(method, String(), referenceNode);
    }
    if (ownSubtree && method != xcmNone && method != xcmMinCanon && !fExclCanon) {
        return CanonicalDocumentElement(method);
    }
    // From here on a missing reference means the parent, whose chain of ancestors supplies the
    // inherited namespaces and xml attributes.
    if (referenceNode == nullptr) {
        referenceNode = fParentNode;
    }
    if (!fExclCanon) {
        SetAbsentNS();
    }
    // These cases write the element itself, with no copy and no context inherited from ancestors.
    if (method == xcmNone || method == xcmMinCanon || fExclCanon) {
        TVrXMLStringOutput out(OwnerDocument());
        if (fExclCanon && referenceNode != nullptr && referenceNode->GetNodeType() == DOCUMENT_NODE) {
            WriteTopLevelAround(method, this, true);
        } else {
            InternalSaveToStream(method);
        }
        return out.Text();
    }
    return CanonicalInclusive(method, referenceNode);
}

String TVrXMLDOMElement::GetOuterXMLCanonical(TVrXMLCanonicalizationMethod method, const String& inclNSPrefixList,
                                              TVrXMLDOMNode* referenceNode) {
    if (method != xcmExclCanon && method != xcmExclCanonComment) {
        return GetOuterXMLCanonical(method, referenceNode);
    }
    // The parent becomes the context unless it is the document. In that case the reference stays
    // null, because RunToString would take a document as a request for the comments and processing
    // instructions around the element.
    if (referenceNode == nullptr && fParentNode != nullptr && fParentNode->GetNodeType() != DOCUMENT_NODE) {
        referenceNode = fParentNode;
    }
    return CanonicalExclusive(method, inclNSPrefixList, referenceNode);
}

String TVrXMLDOMElement::CanonicalDocumentElement(TVrXMLCanonicalizationMethod method) {
    // Handing over to GetOuterXMLCanonical cannot loop, since that method comes back only for an
    // inclusive method on a child of the document, which this test lets through.
    if (method == xcmExclCanon || method == xcmExclCanonComment || fParentNode == nullptr ||
        fParentNode->GetNodeType() != DOCUMENT_NODE) {
        return GetOuterXMLCanonical(method, static_cast<TVrXMLDOMNode*>(nullptr));
    }
    // The document element inherits nothing, so it is written as it stands: no copy of the document.
    SetAbsentNS();
    TVrXMLStringOutput out(OwnerDocument());
    InternalSaveToStream(method);
    return out.Text();
}

// On the direct path the output is encoded as it is written, without a full String in between. The
// other cases build the text first and then encode it in one go.
ByteArray TVrXMLDOMElement::CanonicalDocumentElementUTF8(TVrXMLCanonicalizationMethod method) {
    if (method == xcmExclCanon || method == xcmExclCanonComment || fParentNode == nullptr ||
        fParentNode->GetNodeType() != DOCUMENT_NODE) {
        const String text = GetOuterXMLCanonical(method, static_cast<TVrXMLDOMNode*>(nullptr));
        TVrXMLUTF8BufferCodec codec;
        codec.WriteUnits(text.data(), text.size());
        codec.Flush();
        return std::move(codec.Bytes());
    }
    SetAbsentNS();
    TVrXMLUTF8Output out(OwnerDocument());
    // The canonical form of a document element read from a stream is about as long as its text there.
    if (RawDataLength() > 0) {
        const size_t read = static_cast<size_t>(RawDataLength());
        // Only a starting capacity: 100000 bytes read reserve 129096, which leaves room for growth
        // through expanded entities or added defaults.
        out.Reserve(read + read / 4 + 4096);
    }
    InternalSaveToStream(method);
    return out.Take();
}

// Chooses its path as the overload returning bytes does, but hands the bytes to the sink. The
// fallback still holds the whole text in memory before encoding.
void TVrXMLDOMElement::CanonicalDocumentElementUTF8(TVrXMLCanonicalizationMethod method, const TVrXMLByteSink& sink) {
    if (method == xcmExclCanon || method == xcmExclCanonComment || fParentNode == nullptr ||
        fParentNode->GetNodeType() != DOCUMENT_NODE) {
        const String text = GetOuterXMLCanonical(method, static_cast<TVrXMLDOMNode*>(nullptr));
        TVrXMLUTF8BufferCodec codec(sink);
        codec.WriteUnits(text.data(), text.size());
        codec.Flush();
        return;
    }
    SetAbsentNS();
    TVrXMLUTF8Output out(OwnerDocument(), sink);
    InternalSaveToStream(method);
    out.Take();
}

String TVrXMLDOMElement::CanonicalInclusive(TVrXMLCanonicalizationMethod method, TVrXMLDOMNode* referenceNode) {
    // Inherited declarations and attributes are added to this copy, never to the element in the
    // document, and the copy is freed on return.
    std::unique_ptr<TVrXMLDOMElement> c(static_cast<TVrXMLDOMElement*>(CloneNode(true, OwnerDocument())));
    // Held on while attributes are added one by one; UpdatePrefix then runs once at the end, when
    // all declarations are in place.
    c->fDisablePrefixUpdate = true;
    String inherited[3];
    bool taken[3] = {false, false, false};
    // True for the 1.0 methods, which inherit every xml attribute; the others inherit only lang
    // and space and join the base values.
    const bool inheritsAllXml = method == xcmCanon || method == xcmCanonComment;
    // Canonical XML 1.1 joins the xml:base values of the ancestors left out with the element's own.
    std::vector<String> omittedBases;  // nearest ancestor first
    std::vector<std::pair<String, String>> otherXml;
    TVrXMLDOMDocumentType* dt = OwnerDocument()->DocumentType();
    // Walks from the nearest ancestor outward, so the first value found for a name is the one in
    // force, and each step below adds only what is still missing. A document as reference ends the
    // loop at once.
    for (TVrXMLDOMNode* n = referenceNode; n != nullptr && n->GetNodeType() == ELEMENT_NODE; n = n->fParentNode) {
        auto* a = static_cast<TVrXMLDOMElement*>(n);
        a->FixNamespaces();
        const int32_t count = a->fAttributes->GetLength();
        for (int32_t i = 0; i < count; ++i) {
            auto* at = static_cast<TVrXMLDOMAttr*>(a->fAttributes->GetItem(i));
            int slot = 0;
            if (at->IsNamespaceDecl()) {
                const String nodeName = at->GetNodeName();
                if (c->GetAttributeNode(nodeName) == nullptr) {
                    c->SetAttributeNS(String(), nodeName, at->GetNodeValue());
                }
            } else if (IsXmlInheritable(at, slot)) {
                // Every base on the way up is kept, not just the nearest, because each may be
                // relative to the one above it.
                if (slot == 0 && !inheritsAllXml) {
                    omittedBases.push_back(at->GetNodeValue());
                }
                if (!taken[slot]) {
                    inherited[slot] = at->GetNodeValue();
                    taken[slot] = true;
                }
            } else if (at->fPrefix == u"xml" && inheritsAllXml) {
                // Canonical XML 1.0 inherits every attribute of the xml namespace (xml:id included).
                bool seen = false;
                for (const auto& o : otherXml)
                    seen = seen || o.first == at->fNodeName;
                if (!seen) otherXml.emplace_back(at->fNodeName, at->GetNodeValue());
            }
        }
        // Defaults are consulted after this ancestor's explicit attributes but before the next
        // ancestor, so a nearer default beats a farther explicit value.
        if (dt != nullptr) {
            for (const tRandomData2& d : dt->DefAttrs()) {
                if (d.s1 != a->GetNodeName() || a->GetAttributeNode(d.s2) != nullptr ||
                    c->GetAttributeNode(d.s2) != nullptr) {
                    continue;
                }
                if (d.s2 == u"xmlns" || nsGetPrefix(d.s2) == u"xmlns") {
                    c->SetAttributeNS(String(), d.s2, d.s3);
                } else if (nsGetPrefix(d.s2) == u"xml") {
                    const String local = nsGetLocalName(d.s2);
                    const int slot = local == u"base" ? 0 : local == u"lang" ? 1 : local == u"space" ? 2 : -1;
                    if (slot >= 0 && !taken[slot]) {
                        inherited[slot] = d.s3;
                        taken[slot] = true;
                    }
                }
            }
        }
    }
    if (!omittedBases.empty()) {
        String joined = omittedBases.back();
        for (size_t k = omittedBases.size() - 1; k-- > 0;) {
            joined = JoinUri(joined, omittedBases[k]);
        }
        if (TVrXMLDOMAttr* own = c->GetAttributeNode(u"xml:base")) {
            // The element's own base is the last step of the chain, resolved against everything
            // omitted above it.
            own->SetNodeValue(JoinUri(joined, own->GetNodeValue()));
        } else {
            inherited[0] = joined;
        }
    }
    static const char16_t* const kNames[3] = {u"base", u"lang", u"space"};
    for (int i = 0; i < 3; ++i) {
        if (!inherited[i].empty() && c->GetAttributeNode(String(u"xml:") + kNames[i]) == nullptr) {
            auto* at = new (OwnerDocument()) TVrXMLDOMAttr(OwnerDocument());
            at->fPrefix = u"xml";
            at->fNodeName = kNames[i];
            at->fNamespaceURI = kXMLNamespaceURI;
            at->SetNodeValue(inherited[i]);
            c->fAttributes->Append(at);
        }
    }
    for (const auto& [name, value] : otherXml) {
        // A value on the element itself wins over the inherited one. The list is filled only for
        // the 1.0 methods.
        if (c->GetAttributeNode(u"xml:" + name) == nullptr) {
            auto* at = new (OwnerDocument()) TVrXMLDOMAttr(OwnerDocument());
            at->fPrefix = u"xml";
            at->fNodeName = name;
            at->fNamespaceURI = kXMLNamespaceURI;
            at->SetNodeValue(value);
            c->fAttributes->Append(at);
        }
    }
    c->SetAbsentNS();
    c->fDisablePrefixUpdate = false;
    c->UpdatePrefix(true);
    return RunToString(c.get(), method, referenceNode);
}

String TVrXMLDOMElement::CanonicalExclusive(TVrXMLCanonicalizationMethod method, const String& inclNSPrefixList,
                                            TVrXMLDOMNode* referenceNode) {
    std::vector<String> list;
    for (const String& piece : StringSplit(StringTrim(inclNSPrefixList), u' ')) {
        String p = StringTrim(piece);
        if (p.empty()) {
            continue;
        }
        if (p == u"#default") {
            // The empty string is also the fNodeName of a default declaration, so "#default" needs
            // no special case in the comparisons below.
            p.clear();
        }
        if (std::find(list.begin(), list.end(), p) == list.end()) {
            list.push_back(p);
        }
    }
    auto listed = [&](const String& p) {
        return std::find(list.begin(), list.end(), p) != list.end();
    };
    std::unique_ptr<TVrXMLDOMElement> c(static_cast<TVrXMLDOMElement*>(CloneNode(true, OwnerDocument())));
    c->fExclCanon = true;  // its own declarations only, not those the DTD supplies
    // Drop every declaration of a prefix that is not listed.
    struct RemoveCtx {
        decltype(listed)* isListed;
    } rctx{&listed};
    ForEachElement(
        c.get(),
        [](TVrXMLDOMElement* e, void* ctx) {
            auto* r = static_cast<RemoveCtx*>(ctx);
            // Counts down because extracting an item shifts those after it. An extracted attribute
            // belongs to the caller, hence the delete.
            for (int32_t i = e->fAttributes->GetLength() - 1; i >= 0; --i) {
                auto* a = static_cast<TVrXMLDOMAttr*>(e->fAttributes->GetItem(i));
                if (a->IsNamespaceDecl() && !(*r->isListed)(a->fNodeName)) {
                    delete e->fAttributes->ExtractAt(i);
                }
            }
        },
        &rctx);
    // Listed prefixes follow inclusive rules: one used nowhere in the copy is still declared on
    // its root if the context binds it. A prefix the context does not bind is ignored.
    if (referenceNode != nullptr && referenceNode->GetNodeType() == ELEMENT_NODE) {
        auto* r = static_cast<TVrXMLDOMElement*>(referenceNode);
        for (const String& p : list) {
            if (!c->GetCurrentNSURI(p).empty()) {
                continue;
            }
            if (p.empty()) {
                if (TVrXMLDOMAttr* d = c->GetAttributeNode(u"xmlns:")) {
                    if (d->GetNodeValue().empty()) {
                        delete c->fAttributes->ExtractAt(c->fAttributes->IndexOf(d));
                        continue;
                    }
                }
            }
            const String u = r->GetCurrentNSURI(p);
            if (!u.empty()) {
                c->SetAttributeNS(String(), u"xmlns:" + p, u);
            }
        }
    }
    struct SetCtx {
        decltype(listed)* isListed;
    } sctx{&listed};
    // Puts back declarations only where a prefix is used and not already bound to the right URI.
    // If a parent and its child both use prefix a for the same URI, the parent gets the
    // declaration and the child finds it there.
    ForEachElement(
        c.get(),
        [](TVrXMLDOMElement* e, void* ctx) {
            auto* s = static_cast<SetCtx*>(ctx);
            // Set on each element, because WriteCanonical and CheckParentNamespace test the flag
            // of the element at hand, not of the copy's root.
            e->fExclCanon = true;
            const bool old = e->fDisablePrefixUpdate;
            e->fDisablePrefixUpdate = true;
            if (e->GetCurrentNSURI(e->NamePrefix()) != e->NameURI() && !(*s->isListed)(e->NamePrefix())) {
                e->SetAttributeNS(String(), u"xmlns:" + e->NamePrefix(), e->NameURI());
            }
            // A snapshot, since SetAttributeNS in the loop below can add to the list being walked.
            std::vector<TVrXMLDOMAttr*> present;
            for (int32_t i = 0; i < e->fAttributes->GetLength(); ++i) {
                present.push_back(static_cast<TVrXMLDOMAttr*>(e->fAttributes->GetItem(i)));
            }
            for (TVrXMLDOMAttr* a : present) {
                // An attribute without a prefix is in no namespace and needs no declaration, and
                // listed prefixes were dealt with before this pass.
                if (a->fPrefix.empty() || a->fPrefix == u"xmlns" || (*s->isListed)(a->fPrefix)) {
                    continue;
                }
                // Checked afresh for each attribute, so two attributes sharing a prefix lead to a
                // single declaration.
                if (e->GetCurrentNSURI(a->fPrefix) != a->fNamespaceURI) {
                    e->SetAttributeNS(String(), u"xmlns:" + a->fPrefix, a->fNamespaceURI);
                }
            }
            e->fDisablePrefixUpdate = old;
        },
        &sctx);
    // The exclusive rules now rest on the fExclCanon flags in the copy, so the method passed on
    // only has to say whether comments are kept.
    const TVrXMLCanonicalizationMethod inner = method == xcmExclCanon ? xcmCanon : xcmCanonComment;
    return RunToString(c.get(), inner, referenceNode);
}

}  // namespace vr
