// The ASN.1 tag tree: data sources, the tags and their fields, saving as DER (loading: asn1_tags_load.cpp).
#include "signing/foundation/asn1/asn1_tags.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vr {

namespace {

// Holds, measures and writes the content of the element tree. A data source hands out bytes from
// memory, a stream range or a callback; a primitive element puts a header in front of them, and a
// constructed element recurses through the children it owns. Buffer saves first work out the size
// and then write, and a parent's header is built from the sum of its children's GetEncodedLen, so
// those lengths have to match what the children then write. Stream saves copy the content in
// chunks and can also take content whose length is not known beforehand. Sources over a stream
// share it with the caller and move its position as they read.
int64_t LengthOctets(uint64_t length) {
    // Lengths up to 127 fit the short form, a single octet; length 0 takes one octet too.
    if (length < 0x80) {
        return 1;
    }
    // Long form: one octet giving the count, then the length in base 256. For 300 (0x12C) the loop
    // runs twice, so the answer is 3. This has to agree with the octets ComposeHeader emits, or
    // the sizes computed for parents are wrong.
    int64_t n = 0;
    for (uint64_t v = length; v != 0; v >>= 8) {
        ++n;
    }
    return 1 + n;
}

// Sizes handed back through 32-bit Size parameters.
int32_t CheckedSize(int64_t size) {
    // Callers add up in 64 bits and narrow only here, so a sum above 2147483647 raises an error
    // instead of wrapping to a small or negative size.
    if (size > std::numeric_limits<int32_t>::max()) {
        throw EVrASN1RestrictionViolationError(kASN1ErrBufferTooLarge, u"Max ASN.1 buffer length exceeded");
    }
    return static_cast<int32_t>(size);
}

void Put(uint8_t*& p, const ByteArray& bytes) {
    // An empty array may have a null data pointer, which memcpy must not be given even for zero
    // bytes. The pointer p is the caller's write position and moves past what was copied.
    if (!bytes.empty()) {
        std::memcpy(p, bytes.data(), bytes.size());
        p += bytes.size();
    }
}

void WriteBytes(TStream* stream, const ByteArray& bytes) { stream->WriteBuffer(bytes); }

// Closes an element whose length octet is 0x80. The "+ 2" in the indefinite-length size sums
// stands for these two octets.
const ByteArray kEndOfContents{0x00, 0x00};

}  // namespace

// ----- data source -----------------------------------------------------------------------------------

void TVrASN1DataSource::Init(const ByteArray& value) {
    FSourceType = dstBuffer;
    FContent = value;
    FContentStream = nullptr;
    FContentOffset = 0;
    // Stays 0 for a memory source, because GetSize takes the length from FContent itself.
    FContentSize = 0;
    FUnknownSize = false;
    FSkipVirtualData = false;
}

void TVrASN1DataSource::Init(const void* buffer, int32_t size) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    // A null pointer or a size of zero or less gives empty content rather than an error.
    Init(size > 0 && p != nullptr ? ByteArray(p, p + size) : ByteArray());
}

void TVrASN1DataSource::Init(TStream* stream, int64_t offset, int64_t size) {
    FSourceType = dstStream;
    FContent.clear();
    FContentStream = stream;
    FContentOffset = offset;
    // With size 0, a stream of 100 bytes and offset 40 give 60 bytes; an offset past the end gives
    // 0 instead of a negative size.
    FContentSize = size == 0 && stream != nullptr ? std::max<int64_t>(stream->GetSize() - offset, 0) : size;
    FUnknownSize = false;
    FSkipVirtualData = false;
}

void TVrASN1DataSource::Init(TStream* stream, bool unknownSize) {
    if (unknownSize) {
        FSourceType = dstStream;
        FContent.clear();
        FContentStream = stream;
        // Offset and size have no meaning in this mode: reads go on from wherever the stream
        // stands, and GetSize answers 0.
        FContentOffset = 0;
        FContentSize = 0;
        FUnknownSize = true;
        FSkipVirtualData = false;
        return;
    }
    // The position is captured now and every later read seeks back to it, so the stream may be
    // moved between this call and the reads.
    const int64_t position = stream != nullptr ? stream->GetPosition() : 0;
    const int64_t size = stream != nullptr ? std::max<int64_t>(stream->GetSize() - position, 0) : 0;
    Init(stream, position, size);
    FContentSize = size;  // an empty rest stays empty rather than meaning "to the end"
}

