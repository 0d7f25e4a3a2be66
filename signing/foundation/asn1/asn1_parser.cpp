// BER reader and DER writers.
#include "signing/foundation/asn1/asn1_parser.h"

#include <algorithm>
#include <limits>

#include "signing/foundation/core/lists.h"
#include "signing/foundation/text/unicode.h"

namespace vr {

namespace {

// Reads of one content are split so that each callback asks for at most this many bytes.
constexpr int64_t kReadPiece = 1 << 30;

// Restores the parser's depth when a child decode leaves, normally or by an exception.
class DepthGuard {
public:
    explicit DepthGuard(int32_t& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    // A copy would run the destructor twice for one increment and leave the depth too low.
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int32_t& depth_;
};

}  // namespace

// ----- parser ----------------------------------------------------------------------------------------

bool IsUniType(asn1TagType tagType, const void* tag, int32_t tagSize, uint8_t value) {
    // The size and null tests come before the dereference and guard it. A tag number that needs
    // two or more bytes can't match.
    return tagType == asn1tUniversal && tagSize == 1 && tag != nullptr && *static_cast<const uint8_t*>(tag) == value;
}

// Each top-level element starts with a fresh valid flag, so a handler that refuses one element
// does not affect the next. The loop ends only when no identifier octet can be read; an end in the
// middle of an element throws instead.
void TVrASN1Parser::Parse() {
    FCurrDepth = 0;
    for (;;) {
        bool valid = true;
        if (DecodeField(valid) == -1) {
            break;
        }
    }
}

// Unlike asn1Read, this treats missing data as a normal answer, because the input may end before
// an identifier octet. It does not touch FReadSize; the caller adds the byte.
bool TVrASN1Parser::DoRead(void* buffer, int32_t& size) {
    if (!OnRead) {
        size = 0;
        return false;
    }
    OnRead(this, buffer, size);
    return size > 0;
}

void TVrASN1Parser::DoTag(asn1TagType tagType, bool constrained, const void* tag, int32_t tagSize, int64_t size,
                          const void* data, int32_t bitRest, bool& valid) {
    if (OnTag) {
        OnTag(this, tagType, constrained, tag, tagSize, size, data, bitRest, valid);
    }
}

// Delivers exactly count bytes or throws: a callback that returns fewer than asked counts as
// truncated input and is not asked again. FReadSize grows only once the whole count has arrived.
void TVrASN1Parser::asn1Read(void* buffer, int64_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t left = count;
    while (left > 0) {
        const int32_t want = static_cast<int32_t>(std::min(left, kReadPiece));
        int32_t got = want;
        if (OnRead) {
            OnRead(this, p, got);
        } else {
            got = 0;
        }
        if (got != want) {
            throw EVrASN1ReadError(kASN1ErrInvalidSequence, u"Invalid ASN1 sequence");
        }
        p += got;
        left -= got;
    }
    FReadSize += count;
}

void TVrASN1Parser::asn1Skip(int64_t count) {
    if (OnSkip) {
        int64_t passed = count;
        OnSkip(this, passed);
        if (passed != count) {
            throw EVrASN1ReadError(kASN1ErrInvalidSequence, u"Invalid ASN1 sequence");
        }
    } else {
        // Without a skip callback the bytes are read and dropped, so the position stays right.
        std::vector<uint8_t> scratch(static_cast<size_t>(std::min<int64_t>(count, 65536)));
        // A count of 150000 is read as 65536, 65536 and 18928 bytes.
        int64_t left = count;
        while (left > 0) {
            const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(scratch.size()));
            asn1Read(scratch.data(), n);
            // asn1Read has already counted these bytes. They are taken off again because the full
            // count is added once below for both branches.
            FReadSize -= n;
            left -= n;
        }
    }
    FReadSize += count;
}

// The caller must keep count within 0 to 8, the size of the array. For the length octets 01 00,
// count is 2: 01 goes to bytes[1] and 00 to bytes[0], and the second loop builds 0x0100, which is
// 256.
uint64_t TVrASN1Parser::ReadRevertBytes(int32_t count) {
    // Big-endian length octets into a little-endian 64-bit value, one byte at a time.
    uint8_t bytes[8] = {};
    for (int32_t i = 0; i < count; ++i) {
        asn1Read(&bytes[count - 1 - i], 1);
    }
    uint64_t v = 0;
    for (int32_t i = count - 1; i >= 0; --i) {
        v = (v << 8) | bytes[i];
    }
    return v;
}

// Returns the number of bytes the element took, header included, or -1 when the data ended before
// it began. The parent adds up these results to know when its content is used up, so every path
// must count exactly what it read.
int64_t TVrASN1Parser::DecodeField(bool& valid) {
    // Top-level elements have depth 0, so depth 1000 still passes and 1001 throws. This bounds the
    // recursion on deeply nested input.
    if (FCurrDepth > MaxASN1TagDepth) {
        throw EVrASN1Error(kASN1ErrTooDeep, u"Maximal ASN.1 tag depth exceeded");
    }
    int64_t consumed = 1;

    uint8_t id = 0;
    int32_t got = 1;
    if (!DoRead(&id, got)) {
        return -1;
    }
    FReadSize += 1;

    if (id == 0x00) {
        uint8_t second = 0xFF;
        asn1Read(&second, 1);
        if (second != 0x00) {
            throw EVrASN1Error(kASN1ErrInvalidSequence, u"Invalid ASN1 Sequence");
        }
        if (RaiseOnEOC) {
            // The handler gets a copy of the flag, so its answer to an end marker has no effect.
            bool ignored = valid;
            DoTag(asn1tEOC, false, &id, 1, 0, nullptr, 0, ignored);
        }
        return 2;
    }

    // The cast relies on the enum order matching the two class bits: A0 shifted right by 6 gives
    // 2, asn1tSpecific.
    const auto tagType = static_cast<asn1TagType>(id >> 6);
    const bool constructed = (id & 0x20) != 0;
    std::vector<uint8_t> tagNumber;  // little-endian
    int32_t headerLen = 1;
    if ((id & 0x1F) != 0x1F) {
        tagNumber.push_back(static_cast<uint8_t>(id & 0x1F));
    } else {
        // High-tag-number form: 7-bit groups, most significant first, bit 7 on every byte but the last.
        std::vector<uint8_t> groups;
        for (;;) {
            // Checked before each read, so the 101st group throws. This keeps the tag number
            // within 700 bits.
            if (groups.size() >= 100) {
                throw EVrASN1Error(kASN1ErrSizeTooLarge, u"Tag size too large");
            }
            uint8_t b = 0;
            asn1Read(&b, 1);
            ++headerLen;
            groups.push_back(static_cast<uint8_t>(b & 0x7F));
            if ((b & 0x80) == 0) {
                break;
            }
        }
        // Convert the base-128 digits into little-endian bytes.
        for (uint8_t g : groups) {
            unsigned carry = g;
            // Multiplies the number so far by 128 and adds the new group. The octets 82 01 give
            // groups 2 and 1: the first stores 02, the second computes 2 * 128 + 1 = 0x101,
            // leaving byte 01 and carry 1, so the result is 01 01, or 257.
            for (auto& byte : tagNumber) {
                const unsigned v = (static_cast<unsigned>(byte) << 7) | carry;
                byte = static_cast<uint8_t>(v & 0xFF);
                carry = v >> 8;
            }
            while (carry != 0) {
                tagNumber.push_back(static_cast<uint8_t>(carry & 0xFF));
                carry >>= 8;
            }
        }
        while (tagNumber.size() > 1 && tagNumber.back() == 0) {
            tagNumber.pop_back();
        }
        // Groups that are all zero push nothing above. The code below reads tagNumber[0], so at
        // least one byte must exist.
        if (tagNumber.empty()) {
            tagNumber.push_back(0);
        }
    }

    uint8_t first = 0;
    asn1Read(&first, 1);
    ++headerLen;
    uint64_t length = 0;
    bool undefLen = false;
    if (first < 0x80) {
        length = first;
    } else if (first == 0x80) {
        // A primitive element has no nested end marker that could close it, so it must state its
        // length.
        if (!constructed) {
            throw EVrASN1Error(kASN1ErrInvalidSequence, u"Invalid ASN1 sequence");
        }
        // The length stays 0, so no child loop runs for this element. Its children come out as the
        // next elements of the caller's loop, and the 00 00 pair marks their end.
        undefLen = true;
    } else {
        const int32_t n = first & 0x7F;
        if (n > 8) {
            throw EVrASN1Error(kASN1ErrSizeTooLarge, u"Block size too large");
        }
        length = ReadRevertBytes(n);
        headerLen += n;
    }

    // A universal primitive BIT STRING delivers its unused-bits octet apart; one of length 0 has none.
    int32_t bitRest = 0;
    const bool bitString = tagType == asn1tUniversal && !constructed && tagNumber.size() == 1 && tagNumber[0] == 3;
    if (bitString) {
        if (length == 0) {
            bitRest = -1;
        } else {
            uint8_t unused = 0;
            asn1Read(&unused, 1);
            bitRest = unused;
            // From here the length covers only the bit data. For 03 02 00 FF it becomes 1, and the
            // octet is added back in consumed: 2 + 1 + 1 = 4.
            --length;
        }
    }

    // Compared as unsigned and before the cast, so a length of 2^63 or more can't turn negative,
    // and before any buffer is sized from it.
    if (length > static_cast<uint64_t>(std::max<int64_t>(MaxDataLength, 0))) {
        throw EVrASN1ReadError(kASN1ErrSizeTooLarge, u"Invalid size");
    }
    const auto len = static_cast<int64_t>(length);

    if (OnTagHeader) {
        OnTagHeader(this, id, len, headerLen, undefLen);
    }

    std::vector<uint8_t> content;
    const void* data = nullptr;
    if (!constructed && len > 0) {
        if (MaxSimpleTagLength != 0 && len > MaxSimpleTagLength && tagNumber[0] != 2) {
            // The handler is still called for passed-over content: it gets the real size with a
            // null data pointer.
            asn1Skip(len);
        } else {
            content.resize(static_cast<size_t>(len));
            asn1Read(content.data(), len);
            if (ASN1ReverseIntegerContent && tagType == asn1tUniversal && tagNumber.size() == 1 && tagNumber[0] == 2) {
                // The content 01 00 (256) is delivered as 00 01.
                std::reverse(content.begin(), content.end());
            }
            data = content.data();
        }
    }

    if (valid) {
        DoTag(tagType, constructed, tagNumber.data(), static_cast<int32_t>(tagNumber.size()), len, data, bitRest,
              valid);
    }
    // The data pointer given to the handler ends here, so a handler must copy what it wants to
    // keep.
    content.clear();
    content.shrink_to_fit();

    consumed = headerLen + (bitString && bitRest >= 0 ? 1 : 0) + (constructed ? 0 : len);

    // A length of 0 means either an empty element or an indefinite one, and neither gets the
    // closing event below. Only undefLen in OnTagHeader tells them apart.
    if (constructed && len > 0) {
        if (valid) {
            int64_t sum = 0;
            // Children must fill the declared length exactly. With len 5, children of 3 and 4
            // bytes make 7 and throw, after both have been announced.
            while (sum < len) {
                int64_t n = 0;
                {
                    DepthGuard guard(FCurrDepth);
                    // A child has its own flag, so refusing it skips only that child's content and
                    // its siblings are still announced.
                    bool childValid = true;
                    n = DecodeField(childValid);
                }
                if (n == -1) {
                    throw EVrASN1Error(kASN1ErrUnexpectedEnd, u"Unexpected stream end");
                }
                sum += n;
                if (sum > len) {
                    throw EVrASN1Error(kASN1ErrInvalidStreamData, u"Invalid stream data");
                }
            }
            bool closing = true;
            // Tells the handler that the children are complete. A tag size of 0 marks this event,
            // since real elements and end markers carry at least one tag byte. The answer in
            // closing is ignored.
            DoTag(asn1tUniversal, false, nullptr, 0, 0, nullptr, 0, closing);
        } else {
            asn1Skip(len);
        }
        consumed += len;
    }
    return consumed;
}

// ----- DER writers -----------------------------------------------------------------------------------

ByteArray WriteSize(uint64_t length) {
    if (length < 0x80) {
        return ByteArray{static_cast<uint8_t>(length)};
    }
    // Eight octets hold any 64-bit length. They are collected lowest first and written out in
    // reverse: 300 is stored as 2C 01 and becomes 82 01 2C.
    uint8_t be[8];
    int n = 0;
    for (uint64_t v = length; v != 0; v >>= 8) {
        be[n++] = static_cast<uint8_t>(v & 0xFF);
    }
    ByteArray r;
    r.reserve(static_cast<size_t>(n) + 1);
    r.push_back(static_cast<uint8_t>(0x80 | n));
    while (n > 0) {
        r.push_back(be[--n]);
    }
    return r;
}

namespace {

ByteArray Element(uint8_t tag, const uint8_t* content, size_t size) {
    const ByteArray len = WriteSize(size);
    ByteArray r;
    r.reserve(1 + len.size() + size);
    r.push_back(tag);
    r.insert(r.end(), len.begin(), len.end());
    if (size != 0) {
        r.insert(r.end(), content, content + size);
    }
    return r;
}

// Runs over the items twice, first for the total length and then to copy them, so items must give
// the same content for an index both times.
template <class Items>
ByteArray Wrap(uint8_t tag, const Items& items, size_t count) {
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        total += items(i).size();
    }
    const ByteArray len = WriteSize(total);
    ByteArray r;
    r.reserve(static_cast<size_t>(1 + len.size() + total));
    r.push_back(tag);
    r.insert(r.end(), len.begin(), len.end());
    for (size_t i = 0; i < count; ++i) {
        const ByteArray& item = items(i);
        r.insert(r.end(), item.begin(), item.end());
    }
    return r;
}

}  // namespace

