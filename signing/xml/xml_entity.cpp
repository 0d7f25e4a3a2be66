// Entity references, entities and notations: reading a reference, the text it stands for, and its
// plain and canonical forms.
#include "signing/xml/xml_dom.h"

namespace vr {

bool TVrXMLDOMEntityReference::ParseFromStream(TVrXMLDelayLoadMode, bool reload) {
    TVrXMLParser& p = Parser();
    if (reload) {
        p.SetSPos(fPosInStream);
        p.NextChar();
    } else {
        fPosInStream = static_cast<int32_t>(p.LastPos());
    }
    if (p.sEOF() || p.Last() != u'&') {
        return false;
    }
    if (p.CheckFor(u"&#x", false)) {
        const String digits = p.GetWhile(kXMLHexDigit);
        if (digits.empty()) {
            p.RaiseExc(u"TVrXMLDOMEntityReference: entity is empty");
        }
        fNodeValue = u"$" + digits;
    } else if (p.CheckFor(u"&#", false)) {
        const String digits = p.GetWhile(kXMLDecDigit);
        if (digits.empty()) {
            p.RaiseExc(u"TVrXMLDOMEntityReference: entity is empty");
        }
        fNodeValue = digits;
    } else {
        p.NextChar();
        String name;
        if (!p.GetNMtok(name)) {
            p.RaiseExc(u"TVrXMLDOMEntityReference: entity name expected");
        }
        fNodeValue = name;
    }
    p.ExpectString(u";");
    fLenInStream = static_cast<int32_t>((p.sEOF() ? p.GetSPos() : p.LastPos()) - fPosInStream);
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
    auto charge = [&](size_t n) {
        budget -= static_cast<int64_t>(n);
        if (budget < 0) {
            throw EXMLDOMSyntax(kXMLErrParse, u"entity expansion limit exceeded");
        }
    };
    if (text.find(u'&') == String::npos) {
        charge(text.size());
        const size_t at = out.size();
        out += text;
        spaces(at, out.size());
        return;
    }
    if (depth > 16) {
        throw EXMLDOMSyntax(kXMLErrParse, u"entity expansion limit exceeded");
    }
    size_t run = 0;  // start of the plain text not yet copied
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
            const String digits = name[1] == u'x' ? u"$" + name.substr(2) : name.substr(1);
            if (XMLEntityValueIsNumeric(digits, code)) {
                piece = XMLCodeToString(code);
                replaced = true;
            }
        } else if (XMLIsPredefinedEntity(name)) {
            piece = XMLEntityReplacement(name);
            replaced = true;
        } else if (!name.empty()) {
            charge(i - run);
            const size_t at = out.size();
            out.append(text, run, i - run);
            spaces(at, out.size());
            AppendEntityText(doc, doc->LookupEntityByRef(name), depth + 1, budget, out, inValue);
            run = semi + 1;
            i = semi;
            continue;
        }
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
    if (numeric) {
        NormalizaAndSaveTextToStream(this, XMLCodeToString(code), method);
        return;
    }
    if (fExpanded) {
        return;  // the nodes read from the replacement text follow and are written themselves
    }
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
        AppendEntityText(fOwnerDocument, fOwnerDocument->LookupEntityByRef(value), 0,
                         out != nullptr ? out->EntityBudget() : own, text, inValue);
        NormalizaAndSaveTextToStream(this, text, method);
    }
}

TVrXMLDOMNode* TVrXMLDOMEntityReference::CloneNode(bool, TVrXMLDOMDocument* aCloneOwner) {
    auto* n = new TVrXMLDOMEntityReference(aCloneOwner);
    n->fNodeName = fNodeName;
    n->fNodeValue = fNodeValue;
    n->fExpanded = fExpanded;
    return n;
}

TVrXMLDOMNode* TVrXMLDOMEntity::CloneNode(bool, TVrXMLDOMDocument* aCloneOwner) {
    auto* n = new TVrXMLDOMEntity(aCloneOwner);
    n->fNodeName = fNodeName;
    n->fPublicID = fPublicID;
    n->fSystemID = fSystemID;
    n->fNotationName = fNotationName;
    return n;
}

TVrXMLDOMNode* TVrXMLDOMNotation::CloneNode(bool, TVrXMLDOMDocument* aCloneOwner) {
    auto* n = new TVrXMLDOMNotation(aCloneOwner);
    n->fNodeName = fNodeName;
    n->fPublicID = fPublicID;
    n->fSystemID = fSystemID;
    return n;
}

}  // namespace vr
