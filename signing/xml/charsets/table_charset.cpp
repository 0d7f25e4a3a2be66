// Table charsets: decoding through pages, encoding through the shared reverse table.
#include "signing/xml/charsets/table_charset.h"

#include <algorithm>
#include <iterator>
#include <mutex>

namespace vr {

namespace {
template <class T>
TPlCharset* NewOf() {
    return new T;
}
const TPlCharsetClassInfo kASCII{"TPlASCII", &NewOf<TPlASCII>};
const TPlCharsetClassInfo kISO88591{"TPlISO_8859_1", &NewOf<TPlISO_8859_1>};

// Guards building and releasing the reverse tables.
std::mutex gTableLock;

// With PagesCount 0, Init builds no reverse table for these two, so BackItemsCount stays 0 and the
// count check refuses any code point past MaxDirectMapped. For US-ASCII, U+0080 is above 0x7F and
// not below 0, so ConvertFromUCS answers -1.
TPlConversionTable gASCIITable{0x7F, 0, nullptr, 0, {}, {}};
TPlConversionTable gISO88591Table{0xFF, 0, nullptr, 0, {}, {}};

std::atomic<uint32_t> gReverseBuilds{0};

#include "signing/xml/charsets/best_fit_records.inc"

// Whether c is one of the bytes that stand for themselves (MaxDirectMapped may be -1: none).
inline bool IsDirect(UCS c, int32_t maxDirect) { return static_cast<int64_t>(c) <= maxDirect; }
}  // namespace

uint32_t ReverseTableBuildCount() { return gReverseBuilds.load(); }

TPlCharsetClass TPlASCIIClass() { return &kASCII; }
TPlCharsetClass TPlISO_8859_1Class() { return &kISO88591; }

TPlConversionTable* TPlASCII::GetConversionTable() { return &gASCIITable; }
TPlConversionTable* TPlISO_8859_1::GetConversionTable() { return &gISO88591Table; }

const ByteArray& TPlTableCharset::GetAdditionalFromUCS() {
    static const ByteArray kNone;
    return kNone;
}

// The best-fit records serve only single-page members (the two table-less members here have no reverse
// table to put them in). Built once for the process.
const ByteArray& TPlASCII::GetAdditionalFromUCS() {
    static const ByteArray kRecords(std::begin(kBestFitRecords), std::end(kBestFitRecords));
    return kRecords;
}

// GetConversionTable is virtual, so this must run on a fully constructed object; from a base
// constructor the call would not reach the derived class. Testing the count before taking the lock
// lets later instances start without waiting.
void TPlTableCharset::Init() {
    fTable = GetConversionTable();
    if (fTable != nullptr && fTable->PagesCount > 0 && fTable->BackItemsCount.load(std::memory_order_acquire) == 0) {
        BuildReverseTable();
    }
}

void TPlTableCharset::BuildReverseTable() {
    std::lock_guard<std::mutex> lock(gTableLock);
    // Another thread may have finished this table while the current one waited for the lock;
    // without the second look it would be rebuilt under readers already using it.
    if (fTable->BackItemsCount.load(std::memory_order_acquire) != 0) {
        return;
    }
    gReverseBuilds.fetch_add(1);
    const int32_t mdm = fTable->MaxDirectMapped;
    uint32_t maxCp = mdm < 0 ? 0 : static_cast<uint32_t>(mdm);
    if (fTable->PagesCount == 1) {
        // Indexed by code point over the whole Unicode range, then cut down once the highest used
        // one is known. Zero stands for "no byte".
        std::vector<uint8_t> work(0x110000, 0);
        for (int32_t i = 0; i <= mdm; ++i) {
            work[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        }
        const TPlConversionPage& p = fTable->Pages[0];
        // The counter has to be wider than a byte: with CharsHiIndex 255 a uint8_t would wrap to 0
        // and the loop would not end.
        for (int32_t b = p.CharsLoIndex; b <= p.CharsHiIndex; ++b) {
            UCS cp = p.Chars[b - p.CharsLoIndex];
            if (p.HiBytes != nullptr) {
                cp |= static_cast<UCS>(p.HiBytes[b - p.CharsLoIndex]) << 16;
            }
            if (cp == kUCSNoChar || cp >= 0x110000) {
                continue;
            }
            // When two bytes decode to one code point, the higher byte wins here, whereas the
            // multi-page branch keeps the first one found.
            work[cp] = static_cast<uint8_t>(b);
            maxCp = std::max(maxCp, cp);
        }
        const ByteArray& bestFit = GetAdditionalFromUCS();
        // A best-fit record fills a code point that has no byte yet, so it never replaces a real
        // mapping. A record 01 00 41 would let U+0100 be written as 0x41 without changing how 0x41
        // decodes. The bound i + 2 leaves out an incomplete record at the end.
        for (size_t i = 0; i + 2 < bestFit.size(); i += 3) {
            const UCS cp = (static_cast<UCS>(bestFit[i]) << 8) | bestFit[i + 1];
            if (!IsDirect(cp, mdm) && work[cp] == 0) {
                work[cp] = bestFit[i + 2];
                maxCp = std::max(maxCp, cp);
            }
        }
        // A highest code point of U+2122 gives 0x2123 entries, so comparing c with BackItemsCount
        // is enough of a bounds check.
        fTable->ToSingleByte.assign(work.begin(), work.begin() + maxCp + 1);
    } else {
        std::vector<TPlUCSToMultiByteItem> work(0x110000, TPlUCSToMultiByteItem{0, 0});
        for (int32_t i = 0; i <= mdm; ++i) {
            work[static_cast<size_t>(i)] = {0, static_cast<uint8_t>(i)};
        }
        for (int32_t pi = 0; pi < fTable->PagesCount; ++pi) {
            const TPlConversionPage& p = fTable->Pages[pi];
            for (int32_t b = p.CharsLoIndex; b <= p.CharsHiIndex; ++b) {
                // The Chars value of a lead byte is a page number; entered as a code point it
                // would map an unrelated character.
                if (p.Prefixes != nullptr && p.Prefixes->test(static_cast<size_t>(b))) {
                    continue;
                }
                UCS cp = p.Chars[b - p.CharsLoIndex];
                if (p.HiBytes != nullptr) {
                    cp |= static_cast<UCS>(p.HiBytes[b - p.CharsLoIndex]) << 16;
                }
                if (cp == kUCSNoChar || cp >= 0x110000 || IsDirect(cp, mdm)) {
                    continue;
                }
                if (work[cp].Page == 0 && work[cp].Char == 0) {
                    work[cp] = {static_cast<uint8_t>(pi), static_cast<uint8_t>(b)};
                    maxCp = std::max(maxCp, cp);
                }
            }
        }
        fTable->ToMultiByte.assign(work.begin(), work.begin() + maxCp + 1);
    }
    // The count is at least 1 even when nothing was mapped, since 0 is reserved for "not built".
    fTable->BackItemsCount.store(maxCp + 1, std::memory_order_release);
}

// Frees the reverse table for all instances of the charset, not just this one. They then refuse
// code points outside the direct range until an Init builds the table again. Conversions read the
// table without the lock, so none may be running meanwhile.
void TPlTableCharset::FinalizeCharset() {
    TPlConversionTable* t = GetConversionTable();
    if (t == nullptr || t->PagesCount == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(gTableLock);
    t->ToSingleByte.clear();
    t->ToSingleByte.shrink_to_fit();
    t->ToMultiByte.clear();
    t->ToMultiByte.shrink_to_fit();
    t->BackItemsCount.store(0);
}

bool TPlTableCharset::CanConvert(UCS c) {
    if (fTable == nullptr) {
        return false;
    }
    if (IsDirect(c, fTable->MaxDirectMapped)) {
        return static_cast<int64_t>(c) + fShift >= 0 && static_cast<int64_t>(c) + fShift <= 255;
    }
    if (c >= fTable->BackItemsCount.load(std::memory_order_acquire)) {
        return false;
    }
    // A byte that the member's shift would carry outside 0..255 cannot be written by this member (the
    // katakana set of ISO-2022-JP-1 holds the Roman bytes only through its shifted-away half).
    int32_t last = 0;
    if (fTable->PagesCount <= 1) {
        last = fTable->ToSingleByte[c];
        if (last == 0) {
            return false;
        }
    } else {
        const TPlUCSToMultiByteItem& it = fTable->ToMultiByte[c];
        if (it.Page == 0 && it.Char == 0) {
            return false;
        }
        last = it.Char;
    }
    return last + fShift >= 0 && last + fShift <= 255;
}

// Returns the number of bytes written, or -1 with nothing written, so the caller can still put a
// replacement in that place.
int32_t TPlTableCharset::ConvertFromUCS(UCS c) {
    if (fTable == nullptr) {
        return -1;
    }
    if (IsDirect(c, fTable->MaxDirectMapped) || (c == 0 && fTable->MaxDirectMapped >= 0)) {
        fBuffer->PutByte(static_cast<uint8_t>(c + fShift));
        return 1;
    }
    if (c >= fTable->BackItemsCount.load(std::memory_order_acquire)) {
        return -1;
    }
    if (fTable->PagesCount <= 1) {
        const uint8_t b = fTable->ToSingleByte[c];
        if (b == 0) {
            return -1;
        }
        fBuffer->PutByte(static_cast<uint8_t>(b + fShift));
        return 1;
    }
    // The reverse entry names the last byte of a code, and the walk goes back through the
    // prior-page links to page 0, collecting bytes in reverse. Suppose the entry is page 3, byte
    // 0x40, and page 3 is entered from page 0 by 0xA4: the loop collects 40, then A4, and the
    // output loop writes A4 40. An unmapped entry {0, 0} never enters the loop and leaves n at 0.
    uint8_t bytes[32];
    int32_t n = 0;
    int32_t page = fTable->ToMultiByte[c].Page;
    int32_t byte = fTable->ToMultiByte[c].Char;
    while ((page > 0 || byte != 0) && n < 32) {
        bytes[n++] = static_cast<uint8_t>(byte + fShift);
        const TPlConversionPage& p = fTable->Pages[page];
        if (page == 0) {
            break;
        }
        byte = p.PriorPageChar;
        page = p.PriorPageIndex;
    }
    if (n == 0) {
        return -1;
    }
    for (int32_t i = n - 1; i >= 0; --i) {
        fBuffer->PutByte(bytes[i]);
    }
    return n;
}

int32_t TPlTableCharset::ConvertToUCS(TStream* stream, UCS& c) {
    c = kUCSNoChar;
    if (fTable == nullptr) {
        return 0;
    }
    int32_t page = 0;
    int32_t read = 0;
    while (true) {
        bool exists = false;
        const int32_t raw = fBuffer->GetByte(stream, exists);
        if (!exists) {
            break;
        }
        ++read;
        const int32_t b = raw - fShift;
        if (b < 0) {
            break;
        }
        // Direct mapping applies to a first byte only. Without the page test, a trail byte such as
        // 0x41 after a lead byte would be taken for a letter.
        if (page == 0 && b <= fTable->MaxDirectMapped) {
            c = static_cast<UCS>(b);
            return read;
        }
        if (page >= fTable->PagesCount) {
            break;
        }
        const TPlConversionPage& p = fTable->Pages[page];
        if (b < p.CharsLoIndex || b > p.CharsHiIndex) {
            break;
        }
        if (p.Prefixes != nullptr && p.Prefixes->test(static_cast<size_t>(b))) {
            page = p.Chars[b - p.CharsLoIndex];
            continue;
        }
        UCS cp = p.Chars[b - p.CharsLoIndex];
        if (p.HiBytes != nullptr) {
            cp |= static_cast<UCS>(p.HiBytes[b - p.CharsLoIndex]) << 16;
        }
        if (cp == kUCSNoChar) {
            break;
        }
        c = cp;
        return read;
    }
    // All failures end here, including input that stops after a lead byte. The bytes read so far
    // go back to the buffer, so the caller finds its input position unchanged.
    fBuffer->ReturnBytes(read);
    c = kUCSNoChar;
    return 0;
}

// The same walk as ConvertToUCS over memory. Nothing has to be given back, because a return of 0
// already says that no byte was consumed. A lead byte at the end of the buffer gives the same
// answer as an invalid code; the last-chunk flag is ignored.
int32_t TPlTableCharset::ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool, UCS& c) {
    c = kUCSNoChar;
    if (fTable == nullptr) {
        return 0;
    }
    int32_t page = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t b = static_cast<int32_t>(buf[i]) - fShift;
        if (b < 0) {
            return 0;
        }
        if (page == 0 && b <= fTable->MaxDirectMapped) {
            c = static_cast<UCS>(b);
            return i + 1;
        }
        if (page >= fTable->PagesCount) {
            return 0;
        }
        const TPlConversionPage& p = fTable->Pages[page];
        if (b < p.CharsLoIndex || b > p.CharsHiIndex) {
            return 0;
        }
        if (p.Prefixes != nullptr && p.Prefixes->test(static_cast<size_t>(b))) {
            page = p.Chars[b - p.CharsLoIndex];
            continue;
        }
        UCS cp = p.Chars[b - p.CharsLoIndex];
        if (p.HiBytes != nullptr) {
            cp |= static_cast<UCS>(p.HiBytes[b - p.CharsLoIndex]) << 16;
        }
        if (cp == kUCSNoChar) {
            return 0;
        }
        c = cp;
        return i + 1;
    }
    return 0;
}

}  // namespace vr
