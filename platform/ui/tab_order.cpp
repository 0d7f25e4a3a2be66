/*
 * Makes the Tab key follow the visible arrangement of a window. A walk over layouts and child
 * widgets collects the focusable widgets in reading order, and SetTabOrderByLayout chains them
 * pair by pair; the result is a snapshot, so widgets added later are not in it. Grids and tool
 * bars get event filters instead, each a child of the widget it watches, which keep working as the
 * current cell or the actions change.
 */
#include "platform/ui/tab_order.h"

#include <QActionEvent>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLayout>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>

namespace vx::ui {

namespace {

// Depth-first walk in which Widget and Layout call each other through Item. A widget can be
// reached both through a layout and as a child of its parent; seen_ makes the first visit the only
// one.
class Walker {
public:
    explicit Walker(QWidget* window) : window_(window) {}

    void Widget(QWidget* w) {
        // A dialog or other window parented below this one is skipped; the starting widget is
        // exempt, being usually a window itself.
        if (!w || seen_.contains(w) || (w != window_ && w->isWindow())) {
            return;
        }
        seen_.insert(w);
        // Pages go in index order, hidden ones included. They lie on top of each other, so sorting
        // them by position would say nothing.
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                Widget(tabs->widget(i));
            }
            return;
        }
        if (auto* stack = qobject_cast<QStackedWidget*>(w)) {
            for (int i = 0; i < stack->count(); ++i) {
                Widget(stack->widget(i));
            }
            return;
        }
        // Must come before the focus test: a scroll area accepts focus itself and would be taken
        // for an editor, hiding the fields inside it.
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            Widget(scroll->widget());
            return;
        }
        const bool group = qobject_cast<QGroupBox*>(w) != nullptr;
        // A widget with a focus proxy passes its focus on, so it is not listed and its contents
        // are walked instead.
        if (group && (w->focusPolicy() & Qt::TabFocus)) {
            order_ << w;  // a checkable group, then what it holds
        } else if (w != window_ && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) {
            // An editor: its own inner widgets (a combo's line edit, a grid's viewport) are its business.
            order_ << w;
            return;
        }
        if (w->layout()) {
            Layout(w->layout());
        }
        // Widgets placed by position, or that the layout does not hold.
        QList<QWidget*> rest;
        for (QObject* o : w->children()) {
            auto* child = qobject_cast<QWidget*>(o);
            if (child && !seen_.contains(child) && !child->isWindow()) {
                rest << child;
            }
        }
        // Rows first, then columns: widgets at (x 200, y 10), (x 5, y 10) and (x 0, y 12) come out
        // as 5, 200, 0. Equal positions keep their child order.
        std::stable_sort(rest.begin(), rest.end(), [](const QWidget* a, const QWidget* b) {
            return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
        });
        for (QWidget* child : rest) {
            Widget(child);
        }
    }

    void Layout(QLayout* layout) {
        if (auto* form = qobject_cast<QFormLayout*>(layout)) {
            for (int row = 0; row < form->rowCount(); ++row) {
                // A row has either a label and field or one spanning item; the roles it lacks give
                // null, which Item ignores.
                for (auto role : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole}) {
                    Item(form->itemAt(row, role));
                }
            }
            return;
        }
        if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
            // An item spanning several cells is returned for each of them; seen_ keeps its widgets
            // from being listed twice.
            for (int row = 0; row < grid->rowCount(); ++row) {
                for (int column = 0; column < grid->columnCount(); ++column) {
                    Item(grid->itemAtPosition(row, column));
                }
            }
            return;
        }
        // In these directions item 0 sits at the right or the bottom, so three items are read 2,
        // 1, 0.
        const bool reversed = [layout] {
            auto* box = qobject_cast<QBoxLayout*>(layout);
            return box && (box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop);
        }();
        const int n = layout->count();
        for (int i = 0; i < n; ++i) {
            Item(layout->itemAt(reversed ? n - 1 - i : i));
        }
    }

    void Item(QLayoutItem* item) {
        if (!item) {
            return;
        }
        if (QWidget* w = item->widget()) {
            Widget(w);
        } else if (QLayout* l = item->layout()) {
            Layout(l);
        }
    }

    QList<QWidget*> Order() const { return order_; }

