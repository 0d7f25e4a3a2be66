// Table-driven charsets: the conversion-table format, the table charset class and its two table-less
// members, US-ASCII and ISO-8859-1.
#pragma once

#include <atomic>

#include "signing/xml/charsets/charset.h"

namespace vr {

// A set of 256 bytes that static tables can spell as four words.
struct TPlPrefixes {
    uint64_t Bits[4];
    bool test(size_t b) const { return ((Bits[b >> 6] >> (b & 63)) & 1) != 0; }
};

struct TPlConversionPage {
    const uint16_t* Chars;        // per byte CharsLoIndex..CharsHiIndex: code point, or page of a lead byte
    const uint8_t* HiBytes;       // bits 16-23 of the code points, or nullptr
    const TPlPrefixes* Prefixes;  // lead bytes of this page, or nullptr
    uint8_t CharsLoIndex;
    uint8_t CharsHiIndex;
    uint8_t PriorPageIndex;
    uint8_t PriorPageChar;
};

struct TPlUCSToMultiByteItem {
    uint8_t Page;
    uint8_t Char;
};

// MaxDirectMapped -1: no byte stands for itself (the two-byte members of the East-Asian charsets).
struct TPlConversionTable {
    int32_t MaxDirectMapped;
    int32_t PagesCount;
    const TPlConversionPage* Pages;
    // The reverse table, built once per charset on first creation and shared by its instances; the
    // count is published last, so a reader that sees it non-zero sees the table.
    std::atomic<uint32_t> BackItemsCount = 0;
    std::vector<uint8_t> ToSingleByte;
    std::vector<TPlUCSToMultiByteItem> ToMultiByte;
};

class TPlTableCharset : public TPlCharset {
public:
    void FinalizeCharset() override;
    bool CanConvert(UCS c) override;
    int32_t ConvertFromUCS(UCS c) override;
    int32_t ConvertToUCS(TStream* stream, UCS& c) override;
    int32_t ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool isLastChunk, UCS& c) override;

protected:
    void Init() override;
    // Best-fit records: 3 bytes each (code point high byte, low byte, replacement byte).
    virtual const ByteArray& GetAdditionalFromUCS();
    virtual TPlConversionTable* GetConversionTable() { return nullptr; }
    void BuildReverseTable();

    TPlConversionTable* fTable = nullptr;
};

class TPlASCII : public TPlTableCharset {
public:
    String GetAliases() override {
        return u"us-ascii,ansi_x3.4-1968,ANSI_X3.4-1986,ISO_646.irv:1991,ASCII,ISO646-US,us,IBM367,cp367,csASCII,"
               u"iso-ir-6,20127";
    }
    String GetCategory() override { return u"United States"; }
    String GetDescription() override { return u"US-ASCII (7 bit)"; }
    const char* ClassName() const override { return "TPlASCII"; }

protected:
    const ByteArray& GetAdditionalFromUCS() override;
    TPlConversionTable* GetConversionTable() override;
};

class TPlISO_8859_1 : public TPlASCII {
public:
    String GetAliases() override {
        return u"iso-8859-1,CP819,IBM819,iso_8859-1,iso_8859-1:1987,iso8859-1,iso-ir-100,latin1,l1,csISOLatin1,"
               u"x-ansi,28591";
    }
    String GetCategory() override { return u"Western European"; }
    String GetDescription() override { return u"Western European (ISO-8859-1)"; }
    const char* ClassName() const override { return "TPlISO_8859_1"; }

protected:
    TPlConversionTable* GetConversionTable() override;
};

TPlCharsetClass TPlASCIIClass();
TPlCharsetClass TPlISO_8859_1Class();

// How many reverse tables have been built in this process (the one-time building is observable).
uint32_t ReverseTableBuildCount();

}  // namespace vr
