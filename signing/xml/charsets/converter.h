// The charset converter (text from one charset to another, with a policy for bad characters) and the
// in-memory string streams it converts through.
#pragma once

#include <memory>
#include <vector>

#include "signing/foundation/core/shared_resource.h"
#include "signing/xml/charsets/charset.h"

namespace vr {

// Declares the converter, its option bits and the memory streams and pools that its string calls
// use. Callers choose a charset pair, combine options with bitwise or, and convert streams or
// strings; the IsConvert forms return false for a bad character instead of throwing. String calls
// borrow streams from process-wide pools, while buffers and line state belong to the converter and
// last from one call to the next.
enum TPlConvertOption : uint32_t {
    coContinuePrevious = 1,
    // Bad characters are not replaced: an undecodable byte is taken as a code point, and an
    // unencodable character is dropped.
    coNoDefaultChar = 2,
    // Tested before coNoDefaultChar, so it wins when both are set.
    coInvalidCharException = 4,
    coWriteFileHeader = 8,
    coWriteLineBegin = 16,
    coWriteLineEnd = 32,
};
using TPlConvertOptions = uint32_t;

class EPlConvError : public Exception {
public:
    EPlConvError(bool encoding, const IPlCharset& charset, const String& errorMessage);
};

// A growable byte stream in memory. Its methods keep fData exactly fSize bytes long and fPosition
// between 0 and fSize.
class TPlCustomStringStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return fSize; }
    void SetSize(int64_t newSize) override { internalSetSize(newSize); }
    void Clear();

protected:
    virtual void internalSetSize(int64_t newSize);
    ByteArray fData;
    int64_t fPosition = 0;
    int64_t fSize = 0;
};

class TPlAnsiStringStream : public TPlCustomStringStream {
public:
    AnsiString GetData() const { return AnsiString(fData.begin(), fData.begin() + fSize); }
    void SetData(const AnsiString& value);
};

// Holds UTF-16 text as bytes, low byte first, and keeps its size even.
class TPlWideStringStream : public TPlCustomStringStream {
public:
    String GetData() const;
    void SetData(const String& value);

protected:
    void internalSetSize(int64_t newSize) override;
};

// Owns the streams it creates and lends them out. A stream is on one of the two lists at a time,
// and both lists are changed under FCS.
template <class T>
class TPlStringStreamPool {
public:
    T* AcquireStream();
    void ReleaseStream(T* stream);
    ~TPlStringStreamPool();

private:
    TVrSharedResource FCS;
    std::vector<T*> FFreeStreams;
    std::vector<T*> FOccupiedStreams;
};
using TPlAnsiStringStreamPool = TPlStringStreamPool<TPlAnsiStringStream>;
using TPlWideStringStreamPool = TPlStringStreamPool<TPlWideStringStream>;

TPlAnsiStringStreamPool& GetAnsiStringStreamPool();
TPlWideStringStreamPool& GetWideStringStreamPool();

class TPlConverter {
public:
    TPlConverter();
    TPlConverter(const String& srcCharset, const String& dstCharset);
    TPlConverter(IPlCharset srcCharset, IPlCharset dstCharset);

    String SrcCharsetName() const { return fSrc->GetName(); }
    String DstCharsetName() const { return fDst->GetName(); }
    void SetSrcCharsetName(const String& name);
    void SetDstCharsetName(const String& name);

    // Converts from the current position of source; maxChars of 0 or less means no character
    // limit.
    void Convert(TStream* source, TStream* dest, TPlConvertOptions options, int32_t maxChars);
    void Convert(const AnsiString& source, AnsiString& dest, TPlConvertOptions options);
    void ConvertFromUnicode(const String& source, AnsiString& dest, TPlConvertOptions options);
    void ConvertToUnicode(const AnsiString& source, String& dest, TPlConvertOptions options);
    bool IsConvert(const AnsiString& source, AnsiString& dest, TPlConvertOptions options);
    bool IsConvertFromUnicode(const String& source, AnsiString& dest, TPlConvertOptions options);
    bool IsConvertToUnicode(const AnsiString& source, String& dest, TPlConvertOptions options);

private:
    // Returns false, with dest untouched, when the charset pair has no table; the caller then uses
    // the stream loop.
    bool ConvertDirect(const AnsiString& source, AnsiString& dest, TPlConvertOptions options);

    IPlConvBuffer fInBuffer = std::make_shared<TPlConvBuffer>();
    IPlConvBuffer fOutBuffer = std::make_shared<TPlConvBuffer>();
    // Both flags start false, so a leading line break writes a line end and other leading text
    // writes a line begin.
    bool fLineStarted = false;
    bool fLineFinished = false;
    IPlCharset fSrc;
    IPlCharset fDst;
    // The table of the string form (direct_table.h), made on first use; null when the charsets allow none.
    std::shared_ptr<class TPlDirectTable> fDirect;
    // Tells a pair not yet probed from one that was probed and has no table, as fDirect is null in
    // both cases.
    bool fDirectProbed = false;
};

}  // namespace vr
