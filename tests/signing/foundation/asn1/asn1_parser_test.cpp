// The BER reader's events and errors, and the DER writers (lengths checked with openssl asn1parse).
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "asn1_test_util.h"
#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/core/lists.h"

using namespace vr;
using asn1test::Hex;
using asn1test::ToHex;

namespace {

// Runs the BER parser over byte arrays in memory and compares the callbacks it makes, or the error
// it raises, with fixed expectations; the DER writers are then checked against known hex and
// against openssl's listing. A Recorder feeds its input to the parser through the read and skip
// callbacks and turns each header or tag callback into one Event, kept in order of arrival. Its
// constructor sets the limits, so a test that needs others must change them before calling Parse.
// Header events leave the tag and data fields at their defaults.
struct Event {
    std::string kind;  // "hdr", "tag", "eoc", "close"
    int tagType = 0;
    bool constrained = false;
    std::string tag;  // hex
    int64_t size = 0;
    std::string data;  // hex, "-" for none
    int32_t bitRest = 0;
    int32_t headerLen = 0;
    bool undef = false;
};

// Feeds a byte array to a parser and records what it announces.
struct Recorder {
    ByteArray input;
    size_t pos = 0;
    std::vector<Event> events;
    TVrASN1Parser parser;
    // The answer given for each constructed element: true walks into its content, false has the
    // parser skip it.
    bool descend = true;

    // The callbacks capture this, so a Recorder must stay where it was constructed; a copy's
    // callbacks would still feed from and record into the first object.
    explicit Recorder(ByteArray bytes, bool raiseOnEOC = true) : input(std::move(bytes)) {
        parser.RaiseOnEOC = raiseOnEOC;
        // A declared length above the whole input is refused up front, before any content is read.
        // A test that wants to reach a short read has to raise this limit.
        parser.MaxDataLength = static_cast<int64_t>(input.size());
        parser.OnRead = [this](TVrASN1Parser*, void* buffer, int32_t& size) {
            // Delivers what is left when the parser asks for more, and reports the real count
            // through size. Zero signals the end of the data.
            const size_t n = std::min<size_t>(static_cast<size_t>(size), input.size() - pos);
            if (n > 0) {
                std::memcpy(buffer, input.data() + pos, n);
            }
            pos += n;
            size = static_cast<int32_t>(n);
        };
        // Skipped bytes advance pos just as read ones do, so pos shows how much input was consumed
        // either way.
        parser.OnSkip = [this](TVrASN1Parser*, int64_t& count) {
            const size_t n = std::min<size_t>(static_cast<size_t>(count), input.size() - pos);
            pos += n;
            count = static_cast<int64_t>(n);
        };
        parser.OnTagHeader = [this](TVrASN1Parser*, uint8_t, int64_t len, int32_t hl, bool undef) {
            Event e;
            e.kind = "hdr";
            e.size = len;
            e.headerLen = hl;
            e.undef = undef;
            events.push_back(e);
        };
        parser.OnTag = [this](TVrASN1Parser*, asn1TagType t, bool c, const void* tag, int32_t tagSize, int64_t size,
                              const void* data, int32_t bitRest, bool& valid) {
            Event e;
            // End-of-contents arrives through the same callback as ordinary elements and is told
            // apart by type first. A null tag of another type marks the end of a definite-length
            // constructed element.
            e.kind = t == asn1tEOC ? "eoc" : (tag == nullptr ? "close" : "tag");
            e.tagType = t;
            e.constrained = c;
            if (tag != nullptr) {
                const auto* p = static_cast<const uint8_t*>(tag);
                e.tag = ToHex(ByteArray(p, p + tagSize));
            }
            e.size = size;
            // "-" records a null pointer, which differs from content that is present but empty,
            // recorded as "".
            e.data =
                data == nullptr
                    ? "-"
                    : ToHex(ByteArray(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size));
            e.bitRest = bitRest;
            events.push_back(e);
            // Only constructed elements get an answer; for primitives the parser's own value of
            // valid stays.
            if (c) {
                valid = descend;
            }
        };
    }
    void Parse() { parser.Parse(); }
};

// Expects an E, or a type derived from it, with this exact code and message, under the recorder's
// default limits. An exception of another type leaves the helper and fails the test.
template <class E>
void ExpectError(const ByteArray& input, int32_t code, const char16_t* message) {
    Recorder r(input);
    try {
        r.Parse();
        ADD_FAILURE() << "no error for " << ToHex(input);
    } catch (const E& e) {
        EXPECT_EQ(e.ErrorCode(), code) << ToHex(input);
        EXPECT_EQ(e.Message(), message) << ToHex(input);
    }
}

}  // namespace

