/*
 * Keeps raw pointers in a vector and passes changes to a virtual Notify, so that a derived list
 * can add ownership. Insertion, deletion and replacement alter the storage first and notify
 * afterwards, so an override sees the list in its new state. Clear and a shrinking SetCount go
 * through Delete, so their items are reported too. Exchange and Move only reorder and report
 * nothing. The list counts capacity_ itself, and that number decides when to grow.
 */
#include "signing/foundation/core/pointer_list.h"

#include <algorithm>

#include "signing/foundation/core/errors.h"

namespace vr {

TList::~TList() {
    // A derived list must call Clear in its own destructor for its Notify to see the deletions.
    items_.clear();
}

void TList::Error(int32_t index) { throw EListError(Format(kListIndexError, {index})); }

void TList::CheckIndex(int32_t index) const {
    if (index < 0 || index >= Count()) {
        Error(index);
    }
}

// Small lists grow by 4, middling ones by 16 and large ones by a quarter: starting empty, the
// capacity runs 4, 8, 12, 28, 44, 60, 76, 95.
void TList::Grow() {
    int32_t delta = 4;
    if (capacity_ > 64) {
        delta = capacity_ / 4;
    } else if (capacity_ > 8) {
        delta = 16;
    }
    SetCapacity(capacity_ + delta);
}

int32_t TList::Add(void* item) {
    const int32_t index = Count();
    if (index == capacity_) {
        Grow();
    }
    items_.push_back(item);
    if (item) {
        Notify(item, TListNotification::lnAdded);
    }
    return index;
}

void TList::Insert(int32_t index, void* item) {
    if (index < 0 || index > Count()) {
        Error(index);
    }
    if (Count() == capacity_) {
        Grow();
    }
    items_.insert(items_.begin() + index, item);
    if (item) {
        Notify(item, TListNotification::lnAdded);
    }
}

void TList::Delete(int32_t index) {
    CheckIndex(index);
    void* item = items_[static_cast<size_t>(index)];
    items_.erase(items_.begin() + index);
    if (item) {
        Notify(item, TListNotification::lnDeleted);
    }
}

int32_t TList::Remove(void* item) {
    const int32_t index = IndexOf(item);
    if (index >= 0) {
        Delete(index);
    }
    return index;
}

void* TList::Extract(void* item) {
    const int32_t index = IndexOf(item);
    if (index < 0) {
        return nullptr;
    }
    // Cleared first, so the deletion reports nothing; then reported as extracted.
    items_[static_cast<size_t>(index)] = nullptr;
    // The slot is null by now, so Delete closes the gap without calling Notify.
    Delete(index);
    if (item) {
        Notify(item, TListNotification::lnExtracted);
    }
    return item;
}

int32_t TList::IndexOf(const void* item) const {
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

void TList::Exchange(int32_t index1, int32_t index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
}

void TList::Move(int32_t curIndex, int32_t newIndex) {
    if (curIndex == newIndex) {
        return;
    }
    CheckIndex(curIndex);
    CheckIndex(newIndex);
    void* item = items_[static_cast<size_t>(curIndex)];
    items_.erase(items_.begin() + curIndex);
    // newIndex counts positions after the removal: moving 0 to 2 in A, B, C, D gives B, C, A, D.
    items_.insert(items_.begin() + newIndex, item);
}

void TList::Clear() {
    // The items must go first, because SetCapacity raises an error for a value below Count.
    SetCount(0);
    SetCapacity(0);
}

void* TList::Get(int32_t index) const {
    CheckIndex(index);
    return items_[static_cast<size_t>(index)];
}

void TList::Put(int32_t index, void* item) {
    CheckIndex(index);
    void* old = items_[static_cast<size_t>(index)];
    // Storing the same pointer again must not report a deletion, or a list that frees on lnDeleted
    // would keep a dangling entry.
    if (old == item) {
        return;
    }
    items_[static_cast<size_t>(index)] = item;
    if (old) {
        Notify(old, TListNotification::lnDeleted);
    }
    if (item) {
        Notify(item, TListNotification::lnAdded);
    }
}

void TList::SetCount(int32_t newCount) {
    if (newCount < 0) {
        throw EListError(Format(u"List count out of bounds (%d)", {newCount}));
    }
    if (newCount > capacity_) {
        SetCapacity(newCount);
    }
    if (newCount > Count()) {
        items_.resize(static_cast<size_t>(newCount), nullptr);
        return;
    }
    // Going from the end down keeps the remaining indexes valid while Delete erases.
    for (int32_t i = Count() - 1; i >= newCount; --i) {
        Delete(i);
    }
}

void TList::SetCapacity(int32_t newCapacity) {
    if (newCapacity < Count()) {
        throw EListError(Format(u"List capacity out of bounds (%d)", {newCapacity}));
    }
    capacity_ = newCapacity;
    if (static_cast<size_t>(newCapacity) < items_.capacity()) {
        // This may cut the storage down to the item count; the reserve below brings it back up to
        // newCapacity.
        items_.shrink_to_fit();
    }
    items_.reserve(static_cast<size_t>(newCapacity));
}

void TList::Notify(void* /*item*/, TListNotification /*action*/) {}

}  // namespace vr