private:
    QWidget* window_;
    QSet<QWidget*> seen_;
    QList<QWidget*> order_;
};

}  // namespace

QList<QWidget*> LayoutFocusOrder(QWidget* window) {
    if (!window) {
        return {};
    }
    Walker walker(window);
    walker.Widget(window);
    return walker.Order();
}

void SetTabOrderByLayout(QWidget* window) {
    const QList<QWidget*> order = LayoutFocusOrder(window);
    // Each call puts the second widget after the first, so the pairs must run from front to back:
    // A-B, then B-C.
    for (int i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
    }
}

namespace {

// Leaves Tab to the grid between cells and moves the focus out at the last visible cell, or at the
// first one going backwards.
class GridTabExit : public QObject {
public:
    explicit GridTabExit(QTableView& grid) : QObject(&grid), grid_(grid) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift+Tab can arrive as Backtab or as Tab with the Shift modifier; both mean backwards.
        const bool back = key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier);
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) {
            return false;
        }
        const QAbstractItemModel* model = grid_.model();
        const QModelIndex at = grid_.currentIndex();
        // Ctrl, a missing model or no current cell leaves the grid at once.
        bool leave = key->modifiers() & Qt::ControlModifier || !model || !at.isValid();
        if (!leave) {
            // The visible column at the far end in the direction of travel.
            int edge = -1;
            // With five columns and column 4 hidden, the edge is 3 going forwards and 0 going
            // back. If all are hidden it stays -1, which no valid cell matches.
            const int columns = model->columnCount();
            for (int i = 0; i < columns; ++i) {
                const int c = back ? i : columns - 1 - i;
                if (!grid_.isColumnHidden(c)) {
                    edge = c;
                    break;
                }
            }
            const int lastRow = back ? 0 : model->rowCount() - 1;
            leave = at.row() == lastRow && at.column() == edge;
        }
        if (!leave) {
            return false;
        }
        // The focus chain is a ring, so coming back to the grid ends the search. Hidden or
        // disabled widgets, those that refuse Tab and the grid's own inner widgets are passed
        // over.
        QWidget* next = back ? grid_.previousInFocusChain() : grid_.nextInFocusChain();
        while (next && next != &grid_ && !(next->isVisibleTo(grid_.window()) && next->isEnabled() &&
                                            (next->focusPolicy() & Qt::TabFocus) && !grid_.isAncestorOf(next))) {
            next = back ? next->previousInFocusChain() : next->nextInFocusChain();
        }
        if (next && next != &grid_) {
            next->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        }
        // The key is consumed even when no other widget can take the focus, which then stays in
        // the grid.
        return true;
    }

private:
    QTableView& grid_;
};

}  // namespace

void LeaveGridWithTab(QTableView& grid) { grid.installEventFilter(new GridTabExit(grid)); }

namespace {

void TabFocusFor(QToolBar& bar, QAction* action) {
    // Only buttons without any focus policy change; TabFocus lets the keyboard reach them while a
    // click still leaves the focus where it was.
    if (QWidget* button = bar.widgetForAction(action); button && button->focusPolicy() == Qt::NoFocus) {
        button->setFocusPolicy(Qt::TabFocus);
    }
}

class ToolBarTabFocus : public QObject {
public:
    explicit ToolBarTabFocus(QToolBar& bar) : QObject(&bar), bar_(bar) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ActionAdded) {
            // The bar makes the action's button after this event has been seen.
            QPointer<QAction> action = static_cast<QActionEvent*>(event)->action();
            // A zero timer runs once control is back in the event loop, when the button exists.
            // The QPointer covers an action deleted meanwhile, and the bar as context drops the
            // call if the bar is gone.
            QTimer::singleShot(0, &bar_, [this, action] {
                if (action) {
                    TabFocusFor(bar_, action);
                }
            });
        }
        return false;
    }

private:
    QToolBar& bar_;
};

}  // namespace

void ReachToolBarByTab(QToolBar& bar) {
    // Actions already on the bar send no further ActionAdded, so they are handled here; the filter
    // takes the later ones.
    for (QAction* action : bar.actions()) {
        TabFocusFor(bar, action);
    }
    bar.installEventFilter(new ToolBarTabFocus(bar));
}

}  // namespace vx::ui
