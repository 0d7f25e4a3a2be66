// Document type declarations: a non-validating reader of the internal subset. Nothing external is ever
// fetched, and entity expansion is bounded.
#include <algorithm>

#include "signing/xml/xml_dom.h"

namespace vr {

// Reads a document type declaration through the document's parser and stores the entities,
// notations and attribute defaults it finds, along with the raw text of the internal subset for
// writing back. TVrXMLDTDReader walks the declarations and fills the document type it is given.
// ParseFromStream runs it during loading and then rereads the same range to capture the text;
// ReadFromString runs it over a string by lending the parser another codec for a while. Literals
// are expanded as they are read, from entities declared earlier, so the order of declarations
// counts. Later look-ups work on the stored entities.
TVrXMLDOMDocumentType::TVrXMLDOMDocumentType(TVrXMLDOMDocument* ownerDocument) : TVrXMLDOMNode(ownerDocument) {}

TVrXMLDOMDocumentType::TVrXMLDOMDocumentType(TVrXMLDOMDocument* ownerDocument, const String& name,
                                             const String& publicID, const String& systemID,
                                             const String& internalSubset)
    : TVrXMLDOMNode(ownerDocument), fNodeName(name), fPublicID(publicID), fSystemID(systemID) {
    // Parses the text when there is an owner document, so this constructor can throw on a
    // malformed subset.
    SetInternalSubset(internalSubset);
}

TVrXMLDOMDocumentType::~TVrXMLDOMDocumentType() = default;

// Created on first request. A null fEntities therefore means that nobody has asked for the map
// yet, which CloneNode uses to skip it.
TVrXMLDOMNamedNodeMap* TVrXMLDOMDocumentType::GetEntities() {
    if (!fEntities) {
        fEntities = std::make_unique<TVrXMLDOMNamedNodeMap>(OwnerDocument(), this);
    }
    return fEntities.get();
}

TVrXMLDOMNamedNodeMap* TVrXMLDOMDocumentType::GetNotations() {
    if (!fNotations) {
        fNotations = std::make_unique<TVrXMLDOMNamedNodeMap>(OwnerDocument(), this);
    }
    return fNotations.get();
}

// Entity() stores a name once, so there is at most one match. An empty result means either an
// undeclared name or an empty text; PERefs() calls DeclaresEntity where it has to tell them apart.
// Parameter entities are found under "%" plus their name.
String TVrXMLDOMDocumentType::LookupEntityByRef(const String& aRef) const {
    for (size_t i = fIntEnts.size(); i-- > 0;) {
        if (fIntEnts[i].s1 == aRef) {
            return fIntEnts[i].s2;
        }
    }
    return String();
}

// Stored values still contain their character references, because Expand() finds no entity called
// "#60" and leaves "&#60;" alone. They are resolved here.
String TVrXMLDOMDocumentType::ReplacementText(const String& name) const {
    return XMLDeclaredReplacementText(LookupEntityByRef(name));
}

// Tells whether the entity's text contains "<", directly or through the entities it refers to.
// Answers are cached, so repeated questions about the same name are cheap.
bool TVrXMLDOMDocumentType::HoldsMarkup(const String& name) const {
    // A new declaration can change an earlier answer, for instance by defining a name that was
    // unknown. Entity() only appends, so a changed count is enough to notice it.
    if (fMarkupEntities != fIntEnts.size()) {
        fMarkup.clear();
        fMarkupEntities = fIntEnts.size();
    }
    if (auto known = fMarkup.find(name); known != fMarkup.end()) {
        return known->second;
    }
    // Each entity is looked at once: one met again either holds no markup or is still being looked
    // at (a reference to itself is refused where it is used).
    std::unordered_set<String> seen;
    // An explicit stack in place of recursion, so a long chain of entities does not use up the
    // call stack.
    std::vector<String> pending{name};
    bool markup = false;
    while (!pending.empty() && !markup) {
        String current = std::move(pending.back());
        pending.pop_back();
        if (auto known = fMarkup.find(current); known != fMarkup.end()) {
            markup = known->second;
            continue;
        }
        if (!seen.insert(current).second) {
            continue;
        }
        const String text = ReplacementText(current);
        // The character references are resolved by now, so a declared "&#60;b>" counts as markup.
        // "&lt;" does not, being a predefined name that is skipped below.
        markup = text.find(u'<') != String::npos;
        for (size_t i = text.find(u'&'); !markup && i != String::npos; i = text.find(u'&', i + 1)) {
            const size_t semi = text.find(u';', i);
            if (semi == String::npos) {
                break;
            }
            String ref = text.substr(i + 1, semi - i - 1);
            if (!ref.empty() && ref[0] != u'#' && !XMLIsPredefinedEntity(ref)) {
                pending.push_back(std::move(ref));
            }
        }
    }
    // A negative answer means the search ran to its end, so it holds for every name visited. A
    // positive one stops early and is proved only for the name asked about.
    if (!markup) {
        // Nothing the search reached holds markup.
        for (const String& s : seen) {
            fMarkup.emplace(s, false);
        }
    }
    fMarkup[name] = markup;
    return markup;
}

bool XMLIsPredefinedEntity(const String& name) {
    return name == u"amp" || name == u"lt" || name == u"gt" || name == u"quot" || name == u"apos";
}

// Resolves character references in a single pass without looking at the result again: "&#38;#60;"
// becomes "&#60;", not "<".
String XMLDeclaredReplacementText(const String& literal) {
    if (literal.find(u"&#") == String::npos) {
        return literal;
    }
    String out;
    for (size_t i = 0; i < literal.size(); ++i) {
        const size_t semi = literal.compare(i, 2, u"&#") == 0 ? literal.find(u';', i) : String::npos;
        uint32_t code = 0;
        // Requires at least one character between "&#" and ";", so name[0] below exists. "&#;" is
        // copied unchanged.
        if (semi != String::npos && semi > i + 2) {
            const String name = literal.substr(i + 2, semi - i - 2);
            // Hexadecimal is passed on with a "$" prefix: "&#x3C;" gives "$3C", while "&#60;"
            // gives "60".
            const String digits = name[0] == u'x' ? u"$" + name.substr(1) : name;
            if (XMLEntityValueIsNumeric(digits, code)) {
                out += XMLCodeToString(code);
                // The loop's own increment then steps past the ";".
                i = semi;
                continue;
            }
        }
        // Also reached when the reference is not a valid number: its "&" is copied and the scan
        // goes on with the next character.
        out += literal[i];
    }
    return out;
}

// Copies the parsed results instead of reading the subset again. The flag is ignored: entities and
// notations are cloned in depth either way.
TVrXMLDOMNode* TVrXMLDOMDocumentType::CloneNode(bool, TVrXMLDOMDocument* aCloneOwner) {
    auto* d = new (aCloneOwner) TVrXMLDOMDocumentType(aCloneOwner);
    d->fNodeName = fNodeName;
    d->fPublicID = fPublicID;
    d->fSystemID = fSystemID;
    d->fInternalSubset = fInternalSubset;
    d->fIntEnts = fIntEnts;
    d->fDefAttrs = fDefAttrs;
    d->fTokenizedAttrs = fTokenizedAttrs;
    for (auto* src : {fEntities.get(), fNotations.get()}) {
        if (src == nullptr) {
            continue;
        }
        // Asking the clone for its map creates it, which is why a null source map is skipped
        // first.
        TVrXMLDOMNamedNodeMap* dst = src == fEntities.get() ? d->GetEntities() : d->GetNotations();
        for (int32_t i = 0; i < src->GetLength(); ++i) {
            dst->Append(src->GetItem(i)->CloneNode(true, aCloneOwner));
        }
    }
    return d;
}

void TVrXMLDOMDocumentType::InternalSaveToStream(TVrXMLCanonicalizationMethod method) {
    // Canonical XML leaves out the document type declaration, so every method but plain saving
    // writes nothing.
    if (method != xcmNone) {
        return;
    }
    TVrXMLParser& p = Parser();
    p.Write(u"<!DOCTYPE ");
    p.Write(fNodeName);
    if (!fPublicID.empty()) {
        p.Write(u" PUBLIC \"" + fPublicID + u"\"");
        if (!fSystemID.empty()) {
            p.Write(u" \"" + fSystemID + u"\"");
        }
    } else if (!fSystemID.empty()) {
        p.Write(u" SYSTEM \"" + fSystemID + u"\"");
    }
    if (!fInternalSubset.empty()) {
        p.Write(u" [");
        // The text as it was read, not rebuilt from the stored declarations, so comments and
        // declarations the reader does not keep survive.
        p.Write(fInternalSubset);
        p.Write(u"]");
    }
    p.Write(u">");
}

// The declaration reader over the parser.
namespace {

// A tokenized value: leading and trailing spaces dropped, runs of spaces made one.
String CollapseSpaces(const String& value) {
    String out;
    for (char16_t ch : value) {
        // A space is taken only after a character that is not one, so "  a   b " becomes "a b "
        // and the loop below drops the last space. Tabs and line breaks must already have been
        // turned into spaces.
        if (ch != u' ' || (!out.empty() && out.back() != u' ')) {
            out += ch;
        }
    }
    while (!out.empty() && out.back() == u' ') {
        out.pop_back();
    }
    return out;
}

}  // namespace

// A recursive descent reader. Its methods start at the parser's current character and leave it
// just after what they have read. It holds references, so it must not outlive the document type or
// the parser.
class TVrXMLDTDReader {
public:
    TVrXMLDTDReader(TVrXMLDOMDocumentType& dt, TVrXMLParser& p) : fDT(dt), fP(p) {}

