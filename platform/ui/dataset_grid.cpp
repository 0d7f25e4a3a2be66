// A table view showing a dataset model: current row and selection kept in step both ways, sorting and
// moving columns from the header, picture cells, and a check list choosing the visible columns.
#include "platform/ui/dataset_model.h"

#include "platform/data/errors.h"
#include "platform/ui/dialog_service.h"

#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QStyle>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTableView>
#include <algorithm>
#include <memory>

namespace vx::ui {

namespace {

// Draws the picture of an image cell scaled into the cell, keeping its proportions; other cells as
// the style draws them.
class ImageCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The model answers ImageRole only for a picture column whose bytes decode, so empty or
    // unreadable pictures take the ordinary path.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QVariant image = index.data(DataSetTableModel::ImageRole);
        if (!image.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // The model also gives the picture as decoration, which initStyleOption has put in the
        // option. With text and icon cleared, the style paints just the background, selection and
        // focus, and the picture is drawn once, below.
        opt.text.clear();
        opt.icon = QIcon();
        opt.features &= ~QStyleOptionViewItem::HasDecoration;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        const QPixmap pixmap = image.value<QPixmap>();
        if (pixmap.isNull()) {
            return;
        }
        const QRect area = option.rect.adjusted(1, 1, -1, -1);
        // Scales up as well as down. A 200x100 picture in a 100x30 cell has an area of 98x28,
        // becomes 56x28 and starts 21 pixels in from the area's left edge.
        const QSize size = pixmap.size().scaled(area.size(), Qt::KeepAspectRatio);
        const QRect target(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                           size.width(), size.height());
        // The view uses the same painter for its other cells, so the hint must not leak out.
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(target, pixmap);
        painter->restore();
    }
};

}  // namespace

// Writes what is typed in open cell editors to the model without closing them, for callers about
// to post or read the dataset.
void CommitGridEditors(QAbstractItemView& view) {
    const QList<QWidget*> editors = view.viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* editor : editors) {
        if (editor->isHidden()) {
            continue;  // an editor already closed, waiting to be deleted
        }
        // The view knows which cell an editor belongs to.
        QMetaObject::invokeMethod(&view, "commitData", Q_ARG(QWidget*, editor));
    }
}

