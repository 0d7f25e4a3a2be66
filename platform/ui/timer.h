// One-shot timers behind an interface, so forms can defer work (the 10 ms script requests, the 50 ms
// tab removal) and tests can fire them by hand instead of waiting.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTimer;

namespace vx::ui {

class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;

    virtual void SetInterval(int milliseconds) = 0;
    virtual int Interval() const = 0;
    // Starts the timer; a running timer starts its interval again.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
    // Runs once per expiry; the timer is already stopped when it runs, so it may start it again.
    void SetTimeout(std::function<void()> callback) { timeout_ = std::move(callback); }

protected:
    void Expire() {
        if (timeout_) {
            timeout_();
        }
    }

private:
    std::function<void()> timeout_;
};

// Main-thread timer on QTimer.
class QtOneShotTimer : public OneShotTimer {
public:
    explicit QtOneShotTimer(int milliseconds = 0);
    ~QtOneShotTimer() override;

    void SetInterval(int milliseconds) override;
    int Interval() const override;
    void Start() override;
    void Stop() override;
    bool IsActive() const override;

private:
    std::unique_ptr<QTimer> timer_;
};

// A timer that expires only when a test calls Fire.
class ManualTimer : public OneShotTimer {
public:
    explicit ManualTimer(int milliseconds = 0) : interval_(milliseconds) {}

    void SetInterval(int milliseconds) override { interval_ = milliseconds; }
    int Interval() const override { return interval_; }
    void Start() override {
        active_ = true;
        ++starts_;
    }
    void Stop() override { active_ = false; }
    bool IsActive() const override { return active_; }

    // Expires a running timer (as its interval passing would); answers false when it was not running.
    bool Fire() {
        if (!active_) {
            return false;
        }
        active_ = false;
        Expire();
        return true;
    }
    int Starts() const { return starts_; }

private:
    int interval_;
    bool active_ = false;
    int starts_ = 0;
};

// Makes the timers of a form; a test passes one that hands out manual timers.
using TimerFactory = std::function<std::unique_ptr<OneShotTimer>(int milliseconds)>;
TimerFactory QtTimerFactory();

// Keeps only the latest request: every Request replaces the pending one and restarts the timer;
// when the timer expires the handler receives the last request, once.
template <typename T>
class Debouncer {
public:
    Debouncer(std::unique_ptr<OneShotTimer> timer, std::function<void(const T&)> handler)
        : timer_(std::move(timer)), handler_(std::move(handler)) {
        timer_->SetTimeout([this] { Deliver(); });
    }
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    void Request(T request) {
        pending_ = std::move(request);
        timer_->Stop();
        timer_->Start();
    }
    void Cancel() {
        timer_->Stop();
        pending_.reset();
    }
    bool Pending() const { return pending_.has_value(); }
    OneShotTimer& Timer() { return *timer_; }

private:
    void Deliver() {
        if (!pending_) {
            return;
        }
        // Taken out first: the handler may post a new request.
        T request = std::move(*pending_);
        pending_.reset();
        handler_(request);
    }

    std::unique_ptr<OneShotTimer> timer_;
    std::function<void(const T&)> handler_;
    std::optional<T> pending_;
};

}  // namespace vx::ui
