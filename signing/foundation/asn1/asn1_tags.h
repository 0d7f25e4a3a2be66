// The ASN.1 tag tree: every encoded structure of the signing libraries is read into, built in and
// written from a tree of TVrASN1SimpleTag (primitive: identifier and content) and TVrASN1ConstrainedTag
// (constructed: an ordered list of owned children).
//
// Loading reads BER (definite and indefinite lengths) through TVrASN1Parser and records for every
// element where it lay in the input (TagOffset, TagSize), so callers can take the exact encoded bytes of
// a part, such as the signed part of a certificate. Saving writes minimal DER lengths unless an element
// asks for the indefinite form (UndefSize).
//
// Behaviour on malformed input, which callers must allow for:
// - A load catches the libraries' own errors (all that DefaultExceptionHandler does not ask to re-raise)
//   and answers False (-1 for LoadFromBufferSingle). Whatever was built before the error stays in the
//   tree: a caller gets a partial tree and must check its shape.
// - An error inside a definite-length constructed element ends only that element's own load: the
//   element keeps the children read before the error and the outer load goes on with the next sibling
//   and may still answer True.
// - A constructed element whose declared length runs past the end of its enclosing data fails the load
//   of that data with "Invalid ASN1 sequence" and is not added, so every element of a tree, partial or
//   not, lies inside the input (TagOffset + TagSize never points past it).
// - Elements nested MaxASN1TreeDepth deep accept no children: the deepest element is kept empty and the
//   load still answers True. Open indefinite-length elements count towards the same limit (their
//   children's Depth does not show them), so no input builds a tree deeper than the limit.
// - Primitive content longer than MaxSimpleTagLength (INTEGERs excepted) is not read: in a stream load
//   the content stays a range of the stream; in a buffer load the element keeps an empty content.
//
// Content of unknown size (a data source over the rest of a stream) can be read only once: save such
// elements with SaveToStream, which writes them in one pass.
//
// A buffer load makes one private copy of its input; nested elements are loaded from views into that
// copy, so memory stays at one copy however deep the input nests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/object.h"
#include "signing/foundation/core/streams.h"

namespace vr {

inline constexpr int32_t MaxASN1TreeDepth = 256;
inline constexpr int64_t MaxASN1BufferLength = 0x2000000;
inline constexpr int32_t ASN1ContentChunkSize = 32768;

enum TSgASN1DataSourceType : uint8_t { dstBuffer, dstStream, dstVirtual };
enum TSgASN1StreamAccess : uint8_t { saStoreStream };

using TSgASN1VirtualDataNeededEvent =
    std::function<void(TObject* sender, int64_t startIndex, void* buffer, int32_t maxSize, int32_t& read)>;
using TSgASN1NotifyEvent = std::function<void(TObject* sender)>;

// The content of one primitive element: a copy in memory, a range of a stream the caller keeps alive and
// unchanged, or a virtual source that produces its bytes through OnVirtualDataNeeded.
class TVrASN1DataSource : public TObject {
public:
    void Init(const ByteArray& value);
    void Init(const void* buffer, int32_t size);
    // size bytes from offset; size 0 means up to the end of the stream.
    void Init(TStream* stream, int64_t offset, int64_t size);
    // unknownSize: whatever the stream still delivers; otherwise from the current position to the end.
    void Init(TStream* stream, bool unknownSize);
    void InitVirtual(int64_t size);

    // Up to size content bytes from content offset; answers the count copied.
    int32_t Read(void* buffer, int32_t size, int64_t offset);
    ByteArray ToBuffer();
    int64_t GetSize() const;
    int64_t Size() const { return GetSize(); }

    void Clone(TVrASN1DataSource& dest) const;
    void CloneVirtual(TVrASN1DataSource& dest) const;