    // A literal runs to its closing quote: an entity value may hold markup and any character of the
    // document (XML 1.0 section 2.3); an attribute value may not hold "<".
    bool GetQuoted(bool required, String& out, bool attributeValue = false) {
        // When the literal is optional, nothing has been consumed at this point. Entity() relies
        // on that to go on and read an external ID.
        if (fP.sEOF() || (fP.Last() != u'\'' && fP.Last() != u'"')) {
            if (required) {
                fP.RaiseExc(u"quotes missed");
            }
            return false;
        }
        const char16_t quote = fP.Last();
        fP.NextChar();
        out.clear();
        // The other kind of quote is ordinary content here, so "it's" may stand in double quotes.
        while (!fP.sEOF() && fP.Last() != quote) {
            const char16_t c = fP.Last();
            if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF) {
                fP.RaiseExc(u"TVrXMLDOMDocumentType: invalid character");
            }
            if (c == u'<' && attributeValue) {
                fP.RaiseExc(u"TVrXMLDOMDocumentType: \"<\" in an attribute value");
            }
            out += c;
            fP.NextChar();
        }
        if (fP.sEOF()) {
            fP.RaiseExc(quote == u'\'' ? u"' missed" : u"\" missed");
        }
        fP.NextChar();
        // Expanded after the closing quote has been found, so a quote inside an entity's text
        // cannot end the literal.
        Expand(out);
        return true;
    }