// Leaves OnVirtualDataNeeded as it is. Without a handler the source still reports this size but
// delivers no bytes.
void TVrASN1DataSource::InitVirtual(int64_t size) {
    FSourceType = dstVirtual;
    FContent.clear();
    FContentStream = nullptr;
    FContentOffset = 0;
    FContentSize = size;
    FUnknownSize = false;
    FSkipVirtualData = false;
}

// May deliver fewer bytes than asked for; 0 means that nothing more is available at this offset.
// Callers advance by the answer, not by the size they requested.
int32_t TVrASN1DataSource::Read(void* buffer, int32_t size, int64_t offset) {
    if (size <= 0 || buffer == nullptr) {
        return 0;
    }
    switch (FSourceType) {
    case dstBuffer: {
        if (offset < 0 || offset >= static_cast<int64_t>(FContent.size())) {
            return 0;
        }
        const int64_t n = std::min<int64_t>(size, static_cast<int64_t>(FContent.size()) - offset);
        std::memcpy(buffer, FContent.data() + offset, static_cast<size_t>(n));
        return static_cast<int32_t>(n);
    }
    case dstStream: {
        if (FContentStream == nullptr) {
            return 0;
        }
        // The offset is ignored and nothing is seeked, so bytes come strictly in stream order and
        // cannot be read a second time through this path.
        if (FUnknownSize) {
            return static_cast<int32_t>(FContentStream->Read(buffer, size));
        }
        if (offset < 0 || offset >= FContentSize) {
            return 0;
        }
        // Keeps the read inside the element's range even where the stream goes on: with 100
        // content bytes, offset 90 and size 32, only 10 are read.
        const int64_t n = std::min<int64_t>(size, FContentSize - offset);
        // Seeking before each read lets several sources share one stream, at the price of leaving
        // its position changed.
        FContentStream->SetPosition(FContentOffset + offset);
        return static_cast<int32_t>(FContentStream->Read(buffer, n));
    }
    case dstVirtual: {
        if (!OnVirtualDataNeeded || FSkipVirtualData) {
            return 0;
        }
        int32_t read = 0;
        OnVirtualDataNeeded(this, offset, buffer, size, read);
        // The count comes from the handler, so it is held to 0 .. size; callers use it to advance
        // through a buffer of exactly that size.
        return std::clamp(read, 0, size);
    }
    }
    return 0;
}

// Collects the whole content in memory. For a source of unknown size this uses up the stream, and
// a second call gets only what arrives after that.
ByteArray TVrASN1DataSource::ToBuffer() {
    switch (FSourceType) {
    case dstBuffer: return FContent;
    case dstStream: {
        ByteArray r;
        if (FContentStream == nullptr) {
            return r;
        }
        if (FUnknownSize) {
            uint8_t chunk[ASN1ContentChunkSize];
            for (;;) {
                const int64_t n = FContentStream->Read(chunk, ASN1ContentChunkSize);
                if (n <= 0) {
                    break;
                }
                r.insert(r.end(), chunk, chunk + n);
            }
            return r;
        }
        r.resize(static_cast<size_t>(std::max<int64_t>(FContentSize, 0)));
        FContentStream->SetPosition(FContentOffset);
        const int64_t n = r.empty() ? 0 : FContentStream->Read(r.data(), static_cast<int64_t>(r.size()));
        // The array was made for the full range; it shrinks to what the stream really delivered,
        // so the result can be shorter than GetSize.
        r.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
        return r;
    }
    case dstVirtual: {
        if (!OnVirtualDataNeeded || FSkipVirtualData || FContentSize <= 0) {
            return ByteArray();
        }
        // The array starts as zeros and keeps its full length whatever count the handler reports,
        // so bytes the handler leaves untouched come out as zeros.
        ByteArray r(static_cast<size_t>(FContentSize));
        int32_t read = 0;
        OnVirtualDataNeeded(this, 0, r.data(), CheckedSize(FContentSize), read);
        return r;
    }
    }
    return ByteArray();
}

