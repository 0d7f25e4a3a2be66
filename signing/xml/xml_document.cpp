// The document: factories, loading (declaration and top level) and saving.
#include <sys/stat.h>

#include <algorithm>

#include "signing/foundation/text/unicode.h"
#include "signing/xml/charsets/charset.h"
#include "signing/xml/xml_dom.h"
#include "signing/xml/xml_nsmap.h"

namespace vr {

namespace {
// Builds document trees, fills them from a stream and writes them out again. A load sets up a
// codec and a parser, reads the XML declaration and then goes through the top level, adding one
// node at a time and letting that node parse its own content. The eager load drops codec and
// parser when it is done, while the delayed load keeps both so that nodes can go back to the
// stream later. Saving uses the same parser object, with its fOEnc pointed at the output codec for
// the length of the call. Whether a parser is present also decides where the namespace factories
// get their name strings.
String LowerAscii(const String& s) {
    String out = s;
    for (char16_t& c : out) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c + 32);
        }
    }
    return out;
}
}  // namespace

TVrXMLDOMDocument::TVrXMLDOMDocument() : TVrXMLDOMParentNode(TDocumentTag{}) {
    // XML binds the prefix xml without a declaration, so the document carries its own xmlns:xml
    // attribute node for that binding. It is not appended to the tree.
    FXmlNS.reset(new (this) TVrXMLDOMAttr(this));
    FXmlNS->fPrefix = u"xmlns";
    FXmlNS->fNodeName = u"xml";
    FXmlNS->SetNodeValue(kXMLNamespaceURI);
}

TVrXMLDOMDocument::~TVrXMLDOMDocument() {
    // Nodes go first, while the members of the document still exist. The parser goes before the
    // codec because its fDocEnc is a raw pointer to the codec that fEnc owns.
    ClearChilds();
    DropChildNodes();
    fParser.reset();
    fEnc.reset();
}

void TVrXMLDOMDocument::ClearChilds() { TVrXMLDOMParentNode::ClearChilds(); }

TVrXMLParser& TVrXMLDOMDocument::EnsureParser() {
    // A load leaves its parser here only in delayed mode; for a document built in memory or read
    // eagerly, the first save makes one and it stays. Such a parser has no fEnc beside it, so its
    // presence alone does not mean that there is a stream to read.
    if (!fParser) {
        fParser = std::make_unique<TVrXMLParser>(this, false, String(), true);
    }
    return *fParser;
}

TVrXMLNamespaceMap* TVrXMLDOMDocument::DefaultNSMap() {
    if (!FDefaultNSMap) {
        FDefaultNSMap = std::make_unique<TVrXMLNamespaceMap>();
    }
    return FDefaultNSMap.get();
}

void TVrXMLDOMDocument::FreeCodecAndParser() {
    // Same order as in the destructor: the parser points into the codec, not the other way round.
    fParser.reset();
    fEnc.reset();
}

// ---------------------------------------------------------------------------------------------------
// Factories
// ---------------------------------------------------------------------------------------------------
TVrXMLDOMElement* TVrXMLDOMDocument::CreateElement(const String& tagName) {
    const String local = nsGetLocalName(tagName);
    if (local.empty()) {
        throw EXMLDOMSyntax(kXMLErrEmptyTag, u"CreateElement w/ empty tag name");
    }
    auto* e = new (this) TVrXMLDOMElement(this);
    // The namespace stays empty even when the tag name has a prefix. CreateElementNS is the
    // factory that sets one.
    e->fName.Set(nsGetPrefix(tagName), local, TVrXMLName());
    return e;
}

// While the document is read, the names of the nodes it makes come from the reader's table: the
// placeholder names of nodes about to be read are then not a block of their own each.
TVrXMLName TVrXMLDOMDocument::SharedName(const String& text) {
    if (text.empty()) {
        return TVrXMLName();
    }
    // The test is for a parser, not for a load in progress, so names also go through its table
    // after a delayed load or once a save has made a parser.
    return fParser != nullptr ? fParser->InternName(text) : TVrXMLName(text);
}

