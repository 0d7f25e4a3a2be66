/*
 * Holds the working code of an object list that can own its items, a growable list of byte arrays
 * and a string list. The byte array list keeps its live items in the first count_ slots of items_,
 * and the slots after them are spare room. Add and Insert grow the storage through GrowIfFull,
 * while AddRange and Assign build on Add. Item, SetItem and Insert raise an error for a bad index,
 * but Delete ignores it.
 */
#include "signing/foundation/core/lists.h"

#include <utility>

#include "signing/foundation/core/errors.h"

namespace vr {

// ----- TSgObjectList -------------------------------------------------------------------------------

TSgObjectList::~TSgObjectList() {
    // Here, not in the base destructor, so that Notify still destroys owned objects.
    Clear();
}

// Owned items must have been stored as TObject pointers for this cast to hold. After the delete,
// the base call gets an address that must not be dereferenced.
void TSgObjectList::Notify(void* item, TListNotification action) {
    if (ownsObjects_ && action == TListNotification::lnDeleted) {
        delete static_cast<TObject*>(item);
    }
    TList::Notify(item, action);
}

// ----- TVrByteArrayList ----------------------------------------------------------------------------

TVrByteArrayList::TVrByteArrayList() : items_(8) {}

TVrByteArrayList::~TVrByteArrayList() = default;

// Spare slots past count_ are rejected too, although storage exists there.
void TVrByteArrayList::CheckIndex(int32_t index) const {
    if (index < 0 || index >= count_) {
        throw EVozavaRavazudeError(kArrayIndexOutOfBounds);
    }
}

// Capacity goes 8, 17, 35; the extra 1 lets a capacity of 0 grow. Resizing can move the items,
// which invalidates references to them.
void TVrByteArrayList::GrowIfFull() {
    if (count_ == Capacity()) {
        items_.resize(static_cast<size_t>(2) * count_ + 1);
    }
}

int32_t TVrByteArrayList::Add(const ByteArray& value) {
    ByteArray copy(value);  // before growing, in case value is one of our own items
    GrowIfFull();
    items_[static_cast<size_t>(count_)] = std::move(copy);
    return count_++;
}

void TVrByteArrayList::AddRange(const TVrByteArrayList& other) {
    const int32_t n = other.count_;  // fixed first, so adding a list to itself terminates
    for (int32_t i = 0; i < n; ++i) {
        Add(other.items_[static_cast<size_t>(i)]);
    }
}

void TVrByteArrayList::Assign(const TVrByteArrayList& other) {
    // Without this check, Clear would empty the source before it is copied.
    if (&other == this) {
        return;
    }
    Clear();
    AddRange(other);
}

void TVrByteArrayList::Insert(int32_t index, const ByteArray& value) {
    if (index < 0 || index > count_) {
        throw EVozavaRavazudeError(kArrayIndexOutOfBounds);
    }
    ByteArray copy(value);
    GrowIfFull();
    // Runs from the end down so that no item is overwritten before it moves: inserting at 1 among
    // three items moves 2 to 3, then 1 to 2.
    for (int32_t i = count_; i > index; --i) {
        items_[static_cast<size_t>(i)] = std::move(items_[static_cast<size_t>(i - 1)]);
    }
    items_[static_cast<size_t>(index)] = std::move(copy);
    ++count_;
}

void TVrByteArrayList::Delete(int32_t index) {
    if (index < 0 || index >= count_) {
        return;
    }
    for (int32_t i = index; i + 1 < count_; ++i) {
        items_[static_cast<size_t>(i)] = std::move(items_[static_cast<size_t>(i + 1)]);
    }
    // The last slot is now spare, so its content is let go; when the last item is deleted, the
    // loop does nothing and this drops it.
    ReleaseArray(items_[static_cast<size_t>(count_ - 1)]);
    --count_;
}

void TVrByteArrayList::Clear() {
    for (int32_t i = count_ - 1; i >= 0; --i) {
        ReleaseArray(items_[static_cast<size_t>(i)]);
    }
    // items_ keeps its size, so refilling the list reuses the slots.
    count_ = 0;
}

int32_t TVrByteArrayList::IndexOf(const ByteArray& value) const {
    for (int32_t i = 0; i < count_; ++i) {
        if (CompareContent(items_[static_cast<size_t>(i)], value)) {
            return i;
        }
    }
    return -1;
}

const ByteArray& TVrByteArrayList::Item(int32_t index) const {
    CheckIndex(index);
    return items_[static_cast<size_t>(index)];
}

void TVrByteArrayList::SetItem(int32_t index, const ByteArray& value) {
    CheckIndex(index);
    items_[static_cast<size_t>(index)] = value;
}

void TVrByteArrayList::SetCapacity(int32_t value) {
    // Smaller values are ignored, so live items are never cut off.
    if (value > Capacity()) {
        items_.resize(static_cast<size_t>(value));
    }
}

void TVrByteArrayList::Sort() {
    if (count_ > 1) {
        QuickSort(0, count_ - 1);
    }
}

// Sorts the inclusive range in place. The pivot is a copy because swaps may move the original.
// After partitioning, the left part is sorted by recursion and the right part by the next pass of
// the loop. Items c, a, b with pivot a become a, c, b; the pass over the last two then gives a, b,
// c. Equal items may change their relative order.
void TVrByteArrayList::QuickSort(int32_t left, int32_t right) {
    while (left < right) {
        const ByteArray pivot = items_[static_cast<size_t>(left + (right - left) / 2)];
        int32_t i = left;
        int32_t j = right;
        do {
            while (CompareArrays(items_[static_cast<size_t>(i)], pivot) < 0) {
                ++i;
            }
            while (CompareArrays(items_[static_cast<size_t>(j)], pivot) > 0) {
                --j;
            }
            if (i <= j) {
                if (i != j) {
                    std::swap(items_[static_cast<size_t>(i)], items_[static_cast<size_t>(j)]);
                }
                ++i;
                --j;
            }
        } while (i <= j);
        if (left < j) {
            QuickSort(left, j);
        }
        left = i;
    }
}

// ----- TVrStringList -------------------------------------------------------------------------------

TVrStringList::TVrStringList() { SetLineBreak(u"\r\n"); }

String TVrStringList::ValueByIdx(int32_t index) const {
    // A negative index, such as a -1 for "not found", yields an empty text instead of reaching
    // ValueFromIndex.
    if (index < 0) {
        return String();
    }
    return ValueFromIndex(index);
}

}  // namespace vr
