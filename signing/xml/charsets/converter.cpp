// Charset converter and string streams.
#include "signing/xml/charsets/converter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "signing/foundation/core/format.h"
#include "signing/foundation/core/globals.h"
#include "signing/xml/charsets/direct_table.h"

namespace vr {

// Converts text by decoding a character to a code point with the source charset and encoding it
// with the target charset, through two buffers the converter shares with them. String conversions
// wrap their text in pooled memory streams and run the stream loop, unless a prebuilt table for
// the charset pair can do the work directly. Bad characters raise an error, become the default
// character or are passed over, as the options say. Buffers, line flags and the table are members
// changed without a lock, so a converter serves one thread at a time.
EPlConvError::EPlConvError(bool encoding, const IPlCharset& charset, const String& errorMessage)
    : Exception(Format(encoding ? u"%s ecoding error: %s" : u"%s decoding error: %s",
                       {charset->GetDescription(), errorMessage})) {}

// ---------------------------------------------------------------------------------------------------
int64_t TPlCustomStringStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || fPosition >= fSize) {
        return 0;
    }
    // A read near the end is cut short: with size 10 and position 8, a request for 5 bytes returns
    // 2.
    const int64_t n = std::min(count, fSize - fPosition);
    std::memcpy(buffer, fData.data() + fPosition, static_cast<size_t>(n));
    fPosition += n;
    return n;
}

int64_t TPlCustomStringStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) {
        return 0;
    }
    // Growth goes through the virtual internalSetSize, so the wide stream can round the size up.
    // Writing inside the existing data overwrites it and leaves the size alone.
    if (fPosition + count > fSize) {
        internalSetSize(fPosition + count);
    }
    std::memcpy(fData.data() + fPosition, buffer, static_cast<size_t>(count));
    fPosition += count;
    return count;
}

int64_t TPlCustomStringStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t p = origin == TSeekOrigin::soBeginning ? offset
                : origin == TSeekOrigin::soCurrent ? fPosition + offset
                                                   : fSize + offset;
    // A position before the start is clamped to 0, while one past the end grows the stream with
    // zero bytes. With size 10, offset -4 from the end gives 6, and offset 3 from the end makes
    // the size 13, or 14 in a wide stream.
    if (p < 0) {
        p = 0;
    }
    if (p > fSize) {
        internalSetSize(p);
    }
    fPosition = p;
    return p;
}

void TPlCustomStringStream::internalSetSize(int64_t newSize) {
    fSize = std::max<int64_t>(newSize, 0);
    fData.resize(static_cast<size_t>(fSize));
    // Shrinking pulls the position back, which keeps it within the data for the next Read or
    // Write.
    fPosition = std::min(fPosition, fSize);
}

void TPlCustomStringStream::Clear() {
    // Clearing a vector keeps its capacity, so a pooled stream can be reused without allocating
    // again for text of similar size.
    fData.clear();
    fSize = 0;
    fPosition = 0;
}

void TPlAnsiStringStream::SetData(const AnsiString& value) {
    fData.assign(value.begin(), value.end());
    fSize = static_cast<int64_t>(value.size());
    fPosition = 0;
}

void TPlWideStringStream::internalSetSize(int64_t newSize) {
    int64_t n = std::max<int64_t>(newSize, 0);
    // Rounds an odd size up to a whole number of two-byte units: 5 becomes 6, and the added byte
    // is zero.
    n += n & 1;
    TPlCustomStringStream::internalSetSize(n);
}

String TPlWideStringStream::GetData() const {
    if ((fSize & 1) != 0) {
        return String();
    }
    String s(static_cast<size_t>(fSize / 2), u'\0');
    for (size_t i = 0; i < s.size(); ++i) {
        // The low byte comes first whatever the byte order of the machine: bytes 0x41 0x04 give
        // U+0441. SetData writes the same order.
        s[i] = static_cast<char16_t>(fData[2 * i] | (fData[2 * i + 1] << 8));
    }
    return s;
}

void TPlWideStringStream::SetData(const String& value) {
    fData.resize(value.size() * 2);
    for (size_t i = 0; i < value.size(); ++i) {
        fData[2 * i] = static_cast<uint8_t>(value[i] & 0xFF);
        fData[2 * i + 1] = static_cast<uint8_t>(value[i] >> 8);
    }
    fSize = static_cast<int64_t>(fData.size());
    fPosition = 0;
}

