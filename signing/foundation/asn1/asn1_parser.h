// The event-driven BER reader and the DER writers.
//
// TVrASN1Parser pulls bytes through OnRead and announces every element through OnTagHeader and OnTag; it
// builds nothing itself (the tag tree of asn1_tags.h is its user). It reads exactly the bytes it needs and
// holds at most one element's content at a time.
//
// The writers return the complete DER encoding of one element. Lengths are written in the general
// minimal definite form, so contents of any size encode correctly (nothing is cut to 16 bits).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "signing/foundation/asn1/asn1_time.h"
#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/errors.h"

namespace vr {

class TVrByteArrayList;

// ----- errors ----------------------------------------------------------------------------------------

class EVrASN1Error : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};
class EVrASN1ReadError : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};
// Limits of the tag tree (buffer size, tree depth).
class EVrASN1RestrictionViolationError : public EVrASN1Error {
public:
    using EVrASN1Error::EVrASN1Error;
};

inline constexpr int32_t kASN1ErrInvalidSequence = 513;  // also an end-of-contents marker not 00 00
inline constexpr int32_t kASN1ErrSizeTooLarge = 514;     // length octets, tag number or declared size
inline constexpr int32_t kASN1ErrTooDeep = 515;
inline constexpr int32_t kASN1ErrInvalidStreamData = 516;
inline constexpr int32_t kASN1ErrUnexpectedEnd = 517;
inline constexpr int32_t kASN1ErrBufferTooLarge = 518;

// ----- parser ----------------------------------------------------------------------------------------

// Class of an element (the two top bits of the identifier octet, in this order) and, last, the
// end-of-contents marker.
enum asn1TagType : uint8_t { asn1tUniversal, asn1tApplication, asn1tSpecific, asn1tPrivate, asn1tEOC };

// Nesting limit of the parser's own recursion.
inline constexpr int32_t MaxASN1TagDepth = 1000;
// INTEGER contents are delivered least significant byte first.
inline constexpr bool ASN1ReverseIntegerContent = true;

class TVrASN1Parser;

// Fill buffer with up to size bytes and set size to the count delivered (0 = end of data).
using TSgASN1ReadEvent = std::function<void(TVrASN1Parser* sender, void* buffer, int32_t& size)>;
// Pass over count bytes and set count to the count passed.
using TSgASN1SkipEvent = std::function<void(TVrASN1Parser* sender, int64_t& count)>;
using TSgASN1TagHeaderEvent =
    std::function<void(TVrASN1Parser* sender, uint8_t tagId, int64_t tagLen, int32_t headerLen, bool undefLen)>;
// tag/tagSize: the tag number as little-endian bytes (one byte below 31). data: the content, or null when
// it was passed over or the element is constructed. bitRest: the unused-bits octet of a universal
// primitive BIT STRING, -1 for a BIT STRING of length 0 (which has no such octet), else 0. Clearing
// valid makes the parser pass over a constructed element's content instead of announcing its children.
using TSgASN1TagEvent =
    std::function<void(TVrASN1Parser* sender, asn1TagType tagType, bool tagConstrained, const void* tag,
                       int32_t tagSize, int64_t size, const void* data, int32_t bitRest, bool& valid)>;

class TVrASN1Parser {
public:
    TVrASN1Parser() = default;
    TVrASN1Parser(const TVrASN1Parser&) = delete;
    TVrASN1Parser& operator=(const TVrASN1Parser&) = delete;

    // Decodes top-level elements until the data ends. Every error leaves Parse; nothing is caught.
    void Parse();

    TSgASN1ReadEvent OnRead;  // required
    TSgASN1TagEvent OnTag;
    TSgASN1TagHeaderEvent OnTagHeader;
    TSgASN1SkipEvent OnSkip;

    // End-of-contents octets produce asn1tEOC tag events when set.
    bool RaiseOnEOC = false;
    // Largest length an element may declare; with 0 every element that declares content is refused.
    int64_t MaxDataLength = 0;
    // When not 0, primitive content longer than this is passed over (INTEGERs are always read).
    int32_t MaxSimpleTagLength = 0;

private:
    int64_t DecodeField(bool& valid);
    bool DoRead(void* buffer, int32_t& size);
    void DoTag(asn1TagType tagType, bool constrained, const void* tag, int32_t tagSize, int64_t size, const void* data,
               int32_t bitRest, bool& valid);
    void asn1Read(void* buffer, int64_t count);
    void asn1Skip(int64_t count);
    uint64_t ReadRevertBytes(int32_t count);

    int64_t FReadSize = 0;
    int32_t FCurrDepth = 0;
};

// True for a universal class with a one-byte tag number equal to value.
bool IsUniType(asn1TagType tagType, const void* tag, int32_t tagSize, uint8_t value);

// ----- DER writers -----------------------------------------------------------------------------------

// Length octets alone: below 128 one octet, otherwise 0x80 + n and n big-endian octets (n minimal).
ByteArray WriteSize(uint64_t length);

ByteArray WritePrimitive(uint8_t tag, const ByteArray& content);
// An explicit [0] wrapper (A0) around a finished encoding.
ByteArray WriteExplicit(const ByteArray& encoding);
// Identifier tag, then the items concatenated in the order given (SET contents are not sorted).
ByteArray WritePrimitiveListSeq(uint8_t tag, const TVrByteArrayList& list);
ByteArray WritePrimitiveArraySeq(uint8_t tag, const std::vector<ByteArray>& items);
ByteArray WriteListSequence(const TVrByteArrayList& list);
ByteArray WriteArraySequence(const std::vector<ByteArray>& items);
ByteArray WriteSet(const std::vector<ByteArray>& items);
// A big-endian magnitude: leading zero bytes dropped, 00 put in front of a first byte of 80 or more;
// empty or all-zero gives the single byte 00.
ByteArray WriteInteger(const ByteArray& value, uint8_t tag = 0x02);
ByteArray WriteInteger(uint32_t value, uint8_t tag = 0x02);
ByteArray WriteOID(const ByteArray& content);
ByteArray WriteOctetString(const ByteArray& content);
ByteArray WriteBitString(const ByteArray& content);  // no unused bits
ByteArray WriteNULL();
ByteArray WriteBoolean(bool value);
// The low byte of every character.
ByteArray WriteStringPrimitive(uint8_t tag, const String& text);
ByteArray WriteStringPrimitive(uint8_t tag, const ByteArray& bytes);
ByteArray WritePrintableString(const String& text);
ByteArray WritePrintableString(const ByteArray& bytes);
ByteArray WriteIA5String(const String& text);
ByteArray WriteIA5String(const ByteArray& bytes);
ByteArray WriteUTF8String(const String& text);  // UTF-8 through the process-wide converter
ByteArray WriteUTF8String(const ByteArray& bytes);
ByteArray WriteVisibleString(const String& text);
// YYYYMMDDhhmmssZ of the time as given (no zone conversion, no fraction, no rounding).
ByteArray WriteGeneralizedTime(TDateTime time);

// The two decimal digits of n mod 100.
String IntToStr2(int32_t n);

}  // namespace vr
