// Loading an ASN.1 tag tree through the event-driven parser, from buffers (views into one private
// copy) and from streams.
#include "signing/foundation/asn1/asn1_tags.h"

#include <algorithm>
#include <cstring>

namespace vr {

// ----- constrained tag: loading ----------------------------------------------------------------------

struct TVrASN1ConstrainedTag::LoadState {
    // Buffer and stream loads share this state. data, size and base serve a buffer load, stream
    // and maxPos a stream load, and a non-null stream is what tells the two apart. The parser
    // callbacks in RunLoad move pos, and HandleASN1Tag derives offsets from it.
    const uint8_t* data = nullptr;  // buffer load: a view into the outermost private copy
    int64_t size = 0;
    int64_t base = 0;  // absolute offset of data[0]
    TStream* stream = nullptr;
    int64_t maxPos = 0;  // stream load: where it stops
    int64_t pos = 0;     // view index, or stream position
    bool single = false;
    bool done = false;  // single load: the first constructed element is complete
    // Bytes the parser may still take once done is set. It is the content size of a
    // definite-length element, whose content pos has not passed yet, and 0 after an
    // end-of-contents event.
    int64_t sizeLeft = 0;
    // This and lastTagId are saved by the header callback because the tag event that follows
    // carries neither of them.
    int32_t lastHeaderLen = 0;
    uint8_t lastTagId = 0;