TVrXMLDOMElement* TVrXMLDOMDocument::CreateElementNS(const String& aNSURI, const String& aName) {
    const String local = nsGetLocalName(aName);
    if (local.empty()) {
        throw EXMLDOMSyntax(kXMLErrEmptyTag, u"CreateElementNS w/ empty tag name");
    }
    auto* e = new (this) TVrXMLDOMElement(this);
    if (fParser != nullptr) {
        e->fName = fParser->ElementName(SharedName(nsGetPrefix(aName)), SharedName(local), SharedName(aNSURI));
    } else {
        e->fName.Set(nsGetPrefix(aName), local, aNSURI);
    }
    return e;
}

TVrXMLDOMAttr* TVrXMLDOMDocument::CreateAttribute(const String& name) {
    const String local = nsGetLocalName(name);
    if (local.empty()) {
        throw EXMLDOMSyntax(kXMLErrEmptyName, u"CreateAttribute w/ empty name");
    }
    auto* a = new (this) TVrXMLDOMAttr(this);
    a->fPrefix = nsGetPrefix(name);
    a->fNodeName = local;
    return a;
}

TVrXMLDOMAttr* TVrXMLDOMDocument::CreateAttributeNS(const String& aNSURI, const String& aName) {
    const String local = nsGetLocalName(aName);
    if (local.empty()) {
        throw EXMLDOMSyntax(kXMLErrEmptyName, u"CreateAttributeNS w/ empty name");
    }
    auto* a = new (this) TVrXMLDOMAttr(this);
    a->fPrefix = SharedName(nsGetPrefix(aName));
    a->fNodeName = SharedName(local);
    a->fNamespaceURI = SharedName(aNSURI);
    return a;
}

TVrXMLDOMText* TVrXMLDOMDocument::CreateTextNode(const String& data) {
    auto* t = new (this) TVrXMLDOMText(this);
    t->fNodeValue = data;
    return t;
}

TVrXMLDOMComment* TVrXMLDOMDocument::CreateComment(const String& data) {
    auto* t = new (this) TVrXMLDOMComment(this);
    t->fNodeValue = data;
    return t;
}

TVrXMLDOMCDATASection* TVrXMLDOMDocument::CreateCDATASection(const String& data) {
    auto* t = new (this) TVrXMLDOMCDATASection(this);
    t->fNodeValue = data;
    return t;
}

TVrXMLDOMProcessingInstruction* TVrXMLDOMDocument::CreateProcessingInstruction(const String& target,
                                                                               const String& data) {
    // Only a wholly empty target is refused. The single blank that ParseFromStream passes as a
    // placeholder gets through.
    if (target.empty()) {
        throw EXMLDOMSyntax(kXMLErrEmptyName, u"CreateProcessingInstruction w/ empty target");
    }
    auto* pi = new (this) TVrXMLDOMProcessingInstruction(this);
    pi->fNodeName = target;
    pi->fNodeValue = data;
    return pi;
}

TVrXMLDOMEntityReference* TVrXMLDOMDocument::CreateEntityReference(const String& name) {
    if (name.empty()) {
        throw EXMLDOMSyntax(kXMLErrEmptyName, u"CreateEntityReference w/ empty name");
    }
    auto* r = new (this) TVrXMLDOMEntityReference(this);
    r->fNodeName = SharedName(name);
    return r;
}

TVrXMLDOMEntity* TVrXMLDOMDocument::CreateEntity(const String& data) {
    if (data.empty()) {
        throw EXMLDOMSyntax(kXMLErrEmptyName, u"CreateEntity w/ empty name");
    }
    auto* e = new (this) TVrXMLDOMEntity(this);
    e->fNodeName = data;
    return e;
}

TVrXMLDOMDocumentFragment* TVrXMLDOMDocument::CreateDocumentFragment() {
    return new (this) TVrXMLDOMDocumentFragment(this);
}

// ---------------------------------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------------------------------
TVrXMLDOMElement* TVrXMLDOMDocument::DocumentElement() const {
    // The prolog may put blanks, comments, instructions and a document type before the root, so
    // the first child of element type is looked for. A document without one gives nullptr.
    for (TVrXMLDOMNode* c = fFirstChild; c != nullptr; c = c->fNextSibling) {
        if (c->GetNodeType() == ELEMENT_NODE) {
            return static_cast<TVrXMLDOMElement*>(c);
        }
    }
    return nullptr;
}

