// XML text codecs.
#include "signing/xml/xml_codec.h"

#include <algorithm>

#include "signing/foundation/core/format.h"
#include "signing/xml/charsets/unicode_charsets.h"

namespace vr {

namespace {
// Output is collected in fOut and handed to the stream once it holds at least this many bytes,
// 262144. A long run may take it past that size before the check.
constexpr size_t kOutBlock = 0x40000;
constexpr size_t kDecodeWindow = kXMLDecodeWindow;
constexpr size_t kByteWindow = kXMLByteWindow;

// Appends the run of ASCII units of s from i on to out, one byte each; returns where the run ends.
// Narrowed through a small buffer and appended, so that the output is not zeroed before it is written.
size_t AppendAsciiRun(const char16_t* s, size_t i, size_t n, ByteArray& out) {
    uint8_t buf[2048];
    size_t j = i;
    while (j < n) {
        size_t k = 0;
        // A full buffer means that the run may go on, a partly filled one that it has ended: 5000
        // ASCII units are appended as 2048, 2048 and 904.
        while (k < sizeof buf && j < n && s[j] < 0x80) {
            buf[k++] = static_cast<uint8_t>(s[j++]);
        }
        out.insert(out.end(), buf, buf + k);
        if (k < sizeof buf) {
            break;
        }
    }
    return j;
}

String LowerAscii(const String& s) {
    String out = s;
    for (char16_t& c : out) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c + 32);
        }
    }
    return out;
}
}  // namespace

// A codec built with a stream owns it and deletes it in the destructor. The conversion buffer must
// exist before a derived constructor calls SetCharsetName, which hands it to the charset.
TVrXMLCodec::TVrXMLCodec(TStream* aStream) : fConvBuffer(std::make_shared<TPlConvBuffer>()) {
    SetStream(aStream);
    fMyStream = aStream != nullptr;
}

TVrXMLCodec::~TVrXMLCodec() {
    try {
        // At this point the derived parts are gone, so the base version of Flush runs. It has to
        // come before the stream is deleted, since it may still write to it.
        Flush();
    } catch (...) {
        // a destructor must not throw; the save already reported its own failure
    }
    if (fMyStream) {
        delete fStream;
    }
}

String TVrXMLCodec::GetCharsetName() { return fCharset ? fCharset->GetName() : String(); }

// Can be called in the middle of reading. The decoded units belong to the old charset and are
// dropped, but fCachedPosition stays, so the next NextChar decodes from the same byte with the new
// charset.
void TVrXMLCodec::SetCharsetName(const String& value) {
    fCharset = CreateCharset(value);
    fCharset->SetBuffer(fConvBuffer);
    // This flag chooses how input is held: UTF-8 is read through a sliding window of bytes, other
    // charsets with the whole stream in memory.
    fUTF8 = LowerAscii(fCharset->GetName()) == u"utf-8";
    fUnits.clear();
    fStarts.clear();
    fDecodedEnd = -1;
    fErrorPos = -1;
    fCursor = 0;
}

void TVrXMLCodec::SetStream(TStream* value) {
    fStream = value;
    if (value != nullptr) {
        // The stream's current position becomes the start of the text, so a byte order mark has to
        // be skipped before the call. A stream held before is not deleted here.
        fBytesBase = value->GetPosition();
        fStreamStart = fBytesBase;
        fCachedPosition = fBytesBase;
    }
    fBytes.clear();
    fBytesLoaded = false;
    fWindowed = false;
    fUnits.clear();
    fStarts.clear();
    fDecodedEnd = -1;
    fErrorPos = -1;
    fCursor = 0;
    if (fStream == nullptr) {
        fMyStream = false;
    }
}