int64_t TVrASN1DataSource::GetSize() const {
    switch (FSourceType) {
    case dstBuffer: return static_cast<int64_t>(FContent.size());
    // 0 here means "not known", not "empty", so callers have to ask UnknownSize first.
    case dstStream: return FUnknownSize ? 0 : FContentSize;
    case dstVirtual: return FContentSize;
    }
    return 0;
}

// Memory content is copied, but a stream is only shared: both sources then seek in the same
// stream, and it has to outlive both.
void TVrASN1DataSource::Clone(TVrASN1DataSource& dest) const {
    dest.FSourceType = FSourceType;
    dest.FUnknownSize = FUnknownSize;
    dest.FSkipVirtualData = FSkipVirtualData;
    dest.FContent = FSourceType == dstBuffer ? FContent : ByteArray();
    dest.FContentStream = FSourceType == dstStream ? FContentStream : nullptr;
    dest.FContentOffset = FSourceType == dstStream ? FContentOffset : 0;
    dest.FContentSize = FSourceType == dstBuffer ? 0 : FContentSize;
    // The handler is not carried over, so a cloned virtual source delivers nothing until it is
    // given its own.
    dest.OnVirtualDataNeeded = nullptr;
}

void TVrASN1DataSource::CloneVirtual(TVrASN1DataSource& dest) const {
    // Turns a source of any type into a virtual one of the same size without copying content.
    // InitVirtual resets both flags, so they have to be set after it.
    dest.InitVirtual(GetSize());
    dest.FUnknownSize = FUnknownSize;
    dest.FSkipVirtualData = FSkipVirtualData;
}

// ----- custom tag ------------------------------------------------------------------------------------

bool TVrASN1CustomTag::CheckType(uint8_t tagId, bool constrained) const {
    // GetConstrained answers from the object's class, not from bit 0x20 of the identifier, so the
    // two are checked separately.
    return FTagId == tagId && GetConstrained() == constrained;
}

bool TVrASN1CustomTag::LoadFromBuffer(const void*, int32_t) { return false; }
// Leaves size untouched, so a size query on a tag that does not override this keeps the caller's
// initial value.
bool TVrASN1CustomTag::SaveToBuffer(void*, int32_t&) { return false; }
bool TVrASN1CustomTag::LoadFromStream(TStream*, int64_t) { return false; }
void TVrASN1CustomTag::SaveToStream(TStream*) {}

ByteArray TVrASN1CustomTag::IdentifierBytes() const {
    ByteArray r{FTagId};
    if ((FTagId & 0x1F) != 0x1F) {
        return r;
    }
    // High-tag-number form: the little-endian number as base-128 digits, most significant first.
    ByteArray digits;  // least significant first
    // Tag number bits of 0x1F without a stored number are written as tag number 31, the lowest
    // that needs this form.
    ByteArray n = FHighTagNumber.empty() ? ByteArray{0x1F} : FHighTagNumber;
    for (;;) {
        unsigned rem = 0;
        bool zero = true;
        // Long division by 128 from the most significant byte down; the remainder is the next
        // digit. It stays below 128, so v is at most 32767 and the quotient fits a byte. Number
        // 201 (0xC9) gives remainder 0x49 and quotient 1, then remainder 0x01 and quotient 0,
        // which ends the outer loop.
        for (size_t i = n.size(); i-- > 0;) {
            const unsigned v = (rem << 8) | n[i];
            n[i] = static_cast<uint8_t>(v / 128);
            rem = v % 128;
            zero = zero && n[i] == 0;
        }
        digits.push_back(static_cast<uint8_t>(rem));
        if (zero) {
            break;
        }
    }
    for (size_t i = digits.size(); i-- > 0;) {
        // Bit 0x80 says that more digits follow, so only the last one written (i == 0) goes
        // without it: 201 becomes 0x81 0x49.
        r.push_back(static_cast<uint8_t>(digits[i] | (i != 0 ? 0x80 : 0x00)));
    }
    return r;
}

// Writes the definite form only; the indefinite-length paths take IdentifierBytes and append 0x80
// themselves.
ByteArray TVrASN1CustomTag::ComposeHeader(int64_t size) const {
    ByteArray r = IdentifierBytes();
    const ByteArray len = WriteSize(static_cast<uint64_t>(size));
    r.insert(r.end(), len.begin(), len.end());
    return r;
}