ByteArray WritePrimitive(uint8_t tag, const ByteArray& content) { return Element(tag, content.data(), content.size()); }

ByteArray WriteExplicit(const ByteArray& encoding) { return WritePrimitive(0xA0, encoding); }

ByteArray WritePrimitiveListSeq(uint8_t tag, const TVrByteArrayList& list) {
    // The explicit reference return type matters: without it the lambda would copy each item on
    // both passes.
    return Wrap(
        tag, [&list](size_t i) -> const ByteArray& { return list.Item(static_cast<int32_t>(i)); },
        static_cast<size_t>(list.Count()));
}

ByteArray WritePrimitiveArraySeq(uint8_t tag, const std::vector<ByteArray>& items) {
    return Wrap(
        tag, [&items](size_t i) -> const ByteArray& { return items[i]; }, items.size());
}

ByteArray WriteListSequence(const TVrByteArrayList& list) { return WritePrimitiveListSeq(0x30, list); }
ByteArray WriteArraySequence(const std::vector<ByteArray>& items) { return WritePrimitiveArraySeq(0x30, items); }
ByteArray WriteSet(const std::vector<ByteArray>& items) { return WritePrimitiveArraySeq(0x31, items); }

// The bytes 00 00 80 become 02 02 00 80. The added zero is needed because an INTEGER is signed and
// a top bit of 1 would make it negative.
ByteArray WriteInteger(const ByteArray& value, uint8_t tag) {
    size_t start = 0;
    while (start < value.size() && value[start] == 0) {
        ++start;
    }
    ByteArray content;
    if (start == value.size()) {
        content.push_back(0);
    } else {
        if (value[start] >= 0x80) {
            content.push_back(0);
        }
        content.insert(content.end(), value.begin() + static_cast<ptrdiff_t>(start), value.end());
    }
    return WritePrimitive(tag, content);
}

