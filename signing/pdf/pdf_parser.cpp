// The tokenizer and object parser: one object (or structural marker) per call, keeping the white space
// around every token so that unchanged objects are written back as they were read.
#include <algorithm>
#include <cstring>
#include <string>

#include "signing/pdf/pdf_file.h"
#include "signing/pdf/pdf_lexer.h"

namespace vr {

namespace {
[[noreturn]] void ParseFail(int32_t n, const char16_t* msg) { throw EVrPDFParseError(kPDFErrorBase + n, msg); }
// The length is compared first, so a longer token that merely starts with the keyword, such as
// "objx", does not match.
bool IsKeyword(const ByteArray& a, const char* k) {
    size_t n = std::strlen(k);
    return a.size() == n && std::memcmp(a.data(), k, n) == 0;
}
// Takes 1 to 18 digits and nothing else. The largest such number is below 10^18 and fits int64_t,
// so the sum cannot overflow. "0012" gives 12; an empty token, "+5" or 19 digits give false, and v
// must then not be used.
bool ParseNonNegInt64(const ByteArray& a, int64_t& v) {
    if (a.empty() || a.size() > 18) return false;
    v = 0;
    for (uint8_t c : a) {
        if (!isdigit_pdf(c)) return false;
        v = v * 10 + (c - '0');
    }
    return true;
}
}  // namespace

// A recursive reader over one lexer. L.cur is the byte last read and L.pos is one past it, so
// L.pos - 1 is the offset of L.cur. Read1Obj begins with L.Next() and ends by putting back the
// first byte it did not use. ReadIndirect, ReadStream and ReadXref are entered with L.cur already
// on the byte after their keyword. Numbers come out singly, and ReadObjs joins them into
// references and indirect objects.
class PdfParser {
public:
    // The file, the lexer and the loader are held by reference and must outlive the parser.
    PdfParser(TVrPDFFile& f, PdfLexer& l, const PdfReferenceLoader& load) : F(f), L(l), Load(load) {
        tok_.reserve(64);
        ws_.reserve(16);
    }

    TVrPDFObject* Read1Obj();
    void ReadObjs(TVrPDFArray* container, int kind);

private:
    // Appends without clearing out, so several runs can be gathered in one buffer, as ReadXref
    // does. It stops with L.cur on the first byte that fails cls, or at the end of input.
    template <class Pred>
    void GetWhile(Pred cls, ByteArray& out) {
        while (!L.eof && cls(L.cur)) {
            out.push_back(L.cur);
            if (!L.Next()) break;
        }
    }
    template <class Pred>
    void SkipWhile(Pred cls) {
        while (!L.eof && cls(L.cur)) {
            if (!L.Next()) break;
        }
    }
    // Counts open arrays, dictionaries and indirect objects together, so that a long run of "["
    // ends in a parse error instead of using up the call stack.
    void Enter() {
        if (++L.depth > kPDFMaxNestingDepth) {
            throw EVrPDFParseError(kPDFErrorBase + 0xD, sPDFNestingTooDeep);
        }
    }
    void Leave() { --L.depth; }
    // Scratch buffers for a token and the white space after it, reused from token to token (a token is
    // copied into its object before the next one is read).
    ByteArray& Tok() {
        tok_.clear();
        return tok_;
    }
    const ByteArray& Spaces() {
        ws_.clear();
        GetWhile(cndSps, ws_);
        return ws_;
    }
    // A dictionary key read straight into key and ws, as Read1Obj would read the name and its white
    // space, but without making an object; false (nothing consumed) when no name comes next.
    bool ReadKey(std::string& key, TPDFBytes& ws);

    ByteArray GetString();
    bool StringPass(bool cutAtEol, ByteArray& buf);
    TVrPDFObject* ReadArray(const ByteArray& before);
    TVrPDFObject* ReadDict(const ByteArray& before);
    TVrPDFObject* ReadIndirect();
    TVrPDFStream* ReadStream(TVrPDFDictionary* dict, int64_t kwStart);
    int64_t SearchForEndStream(int64_t offset, int64_t minLen, int64_t maxLen);
    TVrPDFObject* ReadXref(bool withTable);
    bool LooksLikeObjHeader(int64_t p);
    bool EndobjFollows(int64_t p, int64_t* after);
    ByteArray NewLine() const { return F.pdf_eol(); }