TVrXMLDOMDocumentType* TVrXMLDOMDocument::DocumentType() const {
    for (TVrXMLDOMNode* c = fFirstChild; c != nullptr; c = c->fNextSibling) {
        if (c->GetNodeType() == DOCUMENT_TYPE_NODE) {
            return static_cast<TVrXMLDOMDocumentType*>(c);
        }
    }
    return nullptr;
}

TVrXMLDOMNodeList* TVrXMLDOMDocument::GetElementsByTagName(const String& tagName) {
    return new TVrXMLDOMNodeList(this, tagName, false);
}

TVrXMLDOMNodeList* TVrXMLDOMDocument::GetElementsByTagNameNS(const String& aNSURI, const String& aName) {
    return new TVrXMLDOMNodeList(this, aNSURI, aName, false);
}

TVrXMLDOMElement* TVrXMLDOMDocument::GetElementByID(const String& aElementID) const {
    TVrXMLDOMElement* root = DocumentElement();
    if (root == nullptr) {
        return nullptr;
    }
    // Walks the tree in document order without recursion, so deep nesting costs no stack. If
    // several elements carry the same Id value, the first in document order is returned. The
    // attribute is found by the name Id alone; types declared in the document type are not
    // consulted.
    TVrXMLDOMNode* n = root;
    while (n != nullptr) {
        if (n->GetNodeType() == ELEMENT_NODE) {
            auto* e = static_cast<TVrXMLDOMElement*>(n);
            if (TVrXMLDOMAttr* a = e->GetAttributeNode(u"Id")) {
                if (a->GetNodeValue() == aElementID) {
                    return e;
                }
            }
            if (e->GetFirstChild() != nullptr) {
                n = e->GetFirstChild();
                continue;
            }
        }
        // Climbs until a node has a next sibling, but not past the root. In <r><a><b/></a><c/></r>
        // the walk goes from b up to a and on to c; from c it climbs to r and ends, so comments
        // after the root are not visited.
        while (n != root && n->fNextSibling == nullptr) {
            n = n->fParentNode;
        }
        if (n == root) {
            break;
        }
        n = n->fNextSibling;
    }
    return nullptr;
}

String TVrXMLDOMDocument::LookupEntityByRef(const String& aRef) const {
    TVrXMLDOMDocumentType* dt = DocumentType();
    // An empty result can mean that there is no document type as well as whatever the lookup there
    // reports with an empty string.
    return dt != nullptr ? dt->LookupEntityByRef(aRef) : String();
}

// ---------------------------------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------------------------------
void TVrXMLDOMDocument::LoadFromStream(TStream* aStream, const String& defaultEncoding, bool normalizeNEL) {
    // The state of an earlier load goes before anything new is set up, so a document can be loaded
    // again. The depth counter also starts from zero, whatever a load that broke off left in it.
    FreeCodecAndParser();
    ClearChilds();
    fEnc = std::make_unique<TVrXMLUTF8Codec>();
    fEnc->SetStream(aStream);
    fDepth = 0;
    fKeepSpans = false;  // the stream goes when the document is read
    fParser = std::make_unique<TVrXMLParser>(this, true, defaultEncoding.empty() ? String(u"utf-8") : defaultEncoding,
                                             normalizeNEL);
    // The caller keeps its stream.
    fEnc->SetOwnStream(false);
    SafeParseFromStream(kXMLLoadAll, false);
    FreeCodecAndParser();
    if (fStrictReading) {
        // Runs on the finished tree and needs neither stream nor parser, so both may be gone by
        // now. When it throws, the tree that was read is still in the document.
        CheckCharacters();
    }
}

void TVrXMLDOMDocument::LoadFromStream(TStream* aStream, bool ownStream, TVrXMLDelayLoadMode dataToLoad,
                                       const String& defaultEncoding, bool normalizeNEL) {
    FreeCodecAndParser();
    ClearChilds();
    fEnc = std::make_unique<TVrXMLUTF8Codec>();
    fEnc->SetStream(aStream);
    fDepth = 0;
    // Nodes keep their places in the stream because a delayed node is read from there later. For
    // the same reason codec and parser are not freed at the end of this overload, and ReloadAll
    // works only after it.
    fKeepSpans = true;
    fParser = std::make_unique<TVrXMLParser>(this, true, defaultEncoding.empty() ? String(u"utf-8") : defaultEncoding,
                                             normalizeNEL);
    // With ownStream false the caller must keep the stream alive for as long as the document may
    // still read from it.
    fEnc->SetOwnStream(ownStream);
    SafeParseFromStream(dataToLoad, false);
}

