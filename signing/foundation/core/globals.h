// The global lock and the registry of process-wide objects.
//
// Lazy creation of a singleton, the protocol every process-wide object follows:
//
//     if (!gThing) {                       // 1. set: use it without a lock
//         vr::AcquireGlobalLock();         // 2. otherwise lock and check again
//         try {
//             if (!gThing) { gThing = new Thing; vr::RegisterGlobalObject(gThing); }  // 3.
//         } catch (...) { vr::ReleaseGlobalLock(); throw; }
//         vr::ReleaseGlobalLock();         // 4. also when creation raised
//     }
//
// (or simply: vr::GlobalLockGuard guard; inside the if). gThing must be a std::atomic<Thing*>, since
// step 1 reads it without the lock. Registered objects must come from new.
//
// Registered objects are destroyed when the library that holds this code is unloaded (or the process
// ends), in reverse order of registration; an object unregistered before then is not destroyed by the
// registry. Replacing a singleton: under the global lock UnregisterGlobalObject(old), delete it, create
// the successor, RegisterGlobalObject(new).
#pragma once

#include <cstdint>
#include <type_traits>

namespace vr {

// The process-wide re-entrant lock under which singletons are created. Each acquire is matched by one
// release.
void AcquireGlobalLock();
// Releases once; does nothing when the lock was never created.
void ReleaseGlobalLock();
// Installs the global lock exactly once, even when several threads call it together.
void CreateGlobalLock();

// RAII form of Acquire/ReleaseGlobalLock.
class GlobalLockGuard {
public:
    GlobalLockGuard() { AcquireGlobalLock(); }
    ~GlobalLockGuard() { ReleaseGlobalLock(); }
    GlobalLockGuard(const GlobalLockGuard&) = delete;
    GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;
};

// Creates the registry and its lock when they do not exist yet (exactly once).
void InitGlobalObjectList();

namespace detail {
using GlobalObjectDeleter = void (*)(void*);
void RegisterGlobalObjectImpl(void* object, GlobalObjectDeleter deleter);
void UnregisterGlobalObjectImpl(void* object);
bool IsGlobalObjectRegisteredImpl(const void* object);
// Diagnostics of the lock's creation: the installed lock (nullptr before), and how many candidate
// locks were made and destroyed (the losers of a creation race).
const void* CurrentGlobalLock();
int32_t GlobalLockCandidatesCreated();
int32_t GlobalLockCandidatesDestroyed();
template <class T>
void DeleteGlobalObject(void* p) {
    delete static_cast<T*>(p);
}
}  // namespace detail

// Records obj (allocated with new) unless it is already listed. Register and unregister an object
// through the same pointer type.
template <class T>
void RegisterGlobalObject(T* obj) {
    static_assert(!std::is_array_v<T>);
    if (obj) {
        detail::RegisterGlobalObjectImpl(const_cast<void*>(static_cast<const volatile void*>(obj)),
                                         &detail::DeleteGlobalObject<std::remove_cv_t<T>>);
    }
}
// Removes obj when it is listed (it is not destroyed); an unlisted object is ignored.
template <class T>
void UnregisterGlobalObject(T* obj) {
    if (obj) {
        detail::UnregisterGlobalObjectImpl(const_cast<void*>(static_cast<const volatile void*>(obj)));
    }
}
template <class T>
bool IsGlobalObjectRegistered(const T* obj) {
    return detail::IsGlobalObjectRegisteredImpl(static_cast<const void*>(obj));
}

// Number of registered objects (for tests and diagnostics).
int GlobalObjectCount();

}  // namespace vr