    // Replaces "&name;" by the text of an internal entity, from the last reference to the first.
    void Expand(String& s) {
        // Position of the nearest ";" to the right that has not been paired with an "&" yet.
        size_t semi = String::npos;
        for (size_t i = s.size(); i-- > 0;) {
            if (s[i] == u';') {
                semi = i;
            } else if (s[i] == u'&' && semi != String::npos) {
                const String name = s.substr(i + 1, semi - i - 1);
                // Names without a stored text, character references among them, come back empty
                // and stay in the string as written.
                const String text = fDT.LookupEntityByRef(name);
                if (!text.empty()) {
                    // Each replacement counts against the document's budget: no "billion laughs".
                    fDT.fExpansionBudget -= static_cast<int64_t>(text.size());
                    // Checked before the replacement, so the string does not grow past the limit
                    // first. With a = "x", b = "&a;&a;" costs 2 and c = "&b;&b;" costs another 4.
                    if (fDT.fExpansionBudget < 0) {
                        fP.RaiseExc(u"TVrXMLDOMDocumentType: entity expansion limit exceeded");
                    }
                    // The scan goes on to the left, so the inserted text is not looked at again.
                    // It needs no second look, as it was expanded when its own declaration was
                    // read.
                    s.replace(i, semi - i + 1, text);
                }
                semi = String::npos;
            }
        }
    }