TEST(ASN1Parser, Events) {
    {
        Recorder r(ByteArray{});
        r.Parse();
        EXPECT_TRUE(r.events.empty());
    }
    {
        Recorder r(Hex("0000"));
        r.Parse();
        ASSERT_EQ(r.events.size(), 1u);
        EXPECT_EQ(r.events[0].kind, "eoc");
        // With RaiseOnEOC off the same two bytes pass silently. With it on there is one event and
        // no header event before it.
        Recorder quiet(Hex("0000"), false);
        quiet.Parse();
        EXPECT_TRUE(quiet.events.empty());
    }
    {
        Recorder r(Hex("02020100"));  // INTEGER delivered least significant byte first
        r.Parse();
        ASSERT_EQ(r.events.size(), 2u);
        EXPECT_EQ(r.events[1].data, "0001");
        EXPECT_EQ(r.events[1].size, 2);
    }
    {
        // The encoded length is 3, but both events report 2: the unused-bits octet 06 is taken off
        // the size and delivered as bitRest.
        Recorder r(Hex("030306ABCD"));
        r.Parse();
        ASSERT_EQ(r.events.size(), 2u);
        EXPECT_EQ(r.events[0].size, 2);
        EXPECT_EQ(r.events[0].headerLen, 2);
        EXPECT_EQ(r.events[1].bitRest, 6);
        EXPECT_EQ(r.events[1].data, "ABCD");
    }
    {
        Recorder r(Hex("0300"));  // a BIT STRING without its unused-bits octet
        r.Parse();
        ASSERT_EQ(r.events.size(), 2u);
        EXPECT_EQ(r.events[1].bitRest, -1);
        EXPECT_EQ(r.events[1].size, 0);
    }
    {
        // The octets 81 00 carry seven bits each: 1 * 128 + 0 = 128. Three identifier octets and
        // one length octet make the header length 4.
        Recorder r(Hex("1F810000"));  // high tag number 128, length 0
        r.Parse();
        ASSERT_EQ(r.events.size(), 2u);
        EXPECT_EQ(r.events[1].tag, "80");
        EXPECT_EQ(r.events[0].headerLen, 4);
        // The groups 0F 1F 3F 7F 7F, seven bits each, join to 0xF3EFFFFF, which is a full 32 bits.
        // The tag bytes are delivered least significant first, hence FFFFEFF3.
        Recorder big(Hex("BF8F9FBFFF7F00"));  // constructed context-specific, number 0xF3EFFFFF
        big.Parse();
        EXPECT_EQ(big.events[1].tag, "FFFFEFF3");
        EXPECT_EQ(big.events[1].tagType, asn1tSpecific);
    }
    {
        // With an indefinite length the element is announced with size 0, and the eoc event ends
        // it in place of a close event.
        Recorder r(Hex("3080020105 0000"));
        r.Parse();
        ASSERT_EQ(r.events.size(), 5u);
        EXPECT_TRUE(r.events[0].undef);
        EXPECT_EQ(r.events[1].kind, "tag");
        EXPECT_TRUE(r.events[1].constrained);
        EXPECT_EQ(r.events[1].size, 0);
        EXPECT_EQ(r.events[3].data, "05");  // the child follows on the same level
        EXPECT_EQ(r.events[4].kind, "eoc");
    }
    {
        // Descending into a definite-length SEQUENCE ends with a closing event; declining skips it.
        Recorder r(Hex("3006 020101 020102 0500"));
        r.Parse();
        std::vector<std::string> kinds;
        for (auto& e : r.events) {
            kinds.push_back(e.kind);
        }
        // The close comes once the six content bytes are used up, before the header of the NULL
        // that follows the SEQUENCE.
        EXPECT_EQ(kinds, (std::vector<std::string>{"hdr", "tag", "hdr", "tag", "hdr", "tag", "close", "hdr", "tag"}));
        Recorder skip(Hex("3006 020101 020102 0500"));
        skip.descend = false;
        skip.Parse();
        // Declining leaves a header and a tag event for the SEQUENCE and the same for the NULL;
        // the two INTEGERs are never announced.
        EXPECT_EQ(skip.events.size(), 4u);
    }
    {
        // Content above the primitive limit is passed over; INTEGERs are always read.
        Recorder r(Hex("0403AABBCC 0203010203"));
        r.parser.MaxSimpleTagLength = 2;
        r.Parse();
        EXPECT_EQ(r.events[1].data, "-");
        EXPECT_EQ(r.events[3].data, "030201");
        // Both elements take five bytes, so position 10 shows that the withheld content was still
        // consumed.
        EXPECT_EQ(r.pos, 10u);
    }
}

