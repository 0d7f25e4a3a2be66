// XML text codecs: bytes of a document stream to UTF-16 code units addressed by byte position, and
// UTF-16 code units back to bytes of the document's encoding; the string codec does the same over text
// in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "signing/foundation/core/streams.h"
#include "signing/xml/charsets/charset.h"
#include "signing/xml/xml_defs.h"

namespace vr {

// Code units decoded at a time from a UTF-8 stream, and bytes of it held at a time (a decode window's
// worth, so that the units of one window are decoded from one read); other encodings, whose charsets
// may carry state from one character to the next, are read and decoded in one pass. Small, as every
// page the parse touches costs: 64 Ki units with their positions take under half a megabyte.
inline constexpr size_t kXMLDecodeWindow = 0x10000;
inline constexpr size_t kXMLByteWindow = kXMLDecodeWindow + 16;

class TVrXMLCodec {
public:
    explicit TVrXMLCodec(TStream* aStream = nullptr);
    virtual ~TVrXMLCodec();
    TVrXMLCodec(const TVrXMLCodec&) = delete;
    TVrXMLCodec& operator=(const TVrXMLCodec&) = delete;

    // Creates the reading codec for a document from its first bytes (byte-order mark, "<?" in UTF-16),
    // else from defaultEncoding. The codec owns aStream.
    static std::unique_ptr<TVrXMLCodec> Detect(TStream* aStream, const String& defaultEncoding);
    // A codec, without stream, for an encoding name; never null.
    static std::unique_ptr<TVrXMLCodec> GetCodec(const String& aEnc);

    virtual String GetCharsetName();
    void SetCharsetName(const String& value);
    virtual bool GetSEOF();
    virtual int64_t GetSPos() { return fCachedPosition; }
    virtual void SetSPos(int64_t value) {
        fCachedPosition = value;
        // A short step back (a look-ahead given up) finds its unit near the cursor, so that reading
        // on stays in the window; the cursor is only a hint, checked before each use.
        const int64_t rel = value - fBytesBase;
        size_t i = std::min(fCursor, fStarts.size());
        for (int k = 0; k < 16 && i > 0 && static_cast<int64_t>(fStarts[i - 1]) >= rel; ++k) {
            --i;
        }
        if (i < fStarts.size() && static_cast<int64_t>(fStarts[i]) == rel) {
            fCursor = i;
        }
    }
    virtual int64_t GetSSize();
    virtual void SetStream(TStream* value);
    TStream* GetStream() const { return fStream; }
    void SetOwnStream(bool own) { fMyStream = own; }
    // Hands this codec's stream (and its ownership) over to codec, which decodes anew from sPos.
    void MigrateTo(TVrXMLCodec& codec);

    // The code unit at sPos; sPos moves to the next character.
    virtual char16_t NextChar();
    // The same without a virtual call while the unit and the one after it lie in the decoded window
    // (pos: where the unit starts); false leaves everything as it was for the general road.
    bool NextCharInWindow(int64_t& pos, char16_t& c) {
        const size_t i = fCursor;
        if (i + 1 >= fStarts.size() || fBytesBase + static_cast<int64_t>(fStarts[i]) != fCachedPosition) {
            return false;
        }
        pos = fCachedPosition;
        c = fUnits[i];
        fCachedPosition = fBytesBase + static_cast<int64_t>(fStarts[i + 1]);
        fCursor = i + 1;
        return true;
    }
    // The code unit at sPos without moving, while it and the one after it lie in the decoded window.
    bool PeekInWindow(char16_t& c) const {
        const size_t i = fCursor;
        if (i + 1 >= fStarts.size() || fBytesBase + static_cast<int64_t>(fStarts[i]) != fCachedPosition) {
            return false;
        }
        c = fUnits[i];
        return true;
    }
    // The run of units from sPos on whose class bits (props[unit] & mask) are non-zero exactly when
    // want is, as far as the decoded window reaches (and never over a CR, which the reader may
    // normalise); sPos moves past it. Returns its length, run pointing at it (valid until the next read).
    size_t TakeRun(const uint32_t* props, uint32_t mask, bool want, const char16_t*& run) {
        const size_t i = fCursor;
        if (i + 1 >= fStarts.size() || fBytesBase + static_cast<int64_t>(fStarts[i]) != fCachedPosition) {
            return 0;
        }
        const size_t last = fStarts.size() - 1;
        const char16_t* u = fUnits.data();
        size_t j = i;
        while (j < last && u[j] != u'\r' && ((props[u[j]] & mask) != 0) == want) {
            ++j;
        }
        run = u + i;
        if (j > i) {
            fCursor = j;
            fCachedPosition = fBytesBase + static_cast<int64_t>(fStarts[j]);
        }
        return j - i;
    }
    // Writes one UTF-16 code unit; the two units of a surrogate pair are written as one character.
    virtual void WriteChar(char16_t c);
    // Writes n code units, as n calls of WriteChar would.
    virtual void WriteUnits(const char16_t* s, size_t n);
    virtual void WriteStartup();
    // Writes out what is pending (an unpaired high surrogate becomes the default character).
    virtual void Flush();