    bool Strict() const { return fDT.OwnerDocument() != nullptr && fDT.OwnerDocument()->StrictReading(); }

    // Feeds the text of a parameter entity to the parser in place of its reference, so the calling
    // method reads on as if the text had been written there.
    void PERefs() {
        while (!fP.sEOF() && fP.Last() == u'%') {
            // Taken before the "%" is consumed, so that it names the piece of input the reference
            // itself stands in. PushData uses it to detect recursion.
            const int32_t piece = fP.CurrentPiece();
            fP.NextChar();
            String name;
            if (!fP.GetNMtok(name)) {
                fP.RaiseExc(u"TVrXMLDOMDocumentType: parameter-entity name expected");
            }
            fP.ExpectString(u";");
            const String text = fDT.LookupEntityByRef(u"%" + name);
            // An empty text alone does not prove a missing declaration. Strict reading stops on an
            // undeclared name; otherwise the reference counts as nothing.
            if (Strict() && !fDT.DeclaresEntity(u"%" + name)) {
                fP.RaiseExc(u"TVrXMLDOMDocumentType: the parameter entity \"" + name +
                            u"\" is not declared in the document");
            }
            if (!text.empty()) {
                if (!fP.PushData(text, name, piece)) {
                    fP.RaiseExc(u"TVrXMLDOMDocumentType: parameter-entity name recursive use detected");
                }
            }
            // Brings the loop to the next significant character, which may be another reference,
            // in the pushed text or after it.
            fP.SkipBlank();
        }
    }

    // An entity with a public ID must give a system ID too. Notation() is more lenient and lets it
    // be absent.
    void ExternalID(TVrXMLDOMEntity* e) {
        fP.SkipBlank();
        if (fP.CheckFor(u"SYSTEM", false)) {
            fP.SkipBlank();
            GetQuoted(true, e->fSystemID);
        } else if (fP.CheckFor(u"PUBLIC", false)) {
            fP.SkipBlank();
            GetQuoted(true, e->fPublicID);
            fP.SkipBlank();
            GetQuoted(true, e->fSystemID);
        } else {
            fP.RaiseExc(u"TVrXMLDOMDocumentType: external or public ID expected");
        }
    }

    void Entity() {
        fP.SkipBlank();
        const bool pe = !fP.sEOF() && fP.Last() == u'%';
        if (pe) {
            fP.NextChar();
            fP.SkipBlank();
        }
        String name;
        if (!fP.GetNMtok(name)) {
            fP.RaiseExc(u"TVrXMLDOMDocumentType: entity name expected");
        }
        fP.SkipBlank();
        String text;
        // A quote at this point means an internal entity. Anything else is read as an external ID.
        if (GetQuoted(false, text)) {
            // Parameter entities have names of their own, kept under "%"; the first declaration of a
            // name binds and later ones are read and ignored (XML 1.0 section 4.2).
            const String key = pe ? u"%" + name : name;
            bool declared = false;
            for (const tRandomData& d : fDT.fIntEnts) {
                declared = declared || d.s1 == key;
            }
            if (!declared) {
                fDT.fIntEnts.push_back(tRandomData{key, text});
            }
        } else {
            auto* e = new (fDT.OwnerDocument()) TVrXMLDOMEntity(fDT.OwnerDocument());
            e->fNodeName = name;
            // Handed to the map before ExternalID() can raise, so the node is not lost on an
            // error.
            fDT.GetEntities()->Append(e);
            ExternalID(e);
            const String where = e->fSystemID.empty() ? e->fPublicID : e->fSystemID;
            // Its declarations would be missing from the result, so strict reading refuses it.
            // Otherwise it is recorded and passed over.
            if (pe && Strict()) {
                fP.RaiseExc(u"TVrXMLDOMDocumentType: the external parameter entity \"" + name + u"\" (\"" + where +
                            u"\") is not read");
            }
            if (!pe) {
                // Only unparsed external entities are accepted: nothing is ever fetched.
                fP.SkipBlank();
                if (!fP.CheckFor(u"NDATA", false)) {
                    fP.RaiseExc(u"TVrXMLDOMDocumentType: the external entity \"" + name + u"\" (\"" + where +
                                u"\") is not read: only entities declared in the document itself are");
                }
                fP.SkipBlank();
                if (!fP.GetNMtok(e->fNotationName)) {
                    fP.RaiseExc(u"TVrXMLDOMDocumentType: NDATA value expected");
                }
            }
        }
        fP.SkipBlank();
        fP.ExpectString(u">");
    }