    TVrPDFFile& F;
    PdfLexer& L;
    const PdfReferenceLoader& Load;
    ByteArray tok_;
    ByteArray ws_;
};

bool PdfParser::ReadKey(std::string& key, TPDFBytes& ws) {
    // The lexer state is saved because the white space has to be skipped before it is known
    // whether a name follows. When none does, ReadObjs reads the same bytes again through
    // Read1Obj, which deals with comments, ">>" and errors.
    const int64_t pos = L.pos;
    const uint8_t cur = L.cur;
    const bool eof = L.eof;
    if (L.pos >= L.size) return false;
    L.Next();
    SkipWhile(cndSps);
    // A "/" that is the very last byte also counts as no name here; Read1Obj then reports the
    // unexpected end.
    if (L.eof || L.cur != '/' || L.pos >= L.size) {
        L.pos = pos;
        L.cur = cur;
        L.eof = eof;
        return false;
    }
    ByteArray& d = Tok();
    d.push_back('/');
    L.Next();
    GetWhile(cndNsps, d);
    TVrPDFName::DecodeName(d.data(), d.size(), key);
    ws = Spaces();
    if (!L.eof) L.Back();
    return true;
}

// Returns null when nothing but white space is left and throws on malformed input. "]", ">>" and
// "endobj" come back as marker objects, and the caller decides whether one is allowed at that
// place. "12 0 R" takes three calls.
TVrPDFObject* PdfParser::Read1Obj() {
    if (L.pos >= L.size) return nullptr;
    L.Next();
    SkipWhile(cndSps);
    if (L.eof) return nullptr;
    int64_t start = L.pos - 1;
    TVrPDFObject* obj = nullptr;
    uint8_t c = L.cur;
    switch (c) {
    case '/': {
        ByteArray& d = Tok();
        d.push_back('/');
        if (!L.Next()) ParseFail(0xF, sPDFUnexpectedEOF);
        GetWhile(cndNsps, d);
        auto* n = new TVrPDFName(&F);
        n->SetData(d);
        n->SetAfter(Spaces());
        obj = n;
        break;
    }
    // The comment's own line end belongs to its data, with CR LF taken as a pair; the white space
    // after that is kept apart. A comment may end the input without a line end, but a lone "%"
    // there is an error.
    case '%': {
        ByteArray d;
        GetWhile(cndNeol, d);
        if (L.eof && d.size() == 1) ParseFail(0xF, sPDFUnexpectedEOF);
        if (!L.eof) {
            uint8_t eol = L.cur;
            d.push_back(eol);
            L.Next();
            if (eol == '\r' && !L.eof && L.cur == '\n') {
                d.push_back('\n');
                L.Next();
            }
        }
        auto* cm = new TVrPDFComment(&F);
        cm->SetData(d);
        ByteArray sp;
        GetWhile(cndSps, sp);
        cm->SetAfter(sp);
        obj = cm;
        break;
    }
    // The token is taken as it stands up to the next white space or delimiter, with no check of
    // its digits here; ReadObjs later asks IsIntNumber whether it may be part of a reference.
    case '+':
    case '-':
    case '.':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
        ByteArray& d = Tok();
        GetWhile(cndNsps, d);
        auto* r = new TVrPDFReal(&F);
        r->SetData(d);
        r->SetAfter(Spaces());
        obj = r;
        break;
    }
    case '(': {
        ByteArray d = GetString();
        auto* s = new TVrPDFString(&F);
        s->SetData(d);
        ByteArray sp;
        GetWhile(cndSps, sp);
        s->SetAfter(sp);
        obj = s;
        break;
    }
    case '<': {
        if (!L.Next()) ParseFail(0xF, sPDFUnexpectedEOF);
        if (L.cur == '<') {
            // White space after "<<" is kept with the dictionary. The byte behind it goes back
            // because ReadObjs starts each read with L.Next().
            ByteArray before;
            if (L.Next()) GetWhile(cndSps, before);
            if (!L.eof) L.Back();
            obj = ReadDict(before);
            break;
        }
        // Hex digits are kept and other bytes before ">" are dropped, so "<48 65>" is stored as
        // "<4865>".
        ByteArray d{'<'};
        while (!L.eof && L.cur != '>') {
            if (ishex(L.cur)) d.push_back(L.cur);
            L.Next();
        }
        if (L.eof) ParseFail(0xF, sPDFUnexpectedEOF);
        d.push_back('>');
        L.Next();
        auto* s = new TVrPDFString(&F);
        s->SetData(d);
        ByteArray sp;
        GetWhile(cndSps, sp);
        s->SetAfter(sp);
        obj = s;
        break;
    }
    case '[': {
        ByteArray before;
        if (!L.Next()) ParseFail(0xF, sPDFUnexpectedEOF);
        GetWhile(cndSps, before);
        if (!L.eof) L.Back();
        obj = ReadArray(before);
        break;
    }
    case ']':
        // Steps past the bracket to balance the L.Back() at the end of this method. White space
        // after the bracket is left for ReadArray, which stores it with the array.
        L.Next();
        obj = new TPDFEndA(&F);
        break;
    case '>':
        if (!L.Next()) ParseFail(0xF, sPDFUnexpectedEOF);
        if (L.cur != '>') ParseFail(0xD, sPDFBadObject);
        L.Next();
        obj = new TPDFEndD(&F);
        break;
    default: {
        ByteArray& kw = Tok();
        GetWhile(cndNsps, kw);
        // The object and generation numbers were returned by earlier calls, so the result carries
        // placeholder numbers until ReadObjs sets them.
        if (IsKeyword(kw, "obj")) {
            obj = ReadIndirect();
        } else if (IsKeyword(kw, "R") || IsKeyword(kw, "null") || IsKeyword(kw, "true") || IsKeyword(kw, "false")) {
            TVrPDFObject* o;
            // The whole word has been matched above, so the first letter is enough to choose the
            // class; "true" and "false" share one.
            if (kw[0] == 'R') {
                o = new TVrPDFRef(&F);
            } else if (kw[0] == 'n') {
                o = new TVrPDFNull(&F);
            } else {
                o = new TVrPDFBoolean(&F);
            }
            o->SetRawData(kw);
            o->SetAfter(Spaces());
            obj = o;
        } else if (IsKeyword(kw, "xref")) {
            obj = ReadXref(true);
        } else if (IsKeyword(kw, "trailer")) {
            obj = ReadXref(false);
        } else if (IsKeyword(kw, "endobj")) {
            obj = new TPDFEndObj(&F);
        } else {
            throw EVrPDFParseError(kPDFErrorBase + 0x10, static_cast<int32_t>(L.pos & 0xFFFFFFFF), sPDFUnexpectedChar);
        }
    }
    }
    // L.cur is now the first byte not used by this object. Without putting it back, the next
    // call's L.Next() would skip it.
    if (!L.eof) L.Back();
    obj->SetOrigOffset(start);
    if (obj->Kind() != TPDFKind::Stream) obj->SetSizeField(static_cast<int64_t>(obj->RawData().size()));
    return obj;
}

