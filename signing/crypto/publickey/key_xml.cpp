/*
 * Converts between byte-array integers and the base64 text of a small XML element. ParseXmlString
 * drives the reading: it strips comments, uses ParseXmlElement once for the root and then
 * repeatedly over the root's content, and decodes each requested child into the slot of its name.
 * The scanner works with 1-based positions while the string calls are 0-based, so most of the
 * index arithmetic is a shift by one. Malformed markup and failed base64 conversions both raise
 * EVrPublicKeyCryptoError.
 */
#include "signing/crypto/publickey/key_xml.h"

#include "signing/crypto/publickey/public_key_material.h"
#include "signing/foundation/text/base64.h"

namespace vr::key_xml {

namespace {

[[noreturn]] void RaiseXml() { throw EVrPublicKeyCryptoError(u"Invalid XML string"); }

// 1-based character access as the scanner counts positions.
char16_t At(const String& Text, int32_t Position) { return Text[static_cast<size_t>(Position - 1)]; }

}  // namespace

String ConvertToBase64String(const ByteArray& Value) {
    size_t first = 0;
    // Leading zeros do not change a big-endian integer: 00 01 00 01 is encoded as 01 00 01 and
    // gives "AQAB".
    while (first < Value.size() && Value[first] == 0) {
        ++first;
    }
    if (first == Value.size()) {
        return String();
    }
    const uint8_t* input = Value.data() + first;
    const auto inputSize = static_cast<int32_t>(Value.size() - first);
    int32_t outSize = 0;
    // The first call has no output buffer and serves to learn outSize; the second one encodes, and
    // its outSize sets the final length.
    Base64Encode(input, inputSize, nullptr, outSize, false);
    std::string encoded(static_cast<size_t>(outSize), '\0');
    if (outSize <= 0 || !Base64Encode(input, inputSize, encoded.data(), outSize, false)) {
        throw EVrPublicKeyCryptoError(u"Encode to Base64 failed.");
    }
    encoded.resize(static_cast<size_t>(outSize));
    return String(encoded.begin(), encoded.end());
}

ByteArray ConvertFromBase64String(const String& Text) {
    if (Text.empty()) {
        return ByteArray();
    }
    ByteArray input;
    input.reserve(Text.size());
    for (char16_t c : Text) {
        const auto b = static_cast<uint8_t>(c & 0xFF);
        if (b > 32) {
            input.push_back(b);
        }
    }
    const auto inSize = static_cast<int32_t>(input.size());
    int32_t outSize = 0;
    int32_t result = Base64Decode(input.data(), inSize, nullptr, outSize);
    ByteArray output;
    // The sizing call reports a too small buffer whenever there is something to write. Any other
    // result goes straight to the check below, so a decoding error is not retried.
    if (result == kBase64BufferTooSmall) {
        output.resize(static_cast<size_t>(outSize));
        result = Base64Decode(input.data(), inSize, output.data(), outSize);
    }
    if (result != kBase64Ok) {
        throw EVrPublicKeyCryptoError(u"Decode from Base64 failed.");
    }
    output.resize(static_cast<size_t>(outSize));
    return output;
}

String RemoveXmlComments(const String& Text) {
    String result = Text;
    for (;;) {
        const size_t a = result.find(u"<!--");
        if (a == String::npos) {
            return result;
        }
        // Searched from the start, so a "-->" standing before the first "<!--" raises. For
        // "a<!--x-->b", a is 1 and b is 6, which leaves "ab".
        const size_t b = result.find(u"-->");
        if (b == String::npos || b < a) {
            RaiseXml();
        }
        result = result.substr(0, a) + result.substr(b + 3);
    }
}

void ParseXmlElement(const String& Text, String& Name, int32_t& Position, String& Content) {
    // The last character is never examined: a well-formed element cannot end anywhere but on a ">".
    const auto L = static_cast<int32_t>(Text.size());
    int32_t pos = Position < 1 ? 1 : Position;
    while (pos < L && At(Text, pos) != u'<') {
        ++pos;
    }
    if (pos >= L) {
        Position = pos;
        Name.clear();
        Content.clear();
        return;
    }
    ++pos;
    const int32_t start = pos;
    int32_t colon = 0;
    while (pos < L) {
        const char16_t c = At(Text, pos);
        if (c <= u' ' || c == u'>' || c == u'/') {
            break;
        }
        // A colon in first place counts as part of the name; a second one after a prefix raises.
        if (c == u':' && pos != start) {
            if (colon != 0) {
                RaiseXml();
            }
            colon = pos;
        }
        ++pos;
    }
    if (pos == start) {
        RaiseXml();
    }
    const String fullName = Text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(pos - start));
    // The 1-based colon position equals the 0-based index of the character after it. In
    // "<ds:P>AQ==</ds:P>" colon is 4 and pos is 6, so one character, "P", is taken from index 4.
    const String localName =
        colon != 0 ? Text.substr(static_cast<size_t>(colon), static_cast<size_t>(pos - colon - 1)) : fullName;
    while (pos < L && At(Text, pos) != u'>' && At(Text, pos) != u'/') {
        ++pos;
    }
    if (pos >= L) {
        RaiseXml();
    }
    if (At(Text, pos) == u'/') {
        if (pos + 1 >= L || At(Text, pos + 1) != u'>') {
            RaiseXml();
        }
        Name = localName;
        Content.clear();
        Position = pos + 2;
        return;
    }
    const String endTag = u"</" + fullName + u">";
    // The search covers Text from its beginning, so a second sibling with the same name finds the
    // first one's end tag and raises. The test against pos also keeps the length below from
    // wrapping. In the example above endIndex is 10, Content is "AQ==" and Position becomes 18.
    const size_t endIndex = Text.find(endTag);  // 0-based; the ">" sits at index pos - 1
    if (endIndex == String::npos || endIndex < static_cast<size_t>(pos)) {
        RaiseXml();
    }
    Name = localName;
    Content = Text.substr(static_cast<size_t>(pos), endIndex - static_cast<size_t>(pos));
    Position = static_cast<int32_t>(endIndex + endTag.size()) + 1;
}

void ParseXmlString(const String& Text, const String& RootName, std::initializer_list<String> ChildNames,
                    TXMLParamValues& Values) {
    const String text = RemoveXmlComments(Text);
    String name;
    String content;
    int32_t pos = 1;
    ParseXmlElement(text, name, pos, content);
    if (name != RootName) {
        RaiseXml();
    }
    // Reached after the root name matched, so a wrong root leaves Values alone. A child that is
    // missing keeps its empty array, and unknown children are skipped.
    Values.assign(ChildNames.size(), ByteArray());
    pos = 1;
    while (pos < static_cast<int32_t>(content.size())) {
        String childName;
        String childContent;
        ParseXmlElement(content, childName, pos, childContent);
        size_t slot = 0;
        for (const String& wanted : ChildNames) {
            if (wanted == childName) {
                Values[slot] = ConvertFromBase64String(childContent);
                break;
            }
            ++slot;
        }
    }
}

}  // namespace vr::key_xml