    void Occurrence() {
        if (!fP.sEOF() && (fP.Last() == u'?' || fP.Last() == u'*' || fP.Last() == u'+')) {
            fP.NextChar();
        }
    }

    // cp ::= (Name | choice | seq) ('?' | '*' | '+')?
    void ContentParticle(int depth) {
        fP.SkipBlank();
        PERefs();
        if (!fP.sEOF() && fP.Last() == u'(') {
            fP.NextChar();
            Group(depth + 1);
        } else {
            String name;
            if (!fP.GetNMtok(name)) {
                fP.RaiseExc(u"TVrXMLDOMDocumentType: name omitted");
            }
        }
        Occurrence();
        fP.SkipBlank();
    }

    // choice ::= '(' cp ('|' cp)+ ')'   seq ::= '(' cp (',' cp)* ')'   (after the opening parenthesis)
    void Group(int depth) {
        // ContentParticle() and Group() call each other, so nesting is limited to protect the call
        // stack. The outermost group has depth 0, so 65 nested groups pass and the 66th is
        // refused.
        if (depth > 64) {
            fP.RaiseExc(u"TVrXMLDOMDocumentType: Invalid content specification");
        }
        ContentParticle(depth);
        char16_t separator = 0;
        while (true) {
            PERefs();
            fP.SkipBlank();
            if (fP.CheckFor(u")", false)) {
                return;
            }
            if (separator == 0) {
                if (fP.sEOF() || (fP.Last() != u'|' && fP.Last() != u',')) {
                    fP.RaiseExc(u"TVrXMLDOMDocumentType: \"|\" or \",\" expected");
                }
                // The first separator fixes the kind of group: "(a|b|c)" is read, while "(a|b,c)"
                // fails at the comma because "|" is expected there.
                separator = fP.Last();
                fP.NextChar();
            } else {
                fP.ExpectString(String(1, separator));
            }
            ContentParticle(depth);
        }
    }

    // Checks the syntax of the content model and stores nothing: documents are not validated
    // against it.
    void Element() {
        fP.SkipBlank();
        String name;
        if (!fP.GetNMtok(name)) {
            fP.RaiseExc(u"TVrXMLDOMDocumentType: element name omitted");
        }
        fP.SkipBlank();
        PERefs();
        if (fP.CheckFor(u"EMPTY", false) || fP.CheckFor(u"ANY", false)) {
        } else if (fP.CheckFor(u"(", false)) {
            fP.SkipBlank();
            PERefs();
            // Mixed content. "(#PCDATA)" may stand alone, but once names follow, as in
            // "(#PCDATA|a|b)*", the group has to close with ")*".
            if (fP.CheckFor(u"#PCDATA", false)) {
                fP.SkipBlank();
                if (fP.CheckFor(u")", false)) {
                    Occurrence();
                } else {
                    while (true) {
                        PERefs();
                        fP.SkipBlank();
                        if (fP.CheckFor(u")*", false)) {
                            break;
                        }
                        if (!fP.CheckFor(u"|", false)) {
                            fP.RaiseExc(u"TVrXMLDOMDocumentType: '|' expected");
                        }
                        fP.SkipBlank();
                        PERefs();
                        String child;
                        if (!fP.GetNMtok(child)) {
                            fP.RaiseExc(u"TVrXMLDOMDocumentType: name omitted");
                        }
                        fP.SkipBlank();
                    }
                }
            } else {
                // The opening parenthesis has already been consumed, as Group() expects.
                Group(0);
                Occurrence();
            }
        } else {
            fP.RaiseExc(u"TVrXMLDOMDocumentType: Invalid content specification");
        }
        fP.SkipBlank();
        fP.ExpectString(u">");
    }

