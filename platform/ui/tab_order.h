// The focus order of a window as the user reads its layout: rows of a form layout from top to bottom,
// the widgets of a row from left to right, the pages of a tab control one after the other. Widgets are
// often built before they reach their place in a layout, which leaves Qt's order (that of creation and
// reparenting) jumping across the window.
#pragma once

#include <QList>

class QWidget;

namespace vx::ui {

// The widgets of window that take the focus by Tab, in layout order. A widget placed without a layout
// (by position) comes after its parent's laid-out ones, by its top, then its left edge.
QList<QWidget*> LayoutFocusOrder(QWidget* window);
// Makes Tab follow LayoutFocusOrder.
void SetTabOrderByLayout(QWidget* window);

}  // namespace vx::ui
