// Character data (text, comment, CDATA section) and processing instructions: reading, the escaped
// writing of text, plain and canonical forms.
#include <algorithm>

#include "signing/xml/xml_dom.h"

namespace vr {

// ---------------------------------------------------------------------------------------------------
// Character data
// ---------------------------------------------------------------------------------------------------
String TVrXMLDOMCharacterData::SubstringData(int32_t ofs, int32_t len) const {
    // The offset may equal Length(), which names the place behind the last character and yields an
    // empty result. The check looks at fNodeValue alone, so the data must be loaded: after
    // UnloadData the length is 0.
    if (ofs < 0 || ofs > Length()) {
        throw EXMLDOMIndexSize(kXMLErrIndexSize, u"CharacterData.SubstringData");
    }
    // A negative len counts as 0, and substr cuts a len that runs past the end: "hello" with ofs 3
    // and len 10 gives "lo".
    return String(fNodeValue.view().substr(static_cast<size_t>(ofs), static_cast<size_t>(std::max(len, 0))));
}

// Inserting at ofs == Length() appends. The edit is made on a String copy and assigned back, so a
// bad offset throws before the value is touched.
void TVrXMLDOMCharacterData::InsertData(int32_t ofs, const String& arg) {
    if (ofs < 0 || ofs > Length()) {
        throw EXMLDOMIndexSize(kXMLErrIndexSize, u"CharacterData.InsertData");
    }
    String v = fNodeValue.str();
    v.insert(static_cast<size_t>(ofs), arg);
    fNodeValue = v;
}

void TVrXMLDOMCharacterData::DeleteData(int32_t ofs, int32_t len) {
    if (ofs < 0 || ofs > Length()) {
        throw EXMLDOMIndexSize(kXMLErrIndexSize, u"CharacterData.DeleteData");
    }
    String v = fNodeValue.str();
    v.erase(static_cast<size_t>(ofs), static_cast<size_t>(std::max(len, 0)));
    fNodeValue = v;
}

// DeleteData checks ofs before anything changes, and since it erases only from ofs on, ofs is
// still in range for InsertData. "abcdef" with ofs 2, len 3 and "X" becomes "abf", then "abXf".
void TVrXMLDOMCharacterData::ReplaceData(int32_t ofs, int32_t len, const String& arg) {
    DeleteData(ofs, len);
    InsertData(ofs, arg);
}

// Drops the value only if the mask holds this node's own kind, so one call can free comments and
// leave text alone. The stream span is kept; it is what a later reload starts from.
void TVrXMLDOMCharacterData::UnloadData(TVrXMLDelayLoadMode dataToUnload) {
    if ((dataToUnload & GetDelayLoadModeType()) != 0) {
        fNodeValue.clear();
        fLoaded = false;
    }
}

// The result points either into fNodeValue or into keep, so keep must outlive every use of the
// view, and the node must not be changed meanwhile. For a loaded node keep stays untouched.
std::u16string_view TVrXMLDOMCharacterData::ValueForWriting(String& keep) {
    if (fLoaded) {
        return fNodeValue.view();
    }
    ReloadData(kXMLLoadAll);
    keep = fNodeValue.str();
    // The node goes back to its unloaded state, so saving a large document does not leave the text
    // of each node in memory.
    fNodeValue.clear();
    fLoaded = false;
    return keep;
}

// Returns false when there is no text at the current place. The modes differ in effect: with
// dlmText the text is read and checked, without it only its place in the stream is recorded for a
// later reload.
bool TVrXMLDOMCharacterData::ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) {
    TVrXMLParser& p = Parser();
    if (reload) {
        // A reload meant for other kinds of data is a success that changes nothing.
        if ((loadMode & dlmText) == 0) {
            return true;
        }
        p.SetSPos(StreamPos());
        p.NextChar();
    }
    // Where the text ends depends on its place: in content at the end of the text, in an attribute
    // value at the quote that opened it. The attribute's fQuote must therefore be set before its
    // value is parsed.
    uint32_t stop = kXMLEndText;
    const bool inValue = fParentNode != nullptr && fParentNode->fIsAttribute;
    if (inValue) {
        const char16_t q = static_cast<TVrXMLDOMAttr*>(fParentNode)->fQuote;
        if (q == u'"') {
            stop = kXMLEndQuot;
        } else if (q == u'\'') {
            stop = kXMLEndApos;
        } else {
            throw EXMLDOMSyntax(kXMLErrAttrQuote, u"TVrXMLDOMCharacterData: invalid attribute quote");
        }
    }
    const int64_t start = p.LastPos();
    if ((loadMode & dlmText) != 0) {
        // Read into the scanner's buffer, then stored once where it stays.
        String& text = p.ScanUntil(stop);
        if (text.empty()) {
            return false;
        }
        // These steps run on a reload too, so a value read a second time comes out the same as the
        // first time.
        if (inValue) {
            // A literal tab or line end in an attribute value is a space to every parser (XML 1.0
            // section 3.3.3); only character references keep them.
            for (char16_t& c : text) {
                if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
                if (c == u'<') p.RaiseExc(u"TVrXMLDOMAttr: \"<\" in an attribute value");
            }
        } else if (GetNodeType() == TEXT_NODE && text.find(u"]]>") != String::npos) {
            p.RaiseExc(u"TVrXMLDOMText: \"]]>\" in text");
        }
        if (reload) {
            fNodeValue = text;  // dropped again after the moment it is read for
        } else {
            fNodeValue.SetInArena(text, OwnerDocument()->TextArena());
        }
        // The span covers the text alone, without the quote or markup that stopped the scan. At
        // the end of the stream the end position is taken from GetSPos instead of LastPos.
        SetStreamSpan(start, (p.sEOF() ? p.GetSPos() : p.LastPos()) - start);
        fLoaded = true;
        return true;
    }
    // Skipping does not look at the characters, so a "<" in a value or a "]]>" in text is reported
    // only when the text is really loaded.
    p.GetUntilSkip(stop);
    const int64_t len = (p.sEOF() ? p.GetSPos() : p.LastPos()) - start;
    SetStreamSpan(start, len);
    fLoaded = false;
    fNodeValue.clear();
    return len > 0;
}

