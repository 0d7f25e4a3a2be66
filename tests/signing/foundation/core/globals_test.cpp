/*
 * Exercises the global object registry and the global lock in two settings. The first tests use
 * the registry of this process, which may already hold objects, so they compare counts with a
 * starting value. The later ones load probe libraries at run time, to start from a fresh registry
 * and to watch what unloading does. Objects made in the probe report their destruction through
 * OnDestroy, which appends their ids to gDestroyed under gEventsMutex, and the test reads that
 * order once the library is closed.
 */
#include "signing/foundation/core/globals.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// ----- registry in this process ---------------------------------------------------------------------

struct Counted {
    static inline std::atomic<int> alive{0};
    Counted() { ++alive; }
    ~Counted() { --alive; }
};

TEST(GlobalRegistry, RegistersOnceAndUnregistersQuietly) {
    auto* a = new Counted;
    // Constructing an object does not register it, so the count taken here is still the one
    // without a.
    const int before = vr::GlobalObjectCount();
    vr::RegisterGlobalObject(a);
    // A duplicate entry would show up as before + 2.
    vr::RegisterGlobalObject(a);
    EXPECT_EQ(vr::GlobalObjectCount(), before + 1);
    EXPECT_TRUE(vr::IsGlobalObjectRegistered(a));

    Counted never;
    vr::UnregisterGlobalObject(&never);  // never registered: ignored
    EXPECT_EQ(vr::GlobalObjectCount(), before + 1);

    vr::UnregisterGlobalObject(a);
    EXPECT_EQ(vr::GlobalObjectCount(), before);
    EXPECT_FALSE(vr::IsGlobalObjectRegistered(a));
    delete a;  // unregistering did not destroy it
    // Initialising a registry that is already in use must keep its entries, so the count stays the
    // same.
    vr::InitGlobalObjectList();
    EXPECT_EQ(vr::GlobalObjectCount(), before);
}

// The singleton protocol: many threads asking at once create and register exactly one object.
std::atomic<Counted*> gSingleton{nullptr};
std::atomic<int> gCreations{0};

// Double-checked creation. The acquire load pairs with the release store below, so a thread that
// takes the fast path without the lock sees a fully built and already registered object.
Counted* GetSingleton() {
    Counted* p = gSingleton.load(std::memory_order_acquire);
    if (!p) {
        vr::GlobalLockGuard guard;
        // A second look is needed because another thread may have created the object while this
        // one waited for the lock. Relaxed order is enough here, since the lock itself orders the
        // two holders.
        p = gSingleton.load(std::memory_order_relaxed);
        if (!p) {
            p = new Counted;
            ++gCreations;
            vr::RegisterGlobalObject(p);
            gSingleton.store(p, std::memory_order_release);
        }
    }
    return p;
}

TEST(GlobalRegistry, LazySingletonCreatedOnceUnderContention) {
    constexpr int kThreads = 16;
    // All 16 threads leave the latch together, so many of them can find the pointer still null.
    // Each writes its own slot of got, and the slots are read only after the joins.
    std::latch start(kThreads);
    std::vector<Counted*> got(kThreads);
    std::vector<std::thread> pool;
    for (int i = 0; i < kThreads; ++i) {
        pool.emplace_back([&, i] {
            start.arrive_and_wait();
            got[i] = GetSingleton();
        });
    }
    for (auto& t : pool)
        t.join();
    EXPECT_EQ(gCreations.load(), 1);
    for (Counted* p : got)
        EXPECT_EQ(p, got[0]);
    EXPECT_TRUE(vr::IsGlobalObjectRegistered(got[0]));
}

