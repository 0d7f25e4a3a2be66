// The character classes and the parser's scanning primitives.
#include "signing/xml/xml_parser.h"

#include <algorithm>
#include <atomic>

#include "signing/foundation/core/globals.h"
#include "signing/xml/xml_dom.h"

namespace vr {

namespace {
// Classifies characters through one shared table and feeds the parser one character at a time. The
// current character has already been read into fLast; scanners test it and then call NextChar, so
// on return it is the first character not yet consumed. Characters come from pushed pieces of
// text, the latest first, and then from the document's codec. Lookahead saves the position, reads
// on and restores it, while a detour swaps in another codec until Return.
struct CharRun {
    uint16_t lo;
    uint16_t hi;
    uint32_t word;
};
const CharRun kCharRuns[] = {
#include "signing/xml/xml_chars_table.inc"
};

uint32_t* gCharProps = nullptr;
std::atomic<bool> gCharPropsBuilt{false};
}  // namespace

// Null until BuildXMLCharProps has run; afterwards the same table as gCharProps.
const uint32_t* XMLCharProps = nullptr;

// The first check avoids the lock once the table exists; the second, under the lock, stops two
// threads that both missed it from each building one.
void BuildXMLCharProps() {
    if (gCharPropsBuilt.load(std::memory_order_acquire)) {
        return;
    }
    GlobalLockGuard guard;
    if (gCharPropsBuilt.load(std::memory_order_relaxed)) {
        return;
    }
    struct Table {
        // One word for each UTF-16 unit, so no index can fall outside. Zero-filled: a character in
        // no run belongs to no class.
        uint32_t words[65536] = {};
    };
    auto* t = new Table;
    for (const CharRun& r : kCharRuns) {
        // The counter is wider than 16 bits so that a run ending at 0xFFFF can finish instead of
        // wrapping to 0.
        for (uint32_t c = r.lo; c <= r.hi; ++c) {
            t->words[c] = r.word;
        }
    }
    RegisterGlobalObject(t);
    gCharProps = t->words;
    XMLCharProps = gCharProps;
    // Stored last with release order: a thread that sees true also sees the filled table and both
    // pointers.
    gCharPropsBuilt.store(true, std::memory_order_release);
}

namespace {
// Does not build the table, so it must exist already; the parser's constructor and the predicates
// below see to that.
inline uint32_t Props(char16_t c) { return gCharProps[c]; }
}  // namespace

bool isXMLblank(char16_t c) {
    BuildXMLCharProps();
    return (Props(c) & 0x1) != 0;
}
bool isXMLIdeographic(char16_t c) {
    BuildXMLCharProps();
    return (Props(c) & 0x2) != 0;
}
bool isXMLBaseChar(char16_t c) {
    BuildXMLCharProps();
    return (Props(c) & 0x4) != 0;
}
bool isXMLCombining(char16_t c) {
    BuildXMLCharProps();
    return (Props(c) & 0x8) != 0;
}
bool isXMLDigit(char16_t c) {
    BuildXMLCharProps();
    return (Props(c) & 0x10) != 0;
}
bool isXMLExtender(char16_t c) {
    BuildXMLCharProps();
    return (Props(c) & 0x20) != 0;
}
bool isXMLnmtok1(char16_t c) {
    BuildXMLCharProps();
    return (Props(c) & 0x100) != 0;
}
bool isletter(char16_t c) {
    BuildXMLCharProps();
    return (Props(c) & 0x4000) != 0;
}

// The index is the key given to CheckForMulti, so entries can't be moved without changing the
// callers' keys. For example, 12 is IDREFS, 13 is IDREF and 14 is ID.
const char16_t* const XMLTokens[48] = {
    u"=",         u"'",          u"\"",        u"&",         u"<",      u"/>",    u">",        u"</",
    u"<?",        u"<![CDATA[",  u"<!--",      u"CDATA",     u"IDREFS", u"IDREF", u"ID",       u"ENTITY",
    u"ENTITIES",  u"NMTOKENS",   u"NMTOKEN",   u"NOTATION",  u"(",      u")",     u"%",        u"+",
    u"*",         u"?",          u"#REQUIRED", u"#IMPLIED",  u"#FIXED", u"EMPTY", u"ANY",      u"#PCDATA",
    u")*",        u"SYSTEM",     u"PUBLIC",    u"<!DOCTYPE", u"NDATA",  u"[",     u"]>",       u"<!ENTITY",
    u"<!ELEMENT", u"<!NOTATION", u"<!ATTLIST", u"<?xml",     u"#",      u"x",     u"encoding", u"standalone"};

// Splits at the first colon: a:b:c gives the prefix a and the local name b:c. A leading colon does
// not count, so :x has no prefix and keeps its whole name as the local name.
String nsGetPrefix(const String& name) {
    const size_t colon = name.find(u':');
    return colon == String::npos || colon == 0 ? String() : name.substr(0, colon);
}

String nsGetLocalName(const String& name) {
    const size_t colon = name.find(u':');
    return colon == String::npos || colon == 0 ? name : name.substr(colon + 1);
}

// ---------------------------------------------------------------------------------------------------
TVrXMLParser::TVrXMLParser(TVrXMLDOMDocument* aDoc, bool doInitStream, const String& defaultEncoding, bool normNEL)
    : FNormalizeNEL(normNEL), fDoc(aDoc) {
    BuildXMLCharProps();
    fDocEnc = aDoc->fEnc.get();
    if (doInitStream) {
        InitStream(defaultEncoding);
    }
}

void TVrXMLParser::InitStream(const String& defaultEncoding) {
    TVrXMLCodec* old = fDoc->fEnc.get();
    std::unique_ptr<TVrXMLCodec> detected = TVrXMLCodec::Detect(old->GetStream(), defaultEncoding);
    // Taken before the stream changes hands and set again afterwards, so reading starts where
    // detection left off.
    const int64_t pos = detected->GetSPos();
    old->MigrateTo(*detected);
    detected->SetSPos(pos);
    // This assignment destroys the codec that old points to, so fDocEnc must be pointed at the new
    // one before the next read.
    fDoc->fEnc = std::move(detected);
    fDocEnc = fDoc->fEnc.get();
    fExhausted = false;
    // Loads the first character, which the scanners expect to find in fLast. A stream with none is
    // rejected here.
    NextChar();
    if (fExhausted) {
        throw EVrXMLEncodingError(kXMLErrEndOfData, u"TVrXMLCodec: unexpected end of file or invalid stream position");
    }
}

bool TVrXMLParser::sEOF() { return fExhausted; }

int64_t TVrXMLParser::GetSPos() { return fDocEnc != nullptr ? fDocEnc->GetSPos() : 0; }

// Moves the position only; fLast keeps the former character until NextChar is called.
void TVrXMLParser::SetSPos(int64_t value) {
    if (fDocEnc != nullptr) {
        fDocEnc->SetSPos(value);
    }
    fExhausted = false;
}

void TVrXMLParser::NextCharGeneral() {
    // The latest piece is read first. Finished pieces stay in the list, so indexes remain valid
    // and RestoreState can rewind them.
    for (size_t i = FPushedList.size(); i-- > 0;) {
        TPushedData& p = FPushedList[i];
        // Recorded even for a finished piece, so that SaveState can note where each piece stood
        // before the current character.
        p.LastPos = p.Pos;
        if (p.Pos < static_cast<int32_t>(p.Data.size())) {
            fLast = p.Data[static_cast<size_t>(p.Pos++)];
            fCurPiece = static_cast<int32_t>(i);
            return;
        }
    }
    // -1 marks a character that came from the stream, not from a piece.
    fCurPiece = -1;
    if (!fDocEnc->NextCharInWindow(fLastPos, fLast)) {
        fLastPos = fDocEnc->GetSPos();
        if (fDocEnc->GetSEOF()) {
            fExhausted = true;
            fLast = 0;
            return;
        }
        fLast = fDocEnc->NextChar();
    }
    // Only stream characters get here: text from pushed pieces has returned above and keeps its
    // carriage returns.
    if (fLast == u'\r' && FNormalizeNEL) {
        NormalizeCR();
    }
}

// Turns CR LF, or a CR alone, into one LF. If the character after the CR is not LF, the stream
// steps back so that it is read next.
void TVrXMLParser::NormalizeCR() {
    if (!fDocEnc->GetSEOF()) {
        const int64_t pos = fDocEnc->GetSPos();
        if (fDocEnc->NextChar() != u'\n') {
            fDocEnc->SetSPos(pos);
        }
    }
    fLast = u'\n';
}

bool TVrXMLParser::PushData(const String& data, const String& marker) { return PushData(data, marker, -1); }

// Inserts text before the current character. With X current and the data hi, the parser next sees
// h, i and X. Returns false and changes nothing if a piece still being read bears the same marker,
// which stops a text from including itself without end.
bool TVrXMLParser::PushData(const String& data, const String& marker, int32_t referencePiece) {
    // Counts the pieces to keep: everything up to the last one with unread text, since the pieces
    // below it are still open.
    size_t active = 0;
    for (size_t i = 0; i < FPushedList.size(); ++i) {
        if (FPushedList[i].Pos < static_cast<int32_t>(FPushedList[i].Data.size())) {
            active = i + 1;
        }
    }
    // The piece of the current character, and the piece the reference began in, are still being read.
    if (fCurPiece >= 0 && static_cast<size_t>(fCurPiece) + 1 > active) {
        active = static_cast<size_t>(fCurPiece) + 1;
    }
    if (referencePiece >= 0 && static_cast<size_t>(referencePiece) + 1 > active) {
        active = std::min(FPushedList.size(), static_cast<size_t>(referencePiece) + 1);
    }
    if (!marker.empty()) {
        for (size_t i = 0; i < active; ++i) {
            if (FPushedList[i].Marker == marker) {
                return false;
            }
        }
    }
    // The budget counts UTF-16 units over all pushes and is not given back when a piece ends, so
    // many small nested expansions are bounded as well as one large one.
    fPushBudget -= static_cast<int64_t>(data.size());
    if (fPushBudget < 0) {
        RaiseExc(u"entity expansion limit exceeded");
    }
    const int32_t cur = fCurPiece;
    // Drops finished pieces above the open ones. The current piece lies below active, so cur stays
    // a valid index.
    FPushedList.resize(active);
    FPushedList.push_back(TPushedData{data, marker, 0, 0, 0});
    // The current character is read again after the inserted text.
    if (cur < 0) {
        if (!fExhausted) {
            fDocEnc->SetSPos(fLastPos);
        }
    } else if (FPushedList[static_cast<size_t>(cur)].Pos > 0) {
        // Pos already points past the current character; one step back makes it come again after
        // the inserted text.
        --FPushedList[static_cast<size_t>(cur)].Pos;
    }
    fExhausted = false;
    NextChar();
    return true;
}

// Sets the whole reading state aside and starts codec from its beginning, with no pushed pieces.
// The push budget is not saved, so text pushed during the detour counts against the same limit.
// The codec must live until Return.
TVrXMLParser::TDetour TVrXMLParser::Detour(TVrXMLCodec* codec) {
    TDetour saved;
    saved.enc = fDocEnc;
    saved.last = fLast;
    saved.lastPos = fLastPos;
    saved.exhausted = fExhausted;
    saved.curPiece = fCurPiece;
    saved.pushed = std::move(FPushedList);
    FPushedList.clear();
    fDocEnc = codec;
    fCurPiece = -1;
    SetSPos(0);
    NextChar();
    return saved;
}

// Needs no seek or NextChar: the earlier codec is expected where the detour left it, and the
// current character comes back from the saved copy.
void TVrXMLParser::Return(TDetour& saved) {
    fDocEnc = saved.enc;
    fLast = saved.last;
    fLastPos = saved.lastPos;
    fExhausted = saved.exhausted;
    fCurPiece = saved.curPiece;
    FPushedList = std::move(saved.pushed);
}

bool TVrXMLParser::SkipBlank() {
    bool skipped = false;
    while (!fExhausted && (Props(fLast) & kXMLBlank) != 0) {
        skipped = true;
        NextChar();
    }
    return skipped;
}

void TVrXMLParser::ExpectBlank() {
    if (!SkipBlank()) {
        RaiseExc(u"blanks expected");
    }
}

// Stores the position of the current character, not the one after it. Each piece has a single
// StoredPos, so saves don't nest: a second save overwrites the piece positions of the first.
void TVrXMLParser::SaveState(int64_t& pos) {
    pos = fLastPos;
    for (TPushedData& p : FPushedList) {
        p.StoredPos = p.LastPos;
    }
}

void TVrXMLParser::RestoreState(int64_t pos) {
    fDocEnc->SetSPos(pos);
    for (TPushedData& p : FPushedList) {
        p.Pos = p.StoredPos;
    }
    fExhausted = false;
    // Reads the saved current character again, leaving fLast and the positions as they were at
    // SaveState.
    NextChar();
}

// With recall it only looks ahead: the position is restored even on a match. Without it a match is
// consumed, and a mismatch always restores.
bool TVrXMLParser::CheckFor(const String& aArg, bool recall) {
    if (aArg.empty() || fExhausted) {
        return false;
    }
    int64_t saved = 0;
    const bool wasExhausted = fExhausted;
    SaveState(saved);
    bool result = true;
    for (size_t i = 0; i < aArg.size(); ++i) {
        if (fExhausted || aArg[i] != fLast) {
            result = false;
            break;
        }
        NextChar();
    }
    if (result && !recall) {
        return true;
    }
    RestoreState(saved);
    fExhausted = wasExhausted;
    return result;
}

// Returns the key of the longest candidate that matches at the current character, or -1. The order
// of the candidates does not matter.
int32_t TVrXMLParser::CheckForMulti(std::initializer_list<int32_t> expect, bool recall) {
    if (fExhausted) {
        return -1;
    }
    int64_t saved = 0;
    SaveState(saved);
    // At most 31 candidates, the live ones as bits of one mask; no allocation on this path.
    const int32_t* keys = expect.begin();
    // The cap keeps the shift that builds the mask below 32 bits; candidates after the 31st are
    // not looked at.
    const size_t count = std::min<size_t>(expect.size(), 31);
    // Most calls are decided by the current character and the next (text, or "<" before a name):
    // those are answered without stepping on and back.
    {
        bool single = false;
        bool second = false;
        char16_t next = 0;
        bool peeked = false;
        bool first = false;
        for (size_t k = 0; k < count; ++k) {
            const char16_t* kw = XMLTokens[keys[k]];
            if (kw[0] != fLast) {
                continue;
            }
            first = true;
            if (kw[1] == 0) {
                single = true;
                break;
            }
            if (!peeked) {
                peeked = true;
                if (!PeekNext(next)) {
                    single = true;  // not at hand: the general road decides
                    break;
                }
            }
            second = second || kw[1] == next;
        }
        // No candidate agrees with the characters at hand, so nothing has been read and nothing
        // needs restoring.
        if (!first || (!single && !second)) {
            return -1;
        }
    }
    // One set bit for each candidate: three candidates give binary 111.
    uint32_t alive = (1u << count) - 1;
    int32_t result = -1;
    size_t resultLen = 0;
    // i is the length being tested; a candidate stays alive while its first i characters match.
    for (size_t i = 1;; ++i) {
        bool matched = false;
        for (size_t k = 0; k < count; ++k) {
            if ((alive & (1u << k)) == 0) {
                continue;
            }
            const char16_t* kw = XMLTokens[keys[k]];
            const size_t len = std::char_traits<char16_t>::length(kw);
            if (len < i || fExhausted || kw[i - 1] != fLast) {
                alive &= ~(1u << k);
                continue;
            }
            matched = true;
            if (len == i) {
                // A longer match replaces a shorter one. With ID, IDREF and IDREFS on the input
                // IDREF followed by a blank, the result is ID at i = 2, IDREF at i = 5, and IDREFS
                // drops out at i = 6.
                result = keys[k];
                resultLen = i;
                alive &= ~(1u << k);
            }
        }
        if (!matched || alive == 0) {
            break;
        }
        NextChar();
        if (fExhausted) {
            break;
        }
    }
    // The scan may have run past the best match while trying a longer one, so it goes back to the
    // start and then steps over exactly resultLen characters.
    RestoreState(saved);
    if (recall || result < 0) {
        return result;
    }
    for (size_t i = 0; i < resultLen; ++i) {
        NextChar();
    }
    return result;
}

void TVrXMLParser::ExpectString(const String& aArg) {
    if (!CheckFor(aArg, false)) {
        RaiseExc(u"got unexpected string instead of '" + aArg + u"'");
    }
}

// Returns the text before the terminator, which is consumed unless leaveString is set. If the
// input ends first, the position goes back to the start and the text read up to the end is
// returned.
String TVrXMLParser::UntilString(const String& aArg, bool leaveString) {
    String result;
    int64_t saved = 0;
    SaveState(saved);
    std::vector<int64_t> recent;  // stream positions of the characters of a possible terminator
    const size_t n = aArg.size();
    while (!fExhausted) {
        result.push_back(fLast);
        recent.push_back(fLastPos);
        if (recent.size() > n) {
            recent.erase(recent.begin());
        }
        if (result.size() >= n && result.compare(result.size() - n, n, aArg) == 0) {
            // Cuts off the terminator: ab--> with the terminator --> holds five characters and is
            // cut to two.
            result.resize(result.size() - n);
            if (leaveString) {
                // recent holds the last n positions, so its front is where the terminator begins.
                fDocEnc->SetSPos(recent.front());
                fExhausted = false;
                NextChar();
            } else {
                NextChar();
            }
            return result;
        }
        NextChar();
    }
    RestoreState(saved);
    return result;
}

// Keeps only the last n characters, so skipping a long stretch does not store it. Success leaves
// the first character after the terminator current; failure restores the start.
bool TVrXMLParser::UntilStringSkip(const String& aArg) {
    int64_t saved = 0;
    SaveState(saved);
    const size_t n = aArg.size();
    String window;
    while (!fExhausted) {
        window.push_back(fLast);
        if (window.size() > n) {
            window.erase(window.begin());
        }
        NextChar();
        if (window == aArg) {
            return true;
        }
    }
    RestoreState(saved);
    return false;
}

// The result refers to fScratch, which the next scan overwrites; GetWhile and GetUntil return
// copies.
const String& TVrXMLParser::Collect(uint32_t mask, bool want) {
    fScratch.clear();
    while (!fExhausted && ((Props(fLast) & mask) != 0) == want) {
        fScratch.push_back(fLast);
        // The order matters: the current character is stored first, then the run that follows it,
        // and NextChar loads the first character beyond the run.
        TakeRun(mask, want);
        NextChar();
    }
    return fScratch;
}

void TVrXMLParser::TakeRun(uint32_t mask, bool want) {
    // The rest of a run straight from the decoded window, not a character at a time.
    if (FPushedList.empty()) {
        // Reached only with an empty list: even a finished piece turns the shortcut off, and
        // characters then come singly through NextChar.
        const char16_t* run = nullptr;
        const size_t n = fDocEnc->TakeRun(gCharProps, mask, want, run);
        if (n > 0) {
            fScratch.append(run, n);
        }
    }
}

String TVrXMLParser::GetWhile(uint32_t mask) { return Collect(mask, true); }

String TVrXMLParser::GetUntil(uint32_t mask) { return Collect(mask, false); }

void TVrXMLParser::GetUntilSkip(uint32_t mask) {
    while (!fExhausted && (Props(fLast) & mask) == 0) {
        NextChar();
    }
}

String TVrXMLParser::GetWhile(TVrXMLValidationFunc f) {
    String result;
    while (!fExhausted && f(fLast)) {
        result.push_back(fLast);
        NextChar();
    }
    return result;
}

String TVrXMLParser::GetUntil(TVrXMLValidationFunc f) {
    String result;
    while (!fExhausted && !f(fLast)) {
        result.push_back(fLast);
        NextChar();
    }
    return result;
}

// The first character must be of the stricter class kXMLName1, the others of kXMLName. The name is
// left in fScratch; on false nothing has been consumed.
bool TVrXMLParser::ScanNMtok() {
    fScratch.clear();
    if (fExhausted || (Props(fLast) & kXMLName1) == 0) {
        return false;
    }
    fScratch.push_back(fLast);
    NextChar();
    while (!fExhausted && (Props(fLast) & kXMLName) != 0) {
        fScratch.push_back(fLast);
        TakeRun(kXMLName, true);
        NextChar();
    }
    return true;
}

// aArg keeps its former value when no name is found.
bool TVrXMLParser::GetNMtok(String& aArg) {
    if (!ScanNMtok()) {
        return false;
    }
    aArg = fScratch;
    return true;
}

void TVrXMLParser::RaiseExc(const String& aMsg) {
    const int64_t pos = GetSPos();
    static const char16_t kHex[] = u"0123456789ABCDEF";
    String hex;
    uint64_t v = static_cast<uint64_t>(pos);
    // Takes the lowest four bits each time and puts the digit in front: 300 gives C, 2, 1 and so
    // 12C. The loop runs at least once, so position 0 prints as 0.
    do {
        hex.insert(hex.begin(), kHex[v & 15]);
        v >>= 4;
    } while (v != 0);
    std::string dec = std::to_string(pos);
    // The message holds the full position, while the number in the exception keeps only its low 32
    // bits.
    throw EXMLDOMSyntax(
        kXMLErrParse, static_cast<int32_t>(pos & 0xFFFFFFFF),
        u"XML parse error at position " + String(dec.begin(), dec.end()) + u" (0x" + hex + u"): " + aMsg);
}

// The length goes along with the text, so a zero character inside it does not end the output.
void TVrXMLParser::Write(const String& aArg) { Out()->WriteUnits(aArg.data(), aArg.size()); }

void TVrXMLParser::Write(const char16_t* s, size_t n) { Out()->WriteUnits(s, n); }

void TVrXMLParser::Write(char16_t c) { Out()->WriteChar(c); }

}  // namespace vr
