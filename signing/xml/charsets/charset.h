// The charset library's core: the conversion buffer, the charset interface with its defaults, the
// composite charsets, and the registry that creates charsets by name or alias.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/errors.h"
#include "signing/foundation/core/streams.h"

namespace vr {

// A code point. Two values are markers, never characters.
using UCS = uint32_t;
inline constexpr UCS kUCSNoChar = 0xFFFD;  // nothing could be decoded here
inline constexpr UCS kUCSSkip = 0xFFFF;    // bytes consumed, no character (byte-order mark, shift end)

// Push-back input buffer of a decoder and output buffer of an encoder.
class TPlConvBuffer {
public:
    void Clear(bool keepRest);
    void Restart() { fPosition = 0; }
    uint8_t GetByte(TStream* stream, bool& exists);
    uint16_t GetWide(TStream* stream, bool& exists);
    uint32_t GetLong(TStream* stream, bool& exists);
    void ReturnByte() {
        if (fPosition > 0) --fPosition;
    }
    void ReturnByte(uint8_t value);
    void ReturnBytes(int32_t count) { fPosition = count > fPosition ? 0 : fPosition - count; }
    bool CheckString(TStream* stream, const AnsiString& str, int32_t shift);
    void Put(const void* data, int32_t count);
    void PutByte(uint8_t value) { Put(&value, 1); }
    void PutWordLE(uint16_t value);
    uint8_t RevokeByte();
    void Flush(TStream* stream);
    // Reads up to count more bytes from stream behind the buffered ones (the read position stays).
    void Fill(TStream* stream, int32_t count);

    int32_t Position() const { return fPosition; }
    int32_t Size() const { return fSize; }
    const uint8_t* Data() const { return fData.data(); }

private:
    void Grow(int32_t needed);

    ByteArray fData;
    int32_t fPosition = 0;
    int32_t fSize = 0;
};
using IPlConvBuffer = std::shared_ptr<TPlConvBuffer>;

class TPlCharset;
using IPlCharset = std::shared_ptr<TPlCharset>;

// What the registry knows of a charset class: how to make an instance. An instance made by New() is in
// the state of the platform's "CreateNoInit"; Create() adds the charset's own set-up.
struct TPlCharsetClassInfo {
    const char* className;
    TPlCharset* (*New)();
};
using TPlCharsetClass = const TPlCharsetClassInfo*;

class TPlCharset {
public:
    virtual ~TPlCharset() = default;

    // Constructors of the class-reference protocol.
    static IPlCharset Create(TPlCharsetClass cls);
    static IPlCharset CreateShift(TPlCharsetClass cls, int32_t shift);

    virtual void SetBuffer(IPlConvBuffer buffer) { fBuffer = std::move(buffer); }
    virtual String GetAliases() { return String(); }
    virtual UCS GetDefaultChar() { return 63; }
    virtual void Reset();
    virtual void FinalizeCharset() {}
    virtual int32_t WriteDefaultChar() { return ConvertFromUCS(GetDefaultChar()); }
    virtual int32_t WriteFileHeader() { return 0; }
    virtual int32_t WriteLineBegin() { return 0; }
    virtual int32_t WriteLineEnd() { return 0; }
    int32_t WriteString(const AnsiString& str);
    virtual bool CanConvert(UCS) { return true; }
    // Writes the encoding of c into the buffer: the bytes written, or -1 (nothing written).
    virtual int32_t ConvertFromUCS(UCS c);
    // One character through the buffer from stream: the bytes consumed, or 0 with kUCSNoChar (the bytes
    // read are given back).
    virtual int32_t ConvertToUCS(TStream* stream, UCS& c);
    // One character from memory: the bytes consumed, or 0 with kUCSNoChar.
    virtual int32_t ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool isLastChunk, UCS& c);
    // Whole-buffer decoding into UTF-16 units; dstCount: capacity in, units written out. Answers the
    // bytes consumed.
    int32_t ConvertBufferToUTF16(const uint8_t* src, int32_t srcCount, bool isLastChunk, char16_t* dst,
                                 int32_t& dstCount);
    virtual String GetCategory();
    virtual String GetDescription() { return String(); }
    virtual String GetName();

    const IPlConvBuffer& Buffer() const { return fBuffer; }
    int32_t Shift() const { return fShift; }
    void AddShift(int32_t delta) { fShift += delta; }
    virtual const char* ClassName() const = 0;

protected:
    // The set-up of the platform's Create, run after construction.
    virtual void Init() {}
    [[noreturn]] void RaiseAbstract(const char* method) const;

    IPlConvBuffer fBuffer;
    int32_t fShift = 0;
};

// A charset made of up to 16 member charsets sharing one buffer.
class TPlMixedCharset : public TPlCharset {
public:
    void SetBuffer(IPlConvBuffer buffer) override;
    bool CanConvert(UCS c) override;
    int32_t ConvertFromUCS(UCS c) override;
    int32_t ConvertToUCS(TStream* stream, UCS& c) override;
    int32_t ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool isLastChunk, UCS& c) override;
    void AddMemberShift(int32_t shift);

protected:
    void Init() override;
    virtual TPlCharsetClass GetCharsetClass(int32_t) { return nullptr; }
    virtual int32_t GetCharsetsCount() { return 0; }
    virtual int32_t GetCharsetShift(int32_t) { return 0; }

    int32_t FCount = 0;
    IPlCharset FCharsets[16];
};

// A double-byte charset that is a byte-pair transformation of a base table charset.
class TPlConvertingCharset : public TPlCharset {
public:
    void SetBuffer(IPlConvBuffer buffer) override;
    bool CanConvert(UCS c) override { return fBase->CanConvert(c); }
    int32_t ConvertFromUCS(UCS c) override;
    int32_t ConvertToUCS(TStream* stream, UCS& c) override;
    int32_t ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool isLastChunk, UCS& c) override;

protected:
    void Init() override;
    virtual void ConvertFrom(int32_t& b1, int32_t& b2);
    virtual void ConvertTo(int32_t& b1, int32_t& b2);
    virtual TPlCharsetClass GetBaseCharsetClass();

    IPlCharset fBase;
};

// Registry of charset classes (registration order) and the alias index.
int32_t RegisterCharset(TPlCharsetClass cls);
void UnregisterCharset(TPlCharsetClass cls);
// Fills the alias index on first use.
void InitCharsets();
// A new charset for a name or alias (case-insensitive); a name no charset carries gives ISO-8859-1.
IPlCharset CreateCharset(const String& name);
// Whether a charset carries the name or alias (case-insensitive).
bool IsCharsetKnown(const String& name);
String GetSystemDefaultCharsetName();

// Helpers of the charset classes.
uint16_t SwapWord(uint16_t v);
uint32_t SwapLong(uint32_t v);

}  // namespace vr