// One pass over a literal string from its "(". With cutAtEol the pass stops at the first line end and
// closes every open level (the repair for a string that runs away over following objects).
bool PdfParser::StringPass(bool cutAtEol, ByteArray& buf) {
    buf.clear();
    int depth = 0;
    bool esc = false;
    while (true) {
        uint8_t c = L.cur;
        if (cutAtEol && (c == '\r' || c == '\n')) {
            // A backslash right before the line end makes the cut fail, as the closing parentheses
            // would follow an open escape.
            if (esc) return false;
            // "(abc(d" cut at a line end becomes "(abc(d))". The line end is not consumed and so
            // counts as white space after the string.
            for (; depth > 0; --depth)
                buf.push_back(')');
            return true;
        }
        bool complete = false;
        if (!esc && c == '\\') {
            esc = true;
        } else if (!esc && c == '(') {
            ++depth;
        } else if (!esc && c == ')') {
            // Tests the depth before this parenthesis is taken off. In "(a(b)c)" the first ")"
            // sees 2 and the pass goes on; the second sees 1 and ends the string. The return waits
            // until the byte is stored and the lexer has moved past it.
            complete = depth <= 1;
            --depth;
        } else {
            // Escaped parentheses and backslashes come here too, so they change no level: "(\))"
            // is one complete string.
            esc = false;
        }
        buf.push_back(c);
        // At the end of input the string counts as whole only if this last byte closed its
        // outermost level.
        if (!L.Next()) return complete && !esc && depth <= 0;
        if (complete) return true;
    }
}

ByteArray PdfParser::GetString() {
    int64_t open = L.pos - 1;
    ByteArray buf;
    bool ok = StringPass(false, buf);
    if (ok && !L.eof) {
        // A runaway string: ">>" and then a complete "endobj" swallowed by it.
        std::string_view v(reinterpret_cast<const char*>(buf.data()), buf.size());
        size_t dd = v.find(">>");
        // The order matters: ">>" alone, or "endobj" standing before it, leaves the string as it
        // was read. Otherwise the string is read again from its opening parenthesis and cut at the
        // first line end.
        if (dd != std::string_view::npos && v.find("endobj", dd + 2) != std::string_view::npos) {
            L.Seek(open);
            L.Next();
            ok = StringPass(true, buf);
            if (ok) F.FPromptReassemble = true;
        }
    }
    if (!ok) ParseFail(0x11, sPDFIllegalString);
    return buf;
}

