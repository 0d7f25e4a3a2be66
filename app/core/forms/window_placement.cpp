#include "app/core/forms/window_placement.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace vx {

namespace {

QMargins FrameOf(const QWidget& w) {
    const QRect frame = w.frameGeometry();
    const QRect inner = w.geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                    frame.bottom() - inner.bottom());
}

QScreen* ScreenOf(const QWidget& w) {
    QScreen* screen = w.screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

// Shrinks and moves a shown window whose frame, now known, runs past the available area, so that all
// of it (the title bar first) is inside; a window that fits stays where it is.
void FitFrameInside(QWidget& window, const QMargins& frame) {
    QScreen* screen = ScreenOf(window);
    if (!screen) {
        return;
    }
    const QRect area = screen->availableGeometry();
    if (area.contains(window.frameGeometry())) {
        return;
    }
    const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
    if (window.minimumWidth() > room.width() || window.minimumHeight() > room.height()) {
        window.setMinimumSize(window.minimumSize().boundedTo(room));
    }
    window.resize(window.size().boundedTo(room));
    QRect outer(window.frameGeometry().topLeft(), window.size().grownBy(frame));
    outer.moveLeft(qBound(area.left(), outer.left(), qMax(area.left(), area.right() - outer.width() + 1)));
    outer.moveTop(qBound(area.top(), outer.top(), qMax(area.top(), area.bottom() - outer.height() + 1)));
    window.move(outer.topLeft());
}

class PlaceOnShow : public QObject {
public:
    PlaceOnShow(QWidget& window, std::function<const QWidget*()> anchor)
        : QObject(&window), anchor_(std::move(anchor)) {
        // A window manager adds its frame only after the window is mapped, and may put the window's
        // inside where its frame was asked for: a window as tall as the screen then has its title bar
        // above the top. The frame is looked for after each show until it is known, for three seconds at
        // the most: a busy machine maps a window late.
        frameCheck_.setInterval(25);
        QObject::connect(&frameCheck_, &QTimer::timeout, this, [this, &window] {
            if (++frameChecks_ > 120) {
                frameCheck_.stop();
            } else {
                CheckFrame(window);
            }
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && !event->spontaneous() && window->isWindow()) {
            const QWidget* anchor = anchor_ ? anchor_() : QApplication::activeWindow();
            vxPlaceWindow(*window, anchor == window ? nullptr : anchor);
            cameFrom_ = QApplication::activeWindow() != window ? QApplication::activeWindow() : nullptr;
            // A frame already known was allowed for above.
            if (FrameOf(*window).isNull()) {
                frameChecks_ = 0;
                frameCheck_.start();
            }
        } else if (frameCheck_.isActive() && window->isWindow() &&
                   (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                    event->type() == QEvent::ActivationChange)) {
            CheckFrame(*window);
        } else if (event->type() == QEvent::Hide && !event->spontaneous() && window->isWindow()) {
            frameCheck_.stop();
            // The window the user came from takes the keyboard back: not every window manager hands
            // it there, and with none nothing would have it.
            QWidget* active = QApplication::activeWindow();
            if (cameFrom_ && cameFrom_->isVisible() && (!active || active == window)) {
                QPointer<QWidget> back = cameFrom_;
                QTimer::singleShot(0, back, [back] {
                    if (back && back->isVisible() && !QApplication::activeWindow()) {
                        back->activateWindow();
                    }
                });
            }
        }
        return false;
    }

private:
    void CheckFrame(QWidget& window) {
        const QMargins frame = FrameOf(window);
        if (!window.isVisible() || frame.isNull()) {
            return;
        }
        // Not stopped at the first frame seen: on a busy machine the window manager may still move the
        // window after it has framed it. A frame inside the screen is left where it is.
        FitFrameInside(window, frame);
    }

    std::function<const QWidget*()> anchor_;
    QPointer<QWidget> cameFrom_;
    QTimer frameCheck_;
    int frameChecks_ = 0;
};

}  // namespace

void vxPlaceWindow(QWidget& window, const QWidget* anchor) {
    const QWidget* owner = anchor && anchor->isVisible() ? anchor->window() : nullptr;
    QScreen* screen = owner ? owner->screen() : window.screen();
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    const QRect area = screen->availableGeometry();
    QMargins frame = window.isVisible() ? FrameOf(window) : QMargins();
    if (frame.isNull()) {
        const QWidget* measured = owner ? owner : QApplication::activeWindow();
        if (measured && measured != &window && measured->isVisible()) {
            frame = FrameOf(*measured);
        }
    }
    const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
    QSize size = window.size().boundedTo(room);
    // A layout that cannot shrink that far is still held inside the screen.
    if (window.minimumWidth() > size.width() || window.minimumHeight() > size.height()) {
        window.setMinimumSize(window.minimumSize().boundedTo(room));
    }
    window.resize(size);
    size = window.size();
    const QRect centreOn = owner ? owner->frameGeometry() : area;
    QRect outer(QPoint(0, 0), size.grownBy(frame));
    outer.moveCenter(centreOn.center());
    // Inside the area: the title bar first, then the rest.
    outer.moveLeft(qBound(area.left(), outer.left(), qMax(area.left(), area.right() - outer.width() + 1)));
    outer.moveTop(qBound(area.top(), outer.top(), qMax(area.top(), area.bottom() - outer.height() + 1)));
    window.move(outer.topLeft());
}

void vxPlaceOnShow(QWidget& window, std::function<const QWidget*()> anchor) {
    window.installEventFilter(new PlaceOnShow(window, std::move(anchor)));
}

void vxStayAboveWindowsOnTop(QWidget& window) {
    if (window.isVisible() || window.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        return;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w != &window && w->isVisible() && !w->isMinimized() &&
            w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) && type != Qt::SplashScreen && type != Qt::Popup &&
            type != Qt::ToolTip) {
            window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
            return;
        }
    }
}

void vxPlaceToolWindow(QWidget& window, bool closeOnEscape) {
    vxPlaceOnShow(window, [&window]() -> const QWidget* { return window.parentWidget(); });
    if (closeOnEscape) {
        auto* close = new QAction(&window);
        close->setObjectName(QStringLiteral("ActionClose"));
        close->setShortcut(QKeySequence(Qt::Key_Escape));
        close->setShortcutContext(Qt::WindowShortcut);
        window.addAction(close);
        QObject::connect(close, &QAction::triggered, &window, &QWidget::close);
    }
}

}  // namespace vx
