// Conversion buffer, charset defaults, composite charsets and the charset registry.
#include "signing/xml/charsets/charset.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "signing/foundation/core/globals.h"
#include "signing/foundation/text/string_utils.h"
#include "signing/xml/charsets/table_charset.h"
#include "signing/xml/charsets/unicode_charsets.h"

namespace vr {

// ---------------------------------------------------------------------------------------------------
// TPlConvBuffer
// ---------------------------------------------------------------------------------------------------
void TPlConvBuffer::Grow(int32_t needed) {
    // The vector's size serves as capacity, while fSize counts the bytes in use. Sizes are rounded
    // up to a multiple of 8: 13 becomes (13 + 7) & ~7 = 16. Growing may move the data, so a
    // pointer from Data() does not survive it.
    if (needed > static_cast<int32_t>(fData.size())) {
        fData.resize(static_cast<size_t>((needed + 7) & ~7));
    }
}

// With keepRest the unread bytes move to the front. With position 3 and size 5, bytes 3 and 4 land
// at 0 and 1, the size becomes 2 and the position 0.
void TPlConvBuffer::Clear(bool keepRest) {
    if (keepRest && fPosition != fSize) {
        const int32_t rest = fSize - fPosition;
        std::copy(fData.begin() + fPosition, fData.begin() + fSize, fData.begin());
        fSize = rest;
    } else {
        fSize = 0;
    }
    fPosition = 0;
}

// Pushed-back bytes are served before the stream is touched. A byte from the stream is also stored
// in the buffer, which is what lets ReturnByte undo the read. The stream is read only when
// position equals size, so advancing both keeps them equal.
uint8_t TPlConvBuffer::GetByte(TStream* stream, bool& exists) {
    if (fPosition < fSize) {
        exists = true;
        return fData[static_cast<size_t>(fPosition++)];
    }
    uint8_t b = 0;
    if (stream == nullptr || stream->Read(&b, 1) != 1) {
        exists = false;
        return 0;
    }
    Grow(fSize + 1);
    fData[static_cast<size_t>(fSize++)] = b;
    ++fPosition;
    exists = true;
    return b;
}

// Low byte first: 0x34 then 0x12 gives 0x1234. If the second byte is missing, the first is given
// back, so a failed read leaves the position unchanged.
uint16_t TPlConvBuffer::GetWide(TStream* stream, bool& exists) {
    const uint8_t lo = GetByte(stream, exists);
    if (!exists) {
        return 0;
    }
    const uint8_t hi = GetByte(stream, exists);
    if (!exists) {
        ReturnByte();
        return 0;
    }
    return static_cast<uint16_t>(lo | (hi << 8));
}

uint32_t TPlConvBuffer::GetLong(TStream* stream, bool& exists) {
    const int32_t start = fPosition;
    const uint16_t lo = GetWide(stream, exists);
    if (exists) {
        const uint16_t hi = GetWide(stream, exists);
        if (exists) {
            return static_cast<uint32_t>(lo) | (static_cast<uint32_t>(hi) << 16);
        }
    }
    // Restoring the saved position gives back whatever was read, whether the first or the second
    // half was incomplete.
    fPosition = start;
    return 0;
}

// Steps back and overwrites, so the next GetByte returns value instead of the byte originally
// read. TPlConvertingCharset uses this to hand changed bytes to its base charset.
void TPlConvBuffer::ReturnByte(uint8_t value) {
    if (fPosition > 0) {
        --fPosition;
        fData[static_cast<size_t>(fPosition)] = value;
    }
}

// Compares the coming bytes with str after adding shift modulo 256: 'B' (0x42) with shift 128
// matches 0xC2. On a mismatch or end of data the position goes back to the start, so another
// sequence can be tried. An empty string never matches.
bool TPlConvBuffer::CheckString(TStream* stream, const AnsiString& str, int32_t shift) {
    if (str.empty()) {
        return false;
    }
    const int32_t start = fPosition;
    for (char ch : str) {
        bool exists = false;
        const uint8_t b = GetByte(stream, exists);
        if (!exists || b != static_cast<uint8_t>(static_cast<uint8_t>(ch) + shift)) {
            fPosition = start;
            return false;
        }
    }
    return true;
}

// Writes at the position, not at the end, so bytes already there are overwritten; the size grows
// only when the write passes it.
void TPlConvBuffer::Put(const void* data, int32_t count) {
    if (count <= 0) {
        return;
    }
    Grow(fPosition + count);
    std::copy_n(static_cast<const uint8_t*>(data), count, fData.begin() + fPosition);
    fPosition += count;
    fSize = std::max(fSize, fPosition);
}

void TPlConvBuffer::PutWordLE(uint16_t value) {
    const uint8_t b[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    Put(b, 2);
}

// Takes a byte from the end of the buffer, so repeated calls give the bytes in reverse order. An
// empty buffer gives 0, which looks the same as a stored zero; a caller that must tell them apart
// checks Size() first.
uint8_t TPlConvBuffer::RevokeByte() {
    if (fSize == 0) {
        return 0;
    }
    --fSize;
    if (fPosition > fSize) {
        fPosition = fSize;
    }
    return fData[static_cast<size_t>(fSize)];
}

void TPlConvBuffer::Fill(TStream* stream, int32_t count) {
    if (stream == nullptr || count <= 0) {
        return;
    }
    // Must come before data() is taken, because growing may move the storage. A short read then
    // adds only the bytes that arrived.
    Grow(fSize + count);
    const int64_t n = stream->Read(fData.data() + fSize, count);
    fSize += n > 0 ? static_cast<int32_t>(n) : 0;
}

// Writes the bytes before the position and then empties the buffer. A short write throws before
// the reset, so the content is still there at that point.
void TPlConvBuffer::Flush(TStream* stream) {
    if (fSize > 0 && stream != nullptr && fPosition > 0) {
        if (stream->Write(fData.data(), fPosition) != fPosition) {
            throw EWriteError(kStreamWriteError);
        }
    }
    fPosition = 0;
    fSize = 0;
}

// ---------------------------------------------------------------------------------------------------
// TPlCharset
// ---------------------------------------------------------------------------------------------------
IPlCharset TPlCharset::Create(TPlCharsetClass cls) {
    if (cls == nullptr) {
        return nullptr;
    }
    IPlCharset cs(cls->New());
    // Init is virtual and runs only after construction, since a call from the base constructor
    // would not reach the derived override.
    cs->Init();
    return cs;
}

IPlCharset TPlCharset::CreateShift(TPlCharsetClass cls, int32_t shift) {
    IPlCharset cs = Create(cls);
    if (cs) {
        cs->fShift = shift;
        // The members of a mixed charset do the actual conversion, so the shift has to reach them
        // too. They exist by now because Create has run Init, and the shift is added to the one
        // each already has.
        if (auto* mixed = dynamic_cast<TPlMixedCharset*>(cs.get())) {
            mixed->AddMemberShift(shift);
        }
    }
    return cs;
}

void TPlCharset::Reset() {
    if (fBuffer) {
        fBuffer->Clear(false);
    }
}

// Applies the shift modulo 256 to each byte, as CheckString does when reading: 'A' (0x41) with
// shift 128 is written as 0xC1. A buffer must have been set.
int32_t TPlCharset::WriteString(const AnsiString& str) {
    for (char ch : str) {
        fBuffer->PutByte(static_cast<uint8_t>(static_cast<uint8_t>(ch) + fShift));
    }
    return static_cast<int32_t>(str.size());
}

void TPlCharset::RaiseAbstract(const char* method) const {
    const std::string cls = ClassName();
    throw EAbstractError(
        Format(u"Abstract Error: not implemented method \"%s.%s\"",
               {String(cls.begin(), cls.end()), String(method, method + std::char_traits<char>::length(method))}));
}

// RaiseAbstract is declared noreturn, which is why this and the similar defaults need no return
// statement.
int32_t TPlCharset::ConvertFromUCS(UCS) { RaiseAbstract("ConvertFromUCS"); }

int32_t TPlCharset::ConvertToUCS(TStream*, UCS& c) {
    c = kUCSNoChar;
    RaiseAbstract("ConvertToUCS");
}

int32_t TPlCharset::ConvertBufferToUCS(const uint8_t*, int32_t, bool, UCS& c) {
    c = kUCSNoChar;
    RaiseAbstract("ConvertBufferToUCS");
}

String TPlCharset::GetCategory() { RaiseAbstract("GetCategory"); }

// The first alias in the comma-separated list is the name; IndexCharset takes the same piece for
// fName.
String TPlCharset::GetName() {
    const String aliases = GetAliases();
    const size_t comma = aliases.find(u',');
    return comma == String::npos ? aliases : aliases.substr(0, comma);
}

int32_t TPlCharset::ConvertBufferToUTF16(const uint8_t* src, int32_t srcCount, bool isLastChunk, char16_t* dst,
                                         int32_t& dstCount) {
    if (srcCount <= 0) {
        dstCount = 0;
        return 0;
    }
    const int32_t capacity = dstCount;
    int32_t written = 0;
    int32_t consumed = 0;
    while (consumed < srcCount) {
        UCS c = 0;
        const int32_t n = ConvertBufferToUCS(src + consumed, srcCount - consumed, isLastChunk, c);
        // Stops at bytes that can't be decoded or are incomplete. The returned count excludes
        // them, so the caller can pass them again with more data.
        if (n <= 0) {
            break;
        }
        // Bytes such as a byte-order mark count as consumed but produce no output.
        if (c == kUCSSkip) {
            consumed += n;
            continue;
        }
        // Values beyond the Unicode range have no UTF-16 form and become 63, a question mark.
        if (c > 0x10FFFF) {
            c = 63;
        }
        const int32_t units = c >= 0x10000 ? 2 : 1;
        // Checked before writing, so a surrogate pair is never split. With one unit left and a
        // pair due, the loop ends without consuming the character, and the next call decodes it
        // again.
        if (written + units > capacity) {
            break;
        }
        if (units == 1) {
            dst[written++] = static_cast<char16_t>(c);
        } else {
            // For U+1F600 the offset is 0xF600: the upper ten bits are 0x3D, giving 0xD83D, and
            // the lower ten are 0x200, giving 0xDE00.
            dst[written++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            dst[written++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        consumed += n;
    }
    dstCount = written;
    return consumed;
}

// ---------------------------------------------------------------------------------------------------
// TPlMixedCharset
// ---------------------------------------------------------------------------------------------------
void TPlMixedCharset::Init() {
    // The limit matches the size of FCharsets. A class that is null leaves its slot empty, so the
    // loops over the members test for that.
    FCount = std::min(GetCharsetsCount(), 16);
    for (int32_t i = 0; i < FCount; ++i) {
        FCharsets[i] = TPlCharset::CreateShift(GetCharsetClass(i), GetCharsetShift(i));
    }
}

void TPlMixedCharset::AddMemberShift(int32_t shift) {
    for (int32_t i = 0; i < FCount; ++i) {
        if (FCharsets[i]) {
            FCharsets[i]->AddShift(shift);
        }
    }
}

// The members get copies of the pointer first and the base class takes it last by move; moving it
// earlier would hand the members a null buffer.
void TPlMixedCharset::SetBuffer(IPlConvBuffer buffer) {
    for (int32_t i = 0; i < FCount; ++i) {
        if (FCharsets[i]) {
            FCharsets[i]->SetBuffer(buffer);
        }
    }
    TPlCharset::SetBuffer(std::move(buffer));
}

bool TPlMixedCharset::CanConvert(UCS c) {
    for (int32_t i = 0; i < FCount; ++i) {
        if (FCharsets[i] && FCharsets[i]->CanConvert(c)) {
            return true;
        }
    }
    return false;
}

// The first member able to hold the character encodes it, so member order is a priority.
int32_t TPlMixedCharset::ConvertFromUCS(UCS c) {
    for (int32_t i = 0; i < FCount; ++i) {
        TPlCharset* m = FCharsets[i].get();
        if (m == nullptr) {
            continue;
        }
        // The US-ASCII family only takes ASCII in a mixed charset; its best-fit letters would shadow
        // the members that really hold the character.
        if (c > 127 && dynamic_cast<TPlASCII*>(m) != nullptr) {
            continue;
        }
        if (m->CanConvert(c)) {
            return m->ConvertFromUCS(c);
        }
    }
    return 0;
}

int32_t TPlMixedCharset::ConvertToUCS(TStream* stream, UCS& c) {
    int32_t r = 0;
    c = kUCSNoChar;
    for (int32_t i = 0; i < FCount; ++i) {
        if (!FCharsets[i]) {
            continue;
        }
        // Each member starts at the same bytes only because a failing ConvertToUCS gives back what
        // it read. A member that breaks this rule would spoil the attempts after it. kUCSSkip with
        // a positive count is a success and ends the search.
        r = FCharsets[i]->ConvertToUCS(stream, c);
        if (r > 0 && c != kUCSNoChar) {
            return r;
        }
    }
    return r;
}

int32_t TPlMixedCharset::ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool isLastChunk, UCS& c) {
    int32_t r = 0;
    c = kUCSNoChar;
    for (int32_t i = 0; i < FCount; ++i) {
        if (!FCharsets[i]) {
            continue;
        }
        // Nothing has to be given back here, as each member gets the same memory block from its
        // beginning.
        r = FCharsets[i]->ConvertBufferToUCS(buf, count, isLastChunk, c);
        if (r > 0 && c != kUCSNoChar) {
            return r;
        }
    }
    return r;
}

// ---------------------------------------------------------------------------------------------------
// TPlConvertingCharset
// ---------------------------------------------------------------------------------------------------
void TPlConvertingCharset::Init() { fBase = TPlCharset::Create(GetBaseCharsetClass()); }

// The base works on the same buffer, which lets this class change the base's bytes in place.
void TPlConvertingCharset::SetBuffer(IPlConvBuffer buffer) {
    if (fBase) {
        fBase->SetBuffer(buffer);
    }
    TPlCharset::SetBuffer(std::move(buffer));
}

void TPlConvertingCharset::ConvertFrom(int32_t&, int32_t&) { RaiseAbstract("ConvertFrom"); }
void TPlConvertingCharset::ConvertTo(int32_t&, int32_t&) { RaiseAbstract("ConvertTo"); }
TPlCharsetClass TPlConvertingCharset::GetBaseCharsetClass() { RaiseAbstract("GetBaseCharsetClass"); }

int32_t TPlConvertingCharset::ConvertFromUCS(UCS c) {
    const int32_t r = fBase->ConvertFromUCS(c);
    // Only byte pairs are transformed; a single byte or a failure is passed on as the base left
    // it.
    if (r != 2) {
        return r;
    }
    // Bytes come off the end, so the second of the pair must be taken first.
    int32_t b2 = fBuffer->RevokeByte();
    int32_t b1 = fBuffer->RevokeByte();
    ConvertFrom(b1, b2);
    // A negative value means the pair has no counterpart. Both bytes are already out of the
    // buffer, so nothing is left written, as -1 promises.
    if (b1 < 0 || b2 < 0) {
        return -1;
    }
    fBuffer->PutByte(static_cast<uint8_t>(b1));
    fBuffer->PutByte(static_cast<uint8_t>(b2));
    return 2;
}

int32_t TPlConvertingCharset::ConvertToUCS(TStream* stream, UCS& c) {
    c = kUCSNoChar;
    // The buffer may hold bytes before this character (the converter drops them in blocks): only this
    // character's two bytes are ever given back.
    const int32_t start = fBuffer->Position();
    bool exists = false;
    const uint8_t o1 = fBuffer->GetByte(stream, exists);
    if (!exists) {
        return 0;
    }
    const uint8_t o2 = fBuffer->GetByte(stream, exists);
    if (!exists) {
        fBuffer->ReturnByte();
        return 0;
    }
    int32_t b1 = o1;
    int32_t b2 = o2;
    ConvertTo(b1, b2);
    // The buffer still holds the original bytes at this point, so moving back by two is enough.
    if (b1 < 0 || b2 < 0) {
        fBuffer->ReturnBytes(2);
        return 0;
    }
    // The changed pair replaces the original in the buffer, second byte first because each call
    // steps back by one. With start 4 the position goes from 6 back to 4, and the base then reads
    // b1 and b2 as if they came from the stream.
    fBuffer->ReturnByte(static_cast<uint8_t>(b2));
    fBuffer->ReturnByte(static_cast<uint8_t>(b1));
    const int32_t r = fBase->ConvertToUCS(stream, c);
    if (r <= 0 || c == kUCSNoChar) {
        // The bytes as read go back in their place, the position before them.
        fBuffer->ReturnBytes(fBuffer->Position() - start);
        // ReturnByte(value) writes just below the position, so it must first move past the pair
        // again. Both bytes are still buffered, so the stream is not read. The two calls below
        // then restore the original values and end at start.
        fBuffer->GetByte(stream, exists);
        fBuffer->GetByte(stream, exists);
        fBuffer->ReturnByte(o2);
        fBuffer->ReturnByte(o1);
        c = kUCSNoChar;
        return 0;
    }
    return r;
}

int32_t TPlConvertingCharset::ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool, UCS& c) {
    c = kUCSNoChar;
    if (count < 2) {
        return 0;
    }
    int32_t b1 = buf[0];
    int32_t b2 = buf[1];
    ConvertTo(b1, b2);
    if (b1 < 0 || b2 < 0) {
        return 0;
    }
    // The caller's memory is const, so the changed bytes go into a local pair. It is complete in
    // itself, hence the true for isLastChunk.
    const uint8_t pair[2] = {static_cast<uint8_t>(b1), static_cast<uint8_t>(b2)};
    const int32_t r = fBase->ConvertBufferToUCS(pair, 2, true, c);
    if (r != 2) {
        c = kUCSNoChar;
        return 0;
    }
    return 2;
}

// Example: 0x1234 becomes 0x3412. The cast drops the bits that the left shift leaves above 16.
uint16_t SwapWord(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
// Example: 0x12345678 becomes 0x78563412.
uint32_t SwapLong(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }

// ---------------------------------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------------------------------
namespace {

// One indexed charset, filled by IndexCharset from a temporary instance; fHandle is what
// CreateCharset builds from.
struct TPlCharsetInfo {
    String fAliases;
    String fCategory;
    String fDescription;
    TPlCharsetClass fHandle = nullptr;
    String fName;
};

// When both locks are needed, indexLock is taken before classLock, as in InitCharsets. Taking them
// in the opposite order elsewhere could deadlock.
struct CharsetRegistry {
    std::mutex classLock;                  // the class list
    std::vector<TPlCharsetClass> classes;  // registration order, no duplicates
    std::mutex indexLock;                  // held while the alias index is filled
    // Owns the entries. The alias map holds raw pointers to them, which stay valid when this
    // vector grows because only the unique_ptrs move.
    std::vector<std::unique_ptr<TPlCharsetInfo>> infos;
    std::map<String, TPlCharsetInfo*> aliases;  // upper-cased alias -> info
    bool indexed = false;
};

CharsetRegistry* gRegistry = nullptr;

// Fills the list directly, since RegisterCharset would call Registry() again before gRegistry is
// set. The order counts: on an alias clash, the class indexed first keeps the name.
void RegisterBuiltins(CharsetRegistry& r) {
    for (TPlCharsetClass cls : {TPlUTF32Class(), TPlUTF32BEClass(), TPlUTF16Class(), TPlUTF16BEClass(), TPlUTF8Class(),
                                TPlUTF7Class(), TPlUTF7_IMAPClass(), TPlASCIIClass(), TPlISO_8859_1Class()}) {
        r.classes.push_back(cls);
    }
}

CharsetRegistry& Registry() {
    if (gRegistry == nullptr) {
        GlobalLockGuard guard;
        if (gRegistry == nullptr) {
            auto* r = new CharsetRegistry;
            RegisterBuiltins(*r);
            RegisterGlobalObject(r);
            gRegistry = r;
        }
    }
    return *gRegistry;
}

// Indexing and lookup must fold names the same way, so both go through this function.
String UpperAscii(const String& s) {
    String out = StringToUpper(s);
    return out;
}

void IndexCharset(CharsetRegistry& r, TPlCharsetClass cls) {
    // New without Init is enough here, because only the descriptive strings are read.
    std::unique_ptr<TPlCharset> tmp(cls->New());
    const String aliases = tmp->GetAliases();
    std::vector<String> pieces;
    size_t start = 0;
    while (true) {
        const size_t comma = aliases.find(u',', start);
        pieces.push_back(aliases.substr(start, comma == String::npos ? String::npos : comma - start));
        if (comma == String::npos) {
            break;
        }
        start = comma + 1;
    }
    // An empty list still yields one empty piece above; without this test the empty string would
    // become an alias.
    if (aliases.empty()) {
        return;  // no piece at all
    }
    // All names are tested before one is stored, so a clash leaves no partly indexed charset
    // behind.
    for (const String& p : pieces) {
        if (r.aliases.count(UpperAscii(p)) != 0) {
            return;  // an earlier charset owns one of its names: not indexed at all
        }
    }
    auto info = std::make_unique<TPlCharsetInfo>();
    info->fAliases = aliases;
    info->fCategory = tmp->GetCategory();
    info->fDescription = tmp->GetDescription();
    info->fHandle = cls;
    info->fName = pieces.front();
    for (const String& p : pieces) {
        r.aliases[UpperAscii(p)] = info.get();
    }
    r.infos.push_back(std::move(info));
}

}  // namespace

// Registering a class twice returns its existing index. An index is just a position in the list,
// so it shifts when an earlier class is unregistered.
int32_t RegisterCharset(TPlCharsetClass cls) {
    CharsetRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.classLock);
    auto it = std::find(r.classes.begin(), r.classes.end(), cls);
    if (it != r.classes.end()) {
        return static_cast<int32_t>(it - r.classes.begin());
    }
    r.classes.push_back(cls);
    return static_cast<int32_t>(r.classes.size() - 1);
}

void UnregisterCharset(TPlCharsetClass cls) {
    CharsetRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.classLock);
    auto it = std::find(r.classes.begin(), r.classes.end(), cls);
    if (it == r.classes.end()) {
        return;
    }
    std::unique_ptr<TPlCharset> tmp(cls->New());
    try {
        // Runs with classLock held, so an override must not register or unregister charsets: the
        // mutex is not recursive. If it throws, the class is still removed before the exception
        // goes on.
        tmp->FinalizeCharset();
    } catch (...) {
        r.classes.erase(it);
        throw;
    }
    r.classes.erase(it);
}

// The class list is read once, so a class must be registered before the first lookup by name to be
// found.
void InitCharsets() {
    CharsetRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.indexLock);
    if (r.indexed) {
        return;
    }
    std::vector<TPlCharsetClass> classes;
    {
        // Works on a copy so that classLock is free again before IndexCharset calls into the
        // charset classes.
        std::lock_guard<std::mutex> cl(r.classLock);
        classes = r.classes;
    }
    for (TPlCharsetClass cls : classes) {
        IndexCharset(r, cls);
    }
    r.indexed = true;
}

IPlCharset CreateCharset(const String& name) {
    const String key = UpperAscii(name);
    // Must come before the lookup. Once it has returned, the alias map is not written again, so
    // the search takes no lock.
    InitCharsets();
    CharsetRegistry& r = Registry();
    auto it = r.aliases.find(key);
    if (it == r.aliases.end()) {
        return TPlCharset::Create(TPlISO_8859_1Class());
    }
    return TPlCharset::Create(it->second->fHandle);
}

// CreateCharset falls back silently on an unknown name, so this is the way to tell a real match
// from the fallback.
bool IsCharsetKnown(const String& name) {
    InitCharsets();
    return Registry().aliases.count(UpperAscii(name)) != 0;
}

String GetSystemDefaultCharsetName() { return u"iso-8859-1"; }

}  // namespace vr
