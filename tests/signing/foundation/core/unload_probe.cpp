// A loadable module that links its own copy of the foundation, so that the tests can watch what
// happens to process-wide objects when a library is loaded fresh and unloaded.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "signing/foundation/core/errors.h"
#include "signing/foundation/core/globals.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Callback = void (*)(int);

struct Tracked {
    int id;
    Callback onDestroy;
    ~Tracked() { onDestroy(id); }
};

}  // namespace

// Registers a tracked object; onDestroy(id) runs when the module's registry destroys it.
PROBE_EXPORT void ProbeRegister(int id, Callback onDestroy) { vr::RegisterGlobalObject(new Tracked{id, onDestroy}); }

// Registers, then unregisters: the registry must not destroy it, the caller gets it back to delete.
PROBE_EXPORT void* ProbeRegisterAndUnregister(int id, Callback onDestroy) {
    auto* t = new Tracked{id, onDestroy};
    vr::RegisterGlobalObject(t);
    vr::UnregisterGlobalObject(t);
    return t;
}

PROBE_EXPORT void ProbeDeleteTracked(void* p) { delete static_cast<Tracked*>(p); }

PROBE_EXPORT int ProbeObjectCount() { return vr::GlobalObjectCount(); }

// Touches the default exception handler (which registers itself).
PROBE_EXPORT int ProbeUseDefaultHandler() {
    return vr::DefaultExceptionHandler(vr::EVrNonCatchableError(u"x")) ? 1 : 0;
}

// True when releasing before any acquire left the lock uncreated and did not fail.
PROBE_EXPORT int ProbeReleaseBeforeAcquire() {
    vr::ReleaseGlobalLock();
    return vr::detail::CurrentGlobalLock() == nullptr ? 1 : 0;
}

struct ProbeRaceResult {
    int created;
    int destroyed;
    int distinctLocks;
    int insideMax;  // most threads inside the lock at once
};

// `threads` threads make their first AcquireGlobalLock together. (No std::latch here: its waiter table
// is a process-unique symbol that would keep the module loaded.)
PROBE_EXPORT ProbeRaceResult ProbeRaceGlobalLock(int threads) {
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    auto arriveAndWait = [&] {
        std::unique_lock<std::mutex> lock(m);
        if (++arrived == threads) {
            cv.notify_all();
        } else {
            cv.wait(lock, [&] { return arrived == threads; });
        }
    };
    std::atomic<int> inside{0};
    std::atomic<int> insideMax{0};
    std::vector<const void*> seen(static_cast<size_t>(threads));
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&, i] {
            arriveAndWait();
            vr::AcquireGlobalLock();
            const int now = ++inside;
            int prev = insideMax.load();
            while (now > prev && !insideMax.compare_exchange_weak(prev, now)) {
            }
            seen[static_cast<size_t>(i)] = vr::detail::CurrentGlobalLock();
            --inside;
            vr::ReleaseGlobalLock();
        });
    }
    for (auto& t : pool) {
        t.join();
    }
    const std::set<const void*> distinct(seen.begin(), seen.end());
    return ProbeRaceResult{vr::detail::GlobalLockCandidatesCreated(), vr::detail::GlobalLockCandidatesDestroyed(),
                           static_cast<int>(distinct.size()), insideMax.load()};
}