namespace {

// A folder opens for reading like a file and then reads as nothing: it is named as what it is.
void RefuseFolder(const String& fileName) {
    ByteArray path;
    ConvertUTF16toUTF8(fileName, path, true, false);
    // stat takes a C string, and the converted bytes carry no terminator that could be relied on
    // here.
    path.push_back(0);
    struct stat st {};
    // A path that stat cannot reach passes, and the open that follows is left to report it.
    if (::stat(reinterpret_cast<const char*>(path.data()), &st) == 0 && S_ISDIR(st.st_mode)) {
        throw EFOpenError(u"Cannot open file \"" + fileName + u"\". It is a folder, not a file");
    }
}

bool IsXmlChar(uint32_t c) {
    // Below U+0020 only tab, line feed and carriage return pass. The gaps between the ranges shut
    // out the surrogates D800 to DFFF and also FFFE and FFFF.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The first character of the text that XML 1.0 does not allow (a surrogate half not in a pair counts), or
// 0xFFFFFFFF when every one is allowed.
uint32_t FirstForbidden(const String& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // A proper pair always stands for a character from U+10000 to U+10FFFF, and that whole
        // range is allowed, so the pair is skipped without being decoded. The extra step moves
        // past its second half.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if (!IsXmlChar(u) || (u >= 0xD800 && u <= 0xDFFF)) {
            return u;
        }
    }
    // No real result can equal this value, since the other return gives a single 16-bit unit.
    return 0xFFFFFFFF;
}

[[noreturn]] void RaiseForbidden(uint32_t c, const String& where) {
    String hex;
    // Four digits up to U+FFFF, six above. The value 0xB starts at shift 12 and gives 000B;
    // 0x110000 starts at shift 20 and gives 110000.
    for (int shift = c > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) {
        hex += u"0123456789ABCDEF"[(c >> shift) & 0xF];
    }
    throw EXMLDOMSyntax(
        kXMLErrParse, u"the document holds the character U+" + hex + u" " + where + u", which XML 1.0 does not allow");
}

}  // namespace

// Every text, value, comment and instruction, and every character a reference stands for.
void TVrXMLDOMDocument::CheckCharacters() const {
    const TVrXMLDOMNode* n = fFirstChild;
    auto check = [](const String& text, const String& where) {
        const uint32_t c = FirstForbidden(text);
        if (c != 0xFFFFFFFF) {
            RaiseForbidden(c, where);
        }
    };
    auto checkRef = [&](const TVrXMLDOMNode* ref, const String& where) {
        uint32_t code = 0;
        // A numeric reference is judged by the number it stands for, because its own spelling
        // consists of harmless digits: a reference to character 1 holds no forbidden character as
        // text. Other references are judged by the text they resolve to.
        if (XMLEntityValueIsNumeric(ref->GetNodeValue(), code)) {
            if (!IsXmlChar(code)) {
                RaiseForbidden(code, where);
            }
        } else {
            check(XMLReferenceText(ref), where);
        }
    };
    while (n != nullptr) {
        const TVrXMLDOMNode* parent = n->ParentNode();
        // Names the nearest element for the message. Direct children of the document have no
        // element as parent and get the second wording.
        const String where = parent != nullptr && parent->GetNodeType() == ELEMENT_NODE
                                 ? u"in \"" + parent->GetNodeName() + u"\""
                                 : String(u"outside the document element");
        switch (n->GetNodeType()) {
        case ELEMENT_NODE: {
            TVrXMLDOMNamedNodeMap* attrs = n->GetAttributes();
            // An element may have no attribute map at all, so the pointer is tested in the loop
            // condition.
            for (int32_t i = 0; attrs != nullptr && i < attrs->GetLength(); ++i) {
                const TVrXMLDOMNode* a = attrs->GetItem(i);
                const String at = u"in the attribute \"" + a->GetNodeName() + u"\" of \"" + n->GetNodeName() + u"\"";
                // An attribute value is a list of child nodes, text and references mixed, so each
                // piece is checked by its own kind.
                for (const TVrXMLDOMNode* c = a->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
                    if (c->GetNodeType() == ENTITY_REFERENCE_NODE) {
                        checkRef(c, at);
                    } else {
                        check(c->GetNodeValue(), at);
                    }
                }
            }
            break;
        }
        case ENTITY_REFERENCE_NODE: checkRef(n, where); break;
        case TEXT_NODE:
        case CDATA_SECTION_NODE:
        case COMMENT_NODE:
        case PROCESSING_INSTRUCTION_NODE: check(n->GetNodeValue(), where); break;
        default: break;
        }
        // Only elements are entered. The content of an entity reference has already been checked
        // through its text.
        if (n->GetNodeType() == ELEMENT_NODE && n->GetFirstChild() != nullptr) {
            n = n->GetFirstChild();
            continue;
        }
        // Climbs to the next node that has a sibling. Reaching the document sets n to nullptr,
        // which ends this loop and the outer one: after the last child of the root, n becomes the
        // root, then the document, then nullptr.
        while (n != nullptr && n->NextSibling() == nullptr) {
            n = n->ParentNode();
            if (n == this) {
                n = nullptr;
            }
        }
        if (n != nullptr) {
            n = n->NextSibling();
        }
    }
}