TEST(ASN1Parser, Errors) {
    // An end-of-contents tag must have length 0.
    ExpectError<EVrASN1Error>(Hex("0001"), 513, u"Invalid ASN1 Sequence");
    // A primitive element cannot have an indefinite length.
    ExpectError<EVrASN1Error>(Hex("0480"), 513, u"Invalid ASN1 sequence");
    // Nine length octets are more than a 64-bit size can hold.
    ExpectError<EVrASN1Error>(Hex("0489010203040506070809"), 514, u"Block size too large");
    // The length is well formed, but 255 exceeds the limit of 10, the size of this input.
    ExpectError<EVrASN1ReadError>(Hex("048800000000000000FF"), 514, u"Invalid size");
    // All bits set would be -1 as a signed 64-bit value, so this checks that such a length does
    // not slip under the limit.
    ExpectError<EVrASN1ReadError>(Hex("0488FFFFFFFFFFFFFFFF"), 514, u"Invalid size");
    {
        // Content that the data does not deliver in full.
        Recorder r(Hex("0405AABB"));
        // The declared 5 bytes would exceed the default limit of 4. Raising it lets the parser get
        // as far as reading, where only 2 bytes arrive.
        r.parser.MaxDataLength = 100;
        try {
            r.Parse();
            ADD_FAILURE();
        } catch (const EVrASN1ReadError& e) {
            EXPECT_EQ(e.ErrorCode(), 513);
            EXPECT_EQ(e.Message(), u"Invalid ASN1 sequence");
        }
    }
    // The second child ends at byte 6 of a SEQUENCE that declares 5, so it overruns its parent.
    ExpectError<EVrASN1Error>(Hex("3005 020101 020101"), 516, u"Invalid stream data");
    // The declared 5 passes the limit, since the whole input is 5 bytes, but the data ends after 3
    // bytes of content.
    ExpectError<EVrASN1Error>(Hex("3005 020101"), 517, u"Unexpected stream end");
    ByteArray longTag{0x1F};
    longTag.insert(longTag.end(), 101, 0x81);
    longTag.push_back(0x01);
    ExpectError<EVrASN1Error>(longTag, 514, u"Tag size too large");
    // 1001 levels of definite SEQUENCE the parser walks itself.
    ByteArray nested;
    // Builds from the inside out, because each length needs the finished content: 3000, then
    // 30023000, then 300430023000.
    for (int i = 0; i < 1002; ++i) {
        const ByteArray len = WriteSize(nested.size());
        ByteArray outer{0x30};
        outer.insert(outer.end(), len.begin(), len.end());
        outer.insert(outer.end(), nested.begin(), nested.end());
        nested = outer;
    }
    ExpectError<EVrASN1Error>(nested, 515, u"Maximal ASN.1 tag depth exceeded");
    {
        Recorder r(Hex("0488000000000000000A"));
        r.parser.MaxDataLength = 0;  // a limit of 0 refuses every element that declares content
        EXPECT_THROW(r.Parse(), EVrASN1ReadError);
    }
}

