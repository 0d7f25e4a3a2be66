// Conversions between the libraries' UTF-16 text and UTF-8, UTF-16 and UTF-32 bytes, and the
// process-wide string converter.
//
// Every Convert* routine takes a mode: lenient (malformed input is replaced or passed through) or strict
// (the conversion stops at the first malformed sequence and keeps what was converted before it). They
// answer one of the result codes below.
//
// UTF-8 decoding in strict mode refuses overlong forms, missing or stray continuation bytes, encoded
// surrogates and values above U+10FFFF. In lenient mode an encoded surrogate is kept as that code unit
// (so lenient UTF-16 -> UTF-8 -> UTF-16 gives back even unpaired surrogates), a stray continuation byte
// 80-BF stands for the Latin-1 character of the same value, and every other malformed sequence becomes
// one U+FFFD; a malformed sequence never decodes to some other character.
#pragma once

#include <cstdint>
#include <string>

#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/object.h"

namespace vr {

// Result codes of the conversions.
inline constexpr int32_t conversionOK = 0;
inline constexpr int32_t sourceExhausted = 1;  // input ends inside a sequence, or a length that does not fit
inline constexpr int32_t sourceIllegal = 3;    // illegal value (strict mode only)

// The message raised by TVrStringConverter, whose operations are placeholders.
inline constexpr const char16_t* kUnicodeNotInitialized =
    u"Unicode module is not initialized. Please execute a SgUnicode.Unit.Initialize() call at the very start "
    u"of your project.";

// Base converter: every operation raises EVrUnicodeError(kUnicodeNotInitialized).
class TVrStringConverter : public TObject {
public:
    TVrStringConverter() = default;
    ~TVrStringConverter() override = default;

    virtual void SetDefCharset(const String& charset);
    virtual ByteArray StrToUtf8(const String& source);
    virtual String Utf8ToStr(const ByteArray& source);
    virtual ByteArray StrToWideStr(const String& source);
    virtual String WideStrToStr(const ByteArray& source);

    const String& DefCharset() const { return FDefCharset; }

protected:
    String FDefCharset;
};

// The working converter. The default charset ("iso-8859-1" at creation) is stored only.
class TVrUnicodeConverter : public TVrStringConverter {
public:
    TVrUnicodeConverter();
    ~TVrUnicodeConverter() override;

    void SetDefCharset(const String& charset) override;
    // Lenient UTF-16 -> UTF-8, no byte-order mark.
    ByteArray StrToUtf8(const String& source) override;
    // Lenient UTF-8 -> UTF-16, no byte-order mark.
    String Utf8ToStr(const ByteArray& source) override;
    // The code units, two bytes each, low byte first.
    ByteArray StrToWideStr(const String& source) override;
    // One unit from each pair of bytes, low byte first; a last unpaired byte is ignored.
    String WideStrToStr(const ByteArray& source) override;
};

// A new converter, owned by the caller.
TVrStringConverter* CreateUnicodeStringConverter();
// Replaces the process-wide converter (under the global lock). Pointers obtained before stay valid only
// until this call: call it at start-up if at all.
void CreateGlobalStringConverter();
// The process-wide converter, created on first use; it lives until the library is unloaded.
TVrStringConverter* GetGlobalStringConverter();

// The operations of the process-wide converter.
ByteArray StrToUTF8(const String& source);
String UTF8ToStr(const ByteArray& source);
ByteArray StrToWideStr(const String& source);
String WideStrToStr(const ByteArray& source);

// Lenient UTF-8 decoding; the empty array gives the empty text.
String UTF8ToWideStr(const ByteArray& source);
// The same over a buffer; no buffer or a length of 0 or less gives the empty text.
String UTF8ToWideStr(const void* buffer, int32_t length);
// Same as ConvertToUTF8String.
ByteArray WideStrToUTF8(const String& source);
// Strict UTF-16 -> UTF-8. When the text holds an unpaired surrogate the result is instead the low byte of
// every character (BytesOfString): such a text is taken as an 8-bit string held in UTF-16 units.
ByteArray ConvertToUTF8String(const String& source);

// UTF-16 text -> UTF-8 bytes. A surrogate pair becomes one 4-byte sequence. An unpaired surrogate is
// illegal in strict mode and encoded as its own value in lenient mode, except a high surrogate that ends
// the text, which is encoded as its own value in both modes. With byteOrderMark, EF BB BF is put in front
// unless the output already starts with it.
int32_t ConvertUTF16toUTF8(const String& source, ByteArray& target, bool lenient, bool byteOrderMark);
// UTF-8 bytes -> UTF-16 text; see the top of this file for malformed input. A sequence cut short by the
// end of the input stops the conversion with sourceExhausted in both modes (the text keeps what was
// decoded). With byteOrderMark, U+FEFF is put in front unless the text already starts with it.
int32_t ConvertUTF8toUTF16(const ByteArray& source, String& target, bool lenient, bool byteOrderMark);
// UTF-32 little-endian bytes -> UTF-16 text. A size that is not a multiple of 4 gives sourceExhausted and
// converts nothing. Surrogate values: illegal in strict mode, kept in lenient mode; values above U+10FFFF:
// illegal in strict mode, U+FFFD in lenient mode.
int32_t ConvertUTF32toUTF16(const void* buffer, int32_t size, String& target, bool lenient, bool byteOrderMark);
// UTF-32 little-endian bytes (with or without the mark FF FE 00 00) -> text. With checkByteOrderMark and
// no mark, or when the bytes are not legal UTF-32, the result is one character per byte (StringOfBytes).
// A leading U+FEFF is dropped from a result of more than one character; a size that is not a multiple
// of 4 gives the empty text.
void ConvertFromUTF32String(const ByteArray& source, bool checkByteOrderMark, String& target);

// True when length is at least the sequence length that the lead byte announces (no other check).
bool isLegalUTF8(const void* buffer, int32_t length);
// The two bytes of every pair swapped (UTF-16LE <-> UTF-16BE); a last unpaired byte is kept as it is.
ByteArray UnicodeChangeEndianness(const ByteArray& source);

}  // namespace vr
