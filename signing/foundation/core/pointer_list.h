// A list of untyped pointers that reports every insertion, removal and replacement to a virtual
// Notify, the base of the object list.
#pragma once

#include <cstdint>
#include <vector>

#include "signing/foundation/core/object.h"

namespace vr {

enum class TListNotification { lnAdded, lnExtracted, lnDeleted };

class TList : public TObject {
public:
    TList() = default;
    ~TList() override;  // clears the list (notifications of a derived class have run in its destructor)
    TList(const TList&) = delete;
    TList& operator=(const TList&) = delete;

    int32_t Add(void* item);
    // index 0 to Count; outside raises EListError("List index out of bounds (%d)").
    void Insert(int32_t index, void* item);
    // index 0 to Count - 1; outside raises the index error.
    void Delete(int32_t index);
    // Deletes the first occurrence; answers its index, -1 when absent.
    int32_t Remove(void* item);
    // Takes the first occurrence out, reported as extracted, not deleted; nullptr when absent.
    void* Extract(void* item);
    int32_t IndexOf(const void* item) const;
    void Exchange(int32_t index1, int32_t index2);
    void Move(int32_t curIndex, int32_t newIndex);
    // Deletes every item, last to first, and frees the storage.
    virtual void Clear();

    void* Get(int32_t index) const;
    // Replacing an item reports the old one as deleted and the new one as added.
    void Put(int32_t index, void* item);
    void* First() const { return Get(0); }
    void* Last() const { return Get(Count() - 1); }

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    // Growing adds null items; shrinking deletes from the last down.
    void SetCount(int32_t newCount);
    int32_t Capacity() const { return capacity_; }
    // Below Count raises EListError("List capacity out of bounds (%d)").
    void SetCapacity(int32_t newCapacity);

protected:
    // Called after each change; null items are not reported.
    virtual void Notify(void* item, TListNotification action);
    virtual void Grow();
    [[noreturn]] static void Error(int32_t index);

private:
    void CheckIndex(int32_t index) const;
    std::vector<void*> items_;
    int32_t capacity_ = 0;
};

}  // namespace vr