void TVrXMLDOMDocument::LoadFromFile(const String& aFileName, const String& defaultEncoding, bool normalizeNEL) {
    RefuseFolder(aFileName);
    TFileStream file(aFileName, TFileMode::fmOpenRead);
    try {
        LoadFromStream(&file, defaultEncoding, normalizeNEL);
    } catch (...) {
        // the codec must not keep a stream that is about to close
        if (fEnc) {
            fEnc->SetOwnStream(false);
            fEnc->SetStream(nullptr);
        }
        throw;
    }
}

void TVrXMLDOMDocument::LoadFromFile(const String& aFileName, TVrXMLDelayLoadMode dataToLoad,
                                     const String& defaultEncoding, bool normalizeNEL) {
    RefuseFolder(aFileName);
    auto file = std::make_unique<TFileStream>(aFileName, TFileMode::fmOpenRead);
    // The codec takes ownership through the true argument, so the file stays open as long as the
    // codec lives and delayed nodes can still be read from it.
    LoadFromStream(file.release(), true, dataToLoad, defaultEncoding, normalizeNEL);
}

void TVrXMLDOMDocument::ReloadAll() {
    // Both are needed. After an eager load neither is left, and a save may have made a parser
    // without a codec to read from.
    if (!fParser || !fEnc) {
        throw EVrXMLError(kXMLErrReload, u"Failed to reload node data.");
    }
    ReloadChildrenFromStream(kXMLLoadAll);
}

