// The libraries' own containers: an object list that can own its items, a list of byte arrays with
// content search and sorting, and a string list whose line break is always CR LF.
#pragma once

#include <cstdint>
#include <typeinfo>

#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/pointer_list.h"
#include "signing/foundation/core/string_list.h"

namespace vr {

// A list of objects. With OwnsObjects (the default) it destroys an object the moment it leaves the
// list by deletion, removal, clearing, replacement or destruction of the list; Extract hands the
// object back alive whatever OwnsObjects says. Null entries are allowed. Index errors raise
// EListError("List index out of bounds (%d)").
class TSgObjectList : public TList {
public:
    TSgObjectList() = default;
    explicit TSgObjectList(bool ownsObjects) : ownsObjects_(ownsObjects) {}
    ~TSgObjectList() override;

    bool OwnsObjects() const { return ownsObjects_; }
    void SetOwnsObjects(bool value) { ownsObjects_ = value; }

    int32_t Add(TObject* object) { return TList::Add(object); }
    void Insert(int32_t index, TObject* object) { TList::Insert(index, object); }
    int32_t Remove(TObject* object) { return TList::Remove(object); }
    int32_t IndexOf(const TObject* object) const { return TList::IndexOf(object); }
    TObject* Extract(TObject* object) { return static_cast<TObject*>(TList::Extract(object)); }

    TObject* Items(int32_t index) const { return static_cast<TObject*>(Get(index)); }
    TObject* GetItem(int32_t index) const { return Items(index); }
    // Writing a different object destroys the old owned one.
    void SetItems(int32_t index, TObject* object) { Put(index, object); }
    void SetItem(int32_t index, TObject* object) { Put(index, object); }

    // First index at or after start whose entry is not null and is a T (exact: of class T itself;
    // otherwise T or a descendant); -1 when none or when start is not below Count.
    template <class T>
    int32_t FindInstanceOf(bool exact, int32_t start = 0) const {
        if (start < 0) {
            start = 0;
        }
        for (int32_t i = start; i < Count(); ++i) {
            const TObject* o = Items(i);
            if (!o) {
                continue;
            }
            if (exact ? typeid(*o) == typeid(T) : dynamic_cast<const T*>(o) != nullptr) {
                return i;
            }
        }
        return -1;
    }

protected:
    void Notify(void* item, TListNotification action) override;

private:
    bool ownsObjects_ = true;
};

// A list of byte arrays kept as values: Add, Insert and assigning an item store copies. Duplicates are
// allowed. Index errors raise EVozavaRavazudeError(kArrayIndexOutOfBounds).
class TVrByteArrayList : public TObject {
public:
    TVrByteArrayList();
    ~TVrByteArrayList() override;
    TVrByteArrayList(const TVrByteArrayList&) = delete;
    TVrByteArrayList& operator=(const TVrByteArrayList&) = delete;

    // Appends a copy, first growing the capacity to 2 x Count + 1 when it is full; answers its index.
    int32_t Add(const ByteArray& value);
    void AddRange(const TVrByteArrayList& other);
    // Clears this list, then adds copies of the other's items.
    void Assign(const TVrByteArrayList& other);
    // index 0 to Count, else kArrayIndexOutOfBounds.
    void Insert(int32_t index, const ByteArray& value);
    // A position outside 0 to Count - 1 does nothing.
    void Delete(int32_t index);
    // Releases every item; the capacity stays.
    void Clear();
    // First item with the same bytes; -1 when none.
    int32_t IndexOf(const ByteArray& value) const;
    // Ascending unsigned lexicographic order (a proper prefix first); not stable, keeps duplicates.
    void Sort();

    const ByteArray& Item(int32_t index) const;
    const ByteArray& GetItem(int32_t index) const { return Item(index); }
    void SetItem(int32_t index, const ByteArray& value);
    int32_t Count() const { return count_; }
    int32_t GetCount() const { return count_; }
    int32_t Capacity() const { return static_cast<int32_t>(items_.size()); }
    // A value below the current capacity is ignored.
    void SetCapacity(int32_t value);

private:
    void GrowIfFull();
    void CheckIndex(int32_t index) const;
    void QuickSort(int32_t left, int32_t right);

    ArrayOfByteArray items_;  // its length is the capacity
    int32_t count_ = 0;
};

// A string list whose line break is CR LF on every platform.
class TVrStringList : public TStringList {
public:
    TVrStringList();
    // The value part of the line at index: text after the first name-value separator; "" when the
    // line has none or index is negative; an index at or beyond Count raises EStringListError.
    String ValueByIdx(int32_t index) const;
};

}  // namespace vr