void TVrXMLDOMCharacterData::InternalSaveToStream(TVrXMLCanonicalizationMethod method) {
    // Canonical XML has no text outside the document element, so line ends between top-level nodes
    // are left out; the comment and instruction writers put in their own.
    if (method != xcmNone && fParentNode != nullptr && fParentNode->GetNodeType() == DOCUMENT_NODE) {
        return;
    }
    String keep;
    NormalizaAndSaveTextToStream(this, ValueForWriting(keep), method);
}

// Picks the apostrophe rule. Only a plain form keeps an attribute's own quote character, so only
// there, and only with an apostrophe as the quote, must "it's" become "it&apos;s". Canonical
// attribute values stand in double quotes.
void NormalizaAndSaveTextToStream(TVrXMLDOMNode* node, std::u16string_view text, TVrXMLCanonicalizationMethod method) {
    const bool inValue = node->fParentNode != nullptr && node->fParentNode->fIsAttribute;
    const bool plain = method == xcmNone || method == xcmMinCanon;
    const char16_t quote = inValue ? static_cast<TVrXMLDOMAttr*>(node->fParentNode)->fQuote : u'"';
    NormalizaAndSaveTextToStream(node, text, method, inValue && plain && quote == u'\'');
}

void NormalizaAndSaveTextToStream(TVrXMLDOMNode* node, std::u16string_view text, TVrXMLCanonicalizationMethod method,
                                  bool aposQuoted) {
    TVrXMLParser& p = node->OwnerDocument()->EnsureParser();
    const bool inValue = node->fParentNode != nullptr && node->fParentNode->fIsAttribute;
    const bool plain = method == xcmNone || method == xcmMinCanon;
    static const char16_t kHex[] = u"0123456789ABCDEF";
    const char16_t* data = text.data();
    const size_t size = text.size();
    // In "a<b" the run "a" is written whole, at moves on to "<", which goes out as "&lt;", and the
    // loop's own ++at leads to "b". Every case uses continue for that reason.
    for (size_t at = 0; at < size; ++at) {
        // A run that needs no escaping goes out in one piece.
        size_t run = at;
        while (run < size) {
            const char16_t r = data[run];
            if (r < 0x20 || r == u'&' || r == u'<' || r == u'>' || r == u'"' || r == u'\'') {
                break;
            }
            ++run;
        }
        if (run != at) {
            p.Write(data + at, run - at);
            at = run;
            if (at == size) {
                break;
            }
        }
        const char16_t c = data[at];
        switch (c) {
        // A literal line end or tab in an attribute value is read back as a space, so both are
        // written as references there, in plain forms too. In content they stand as they are.
        case u'\n':
            if (inValue) {
                p.Write(u"&#xA;");
            } else {
                p.Write(c);
            }
            continue;
        case u'\t':
            if (inValue) {
                p.Write(u"&#x9;");
            } else {
                p.Write(c);
            }
            continue;
        case u'\r':
            if (plain) {
                p.Write(c);
            } else {
                p.Write(u"&#xD;");
            }
            continue;
        case u'"':
            if (inValue) {
                p.Write(u"&quot;");
            } else {
                p.Write(c);
            }
            continue;
        case u'\'':
            if (aposQuoted) {
                p.Write(u"&apos;");
            } else {
                p.Write(c);
            }
            continue;
        case u'&': p.Write(u"&amp;"); continue;
        case u'<': p.Write(u"&lt;"); continue;
        // Escaping ">" in content also keeps "]]>" out of written text, which ParseFromStream
        // would refuse. In an attribute value it needs no escape.
        case u'>':
            if (inValue) {
                p.Write(c);
            } else {
                p.Write(u"&gt;");
            }
            continue;
        default: break;
        }
        // Tab, line feed and carriage return are dealt with above. The other control characters
        // become references without a leading zero: 0x0B gives "&#xB;", 0x1F gives "&#x1F;".
        if (c < 0x20) {
            String ref = u"&#x";
            if (c >= 16) {
                ref.push_back(kHex[c >> 4]);
            }
            ref.push_back(kHex[c & 15]);
            ref.push_back(u';');
            p.Write(ref);
        } else {
            p.Write(c);
        }
    }
}

