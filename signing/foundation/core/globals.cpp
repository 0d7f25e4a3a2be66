#include "signing/foundation/core/globals.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace vr {

namespace {

// ----- global lock ---------------------------------------------------------------------------------
std::atomic<std::recursive_mutex*> gGlobalLock{nullptr};
std::atomic<int32_t> gLockCreationCounter{0};
std::atomic<int32_t> gCandidatesCreated{0};
std::atomic<int32_t> gCandidatesDestroyed{0};

// ----- registry ------------------------------------------------------------------------------------
struct Entry {
    void* object;
    detail::GlobalObjectDeleter deleter;
};

// The registry lock is constant-initialised, so it exists before any code of the library runs and its
// creation needs no arbitration; the list is created under it on first use, exactly once.
constinit std::mutex gRegistryLock;
std::vector<Entry>* gRegistry = nullptr;  // guarded by gRegistryLock

std::vector<Entry>& RegistryLocked() {
    if (!gRegistry) {
        gRegistry = new std::vector<Entry>();
    }
    return *gRegistry;
}

// Frees the registered objects, newest first, when the library is unloaded (or the process ends).
// Objects are destroyed outside the registry lock, so a destructor may itself register or unregister;
// what it registers is freed in the next round.
void FreeGlobalObjects() {
    for (;;) {
        std::vector<Entry> entries;
        {
            std::lock_guard<std::mutex> lock(gRegistryLock);
            if (!gRegistry || gRegistry->empty()) {
                break;
            }
            entries.swap(*gRegistry);
        }
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            it->deleter(it->object);
        }
    }
    std::lock_guard<std::mutex> lock(gRegistryLock);
    delete gRegistry;
    gRegistry = nullptr;
}

struct LibraryTeardown {
    LibraryTeardown() = default;
    LibraryTeardown(const LibraryTeardown&) = delete;
    LibraryTeardown& operator=(const LibraryTeardown&) = delete;
    ~LibraryTeardown() {
        FreeGlobalObjects();
        // Nothing of the library runs any more: release the global lock too, and reset the
        // arbitration so that a late user would install a fresh one instead of waiting forever.
        delete gGlobalLock.exchange(nullptr);
        gLockCreationCounter.store(0);
    }
};

// Constructed at load time, so it is destroyed at unload after every singleton that registered.
LibraryTeardown gTeardown;

}  // namespace

// ----- global lock ---------------------------------------------------------------------------------

void CreateGlobalLock() {
    std::recursive_mutex* candidate = nullptr;
    if (!gGlobalLock.load(std::memory_order_acquire)) {
        candidate = new std::recursive_mutex();
        gCandidatesCreated.fetch_add(1, std::memory_order_relaxed);
    }
    if (gLockCreationCounter.fetch_add(1, std::memory_order_acq_rel) + 1 == 1 && candidate) {
        gGlobalLock.store(candidate, std::memory_order_release);
        return;
    }
    if (candidate) {
        delete candidate;
        gCandidatesDestroyed.fetch_add(1, std::memory_order_relaxed);
    }
    // The first caller installs its lock right after its increment, so this wait is short. It polls
    // instead of using std::atomic::wait, whose shared waiter table is a process-unique symbol that
    // would keep the library from ever being unloaded.
    while (!gGlobalLock.load(std::memory_order_acquire)) {
        std::this_thread::yield();
    }
}

void AcquireGlobalLock() {
    std::recursive_mutex* lock = gGlobalLock.load(std::memory_order_acquire);
    if (!lock) {
        CreateGlobalLock();
        lock = gGlobalLock.load(std::memory_order_acquire);
    }
    lock->lock();
}

void ReleaseGlobalLock() {
    if (std::recursive_mutex* lock = gGlobalLock.load(std::memory_order_acquire)) {
        lock->unlock();
    }
}

// ----- registry ------------------------------------------------------------------------------------

void InitGlobalObjectList() {
    std::lock_guard<std::mutex> lock(gRegistryLock);
    RegistryLocked();
}

namespace detail {

void RegisterGlobalObjectImpl(void* object, GlobalObjectDeleter deleter) {
    std::lock_guard<std::mutex> lock(gRegistryLock);
    auto& list = RegistryLocked();
    const bool listed = std::any_of(list.begin(), list.end(), [object](const Entry& e) { return e.object == object; });
    if (!listed) {
        list.push_back(Entry{object, deleter});
    }
}

void UnregisterGlobalObjectImpl(void* object) {
    std::lock_guard<std::mutex> lock(gRegistryLock);
    auto& list = RegistryLocked();
    auto it = std::find_if(list.begin(), list.end(), [object](const Entry& e) { return e.object == object; });
    if (it != list.end()) {
        list.erase(it);
    }
}

bool IsGlobalObjectRegisteredImpl(const void* object) {
    std::lock_guard<std::mutex> lock(gRegistryLock);
    if (!gRegistry) {
        return false;
    }
    return std::any_of(gRegistry->begin(), gRegistry->end(), [object](const Entry& e) { return e.object == object; });
}

const void* CurrentGlobalLock() { return gGlobalLock.load(std::memory_order_acquire); }

int32_t GlobalLockCandidatesCreated() { return gCandidatesCreated.load(); }

int32_t GlobalLockCandidatesDestroyed() { return gCandidatesDestroyed.load(); }

}  // namespace detail

int GlobalObjectCount() {
    std::lock_guard<std::mutex> lock(gRegistryLock);
    return gRegistry ? static_cast<int>(gRegistry->size()) : 0;
}

}  // namespace vr