// Hands stream, ownership and the bytes already read to another codec, so that reading goes on
// there without going back to the stream. This codec is left empty.
void TVrXMLCodec::MigrateTo(TVrXMLCodec& codec) {
    if (codec.fMyStream && codec.fStream != fStream) {
        delete codec.fStream;
    }
    codec.fStream = fStream;
    codec.fMyStream = fMyStream;
    codec.fBytes = std::move(fBytes);
    codec.fBytesLoaded = fBytesLoaded;
    codec.fWindowed = fWindowed;
    codec.fBytesBase = fBytesBase;
    codec.fStreamStart = fStreamStart;
    codec.fStreamEnd = fStreamEnd;
    // A target that already has a position keeps it; only one still at 0 takes over this codec's
    // place.
    if (codec.fCachedPosition == 0) {
        codec.fCachedPosition = fCachedPosition;
    }
    // Units are not handed over, as the target may use another charset. It decodes again from the
    // moved bytes.
    codec.fUnits.clear();
    codec.fStarts.clear();
    codec.fDecodedEnd = -1;
    codec.fErrorPos = -1;
    codec.fCursor = 0;
    // Ownership has moved, so both fields are cleared; otherwise this codec's destructor would
    // delete a stream that the target still uses.
    fStream = nullptr;
    fMyStream = false;
    fBytes.clear();
    fBytesLoaded = false;
    fWindowed = false;
}

int64_t TVrXMLCodec::GetSSize() { return fStream != nullptr ? fStream->GetSize() : 0; }

// Where the end lies depends on what has been read: with nothing loaded it is the stream's size,
// with a window fStreamEnd, and otherwise the end of the bytes in memory.
bool TVrXMLCodec::GetSEOF() {
    if (!fBytesLoaded) {
        if (fStream == nullptr) {
            return true;
        }
        return fCachedPosition >= fStream->GetSize();
    }
    if (fWindowed) {
        return fCachedPosition >= fStreamEnd;
    }
    return fCachedPosition >= fBytesBase + static_cast<int64_t>(fBytes.size());
}

// The bytes from just before pos (a window may start inside a character) on, unless the window held
// already covers a whole decode window from pos or reaches the end of the stream.
void TVrXMLCodec::LoadByteWindow(int64_t pos) {
    // Three bytes are enough to reach back from the last byte of a four-byte UTF-8 character to
    // its first. The window never starts before the beginning of the text.
    const int64_t from = std::max(fStreamStart, pos - 3);
    const int64_t heldEnd = fBytesBase + static_cast<int64_t>(fBytes.size());
    if (fBytesLoaded && fWindowed && from >= fBytesBase &&
        (heldEnd >= fStreamEnd || pos + static_cast<int64_t>(kDecodeWindow) + 4 <= heldEnd)) {
        return;
    }
    fStreamEnd = fStream->GetSize();
    fBytesBase = from;
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(kByteWindow), std::max<int64_t>(fStreamEnd - from, 0));
    fBytes.resize(static_cast<size_t>(want));
    int64_t got = 0;
    if (want > 0) {
        fStream->Seek(from, TSeekOrigin::soBeginning);
        // Read may deliver less than asked for, so it is repeated until the window is full or
        // nothing more comes.
        while (got < want) {
            const int64_t n = fStream->Read(fBytes.data() + got, want - got);
            if (n <= 0) {
                break;
            }
            got += n;
        }
    }
    fBytes.resize(static_cast<size_t>(got));
    // The stream ended earlier than its size said. Lowering fStreamEnd lets GetSEOF and the window
    // tests agree with the bytes that really came.
    if (got < want) {
        fStreamEnd = from + got;
    }
    fBytesLoaded = true;
    fWindowed = true;
}