    void Notation() {
        fP.SkipBlank();
        auto* n = new (fDT.OwnerDocument()) TVrXMLDOMNotation(fDT.OwnerDocument());
        // Owns the node while the rest of the declaration can still raise; it is released when the
        // map takes over.
        std::unique_ptr<TVrXMLDOMNotation> guard(n);
        if (!fP.GetNMtok(n->fNodeName)) {
            fP.RaiseExc(u"TVrXMLDOMDocumentType: notation name expected");
        }
        fP.SkipBlank();
        if (fP.CheckFor(u"SYSTEM", false)) {
            fP.SkipBlank();
            GetQuoted(true, n->fSystemID);
        } else if (fP.CheckFor(u"PUBLIC", false)) {
            fP.SkipBlank();
            GetQuoted(true, n->fPublicID);
            fP.SkipBlank();
            // A notation may have a public ID alone, so a ">" here ends the declaration.
            if (fP.sEOF() || fP.Last() != u'>') {
                GetQuoted(true, n->fSystemID);
            }
        } else {
            fP.RaiseExc(u"TVrXMLDOMDocumentType: external or public ID expected");
        }
        fP.SkipBlank();
        fP.ExpectString(u">");
        fDT.GetNotations()->Append(guard.release());
    }

    void AttList() {
        fP.SkipBlank();
        String element;
        if (!fP.GetNMtok(element)) {
            fP.RaiseExc(u"TVrXMLDOMDocumentType: element name missed");
        }
        fP.SkipBlank();
        while (true) {
            PERefs();
            if (fP.CheckFor(u">", false)) {
                return;
            }
            String attr;
            if (!fP.GetNMtok(attr)) {
                fP.RaiseExc(u"TVrXMLDOMDocumentType: attribute name missed");
            }
            fP.SkipBlank();
            PERefs();
            const int32_t k = fP.CheckForMulti({11, 12, 13, 14, 15, 16, 17, 18}, false);
            // Every type but CDATA (token 11, the first candidate) is normalised further when read.
            if (k != 11 && k != 0) {
                // Enumerated and NOTATION types, where k is negative, are recorded here as well,
                // before their syntax is checked below.
                fDT.fTokenizedAttrs.push_back({element, attr});
            }
            if (k < 0) {
                if (fP.CheckFor(u"NOTATION", false)) {
                    fP.SkipBlank();
                    fP.ExpectString(u"(");
                    fP.SkipBlank();
                    String n;
                    if (!fP.GetNMtok(n)) {
                        fP.RaiseExc(u"TVrXMLDOMDocumentType: name missed");
                    }
                    fP.SkipBlank();
                    while (fP.CheckFor(u"|", false)) {
                        fP.SkipBlank();
                        if (!fP.GetNMtok(n)) {
                            fP.RaiseExc(u"TVrXMLDOMDocumentType: name missed");
                        }
                        fP.SkipBlank();
                    }
                    fP.ExpectString(u")");
                } else if (fP.CheckFor(u"(", false)) {
                    fP.SkipBlank();
                    // The permitted values are skipped, not stored, since no attribute value is
                    // checked against them.
                    fP.GetWhile(kXMLName);
                    fP.SkipBlank();
                    while (fP.CheckFor(u"|", false)) {
                        fP.SkipBlank();
                        fP.GetWhile(kXMLName);
                        fP.SkipBlank();
                    }
                    fP.ExpectString(u")");
                } else {
                    fP.RaiseExc(u"TVrXMLDOMDocumentType: invalid tokenized type");
                }
            }
            fP.SkipBlank();
            PERefs();
            // Neither keyword comes with a default, so there is nothing to store.
            if (fP.CheckFor(u"#REQUIRED", false) || fP.CheckFor(u"#IMPLIED", false)) {
            } else {
                // A fixed value is stored like any other default; that it is fixed is not
                // remembered.
                if (fP.CheckFor(u"#FIXED", false)) {
                    fP.SkipBlank();
                }
                String value;
                if (!fP.sEOF() && (fP.Last() == u'\'' || fP.Last() == u'"') && GetQuoted(true, value, true)) {
                    // A default is normalised as a value written on the element would be.
                    for (char16_t& ch : value) {
                        // Entities are already expanded, so line breaks from their text are
                        // replaced too. "&#10;" is still a reference at this point and is not
                        // touched.
                        if (ch == u'\t' || ch == u'\n' || ch == u'\r') {
                            ch = u' ';
                        }
                    }
                    if (k != 11 && k != 0) {
                        value = CollapseSpaces(value);
                    }
                    tRandomData2 d;
                    d.s1 = element;
                    d.s2 = attr;
                    d.s3 = value;
                    fDT.fDefAttrs.push_back(d);
                }
            }
            fP.SkipBlank();
        }
    }

