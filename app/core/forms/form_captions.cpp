/*
 * Walks the form layouts of an edit form and pairs the data field of a widget with the caption
 * shown beside it. GroupTitle, Clean and Editors prepare a row's texts and widgets, and
 * vxEditFormCaptions decides which editor gets which text. Layout rows come first and the
 * remaining buttons last, and the first caption found for a field stays.
 */
#include "app/core/forms/form_captions.h"

#include "platform/ui/field_binder.h"

#include <QAbstractButton>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>

namespace vx {

namespace {

QString FieldOf(const QWidget* w) { return w ? w->property(ui::kDataFieldProperty).toString().toLower() : QString(); }

// The editors a form row holds: the widget itself or the widgets of its layout.
QList<QWidget*> Editors(QLayoutItem* item) {
    // Recursion keeps the item order of nested layouts, which the splitting of captions relies on.
    // Spacers add nothing, and a container widget counts as itself without its children being
    // visited.
    QList<QWidget*> out;
    if (!item) {
        return out;
    }
    if (QWidget* w = item->widget()) {
        out << w;
    } else if (QLayout* l = item->layout()) {
        for (int i = 0; i < l->count(); ++i) {
            out << Editors(l->itemAt(i));
        }
    }
    return out;
}

QString GroupTitle(const QFormLayout& form) {
    // The nearest enclosing group box wins; without one the title is empty and captions stay as
    // they are.
    for (QWidget* w = form.parentWidget(); w; w = w->parentWidget()) {
        if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
            return group->title();
        }
    }
    return {};
}

QString Clean(QString text) {
    // Trimmed again after the colon goes, so "&Precio :" becomes "Precio".
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    if (text.endsWith(QLatin1Char(':'))) {
        text.chop(1);
    }
    return text.trimmed();
}

}  // namespace

QHash<QString, QString> vxEditFormCaptions(const QWidget& form) {
    QHash<QString, QString> captions;
    for (const QFormLayout* layout : form.findChildren<QFormLayout*>()) {
        const QString group = GroupTitle(*layout);
        for (int row = 0; row < layout->rowCount(); ++row) {
            const auto* label = qobject_cast<const QLabel*>(layout->itemAt(row, QFormLayout::LabelRole)
                                                                ? layout->itemAt(row, QFormLayout::LabelRole)->widget()
                                                                : nullptr);
            QString caption = label ? Clean(label->text()) : QString();
            // "Precio" is shorter than "Precio de compra" and starts it, so the group title is
            // taken; an equal text fails the size test and keeps the label's own spelling.
            if (!caption.isEmpty() && !group.isEmpty() && caption.size() < group.size() &&
                group.startsWith(caption, Qt::CaseInsensitive)) {
                caption = group;
            }
            const QList<QWidget*> editors =
                Editors(layout->itemAt(row, label ? QFormLayout::FieldRole : QFormLayout::SpanningRole));
            // "F. de pago / Día": one part for each editor of the row, in order.
            int fields = 0;
            for (QWidget* e : editors) {
                fields += FieldOf(e).isEmpty() || qobject_cast<const QAbstractButton*>(e) ? 0 : 1;
            }
            const QStringList parts = caption.split(QStringLiteral(" / "));
            // Two parts with two editors are handed out one by one; with a single editor the whole
            // "F. de pago / Día" goes to it.
            const bool split = parts.size() > 1 && parts.size() == fields;
            int index = 0;
            for (QWidget* e : editors) {
                const QString field = FieldOf(e);
                if (field.isEmpty()) {
                    continue;
                }
                QString text = caption;
                // A button with a text names itself and uses up no part of the row's caption.
                if (const auto* button = qobject_cast<const QAbstractButton*>(e); button && !button->text().isEmpty()) {
                    text = Clean(button->text());
                } else if (split) {
                    text = parts.at(index++).trimmed();
                } else if (index++ > 0) {
                    continue;  // further editors of a row with one caption: it names the first only
                }
                if (!text.isEmpty() && !captions.contains(field)) {
                    captions.insert(field, text);
                }
            }
        }
    }
    // Check boxes placed outside any form layout say their own name.
    for (const QAbstractButton* b : form.findChildren<QAbstractButton*>()) {
        const QString field = FieldOf(b);
        if (!field.isEmpty() && !b->text().isEmpty() && !captions.contains(field)) {
            captions.insert(field, Clean(b->text()));
        }
    }
    return captions;
}

}  // namespace vx
