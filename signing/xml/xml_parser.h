// The character classes of the XML scanner and the parser: the character source and output channel of
// one document.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "signing/xml/xml_codec.h"
#include "signing/xml/xml_defs.h"
#include "signing/xml/xml_name.h"

namespace vr {

// One 32-bit word of class bits per UTF-16 code unit (XML 1.0 Appendix B plus the scanner's ASCII sets).
extern const uint32_t* XMLCharProps;
void BuildXMLCharProps();

inline constexpr uint32_t kXMLBlank = 0x1;
inline constexpr uint32_t kXMLName = 0x80;
inline constexpr uint32_t kXMLName1 = 0x100;
inline constexpr uint32_t kXMLLitApos = 0x400;
inline constexpr uint32_t kXMLLitQuot = 0x800;
inline constexpr uint32_t kXMLDecDigit = 0x1000;
inline constexpr uint32_t kXMLHexDigit = 0x2000;
inline constexpr uint32_t kXMLLetter = 0x4000;
inline constexpr uint32_t kXMLEncName = 0x8000;
inline constexpr uint32_t kXMLVersionNum = 0x10000;
inline constexpr uint32_t kXMLEndText = 0x20000;
inline constexpr uint32_t kXMLEndQuot = 0x40000;
inline constexpr uint32_t kXMLEndApos = 0x80000;

bool isXMLblank(char16_t c);
bool isXMLIdeographic(char16_t c);
bool isXMLBaseChar(char16_t c);
bool isXMLCombining(char16_t c);
bool isXMLDigit(char16_t c);
bool isXMLExtender(char16_t c);
bool isXMLnmtok1(char16_t c);
bool isletter(char16_t c);

// The keyword table.
extern const char16_t* const XMLTokens[48];
enum : int32_t {
    tkEq = 0,
    tkApos,
    tkQuot,
    tkAmp,
    tkLt,
    tkEmptyEnd,
    tkGt,
    tkEndTag,
    tkPI,
    tkCDATA,
    tkComment,
    tkDocType = 35,
    tkLBracket = 37,
    tkSubsetEnd = 38,
    tkEntity = 39,
    tkElement = 40,
    tkNotation = 41,
    tkAttList = 42,
    tkXmlDecl = 43
};

String nsGetPrefix(const String& name);
String nsGetLocalName(const String& name);

using TVrXMLValidationFunc = bool (*)(char16_t);

struct TPushedData {
    String Data;
    String Marker;
    int32_t Pos = 0;
    int32_t LastPos = 0;
    int32_t StoredPos = 0;
};

class TVrXMLDOMDocument;

class TVrXMLParser {
public:
    TVrXMLParser(TVrXMLDOMDocument* aDoc, bool doInitStream, const String& defaultEncoding, bool normNEL);
    virtual ~TVrXMLParser() = default;

    void InitStream(const String& defaultEncoding);
    void ClearPushedList() { FPushedList.clear(); }

    bool sEOF();
    int64_t GetSPos();
    void SetSPos(int64_t value);
    // The next character: straight from the codec's decoded window when no inserted text is pending.
    void NextChar() {
        if (FPushedList.empty() && fDocEnc->NextCharInWindow(fLastPos, fLast)) {
            fCurPiece = -1;
            if (fLast == u'\r' && FNormalizeNEL) {
                NormalizeCR();
            }
            return;
        }
        NextCharGeneral();
    }
    char16_t Last() const { return fLast; }
    // The character after the current one, not read yet, where it is at hand (in the decoded window,
    // no inserted text pending); false says nothing about it. A CR is given as it stands.
    bool PeekNext(char16_t& c) const { return FPushedList.empty() && fDocEnc->PeekInWindow(c); }
    int64_t LastPos() const { return fLastPos; }

    void PushData(const String& data) { PushData(data, String()); }
    bool PushData(const String& data, const String& marker);
    // referencePiece: the inserted piece the reference itself was read from (-1: the stream), which
    // counts as being read even when the reference was its last text.
    bool PushData(const String& data, const String& marker, int32_t referencePiece);
    int32_t CurrentPiece() const { return fCurPiece; }

    // Reading another text in place of the document: Detour starts at its first character, and
    // Return comes back to the very character the document was at.
    struct TDetour {
        TVrXMLCodec* enc = nullptr;
        char16_t last = 0;
        int64_t lastPos = 0;
        bool exhausted = false;
        int32_t curPiece = -1;
        std::vector<TPushedData> pushed;
    };
    TDetour Detour(TVrXMLCodec* codec);
    void Return(TDetour& saved);
    bool SkipBlank();
    void ExpectBlank();
    bool CheckFor(const String& aArg, bool recall);
    int32_t CheckForMulti(std::initializer_list<int32_t> expect, bool recall);
    void ExpectString(const String& aArg);
    String UntilString(const String& aArg, bool leaveString);
    bool UntilStringSkip(const String& aArg);
    String GetWhile(uint32_t mask);
    String GetUntil(uint32_t mask);
    void GetUntilSkip(uint32_t mask);
    String GetWhile(TVrXMLValidationFunc f);
    String GetUntil(TVrXMLValidationFunc f);
    bool GetNMtok(String& aArg);
    // Reads a name into the scanner's own buffer (empty when there is none), valid until the next read:
    // names met again and again are compared and looked up without a copy of their own.
    bool ScanNMtok();
    const String& Scanned() const { return fScratch; }
    // GetUntil into the same buffer, valid (and free to change) until the next read.
    String& ScanUntil(uint32_t mask) {
        Collect(mask, false);
        return fScratch;
    }
    [[noreturn]] void RaiseExc(const String& aMsg);

    void Write(const String& aArg);
    void Write(char16_t c);
    void Write(const char16_t* s, size_t n);

    // Names read from this document share one copy each.
    const TVrXMLName& InternName(const String& text) { return fNames.Intern(text); }
    // The prefix and local name of a qualified name, each shared (the prefix is empty without a colon,
    // or with one at the start).
    void SplitName(const String& qname, TVrXMLName& prefix, TVrXMLName& local) { fNames.Split(qname, prefix, local); }
    const TVrXMLElementName& ElementName(const TVrXMLName& prefix, const TVrXMLName& local, const TVrXMLName& uri) {
        return fNames.ElementName(prefix, local, uri);
    }

    TVrXMLCodec* fOEnc = nullptr;    // output codec while set (not owned)
    TVrXMLCodec* fDocEnc = nullptr;  // the document's codec (owned by the document)
    bool FNormalizeNEL = false;
    // Characters entity insertion may still add to the input.
    int64_t fPushBudget = kXMLMaxEntityExpansion;

private:
    TVrXMLCodec* Out() const { return fOEnc != nullptr ? fOEnc : fDocEnc; }
    void NextCharGeneral();
    void NormalizeCR();
    // Appends characters while (Props & mask) != 0 equals want, through the scratch buffer, so that the
    // text is allocated once at its final length.
    const String& Collect(uint32_t mask, bool want);
    // Appends to the scratch buffer the run after the current character that Collect would take.
    void TakeRun(uint32_t mask, bool want);
    void SaveState(int64_t& pos);
    void RestoreState(int64_t pos);

    TVrXMLDOMDocument* fDoc;
    char16_t fLast = 0;
    int64_t fLastPos = 0;
    bool fExhausted = false;
    int32_t fCurPiece = -1;
    std::vector<TPushedData> FPushedList;
    TVrXMLNameTable fNames;
    String fScratch;
};

}  // namespace vr
