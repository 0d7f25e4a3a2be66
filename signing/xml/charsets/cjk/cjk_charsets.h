// The East-Asian multi-byte charsets: the arithmetic code members, the family bases (plain mixed, EUC,
// ISO-2022, HZ) and the sixteen registered charsets.
#pragma once

#include <vector>

#include "signing/xml/charsets/charset.h"
#include "signing/xml/charsets/cjk/tables/cjk_tables.h"

namespace vr {

// Shift_JIS two-byte codes: JIS X 0208 row and cell moved by the Shift_JIS arithmetic.
class TPlShiftJISCode : public TPlConvertingCharset {
public:
    const char* ClassName() const override { return "TPlShiftJISCode"; }

protected:
    void ConvertFrom(int32_t& b1, int32_t& b2) override;
    void ConvertTo(int32_t& b1, int32_t& b2) override;
    TPlCharsetClass GetBaseCharsetClass() override { return TPlJIS_0208Class(); }
};

// The four-byte codes of GB 18030, computed from the ranges of its tables.
class TPlGB_18030Code : public TPlCharset {
public:
    bool CanConvert(UCS c) override;
    int32_t ConvertFromUCS(UCS c) override;
    int32_t ConvertToUCS(TStream* stream, UCS& c) override;
    int32_t ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool isLastChunk, UCS& c) override;
    const char* ClassName() const override { return "TPlGB_18030Code"; }
    // The range holding value (a linear index when byIndex, else a code point), or nullptr.
    static const TPlGB18030Range* GetRegion(uint32_t value, bool byIndex);

private:
    // The character of four bytes: true with c (U+FFFD for a code without character) when they form a
    // four-byte code at all.
    static bool Decode(const uint8_t b[4], UCS& c);
};

// CNS 11643 planes 1-7 and 15 behind a plane byte (A1-A7, AF); the G2 member of EUC-TW.
class TPlCNS_11643 : public TPlMixedCharset {
public:
    int32_t ConvertFromUCS(UCS c) override;
    int32_t ConvertToUCS(TStream* stream, UCS& c) override;
    int32_t ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool isLastChunk, UCS& c) override;
    const char* ClassName() const override { return "TPlCNS_11643"; }

protected:
    TPlCharsetClass GetCharsetClass(int32_t i) override;
    int32_t GetCharsetsCount() override { return 8; }
    int32_t GetCharsetShift(int32_t) override { return 0x80; }
};

// A plain mixed charset of the East-Asian family: the mixed rules, except that a character no member
// holds gives -1 (so the callers write "?" or raise), and a code that would read back as another
// character is not written (GB 18030 holds 81 GBK codes for other characters).
class TPlCJKMixedCharset : public TPlMixedCharset {
public:
    bool CanConvert(UCS c) override;
    int32_t ConvertFromUCS(UCS c) override;
};

// EUC: G0 and G1 without prefix, G2 behind 8E, G3 and above behind 8F.
class TPlCustomEUCCharset : public TPlMixedCharset {
public:
    int32_t ConvertFromUCS(UCS c) override;
    int32_t ConvertToUCS(TStream* stream, UCS& c) override;
    int32_t ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool isLastChunk, UCS& c) override;

protected:
    virtual int32_t ConvertFromUCSBy(int32_t index, UCS c) { return FCharsets[index]->ConvertFromUCS(c); }
    virtual int32_t ConvertToUCSBy(int32_t index, TStream* stream, UCS& c) {
        return FCharsets[index]->ConvertToUCS(stream, c);
    }
    virtual int32_t ConvertBufferToUCSBy(int32_t index, const uint8_t* buf, int32_t count, bool isLastChunk, UCS& c) {
        return FCharsets[index]->ConvertBufferToUCS(buf, count, isLastChunk, c);
    }
    int32_t GetCharsetShift(int32_t i) override { return i >= 2 ? 0x80 : 0; }
};

// ISO-2022: groups of designated sets, invoked by locking or single shifts; a shift state.
class TPlCustomISO_2022Charset : public TPlMixedCharset {
public:
    void Reset() override;
    int32_t WriteLineBegin() override;
    int32_t WriteLineEnd() override;
    int32_t ConvertFromUCS(UCS c) override;
    int32_t ConvertToUCS(TStream* stream, UCS& c) override;
    int32_t ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool isLastChunk, UCS& c) override;

protected:
    void Init() override;
    virtual AnsiString GetCharsetDesignationString(int32_t) { return AnsiString(); }
    virtual int32_t GetCharsetGroup(int32_t) { RaiseAbstract("GetCharsetGroup"); }
    virtual int32_t GetGroupsCount() { return 0; }
    virtual AnsiString GetGroupShiftString(int32_t) { RaiseAbstract("GetGroupShiftString"); }
    virtual AnsiString GetGroupSingleShiftString(int32_t) { return AnsiString(); }

private:
    void FillGroups();
    void Designate(int32_t member);
    void Invoke(int32_t group);
    int32_t Put(const AnsiString& s);
    // The sequences, read once at creation: per member its designation, per group its strings.
    std::vector<AnsiString> fDesignations;
    std::vector<AnsiString> fShifts;
    std::vector<AnsiString> fSingleShifts;
    std::vector<int32_t> fGroupOf;

    int32_t FActive = -1;  // member in use for writing and locked for reading; -1: none
    int32_t FActiveIndex = -1;
    int32_t FActiveGroup = 0;
    int32_t FGroups[16];  // member each group designates now; -1: none
    int32_t FGroupsCount = 0;
    int32_t FNextActive = -1;  // member that reads the next character
    int32_t FReadGroup = 0;    // group invoked by the last locking shift read
};

// HZ: US-ASCII and GB 2312 switched by "~{" and "~}".
class TPlHZ_GB_2312 : public TPlMixedCharset {
public:
    int32_t ConvertFromUCS(UCS c) override;
    int32_t ConvertToUCS(TStream* stream, UCS& c) override;
    int32_t ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool isLastChunk, UCS& c) override;
    void Reset() override;
    String GetAliases() override { return u"hz-gb-2312,hz-gb_2312,hz_gb_2312,hz,52936"; }
    String GetCategory() override { return u"Chinese"; }
    String GetDescription() override { return u"Chinese Simplified (HZ-GB2312)"; }
    const char* ClassName() const override { return "TPlHZ_GB_2312"; }

protected:
    void Init() override;
    TPlCharsetClass GetCharsetClass(int32_t i) override;
    int32_t GetCharsetsCount() override { return 2; }

private:
    int32_t FActive = 0;
};

TPlCharsetClass TPlCNS_11643Class();

// The sixteen registered charsets in registration order.
const std::vector<TPlCharsetClass>& EastAsianCharsetClasses();
// Registers the code pages (Big5 is a member) and then the sixteen, once.
void RegisterEastAsianCharsets();

}  // namespace vr
