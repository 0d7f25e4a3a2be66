// Entity references, entities and notations: reading a reference, the text it stands for, and its
// plain and canonical forms.
#include "signing/xml/xml_dom.h"

namespace vr {

// Turns a reference into a node that stores only a compact value, and later turns that value into
// text or markup. Parsing keeps a name as it is, decimal digits as digits and hexadecimal digits
// behind a "$"; the helpers at the end of the code decode that form for reading and writing alike.
// Plain output restores the reference, whereas canonical output writes what it stands for,
// expanding declared entities recursively through AppendEntityText under a character budget. A
// reference marked as expanded gives no text, because the nodes read from its entity follow it in
// the tree.
bool TVrXMLDOMEntityReference::ParseFromStream(TVrXMLDelayLoadMode, bool reload) {
    TVrXMLParser& p = Parser();
    if (reload) {
        p.SetSPos(StreamPos());
        p.NextChar();
    }
    const int64_t start = reload ? StreamPos() : p.LastPos();
    if (p.sEOF() || p.Last() != u'&') {
        return false;
    }
    // The test for "&#x" must come first, because "&#" matches the start of a hexadecimal
    // reference too. &#x41; is stored as "$41" and &#65; as "65"; both decode to 65.
    if (p.CheckFor(u"&#x", false)) {
        const String digits = p.GetWhile(kXMLHexDigit);
        if (digits.empty()) {
            p.RaiseExc(u"TVrXMLDOMEntityReference: entity is empty");
        }
        fNodeValue = p.InternName(u"$" + digits);
    } else if (p.CheckFor(u"&#", false)) {
        const String digits = p.GetWhile(kXMLDecDigit);
        if (digits.empty()) {
            p.RaiseExc(u"TVrXMLDOMEntityReference: entity is empty");
        }
        fNodeValue = p.InternName(digits);
    } else {
        p.NextChar();
        String name;
        if (!p.GetNMtok(name)) {
            p.RaiseExc(u"TVrXMLDOMEntityReference: entity name expected");
        }
        fNodeValue = p.InternName(name);
    }
    p.ExpectString(u";");
    SetStreamSpan(start, (p.sEOF() ? p.GetSPos() : p.LastPos()) - start);
    return true;
}

namespace {

// The replacement text where the entity is used: read again as content, so references in it (also
// those its declaration made from character references) are replaced in turn. Every character added
// is charged to the budget, so that entities referring to others many times over stop early. In an
// attribute value each literal tab, line feed or carriage return of the text is a space, as an
// attribute value is normalised; those a character reference in the text makes stay.
void AppendEntityText(TVrXMLDOMDocument* doc, const String& literal, int depth, int64_t& budget, String& out,
                      bool inValue) {
    const String text = XMLDeclaredReplacementText(literal);
    auto spaces = [&](size_t from, size_t to) {
        if (!inValue) {
            return;
        }
        for (size_t k = from; k < to; ++k) {
            if (out[k] == u'\t' || out[k] == u'\n' || out[k] == u'\r') {
                out[k] = u' ';
            }
        }
    };
    // The budget is passed by reference, so all levels of the recursion draw on the same amount.
    // It is charged before the text is appended.
    auto charge = [&](size_t n) {
        budget -= static_cast<int64_t>(n);
        if (budget < 0) {
            throw EXMLDOMSyntax(kXMLErrParse, u"entity expansion limit exceeded");
        }
    };
    // Text without "&" needs no scan and ends the recursion, so the depth limit applies only to
    // text that might refer further.
    if (text.find(u'&') == String::npos) {
        charge(text.size());
        const size_t at = out.size();
        out += text;
        spaces(at, out.size());
        return;
    }
    // The first call has depth 0. Entities that refer to each other in a circle are stopped here
    // if the budget has not run out before.
    if (depth > 16) {
        throw EXMLDOMSyntax(kXMLErrParse, u"entity expansion limit exceeded");
    }
    size_t run = 0;  // start of the plain text not yet copied
    // Plain text is copied in runs. For a&lt;b the "&" is at 1 and the ";" at 4: "a" and "<" are
    // appended, run becomes 5 and the loop goes on from there; "b" is copied after the loop. An
    // "&" that has no ";" behind it, or whose name cannot be replaced, stays in the run and is
    // copied as it stands.
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t semi = text[i] == u'&' ? text.find(u';', i) : String::npos;
        if (semi == String::npos) {
            continue;
        }
        const String name = text.substr(i + 1, semi - i - 1);
        String piece;
        bool replaced = false;
        uint32_t code = 0;
        if (name.size() > 1 && name[0] == u'#') {
            // Brings the reference into the stored form used by the nodes, so that "#x41" becomes
            // "$41" and one decoder serves both.
            const String digits = name[1] == u'x' ? u"$" + name.substr(2) : name.substr(1);
            if (XMLEntityValueIsNumeric(digits, code)) {
                piece = XMLCodeToString(code);
                replaced = true;
            }
        } else if (XMLIsPredefinedEntity(name)) {
            piece = XMLEntityReplacement(name);
            replaced = true;
        } else if (!name.empty()) {
            // The text before the reference is copied first, so that the recursive call appends
            // its result in the right place. Only the plain run is charged here; the nested call
            // charges for its own text.
            charge(i - run);
            const size_t at = out.size();
            out.append(text, run, i - run);
            spaces(at, out.size());
            AppendEntityText(doc, doc->LookupEntityByRef(name), depth + 1, budget, out, inValue);
            run = semi + 1;
            i = semi;
            continue;
        }
        // The spaces are applied before piece is appended. A line feed made by &#10; thus survives
        // in an attribute value, while a literal one in the run becomes a space.
        if (replaced) {
            charge(i - run + piece.size());
            const size_t at = out.size();
            out.append(text, run, i - run);
            spaces(at, out.size());
            out += piece;
            run = semi + 1;
            i = semi;
        }
    }
    charge(text.size() - run);
    const size_t at = out.size();
    out.append(text, run, String::npos);
    spaces(at, out.size());
}

}  // namespace