    int64_t Left() const { return stream != nullptr ? maxPos - pos : size - pos; }
    // Stream positions are already absolute. View indexes need base added, so index 2 in a view
    // with base 100 is offset 102.
    int64_t Absolute(int64_t p) const { return stream != nullptr ? p : base + p; }
};

// Peeks at one byte without disturbing the caller. The old position is put back before the count
// is checked, so a short read throws with the stream where it was.
int32_t TVrASN1ConstrainedTag::GetByteFromStream(TStream* stream, int64_t position) {
    const int64_t saved = stream->GetPosition();
    stream->SetPosition(position);
    uint8_t b = 0;
    const int64_t n = stream->Read(&b, 1);
    stream->SetPosition(saved);
    if (n != 1) {
        throw EVrASN1Error(kASN1ErrUnexpectedEnd, u"End of stream reached");
    }
    return b;
}

// Turns one parser event into a tree element. FStack holds the indefinite-length elements still
// open, innermost last. Definite-length constructed elements do not go on it, since a nested load
// fills them before this call returns.
void TVrASN1ConstrainedTag::HandleASN1Tag(LoadState& st, asn1TagType tagType, bool constrained, const void* tag,
                                          int32_t tagSize, int64_t size, const void* data, int32_t bitRest,
                                          bool& valid) {
    // End-of-contents closes the innermost open element. In a single load, closing the outermost
    // one ends the work, and sizeLeft 0 makes later reads return nothing. With no element open the
    // event is ignored.
    if (tagType == asn1tEOC) {
        if (!FStack.empty()) {
            FStack.pop_back();
            if (st.single && FStack.empty()) {
                st.done = true;
                st.sizeLeft = 0;
            }
        }
        return;
    }
    if (tag == nullptr || tagSize == 0) {
        return;  // closing event of a constructed element the parser walked itself
    }
    TVrASN1ConstrainedTag* parent = FStack.empty() ? this : FStack.back();
    // Nested loads raise FNestLevel, while indefinite-length elements stay within one load and
    // show up as FStack entries, so the sum is the real nesting. With FNestLevel 2 and two open
    // elements, the new child gets level 5.
    if (FDepth >= MaxASN1TreeDepth || FNestLevel + static_cast<int32_t>(FStack.size()) >= MaxASN1TreeDepth) {
        throw EVrASN1RestrictionViolationError(kASN1ErrTooDeep, u"Max ASN.1 tree depth exceeded");
    }
    const auto* tagBytes = static_cast<const uint8_t*>(tag);
    // Low five bits all set announce a tag number held in further bytes. Then tagBytes carries
    // that number, which goes to FHighTagNumber, and the identifier keeps 0x1F in its low bits.
    const bool highForm = (st.lastTagId & 0x1F) == 0x1F;
    // Rebuilds the identifier octet with the class in the top two bits and 0x20 for constructed. A
    // tagType of value 2, constructed, with tag byte 0 gives 0x80 | 0x20 = 0xA0.
    const uint8_t idBase = static_cast<uint8_t>((static_cast<uint8_t>(tagType) << 6) | (constrained ? 0x20 : 0x00));
    const uint8_t tagId = static_cast<uint8_t>(idBase | (highForm ? 0x1F : (tagBytes[0] & 0x1F)));
    const int64_t hdr = st.lastHeaderLen;

    if (constrained) {
        bool indefinite = false;
        // Size 0 stands for both an empty element and an indefinite length. The last header byte,
        // just before pos, tells them apart: 30 80 is indefinite, 30 00 is empty.
        if (size == 0) {
            const int32_t last = st.stream != nullptr ? GetByteFromStream(st.stream, st.pos - 1) : st.data[st.pos - 1];
            indefinite = last == 0x80;
        }
        // A declared length past the end of the enclosing data is refused before the element is built, so
        // that no element of a tree (even a partial one) claims bytes outside the input.
        if (!indefinite && size > st.Left()) {
            throw EVrASN1ReadError(kASN1ErrInvalidSequence, u"Invalid ASN1 sequence");
        }
        // The child joins the tree before its content is parsed, so a load that fails later still
        // leaves the elements built so far.
        auto* child = static_cast<TVrASN1ConstrainedTag*>(parent->GetField(parent->AddField(true)));
        child->FDepth = FDepth + 1;
        child->FNestLevel = FNestLevel + static_cast<int32_t>(FStack.size()) + 1;
        child->FMaxSimpleTagLength = FMaxSimpleTagLength;
        child->FTagId = tagId;
        if (highForm) {
            child->FHighTagNumber.assign(tagBytes, tagBytes + tagSize);
        }
        child->FTagHeaderSize = static_cast<int32_t>(hdr);
        child->FTagContentSize = size;
        child->FTagSize = hdr + size;
        // For a constructed element pos stands at the start of the content, so going back by the
        // header length gives the offset of the identifier.
        child->FTagOffset = st.Absolute(st.pos) - hdr;

        // The end is not known yet, so the child becomes the parent for the following events of
        // this same parser until its end-of-contents arrives.
        if (indefinite) {
            child->FUndefSize = true;
            FStack.push_back(child);
        } else {
            if (st.stream != nullptr) {
                // LoadStream takes a count of 0 as "up to the end of the stream". Without this
                // test an empty element would swallow everything that follows it.
                if (size != 0) {
                    st.stream->SetPosition(st.pos);
                    child->LoadStream(st.stream, size, false);
                }
            } else {
                // A view into the same copy: no per-level copies, however deep the nesting.
                child->LoadView(st.data + st.pos, size, st.base + st.pos, false, nullptr);
            }
            // The nested load worked on its own state, so pos here is still at the start of the
            // content. sizeLeft lets the parser pass just those bytes: for 30 03 02 01 05, pos is
            // 2, sizeLeft is 3 and pos can end no further than 5.
            if (st.single && FStack.empty()) {
                st.done = true;
                st.sizeLeft = size;
            }
        }
        valid = false;
        return;
    }

    auto* child = static_cast<TVrASN1SimpleTag*>(parent->GetField(parent->AddField(false)));
    child->FDepth = FDepth + 1;
    child->FNestLevel = FNestLevel + static_cast<int32_t>(FStack.size()) + 1;
    child->FTagId = tagId;
    if (highForm) {
        child->FHighTagNumber.assign(tagBytes, tagBytes + tagSize);
    }
    // The parser reports the unused-bits octet of a BIT STRING through bitRest and leaves it out
    // of size, so sizes and offsets add it back. For 03 02 04 F0, hdr is 2, size 1 and bitRest 4,
    // which makes FTagSize 4.
    const bool bitString = tagId == 0x03 && bitRest >= 0;
    child->FTagSize = hdr + size + (bitString ? 1 : 0);
    // Unlike the constructed case, pos is already past the content here, so the offset is found by
    // going back over content, unused-bits octet and header.
    child->FTagOffset = st.Absolute(st.pos) - hdr - size - (bitString ? 1 : 0);

    if (data != nullptr || size == 0) {
        const auto* p = static_cast<const uint8_t*>(data);
        ByteArray content = size > 0 ? ByteArray(p, p + size) : ByteArray();
        if (tagId == 0x02) {
            // The parser hands INTEGERs over least significant byte first; keep them as encoded.
            std::reverse(content.begin(), content.end());
            // An INTEGER without content bytes is stored as the single byte 00.
            if (content.empty()) {
                content.push_back(0x00);
            }
        }
        // Puts the unused-bits count back in front, so that the stored content is the encoded one:
        // F0 with bitRest 4 becomes 04 F0.
        if (bitString) {
            content.insert(content.begin(), static_cast<uint8_t>(bitRest));
        }
        // SetContent gets bytes copied out of the parser's data, so the tree does not depend on
        // the private copy after the load.
        child->SetContent(content);
    } else if (st.stream != nullptr) {
        // The parser delivered no bytes for this element, so its data source gets the stream and
        // the range of the content instead. For a BIT STRING the range includes the unused-bits
        // octet.
        child->DataSource().Init(st.stream, child->FTagOffset + hdr, child->FTagSize - hdr);
    }
}

// Runs one parser over the view or stream range in st. The callbacks hold references to st and
// this, which is sound because the parser is local to this call.
bool TVrASN1ConstrainedTag::RunLoad(LoadState& st) {
    TVrASN1Parser parser;
    parser.RaiseOnEOC = true;
    // The clamp covers a stream that already stands beyond maxPos. In a buffer load pos is still 0
    // here, so the whole size is available.
    parser.MaxDataLength = st.stream != nullptr ? std::max<int64_t>(st.maxPos - st.pos, 0) : st.size;
    parser.MaxSimpleTagLength = FMaxSimpleTagLength;

    // size is the request on entry and the number of bytes delivered on return. Fewer bytes than
    // asked for, down to 0, is how the parser learns of the end of the input.
    parser.OnRead = [&st](TVrASN1Parser*, void* buffer, int32_t& size) {
        int64_t want = size;
        if (st.single && st.done) {
            want = std::min(want, st.sizeLeft);
        }
        int64_t n = std::max<int64_t>(std::min(want, st.Left()), 0);
        if (n > 0) {
            if (st.stream != nullptr) {
                // Nested loads use the same stream and move it, so each read seeks to this load's
                // own position first.
                st.stream->SetPosition(st.pos);
                n = std::max<int64_t>(st.stream->Read(buffer, n), 0);
            } else {
                std::memcpy(buffer, st.data + st.pos, static_cast<size_t>(n));
            }
        }
        st.pos += n;
        if (st.single && st.done) {
            st.sizeLeft -= n;
        }
        size = static_cast<int32_t>(n);
    };
    // Moves pos without reading. As with reads, count returns the distance really covered, limited
    // by the range and, in a finished single load, by sizeLeft.
    parser.OnSkip = [&st](TVrASN1Parser*, int64_t& count) {
        int64_t n = std::min(count, st.Left());
        if (st.single && st.done) {
            n = std::min(n, st.sizeLeft);
        }
        // maxPos was fixed when the load began, so the skip is also held to the stream's present
        // size.
        if (st.stream != nullptr) {
            n = std::min(n, st.stream->GetSize() - st.pos);
        }
        n = std::max<int64_t>(n, 0);
        st.pos += n;
        if (st.stream != nullptr) {
            st.stream->SetPosition(st.pos);
        }
        if (st.single && st.done) {
            st.sizeLeft -= n;
        }
        count = n;
    };
    parser.OnTagHeader = [&st](TVrASN1Parser*, uint8_t tagId, int64_t, int32_t headerLen, bool) {
        st.lastHeaderLen = headerLen;
        st.lastTagId = tagId;
    };
    parser.OnTag = [this, &st](TVrASN1Parser*, asn1TagType tagType, bool constrained, const void* tag, int32_t tagSize,
                               int64_t size, const void* data, int32_t bitRest, bool& valid) {
        HandleASN1Tag(st, tagType, constrained, tag, tagSize, size, data, bitRest, valid);
    };

    bool ok = true;
    try {
        parser.Parse();
    } catch (...) {
        // Errors this call does not rethrow turn into a false result.
        RethrowIfNotRecoverable();
        ok = false;
    }
    // Nested loads may have left the stream elsewhere. It ends at the point this load reached,
    // after a recovered failure too.
    if (st.stream != nullptr) {
        st.stream->SetPosition(st.pos);
    }
    return ok;
}

// Parses without copying, so data must stay valid for the whole call. consumed receives the final
// position even when the result is false.
bool TVrASN1ConstrainedTag::LoadView(const uint8_t* data, int64_t size, int64_t base, bool single, int64_t* consumed) {
    LoadState st;
    st.data = data;
    st.size = size;
    st.base = base;
    st.single = single;
    const bool ok = RunLoad(st);
    if (consumed != nullptr) {
        *consumed = st.pos;
    }
    return ok;
}

bool TVrASN1ConstrainedTag::LoadStream(TStream* stream, int64_t count, bool single) {
    if (stream == nullptr) {
        return false;
    }
    LoadState st;
    st.stream = stream;
    st.pos = stream->GetPosition();
    const int64_t streamSize = stream->GetSize();
    // A count of 0 or less means up to the end of the stream, and a larger count is cut to what
    // exists: position 10, count 50 and size 40 stop at 40.
    st.maxPos = count > 0 ? std::min(st.pos + count, streamSize) : streamSize;
    st.single = single;
    return RunLoad(st);
}

bool TVrASN1ConstrainedTag::LoadFromBuffer(const void* buffer, int32_t size) {
    if (size > MaxASN1BufferLength) {
        throw EVrASN1RestrictionViolationError(kASN1ErrBufferTooLarge, u"Max ASN.1 buffer length exceeded");
    }
    const auto* p = static_cast<const uint8_t*>(buffer);
    const ByteArray copy = size > 0 && p != nullptr ? ByteArray(p, p + size) : ByteArray();
    // Offsets in the new elements start from the end of this tag's own header. A null buffer or a
    // size of 0 or less is loaded as empty input.
    return LoadView(copy.data(), static_cast<int64_t>(copy.size()), FTagOffset + FTagHeaderSize, false, nullptr);
}

bool TVrASN1ConstrainedTag::LoadFromBuffer(const ByteArray& data) {
    // The limit is checked on the full size_t, before the cast to int32_t could change the value.
    // The overload called below makes the private copy.
    if (data.size() > static_cast<size_t>(MaxASN1BufferLength)) {
        throw EVrASN1RestrictionViolationError(kASN1ErrBufferTooLarge, u"Max ASN.1 buffer length exceeded");
    }
    return LoadFromBuffer(data.data(), static_cast<int32_t>(data.size()));
}

// Returns the number of bytes used, or -1 when parsing fails; an oversized buffer throws instead.
// Primitive elements at the top level do not end a single load: they are added and parsing goes on
// to the first constructed one.
int32_t TVrASN1ConstrainedTag::LoadFromBufferSingle(const void* buffer, int32_t size) {
    if (size > MaxASN1BufferLength) {
        throw EVrASN1RestrictionViolationError(kASN1ErrBufferTooLarge, u"Max ASN.1 buffer length exceeded");
    }
    const auto* p = static_cast<const uint8_t*>(buffer);
    const ByteArray copy = size > 0 && p != nullptr ? ByteArray(p, p + size) : ByteArray();
    int64_t consumed = 0;
    if (!LoadView(copy.data(), static_cast<int64_t>(copy.size()), FTagOffset + FTagHeaderSize, true, &consumed)) {
        return -1;
    }
    return static_cast<int32_t>(consumed);
}

bool TVrASN1ConstrainedTag::LoadFromStream(TStream* stream, int64_t count) { return LoadStream(stream, count, false); }

// Starts at the stream's current position and, on success, leaves it where the parser stopped, so
// the caller can go on reading from there.
bool TVrASN1ConstrainedTag::LoadFromStreamSingle(TStream* stream, int64_t count) {
    return LoadStream(stream, count, true);
}

}  // namespace vr