void TVrXMLDOMDocument::ParseXMLDeclaration() {
    TVrXMLParser& p = *fParser;
    FXMLVersion.clear();
    FOriginalEncoding.clear();
    // Three states: -1 when the declaration says nothing, 0 for no, 1 for yes. Saving writes the
    // attribute only for 0 and 1.
    FStandAlone = -1;
    const int64_t start = p.LastPos();
    if (!p.CheckFor(u"<?xml", false)) {
        return;
    }
    // An instruction such as <?xml-stylesheet ...?> starts with the same five characters. Without
    // a blank after them this is no declaration, so the parser returns to the start and the
    // top-level loop reads the instruction.
    if (p.sEOF() || (XMLCharProps[p.Last()] & kXMLBlank) == 0) {
        p.SetSPos(start);
        // SetSPos only moves the position. The parser works with one character read ahead, and
        // NextChar fetches it from the new place.
        p.NextChar();
        return;
    }
    // Reads the part after an attribute name: an equals sign with optional blanks around it, then
    // a quoted value. For ="1.0" it returns 1.0 and leaves the parser behind the closing quote.
    auto quoted = [&](uint32_t mask, bool requireLetter) {
        p.SkipBlank();
        if (p.sEOF() || p.Last() != u'=') {
            p.RaiseExc(u"ParseStartUp: \"=\" expected");
        }
        p.NextChar();
        p.SkipBlank();
        if (p.sEOF() || (p.Last() != u'\'' && p.Last() != u'"')) {
            p.RaiseExc(u"ParseStartUp: quote expected");
        }
        const char16_t q = p.Last();
        p.NextChar();
        // Used for the encoding name, which must begin with a letter, so a value such as 8859-1 is
        // refused here.
        if (requireLetter && (p.sEOF() || (XMLCharProps[p.Last()] & kXMLLetter) == 0)) {
            p.RaiseExc(u"ParseStartUp: expected letter (A-Z,a-z)");
        }
        String v = p.GetWhile(mask);
        // GetWhile stops at the first character outside the mask, so a bad character in the value
        // shows up here as a missing quote. The closing quote must be of the same kind as the
        // opening one.
        p.ExpectString(String(1, q));
        return v;
    };
    p.SkipBlank();
    // The version is required and comes first; encoding and standalone may follow, in that order
    // only.
    p.ExpectString(u"version");
    FXMLVersion = quoted(kXMLVersionNum, false);
    p.SkipBlank();
    if (p.CheckFor(u"encoding", false)) {
        FOriginalEncoding = quoted(kXMLEncName, true);
        const String detected = LowerAscii(fEnc->GetCharsetName());
        const String declared = LowerAscii(FOriginalEncoding);
        // The declared name utf-16 leaves the byte order open, so it agrees with a codec that
        // already reads big-endian and no switch is made.
        const bool same = detected == declared || (declared == u"utf-16" && detected == u"utf-16be");
        if (!same) {
            // A name no charset carries would be read as ISO-8859-1, and a verifier reads it otherwise.
            if (fStrictReading && declared != u"utf-8" && declared != u"utf8" && declared.rfind(u"utf-16", 0) != 0 &&
                declared.rfind(u"utf16", 0) != 0 && !IsCharsetKnown(declared)) {
                p.RaiseExc(u"unknown encoding \"" + FOriginalEncoding + u"\"");
            }
            // From here the declared name decides, and the rest of the input is decoded by a new
            // codec.
            std::unique_ptr<TVrXMLCodec> codec = TVrXMLCodec::GetCodec(FOriginalEncoding);
            if (!codec) {
                p.RaiseExc(u"ParseStartUp: invalid encoding name");
            }
            // Reading goes on at the same byte with the declared decoding.
            const int64_t resume = p.LastPos();
            // The new codec has to take over from the old one before the assignment to fEnc
            // destroys the old one.
            fEnc->MigrateTo(*codec);
            codec->SetSPos(resume);
            fEnc = std::move(codec);
            // The parser still holds the address of the codec that was just destroyed and must get
            // the new one before it reads again.
            p.fDocEnc = fEnc.get();
            // The character read ahead was decoded by the old codec. Going back to its position
            // and fetching it again decodes it with the new one.
            p.SetSPos(resume);
            p.NextChar();
        }
    }
    p.SkipBlank();
    if (p.CheckFor(u"standalone", false)) {
        p.SkipBlank();
        if (p.sEOF() || p.Last() != u'=') {
            p.RaiseExc(u"ParseStartUp: \"=\" expected");
        }
        p.NextChar();
        p.SkipBlank();
        if (!p.sEOF() && (p.Last() == u'\'' || p.Last() == u'"')) {
            const String q(1, p.Last());
            p.NextChar();
            // The closing quote is part of the text looked for, so a longer word that merely
            // begins with yes does not match.
            if (p.CheckFor(u"yes" + q, false)) {
                FStandAlone = 1;
            } else if (p.CheckFor(u"no" + q, false)) {
                FStandAlone = 0;
            } else {
                p.RaiseExc(q + u"yes" + q + u" or " + q + u"no" + q + u" expected");
            }
            p.SkipBlank();
        }
    }
    // Anything left over fails here, for instance an encoding given after standalone.
    p.ExpectString(u"?>");
}