TVrPDFObject* PdfParser::ReadArray(const ByteArray& before) {
    Enter();
    auto* a = new TVrPDFArray(&F);
    a->SetBefore(before);
    ReadObjs(a, 1);
    // ReadObjs has consumed the "]", and Spaces starts from L.cur, so the byte after the bracket
    // must be loaded first.
    if (L.Next()) a->SetAfter(Spaces());
    // Nested arrays and dictionaries have been through this step already, since they were read
    // inside ReadObjs.
    if (!F.ValuesOnly) a->RenderShallow();
    Leave();
    return a;
}

TVrPDFObject* PdfParser::ReadDict(const ByteArray& before) {
    Enter();
    auto* d = new TVrPDFDictionary(&F);
    d->SetBefore(before);
    ReadObjs(d, 2);
    if (L.Next()) d->SetAfter(Spaces());
    if (!F.ValuesOnly) d->RenderShallow();
    Leave();
    return d;
}

// Fills container up to its end marker or the end of input. Kind 2 promises that container is a
// TVrPDFDictionary, for it is cast without a check. The end marker of the other kind is a parse
// error.
void PdfParser::ReadObjs(TVrPDFArray* container, int kind) {
    auto* dict = kind == 2 ? static_cast<TVrPDFDictionary*>(container) : nullptr;
    // Integers are held back here because two of them may turn out to belong to a following "R" or
    // "obj".
    TVrPDFObject* pend[2] = {nullptr, nullptr};
    int np = 0;
    bool keyPending = false;
    std::string key;
    TPDFBytes keyWs;
    // In a dictionary the object becomes the value of the key read last, together with the white
    // space that stood between them; clearing keyPending makes the loop expect a key next.
    auto addObj = [&](TVrPDFObject* o) {
        if (dict) {
            o->SetBetween(keyWs);
            dict->Add(std::string_view(key), o);
            keyPending = false;
        } else {
            container->Add(o);
        }
    };
    // Settles held integers once it is clear that no reference or indirect object takes them. In
    // an array they become items. In a dictionary one is the value of the pending key, while two,
    // as in "/K 1 2", are an error.
    auto cleanUp = [&] {
        if (np == 1) {
            addObj(pend[0]);
        } else if (np == 2) {
            if (dict) ParseFail(0xD, sPDFBadObject);
            addObj(pend[0]);
            addObj(pend[1]);
        }
        np = 0;
    };
    while (L.pos <= L.size) {
        if (dict && !keyPending && np == 0 && ReadKey(key, keyWs)) {
            keyPending = true;
            continue;
        }
        TVrPDFObject* o = Read1Obj();
        if (!o) break;
        TPDFKind kind = o->Kind();
        // Skipped before the held integers are looked at, so a comment between the numbers of a
        // reference does not break it.
        if (kind == TPDFKind::Comment) continue;
        if (kind == TPDFKind::EndA) {
            if (dict) ParseFail(0xD, sPDFBadObject);
            F.DiscardRecent(o);
            break;
        }
        if (kind == TPDFKind::EndD) {
            if (!dict) ParseFail(0xD, sPDFBadObject);
            F.DiscardRecent(o);
            break;
        }
        bool isInt = IsIntNumber(o);
        auto* ind = kind == TPDFKind::Indirect ? static_cast<TVrPDFIndirect*>(o) : nullptr;
        auto* ref = kind == TPDFKind::Ref ? static_cast<TVrPDFRef*>(o) : nullptr;
        // A reference or an indirect object still needs the two held integers, and another integer
        // may be the second of a pair, so these do not settle them.
        if (!isInt && !ind && !ref) cleanUp();
        // Reached mainly after an integer value. In "/A 1 /B 2" the 1 is still held when /B is
        // read, so ReadKey was not tried; cleanUp has just stored 1 under A, and /B now becomes
        // the key.
        if (dict && !keyPending) {
            if (kind != TPDFKind::Name) ParseFail(0xD, sPDFBadObject);
            auto* name = static_cast<TVrPDFName*>(o);
            name->NameBytes(key);
            keyWs = name->After();
            keyPending = true;
            F.DiscardRecent(name);
            continue;
        }
        if (isInt) {
            if (np < 2) {
                pend[np++] = o;
            } else {
                // A third integer shows that the oldest one stands alone. In "[1 2 3 0 R]" reading
                // 3 releases 1 and reading 0 releases 2, so that "R" finds 3 and 0.
                addObj(pend[0]);
                pend[0] = pend[1];
                pend[1] = o;
            }
        } else if (ref) {
            if (np != 2) ParseFail(0x4, sPDFInvalidReference);
            // The numbers are copied into the reference before their objects are discarded below.
            ref->SetNumbers(static_cast<TVrPDFReal*>(pend[0])->e2i(), static_cast<TVrPDFReal*>(pend[1])->e2i());
            addObj(ref);
            F.DiscardRecent(pend[1]);
            F.DiscardRecent(pend[0]);
            np = 0;
        } else if (ind) {
            if (np != 2) ParseFail(0x6, sPDFInvalidIndirect);
            ind->SetNumbersShallow(static_cast<TVrPDFReal*>(pend[0])->e2i(), static_cast<TVrPDFReal*>(pend[1])->e2i());
            addObj(ind);
            np = 0;
        } else {
            addObj(o);
        }
    }
    // The end marker leaves the loop before held integers are settled: in "[1 2]" both are still
    // waiting here.
    cleanUp();
}