    bool UnknownSize() const { return FUnknownSize; }
    bool SkipVirtualData() const { return FSkipVirtualData; }
    void SetSkipVirtualData(bool value) { FSkipVirtualData = value; }
    TSgASN1DataSourceType SourceType() const { return FSourceType; }
    TSgASN1VirtualDataNeededEvent OnVirtualDataNeeded;

private:
    TStream* FContentStream = nullptr;
    int64_t FContentOffset = 0;
    int64_t FContentSize = 0;
    ByteArray FContent;
    bool FUnknownSize = false;
    TSgASN1DataSourceType FSourceType = dstBuffer;
    bool FSkipVirtualData = false;
};

class TVrASN1ConstrainedTag;

class TVrASN1CustomTag : public TObject {
public:
    ~TVrASN1CustomTag() override = default;

    // The identifier octet: class in bits 7-6, constructed flag 0x20, tag number in bits 4-0 (0x1F for
    // a tag number of 31 or more, kept apart in HighTagNumber).
    uint8_t TagId() const { return FTagId; }
    void SetTagId(uint8_t value) { FTagId = value; }
    uint8_t TagNum() const { return static_cast<uint8_t>(FTagId & 0x1F); }
    uint8_t GetTagNum() const { return TagNum(); }
    // Little-endian bytes of a tag number of 31 or more (empty otherwise); written in the high-tag-number
    // form when TagNum is 0x1F.
    const ByteArray& HighTagNumber() const { return FHighTagNumber; }
    void SetHighTagNumber(const ByteArray& littleEndian) { FHighTagNumber = littleEndian; }

    bool WriteHeader() const { return FWriteHeader; }
    void SetWriteHeader(bool value) { FWriteHeader = value; }
    bool UndefSize() const { return FUndefSize; }
    void SetUndefSize(bool value) { FUndefSize = value; }

    // Where a loaded element lay: offset of its identifier in the input of the outermost load (buffer)
    // or in the stream, its encoded size, and for constructed elements header and content sizes.
    int64_t TagOffset() const { return FTagOffset; }
    int64_t TagSize() const { return FTagSize; }
    int32_t TagHeaderSize() const { return FTagHeaderSize; }
    int64_t TagContentSize() const { return FTagContentSize; }
    int32_t Depth() const { return FDepth; }

    bool IsConstrained() const { return GetConstrained(); }
    // True when the identifier equals tagId and the element is constructed exactly when constrained.
    bool CheckType(uint8_t tagId, bool constrained) const;

    virtual bool GetConstrained() const { return false; }
    virtual int64_t GetEncodedLen() { return 0; }
    virtual bool UnknownSize() { return false; }
    virtual bool LoadFromBuffer(const void* buffer, int32_t size);
    // A null buffer asks for the size: Size is set to the bytes needed and the answer is False, as it is
    // for a buffer that is too small (nothing is written then).
    virtual bool SaveToBuffer(void* buffer, int32_t& size);
    virtual bool LoadFromStream(TStream* stream, int64_t count);
    virtual void SaveToStream(TStream* stream);

protected:
    // The identifier bytes followed by the DER length of size.
    ByteArray ComposeHeader(int64_t size) const;
    ByteArray IdentifierBytes() const;

    uint8_t FTagId = 0;
    bool FWriteHeader = true;
    bool FUndefSize = false;
    int64_t FTagOffset = 0;
    int64_t FTagSize = 0;
    int32_t FTagHeaderSize = 0;
    int64_t FTagContentSize = 0;
    int32_t FDepth = 0;
    // Real nesting level in a loaded tree (Depth plus the open indefinite-length elements above).
    int32_t FNestLevel = 0;
    ByteArray FHighTagNumber;

    friend class TVrASN1ConstrainedTag;
};

class TVrASN1SimpleTag : public TVrASN1CustomTag {
public:
    TVrASN1SimpleTag();
    static std::unique_ptr<TVrASN1SimpleTag> CreateInstance();

    TVrASN1DataSource& DataSource() { return *FDataSource; }
    // A copy of the content / the data source takes a copy of value.
    ByteArray GetContent();
    ByteArray Content() { return GetContent(); }
    void SetContent(const ByteArray& value);

    int32_t FragmentSize() const { return FFragmentSize; }
    void SetFragmentSize(int32_t value) { FFragmentSize = value; }
    TSgASN1NotifyEvent OnContentWriteBegin;
    TSgASN1NotifyEvent OnContentWriteEnd;