// ---------------------------------------------------------------------------------------------------
template <class T>
T* TPlStringStreamPool<T>::AcquireStream() {
    TVrSharedWriteGuard guard(FCS);
    T* s;
    if (!FFreeStreams.empty()) {
        // The stream released last is handed out first. The caller gets it as it was released, so
        // it has to be emptied beforehand, as PooledStream does.
        s = FFreeStreams.back();
        FFreeStreams.pop_back();
    } else {
        s = new T;
    }
    FOccupiedStreams.push_back(s);
    return s;
}

template <class T>
void TPlStringStreamPool<T>::ReleaseStream(T* stream) {
    TVrSharedWriteGuard guard(FCS);
    auto it = std::find(FOccupiedStreams.begin(), FOccupiedStreams.end(), stream);
    // A stream that is not on the occupied list is ignored, so a second release cannot put it on
    // the free list twice and give it to two users.
    if (it != FOccupiedStreams.end()) {
        FOccupiedStreams.erase(it);
        FFreeStreams.push_back(stream);
    }
}

template <class T>
TPlStringStreamPool<T>::~TPlStringStreamPool() {
    for (T* s : FFreeStreams) {
        delete s;
    }
    // Streams still in use are deleted too, so no borrowed pointer may outlive the pool.
    for (T* s : FOccupiedStreams) {
        delete s;
    }
}

template class TPlStringStreamPool<TPlAnsiStringStream>;
template class TPlStringStreamPool<TPlWideStringStream>;

namespace {
std::atomic<TPlAnsiStringStreamPool*> gAnsiPool{nullptr};
std::atomic<TPlWideStringStreamPool*> gWidePool{nullptr};

// Creates the pool on first use by double-checked locking. The acquire load pairs with the release
// store, so a thread that sees the pointer also sees the finished pool.
template <class P>
P& PoolOf(std::atomic<P*>& slot) {
    P* p = slot.load(std::memory_order_acquire);
    if (p == nullptr) {
        GlobalLockGuard guard;
        // Looks again under the lock, since another thread may have created the pool in between.
        // The lock already orders this load, so relaxed is enough.
        p = slot.load(std::memory_order_relaxed);
        if (p == nullptr) {
            p = new P;
            RegisterGlobalObject(p);
            slot.store(p, std::memory_order_release);
        }
    }
    return *p;
}

// Gives a pooled stream back, emptied, on every exit.
template <class T>
struct PooledStream {
    TPlStringStreamPool<T>& pool;
    T* s;
    explicit PooledStream(TPlStringStreamPool<T>& p) : pool(p), s(p.AcquireStream()) {}
    ~PooledStream() {
        // Must come before the release: once back in the pool, the stream may belong to another
        // thread, whose text this would erase.
        s->Clear();
        pool.ReleaseStream(s);
    }
};
}  // namespace

TPlAnsiStringStreamPool& GetAnsiStringStreamPool() { return PoolOf(gAnsiPool); }
TPlWideStringStreamPool& GetWideStringStreamPool() { return PoolOf(gWidePool); }

// ---------------------------------------------------------------------------------------------------
TPlConverter::TPlConverter() : TPlConverter(GetSystemDefaultCharsetName(), GetSystemDefaultCharsetName()) {}

TPlConverter::TPlConverter(const String& srcCharset, const String& dstCharset)
    : TPlConverter((InitCharsets(), CreateCharset(srcCharset)), CreateCharset(dstCharset)) {}

TPlConverter::TPlConverter(IPlCharset srcCharset, IPlCharset dstCharset)
    : fSrc(std::move(srcCharset)), fDst(std::move(dstCharset)) {
    // The charsets must work on the converter's own buffers, because Convert refills and clears
    // fInBuffer and flushes fOutBuffer itself.
    fSrc->SetBuffer(fInBuffer);
    fDst->SetBuffer(fOutBuffer);
}

void TPlConverter::SetSrcCharsetName(const String& name) {
    fSrc = CreateCharset(name);
    fSrc->SetBuffer(fInBuffer);
    // The direct table belongs to one pair of charsets, so it is dropped here and the next string
    // conversion probes again.
    fDirect.reset();
    fDirectProbed = false;
}

void TPlConverter::SetDstCharsetName(const String& name) {
    fDst = CreateCharset(name);
    fDst->SetBuffer(fOutBuffer);
    fDirect.reset();
    fDirectProbed = false;
}