// Looks ahead with L.At alone, so the lexer does not move. "12 0 obj" fits; "12 obj" and "12 0
// objx" do not.
bool PdfParser::LooksLikeObjHeader(int64_t p) {
    auto digits = [&](int64_t& q) {
        int64_t s = q;
        while (q < L.size && isdigit_pdf(L.At(q)))
            ++q;
        return q > s;
    };
    auto spaces = [&](int64_t& q) {
        int64_t s = q;
        while (q < L.size && cndSps(L.At(q)))
            ++q;
        return q > s;
    };
    int64_t q = p;
    if (!digits(q) || !spaces(q) || !digits(q) || !spaces(q)) return false;
    if (!L.Matches(q, "obj", 3)) return false;
    return q + 3 >= L.size || !cndNsps(L.At(q + 3));
}

// "endobj" as a keyword at p after white space; *after is the position just past it.
bool PdfParser::EndobjFollows(int64_t p, int64_t* after) {
    while (p < L.size && cndSps(L.At(p)))
        ++p;
    if (!L.Matches(p, "endobj", 6)) return false;
    if (p + 6 < L.size && cndNsps(L.At(p + 6))) return false;
    if (after) *after = p + 6;
    return true;
}

// Entered just after "obj", and returns with the closing keyword and the white space after it
// consumed. Missing or damaged parts that can be made good are replaced and noted in
// FPromptReassemble; the rest throws.
TVrPDFObject* PdfParser::ReadIndirect() {
    ByteArray before;
    GetWhile(cndSps, before);
    // The white space after "obj" has to start with a line end. "1 0 obj <<" gets one in place of
    // its space, and as this differs from the source, the file is marked for reassembly.
    if (before.empty() || (before[0] != '\r' && before[0] != '\n')) {
        before = NewLine();
        F.FPromptReassemble = true;
    }
    if (!L.eof) L.Back();
    Enter();
    TVrPDFObject* value = Read1Obj();
    // At least the closing keyword must follow, so input that ends right after the value is an
    // error. L.Next() also loads the first byte of that keyword.
    if (!L.Next() || !value) ParseFail(0xF, sPDFUnexpectedEOF);
    // Comments between "obj" and the value are passed over. The white space after the last of
    // them, or a line end if it has none, takes the place of what stood before the value.
    while (auto* cm = dynamic_cast<TVrPDFComment*>(value)) {
        ByteArray ws = cm->After();
        GetWhile(cndSps, ws);
        before = ws.empty() ? NewLine() : ws;
        if (!L.eof) L.Back();
        value = Read1Obj();
        if (!L.Next() || !value) ParseFail(0xF, sPDFUnexpectedEOF);
    }
    // An object with no value, "1 0 obj endobj", is read as null. The lexer goes back to the start
    // of "endobj" so that the keyword check below finds it.
    if (dynamic_cast<TPDFEndObj*>(value)) {
        L.Seek(value->OrigOffset());
        F.DiscardRecent(value);
        value = new TVrPDFNull(&F);
        L.Next();
    }
    // L.cur is the first byte of the keyword, so its offset is remembered - 1. The value is taken
    // again after a stream, because the keyword then lies further on.
    int64_t remembered = L.pos;
    ByteArray kw;
    GetWhile(cndNsps, kw);
    if (IsKeyword(kw, "stream")) {
        auto* dict = dynamic_cast<TVrPDFDictionary*>(value);
        if (!dict) ParseFail(0x12, sPDFIllegalStreamDict);
        value = ReadStream(dict, remembered - 1);
        remembered = L.pos;
        kw.clear();
        GetWhile(cndNsps, kw);
    }
    // Text run together with the keyword, as in "endobj12 0 obj", is split: the token is cut to
    // six bytes and reading resumes at the "1".
    if (kw.size() >= 7 && std::memcmp(kw.data(), "endobj", 6) == 0) {
        L.Seek(remembered - 1 + 6);
        L.Next();
        kw.resize(6);
    }
    if (IsKeyword(kw, "endobj")) {
    } else if (IsKeyword(kw, "enbobj")) {
        F.FPromptReassemble = true;
    } else {
        // "endobj" is missing: accept it when what follows is plainly the next object, a
        // cross-reference section, or a stray ">>" before the real "endobj".
        int64_t kwStart = remembered - 1;
        int64_t resume = kwStart;
        bool ok = IsKeyword(kw, "startxref") || IsKeyword(kw, "xref") || IsKeyword(kw, "trailer") ||
                  LooksLikeObjHeader(kwStart);
        // The token is empty because ">" is a delimiter, so the bytes are compared in place.
        if (!ok && kw.empty() && L.Matches(kwStart, ">>", 2)) {
            int64_t after = 0;
            if (EndobjFollows(kwStart + 2, &after)) {
                ok = true;
                resume = after;
            }
        }
        if (!ok) ParseFail(0xD, sPDFBadObject);
        F.FPromptReassemble = true;
        // For a following object or cross-reference section this goes back to its first byte, so
        // the next read sees it whole; for the stray ">>" it goes past the real "endobj".
        L.Seek(resume);
        L.Next();
    }
    ByteArray sp;
    GetWhile(cndSps, sp);
    auto* ind = new TVrPDFIndirect(&F);
    ind->SetBefore(before);
    ind->SetAfter(sp);
    ind->SetObjShallow(value);
    ind->SetNumbersShallow(0, 0);
    Leave();
    return ind;
}