    // Declarations up to and including "]>".
    void Subset() {
        while (true) {
            fP.SkipBlank();
            if (fP.sEOF()) {
                fP.RaiseExc(u"TVrXMLDOMDocumentType: premature end of stream");
            }
            // The normal way out. ReadFromString() adds this mark to its text so that the loop
            // ends there as well.
            if (fP.CheckFor(u"]>", false)) {
                return;
            }
            const int32_t k = fP.CheckForMulti({tkEntity, tkElement, tkNotation, tkAttList, tkPI, tkComment}, false);
            if (k == tkEntity) {
                Entity();
            } else if (k == tkElement) {
                Element();
            } else if (k == tkNotation) {
                Notation();
            } else if (k == tkAttList) {
                AttList();
            } else if (k == tkPI || k == tkComment) {
                // read for their syntax only; the raw subset text keeps them
                if (k == tkPI) {
                    fP.UntilStringSkip(u"?>");
                } else {
                    fP.UntilStringSkip(u"-->");
                }
            } else if (fP.Last() == u'%') {
                // The declarations a parameter entity holds are read where it is referred to.
                PERefs();
            } else if (fP.CheckFor(u"<![", false)) {
                // A conditional section is passed over without reading its declarations; the "]>"
                // found is the tail of its "]]>".
                fP.UntilStringSkip(u"]>");
            } else {
                fP.RaiseExc(u"TVrXMLDOMDocumentType: invalid DTD node");
            }
        }
    }

private:
    TVrXMLDOMDocumentType& fDT;
    TVrXMLParser& fP;
};

bool TVrXMLDOMDocumentType::ParseFromStream(TVrXMLDelayLoadMode, bool reload) {
    TVrXMLParser& p = Parser();
    if (reload) {
        p.SetSPos(fSpan.pos);
        p.NextChar();
        p.UntilStringSkip(u">");
        return true;
    }
    // The span starts at the "<" of the declaration; its length is filled in once the end is
    // known.
    fSpan.pos = static_cast<int32_t>(p.LastPos());
    if (!p.CheckFor(u"<!DOCTYPE", false)) {
        p.RaiseExc(u"TVrXMLDOMDocumentType: invalid DTD signature [0]");
    }
    p.SkipBlank();
    if (!p.GetNMtok(fNodeName)) {
        return false;
    }
    TVrXMLDTDReader r(*this, p);
    p.SkipBlank();
    if (p.CheckFor(u"SYSTEM", false)) {
        p.SkipBlank();
        r.GetQuoted(true, fSystemID);
    } else if (p.CheckFor(u"PUBLIC", false)) {
        p.SkipBlank();
        r.GetQuoted(true, fPublicID);
        p.SkipBlank();
        r.GetQuoted(true, fSystemID);
    }
    // What an external subset declares (defaults, entities) is never read, and a verifier may read it.
    if ((!fSystemID.empty() || !fPublicID.empty()) && OwnerDocument() != nullptr && OwnerDocument()->StrictReading()) {
        p.RaiseExc(u"TVrXMLDOMDocumentType: the document refers to the external DTD \"" +
                   (fSystemID.empty() ? fPublicID : fSystemID) + u"\", which is not read");
    }
    p.SkipBlank();
    if (!p.sEOF() && p.Last() == u'[') {
        p.NextChar();
        const int64_t start = p.LastPos();
        r.Subset();
        // Drops what is left of pushed entity texts, so that the positions taken next refer to the
        // document itself.
        p.ClearPushedList();
        const int64_t end = p.LastPos();
        // Noted now, because going back to the start below changes the parser's state.
        const bool eof = p.sEOF();
        // The subset as written, up to the "]>" the declarations ended at (a literal may hold "]>").
        p.SetSPos(start);
        p.NextChar();
        fInternalSubset.clear();
        // Rereads the document itself, so parameter entity references appear as written, not as
        // the text they stood for.
        while (!p.sEOF() && p.LastPos() < end) {
            fInternalSubset += p.Last();
            p.NextChar();
        }
        // The range includes the closing mark: "<!ENTITY a 'x'>]>" is stored as "<!ENTITY a 'x'>".
        if (fInternalSubset.size() >= 2 && fInternalSubset.compare(fInternalSubset.size() - 2, 2, u"]>") == 0) {
            fInternalSubset.resize(fInternalSubset.size() - 2);
        }
        // Puts the parser back on the first character after the declaration. If the subset ended
        // the input, there is no such character to load.
        if (!eof) {
            p.SetSPos(end);
            p.NextChar();
        }
    } else if (!p.CheckFor(u">", false)) {
        p.RaiseExc(u"TVrXMLDOMDocumentType: invalid DTD signature [1]");
    }
    // At the end of the input the current character no longer marks the position, so the stream
    // position is used.
    fSpan.len = static_cast<int32_t>((p.sEOF() ? p.GetSPos() : p.LastPos()) - fSpan.pos);
    return true;
}