// ----- simple tag ------------------------------------------------------------------------------------

TVrASN1SimpleTag::TVrASN1SimpleTag() : FDataSource(std::make_unique<TVrASN1DataSource>()) {}

std::unique_ptr<TVrASN1SimpleTag> TVrASN1SimpleTag::CreateInstance() { return std::make_unique<TVrASN1SimpleTag>(); }

ByteArray TVrASN1SimpleTag::GetContent() { return FDataSource->ToBuffer(); }

void TVrASN1SimpleTag::SetContent(const ByteArray& value) { FDataSource->Init(value); }

bool TVrASN1SimpleTag::LoadFromBuffer(const void*, int32_t) { return false; }
bool TVrASN1SimpleTag::LoadFromStream(TStream*, int64_t) { return false; }

// Measuring content of unknown size reads it, which uses up the stream. That is why the
// constructed tag's SaveToStream looks at UnknownSize before it adds up any lengths.
int64_t TVrASN1SimpleTag::GetEncodedLen() {
    const int64_t n =
        FDataSource->UnknownSize() ? static_cast<int64_t>(FDataSource->ToBuffer().size()) : FDataSource->GetSize();
    if (!FWriteHeader) {
        return n;
    }
    const int64_t id = static_cast<int64_t>(IdentifierBytes().size());
    // With a one-octet identifier and 200 content bytes, the definite form takes 1 + 2 + 200 = 203
    // and the indefinite form 1 + 1 + 200 + 2 = 204.
    return FUndefSize ? id + 1 + n + 2 : id + LengthOctets(static_cast<uint64_t>(n)) + n;
}

bool TVrASN1SimpleTag::SaveToBufferUndefSize(void* buffer, int32_t& size) {
    ByteArray content = FDataSource->ToBuffer();
    // Identifier, the 0x80 octet, the content and the two closing octets. The content is read even
    // for a size query, since its actual length goes into this sum.
    const int32_t needed =
        CheckedSize(static_cast<int64_t>(IdentifierBytes().size()) + 1 + static_cast<int64_t>(content.size()) + 2);
    if (buffer == nullptr || size < needed) {
        size = needed;
        return false;
    }
    auto* p = static_cast<uint8_t*>(buffer);
    Put(p, IdentifierBytes());
    *p++ = 0x80;
    Put(p, content);
    Put(p, kEndOfContents);
    size = needed;
    return true;
}

bool TVrASN1SimpleTag::SaveToBuffer(void* buffer, int32_t& size) {
    if (FWriteHeader && FUndefSize) {
        return SaveToBufferUndefSize(buffer, size);
    }
    const bool known = !FDataSource->UnknownSize();
    ByteArray content;
    int64_t n = 0;
    if (known && buffer == nullptr) {
        n = FDataSource->GetSize();  // a size query reads nothing
    } else {
        content = FDataSource->ToBuffer();
        // A known size decides the length even when the source delivers less; only for an unknown
        // size do the bytes actually read decide it.
        n = known ? FDataSource->GetSize() : static_cast<int64_t>(content.size());
        content.resize(static_cast<size_t>(n), 0);  // a source that delivers less is padded, never overrun
    }
    const ByteArray header = FWriteHeader ? ComposeHeader(n) : ByteArray();
    const int32_t needed = CheckedSize(static_cast<int64_t>(header.size()) + n);
    if (buffer == nullptr || size < needed) {
        // Reports the size needed, so that the caller can allocate and call again.
        size = needed;
        return false;
    }
    auto* p = static_cast<uint8_t*>(buffer);
    Put(p, header);
    Put(p, content);
    size = needed;
    return true;
}