// Wires view and model together. setModel has to come first: it gives the view the selection model
// connected below, and it connects the view's own reset handling ahead of the handlers added here,
// which rely on the header already having its new sections.
void AttachGrid(QTableView& view, DataSetTableModel& model) {
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    QHeaderView* header = view.horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSectionsMovable(true);
    if (!dynamic_cast<ImageCellDelegate*>(view.itemDelegate())) {
        view.setItemDelegate(new ImageCellDelegate(&view));
    }

    // Set while the view is being moved to the dataset's row. Without it that move would come back
    // through currentRowChanged as a request to move the dataset. It is shared because the lambdas
    // outlive this function.
    auto syncing = std::make_shared<bool>(false);
    QTableView* v = &view;
    DataSetTableModel* m = &model;

    auto showCurrent = [v, m, syncing](int row) {
        *syncing = true;
        if (row >= 0 && m->columnCount() > 0) {
            // Keeps the user's column when the row changes; with no current cell (-1) it starts at
            // column 0, and it is limited to the last column left.
            const int column = std::max(v->currentIndex().column(), 0);
            v->selectionModel()->setCurrentIndex(m->index(row, std::min(column, m->columnCount() - 1)),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        } else {
            v->selectionModel()->clearCurrentIndex();
            v->selectionModel()->clearSelection();
        }
        *syncing = false;
    };
    // Applies widths set on the columns; zero means that a column has none of its own.
    auto applyWidths = [v, m] {
        for (int c = 0; c < m->columnCount(); ++c) {
            if (const GridColumn* column = m->VisibleColumn(c); column && column->Width > 0) {
                v->setColumnWidth(c, column->Width);
            }
        }
    };
    // A column without a width of its own is made as wide as its title when it first shows ("Nombre
    // comercial" read "lombre comercia" in the default width); a width the user gives it later stays.
    auto fitted = std::make_shared<QSet<QString>>();
    auto fitTitles = [v, m, fitted] {
        QHeaderView* h = v->horizontalHeader();
        // Room beside the text for the margins on both sides and the sort arrow, plus 8 pixels.
        const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h) +
                           h->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, h) + 8;
        for (int c = 0; c < m->columnCount(); ++c) {
            const GridColumn* column = m->VisibleColumn(c);
            const QString title = m->headerData(c, Qt::Horizontal).toString();
            // The title is part of the key, so a column whose title changes is measured again.
            const QString key = column ? column->FieldName + QLatin1Char('\n') + title : QString();
            if (!column || column->Width > 0 || fitted->contains(key)) {
                continue;
            }
            // Recorded even when the section is already wide enough; otherwise a column the user
            // narrows later would be widened again at the next reset.
            fitted->insert(key);
            const int need = h->fontMetrics().horizontalAdvance(title) + margin;
            if (h->sectionSize(c) < need) {
                h->resizeSection(c, need);
            }
        }
    };

    QObject::connect(&model, &DataSetTableModel::CurrentRowChanged, &view, showCurrent);
    // CurrentRow may still be the row from before the reset at this point. The model announces the
    // right one just afterwards through CurrentRowChanged.
    QObject::connect(&model, &QAbstractItemModel::modelReset, &view, [m, showCurrent, applyWidths, fitTitles] {
        applyWidths();
        fitTitles();
        showCurrent(m->CurrentRow());
    });
    QObject::connect(&model, &DataSetTableModel::ColumnsChanged, &view, [applyWidths, fitTitles] {
        applyWidths();
        fitTitles();
    });
    QObject::connect(view.selectionModel(), &QItemSelectionModel::currentRowChanged, &view,
                     [m, syncing, showCurrent](const QModelIndex& current, const QModelIndex&) {
                         if (*syncing || !current.isValid()) {
                             return;
                         }
                         try {
                             // Moving the dataset can post a pending edit, which is where the
                             // exception comes from.
                             m->SetCurrentRow(current.row());
                         } catch (const EDatabaseError& e) {
                             // The record could not be posted: the cursor stays, and so does the view.
                             showCurrent(m->CurrentRow());
                             Dialogs().Error(e.Message());
                         }
                     });
    // A dragged title: the model takes the new order and the header goes back to showing the model's
    // columns as they come; the widths the user gave the columns stay with them.
    auto moving = std::make_shared<bool>(false);
    QObject::connect(
        header, &QHeaderView::sectionMoved, &view, [m, header, moving](int logical, int oldVisual, int newVisual) {
            // Moving the section back below emits sectionMoved again.
            if (*moving) {
                return;
            }
            // Taken by field name before the model reorders, since section numbers mean other
            // columns afterwards.
            QHash<QString, int> widths;
            for (int c = 0; c < m->columnCount(); ++c) {
                widths.insert(m->VisibleColumn(c)->FieldName, header->sectionSize(c));
            }
            *moving = true;
            // Visual and logical order are made equal again, so the model's order is the only one
            // and logical can serve as a view column.
            header->moveSection(newVisual, oldVisual);
            *moving = false;
            // With A B C D, dropping A on C calls this with 0 and 2 and gives B C A D.
            m->MoveVisibleColumn(logical, newVisual);
            for (int c = 0; c < m->columnCount(); ++c) {
                const auto it = widths.constFind(m->VisibleColumn(c)->FieldName);
                if (it != widths.constEnd()) {
                    header->resizeSection(c, it.value());
                }
            }
            // The sorted field may now be in another section; -1 shows no arrow when nothing is
            // sorted or the field is hidden.
            const int sorted = m->SortField().isEmpty() ? -1 : m->ColumnOfField(m->SortField());
            header->setSortIndicator(sorted, m->SortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
        });
    QObject::connect(header, &QHeaderView::sectionClicked, &view, [m, header](int section) {
        m->RequestSort(section);
        // Set after RequestSort, which decides the direction; the arrow follows the model and not
        // the header's own flip on a click.
        header->setSortIndicator(section, m->SortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    });
    // The signals only tell of later changes, so what the model already holds is applied now.
    applyWidths();
    fitTitles();
    showCurrent(model.CurrentRow());
}

void BindColumnChooser(QListWidget& list, DataSetTableModel& model) {
    // Building the items fires itemChanged too; the flag keeps a refill from writing to the model.
    auto filling = std::make_shared<bool>(false);
    QListWidget* l = &list;
    DataSetTableModel* m = &model;
    auto fill = [l, m, filling] {
        *filling = true;
        l->clear();
        for (const GridColumn& c : m->Columns()) {
            auto* item = new QListWidgetItem(c.Title.isEmpty() ? c.FieldName : c.Title, l);
            // The field name identifies the column when the item is ticked, as the text may be a
            // title.
            item->setData(Qt::UserRole, c.FieldName);
            item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
            item->setCheckState(c.Visible ? Qt::Checked : Qt::Unchecked);
        }
        *filling = false;
    };
    fill();
    // SetColumnVisible does not emit ColumnsChanged, so ticking an item does not clear the list
    // while that item is still being handled.
    QObject::connect(&model, &DataSetTableModel::ColumnsChanged, &list, fill);
    QObject::connect(&list, &QListWidget::itemChanged, &model, [m, filling](QListWidgetItem* item) {
        if (!*filling) {
            m->SetColumnVisible(item->data(Qt::UserRole).toString(), item->checkState() == Qt::Checked);
        }
    });
}

}  // namespace vx::ui