// Returns the content length counted from offset, or -1. The limits are clamped here, so callers
// may pass a minimum below zero or a maximum beyond the end of the file.
int64_t PdfParser::SearchForEndStream(int64_t offset, int64_t minLen, int64_t maxLen) {
    if (minLen < 0) minLen = 0;
    if (maxLen < 0 || maxLen > L.size - offset) maxLen = L.size - offset;
    // The 2 leaves room for CR LF between content of the full maxLen and the keyword; the 9 keeps
    // the whole word inside the file.
    int64_t last = std::min(offset + maxLen + 2, L.size - 9);
    for (int64_t m = offset + minLen; m <= last; ++m) {
        if (L.At(m) != 'e' || !L.Matches(m, "endstream", 9)) continue;
        // One line end before the keyword is not content. With the word 102 bytes after offset and
        // CR LF in front of it, the result is 100.
        int64_t cand = m - offset;
        if (m - 1 >= offset && L.At(m - 1) == '\n') {
            --cand;
            if (m - 2 >= offset && L.At(m - 2) == '\r') --cand;
        }
        // The word may also occur inside binary content, so it counts only with "endobj" behind
        // it.
        if (cand >= 0 && EndobjFollows(m + 9, nullptr)) return cand;
        // With the loop's own step this passes the nine bytes of the word, inside which no second
        // match can start.
        m += 8;
    }
    return -1;
}

