/*
 * Tests a lock that many readers can share or one writer can hold, plus a counting semaphore.
 * Holder threads take the lock and keep it until told to leave, which lets a test arrange who is
 * inside and who is queued. Before each ordering check the test polls the lock's own counters
 * through Eventually, so no result depends on a sleep. In those checks Active is the number of
 * readers inside, -1 for a writer and 0 when free.
 */
#include "signing/foundation/core/shared_resource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "signing/foundation/core/errors.h"

namespace {

using vr::TVrSharedResource;

// Spins until pred holds. The deadline only turns a hang into a failure; it orders nothing.
::testing::AssertionResult Eventually(const std::function<bool()>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return ::testing::AssertionFailure() << "condition never became true";
        }
        std::this_thread::yield();
    }
    return ::testing::AssertionSuccess();
}

// A thread that takes the lock, reports it, and leaves when told to.
class Holder {
public:
    // The thread starts in the constructor and uses the other members at once, so thread_ must
    // stay the last member declared; otherwise it could touch the flag or latch before they exist.
    Holder(TVrSharedResource& lock, bool write)
        : thread_([this, &lock, write] {
              if (write) {
                  lock.WaitToWrite();
              } else {
                  lock.WaitToRead();
              }
              // Set only once the lock is held, so Entered being true means the lock stays taken
              // until Leave is called.
              entered_ = true;
              leave_.wait();
              lock.Done();
          }) {}
    // Leaving first lets the thread get past its latch, without which the join would never return.
    // After LeaveAndJoin the thread is no longer joinable and the join is skipped.
    ~Holder() {
        Leave();
        if (thread_.joinable()) thread_.join();
    }
    bool Entered() const { return entered_.load(); }
    void Leave() {
        // The latch starts at 1 and must not be counted below zero, yet the destructor calls Leave
        // again after an explicit one. The flag is a plain bool because the holder's thread never
        // reads it.
        if (!left_) {
            left_ = true;
            leave_.count_down();
        }
    }
    void LeaveAndJoin() {
        Leave();
        thread_.join();
    }

private:
    std::atomic<bool> entered_{false};
    bool left_ = false;
    std::latch leave_{1};
    std::thread thread_;
};

TEST(SharedResource, ReadersShareAndWriterWaitsForBoth) {
    TVrSharedResource lock;
    Holder r1(lock, false), r2(lock, false);
    ASSERT_TRUE(Eventually([&] { return r1.Entered() && r2.Entered(); }));
    EXPECT_EQ(lock.Active(), 2);
    Holder w(lock, true);
    // The writer must be queued before the readers leave, or the test would not show it waiting
    // for both of them.
    ASSERT_TRUE(Eventually([&] { return lock.WaitingWriters() == 1; }));
    r1.LeaveAndJoin();
    EXPECT_EQ(lock.Active(), 1);
    // This cannot race: r2 is still inside, so no writer may enter yet.
    EXPECT_FALSE(w.Entered());
    r2.LeaveAndJoin();
    ASSERT_TRUE(Eventually([&] { return w.Entered(); }));
    EXPECT_EQ(lock.Active(), -1);
    w.LeaveAndJoin();
    EXPECT_EQ(lock.Active(), 0);
}

TEST(SharedResource, WaitingWriterGoesBeforeNewReader) {
    TVrSharedResource lock;
    Holder r1(lock, false);
    ASSERT_TRUE(Eventually([&] { return r1.Entered(); }));
    Holder w(lock, true);
    ASSERT_TRUE(Eventually([&] { return lock.WaitingWriters() == 1; }));
    Holder r3(lock, false);  // arrives while the writer waits: must wait too
    ASSERT_TRUE(Eventually([&] { return lock.WaitingReaders() == 1; }));
    EXPECT_FALSE(r3.Entered());
    r1.LeaveAndJoin();
    ASSERT_TRUE(Eventually([&] { return w.Entered(); }));
    // The writer stays inside until told to leave, so the reader is certain to be still queued
    // here.
    EXPECT_FALSE(r3.Entered());
    EXPECT_EQ(lock.WaitingReaders(), 1);
    w.LeaveAndJoin();
    ASSERT_TRUE(Eventually([&] { return r3.Entered(); }));
    EXPECT_EQ(lock.Active(), 1);
}