// Going through ValueForWriting gives the copy its text even if this node is unloaded, and leaves
// this node unloaded. The copy has no parent; the deep flag has no effect, as only the text is
// copied.
TVrXMLDOMNode* TVrXMLDOMText::CloneNode(bool, TVrXMLDOMDocument* aCloneOwner) {
    auto* n = new (aCloneOwner) TVrXMLDOMText(aCloneOwner);
    String keep;
    n->fNodeValue = ValueForWriting(keep);
    return n;
}

// This node keeps the first ofs characters and the new one takes the rest: "hello" split at 2
// gives "he" and "llo". With a parent the new node goes in right behind this one; without, it is
// just returned.
TVrXMLDOMText* TVrXMLDOMText::SplitText(int32_t ofs) {
    if (ofs < 0 || ofs > Length()) {
        throw EXMLDOMIndexSize(kXMLErrIndexSize, u"Text.SplitText");
    }
    TVrXMLDOMText* n = OwnerDocument()->CreateTextNode(String(fNodeValue.view().substr(static_cast<size_t>(ofs))));
    fNodeValue = fNodeValue.view().substr(0, static_cast<size_t>(ofs));
    if (fParentNode != nullptr) {
        fParentNode->InsertBefore(n, fNextSibling);
    }
    return n;
}