TVrPDFStream* PdfParser::ReadStream(TVrPDFDictionary* dict, int64_t kwStart) {
    while (!L.eof && L.cur == ' ')
        L.Next();
    if (L.eof) ParseFail(0xF, sPDFUnexpectedEOF);
    ByteArray le;
    if (L.cur == '\r') {
        le.push_back('\r');
        if (!L.Next()) ParseFail(0xF, sPDFUnexpectedEOF);
    }
    if (L.cur == '\n') {
        le.push_back('\n');
        if (!L.Next()) ParseFail(0xF, sPDFUnexpectedEOF);
    }
    int64_t len = 0;
    bool hasLen = false;
    TVrPDFObject* lo = dict->GetItemByName("Length");
    if (auto* r = dynamic_cast<TVrPDFRef*>(lo)) {
        TVrPDFIndirect* ind = nullptr;
        try {
            ind = Load(*L.stream, r->ObjNumber(), r->GenNumber());
        } catch (const EVrPDFParseError&) {
            // A length that cannot be loaded (not yet while rebuilding, a reference to the stream's own
            // object, a cycle) is unknown: the content is found by scanning for endstream.
            ind = nullptr;
        }
        lo = ind ? ind->Obj() : nullptr;
        // A reference that leads to something other than a number makes the length unknown and
        // starts a search, whereas such a value written directly in the dictionary throws below.
        if (lo && !dynamic_cast<TVrPDFReal*>(lo)) lo = nullptr;
    }
    if (lo) {
        auto* num = dynamic_cast<TVrPDFReal*>(lo);
        if (!num || !num->IsInt64(len)) ParseFail(0x12, sPDFIllegalStreamDict);
        hasLen = len >= 0;
        if (!hasLen) len = 0;
    }
    ByteArray data = ToBytes("stream");
    Append(data, le);
    // L.cur is the first content byte, so this is where the content starts in the file.
    int64_t off = L.pos - 1;
    int64_t size = hasLen ? len : 0;
    ByteArray cr2;
    ByteArray kw;
    // The declared length, when it stays inside the file (checked without overflowing).
    if (hasLen && len < L.size - off - 1) {
        // The content is passed over, not read: the stream object later gets its position and size
        // as a source.
        L.Seek(off + len);
        L.Next();
        GetWhile(cndSps, cr2);
        GetWhile(cndNsps, kw);
    } else {
        hasLen = false;
        size = 0;
    }
    if (!IsKeyword(kw, "endstream")) {
        int64_t found = -1;
        bool supplied = false;
        if (IsKeyword(kw, "endobj")) {
            // "endobj" at the declared end suggests that "endstream" lies earlier or is absent.
            // The last 1000 bytes are tried first, then the content from its start; if both fail,
            // the declared length stands and the keyword is supplied.
            found = SearchForEndStream(off, len - 1000, len);
            if (found < 0) found = SearchForEndStream(off, 0, len);
            if (found < 0) {
                L.Seek(off + len);
                L.Next();
                le = NewLine();
                cr2 = NewLine();
                kw = ToBytes("endstream");
                supplied = true;
            }
        } else {
            // Looking near the declared length first avoids stopping at an "endstream" that
            // belongs to the content, such as an embedded document.
            if (hasLen) found = SearchForEndStream(off, len - 1000, len + 1000);
            if (found < 0) found = SearchForEndStream(off, 0, L.size - off - 10);
            if (found < 0) ParseFail(0x2, sPDFInvalidStreamData);
        }
        if (!supplied) {
            size = found;
            L.Seek(off + found);
            L.Next();
            cr2.clear();
            kw.clear();
            GetWhile(cndSps, cr2);
            GetWhile(cndNsps, kw);
            if (!IsKeyword(kw, "endstream")) ParseFail(0x2, sPDFInvalidStreamData);
        }
        F.FPromptReassemble = true;
    }
    // A correct length stays as written, even as a reference. One that is wrong, negative, absent
    // or not loadable is replaced by a direct number.
    if (!hasLen || size != len) {
        // The file is rewritten whole after such a repair: the stream then states its real length.
        auto* real = new TVrPDFReal(&F);
        real->SetInt64(size);
        real->SetAfter(ByteArray());
        dict->SetItemByName("Length", real);
        dict->SetRender(true);
        F.FPromptReassemble = true;
    }
    if (cr2.empty()) cr2 = NewLine();
    ByteArray endData = cr2;
    Append(endData, "endstream");
    ByteArray sp;
    GetWhile(cndSps, sp);
    auto* st = new TVrPDFStream(&F);
    st->SetBefore(le);
    st->SetCR2(cr2);
    st->SetRawData(std::move(data));
    st->SetDict(dict);
    st->SetAfter(sp);
    st->SetSource(L.stream, off, size, std::move(endData));
    st->SetOrigOffset(kwStart);
    // RawData is asked again because data has been moved from. With "stream" and CR LF (8), 100
    // content bytes, CR LF (2) and "endstream" (9) the size is 119.
    st->SetSizeField(static_cast<int64_t>(st->RawData().size()) + size + static_cast<int64_t>(cr2.size()) + 9);
    return st;
}