void TPlConverter::Convert(TStream* source, TStream* dest, TPlConvertOptions options, int32_t maxChars) {
    // With nothing left to read the call returns before any output, so a requested file header,
    // line begin or line end is not written either.
    if (source == nullptr || dest == nullptr || source->GetSize() == 0 || source->GetPosition() >= source->GetSize()) {
        return;
    }
    // When continuing, neither charset is reset, so state they hold from the previous call carries
    // over.
    if ((options & coContinuePrevious) != 0) {
        fInBuffer->Restart();
    } else {
        fSrc->Reset();
        fDst->Reset();
    }
    // A file stream at position 0 gets the header even when coWriteFileHeader is not set.
    const bool fileAtStart = dynamic_cast<TFileStream*>(dest) != nullptr && dest->GetPosition() == 0;
    if ((options & coWriteFileHeader) != 0 || fileAtStart) {
        fDst->WriteFileHeader();
    }
    if ((options & coWriteLineBegin) != 0) {
        fDst->WriteLineBegin();
        fLineStarted = true;
        fLineFinished = false;
    }
    fOutBuffer->Flush(dest);
    const int64_t limit = maxChars > 0 ? maxChars : 0x7FFFFFFF;
    // Without a character limit the whole source is read: its bytes may be read ahead a few at a time,
    // and the output goes to Dest in blocks (always before an error is raised, and at the end).
    const bool whole = maxChars <= 0;
    constexpr int32_t kReadAhead = 64;
    constexpr int32_t kWriteBlock = 4096;
    for (int64_t k = 0; k < limit; ++k) {
        // Refills while fewer than 16 bytes are unread: with 64 buffered and 49 read, 15 remain,
        // so the read ones are dropped and up to 64 more are requested. With a character limit
        // this step is skipped, so the loop does not take source bytes ahead of what the decoder
        // asks for.
        if (whole && fInBuffer->Size() - fInBuffer->Position() < 16) {
            fInBuffer->Clear(true);
            fInBuffer->Fill(source, kReadAhead);
        }
        UCS c = 0;
        const int32_t n = fSrc->ConvertToUCS(source, c);
        // The decoder produced nothing, which means either the end of the source or an undecodable
        // byte. Asking for one raw byte tells them apart, and after a bad byte decoding resumes at
        // the following one.
        if (n <= 0 && c == kUCSNoChar) {
            bool exists = false;
            const uint8_t raw = fInBuffer->GetByte(source, exists);
            if (!exists) {
                break;
            }
            if ((options & coInvalidCharException) != 0) {
                // Flushing first leaves in dest everything converted before the bad character.
                fOutBuffer->Flush(dest);
                throw EPlConvError(false, fSrc, u"Illegal character");
            }
            if ((options & coNoDefaultChar) == 0) {
                // This path jumps to the next character without touching the line flags, so a
                // replaced byte neither begins nor ends a line.
                fDst->WriteDefaultChar();
                if (!whole || fInBuffer->Position() >= kReadAhead) {
                    fInBuffer->Clear(true);
                }
                if (!whole || fOutBuffer->Position() >= kWriteBlock) {
                    fOutBuffer->Flush(dest);
                }
                continue;
            }
            // Without a default character the byte value itself is taken as the code point, so
            // byte 0xE9 becomes U+00E9, and it then passes through the line and encoding steps
            // below.
            c = raw;
        }
        // The flags make a run of CR and LF count as one line end. From fresh flags, "a", CR, LF,
        // "b" gives line begin before "a", line end before CR, nothing extra at LF and line begin
        // before "b". The CR and LF are still encoded as characters afterwards.
        if (c == 13 || c == 10) {
            if (!fLineFinished) {
                fDst->WriteLineEnd();
                fLineFinished = true;
                fLineStarted = false;
            }
        } else if (!fLineStarted) {
            fDst->WriteLineBegin();
            fLineStarted = true;
            fLineFinished = false;
        }
        if (c != kUCSSkip) {
            // A character that was read but has no code point counts as a failure without calling
            // the encoder; the error then names the source charset instead of the target.
            const int32_t r = c == kUCSNoChar ? -1 : fDst->ConvertFromUCS(c);
            if (r < 0) {
                if ((options & coInvalidCharException) != 0) {
                    fOutBuffer->Flush(dest);
                    throw EPlConvError(c != kUCSNoChar, c == kUCSNoChar ? fSrc : fDst, u"Illegal character");
                }
                // With coNoDefaultChar a character the target cannot encode is left out of the
                // output.
                if ((options & coNoDefaultChar) == 0) {
                    fDst->WriteDefaultChar();
                }
            }
        }
        // The bytes read stay buffered until a block of them is dropped at once; a decoder gives back
        // only bytes of its own character, so the ones before it are never read again.
        if (!whole || fInBuffer->Position() >= kReadAhead) {
            fInBuffer->Clear(true);
        }
        if (!whole || fOutBuffer->Position() >= kWriteBlock) {
            fOutBuffer->Flush(dest);
        }
    }
    fInBuffer->Clear(true);
    fOutBuffer->Flush(dest);
    if ((options & coWriteLineEnd) != 0) {
        fDst->WriteLineEnd();
        fLineFinished = true;
        fLineStarted = false;
        fOutBuffer->Flush(dest);
    }
}