TEST(GlobalLock, ReentrantAndFreedAfterMatchingReleases) {
    vr::AcquireGlobalLock();
    vr::AcquireGlobalLock();  // same thread: no deadlock
    vr::ReleaseGlobalLock();

    // Still held once: another thread must wait until the last release.
    std::atomic<bool> entered{false};
    std::promise<void> waiting;
    std::thread other([&] {
        waiting.set_value();
        vr::AcquireGlobalLock();
        entered = true;
        vr::ReleaseGlobalLock();
    });
    // This shows only that the other thread is running, not that it is blocked yet. The check that
    // follows holds either way, because this thread still owns one level of the lock.
    waiting.get_future().wait();
    EXPECT_FALSE(entered.load());
    vr::ReleaseGlobalLock();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(GlobalLock, SerialisesHolders) {
    constexpr int kThreads = 8;
    int counter = 0;  // guarded only by the global lock
    // Eight threads add 1000 each to a plain int, so one lost update would leave the total below
    // 8000.
    std::latch start(kThreads);
    std::vector<std::thread> pool;
    for (int i = 0; i < kThreads; ++i) {
        pool.emplace_back([&] {
            start.arrive_and_wait();
            for (int k = 0; k < 1000; ++k) {
                vr::GlobalLockGuard guard;
                ++counter;
            }
        });
    }
    for (auto& t : pool)
        t.join();
    EXPECT_EQ(counter, kThreads * 1000);
}

// ----- a fresh copy of the library, loaded and unloaded -----------------------------------------------

std::mutex gEventsMutex;
std::vector<int> gDestroyed;

void OnDestroy(int id) {
    std::lock_guard<std::mutex> lock(gEventsMutex);
    gDestroyed.push_back(id);
}

// Owns one dlopen handle to the probe library and closes it at most once, either early through
// Close or in the destructor. Pointers obtained from Fn are usable only until then.
class Probe {
public:
    Probe() : handle_(dlopen(VX_UNLOAD_PROBE, RTLD_NOW | RTLD_LOCAL)) {}
    ~Probe() { Close(); }
    bool Loaded() const { return handle_ != nullptr; }
    template <class F>
    F* Fn(const char* name) {
        // The caller must name the exact signature, since nothing checks it, and dlsym gives null
        // for an unknown name.
        return reinterpret_cast<F*>(dlsym(handle_, name));
    }
    void Close() {
        if (handle_) {
            dlclose(handle_);
            handle_ = nullptr;
        }
    }

private:
    void* handle_;
};

// Returned by value from a function found by name in the probe, so its fields must match the
// library's own struct in type and order.
struct RaceResult {
    int created, destroyed, distinctLocks, insideMax;
};

TEST(GlobalRegistryUnload, RegisteredObjectsFreedAtUnloadNewestFirst) {
    {
        std::lock_guard<std::mutex> lock(gEventsMutex);
        gDestroyed.clear();
    }
    Probe probe;
    ASSERT_TRUE(probe.Loaded()) << dlerror();
    auto* reg = probe.Fn<void(int, void (*)(int))>("ProbeRegister");
    auto* regUnreg = probe.Fn<void*(int, void (*)(int))>("ProbeRegisterAndUnregister");
    auto* del = probe.Fn<void(void*)>("ProbeDeleteTracked");
    auto* count = probe.Fn<int()>("ProbeObjectCount");
    auto* handler = probe.Fn<int()>("ProbeUseDefaultHandler");
    ASSERT_TRUE(reg && regUnreg && del && count && handler);

    EXPECT_EQ(handler(), 1);  // registers the module's default handler
    reg(1, &OnDestroy);
    reg(2, &OnDestroy);
    // Object 3 leaves the registry before the count is taken, so it adds nothing to it and must
    // outlive the unload unless deleted by hand.
    void* kept = regUnreg(3, &OnDestroy);
    EXPECT_EQ(count(), 3);  // handler, 1 and 2
    {
        std::lock_guard<std::mutex> lock(gEventsMutex);
        EXPECT_TRUE(gDestroyed.empty());
    }
    del(kept);  // the caller owns an unregistered object
    {
        std::lock_guard<std::mutex> lock(gEventsMutex);
        EXPECT_EQ(gDestroyed, std::vector<int>({3}));
        gDestroyed.clear();
    }
    probe.Close();
    // Taken only after Close: unloading calls OnDestroy, which locks this same non-recursive
    // mutex.
    std::lock_guard<std::mutex> lock(gEventsMutex);
    // The default handler was registered first, but it was given no callback, so only ids 2 and 1
    // appear.
    EXPECT_EQ(gDestroyed, std::vector<int>({2, 1}));
}

// Each round leaves one object registered when the Probe goes out of scope. A registry that
// survived the unload would make the next round start at 1 instead of 0.
TEST(GlobalRegistryUnload, ReloadStartsWithAnEmptyRegistry) {
    for (int round = 0; round < 3; ++round) {
        Probe probe;
        ASSERT_TRUE(probe.Loaded()) << dlerror();
        auto* reg = probe.Fn<void(int, void (*)(int))>("ProbeRegister");
        auto* count = probe.Fn<int()>("ProbeObjectCount");
        EXPECT_EQ(count(), 0);
        reg(10 + round, &OnDestroy);
        EXPECT_EQ(count(), 1);
    }
}

TEST(GlobalLockFresh, ReleaseBeforeAcquireDoesNothing) {
    Probe probe;
    ASSERT_TRUE(probe.Loaded()) << dlerror();
    auto* release = probe.Fn<int()>("ProbeReleaseBeforeAcquire");
    ASSERT_TRUE(release);
    EXPECT_EQ(release(), 1);
}

TEST(GlobalLockFresh, FirstAcquireRaceInstallsOneLock) {
    Probe probe;
    ASSERT_TRUE(probe.Loaded()) << dlerror();
    auto* race = probe.Fn<RaceResult(int)>("ProbeRaceGlobalLock");
    ASSERT_TRUE(race);
    const RaceResult r = race(12);
    EXPECT_EQ(r.distinctLocks, 1);          // every thread used the same lock
    // Threads may each build a candidate lock, but all except one must be discarded: 5 created and
    // 4 destroyed would pass, 5 and 3 would not.
    EXPECT_EQ(r.created - r.destroyed, 1);  // exactly one candidate survived
    EXPECT_GE(r.created, 1);
    EXPECT_EQ(r.insideMax, 1);  // and it excluded the others
}

TEST(GlobalRegistryUnload, WholeLibraryCanBeUnloaded) {
    void* h = dlopen(VX_WHOLE_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto* alive = reinterpret_cast<int (*)()>(dlsym(h, "WholeProbeAlive"));
    ASSERT_NE(alive, nullptr);
    EXPECT_EQ(alive(), 1);
    ASSERT_EQ(dlclose(h), 0);
    // Still mapped after dlclose means something pinned it (a process-unique symbol).
    void* again = dlopen(VX_WHOLE_PROBE, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(again, nullptr) << "the library stayed loaded after dlclose";
    if (again) dlclose(again);
}

}  // namespace