// Gathers the section as text without interpreting its entries; the trailer dictionary is the one
// part that is parsed into an object.
TVrPDFObject* PdfParser::ReadXref(bool withTable) {
    ByteArray text;
    if (withTable) {
        Append(text, "xref");
        GetWhile(cndSps, text);
        ByteArray tok;
        while (true) {
            tok.clear();
            GetWhile(cndNsps, tok);
            int64_t first = 0;
            // The first token that is not a number ends the subsections, and it has to be
            // "trailer".
            if (!ParseNonNegInt64(tok, first)) break;
            Append(text, tok);
            GetWhile(cndSps, text);
            ByteArray cnt;
            GetWhile(cndNsps, cnt);
            int64_t count = 0;
            if (!ParseNonNegInt64(cnt, count)) ParseFail(0x5, sPDFInvalidRefTable);
            Append(text, cnt);
            GetWhile(cndSps, text);
            // Room for the entries (20 bytes each), as far as the rest of the file can hold them.
            int64_t room = std::min<int64_t>(count, std::max<int64_t>(L.size - L.pos, 0) / 18 + 1);
            size_t need = text.size() + static_cast<size_t>(room) * 20 + 64;
            // At least doubling the capacity keeps a table of many small subsections from being
            // copied at each of them.
            if (need > text.capacity()) text.reserve(std::max(need, 2 * text.capacity()));
            for (int64_t i = 0; i < count && !L.eof; ++i) {
                GetWhile(cndNeol, text);
                GetWhile(cndSps, text);
            }
            // A table cut off by the end of input leaves a number in tok, so the check below
            // rejects it.
            if (L.eof) break;
        }
        if (!IsKeyword(tok, "trailer")) ParseFail(0x5, sPDFInvalidRefTable);
        Append(text, "trailer");
    } else {
        Append(text, "trailer");
    }
    GetWhile(cndSps, text);
    if (!L.eof) L.Back();
    TVrPDFObject* t = Read1Obj();
    auto* trailer = dynamic_cast<TVrPDFDictionary*>(t);
    if (!trailer) ParseFail(0x5, sPDFInvalidRefTable);
    L.Next();
    Append(text, trailer->RawData());
    Append(text, trailer->After());
    // Other words between the trailer dictionary and "startxref" are passed over and not kept.
    // Reaching the end of input without "startxref" is accepted.
    while (!L.eof) {
        if (cndSpsDelims(L.cur)) {
            L.Next();
            continue;
        }
        ByteArray w;
        GetWhile(cndNsps, w);
        if (IsKeyword(w, "startxref")) {
            Append(text, w);
            // Takes two lines with the white space around them: the offset, then normally "%%EOF".
            GetWhile(cndSps, text);
            GetWhile(cndNeol, text);
            GetWhile(cndSps, text);
            GetWhile(cndNeol, text);
            GetWhile(cndSps, text);
            break;
        }
    }
    auto* x = new TVrPDFXRef(&F);
    x->SetTrailer(trailer);
    x->SetRawData(std::move(text));
    return x;
}

TVrPDFObject* PdfParseOne(TVrPDFFile& f, TStream& s, const PdfReferenceLoader& load) {
    PdfLexer lex(s, &f.FLexerSpare);
    PdfParser p(f, lex, load);
    TVrPDFObject* o = nullptr;
    try {
        o = p.Read1Obj();
    } catch (...) {
        // The lexer is synced before control goes back to the caller, on a throw as well as on a
        // normal return.
        lex.Sync();
        throw;
    }
    lex.Sync();
    return o;
}

// The parser refers to the members lex_ and load_, so both must be constructed before it; the
// destructor deletes it in its body, while they still exist.
PdfReadRun::PdfReadRun(TVrPDFFile& f, TStream& s, const PdfReferenceLoader& load)
    : load_(load), lex_(s, &f.FLexerSpare), parser_(new PdfParser(f, lex_, load_)) {}

PdfReadRun::~PdfReadRun() {
    lex_.Sync();
    delete parser_;
}

// Success does not sync the lexer, which carries on from object to object; that waits for the
// destructor or a throw.
TVrPDFObject* PdfReadRun::Next() {
    try {
        return parser_->Read1Obj();
    } catch (...) {
        lex_.Sync();
        throw;
    }
}

// Reads the contents straight into container, with no opening bracket expected. Objects added
// before a throw stay in it.
void PdfParseMany(TVrPDFFile& f, TStream& s, TVrPDFArray* container, int kind, const PdfReferenceLoader& load) {
    PdfLexer lex(s, &f.FLexerSpare);
    PdfParser p(f, lex, load);
    try {
        p.ReadObjs(container, kind);
    } catch (...) {
        lex.Sync();
        throw;
    }
    lex.Sync();
}

}  // namespace vr