// Takes one of three paths, tested in this order: fragments when a fragment size is set, a length
// patched in afterwards when the size is unknown, and otherwise a header written up front from the
// known size.
void TVrASN1SimpleTag::SaveToStream(TStream* stream) {
    TVrASN1DataSource& src = *FDataSource;
    std::vector<uint8_t> chunk;

    if (FFragmentSize > 0) {
        // Fragments: a constructed identifier gives an indefinite-length wrapper around primitive pieces;
        // otherwise complete elements of the tag's identifier one after the other.
        const bool wrapper = (FTagId & 0x20) != 0;
        // The pieces are primitive, so the constructed bit is cleared: identifier 0x24 gives the
        // wrapper 24 80 and pieces starting with 04.
        const uint8_t pieceId = static_cast<uint8_t>(FTagId & ~0x20);
        if (wrapper) {
            WriteBytes(stream, ByteArray{FTagId, 0x80});
        }
        if (OnContentWriteBegin) {
            OnContentWriteBegin(this);
        }
        chunk.resize(static_cast<size_t>(FFragmentSize));
        int64_t offset = 0;
        for (;;) {
            // A piece is as long as the read that filled it. With 2500 bytes and fragments of 1000
            // the pieces hold 1000, 1000 and 500 bytes, and the next read answers 0 and ends the
            // loop.
            const int32_t n = src.Read(chunk.data(), FFragmentSize, offset);
            if (n <= 0) {
                break;
            }
            offset += n;
            ByteArray piece{pieceId};
            const ByteArray len = WriteSize(static_cast<uint64_t>(n));
            piece.insert(piece.end(), len.begin(), len.end());
            piece.insert(piece.end(), chunk.begin(), chunk.begin() + n);
            WriteBytes(stream, piece);
        }
        if (OnContentWriteEnd) {
            OnContentWriteEnd(this);
        }
        if (wrapper) {
            WriteBytes(stream, kEndOfContents);
        }
        return;
    }

    if (src.UnknownSize()) {
        // Length unknown until the content is copied: reserve four length octets and patch them.
        const int64_t headerStart = stream->GetPosition();
        if (FWriteHeader) {
            // 0x84 announces four length octets. They are zero for now, and filling them in later
            // needs a stream that can seek back.
            WriteBytes(stream, ByteArray{FTagId, 0x84, 0, 0, 0, 0});
        }
        if (OnContentWriteBegin) {
            OnContentWriteBegin(this);
        }
        chunk.resize(ASN1ContentChunkSize);
        int64_t total = 0;
        for (;;) {
            const int32_t n = src.Read(chunk.data(), ASN1ContentChunkSize, total);
            if (n <= 0) {
                break;
            }
            stream->WriteBuffer(chunk.data(), n);
            total += n;
        }
        if (OnContentWriteEnd) {
            OnContentWriteEnd(this);
        }
        if (FWriteHeader) {
            // Four length octets hold at most 4294967295. The check can only come once the content
            // has been copied, so the stream already holds that output when the error is raised.
            if (total > 0xFFFFFFFFLL) {
                throw EVrASN1Error(kASN1ErrSizeTooLarge, u"Block size too large");
            }
            // Skips the identifier and the 0x84 octet. The total goes in with the high byte first:
            // 70000 is written as 00 01 11 70.
            stream->SetPosition(headerStart + 2);
            WriteBytes(stream, ByteArray{static_cast<uint8_t>(total >> 24), static_cast<uint8_t>(total >> 16),
                                         static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total)});
            // Back to the end of the element, 6 header octets plus the content; otherwise the next
            // sibling would overwrite this content.
            stream->SetPosition(headerStart + 6 + total);
        }
        return;
    }

    const int64_t n = src.GetSize();
    if (FWriteHeader) {
        if (FUndefSize) {
            ByteArray h = IdentifierBytes();
            h.push_back(0x80);
            WriteBytes(stream, h);
        } else {
            WriteBytes(stream, ComposeHeader(n));
        }
    }
    if (OnContentWriteBegin) {
        OnContentWriteBegin(this);
    }
    // With SkipVirtualData set, only the header and the two events go out. Leaving out the whole
    // loop also keeps its padding from filling the announced length with zeros.
    if (!(src.SourceType() == dstVirtual && src.SkipVirtualData())) {
        chunk.resize(ASN1ContentChunkSize);
        int64_t offset = 0;
        while (offset < n) {
            // Caps the last request at what is left, so no more than n bytes are written: 70000
            // bytes go out as 32768, 32768 and 4464.
            const int32_t want = static_cast<int32_t>(std::min<int64_t>(ASN1ContentChunkSize, n - offset));
            const int32_t got = src.Read(chunk.data(), want, offset);
            if (got <= 0) {
                // The source delivered less than its size: pad, so the written length stays true.
                std::fill(chunk.begin(), chunk.begin() + want, 0);
                stream->WriteBuffer(chunk.data(), want);
                offset += want;
                continue;
            }
            // A short read is no error: the loop asks again from the new offset, and only a read
            // that gives nothing leads to padding.
            stream->WriteBuffer(chunk.data(), got);
            offset += got;
        }
    }
    if (OnContentWriteEnd) {
        OnContentWriteEnd(this);
    }
    if (FWriteHeader && FUndefSize) {
        WriteBytes(stream, kEndOfContents);
    }
}