TEST(SharedResource, WriterReentersAndFreesAfterMatchingDones) {
    TVrSharedResource lock;
    lock.WaitToWrite();
    lock.WaitToWrite();
    lock.WaitToRead();  // counted as another write entry
    // Two write entries and one read entry by the same thread make a depth of 3, and each needs
    // its own Done. After two of them the depth is 1 and the queued reader is still kept out.
    EXPECT_EQ(lock.WriteDepth(), 3);
    EXPECT_EQ(lock.Active(), -1);
    Holder reader(lock, false);
    ASSERT_TRUE(Eventually([&] { return lock.WaitingReaders() == 1; }));
    lock.Done();
    lock.Done();
    EXPECT_FALSE(reader.Entered());
    EXPECT_EQ(lock.WriteDepth(), 1);
    lock.Done();
    ASSERT_TRUE(Eventually([&] { return reader.Entered(); }));
    reader.LeaveAndJoin();
    EXPECT_EQ(lock.Active(), 0);
}

TEST(SharedResource, BlockedReadersAreAdmittedTogether) {
    TVrSharedResource lock;
    lock.WaitToWrite();
    std::latch allIn(3), release(1);
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            lock.WaitToRead();
            allIn.count_down();
            // Each reader keeps the lock until release opens. If readers were admitted one at a
            // time, allIn would never reach zero and the test would hang.
            release.wait();
            lock.Done();
        });
    }
    ASSERT_TRUE(Eventually([&] { return lock.WaitingReaders() == 3; }));
    lock.Done();
    allIn.wait();  // all three hold the read lock at the same time
    EXPECT_EQ(lock.Active(), 3);
    release.count_down();
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(lock.Active(), 0);
}

TEST(SharedResource, DoneWithNobodyWaitingLeavesItFree) {
    TVrSharedResource lock;
    lock.WaitToRead();
    lock.Done();
    EXPECT_EQ(lock.Active(), 0);
    lock.WaitToWrite();
    lock.Done();
    EXPECT_EQ(lock.Active(), 0);
    EXPECT_EQ(lock.WriteDepth(), 0);
    lock.Done();  // nothing held: ignored
    EXPECT_EQ(lock.Active(), 0);
}

// The thread holds a read lock and asks for another while a writer is queued. Queuing the nested
// request behind the writer would deadlock, since the writer waits for the outer read and the
// outer read cannot end first.
TEST(SharedResource, NestedReadDoesNotDeadlockBehindWaitingWriter) {
    TVrSharedResource lock;
    std::atomic<bool> outerIn{false}, innerIn{false};
    std::latch goNested(1);
    std::thread reader([&] {
        lock.WaitToRead();
        outerIn = true;
        goNested.wait();
        lock.WaitToRead();  // a writer waits now; the nested read must still get in
        innerIn = true;
        lock.Done();
        lock.Done();
    });
    ASSERT_TRUE(Eventually([&] { return outerIn.load(); }));
    Holder w(lock, true);
    ASSERT_TRUE(Eventually([&] { return lock.WaitingWriters() == 1; }));
    goNested.count_down();
    ASSERT_TRUE(Eventually([&] { return innerIn.load(); }));
    reader.join();
    ASSERT_TRUE(Eventually([&] { return w.Entered(); }));
}

TEST(SharedResource, NestedReadsOfTwoReadersBothPass) {
    // The second reader is not the last one recorded; its nested read must not wait either.
    TVrSharedResource lock;
    std::latch bothIn(2), goNested(1);
    std::atomic<int> nestedDone{0};
    auto body = [&] {
        lock.WaitToRead();
        bothIn.count_down();
        goNested.wait();
        lock.WaitToRead();
        ++nestedDone;
        lock.Done();
        lock.Done();
    };
    std::thread a(body), b(body);
    // Both outer reads must be in before the writer queues. A reader arriving later would be a new
    // one and would have to wait behind the writer.
    bothIn.wait();
    Holder w(lock, true);
    ASSERT_TRUE(Eventually([&] { return lock.WaitingWriters() == 1; }));
    goNested.count_down();
    a.join();
    b.join();
    EXPECT_EQ(nestedDone.load(), 2);
    ASSERT_TRUE(Eventually([&] { return w.Entered(); }));
}