void TPlConverter::Convert(const AnsiString& source, AnsiString& dest, TPlConvertOptions options) {
    // The source must be a different string from dest, because dest is emptied before the source
    // is read.
    dest.clear();
    if (source.empty()) {
        return;
    }
    // Equal charset handles mean a plain copy: no character is decoded and the options have no
    // effect.
    if (fSrc == fDst) {
        dest = source;
        return;
    }
    // The table loop handles just the two bad-character options. Headers, line marks and
    // continuing need the stream loop, which also takes over when no table can be built.
    if ((options & ~TPlConvertOptions(coInvalidCharException | coNoDefaultChar)) == 0 &&
        ConvertDirect(source, dest, options)) {
        return;
    }
    PooledStream<TPlAnsiStringStream> in(GetAnsiStringStreamPool());
    PooledStream<TPlAnsiStringStream> out(GetAnsiStringStreamPool());
    in.s->SetData(source);
    Convert(in.s, out.s, options, 0);
    dest = out.s->GetData();
}

// The stream form's loop over a table of every code (direct_table.h), when the charsets allow one.
bool TPlConverter::ConvertDirect(const AnsiString& source, AnsiString& dest, TPlConvertOptions options) {
    if (!fDirectProbed) {
        // Set before building, so a pair that yields no table is not probed again on each call.
        fDirectProbed = true;
        fDirect = TPlDirectTable::Build(*fSrc, *fDst, *fOutBuffer);
    }
    if (!fDirect) {
        return false;
    }
    fSrc->Reset();
    fDst->Reset();
    const TPlDirectTable& t = *fDirect;
    const bool raise = (options & coInvalidCharException) != 0;
    const bool noDefault = (options & coNoDefaultChar) != 0;
    const std::vector<uint8_t>& def = t.DefaultChar();
    const uint8_t* p = reinterpret_cast<const uint8_t*>(source.data());
    const size_t n = source.size();
    // Written into a buffer that is not cleared first, then copied once into dest.
    size_t capacity = n + n / 2 + def.size() + 16;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity]);
    uint8_t* out = buffer.get();
    size_t o = 0;
    int line = 0;  // last character seen: 0 none, 1 a line end, 2 anything else
    auto room = [&](size_t len) {
        if (o + len > capacity) {
            capacity = capacity * 2 + len;
            std::unique_ptr<uint8_t[]> bigger(new uint8_t[capacity]);
            std::memcpy(bigger.get(), buffer.get(), o);
            buffer = std::move(bigger);
            // The raw pointer must follow the buffer, since the old block was freed by the move
            // just above.
            out = buffer.get();
        }
    };
    auto put = [&](const uint8_t* b, size_t len) {
        room(len);
        std::memcpy(out + o, b, len);
        o += len;
    };
    const bool asciiSame = t.AsciiUnchanged();
    for (size_t i = 0; i < n;) {
        // Runs of ASCII that both charsets leave as they are go across eight bytes at a time.
        if (asciiSame && i + 8 <= n) {
            uint64_t w;
            // Copying into the integer avoids an unaligned read. The mask tests the top bit of
            // each of the eight bytes, so a single byte of 0x80 or more sends the position to the
            // table lookup.
            std::memcpy(&w, p + i, 8);
            if ((w & 0x8080808080808080ull) == 0) {
                room(8);
                std::memcpy(out + o, &w, 8);
                o += 8;
                i += 8;
                // Just the last byte matters, because line records the latest character seen.
                line = (p[i - 1] == 13 || p[i - 1] == 10) ? 1 : 2;
                continue;
            }
        }
        const TPlDirectEntry* e = &t.Single(p[i]);
        if (e->kind == TPlDirectEntry::kLead) {
            // A lead byte is looked up with its successor; as the final byte of the source it has
            // none, so a separate entry decides its result.
            e = i + 1 < n ? &t.Pair(p[i], p[i + 1]) : &t.Alone(p[i]);
        }
        if (e->kind == TPlDirectEntry::kOk) {
            // The common case: four bytes copied, the entry's length kept.
            room(4);
            std::memcpy(out + o, e->bytes, 4);
            o += e->length;
            line = e->newline ? 1 : 2;
            i += e->consumed;
            continue;
        }
        if (e->kind == TPlDirectEntry::kBadSource) {
            if (raise) {
                throw EPlConvError(false, fSrc, u"Illegal character");
            }
            if (!noDefault) {
                put(def.data(), def.size());
                // One byte is skipped and line stays as it was, matching the stream loop's
                // treatment of an undecodable byte.
                ++i;
                continue;
            }
            // Without a default character the byte stands for the code point of its value.
            e = &t.Raw(p[i]);
            i += 1;
        } else {
            i += e->consumed;
        }
        line = e->newline ? 1 : 2;
        if (e->kind == TPlDirectEntry::kOk) {
            // Entries that get here come from the raw lookup or are of another kind than kOk. A
            // kind not named in these branches writes nothing, though its bytes have been
            // consumed.
            put(e->bytes, e->length);
        } else if (e->kind == TPlDirectEntry::kBadDecoded || e->kind == TPlDirectEntry::kBadTarget) {
            if (raise) {
                // A kBadTarget entry was decoded but cannot be encoded, so it is reported as an
                // encoding error of fDst; kBadDecoded is a decoding error of fSrc.
                const bool decoded = e->kind == TPlDirectEntry::kBadTarget;
                throw EPlConvError(decoded, decoded ? fDst : fSrc, u"Illegal character");
            }
            if (!noDefault) {
                put(def.data(), def.size());
            }
        }
    }
    // Reached just on success: an error thrown in the loop leaves dest empty and the line flags
    // unchanged.
    dest.assign(reinterpret_cast<const char*>(buffer.get()), o);
    // Carries the last character into the flags the stream loop uses; if nothing set line, as when
    // every byte was replaced, they keep their values.
    if (line == 1) {
        fLineFinished = true;
        fLineStarted = false;
    } else if (line == 2) {
        fLineStarted = true;
        fLineFinished = false;
    }
    return true;
}