// ---------------------------------------------------------------------------------------------------
// Comment, CDATA, processing instruction
// ---------------------------------------------------------------------------------------------------
namespace {
// Shared frame of the comment and CDATA parsers.
bool ParseDelimited(TVrXMLDOMCharacterData* node, TVrXMLParser& p, TVrXMLDelayLoadMode loadMode, bool reload,
                    TVrXMLDelayLoadModeType kind, const char16_t* open, const char16_t* close, const char16_t* error) {
    if (reload) {
        if ((loadMode & kind) == 0) {
            return true;
        }
        p.SetSPos(node->StreamPos());
        p.NextChar();
    }
    // The span starts at the opening delimiter and ends behind the closing one, unlike that of
    // plain text. A reload relies on this, as it checks for the opening delimiter again.
    const int64_t start = reload ? node->StreamPos() : p.LastPos();
    if (!p.CheckFor(open, false)) {
        p.RaiseExc(error);
    }
    if ((loadMode & kind) != 0) {
        const String text = p.UntilString(close, false);
        if (reload) {
            node->fNodeValue = text;
        } else {
            node->fNodeValue.SetInArena(text, node->OwnerDocument()->TextArena());
        }
        node->fLoaded = true;
    } else {
        p.UntilStringSkip(close);
        node->fNodeValue.clear();
        node->fLoaded = false;
    }
    node->SetStreamSpan(start, (p.sEOF() ? p.GetSPos() : p.LastPos()) - start);
    return true;
}

// Where a top-level node stands relative to the document element: -1 before, 1 after, 0 elsewhere.
int32_t SideOfDocumentElement(const TVrXMLDOMNode* n) {
    if (n->fParentNode == nullptr || n->fParentNode->GetNodeType() != DOCUMENT_NODE) {
        return 0;
    }
    // Without a document element there are no sides, so no line end is added.
    const TVrXMLDOMElement* d = static_cast<TVrXMLDOMDocument*>(n->fParentNode)->DocumentElement();
    if (d == nullptr) {
        return 0;
    }
    return n->fRelativeIndex < d->fRelativeIndex ? -1 : 1;
}
}  // namespace

bool TVrXMLDOMComment::ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) {
    return ParseDelimited(this, Parser(), loadMode, reload, dlmComment, u"<!--", u"-->",
                          u"TVrXMLDOMComment: invalid comment signature");
}

void TVrXMLDOMComment::InternalSaveToStream(TVrXMLCanonicalizationMethod method) {
    // These methods are the canonical forms without comments. Returning here also avoids reading
    // unloaded text for nothing.
    if (method == xcmCanon || method == xcmExclCanon || method == xcmCanon_v1_1) {
        return;
    }
    TVrXMLParser& p = Parser();
    String keep;
    const std::u16string_view text = ValueForWriting(keep);
    // Canonical XML sets top-level comments apart by a line feed on the side facing the document
    // element: "<!--a--><r/><!--b-->" puts one after the first comment and one before the second.
    const int32_t side = method != xcmNone ? SideOfDocumentElement(this) : 0;
    if (side > 0) {
        p.Write(u'\n');
    }
    p.Write(u"<!--");
    p.Write(text.data(), text.size());
    p.Write(u"-->");
    if (side < 0) {
        p.Write(u'\n');
    }
}

TVrXMLDOMNode* TVrXMLDOMComment::CloneNode(bool, TVrXMLDOMDocument* aCloneOwner) {
    auto* n = new (aCloneOwner) TVrXMLDOMComment(aCloneOwner);
    String keep;
    n->fNodeValue = ValueForWriting(keep);
    return n;
}

bool TVrXMLDOMCDATASection::ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) {
    return ParseDelimited(this, Parser(), loadMode, reload, dlmCDATA, u"<![CDATA[", u"]]>",
                          u"TVrXMLDOMCDATASection: invalid CDATA signature");
}

