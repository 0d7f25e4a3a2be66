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

// Called before a plain window is shown: while a window of the program that stays on top (an edit
// form, a picker) is open, window stays on top too, or the window manager stacks it behind that one (a
// report or the composer opened from the main window had its buttons under an open edit form).
void vxStayAboveWindowsOnTop(QWidget& window);

// A tool window of the main window (the bulk tools, the calendar, the batch and receipts windows): placed
// as the other windows are, on the window that opened it; with closeOnEscape, Escape closes it as its
// "Cancelar" does.
void vxPlaceToolWindow(QWidget& window, bool closeOnEscape);

}  // namespace vx