// Waiting here would never end, because the thread would be waiting for its own read to finish.
// The refusal must leave the read lock intact, so a single Done frees it.
TEST(SharedResource, WriteRequestWhileReadingIsRefused) {
    TVrSharedResource lock;
    lock.WaitToRead();
    EXPECT_THROW(lock.WaitToWrite(), vr::EAssertionFailed);
    lock.Done();
    EXPECT_EQ(lock.Active(), 0);
}

TEST(SharedResource, WaitingWriterIsNotStarvedByStreamOfReaders) {
    TVrSharedResource lock;
    std::atomic<bool> stop{false};
    std::latch readersRunning(4);
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            bool first = true;
            while (!stop) {
                lock.WaitToRead();
                // Each reader counts down only on its first pass, since the latch expects exactly
                // four. The writer therefore starts once all four loops are under way.
                if (first) {
                    readersRunning.count_down();
                    first = false;
                }
                lock.Done();
            }
        });
    }
    readersRunning.wait();
    std::atomic<bool> wrote{false};
    std::thread writer([&] {
        lock.WaitToWrite();
        wrote = true;
        lock.Done();
    });
    writer.join();  // returns only if the writer got in while readers kept coming
    EXPECT_TRUE(wrote.load());
    // Set only after the writer has finished, so the readers kept asking for the lock during its
    // whole wait.
    stop = true;
    for (auto& t : readers)
        t.join();
}

TEST(SharedResource, NoReaderInsideWhileWriterHoldsUnderContention) {
    TVrSharedResource lock;
    std::atomic<int> readersInside{0}, writersInside{0}, violations{0};
    std::latch start(8);
    std::vector<std::thread> pool;
    for (int t = 0; t < 8; ++t) {
        // Threads 0, 3 and 6 write and the other five read.
        const bool isWriter = t % 3 == 0;
        pool.emplace_back([&, isWriter] {
            start.arrive_and_wait();
            for (int k = 0; k < 2000; ++k) {
                if (isWriter) {
                    lock.WaitToWrite();
                    // A writer must be alone, so it checks both counts, while a reader below
                    // checks only for writers because other readers are allowed.
                    if (++writersInside != 1 || readersInside.load() != 0) ++violations;
                    // The count drops before Done; doing it afterwards would let the next holder
                    // see a stale value and report a false violation.
                    --writersInside;
                } else {
                    lock.WaitToRead();
                    ++readersInside;
                    if (writersInside.load() != 0) ++violations;
                    --readersInside;
                }
                lock.Done();
            }
        });
    }
    for (auto& t : pool)
        t.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(lock.Active(), 0);
    EXPECT_EQ(lock.WaitingReaders(), 0);
    EXPECT_EQ(lock.WaitingWriters(), 0);
}

TEST(SharedResource, DisabledLockDoesNothing) {
    TVrSharedResource lock;
    lock.SetEnabled(false);
    lock.WaitToWrite();
    lock.WaitToRead();
    // A disabled lock records nothing, so a write followed by a read leaves it free, and the Done
    // after them has nothing to undo. Once enabled again it starts from that free state.
    EXPECT_EQ(lock.Active(), 0);
    lock.Done();
    lock.SetEnabled(true);
    vr::TVrSharedWriteGuard guard(lock);
    EXPECT_EQ(lock.Active(), -1);
}

TEST(Semaphore, ReleaseLetsThatManyThrough) {
    vr::TVrSemaphore sem;
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            sem.Wait();
            ++passed;
        });
    }
    // The threads may not have reached Wait yet, so permits must be stored until taken. Two get
    // through and use up the count, and the third stays blocked until the next release.
    sem.Release(2);
    ASSERT_TRUE(Eventually([&] { return passed.load() == 2; }));
    EXPECT_EQ(sem.Count(), 0);
    sem.Release(1);
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(passed.load(), 3);
}

}  // namespace