// ----- constrained tag -------------------------------------------------------------------------------

TVrASN1ConstrainedTag::~TVrASN1ConstrainedTag() = default;

std::unique_ptr<TVrASN1ConstrainedTag> TVrASN1ConstrainedTag::CreateInstance() {
    return std::make_unique<TVrASN1ConstrainedTag>();
}

int32_t TVrASN1ConstrainedTag::AddField(bool constrained) {
    if (constrained) {
        FList.push_back(TVrASN1ConstrainedTag::CreateInstance());
    } else {
        FList.push_back(TVrASN1SimpleTag::CreateInstance());
    }
    // The index holds until an earlier child is removed, because RemoveField moves later children
    // down by one.
    return static_cast<int32_t>(FList.size() - 1);
}

TVrASN1CustomTag* TVrASN1ConstrainedTag::GetField(int32_t index) const {
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return FList[static_cast<size_t>(index)].get();
}

bool TVrASN1ConstrainedTag::RemoveField(int32_t index) {
    if (index < 0 || index >= GetCount()) {
        return false;
    }
    // A plain pointer, used only for the comparison with the stack; the list still owns the child
    // and frees it in the erase below.
    TVrASN1CustomTag* victim = FList[static_cast<size_t>(index)].get();
    // The open indefinite-length elements form one chain that starts at a direct child: when that child
    // goes, the whole chain goes with it.
    if (!FStack.empty() && FStack.front() == victim) {
        FStack.clear();
    }
    FList.erase(FList.begin() + index);
    return true;
}

// Frees the children but leaves FStack alone, so Clear empties that first.
void TVrASN1ConstrainedTag::ClearList() { FList.clear(); }

void TVrASN1ConstrainedTag::Clear() {
    // The stack holds plain pointers to elements that the tree owns. Both are emptied together so
    // that none is left pointing at a freed child.
    FStack.clear();
    ClearList();
}

int64_t TVrASN1ConstrainedTag::GetEncodedLen() {
    int64_t total = 0;
    // Each child measures its own subtree, so this walks the whole tree below. Two children of 3
    // bytes give a total of 6, and with a one-octet identifier and one length octet the answer is
    // 8.
    for (auto& child : FList) {
        total += child->GetEncodedLen();
    }
    if (!FWriteHeader) {
        return total;
    }
    const int64_t id = static_cast<int64_t>(IdentifierBytes().size());
    return FUndefSize ? id + 1 + total + 2 : id + LengthOctets(static_cast<uint64_t>(total)) + total;
}

bool TVrASN1ConstrainedTag::UnknownSize() {
    // Constructed children ask their own children in turn, so a single source of unknown size
    // makes every element above it unknown as well. Without children the answer is False.
    return std::any_of(FList.begin(), FList.end(), [](auto& c) { return c->UnknownSize(); });
}

bool TVrASN1ConstrainedTag::SaveToBufferUndefSize(void* buffer, int32_t& size) {
    const int32_t needed = CheckedSize(GetEncodedLen());
    if (buffer == nullptr || size < needed) {
        size = needed;
        return false;
    }
    auto* p = static_cast<uint8_t*>(buffer);
    Put(p, IdentifierBytes());
    *p++ = 0x80;
    // What the children may use: the header is already written and two octets are kept for the end
    // marker. Two children of 3 bytes need 10 in all, so left starts at 10 - 2 - 2 = 6 and falls
    // to 3 and then 0.
    int32_t left = needed - static_cast<int32_t>(p - static_cast<uint8_t*>(buffer)) - 2;
    for (auto& child : FList) {
        // Goes in as the room available and comes back as the bytes the child wrote, which moves
        // both p and left.
        int32_t n = left;
        if (!child->SaveToBuffer(p, n)) {
            size = needed;
            return false;
        }
        p += n;
        left -= n;
    }
    Put(p, kEndOfContents);
    size = needed;
    return true;
}

