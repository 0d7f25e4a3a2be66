/*
 * Looks up children of an ASN.1 tag tree with type checks, appends new ones, and parses buffers
 * only when the tree accounts for their bytes. ParseSingle and ParseAll load a buffer under a
 * fresh root and pass it to IsWhole, which descends through WholeRec and compares declared sizes
 * with those from RealSize. The lookups answer null for a null parent or an unsuitable child, so
 * they can be nested and tested once. The child pointers belong to the tree and die with it.
 */
#include "signing/pki/extensions/der_reading.h"

namespace vr::der {

TVrASN1SimpleTag* Simple(TVrASN1ConstrainedTag* tag, int32_t index, uint8_t tagId) {
    TVrASN1CustomTag* f = tag ? tag->GetField(index) : nullptr;
    if (f == nullptr || !f->CheckType(tagId, false)) {
        return nullptr;
    }
    // The static_cast checks nothing; the false given to CheckType, meaning primitive, is what
    // makes it valid.
    return static_cast<TVrASN1SimpleTag*>(f);
}

TVrASN1ConstrainedTag* Constrained(TVrASN1ConstrainedTag* tag, int32_t index, uint8_t tagId) {
    TVrASN1CustomTag* f = tag ? tag->GetField(index) : nullptr;
    if (f == nullptr || !f->CheckType(tagId, true)) {
        return nullptr;
    }
    return static_cast<TVrASN1ConstrainedTag*>(f);
}

TVrASN1ConstrainedTag* AnyConstrained(TVrASN1ConstrainedTag* tag, int32_t index) {
    TVrASN1CustomTag* f = tag ? tag->GetField(index) : nullptr;
    if (f == nullptr || !f->GetConstrained()) {
        return nullptr;
    }
    return static_cast<TVrASN1ConstrainedTag*>(f);
}

TVrASN1SimpleTag* AddSimple(TVrASN1ConstrainedTag* tag, uint8_t tagId, const ByteArray& content) {
    // AddField answers the index of the new child. Its argument chooses primitive or constructed
    // and so must agree with the cast.
    auto* t = static_cast<TVrASN1SimpleTag*>(tag->GetField(tag->AddField(false)));
    t->SetTagId(tagId);
    t->SetContent(content);
    return t;
}

TVrASN1ConstrainedTag* AddConstrained(TVrASN1ConstrainedTag* tag, uint8_t tagId) {
    auto* t = static_cast<TVrASN1ConstrainedTag*>(tag->GetField(tag->AddField(true)));
    t->SetTagId(tagId);
    return t;
}

void AddEncoded(TVrASN1ConstrainedTag* tag, const ByteArray& encoding) {
    auto* t = static_cast<TVrASN1SimpleTag*>(tag->GetField(tag->AddField(false)));
    // With the header off, the bytes 05 00 go out as exactly those two, not wrapped in another tag
    // and length.
    t->SetWriteHeader(false);
    t->SetContent(encoding);
}

int64_t RealSize(TVrASN1CustomTag* tag) {
    if (!tag->GetConstrained() || !tag->UndefSize()) {
        return tag->TagSize();
    }
    // The tree records only the header of an indefinite-length element; its extent is the header, what
    // it holds and the end-of-contents octets.
    auto* c = static_cast<TVrASN1ConstrainedTag*>(tag);
    // The 2 is the closing 00 00. For 30 80 02 01 05 00 00 this gives 2 + 2 for the frame and 3
    // for the child, 7 in all.
    int64_t n = tag->TagHeaderSize() + 2;
    for (int32_t i = 0; i < c->Count(); ++i) {
        n += RealSize(c->GetField(i));
    }
    return n;
}

namespace {
bool WholeRec(TVrASN1ConstrainedTag* tag, bool derOnly) {
    // An indefinite length declares no size to compare with, so only its children can be checked.
    if (tag->UndefSize()) {
        if (derOnly) {
            return false;
        }
    } else {
        int64_t sum = 0;
        for (int32_t i = 0; i < tag->Count(); ++i) {
            sum += RealSize(tag->GetField(i));
        }
        // A SEQUENCE that declares 5 content bytes but whose only child takes 3 is refused here.
        if (sum != tag->TagContentSize()) {
            return false;
        }
    }
    for (int32_t i = 0; i < tag->Count(); ++i) {
        TVrASN1CustomTag* f = tag->GetField(i);
        if (f->GetConstrained() && !WholeRec(static_cast<TVrASN1ConstrainedTag*>(f), derOnly)) {
            return false;
        }
        // The recursion enters constructed children only, so a primitive's length form is tested
        // here.
        if (!f->GetConstrained() && derOnly && f->UndefSize()) {
            return false;
        }
    }
    return true;
}
}  // namespace

bool IsWhole(TVrASN1ConstrainedTag* root, bool derOnly) {
    // The root is a mere holder without a header of its own, so checking starts at its children.
    for (int32_t i = 0; i < root->Count(); ++i) {
        TVrASN1CustomTag* f = root->GetField(i);
        if (f->GetConstrained() && !WholeRec(static_cast<TVrASN1ConstrainedTag*>(f), derOnly)) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<TVrASN1ConstrainedTag> ParseSingle(const void* data, int32_t size, bool derOnly, int32_t* consumed) {
    if (data == nullptr || size <= 0) {
        return nullptr;
    }
    auto root = TVrASN1ConstrainedTag::CreateInstance();
    // The single-element reader also keeps primitive elements met before the first constructed one;
    // only one element at the very start is accepted here.
    const int32_t n = root->LoadFromBufferSingle(data, size);
    if (n <= 0 || root->Count() != 1 || !IsWhole(root.get(), derOnly)) {
        return nullptr;
    }
    TVrASN1CustomTag* first = root->GetField(0);
    // A nonzero offset means bytes were passed over before the element; a size beyond the buffer
    // means it was cut short.
    if (first->TagOffset() != 0 || RealSize(first) > size) {
        return nullptr;
    }
    // May be less than size, since trailing bytes are allowed here. On failure it is left
    // untouched.
    if (consumed != nullptr) {
        *consumed = static_cast<int32_t>(RealSize(first));
    }
    return root;
}

std::unique_ptr<TVrASN1ConstrainedTag> ParseAll(const void* data, int32_t size, bool derOnly) {
    if (data == nullptr || size <= 0) {
        return nullptr;
    }
    auto root = TVrASN1ConstrainedTag::CreateInstance();
    if (!root->LoadFromBuffer(data, size) || !IsWhole(root.get(), derOnly)) {
        return nullptr;
    }
    int64_t sum = 0;
    for (int32_t i = 0; i < root->Count(); ++i) {
        sum += RealSize(root->GetField(i));
    }
    // A 3-byte element followed by one stray byte gives 3 against 4 and is refused.
    if (sum != size) {
        return nullptr;
    }
    return root;
}

ByteArray Encode(TVrASN1CustomTag* tag) { return tag ? SaveTagToBytes(*tag) : ByteArray{}; }

ByteArray Content(TVrASN1CustomTag* tag) {
    // A constructed element yields empty bytes, just like an empty primitive; callers that care
    // must check the type first.
    if (tag == nullptr || tag->GetConstrained()) {
        return {};
    }
    return static_cast<TVrASN1SimpleTag*>(tag)->GetContent();
}

}  // namespace vr::der