// Fills fUnits with code units and fStarts with the byte offset of each, relative to fBytesBase,
// beginning at pos or at the first byte of the character around it. fDecodedEnd is set to the
// position where decoding stopped.
void TVrXMLCodec::DecodeFrom(int64_t pos) {
    if (fUTF8 && fStream != nullptr) {
        LoadByteWindow(pos);
    } else if (!fBytesLoaded || fWindowed) {
        // Reached on the first read, or after a change from UTF-8 to another charset, when only a
        // window is held. The stream is then read again from the start of the text.
        fBytes.clear();
        fBytesBase = fStreamStart;
        fWindowed = false;
        if (fStream != nullptr) {
            fStream->Seek(fBytesBase, TSeekOrigin::soBeginning);
            const int64_t size = fStream->GetSize() - fBytesBase;
            if (size > 0) {
                fBytes.reserve(static_cast<size_t>(size));
            }
            uint8_t chunk[65536];
            while (true) {
                const int64_t n = fStream->Read(chunk, sizeof chunk);
                if (n <= 0) {
                    break;
                }
                fBytes.insert(fBytes.end(), chunk, chunk + n);
            }
        }
        fBytesLoaded = true;
    }
    fUnits.clear();
    fStarts.clear();
    fCursor = 0;
    fErrorPos = -1;
    const int64_t heldEnd = fBytesBase + static_cast<int64_t>(fBytes.size());
    // A window short of the stream's end is decoded only as far as a whole character surely lies in it.
    const int64_t end = fWindowed && heldEnd < fStreamEnd ? heldEnd - 3 : heldEnd;
    // Nothing can be decoded here, so the arrays stay empty and NextChar reports the end of the
    // data.
    if (pos < fBytesBase || pos >= end || !fCharset) {
        fDecodedEnd = pos;
        return;
    }
    if (fUTF8) {
        // A window may have to start at the second unit of a character above U+FFFF: decode from the
        // character's first byte.
        int64_t lead = pos;
        while (lead > fBytesBase && pos - lead < 3 && (fBytes[static_cast<size_t>(lead - fBytesBase)] & 0xC0) == 0x80) {
            --lead;
        }
        pos = lead;
    }
    const size_t limit = fUTF8 ? kDecodeWindow : SIZE_MAX;
    // For UTF-8 the one extra place is for a surrogate pair whose first unit is the last below the
    // limit.
    const size_t estimate = std::min(static_cast<size_t>(end - pos), limit + 1);
    fUnits.reserve(estimate);
    fStarts.reserve(estimate);
    int64_t p = pos;
    const uint8_t* data = fBytes.data();
    while (p < end && fUnits.size() < limit) {
        if (fUTF8) {
            // ASCII is its own code unit; only the other bytes need the charset.
            const uint8_t* q = data + (p - fBytesBase);
            const uint8_t* qEnd = data + (end - fBytesBase);
            // Capping the run at the remaining room keeps the arrays within the limit even if the
            // whole window is ASCII.
            const size_t room = limit - fUnits.size();
            const uint8_t* stop = qEnd - q > static_cast<ptrdiff_t>(room) ? q + room : qEnd;
            const uint8_t* r = q;
            while (r < stop && *r < 0x80) {
                ++r;
            }
            if (r != q) {
                // Written in place (the room is reserved above), a loop the compiler widens.
                const uint32_t rel = static_cast<uint32_t>(p - fBytesBase);
                const size_t run = static_cast<size_t>(r - q);
                const size_t at = fUnits.size();
                fUnits.resize(at + run);
                fStarts.resize(at + run);
                char16_t* units = fUnits.data() + at;
                uint32_t* starts = fStarts.data() + at;
                for (size_t k = 0; k < run; ++k) {
                    units[k] = static_cast<char16_t>(q[k]);
                    starts[k] = rel + static_cast<uint32_t>(k);
                }
                p += r - q;
                continue;
            }
        }
        UCS c = 0;
        // The charset sees the bytes up to heldEnd, not just up to end. A character that starts at
        // the last place allowed, heldEnd - 4, thus still has all four bytes it may need.
        const int32_t avail = static_cast<int32_t>(std::min<int64_t>(heldEnd - p, 0x7FFFFFFF));
        const int32_t n = fCharset->ConvertBufferToUCS(data + (p - fBytesBase), avail, true, c);
        if (n <= 0) {
            // Only the place is noted. The units before it remain valid, and NextChar throws when
            // the reader actually gets there.
            fErrorPos = p;
            break;
        }
        // These bytes produce no unit. The next unit records its own later start, so the read
        // position steps over them.
        if (c == kUCSSkip) {
            p += n;
            continue;
        }
        if (c > 0x10FFFF) {
            c = 63;
        }
        if (c < 0x10000) {
            fUnits.push_back(static_cast<char16_t>(c));
            fStarts.push_back(static_cast<uint32_t>(p - fBytesBase));
        } else {
            // U+1F600 less 0x10000 is 0xF600, which gives the units 0xD83D and 0xDE00. The second
            // is recorded as starting one byte after the first, so each unit has a position of its
            // own and reading can resume between them.
            fUnits.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            fStarts.push_back(static_cast<uint32_t>(p - fBytesBase));
            fUnits.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            fStarts.push_back(static_cast<uint32_t>(p + 1 - fBytesBase));
        }
        p += n;
    }
    fDecodedEnd = p;
}

