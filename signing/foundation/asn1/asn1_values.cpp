// Single ASN.1 values.
#include "signing/foundation/asn1/asn1_values.h"

#include <algorithm>

#include "signing/foundation/text/unicode.h"

namespace vr {

uint32_t ASN1ReadInteger(TVrASN1SimpleTag& tag) {
    const ByteArray content = tag.GetContent();
    // Skips to the last four bytes, which also keeps the shifts below within 32 bits: 01 02 03 04
    // 05 reads as 0x02030405.
    const size_t start = content.size() > 4 ? content.size() - 4 : 0;
    uint32_t v = 0;
    for (size_t i = start; i < content.size(); ++i) {
        v = (v << 8) | content[i];
    }
    return v;
}

void ASN1WriteInteger(TVrASN1SimpleTag& tag, uint32_t value) {
    ByteArray content;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto b = static_cast<uint8_t>(value >> shift);
        // Drops leading zero bytes but keeps those after the first non-zero one: 0x00010000
        // becomes 01 00 00.
        if (!content.empty() || b != 0) {
            content.push_back(b);
        }
    }
    // Zero still needs one content byte. A first byte of 80 or more would make the INTEGER
    // negative, so 00 goes in front: 0x80 becomes 00 80.
    if (content.empty()) {
        content.push_back(0);
    } else if (content[0] >= 0x80) {
        content.insert(content.begin(), 0);
    }
    tag.SetTagId(0x02);
    tag.SetContent(content);
}

void asymWriteInteger(TVrASN1SimpleTag& tag, const void* buffer, int32_t size) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    // A null buffer or a size of 0 or less gives empty content, unlike ASN1WriteInteger, which
    // writes at least one byte.
    ByteArray content = size > 0 && p != nullptr ? ByteArray(p, p + size) : ByteArray();
    if (!content.empty() && content[0] >= 0x80) {
        content.insert(content.begin(), 0);
    }
    tag.SetTagId(0x02);
    tag.SetContent(content);
}

bool ASN1ReadBoolean(TVrASN1SimpleTag& tag) {
    const ByteArray content = tag.GetContent();
    return content.size() == 1 && content[0] == 0xFF;
}

void ASN1WriteBoolean(TVrASN1SimpleTag& tag, bool value) {
    tag.SetTagId(0x01);
    tag.SetContent(ByteArray{static_cast<uint8_t>(value ? 0xFF : 0x00)});
}

ByteArray ASN1ReadSimpleValue(const ByteArray& data, int32_t& tagId) {
    // Cleared first, so each early return reports 0. An element with empty content also returns an
    // empty array, and tagId is what tells it from a failure.
    tagId = 0;
    auto tree = TVrASN1ConstrainedTag::CreateInstance();
    // The tests run in this order so that GetField(0) is reached only when there is exactly one
    // element. The cast below relies on it being primitive.
    if (!tree->LoadFromBuffer(data) || tree->GetCount() != 1 || tree->GetField(0)->IsConstrained()) {
        return ByteArray();
    }
    auto* element = static_cast<TVrASN1SimpleTag*>(tree->GetField(0));
    tagId = element->TagId();
    return element->GetContent();
}

String ASN1ReadString(const ByteArray& data, int32_t tagId) {
    switch (tagId) {
    case 0x0C: return UTF8ToWideStr(data);
    case 0x1C: {
        ByteArray le = data;
        const bool littleEndianMark =
            le.size() >= 4 && le[0] == 0xFF && le[1] == 0xFE && le[2] == 0x00 && le[3] == 0x00;
        if (!littleEndianMark) {
            // Turns each big-endian group of four into little-endian order for the conversion: 00
            // 00 00 41 becomes 41 00 00 00. An incomplete last group is left as it is.
            for (size_t i = 0; i + 4 <= le.size(); i += 4) {
                std::reverse(le.begin() + static_cast<ptrdiff_t>(i), le.begin() + static_cast<ptrdiff_t>(i + 4));
            }
        }
        String text;
        ConvertFromUTF32String(le, false, text);
        return text;
    }
    case 0x1E: {
        size_t start = 0;
        // True means high byte first, the default without a mark: 00 41 gives U+0041. Surrogate
        // pairs pass through as two units.
        bool swap = true;
        if (data.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
            start = 2;
        } else if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
            start = 2;
            swap = false;
        }
        String text;
        for (size_t i = start; i + 2 <= data.size(); i += 2) {
            const uint8_t a = data[i];
            const uint8_t b = data[i + 1];
            text.push_back(swap ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a));
        }
        return text;
    }
    default: return StringOfBytes(data);
    }
}

ByteArray ASN1WriteTagAndLength(uint8_t tag, int64_t length) {
    ByteArray r{tag};
    // A negative length is written as 0. Tag 0x30 with length 200 gives 30 81 C8.
    const ByteArray len = WriteSize(static_cast<uint64_t>(std::max<int64_t>(length, 0)));
    r.insert(r.end(), len.begin(), len.end());
    return r;
}

ByteArray FormatAttributeValue(int32_t tagId, const ByteArray& value) {
    auto tag = TVrASN1SimpleTag::CreateInstance();
    // The identifier is cut to one byte, so this suits single-byte identifiers. 0x0C with the
    // content 48 69 gives 0C 02 48 69.
    tag->SetTagId(static_cast<uint8_t>(tagId));
    tag->SetContent(value);
    return SaveTagToBytes(*tag);
}

void FormatAttributeValue(int32_t tagId, const ByteArray& value, ByteArray& result) {
    result = FormatAttributeValue(tagId, value);
}

ByteArray UnformatAttributeValue(const ByteArray& value, int32_t& tagId) {
    tagId = 0;
    auto tree = TVrASN1ConstrainedTag::CreateInstance();
    if (!tree->LoadFromBuffer(value) || tree->GetCount() == 0) {
        return value;
    }
    TVrASN1CustomTag* first = tree->GetField(0);
    // With the header switched off, saving the element yields just what is inside it: 0C 02 48 69
    // returns 48 69 and tagId 0x0C. Elements after the first are ignored.
    first->SetWriteHeader(false);
    tagId = first->TagId();
    return SaveTagToBytes(*first);
}

}  // namespace vr
