// Where the program's own windows open: centred on the window they belong to, and never past the
// screen's available area (a 1366×768 or 1024×768 screen with a panel holds every one of them).
#pragma once

#include <functional>

class QWidget;

namespace vx {

// Sizes window (its frame included) to fit the available area of its screen and moves it so that it
// is centred on anchor's window, or on that area when there is no visible anchor, inside the area.
// The frame is measured on the anchor's window (or the active one) while window has none yet.
void vxPlaceWindow(QWidget& window, const QWidget* anchor);

// Places window each time it is shown, on the window anchor answers then (nullptr: the active window);
// when it is hidden, the window that was active before it is activated again.
void vxPlaceOnShow(QWidget& window, std::function<const QWidget*()> anchor = {});

}  // namespace vx