// Reading in sequence hits the unit at fCursor at once. After a jump the unit is looked up by its
// offset in fStarts, which is in ascending order, and only a position outside the decoded units
// leads to DecodeFrom.
char16_t TVrXMLCodec::NextChar() {
    const int64_t pos = fCachedPosition;
    const int64_t rel = pos - fBytesBase;
    size_t i = fCursor;
    if (!(i < fStarts.size() && static_cast<int64_t>(fStarts[i]) == rel)) {
        bool found = false;
        if (!fStarts.empty() && rel >= static_cast<int64_t>(fStarts.front()) && pos < fDecodedEnd) {
            auto it = std::lower_bound(fStarts.begin(), fStarts.end(), static_cast<uint32_t>(rel));
            if (it != fStarts.end() && static_cast<int64_t>(*it) == rel) {
                i = static_cast<size_t>(it - fStarts.begin());
                found = true;
            }
        }
        // At a position already known to be bad, decoding again would only fail again, so it goes
        // straight to the exception.
        if (!found && pos != fErrorPos) {
            DecodeFrom(pos);
            i = 0;
            const int64_t at = pos - fBytesBase;  // a new window has a new base
            found = !fStarts.empty() && static_cast<int64_t>(fStarts[0]) == at;
            // If pos is the second unit of a pair, DecodeFrom began one byte earlier, at the
            // character's first byte, and the wanted unit is at index 1.
            if (!found && fStarts.size() > 1 && static_cast<int64_t>(fStarts[1]) == at) {
                i = 1;
                found = true;
            }
        }
        if (!found) {
            if (pos == fErrorPos) {
                throw EVrXMLEncodingError(kXMLErrInvalidChar, static_cast<int32_t>(pos),
                                          u"Invalid character at position: %d", {static_cast<int32_t>(pos)});
            }
            throw EVrXMLEncodingError(kXMLErrEndOfData,
                                      u"TVrXMLCodec: unexpected end of file or invalid stream position");
        }
    }
    const char16_t c = fUnits[i];
    // The position moves to the start of the next unit, or, behind the last one, to fDecodedEnd,
    // where the next call decodes a new window.
    fCachedPosition = i + 1 < fStarts.size() ? fBytesBase + fStarts[i + 1] : fDecodedEnd;
    fCursor = i + 1;
    return c;
}

// Without a stream the collected bytes are discarded.
void TVrXMLCodec::FlushOutput() {
    if (!fOut.empty() && fStream != nullptr) {
        fStream->WriteBuffer(fOut.data(), static_cast<int64_t>(fOut.size()));
    }
    fOut.clear();
}

void TVrXMLCodec::WriteStartup() {
    if (!fCharset) {
        return;
    }
    fCharset->Reset();
    if (FWriteBOM) {
        fCharset->WriteFileHeader();
    }
    fCharset->WriteLineBegin();
    // The charset writes into the shared conversion buffer. Its content is moved to fOut and the
    // buffer emptied each time, or the next character would bring the old bytes along.
    fOut.insert(fOut.end(), fConvBuffer->Data(), fConvBuffer->Data() + fConvBuffer->Position());
    fConvBuffer->Clear(false);
}

