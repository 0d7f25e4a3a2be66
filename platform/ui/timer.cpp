/*
 * Backs the one-shot timer interface with a single-shot QTimer, whose timeout signal runs Expire
 * and through it the callback given to SetTimeout.
 */
#include "platform/ui/timer.h"

#include <QTimer>

namespace vx::ui {

QtOneShotTimer::QtOneShotTimer(int milliseconds) : timer_(std::make_unique<QTimer>()) {
    timer_->setSingleShot(true);
    timer_->setInterval(milliseconds);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { Expire(); });
}

// Defined here, where QTimer is a complete type: the header only declares it, and unique_ptr needs
// the whole type to delete it.
QtOneShotTimer::~QtOneShotTimer() = default;

void QtOneShotTimer::SetInterval(int milliseconds) { timer_->setInterval(milliseconds); }

int QtOneShotTimer::Interval() const { return timer_->interval(); }

void QtOneShotTimer::Start() { timer_->start(); }

void QtOneShotTimer::Stop() { timer_->stop(); }

bool QtOneShotTimer::IsActive() const { return timer_->isActive(); }

TimerFactory QtTimerFactory() {
    return [](int milliseconds) {
        return std::make_unique<QtOneShotTimer>(milliseconds);
    };
}

}  // namespace vx::ui