    bool WriteBOM() const { return FWriteBOM; }
    void SetWriteBOM(bool value) { FWriteBOM = value; }

    // Characters that entity replacement texts may still add to output through this codec.
    int64_t& EntityBudget() { return fEntityBudget; }

protected:
    void DecodeFrom(int64_t pos);
    void LoadByteWindow(int64_t pos);
    void EncodeCodePoint(UCS c);
    void FlushOutput();

    IPlCharset fCharset;
    IPlConvBuffer fConvBuffer;
    TStream* fStream = nullptr;
    bool fMyStream = false;
    bool FWriteBOM = true;
    int64_t fCachedPosition = 0;
    char16_t fPendingHigh = 0;
    int64_t fEntityBudget = kXMLMaxEntityExpansion * 16;

    // Decoded text: every code unit with the byte position where it starts; a position past the last
    // unit is fDecodedEnd. A decoding error at fErrorPos stops the pass there.
    // A UTF-8 stream is read a window of bytes at a time (fWindowed); other encodings all at once.
    ByteArray fBytes;
    bool fBytesLoaded = false;
    bool fWindowed = false;
    int64_t fBytesBase = 0;    // stream position of fBytes[0]
    int64_t fStreamStart = 0;  // where the document starts in the stream
    int64_t fStreamEnd = 0;    // the stream's size, known once a window is read
    std::vector<char16_t> fUnits;
    std::vector<uint32_t> fStarts;  // start of each unit, relative to fBytesBase
    int64_t fDecodedEnd = -1;
    int64_t fErrorPos = -1;
    size_t fCursor = 0;
    bool fUTF8 = false;  // decoded in windows, ASCII without the charset
    // Pending output bytes, written to the stream in blocks.
    ByteArray fOut;
};

class TVrXMLUTF8Codec : public TVrXMLCodec {
public:
    explicit TVrXMLUTF8Codec(TStream* aStream = nullptr);
    void WriteChar(char16_t c) override;
    void WriteUnits(const char16_t* s, size_t n) override;
};

class TVrXMLUnicodeCodec : public TVrXMLCodec {
public:
    explicit TVrXMLUnicodeCodec(TStream* aStream = nullptr);
    void SetBE(bool value);

private:
    bool fBE = false;
};

class TVrXML8BitCodec : public TVrXMLCodec {
public:
    explicit TVrXML8BitCodec(TStream* aStream = nullptr);
    explicit TVrXML8BitCodec(const String& aEncoding);
};

// Reads and writes UTF-16 text in memory; positions count code units.
class TVrXMLStringCodec : public TVrXMLCodec {
public:
    TVrXMLStringCodec() = default;
    String GetCharsetName() override { return u"UTF-16"; }
    bool GetSEOF() override { return fPosition >= fSize; }
    int64_t GetSPos() override { return fPosition; }
    void SetSPos(int64_t value) override { fPosition = value; }
    int64_t GetSSize() override { return fSize; }
    void SetStream(TStream*) override {}
    char16_t NextChar() override;
    void WriteChar(char16_t c) override;
    void WriteUnits(const char16_t* s, size_t n) override;
    void WriteStartup() override {}
    void Flush() override {}

    void SetData(const String& value);
    String GetData() const { return fData.substr(0, static_cast<size_t>(fSize)); }

private:
    String fData;
    int64_t fSize = 0;
    int64_t fPosition = 0;
};

// Where bytes written in blocks go (a digest, say), so that they are never all held at once.
using TVrXMLByteSink = std::function<void(const uint8_t* data, size_t count)>;

// Writes UTF-8 into a byte array in memory (canonical text on its way to a digest); reads nothing.
// With a sink, the bytes are handed to it in blocks as they are written (and at Flush) instead.
class TVrXMLUTF8BufferCodec : public TVrXMLCodec {
public:
    TVrXMLUTF8BufferCodec() = default;
    explicit TVrXMLUTF8BufferCodec(TVrXMLByteSink sink) : fSink(std::move(sink)) { fBytesOut.reserve(kSinkBlock); }
    String GetCharsetName() override { return u"utf-8"; }
    bool GetSEOF() override { return true; }
    void SetStream(TStream*) override {}
    void WriteChar(char16_t c) override;
    void WriteUnits(const char16_t* s, size_t n) override;
    void WriteStartup() override {}
    void Flush() override;
    ByteArray& Bytes() { return fBytesOut; }

private:
    static constexpr size_t kSinkBlock = 64 * 1024;
    void Put(uint32_t c);
    void Drain() {
        if (fSink && fBytesOut.size() >= kSinkBlock) {
            fSink(fBytesOut.data(), fBytesOut.size());
            fBytesOut.clear();
        }
    }
    ByteArray fBytesOut;
    TVrXMLByteSink fSink;
};

}  // namespace vr