void TVrXMLCodec::EncodeCodePoint(UCS c) {
    // U+FEFF and U+FFFE in the text are dropped; a mark at the start of the output is the business
    // of WriteStartup.
    if (c == 0xFEFF || c == 0xFFFE) {
        return;
    }
    if (fCharset->ConvertFromUCS(c) < 0) {
        fCharset->WriteDefaultChar();
    }
    fOut.insert(fOut.end(), fConvBuffer->Data(), fConvBuffer->Data() + fConvBuffer->Position());
    fConvBuffer->Clear(false);
    if (fOut.size() >= kOutBlock) {
        FlushOutput();
    }
}

void TVrXMLCodec::WriteChar(char16_t c) {
    if (!fCharset) {
        return;
    }
    // A character above U+FFFF arrives as two units; it must be encoded as the one character it is.
    if (fPendingHigh != 0) {
        const char16_t high = fPendingHigh;
        fPendingHigh = 0;
        if (c >= 0xDC00 && c <= 0xDFFF) {
            // 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200, which is U+1F600.
            EncodeCodePoint(0x10000 + ((static_cast<UCS>(high) - 0xD800) << 10) + (c - 0xDC00u));
            return;
        }
        EncodeCodePoint(0xD800);  // unpaired: no encoding has it, the default character is written
    }
    // A high surrogate is held back until the next unit shows whether it has a partner. If another
    // high one follows, the first is replaced by the default character above and the new one waits
    // in its place.
    if (c >= 0xD800 && c <= 0xDBFF) {
        fPendingHigh = c;
        return;
    }
    EncodeCodePoint(c);
}

void TVrXMLCodec::WriteUnits(const char16_t* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        WriteChar(s[i]);
    }
}

// A high surrogate still waiting is treated as unpaired, so a flush between the two halves of a
// pair would break the character.
void TVrXMLCodec::Flush() {
    if (fPendingHigh != 0 && fCharset) {
        fPendingHigh = 0;
        EncodeCodePoint(0xD800);
    }
    FlushOutput();
}

// Names are compared without regard to ASCII case. A name that is not a form of UTF-8 or UTF-16
// goes, in lower case, to the 8-bit codec. The result has no stream yet.
std::unique_ptr<TVrXMLCodec> TVrXMLCodec::GetCodec(const String& aEnc) {
    const String lower = LowerAscii(aEnc);
    if (lower == u"utf-8" || lower == u"utf8") {
        return std::make_unique<TVrXMLUTF8Codec>();
    }
    if (lower == u"utf-16" || lower == u"utf-16le" || lower == u"utf16" || lower == u"utf16le") {
        return std::make_unique<TVrXMLUnicodeCodec>();
    }
    if (lower == u"utf-16be" || lower == u"utf16be") {
        auto codec = std::make_unique<TVrXMLUnicodeCodec>();
        codec->SetBE(true);
        return codec;
    }
    return std::make_unique<TVrXML8BitCodec>(lower);
}