void TPlConverter::ConvertFromUnicode(const String& source, AnsiString& dest, TPlConvertOptions options) {
    dest.clear();
    PooledStream<TPlWideStringStream> in(GetWideStringStreamPool());
    PooledStream<TPlAnsiStringStream> out(GetAnsiStringStreamPool());
    // The text is presented as two-byte units, low byte first, so fSrc must be a charset that
    // decodes this form.
    in.s->SetData(source);
    Convert(in.s, out.s, options, 0);
    dest = out.s->GetData();
}

void TPlConverter::ConvertToUnicode(const AnsiString& source, String& dest, TPlConvertOptions options) {
    dest.clear();
    PooledStream<TPlAnsiStringStream> in(GetAnsiStringStreamPool());
    PooledStream<TPlWideStringStream> out(GetWideStringStreamPool());
    in.s->SetData(source);
    Convert(in.s, out.s, options, 0);
    // Reads the output as two-byte units, low byte first, so fDst must encode in that form. An
    // empty source gives an empty string.
    dest = out.s->GetData();
}

bool TPlConverter::IsConvert(const AnsiString& source, AnsiString& dest, TPlConvertOptions options) {
    try {
        Convert(source, dest, options | coInvalidCharException);
        // Success means no bad character was met, since the added option turns the first one into
        // an exception. Exceptions of other types pass through to the caller.
        return true;
    } catch (const EPlConvError&) {
        dest.clear();
        return false;
    }
}

bool TPlConverter::IsConvertFromUnicode(const String& source, AnsiString& dest, TPlConvertOptions options) {
    try {
        ConvertFromUnicode(source, dest, options | coInvalidCharException);
        return true;
    } catch (...) {
        // Runs first in the handler, so errors it rethrows reach the caller; those it lets by, not
        // just conversion errors, become a false result with dest emptied.
        RethrowIfNotRecoverable();
        dest.clear();
        return false;
    }
}

bool TPlConverter::IsConvertToUnicode(const AnsiString& source, String& dest, TPlConvertOptions options) {
    try {
        ConvertToUnicode(source, dest, options | coInvalidCharException);
        return true;
    } catch (...) {
        RethrowIfNotRecoverable();
        dest.clear();
        return false;
    }
}

}  // namespace vr