void TVrXMLDOMCDATASection::InternalSaveToStream(TVrXMLCanonicalizationMethod method) {
    String keep;
    const std::u16string_view text = ValueForWriting(keep);
    // Plain forms keep the section. Canonical forms have no CDATA sections, so the content is
    // written as escaped text: "<![CDATA[a<b]]>" becomes "a&lt;b".
    if (method == xcmNone || method == xcmMinCanon) {
        TVrXMLParser& p = Parser();
        p.Write(u"<![CDATA[");
        p.Write(text.data(), text.size());
        p.Write(u"]]>");
        return;
    }
    NormalizaAndSaveTextToStream(this, text, method);
}

TVrXMLDOMNode* TVrXMLDOMCDATASection::CloneNode(bool, TVrXMLDOMDocument* aCloneOwner) {
    auto* n = new (aCloneOwner) TVrXMLDOMCDATASection(aCloneOwner);
    String keep;
    n->fNodeValue = ValueForWriting(keep);
    return n;
}

// The load mode is ignored: an instruction is always read in full, so its writer and CloneNode
// need no reload.
bool TVrXMLDOMProcessingInstruction::ParseFromStream(TVrXMLDelayLoadMode, bool reload) {
    TVrXMLParser& p = Parser();
    if (reload) {
        p.SetSPos(StreamPos());
        p.NextChar();
    }
    const int64_t start = reload ? StreamPos() : p.LastPos();
    if (!p.CheckFor(u"<?", false)) {
        p.RaiseExc(u"TVrXMLDOMProcessingInstruction: invalid PI signature");
    }
    // Target and data stay together in fNodeValue; fNodeName is not set here. The test below
    // refuses "xml " with its blank, while a target such as "xml-stylesheet" passes.
    fNodeValue = p.UntilString(u"?>", false);
    if (fNodeValue.size() >= 4 && fNodeValue.compare(0, 4, u"xml ") == 0) {
        p.RaiseExc(u"you can't use \"<?xml\" here");
    }
    SetStreamSpan(start, (p.sEOF() ? p.GetSPos() : p.LastPos()) - start);
    return true;
}

void TVrXMLDOMProcessingInstruction::InternalSaveToStream(TVrXMLCanonicalizationMethod method) {
    TVrXMLParser& p = Parser();
    const int32_t side = method != xcmNone ? SideOfDocumentElement(this) : 0;
    if (side > 0) {
        p.Write(u'\n');
    }
    p.Write(u"<?");
    // A factory-made instruction keeps its target apart; put it in front of its data.
    if (!fNodeName.empty() && fNodeName != u" " && fNodeValue.compare(0, fNodeName.size(), fNodeName) != 0) {
        p.Write(fNodeName);
        if (!fNodeValue.empty()) {
            p.Write(u' ');
        }
    }
    if (method == xcmNone || method == xcmMinCanon) {
        p.Write(fNodeValue);
    } else {
        // Canonical form: the target, and the data after one space with the blanks before it dropped.
        size_t t = 0;
        while (t < fNodeValue.size() && (XMLCharProps[fNodeValue[t]] & kXMLBlank) == 0) {
            ++t;
        }
        size_t d = t;
        while (d < fNodeValue.size() && (XMLCharProps[fNodeValue[d]] & kXMLBlank) != 0) {
            ++d;
        }
        p.Write(fNodeValue.substr(0, t));
        if (d < fNodeValue.size()) {
            p.Write(u' ');
            p.Write(fNodeValue.substr(d));
        }
    }
    p.Write(u"?>");
    if (side < 0) {
        p.Write(u'\n');
    }
}

TVrXMLDOMNode* TVrXMLDOMProcessingInstruction::CloneNode(bool, TVrXMLDOMDocument* aCloneOwner) {
    auto* n = new (aCloneOwner) TVrXMLDOMProcessingInstruction(aCloneOwner);
    n->fNodeName = fNodeName;
    n->fNodeValue = fNodeValue;
    return n;
}

}  // namespace vr