bool TVrASN1ConstrainedTag::SaveToBuffer(void* buffer, int32_t& size) {
    if (FWriteHeader && FUndefSize) {
        return SaveToBufferUndefSize(buffer, size);
    }
    int64_t total = 0;
    for (auto& child : FList) {
        total += child->GetEncodedLen();
    }
    // The header carries the children's total length, so all of them are measured before the first
    // byte is written.
    const ByteArray header = FWriteHeader ? ComposeHeader(total) : ByteArray();
    const int32_t needed = CheckedSize(static_cast<int64_t>(header.size()) + total);
    if (buffer == nullptr || size < needed) {
        size = needed;
        return false;
    }
    auto* p = static_cast<uint8_t*>(buffer);
    Put(p, header);
    int32_t left = needed - static_cast<int32_t>(header.size());
    for (auto& child : FList) {
        int32_t n = left;
        // A child that needs more than is left refuses to write, which keeps it inside the buffer.
        // The whole save then fails, though earlier siblings are already in the buffer.
        if (!child->SaveToBuffer(p, n)) {
            size = needed;
            return false;
        }
        p += n;
        left -= n;
    }
    size = needed;
    return true;
}

void TVrASN1ConstrainedTag::SaveToStream(TStream* stream) {
    // A definite header needs the total before the children are written, which is impossible with
    // unknown content below, so the indefinite form is used even without UndefSize. The decision
    // is taken once, so that the 0x80 octet and the end marker always go together.
    const bool indefinite = UnknownSize() || FUndefSize;
    if (FWriteHeader) {
        if (indefinite) {
            ByteArray h = IdentifierBytes();
            h.push_back(0x80);
            WriteBytes(stream, h);
        } else {
            int64_t total = 0;
            for (auto& child : FList) {
                total += child->GetEncodedLen();
            }
            WriteBytes(stream, ComposeHeader(total));
        }
    }
    for (auto& child : FList) {
        child->SaveToStream(stream);
    }
    if (FWriteHeader && indefinite) {
        WriteBytes(stream, kEndOfContents);
    }
}

bool TVrASN1ConstrainedTag::SaveContentToBuffer(void* buffer, int32_t& size) {
    int64_t total = 0;
    for (auto& child : FList) {
        if (child->GetConstrained()) {
            return false;
        }
        // The cast relies on the check above: of the two classes AddField creates, only
        // TVrASN1SimpleTag answers False to GetConstrained.
        total += static_cast<TVrASN1SimpleTag*>(child.get())->DataSource().GetSize();
    }
    const int32_t needed = CheckedSize(total);
    const bool fits = buffer != nullptr && size >= needed;
    // Set on success and on a failed fit alike, so the caller learns the size either way.
    size = needed;
    if (!fits) {
        return false;
    }
    auto* p = static_cast<uint8_t*>(buffer);
    for (auto& child : FList) {
        ByteArray content = static_cast<TVrASN1SimpleTag*>(child.get())->GetContent();
        // Brings each content to the size counted in the first loop, so the copies add up to
        // exactly the size checked against the buffer, even when a source delivers less.
        content.resize(static_cast<size_t>(static_cast<TVrASN1SimpleTag*>(child.get())->DataSource().GetSize()), 0);
        Put(p, content);
    }
    return true;
}

ByteArray SaveTagToBytes(TVrASN1CustomTag& tag) {
    int32_t size = 0;
    // The answer is False by design for a null buffer; only the size it sets matters here.
    tag.SaveToBuffer(nullptr, size);
    ByteArray out(static_cast<size_t>(size));
    if (size > 0 && !tag.SaveToBuffer(out.data(), size)) {
        // An empty array thus stands for a failed save as well as for a tag that encodes to no
        // bytes, and callers cannot tell the two apart.
        return ByteArray();
    }
    // The second call sets size to the bytes actually written, and the array is cut to that.
    out.resize(static_cast<size_t>(size));
    return out;
}

}  // namespace vr
