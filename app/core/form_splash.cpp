/*
 * Paints the start-up window: the constructor fixes a frameless, always-on-top window of 833 by
 * 411 in the middle of the primary screen, and paintEvent draws the frame and the texts with
 * QPainter.
 */
#include "app/core/form_splash.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace vx {

TFormSplash::TFormSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("FormSplash"));
    // Leaves the corners outside the rounded frame see-through; otherwise they would show as a
    // filled rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(833, 411);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centre minus centre gives the top-left corner: an available area of 1920 by 1080 at the
        // origin has its centre at (959, 539), and taking away (416, 205) puts the window at (543,
        // 334).
        move(area.center() - rect().center());
    }
}

void TFormSplash::paintEvent(QPaintEvent*) {
    // The artwork is drawn rather than loaded, so it is sharp at any screen density.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 18, 18);
    QLinearGradient bg(0, 0, width(), height());
    bg.setColorAt(0, QColor(0x1F, 0x4E, 0x79));
    bg.setColorAt(1, QColor(0x2E, 0x86, 0xC1));
    p.fillPath(frame, bg);
    p.setPen(Qt::white);
    QFont title = font();
    title.setPointSize(44);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(60, 110, width() - 120, 90), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Talvoran"));
    QFont sub = font();
    sub.setPointSize(20);
    p.setFont(sub);
    p.drawText(QRect(64, 200, width() - 120, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Facturación"));
    QFont small = font();
    small.setPointSize(11);
    p.setFont(small);
    p.drawText(QRect(64, height() - 70, width() - 128, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Iniciando..."));
}

}  // namespace vx
