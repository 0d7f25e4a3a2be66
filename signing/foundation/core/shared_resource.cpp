/*
 * Implements a counting semaphore and a reader/writer lock, each built on one mutex and condition
 * variables. In the lock, active_ holds the state, while readers_ and writer_ record which thread
 * owns which entries; this lets WaitToRead and WaitToWrite recognise nested requests and Done find
 * what to end. A blocked thread adds itself to a waiting counter, and Done reads those counters to
 * choose whom to wake. The mutex is held just for the bookkeeping, not while the caller uses the
 * guarded resource.
 */
#include "signing/foundation/core/shared_resource.h"

#include <algorithm>

#include "signing/foundation/core/errors.h"

namespace vr {

// ----- TVrSemaphore --------------------------------------------------------------------------------

void TVrSemaphore::Wait() {
    std::unique_lock<std::mutex> lock(cs_);
    // The predicate is tested again after each wake-up, so spurious wake-ups and units already
    // taken by another thread are harmless.
    event_.wait(lock, [this] { return count_ > 0; });
    --count_;
}

void TVrSemaphore::Release(int32_t count) {
    {
        std::lock_guard<std::mutex> lock(cs_);
        count_ += count;
        if (count_ <= 0) {
            return;
        }
    }
    // All waiters wake and compete: with five waiting, Release(2) from zero lets two through and
    // the other three sleep again.
    event_.notify_all();
}

int32_t TVrSemaphore::Count() const {
    std::lock_guard<std::mutex> lock(cs_);
    return count_;
}

// ----- TVrSharedResource ---------------------------------------------------------------------------
//
// All bookkeeping happens under cs_, and a blocked thread re-checks its condition under cs_ when it
// wakes, so no thread can slip in between a release and the entry of the thread it was meant for.

TVrSharedResource::TVrSharedResource() { readers_.reserve(8); }

TVrSharedResource::~TVrSharedResource() = default;

// The returned reference points into readers_, so it is valid only until an entry is added or
// removed.
int32_t& TVrSharedResource::ReadDepthLocked(std::thread::id id) {
    for (auto& r : readers_) {
        if (r.first == id) {
            return r.second;
        }
    }
    readers_.emplace_back(id, 0);
    return readers_.back().second;
}

int32_t TVrSharedResource::FindReadDepthLocked(std::thread::id id) const {
    for (const auto& r : readers_) {
        if (r.first == id) {
            return r.second;
        }
    }
    return 0;
}

void TVrSharedResource::DropReadDepthLocked(std::thread::id id) {
    readers_.erase(std::remove_if(readers_.begin(), readers_.end(), [id](const auto& r) { return r.first == id; }),
                   readers_.end());
}

void TVrSharedResource::WaitToRead() {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(cs_);
    if (!enabled_) {
        return;
    }
    if (active_ < 0 && writer_ == me) {
        ++writeDepth_;  // a read request of the writer counts as another write entry
        return;
    }
    // A thread that already reads skips the wait; a queued writer is waiting for that very thread
    // to finish.
    if (FindReadDepthLocked(me) == 0) {
        // A new reader waits while a writer holds the lock or waits for it.
        if (active_ < 0 || waitingWriters_ > 0) {
            ++waitingReaders_;
            readersCv_.wait(lock, [this] { return active_ >= 0 && waitingWriters_ == 0; });
            --waitingReaders_;
        }
    }
    ++ReadDepthLocked(me);
    // active_ counts entries, not threads: one thread reading twice adds 2, and a writer gets in
    // only after both are ended.
    ++active_;
}

void TVrSharedResource::WaitToWrite() {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(cs_);
    if (!enabled_) {
        return;
    }
    if (active_ < 0 && writer_ == me) {
        ++writeDepth_;
        return;
    }
    // This thread's own read entry keeps active_ above 0, so the wait below could not end.
    if (FindReadDepthLocked(me) > 0) {
        throw EAssertionFailed(u"Write lock requested by a thread that holds the read lock");
    }
    if (active_ != 0) {
        // Counting the writer before it sleeps is what holds back new readers while the present
        // ones drain.
        ++waitingWriters_;
        writersCv_.wait(lock, [this] { return active_ == 0; });
        --waitingWriters_;
    }
    active_ = -1;
    writeDepth_ = 1;
    writer_ = me;
}

void TVrSharedResource::Done() {
    const std::thread::id me = std::this_thread::get_id();
    bool wakeWriter = false;
    bool wakeReaders = false;
    {
        std::lock_guard<std::mutex> lock(cs_);
        if (!enabled_) {
            return;
        }
        if (active_ < 0 && writer_ == me) {
            // After WaitToWrite and a nested WaitToRead the depth is 2: the first Done lowers it
            // to 1 and returns, the second frees the lock.
            if (--writeDepth_ > 0) {
                return;
            }
            active_ = 0;
            writer_ = std::thread::id();
        } else {
            // The lookup adds a zero entry for an unknown thread, which is why that case has to
            // drop it again.
            int32_t& depth = ReadDepthLocked(me);
            if (depth == 0) {
                DropReadDepthLocked(me);  // not an entry of this thread: nothing to end
                return;
            }
            --active_;
            // depth refers to an element of readers_, so it must not be used once the entry is
            // dropped.
            if (--depth == 0) {
                DropReadDepthLocked(me);
            }
        }
        if (active_ == 0) {
            // Writers first; readers only when no writer waits.
            if (waitingWriters_ > 0) {
                wakeWriter = true;
            } else if (waitingReaders_ > 0) {
                wakeReaders = true;
            }
        }
    }
    // The choice was made under the mutex, but the signal is sent after its release, so the woken
    // thread need not block on cs_ straight away.
    if (wakeWriter) {
        writersCv_.notify_one();
    } else if (wakeReaders) {
        readersCv_.notify_all();
    }
}

bool TVrSharedResource::Enabled() const {
    std::lock_guard<std::mutex> lock(cs_);
    return enabled_;
}

void TVrSharedResource::SetEnabled(bool value) {
    std::lock_guard<std::mutex> lock(cs_);
    enabled_ = value;
}

// This and the getters below return a snapshot that may be out of date as soon as the mutex is
// released.
int32_t TVrSharedResource::Active() const {
    std::lock_guard<std::mutex> lock(cs_);
    return active_;
}

int32_t TVrSharedResource::WaitingReaders() const {
    std::lock_guard<std::mutex> lock(cs_);
    return waitingReaders_;
}

int32_t TVrSharedResource::WaitingWriters() const {
    std::lock_guard<std::mutex> lock(cs_);
    return waitingWriters_;
}

int32_t TVrSharedResource::WriteDepth() const {
    std::lock_guard<std::mutex> lock(cs_);
    return writeDepth_;
}

}  // namespace vr