bool TVrXMLDOMDocument::ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) {
    // A reload reads the children again but not the declaration, so version, encoding and
    // standalone keep their values.
    if (reload) {
        return ReloadChildrenFromStream(loadMode);
    }
    TVrXMLParser& p = *fParser;
    ParseXMLDeclaration();
    while (!p.sEOF()) {
        const int32_t k = p.CheckForMulti({tkDocType, tkPI, tkComment, tkLt}, true);
        TVrXMLDOMNode* node = nullptr;
        if (k == tkDocType) {
            if (DocumentType() != nullptr) {
                p.RaiseExc(u"TVrXMLDOMDocument: duplicate DTD");
            }
            // Unlike the other nodes, the document type joins the tree only after it has been
            // parsed. Until then the smart pointer owns it, so a failed parse deletes it and
            // DocumentType() does not find it.
            std::unique_ptr<TVrXMLDOMDocumentType> dt(new (this) TVrXMLDOMDocumentType(this));
            if (!dt->SafeParseFromStream(loadMode, false)) {
                p.RaiseExc(u"TVrXMLDOMDocument: DTD parsing error");
            }
            AppendChild(dt.release());
            continue;
        }
        if (k == tkPI) {
            // The names given here are placeholders that satisfy the factories' checks for empty
            // names; the node's own parse follows below.
            node = CreateProcessingInstruction(u" ", String());
        } else if (k == tkComment) {
            node = CreateComment(String());
        } else if (k == tkLt) {
            node = CreateElementNS(String(), u" ");
        }
        if (node != nullptr) {
            // Appended first, so that the element's parse sees its place in the tree.
            AppendChild(node);
            if (!node->SafeParseFromStream(loadMode, false)) {
                RemoveChild(node);
                p.RaiseExc(u"TVrXMLDOMDocument: parsing error");
            }
            continue;
        }
        const String blanks = p.GetWhile(kXMLBlank);
        if (blanks.empty()) {
            // Outside the root only blanks may stand between nodes. An empty run means that
            // nothing was consumed, and without the exception the loop would never advance.
            p.RaiseExc(u"TVrXMLDOMDocument: element expected");
        }
        // The blanks are kept as text nodes, so line breaks between top-level nodes remain part of
        // the tree.
        AppendChild(CreateTextNode(blanks));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------------------------------
void TVrXMLDOMDocument::InternalSaveToStream(TVrXMLCanonicalizationMethod method) {
    TVrXMLParser& p = EnsureParser();
    // SaveToStream sets fOEnc for the length of the call. Without it the output goes to the
    // document's own codec, which exists only after a delayed load or during a load.
    TVrXMLCodec* out = p.fOEnc != nullptr ? p.fOEnc : fEnc.get();
    out->WriteStartup();
    const String n = out->GetCharsetName();
    const String ln = LowerAscii(n);
    const bool v11 = method == xcmCanon_v1_1 || method == xcmCanonComment_v1_1;
    if (v11 && ln != u"utf-8" && ln != u"utf-16") {
        throw EVrXMLEncodingError(kXMLErrCanonEncoding, u"Canonical form must be encoded in UTF-8");
    }
    String v = FXMLVersion;
    // A document without a version gets a declaration only if its encoding needs naming. With no
    // original encoding, saving as utf-8 adds none, while saving as iso-8859-1 adds version 1.0
    // and that name.
    if (v.empty() && LowerAscii(FOriginalEncoding) != ln) {
        if (!FOriginalEncoding.empty() || ln != u"utf-8") {
            v = u"1.0";
        }
    }
    if (!v.empty() && !v11) {
        p.Write(u"<?xml version=\"");
        p.Write(v);
        p.Write(u'"');
        if (!n.empty()) {
            p.Write(u" encoding=\"");
            // The name written is that of the output codec, not the one the source declared, so
            // the declaration matches the bytes that follow.
            p.Write(n);
            p.Write(u'"');
        }
        if (FStandAlone == 1 || FStandAlone == 0) {
            p.Write(FStandAlone == 1 ? u" standalone=\"yes\"" : u" standalone=\"no\"");
        }
        p.Write(u"?>");
        // With xcmNone, a line break that followed the declaration in the source is still in the
        // tree as a text node, so adding one here would double it.
        if (method != xcmNone && method != xcmMinCanon) {
            p.Write(u'\n');
        }
    }
    SaveChildrenToStream(method);
}

void TVrXMLDOMDocument::SaveToStream(TStream* aStream, TVrXMLCanonicalizationMethod aMethod, const String& aCharset) {
    TVrXMLParser& p = EnsureParser();
    std::unique_ptr<TVrXMLCodec> codec =
        aCharset.empty() ? std::unique_ptr<TVrXMLCodec>(new TVrXMLUTF8Codec()) : TVrXMLCodec::GetCodec(aCharset);
    codec->SetStream(aStream);
    codec->SetOwnStream(false);
    // The earlier output codec is put back on success and on failure alike. The one set here is
    // local and dies with this call, so the parser must not go on pointing at it.
    TVrXMLCodec* previous = p.fOEnc;
    p.fOEnc = codec.get();
    try {
        SafeSaveToStream(aMethod);
        // Flushed while the codec and the stream both still exist, and inside the try block so
        // that a failing write also restores fOEnc.
        codec->Flush();
    } catch (...) {
        p.fOEnc = previous;
        throw;
    }
    p.fOEnc = previous;
}

void TVrXMLDOMDocument::SaveToStream(TStream* aStream, TVrXMLCanonicalizationMethod aMethod, TVrXMLCodec* aEncoding) {
    // No codec given means the default of the other overload, which is UTF-8.
    if (aEncoding == nullptr) {
        SaveToStream(aStream, aMethod, String());
        return;
    }
    TVrXMLParser& p = EnsureParser();
    aEncoding->SetStream(aStream);
    // The caller keeps both the stream and the codec; the codec still refers to the stream after
    // the call.
    aEncoding->SetOwnStream(false);
    TVrXMLCodec* previous = p.fOEnc;
    p.fOEnc = aEncoding;
    try {
        SafeSaveToStream(aMethod);
        aEncoding->Flush();
    } catch (...) {
        p.fOEnc = previous;
        throw;
    }
    p.fOEnc = previous;
}

void TVrXMLDOMDocument::SaveToFile(const String& aFileName, TVrXMLCanonicalizationMethod aMethod,
                                   const String& aCharset) {
    TFileStream file(aFileName, TFileMode::fmCreate);
    SaveToStream(&file, aMethod, aCharset);
}

// ---------------------------------------------------------------------------------------------------
bool TVrXMLDOMImplementation::HasFeature(const String& feature, const String& version) const {
    // The feature name is compared without regard to ASCII case, the version exactly: XML with 2.0
    // is true, while an empty version is false.
    return (version == u"1.0" || version == u"1.1" || version == u"2.0") && LowerAscii(feature) == u"xml";
}

TVrXMLDOMDocumentType* TVrXMLDOMImplementation::CreateDocumentType(const String& qualifiedName, const String& publicID,
                                                                   const String& systemID,
                                                                   const String& internalSubset) {
    // Belongs to no document yet: the subset text is kept and read when a document takes it.
    auto* dt = new (static_cast<TVrXMLDOMDocument*>(nullptr)) TVrXMLDOMDocumentType(nullptr);
    dt->fNodeName = qualifiedName;
    dt->fPublicID = publicID;
    dt->fSystemID = systemID;
    dt->fInternalSubset = internalSubset;
    return dt;
}

TVrXMLDOMDocument* TVrXMLDOMImplementation::CreateDocument(const String& namespaceURI, const String& qualifiedName,
                                                           TVrXMLDOMDocumentType* docType) {
    // Checked before docType is taken over, so the caller still owns it when this throws.
    if (qualifiedName.empty()) {
        throw EXMLDOMSyntax(kXMLErrEmptyRoot, u"CreateDocument w/ empty root tag name");
    }
    auto doc = std::make_unique<TVrXMLDOMDocument>();
    doc->fImplementation = this;
    if (docType != nullptr) {
        // From here docType belongs to this method and then to the new document; if a later step
        // throws, it is deleted and the caller must not use it again.
        std::unique_ptr<TVrXMLDOMDocumentType> dt(docType);
        // The owner is set before the subset is handed over, because reading the subset needs a
        // document.
        dt->SetOwnerDocument(doc.get());
        // A copy is passed because the parameter is a reference: handing over the member itself
        // would let SetInternalSubset change its own argument while working on it.
        dt->SetInternalSubset(String(dt->fInternalSubset));
        doc->AppendChild(dt.release());
    }
    // The root comes after the document type, the order XML requires. A name whose local part is
    // empty throws here, and the unfinished document is freed.
    doc->AppendChild(doc->CreateElementNS(namespaceURI, qualifiedName));
    return doc.release();
}

}  // namespace vr