// Chooses the codec from the first four bytes: a byte order mark, else "<?" in UTF-16, else "<" as
// UTF-7 spells it ("+ADw"), else the default encoding, or the system charset if none is given.
std::unique_ptr<TVrXMLCodec> TVrXMLCodec::Detect(TStream* aStream, const String& defaultEncoding) {
    const int64_t start = aStream->GetPosition();
    uint8_t b[4] = {0, 0, 0, 0};
    const int64_t n = aStream->Read(b, 4);
    aStream->Seek(start, TSeekOrigin::soBeginning);
    std::unique_ptr<TVrXMLCodec> codec;
    int64_t skip = 0;
    // A mark followed by two zero bytes is not taken for UTF-16, since FF FE 00 00 is how UTF-32
    // begins.
    if (n == 4 && b[0] == 0xFE && b[1] == 0xFF && !(b[2] == 0 && b[3] == 0)) {
        auto u = std::make_unique<TVrXMLUnicodeCodec>();
        u->SetBE(true);
        codec = std::move(u);
        skip = 2;
    } else if (n == 4 && b[0] == 0xFF && b[1] == 0xFE && !(b[2] == 0 && b[3] == 0)) {
        codec = std::make_unique<TVrXMLUnicodeCodec>();
        skip = 2;
    } else if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        codec = std::make_unique<TVrXMLUTF8Codec>();
        skip = 3;
    } else if (n == 4 && b[0] == 0x00 && b[1] == 0x3C && b[2] == 0x00 && b[3] == 0x3F) {
        auto u = std::make_unique<TVrXMLUnicodeCodec>();
        u->SetBE(true);
        codec = std::move(u);
    } else if (n == 4 && b[0] == 0x3C && b[1] == 0x00 && b[2] == 0x3F && b[3] == 0x00) {
        codec = std::make_unique<TVrXMLUnicodeCodec>();
    } else if (n == 4 && b[0] == 0x2B && b[1] == 0x41 && b[2] == 0x44 && b[3] == 0x77) {
        codec = std::make_unique<TVrXML8BitCodec>(String(u"utf-7"));
    } else if (defaultEncoding.empty()) {
        codec = std::make_unique<TVrXML8BitCodec>(GetSystemDefaultCharsetName());
    } else {
        const String lower = LowerAscii(defaultEncoding);
        if (lower == u"utf-8" || lower == u"utf8") {
            codec = std::make_unique<TVrXMLUTF8Codec>();
        } else {
            codec = std::make_unique<TVrXML8BitCodec>(lower);
        }
    }
    // Must come before SetStream, which takes the current position as the start of the text. Only
    // a mark is skipped: 3 bytes for EF BB BF, but none for 3C 00 3F 00, which is the text itself.
    aStream->Seek(start + skip, TSeekOrigin::soBeginning);
    codec->SetStream(aStream);
    codec->SetOwnStream(true);
    return codec;
}

// ---------------------------------------------------------------------------------------------------
TVrXMLUTF8Codec::TVrXMLUTF8Codec(TStream* aStream) : TVrXMLCodec(aStream) { SetCharsetName(u"utf-8"); }

void TVrXMLUTF8Codec::WriteChar(char16_t c) {
    // The writer's hot path: ASCII goes straight to the output block.
    if (c < 0x80 && fPendingHigh == 0) {
        fOut.push_back(static_cast<uint8_t>(c));
        if (fOut.size() >= kOutBlock) {
            FlushOutput();
        }
        return;
    }
    TVrXMLCodec::WriteChar(c);
}

void TVrXMLUTF8Codec::WriteUnits(const char16_t* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        if (fPendingHigh != 0 || s[i] >= 0x80) {
            WriteChar(s[i++]);
            continue;
        }
        // The test above has made sure that s[i] is ASCII, so the run has at least one unit and
        // the loop moves on.
        i = AppendAsciiRun(s, i, n, fOut);
        if (fOut.size() >= kOutBlock) {
            FlushOutput();
        }
    }
}

TVrXMLUnicodeCodec::TVrXMLUnicodeCodec(TStream* aStream) : TVrXMLCodec(aStream) { SetCharsetName(u"utf-16"); }

void TVrXMLUnicodeCodec::SetBE(bool value) {
    if (value != fBE) {
        fBE = value;
        // Going through SetCharsetName also drops the units decoded in the other byte order.
        SetCharsetName(value ? u"utf-16be" : u"utf-16");
    }
}

TVrXML8BitCodec::TVrXML8BitCodec(TStream* aStream) : TVrXMLCodec(aStream) {
    SetCharsetName(GetSystemDefaultCharsetName());
}

TVrXML8BitCodec::TVrXML8BitCodec(const String& aEncoding) : TVrXMLCodec(nullptr) { SetCharsetName(aEncoding); }

// ---------------------------------------------------------------------------------------------------
void TVrXMLStringCodec::SetData(const String& value) {
    // fPosition is left as it is, so a caller who wants to read from the start has to set it.
    fData = value;
    fSize = static_cast<int64_t>(value.size());
}

