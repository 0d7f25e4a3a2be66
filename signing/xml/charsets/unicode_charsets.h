// The Unicode encodings of the charset library: UTF-32 and UTF-16 in both byte orders, UTF-8, UTF-7
// and the IMAP form of UTF-7.
#pragma once

#include "signing/xml/charsets/charset.h"

namespace vr {

// Declares the charset classes that turn UCS values into Unicode encoding bytes and back, one
// value per call, from a stream or a byte buffer. The UTF-32 and UTF-16 families keep their
// conversions in the little-endian class; the big-endian subclass replaces WriteChar and sets the
// shared order flag in Init. UTF-7 is split the same way: the base class holds the conversions and
// the shift state, and its two subclasses supply the character sets and the Base64 digits.
class TPlCustomUTF : public TPlCharset {
public:
    void Reset() override;
    String GetCategory() override { return u"Unicode"; }
    bool ByteOrderBE() const { return fByteOrderBE; }

protected:
    // False means little-endian. The big-endian classes set it in Init, and callers read it
    // through ByteOrderBE.
    bool fByteOrderBE = false;
};

class TPlUTF32 : public TPlCustomUTF {
public:
    String GetAliases() override { return u"utf-32,utf-32LE,utf32"; }
    String GetDescription() override { return u"Unicode (UTF-32)"; }
    int32_t WriteFileHeader() override;
    int32_t ConvertFromUCS(UCS c) override;
    int32_t ConvertToUCS(TStream* stream, UCS& c) override;
    int32_t ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool isLastChunk, UCS& c) override;
    const char* ClassName() const override { return "TPlUTF32"; }

protected:
    // Takes one whole 32-bit unit. The big-endian class inherits every Convert method, so output
    // that depends on byte order has to pass through here or test fByteOrderBE.
    virtual void WriteChar(uint32_t value);
};

class TPlUTF32BE : public TPlUTF32 {
public:
    void Reset() override;
    String GetAliases() override { return u"utf-32BE,utf32BE"; }
    String GetDescription() override { return u"Unicode (UTF-32 Big Endian)"; }
    const char* ClassName() const override { return "TPlUTF32BE"; }

protected:
    void Init() override { fByteOrderBE = true; }
    void WriteChar(uint32_t value) override;
};

class TPlUTF16 : public TPlCustomUTF {
public:
    // The empty second alias makes the empty charset name select this charset.
    String GetAliases() override { return u"utf-16,,utf-16LE,unicode,iso-10646-utf-16,utf16,1200"; }
    String GetDescription() override { return u"Unicode (UTF-16)"; }
    int32_t WriteFileHeader() override;
    int32_t ConvertFromUCS(UCS c) override;
    int32_t ConvertToUCS(TStream* stream, UCS& c) override;
    int32_t ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool isLastChunk, UCS& c) override;
    const char* ClassName() const override { return "TPlUTF16"; }

protected:
    // Takes one 16-bit unit, not one character: a value above U+FFFF needs two units, so U+1F600
    // goes out as D83D and then DE00.
    virtual void WriteChar(uint16_t value);
};

class TPlUTF16BE : public TPlUTF16 {
public:
    void Reset() override;
    String GetAliases() override { return u"utf-16BE,unicodeFFFE,1201"; }
    String GetDescription() override { return u"Unicode (UTF-16 Big Endian)"; }
    const char* ClassName() const override { return "TPlUTF16BE"; }

protected:
    void Init() override { fByteOrderBE = true; }
    void WriteChar(uint16_t value) override;
};

// UTF-8, strict: overlong forms, stray or missing continuation bytes, encoded surrogates and values
// above U+10FFFF are no characters (a malformed sequence must never become some other character).
class TPlUTF8 : public TPlCharset {
public:
    String GetAliases() override {
        return u"utf-8,iso-10646-utf-8,utf8,unicode-1-1-utf-8,unicode-2-0-utf-8,x-unicode-2-0-utf-8,65001";
    }
    String GetCategory() override { return u"Unicode"; }
    String GetDescription() override { return u"Unicode (UTF-8)"; }
    int32_t WriteFileHeader() override;
    int32_t ConvertFromUCS(UCS c) override;
    int32_t ConvertToUCS(TStream* stream, UCS& c) override;
    int32_t ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool isLastChunk, UCS& c) override;
    const char* ClassName() const override { return "TPlUTF8"; }
};

// UTF-7 is stateful: the same letter stands for itself in direct text but for six bits inside a
// Base64 run. One instance must therefore not serve two interleaved texts.
enum class TPlUTF7State { usDirect, usBase64, usShift };

class TPlCustomUTF7 : public TPlCharset {
public:
    String GetCategory() override { return u"Unicode"; }
    String GetDescription() override { return u"Unicode (UTF-7)"; }
    int32_t WriteLineEnd() override;
    int32_t ConvertFromUCS(UCS c) override;
    int32_t ConvertToUCS(TStream* stream, UCS& c) override;
    int32_t ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool isLastChunk, UCS& c) override;

protected:
    virtual bool IsInDirectSet(uint8_t c) = 0;
    virtual int32_t GetBase64(uint8_t c) = 0;
    // The index is one six-bit Base64 digit, so it lies between 0 and 63.
    virtual uint8_t GetBase64Char(int32_t index) = 0;

    TPlUTF7State fState = TPlUTF7State::usDirect;
    // Sixteen-bit units do not end on six-bit digits, so bits carry over between calls: one unit
    // fills two digits and leaves 4 bits, while three units (48 bits) fill eight digits exactly.
    int32_t fTail = 0;
    int32_t fTailBits = 0;
    // Opens a Base64 run. TPlUTF7 keeps this default and the IMAP form replaces it in Init;
    // fShiftOut is the same for both.
    uint8_t fShiftIn = '+';
    uint8_t fShiftOut = '-';
};

class TPlUTF7 : public TPlCustomUTF7 {
public:
    String GetAliases() override {
        return u"utf-7,unicode-1-1-utf-7,csUnicode11,csUnicode11UTF7,UTF7,x-unicode-2-0-utf-7,65000";
    }
    const char* ClassName() const override { return "TPlUTF7"; }

protected:
    bool IsInDirectSet(uint8_t c) override;
    int32_t GetBase64(uint8_t c) override;
    uint8_t GetBase64Char(int32_t index) override;
};

class TPlUTF7_IMAP : public TPlCustomUTF7 {
public:
    String GetAliases() override { return u"imap4-utf-7,x-imap4-modified-utf7,elmo-imap4-use-modified-utf7"; }
    const char* ClassName() const override { return "TPlUTF7_IMAP"; }

protected:
    void Init() override { fShiftIn = '&'; }
    bool IsInDirectSet(uint8_t c) override;
    int32_t GetBase64(uint8_t c) override;
    uint8_t GetBase64Char(int32_t index) override;
};

// Only concrete charsets have an entry here; TPlCustomUTF7 could not be created at all, because
// its three character-set methods are pure virtual.
TPlCharsetClass TPlUTF32Class();
TPlCharsetClass TPlUTF32BEClass();
TPlCharsetClass TPlUTF16Class();
TPlCharsetClass TPlUTF16BEClass();
TPlCharsetClass TPlUTF8Class();
TPlCharsetClass TPlUTF7Class();
TPlCharsetClass TPlUTF7_IMAPClass();

}  // namespace vr