// Splits the value into four bytes and leaves the trimming to the overload above: 256 is 00 00 01
// 00 and becomes 02 02 01 00.
ByteArray WriteInteger(uint32_t value, uint8_t tag) {
    const ByteArray be{static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                       static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return WriteInteger(be, tag);
}

ByteArray WriteOID(const ByteArray& content) { return WritePrimitive(0x06, content); }
ByteArray WriteOctetString(const ByteArray& content) { return WritePrimitive(0x04, content); }

ByteArray WriteBitString(const ByteArray& content) {
    ByteArray c;
    c.reserve(content.size() + 1);
    // The unused-bits octet is part of the content, so empty input still gives 03 01 00.
    c.push_back(0);
    c.insert(c.end(), content.begin(), content.end());
    return WritePrimitive(0x03, c);
}

ByteArray WriteNULL() { return ByteArray{0x05, 0x00}; }
// DER allows only FF for true, although BER accepts any nonzero octet.
ByteArray WriteBoolean(bool value) { return ByteArray{0x01, 0x01, static_cast<uint8_t>(value ? 0xFF : 0x00)}; }

ByteArray WriteStringPrimitive(uint8_t tag, const String& text) { return WritePrimitive(tag, BytesOfString(text)); }
ByteArray WriteStringPrimitive(uint8_t tag, const ByteArray& bytes) { return WritePrimitive(tag, bytes); }
ByteArray WritePrintableString(const String& text) { return WriteStringPrimitive(0x13, text); }
ByteArray WritePrintableString(const ByteArray& bytes) { return WriteStringPrimitive(0x13, bytes); }
ByteArray WriteIA5String(const String& text) { return WriteStringPrimitive(0x16, text); }
ByteArray WriteIA5String(const ByteArray& bytes) { return WriteStringPrimitive(0x16, bytes); }
// Converts the text first, because the low-byte path of the other string writers would lose
// characters above FF.
ByteArray WriteUTF8String(const String& text) { return WritePrimitive(0x0C, StrToUTF8(text)); }
ByteArray WriteUTF8String(const ByteArray& bytes) { return WritePrimitive(0x0C, bytes); }
ByteArray WriteVisibleString(const String& text) { return WriteStringPrimitive(0x1A, text); }

String IntToStr2(int32_t n) {
    // The second modulo keeps a negative n in range: -1 gives 99. For 105 the result is 05.
    const int32_t v = ((n % 100) + 100) % 100;
    return String{static_cast<char16_t>(u'0' + v / 10), static_cast<char16_t>(u'0' + v % 10)};
}

ByteArray WriteGeneralizedTime(TDateTime time) {
    int32_t y = 0;
    int32_t m = 0;
    int32_t d = 0;
    int32_t h = 0;
    int32_t n = 0;
    int32_t s = 0;
    int32_t ms = 0;
    DecodeDate(time, y, m, d);
    DecodeTime(time, h, n, s, ms);
    String year;
    // The empty test makes year 0 produce one digit. Padding then gives 0000, and year 987 becomes
    // 0987.
    for (int32_t v = y; v != 0 || year.empty(); v /= 10) {
        year.insert(year.begin(), static_cast<char16_t>(u'0' + v % 10));
    }
    while (year.size() < 4) {
        year.insert(year.begin(), u'0');
    }
    // Z declares the time to be UTC and nothing here converts it, so the caller must pass a UTC
    // time. Milliseconds are decoded but dropped.
    const String text = year + IntToStr2(m) + IntToStr2(d) + IntToStr2(h) + IntToStr2(n) + IntToStr2(s) + u"Z";
    return WriteStringPrimitive(0x18, text);
}

}  // namespace vr
