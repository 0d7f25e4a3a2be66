// The reader/writer lock that guards shared registries and storages, and the counting semaphore.
//
// Many readers may hold a TVrSharedResource together; a writer holds it alone. Writers come first: once
// a writer waits, threads that do not hold the lock yet wait behind it, and a freed lock goes to a
// waiting writer before waiting readers. Entries nest per thread: the writer may take the read or the
// write lock again, and a reader may take the read lock again, without blocking (a nested read never
// waits behind a waiting writer, which would deadlock). Every entry needs its own Done. Bracket each
// guarded access:
//
//     lock.WaitToRead();  try { ... } catch (...) { lock.Done(); throw; }  lock.Done();
//
// or use TVrSharedReadGuard / TVrSharedWriteGuard.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "signing/foundation/core/object.h"

namespace vr {

// A counting semaphore: Wait blocks until a unit is available and takes it; Release adds units and
// wakes the waiters.
class TVrSemaphore : public TObject {
public:
    TVrSemaphore() = default;
    void Wait();
    void Release(int32_t count = 1);
    int32_t Count() const;

private:
    mutable std::mutex cs_;
    std::condition_variable event_;
    int32_t count_ = 0;
};

class TVrSharedResource : public TObject {
public:
    TVrSharedResource();
    ~TVrSharedResource() override;
    TVrSharedResource(const TVrSharedResource&) = delete;
    TVrSharedResource& operator=(const TVrSharedResource&) = delete;

    // Enters for reading: blocks while a writer holds the lock or waits for it, unless the calling
    // thread already holds the lock (as reader or writer).
    void WaitToRead();
    // Enters for writing: blocks while any other thread holds the lock. Asking for it while holding only
    // the read lock would wait forever, so it raises EAssertionFailed instead.
    void WaitToWrite();
    // Ends the calling thread's most recent entry. A thread that holds nothing is ignored.
    void Done();

    // Every operation returns at once while disabled (enabled from creation). Change it only while no
    // thread uses the lock.
    bool Enabled() const;
    void SetEnabled(bool value);

    // Bookkeeping, for diagnostics and tests: readers holding the lock (-1 while a writer holds it),
    // blocked readers and writers, and the writer's depth.
    int32_t Active() const;
    int32_t WaitingReaders() const;
    int32_t WaitingWriters() const;
    int32_t WriteDepth() const;

private:
    int32_t& ReadDepthLocked(std::thread::id id);  // adds an entry when missing
    int32_t FindReadDepthLocked(std::thread::id id) const;
    void DropReadDepthLocked(std::thread::id id);

    mutable std::mutex cs_;
    std::condition_variable readersCv_;
    std::condition_variable writersCv_;
    int32_t active_ = 0;  // > 0: readers holding; -1: a writer holds; 0: free
    int32_t waitingReaders_ = 0;
    int32_t waitingWriters_ = 0;
    int32_t writeDepth_ = 0;
    std::thread::id writer_;
    // Read entries per reading thread; small, so a vector beats a map and rarely allocates.
    std::vector<std::pair<std::thread::id, int32_t>> readers_;
    bool enabled_ = true;
};

class TVrSharedReadGuard {
public:
    explicit TVrSharedReadGuard(TVrSharedResource& lock) : lock_(lock) { lock_.WaitToRead(); }
    ~TVrSharedReadGuard() { lock_.Done(); }
    TVrSharedReadGuard(const TVrSharedReadGuard&) = delete;
    TVrSharedReadGuard& operator=(const TVrSharedReadGuard&) = delete;

private:
    TVrSharedResource& lock_;
};

class TVrSharedWriteGuard {
public:
    explicit TVrSharedWriteGuard(TVrSharedResource& lock) : lock_(lock) { lock_.WaitToWrite(); }
    ~TVrSharedWriteGuard() { lock_.Done(); }
    TVrSharedWriteGuard(const TVrSharedWriteGuard&) = delete;
    TVrSharedWriteGuard& operator=(const TVrSharedWriteGuard&) = delete;

private:
    TVrSharedResource& lock_;
};

}  // namespace vr