// Returns the text a reference stands for. Characters and predefined names are settled first, then
// references whose nodes are already in the tree, then undeclared names; only a declared entity is
// expanded, with a fresh budget on each call.
String XMLReferenceText(const TVrXMLDOMNode* ref) {
    const String value = ref->GetNodeValue();
    uint32_t code = 0;
    if (XMLIsPredefinedEntity(value) || XMLEntityValueIsNumeric(value, code)) {
        return XMLEntityReplacement(value);
    }
    if (ref->GetNodeType() == ENTITY_REFERENCE_NODE && static_cast<const TVrXMLDOMEntityReference*>(ref)->Expanded()) {
        return String();  // its nodes follow it
    }
    TVrXMLDOMDocument* doc = ref->OwnerDocument();
    TVrXMLDOMDocumentType* dt = doc != nullptr ? doc->DocumentType() : nullptr;
    if (dt == nullptr || !dt->DeclaresEntity(value)) {
        return XMLEntityReplacement(value);  // an undeclared name stands for itself
    }
    String out;
    int64_t budget = kXMLMaxEntityExpansion;
    const bool inValue = ref->ParentNode() != nullptr && ref->ParentNode()->GetNodeType() == ATTRIBUTE_NODE;
    AppendEntityText(doc, dt->LookupEntityByRef(value), 0, budget, out, inValue);
    return out;
}

void TVrXMLDOMEntityReference::InternalSaveToStream(TVrXMLCanonicalizationMethod method) {
    TVrXMLParser& p = Parser();
    // A reference made by the factory has only its name; write that.
    const String value = fNodeValue.empty() && fNodeName != u" " ? fNodeName : fNodeValue;
    uint32_t code = 0;
    const bool numeric = XMLEntityValueIsNumeric(value, code);
    // Plain writing restores the notation of the source: "$41" becomes &#x41; and "65" becomes
    // &#65;.
    if (method == xcmNone || method == xcmMinCanon) {
        p.Write(u'&');
        if (!numeric) {
            p.Write(value);
        } else if (value[0] == u'$') {
            p.Write(u"#x");
            p.Write(value.substr(1));
        } else {
            p.Write(u'#');
            p.Write(value);
        }
        p.Write(u';');
        return;
    }
    // The character goes through the same escaping as ordinary text, so a reference to "<" does
    // not turn into markup.
    if (numeric) {
        NormalizaAndSaveTextToStream(this, XMLCodeToString(code), method);
        return;
    }
    if (fExpanded) {
        return;  // the nodes read from the replacement text follow and are written themselves
    }
    // Canonical attribute values stand in double quotes, so a quote must stay escaped there but is
    // literal in text. For ">" it is the other way round.
    const bool inValue = fParentNode != nullptr && fParentNode->GetNodeType() == ATTRIBUTE_NODE;
    if (value == u"apos") {
        p.Write(u'\'');
    } else if (value == u"amp") {
        p.Write(u"&amp;");
    } else if (value == u"lt") {
        p.Write(u"&lt;");
    } else if (value == u"quot") {
        p.Write(inValue ? u"&quot;" : u"\"");
    } else if (value == u"gt") {
        p.Write(inValue ? u">" : u"&gt;");
    } else {
        // The replacement text of an internal entity, escaped like the surrounding text so that the
        // canonical form stays well-formed; the output budget stops amplification by repetition.
        TVrXMLCodec* out = p.fOEnc != nullptr ? p.fOEnc : p.fDocEnc;
        int64_t own = kXMLMaxEntityExpansion;
        String text;
        // With an output codec, the budget belongs to that codec and is used up by all references
        // written to it; the local amount serves only when there is none.
        AppendEntityText(OwnerDocument(), OwnerDocument()->LookupEntityByRef(value), 0,
                         out != nullptr ? out->EntityBudget() : own, text, inValue);
        NormalizaAndSaveTextToStream(this, text, method);
    }
}

