// The focus order of a window as the user reads its layout: rows of a form layout from top to bottom,
// the widgets of a row from left to right, the pages of a tab control one after the other. Widgets are
// often built before they reach their place in a layout, which leaves Qt's order (that of creation and
// reparenting) jumping across the window.
#pragma once

#include <QList>

class QTableView;
class QToolBar;
class QWidget;

namespace vx::ui {

// The widgets of window that take the focus by Tab, in layout order. A widget placed without a layout
// (by position) comes after its parent's laid-out ones, by its top, then its left edge.
QList<QWidget*> LayoutFocusOrder(QWidget* window);
// Makes Tab follow LayoutFocusOrder.
void SetTabOrderByLayout(QWidget* window);
// Tab moves from cell to cell of grid and on to the next control after its last cell (Shift+Tab back
// to the previous one before its first); Ctrl+Tab leaves it at once. Qt's own grid wraps around and
// keeps the keyboard inside it.
void LeaveGridWithTab(QTableView& grid);
// The buttons of bar, those of actions added later too, take the focus by Tab: Qt's tool bar buttons
// take none, which leaves their commands out of reach of the keyboard.
void ReachToolBarByTab(QToolBar& bar);

}  // namespace vx::ui