TEST(DERWriters, KnownAnswers) {
    // Up to 127 the length is a single octet. From 128 on, a first octet of 80 plus the count
    // precedes the big-endian length octets.
    EXPECT_EQ(ToHex(WriteSize(127)), "7F");
    EXPECT_EQ(ToHex(WriteSize(128)), "8180");
    EXPECT_EQ(ToHex(WriteSize(255)), "81FF");
    EXPECT_EQ(ToHex(WriteSize(256)), "820100");
    EXPECT_EQ(ToHex(WriteSize(65535)), "82FFFF");
    EXPECT_EQ(ToHex(WriteSize(65536)), "83010000");
    EXPECT_EQ(ToHex(WriteSize(0x100000000ULL)), "850100000000");
    // Surplus leading zeros go, but a top bit that is set gets a zero octet in front to keep the
    // number positive: 80 becomes 0080. Empty and all-zero input both become the single octet 00.
    EXPECT_EQ(ToHex(WriteInteger(Hex("00007F"), 2)), "02017F");
    EXPECT_EQ(ToHex(WriteInteger(Hex("80"), 2)), "02020080");
    EXPECT_EQ(ToHex(WriteInteger(ByteArray{}, 2)), "020100");
    EXPECT_EQ(ToHex(WriteInteger(Hex("0000"), 2)), "020100");
    EXPECT_EQ(ToHex(WriteInteger(uint32_t{0}, 2)), "020100");
    EXPECT_EQ(ToHex(WriteInteger(uint32_t{160}, 2)), "020200A0");
    EXPECT_EQ(ToHex(WriteInteger(0x80000000u, 2)), "02050080000000");
    EXPECT_EQ(ToHex(WriteBitString(Hex("AB"))), "030200AB");
    EXPECT_EQ(ToHex(WriteNULL()), "0500");
    EXPECT_EQ(ToHex(WriteBoolean(true)), "0101FF");
    EXPECT_EQ(ToHex(WriteBoolean(false)), "010100");
    EXPECT_EQ(ToHex(WriteArraySequence({})), "3000");
    // DER would sort a SET OF and put 020101 first, so a caller that needs that order must pass
    // the elements already sorted.
    EXPECT_EQ(ToHex(WriteSet({Hex("0201FF"), Hex("020101")})), "31060201FF020101");  // order kept
    EXPECT_EQ(ToHex(WriteExplicit(Hex("020105"))), "A003020105");
    EXPECT_EQ(ToHex(WriteOID(Hex("2A03"))), "06022A03");
    EXPECT_EQ(ToHex(WritePrintableString(u"Ab")), "13024162");
    EXPECT_EQ(ToHex(WriteIA5String(u"\u0141")), "160141");  // the low byte of the character
    EXPECT_EQ(ToHex(WriteUTF8String(u"\u00F1")), "0C02C3B1");
    EXPECT_EQ(ToHex(WriteVisibleString(u"x")), "1A0178");
    // The 999 milliseconds are dropped, neither written as a fraction nor rounded up.
    const TDateTime t = EncodeDate(2014, 3, 5) + EncodeTime(9, 7, 3, 999);
    EXPECT_EQ(ToHex(WriteGeneralizedTime(t)), "180F" + ToHex(CreateByteArrayConst("20140305090703Z")));
    EXPECT_EQ(IntToStr2(7), u"07");
    // Only the last two digits are kept, as a two-digit year needs.
    EXPECT_EQ(IntToStr2(2014), u"14");
    TVrByteArrayList list;
    list.Add(Hex("0500"));
    // An empty entry adds nothing: 2 + 0 + 3 bytes give the length 05.
    list.Add(ByteArray{});
    list.Add(Hex("020101"));
    EXPECT_EQ(ToHex(WriteListSequence(list)), "30050500020101");
}

// Elements around every length boundary, parsed back by openssl: header length and length must be what
// DER says, and nothing may be cut at 64 KiB.
TEST(DERWriters, GeneralLengthsMatchOpenssl) {
    ASN1_REQUIRE_TOOL("openssl");
    asn1test::ScratchDir dir;
    // The pairs sit on either side of the points where the length field grows by an octet.
    for (size_t len : {size_t{0}, size_t{1}, size_t{127}, size_t{128}, size_t{255}, size_t{256}, size_t{65535},
                       size_t{65536}, size_t{70000}, size_t{16777215}, size_t{16777216}}) {
        ByteArray content(len, 0x5A);
        const ByteArray inner = WriteOctetString(content);
        const ByteArray der = WriteArraySequence({inner, WriteNULL()});
        asn1test::WriteFile(dir / "x.der", der);
        int status = 0;
        const std::string out =
            asn1test::Run("openssl asn1parse -inform DER -in " + (dir / "x.der") + " 2>&1", &status);
        ASSERT_EQ(status, 0) << len << out;
        // One tag octet plus the length field: 2 for a length of 127, 3 for 128.
        const size_t innerHeader = 1 + WriteSize(len).size();
        std::ostringstream expect;
        // openssl pads the length to four columns, so the expected text must do the same to match;
        // longer numbers simply run wider.
        expect << "hl=" << innerHeader << " l=" << std::setw(4) << len << " prim: OCTET STRING";
        EXPECT_NE(out.find(expect.str()), std::string::npos) << len << "\n" << out;
        std::ostringstream seq;
        // The extra 2 is the encoded NULL. For 127 bytes of content the inner element takes 129,
        // so the SEQUENCE holds 131 and needs a 3-byte header.
        seq << "hl=" << (1 + WriteSize(inner.size() + 2).size()) << " l=" << std::setw(4) << inner.size() + 2
            << " cons: SEQUENCE";
        EXPECT_NE(out.find(seq.str()), std::string::npos) << len << "\n" << out;
        // The NULL comes last, so finding it shows that openssl stepped over the whole OCTET
        // STRING and landed on the next element.
        EXPECT_NE(out.find("prim: NULL"), std::string::npos) << len;
    }
}