    bool GetConstrained() const override { return false; }
    int64_t GetEncodedLen() override;
    bool UnknownSize() override { return FDataSource->UnknownSize(); }
    // A primitive element is only loaded as the child of a constrained tag.
    bool LoadFromBuffer(const void* buffer, int32_t size) override;
    bool SaveToBuffer(void* buffer, int32_t& size) override;
    bool LoadFromStream(TStream* stream, int64_t count) override;
    void SaveToStream(TStream* stream) override;

private:
    bool SaveToBufferUndefSize(void* buffer, int32_t& size);
    std::unique_ptr<TVrASN1DataSource> FDataSource;
    int32_t FFragmentSize = 0;
};

class TVrASN1ConstrainedTag : public TVrASN1CustomTag {
public:
    TVrASN1ConstrainedTag() = default;
    ~TVrASN1ConstrainedTag() override;
    static std::unique_ptr<TVrASN1ConstrainedTag> CreateInstance();

    // Appends a new constructed (True) or primitive child and answers its index.
    int32_t AddField(bool constrained);
    // The child itself (owned by this tag), or null outside 0 .. Count - 1.
    TVrASN1CustomTag* GetField(int32_t index) const;
    bool RemoveField(int32_t index);
    int32_t GetCount() const { return static_cast<int32_t>(FList.size()); }
    int32_t Count() const { return GetCount(); }
    // Frees every child and empties the stack of open indefinite-length elements.
    void Clear();

    // Appends the top-level elements of the input as children. More than MaxASN1BufferLength bytes
    // raise EVrASN1RestrictionViolationError 518 before anything is parsed.
    bool LoadFromBuffer(const void* buffer, int32_t size) override;
    bool LoadFromBuffer(const ByteArray& data);
    // Stops after the first top-level constructed element (primitive elements before it are loaded
    // too); answers the bytes consumed, or -1 when an error ended the parse.
    int32_t LoadFromBufferSingle(const void* buffer, int32_t size);
    // From the stream's position; count 0 reads to the end. The stream is left where parsing ended.
    bool LoadFromStream(TStream* stream, int64_t count) override;
    bool LoadFromStreamSingle(TStream* stream, int64_t count);

    bool SaveToBuffer(void* buffer, int32_t& size) override;
    void SaveToStream(TStream* stream) override;
    int64_t GetEncodedLen() override;
    bool UnknownSize() override;
    bool GetConstrained() const override { return true; }

    // When every child is primitive: their contents one after the other, with the size protocol of
    // SaveToBuffer. False with Size unchanged as soon as a constructed child is met.
    bool SaveContentToBuffer(void* buffer, int32_t& size);

    int32_t MaxSimpleTagLength() const { return FMaxSimpleTagLength; }
    void SetMaxSimpleTagLength(int32_t value) { FMaxSimpleTagLength = value; }
    TSgASN1StreamAccess StreamAccess() const { return FStreamAccess; }
    void SetStreamAccess(TSgASN1StreamAccess value) { FStreamAccess = value; }

private:
    struct LoadState;
    // Runs one load; False when a caught error ended it.
    bool RunLoad(LoadState& state);
    void HandleASN1Tag(LoadState& state, asn1TagType tagType, bool constrained, const void* tag, int32_t tagSize,
                       int64_t size, const void* data, int32_t bitRest, bool& valid);
    bool LoadView(const uint8_t* data, int64_t size, int64_t base, bool single, int64_t* consumed);
    bool LoadStream(TStream* stream, int64_t count, bool single);
    static int32_t GetByteFromStream(TStream* stream, int64_t position);
    void ClearList();
    bool SaveToBufferUndefSize(void* buffer, int32_t& size);

    std::vector<std::unique_ptr<TVrASN1CustomTag>> FList;
    std::vector<TVrASN1ConstrainedTag*> FStack;
    int32_t FMaxSimpleTagLength = 0;
    TSgASN1StreamAccess FStreamAccess = saStoreStream;
};

// The whole encoding of a tag as an array (SaveToBuffer with the size query first).
ByteArray SaveTagToBytes(TVrASN1CustomTag& tag);

}  // namespace vr