// Reads declarations from a string with the document's own parser, which may be in the middle of a
// load. Requires an owner document.
void TVrXMLDOMDocumentType::ReadFromString(const String& text, bool external) {
    TVrXMLDOMDocument* d = OwnerDocument();
    const bool hadParser = d->HasParser();
    TVrXMLParser& p = d->EnsureParser();
    TVrXMLStringCodec codec;
    // Subset() stops at "]>" and treats the end of the data as an error, so the mark is added
    // here.
    codec.SetData(text + u"]>");
    TVrXMLCodec* old = p.fDocEnc;
    const int64_t oldPos = p.LastPos();
    const bool oldEOF = p.sEOF();
    p.fDocEnc = &codec;
    // Must run on every way out: the codec is a local object, and the parser would be left
    // pointing at it. Pushed pieces are cleared first, then the old codec and its position come
    // back. A parser created just for this call is destroyed.
    auto restore = [&]() {
        p.ClearPushedList();
        p.fDocEnc = old;
        if (!hadParser) {
            d->fParser.reset();
        } else if (old != nullptr) {
            // Setting the position does not load the character there; NextChar() does, unless the
            // old input was already at its end.
            p.SetSPos(oldPos);
            if (!oldEOF && !old->GetSEOF()) {
                p.NextChar();
            }
        }
    };
    try {
        p.SetSPos(0);
        p.NextChar();
        if (external && p.CheckFor(u"<?xml", false)) {
            p.UntilStringSkip(u"?>");
        }
        TVrXMLDTDReader r(*this, p);
        r.Subset();
        // An external subset adds its declarations but leaves the stored internal text as it is.
        if (!external) {
            p.SetSPos(0);
            p.NextChar();
            fInternalSubset = p.UntilString(u"]>", false);
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TVrXMLDOMDocumentType::SetInternalSubset(const String& value) {
    fIntEnts.clear();
    // HoldsMarkup() compares only the number of entities, so a new subset with as many as the old
    // one would otherwise get the old answers.
    fMarkup.clear();
    fDefAttrs.clear();
    fEntities.reset();
    fNotations.reset();
    if (value.empty()) {
        fInternalSubset.clear();
        return;
    }
    // Without a document there is no parser, so the text is kept and nothing is declared from it.
    if (OwnerDocument() == nullptr) {
        fInternalSubset = value;
        return;
    }
    ReadFromString(value, false);
}

// The caller supplies the text. Its declarations join the present ones, and since the first
// declaration of an entity binds, an internal subset read earlier takes precedence.
void TVrXMLDOMDocumentType::ResolveExternalDTD(const String& value) { ReadFromString(value, true); }

}  // namespace vr
