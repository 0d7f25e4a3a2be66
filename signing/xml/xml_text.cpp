/*
 * Stores UTF-16 text as blocks of a length followed by the code units, by two routes. Store looks
 * for a short text in a table of recent blocks and otherwise has Place carve a new one from the
 * current slab, or from the heap when it is large; the arena's destructor releases both kinds. Set
 * gives a node a heap block of its own and tags the pointer, so that Free knows to delete it.
 */
#include "signing/xml/xml_text.h"

#include <new>

#include "signing/xml/xml_node_pool.h"

namespace vr {

namespace {
constexpr size_t kBlockAlign = alignof(TVrXMLTextBlock);
// Keeps the next block's length field aligned: three characters need 4 + 6 = 10 bytes and take 12.
size_t Rounded(size_t n) { return (n + kBlockAlign - 1) / kBlockAlign * kBlockAlign; }
}  // namespace

TVrXMLTextArena::~TVrXMLTextArena() {
    for (void* s : fSlabs) {
        XMLSlabUnmap(s);
    }
    for (void* b : fLarge) {
        ::operator delete(b);
    }
}

const TVrXMLTextBlock* TVrXMLTextArena::Store(const char16_t* text, size_t n) {
    if (n > kShortText) {
        return Place(text, n);
    }
    uint32_t h = 2166136261u;  // FNV-1a over the code units
    for (size_t i = 0; i < n; ++i) {
        h = (h ^ text[i]) * 16777619u;
    }
    if (fRecent.empty()) {
        fRecent.assign(kRecentSlots, nullptr);
    }
    // A hash collision costs nothing but sharing: the newer text takes the slot, and the older
    // block stays valid for its nodes.
    const TVrXMLTextBlock*& slot = fRecent[(h ^ (h >> 16)) & (kRecentSlots - 1)];
    if (slot != nullptr && slot->length == n && std::memcmp(slot->data(), text, n * sizeof(char16_t)) == 0) {
        return slot;
    }
    slot = Place(text, n);
    return slot;
}

const TVrXMLTextBlock* TVrXMLTextArena::Place(const char16_t* text, size_t n) {
    const size_t need = Rounded(TVrXMLTextBlock::SizeFor(n));
    void* at;
    if (need > kXMLSlabSize / 8) {
        // Room is made first, so that push_back cannot throw and lose the new block.
        fLarge.reserve(fLarge.size() + 1);
        at = ::operator new(need);
        fLarge.push_back(at);
    } else {
        if (static_cast<size_t>(fEnd - fNext) < need) {
            fSlabs.reserve(fSlabs.size() + 1);
            void* slab = XMLSlabMap();
            fSlabs.push_back(slab);
            fNext = static_cast<uint8_t*>(slab);
            fEnd = fNext + kXMLSlabSize;
        }
        at = fNext;
        fNext += need;
    }
    auto* b = static_cast<TVrXMLTextBlock*>(at);
    b->length = static_cast<uint32_t>(n);
    std::memcpy(b->data(), text, n * sizeof(char16_t));
    return b;
}

void TVrXMLText::Set(std::u16string_view text) {
    uintptr_t bits = 0;
    if (!text.empty()) {
        // Allocated before the old block goes: text may be a view of it.
        auto* b = static_cast<TVrXMLTextBlock*>(::operator new(TVrXMLTextBlock::SizeFor(text.size())));
        b->length = static_cast<uint32_t>(text.size());
        std::memcpy(b->data(), text.data(), text.size() * sizeof(char16_t));
        bits = reinterpret_cast<uintptr_t>(b) | kOwned;
    }
    Free();
    fBits = bits;
}

}  // namespace vr