// The node is allocated through the document that will own it. The expanded mark is copied along,
// so the copy of such a reference writes nothing in canonical form and depends on the nodes after
// it being copied too.
TVrXMLDOMNode* TVrXMLDOMEntityReference::CloneNode(bool, TVrXMLDOMDocument* aCloneOwner) {
    auto* n = new (aCloneOwner) TVrXMLDOMEntityReference(aCloneOwner);
    n->fNodeName = fNodeName;
    n->fNodeValue = fNodeValue;
    n->SetExpanded(fExpanded);
    return n;
}

TVrXMLDOMNode* TVrXMLDOMEntity::CloneNode(bool, TVrXMLDOMDocument* aCloneOwner) {
    auto* n = new (aCloneOwner) TVrXMLDOMEntity(aCloneOwner);
    n->fNodeName = fNodeName;
    n->fPublicID = fPublicID;
    n->fSystemID = fSystemID;
    n->fNotationName = fNotationName;
    return n;
}

TVrXMLDOMNode* TVrXMLDOMNotation::CloneNode(bool, TVrXMLDOMDocument* aCloneOwner) {
    auto* n = new (aCloneOwner) TVrXMLDOMNotation(aCloneOwner);
    n->fNodeName = fNodeName;
    n->fPublicID = fPublicID;
    n->fSystemID = fSystemID;
    return n;
}

// ---------------------------------------------------------------------------------------------------
// Entity-reference values
// ---------------------------------------------------------------------------------------------------
namespace {
// Decodes the stored form, "$" plus hexadecimal digits or plain decimal digits. Empty input, a
// lone "$" or any other character gives false and leaves code unchanged, which is how entity names
// are told apart from numbers.
bool IsNumericValue(const String& v, uint32_t& code) {
    if (v.empty()) {
        return false;
    }
    uint64_t value = 0;
    if (v[0] == u'$') {
        if (v.size() == 1) {
            return false;
        }
        for (size_t i = 1; i < v.size(); ++i) {
            const char16_t c = v[i];
            int32_t d;
            if (c >= u'0' && c <= u'9') {
                d = c - u'0';
            } else if (c >= u'a' && c <= u'f') {
                d = c - u'a' + 10;
            } else if (c >= u'A' && c <= u'F') {
                d = c - u'A' + 10;
            } else {
                return false;
            }
            value = value * 16 + static_cast<uint64_t>(d);
            // A value past the last code point is held at 0x110000. More digits cannot bring it
            // back into range or overflow it, and XMLCodeToString turns it into "?".
            if (value > 0x10FFFF) {
                value = 0x110000;
            }
        }
    } else {
        for (char16_t c : v) {
            if (c < u'0' || c > u'9') {
                return false;
            }
            value = value * 10 + static_cast<uint64_t>(c - u'0');
            if (value > 0x10FFFF) {
                value = 0x110000;
            }
        }
    }
    code = static_cast<uint32_t>(value);
    return true;
}
}  // namespace

bool XMLEntityValueIsNumeric(const String& v, uint32_t& code) { return IsNumericValue(v, code); }

String XMLCodeToString(uint32_t code) {
    String s;
    if (code > 0x10FFFF) {
        s.push_back(u'?');
    } else if (code >= 0x10000) {
        // Splits a code beyond 16 bits into a surrogate pair. For 0x1F600 the offset is 0xF600;
        // its upper bits give 0x3D and its lower ten bits 0x200, so the pair is D83D DE00.
        s.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
        s.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
        s.push_back(static_cast<char16_t>(code));
    }
    return s;
}

// Knows the five predefined names and numbers, but not the DOCTYPE. Any other value comes back as
// the reference itself, so "foo" gives "&foo;".
String XMLEntityReplacement(const String& value) {
    uint32_t code = 0;
    if (value == u"apos") {
        return u"'";
    }
    if (value == u"amp") {
        return u"&";
    }
    if (value == u"lt") {
        return u"<";
    }
    if (value == u"gt") {
        return u">";
    }
    if (value == u"quot") {
        return u"\"";
    }
    if (XMLEntityValueIsNumeric(value, code)) {
        return XMLCodeToString(code);
    }
    return u"&" + value + u";";
}

}  // namespace vr
