// The text of a character-data node, held in one word. A large document holds millions of text
// nodes, most of a few characters: a string of its own each (32 bytes in the node, a heap block for
// anything longer than 7 characters) made the text the larger part of a document's memory and its
// heap blocks a good part of the reading time. Text the reader reads goes into its document's text
// arena, one block after another in 2 MiB slabs that go with the document; text set through the
// API (or read again for a moment, delayed loading) gets a heap block of its own that the node frees.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "signing/foundation/core/bytes.h"

namespace vr {

// A block of text: its length in UTF-16 code units, then the code units.
struct TVrXMLTextBlock {
    uint32_t length;
    char16_t* data() { return reinterpret_cast<char16_t*>(this + 1); }
    const char16_t* data() const { return reinterpret_cast<const char16_t*>(this + 1); }
    static size_t SizeFor(size_t n) { return sizeof(TVrXMLTextBlock) + n * sizeof(char16_t); }
};

// The text of one document's reader: blocks are never freed one by one; the slabs go with the arena.
// Blocks never change, so equal short texts (indentation, small numbers, the same word in many
// elements) share one block, found in a small table of the ones stored last.
class TVrXMLTextArena {
public:
    TVrXMLTextArena() = default;
    ~TVrXMLTextArena();
    TVrXMLTextArena(const TVrXMLTextArena&) = delete;
    TVrXMLTextArena& operator=(const TVrXMLTextArena&) = delete;

    const TVrXMLTextBlock* Store(const char16_t* text, size_t n);

private:
    static constexpr size_t kShortText = 16;  // code units: texts up to this long are shared
    static constexpr size_t kRecentSlots = 4096;
    const TVrXMLTextBlock* Place(const char16_t* text, size_t n);

    std::vector<const TVrXMLTextBlock*> fRecent;  // by hash of the text; a slot holds the last one
    std::vector<void*> fSlabs;                    // 2 MiB slabs (xml_node_pool.h)
    std::vector<void*> fLarge;                    // a text too long for a slab, each in a heap block of its own
    uint8_t* fNext = nullptr;
    uint8_t* fEnd = nullptr;
};

class TVrXMLText {
public:
    TVrXMLText() = default;
    ~TVrXMLText() { Free(); }
    TVrXMLText(const TVrXMLText&) = delete;
    TVrXMLText& operator=(const TVrXMLText&) = delete;

    // A copy of its own, in a heap block.
    TVrXMLText& operator=(std::u16string_view text) {
        Set(text);
        return *this;
    }
    TVrXMLText& operator=(const String& text) { return *this = std::u16string_view(text); }
    TVrXMLText& operator=(const char16_t* text) { return *this = std::u16string_view(text); }
    void Set(std::u16string_view text);
    // The text in the arena (which must outlive the node: its document's).
    void SetInArena(std::u16string_view text, TVrXMLTextArena& arena) {
        Free();
        if (!text.empty()) {
            fBits = reinterpret_cast<uintptr_t>(arena.Store(text.data(), text.size()));
        }
    }

    std::u16string_view view() const {
        const TVrXMLTextBlock* b = Block();
        return b != nullptr ? std::u16string_view(b->data(), b->length) : std::u16string_view();
    }
    operator std::u16string_view() const { return view(); }  // NOLINT: read wherever a view is read
    String str() const { return String(view()); }
    size_t size() const {
        const TVrXMLTextBlock* b = Block();
        return b != nullptr ? b->length : 0;
    }
    bool empty() const { return fBits == 0; }
    void clear() { Free(); }

private:
    static constexpr uintptr_t kOwned = 1;  // a heap block of the node's own (blocks are 4-aligned)
    const TVrXMLTextBlock* Block() const { return reinterpret_cast<const TVrXMLTextBlock*>(fBits & ~kOwned); }
    void Free() noexcept {
        if ((fBits & kOwned) != 0) {
            ::operator delete(reinterpret_cast<void*>(fBits & ~kOwned));
        }
        fBits = 0;
    }

    uintptr_t fBits = 0;
};

}  // namespace vr