char16_t TVrXMLStringCodec::NextChar() {
    if (fPosition >= fSize || fPosition < 0) {
        throw EVrXMLEncodingError(kXMLErrEndOfData, u"TVrXMLStringCodec: unexpected end of file");
    }
    return fData[static_cast<size_t>(fPosition++)];
}

void TVrXMLStringCodec::WriteUnits(const char16_t* s, size_t n) {
    if (fPosition < 0) {
        return;
    }
    const size_t at = static_cast<size_t>(fPosition);
    // At the end of the data the units are appended; elsewhere they overwrite what is there, and
    // the string grows first if they reach past its end.
    if (at == fData.size()) {
        fData.append(s, n);
    } else {
        if (at + n > fData.size()) {
            fData.resize(at + n);
        }
        fData.replace(at, n, s, n);
    }
    fPosition += static_cast<int64_t>(n);
    // The text ends where the last write ended. Writing "XY" at 2 into "abcdef" leaves "abXYef" in
    // fData, but fSize is 4, so NextChar stops after "abXY".
    fSize = fPosition;
}

void TVrXMLStringCodec::WriteChar(char16_t c) {
    if (fPosition < 0) {
        return;
    }
    if (fPosition < static_cast<int64_t>(fData.size())) {
        fData[static_cast<size_t>(fPosition)] = c;
    } else {
        fData.push_back(c);
    }
    ++fPosition;
    fSize = fPosition;
}

// ---------------------------------------------------------------------------------------------------
void TVrXMLUTF8BufferCodec::Put(uint32_t c) {
    if (c < 0x80) {
        fBytesOut.push_back(static_cast<uint8_t>(c));
    } else if (c < 0x800) {
        const uint8_t b[2] = {static_cast<uint8_t>(0xC0 | (c >> 6)), static_cast<uint8_t>(0x80 | (c & 0x3F))};
        fBytesOut.insert(fBytesOut.end(), b, b + 2);
    } else if (c < 0x10000) {
        const uint8_t b[3] = {static_cast<uint8_t>(0xE0 | (c >> 12)), static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)),
                              static_cast<uint8_t>(0x80 | (c & 0x3F))};
        fBytesOut.insert(fBytesOut.end(), b, b + 3);
    } else {
        const uint8_t b[4] = {static_cast<uint8_t>(0xF0 | (c >> 18)), static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F)),
                              static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)), static_cast<uint8_t>(0x80 | (c & 0x3F))};
        fBytesOut.insert(fBytesOut.end(), b, b + 4);
    }
}

void TVrXMLUTF8BufferCodec::WriteChar(char16_t c) {
    if (fPendingHigh != 0) {
        const char16_t high = fPendingHigh;
        fPendingHigh = 0;
        if (c >= 0xDC00 && c <= 0xDFFF) {
            Put(0x10000 + ((static_cast<uint32_t>(high) - 0xD800) << 10) + (c - 0xDC00u));
            return;
        }
        Put(high);  // unpaired: written as its own value, as the lenient text conversion does
    }
    if (c >= 0xD800 && c <= 0xDBFF) {
        fPendingHigh = c;
        return;
    }
    Put(c);
    Drain();
}

void TVrXMLUTF8BufferCodec::WriteUnits(const char16_t* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        // A waiting high surrogate sends even an ASCII unit through WriteChar, which settles the
        // surrogate first and so keeps the order.
        if (fPendingHigh != 0 || s[i] >= 0x80) {
            WriteChar(s[i++]);
            continue;
        }
        i = AppendAsciiRun(s, i, n, fBytesOut);
    }
    Drain();
}

void TVrXMLUTF8BufferCodec::Flush() {
    if (fPendingHigh != 0) {
        Put(fPendingHigh);
        fPendingHigh = 0;
    }
    // Without a sink the bytes stay in fBytesOut; with one they are handed over and cleared, so
    // that none is delivered twice.
    if (fSink && !fBytesOut.empty()) {
        fSink(fBytesOut.data(), fBytesOut.size());
        fBytesOut.clear();
    }
}

}  // namespace vr
