// The background thread behind the Begin/End forms of key generation and public-key operations, and
// the completion flag the End calls wait on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "signing/foundation/core/progress.h"

namespace vr {

// One request's thread. The owner keeps it until the next request or its own destruction and joins it
// then, so the body never outlives the object it works on.
class TVrPublicKeyWorkingThread {
public:
    TVrPublicKeyWorkingThread() = default;
    ~TVrPublicKeyWorkingThread() { Join(); }
    TVrPublicKeyWorkingThread(const TVrPublicKeyWorkingThread&) = delete;
    TVrPublicKeyWorkingThread& operator=(const TVrPublicKeyWorkingThread&) = delete;

    void Start(std::function<void()> Body) { FThread = std::thread(std::move(Body)); }
    // Asks the running work to stop at its next progress report.
    void Terminate() { FTerminated.store(true); }
    bool Terminated() const { return FTerminated.load(); }
    // The progress callback handed to providers: cancels once Terminate was called.
    TSgProgressFunc ProgressHandler() {
        return [this](int64_t, int64_t, void*, bool& Cancel) {
            if (Terminated()) {
                Cancel = true;
            }
        };
    }
    void Join() {
        if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) {
            FThread.join();
        }
    }

private:
    std::atomic<bool> FTerminated{false};
    std::thread FThread;
};

// "The background work has ended": written last by the worker, waited for by the caller.
class TVrAsyncFinishedFlag {
public:
    bool Get() const { return FValue.load(); }
    void Clear() { FValue.store(false); }
    void Set() {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FValue.store(true);
        }
        FCond.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(FMutex);
        FCond.wait(lock, [this] { return FValue.load(); });
    }

private:
    std::atomic<bool> FValue{false};
    std::mutex FMutex;
    std::condition_variable FCond;
};

}  // namespace vr
