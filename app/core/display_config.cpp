/*
 * Applies the configured look and key handling to windows, data fields and list headers. Decimal
 * counts become number patterns, and both SetMainConfig overloads put those patterns in place of
 * symbolic names such as vxMoney, on widget properties or on dataset fields. The widget overload
 * also gives the window one key router, shared by its input controls. A replaced name is gone, so
 * configuring again with other formats leaves the earlier pattern in place. List headers are
 * filled from the configuration dataset, where a missing value keeps what the window already has.
 */
#include "app/core/display_config.h"

#include "app/core/utilities.h"
#include "platform/data/dataset.h"
#include "platform/rtl/format.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QTableView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLinearGradient>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace vx {

namespace {

// Two semicolons and an empty quoted text: negatives use the positive pattern with a minus sign,
// zero shows as nothing.
constexpr QLatin1StringView kSectionSuffix(";;\"\"");

// Gives the window's key handler (its keyPressEvent) the first look at a key pressed in one of its
// controls; a key the window accepts goes no further.
class KeyDownRouter : public QObject {
public:
    // The window is the parent, so Qt deletes the router with it. The object name is how
    // SetMainConfig finds an existing router and how the event filter recognizes a nested window
    // that has its own.
    explicit KeyDownRouter(QWidget* form) : QObject(form), form_(form) {
        setObjectName(QStringLiteral("vxKeyDownRouter"));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || watched == form_) {
            return false;
        }
        // A window nested in this one and configured itself handles its own controls' keys.
        for (QObject* p = watched->parent(); p && p != form_; p = p->parent()) {
            // A router is a direct child of the window it serves, so finding one directly under p
            // shows that p was configured itself. A deeper search would also match routers of
            // windows further down and skip keys that belong to this one.
            if (p->findChild<QObject*>(objectName(), Qt::FindDirectChildrenOnly)) {
                return false;
            }
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        // Tab is the focus chain's: the window would move the focus and leave the copy unaccepted,
        // and the control would then move it a second time.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            return false;
        }
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                       static_cast<ushort>(key->count()));
        // A new event starts out accepted. Without this, a handler that leaves the flag untouched
        // would seem to have used the key, and the control would never receive it.
        copy.ignore();
        // Straight to the window's handler: an ignored copy must not travel on to its parents.
        static_cast<QObject*>(form_)->event(&copy);
        // True stops the original event before the control sees it; false lets the control handle
        // it as usual.
        return copy.isAccepted();
    }

private:
    QWidget* form_;
};

// Date editors are covered as spin boxes. Other controls, such as buttons or multi-line editors,
// keep Qt's usual order, in which the control sees the key first.
bool TakesFormKeys(QObject* o) {
    return qobject_cast<QAbstractItemView*>(o) || qobject_cast<QCheckBox*>(o) || qobject_cast<QComboBox*>(o) ||
           qobject_cast<QAbstractSpinBox*>(o) || qobject_cast<QLineEdit*>(o);
}

}  // namespace

// With 2 decimals and the currency € the result is #,##0.00 €;;"" and with 0 decimals #,##0 €;;"".
// A negative count adds no decimals either.
QString vxMoneyDisplayFormat(int decimals, const QString& currency) {
    QString f = QStringLiteral("#,##0");
    // A double holds no more decimals than these: a configuration from elsewhere saying two billion
    // made a format of two billion zeros (4 GB) at start-up.
    decimals = std::min(decimals, kMaxShownDecimals);
    if (decimals > 0) {
        f += QLatin1Char('.') + QString(decimals, QLatin1Char('0'));
    }
    return f + QLatin1Char(' ') + currency + kSectionSuffix;
}

QString vxPercentDisplayFormat() { return QStringLiteral("#0.## %") + kSectionSuffix; }

DisplayFormats vxBuildDisplayFormats(int decimalesMoneda, int decimalesTotalMoneda) {
    // The currency sign is copied into the patterns here, so a later change of the format settings
    // needs a new call.
    const QString currency = rtl::DefaultFormatSettings().CurrencyString;
    return {vxMoneyDisplayFormat(decimalesMoneda, currency), vxMoneyDisplayFormat(decimalesTotalMoneda, currency),
            vxPercentDisplayFormat()};
}

// Names match exactly, including case. Other text, such as an empty format or an already resolved
// pattern, comes back unchanged, so resolving twice does no harm.
QString vxResolveDisplayFormat(const QString& format, const DisplayFormats& formats) {
    if (format == QLatin1String("vxMoney")) {
        return formats.sMoneyFormat;
    }
    if (format == QLatin1String("vxMoneyTotal")) {
        return formats.sMoneyTotalFormat;
    }
    if (format == QLatin1String("vxPercent2d")) {
        return formats.sPercent2d;
    }
    return format;
}

QString vxFormatDisplay(const QString& format, double value) { return rtl::FormatFloat(format, value); }

void SetMainConfig(QWidget* ParentControl, const DisplayFormats& formats) {
    if (!ParentControl) {
        return;
    }
    // The window is added by hand because findChildren lists only descendants, and the window may
    // carry a display format too.
    QList<QObject*> targets{ParentControl};
    targets += ParentControl->findChildren<QObject*>();
    // An existing router is reused, so configuring a window again does not add a second one that
    // would offer each key twice. The class has no Q_OBJECT macro, hence dynamic_cast instead of
    // qobject_cast.
    auto* router = dynamic_cast<KeyDownRouter*>(
        ParentControl->findChild<QObject*>(QStringLiteral("vxKeyDownRouter"), Qt::FindDirectChildrenOnly));
    if (!router) {
        router = new KeyDownRouter(ParentControl);
    }
    for (QObject* o : targets) {
        if (o != ParentControl && TakesFormKeys(o)) {
            o->removeEventFilter(router);  // once, however often the window is configured
            o->installEventFilter(router);
        }
        if (auto* grid = qobject_cast<QAbstractItemView*>(o)) {
            // Only table views have a horizontalHeader(); lists and trees pass through unstyled.
            if (auto* table = qobject_cast<QTableView*>(grid)) {
                table->horizontalHeader()->setStyleSheet(
                    QStringLiteral("QHeaderView::section { background-color: rgb(245, 245, 245); }"));
            }
        }
        if (auto* calendar = qobject_cast<QDateEdit*>(o)) {
            calendar->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));  // Qt's spelling of dd/mm/yyyy
        }
        // An object without this property gives an invalid variant and is left alone, while an
        // empty text is valid and goes on to be resolved.
        const QVariant v = o->property(kDisplayFormatProperty);
        if (!v.isValid()) {
            continue;
        }
        const QString resolved = vxResolveDisplayFormat(v.toString(), formats);
        if (resolved != v.toString()) {
            o->setProperty(kDisplayFormatProperty, resolved);
        }
    }
}

void SetMainConfig(DataSet& dataSet, const DisplayFormats& formats) {
    for (int i = 0; i < dataSet.FieldCount(); ++i) {
        Field* f = dataSet.Fields(i);
        const QString resolved = vxResolveDisplayFormat(f->DisplayFormat, formats);
        if (resolved != f->DisplayFormat) {
            f->DisplayFormat = resolved;
        } else if (f->DataType() == FieldType::Date || f->DataType() == FieldType::DateTime) {
            // Reached when the format was not a symbolic name, so a date field's own pattern is
            // replaced as well.
            f->DisplayFormat = QLatin1String(kDateDisplayFormat);
        }
    }
}

// The lowest byte is red, then green, then blue: 255 is pure red and 16711680 (0xFF0000) pure
// blue. Bits above the lower 24 are ignored, so -1 gives white.
QColor vxStoredColor(qint64 stored) {
    const auto v = static_cast<quint32>(stored);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

// A control that is absent, or has the name but another type, is left null, and vxSetListHeader
// skips it.
ListHeaderWidgets ListHeaderWidgets::Find(QWidget* form) {
    ListHeaderWidgets h;
    if (form) {
        h.UniImageLogo = form->findChild<QLabel*>(QStringLiteral("UniImageLogo"));
        h.ImageFondo = form->findChild<QWidget*>(QStringLiteral("ImageFondo"));
        h.UniPanelLogo = form->findChild<QWidget*>(QStringLiteral("UniPanelLogo"));
        h.LabelInfo = form->findChild<QLabel*>(QStringLiteral("LabelInfo"));
    }
    return h;
}

void vxSetListHeader(const ListHeaderWidgets& header, const DataSet& configuration) {
    // A closed dataset, a missing column and a NULL value all give nullptr, so each setting below
    // has a single test for "not configured".
    auto field = [&](const char* name) -> const Field* {
        const Field* f = configuration.Active() ? configuration.FindField(QLatin1String(name)) : nullptr;
        return f && !f->IsNull() ? f : nullptr;
    };
    if (header.UniImageLogo) {
        if (const Field* f = field("ImagenCabecera")) {
            vxBlob2Canvas(*f, header.UniImageLogo);
            // The width is taken from the label's pixmap, so the image has to be drawn into the
            // label first.
            header.UniImageLogo->setFixedWidth(header.UniImageLogo->pixmap().width());
        }
    }
    if (header.ImageFondo) {
        const Field* a = field("ColorCabeceraA");
        const Field* b = field("ColorCabeceraB");
        if (a || b) {
            QLinearGradient gradient(0, 0, 0, 1);
            // Coordinates from 0 to 1 now span the painted area, so the gradient runs from top to
            // bottom at whatever height the control has. When just one colour is stored, both ends
            // use it and the fill is flat.
            gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
            gradient.setColorAt(0, vxStoredColor(a ? a->AsInteger() : b->AsInteger()));
            gradient.setColorAt(1, vxStoredColor(b ? b->AsInteger() : a->AsInteger()));
            QPalette palette = header.ImageFondo->palette();
            palette.setBrush(QPalette::Window, QBrush(gradient));
            header.ImageFondo->setPalette(palette);
            // A child widget does not paint its Window brush by itself; without this the gradient
            // would stay invisible.
            header.ImageFondo->setAutoFillBackground(true);
        }
    }
    if (header.UniPanelLogo) {
        if (const Field* f = field("ImagenFondoHeight")) {
            // A stored 0 is applied too and collapses the panel; only a missing value keeps the
            // designed height.
            header.UniPanelLogo->setFixedHeight(static_cast<int>(f->AsInteger()));
        }
    }
    if (QLabel* caption = header.LabelInfo) {
        QFont font = caption->font();
        if (const Field* f = field("FuenteCabeceraName")) {
            font.setFamily(f->AsString());
        }
        // Qt rejects point sizes of zero or less, so such a value keeps the current size.
        if (const Field* f = field("FuenteCabeceraSize"); f && f->AsInteger() > 0) {
            font.setPointSize(static_cast<int>(f->AsInteger()));
        }
        if (const Field* f = field("FuenteCabeceraBold")) {
            font.setBold(f->AsInteger() != 0);
        }
        caption->setFont(font);
        // Inside a layout the layout sets the size. The tests run in this order because each
        // pointer must be known to exist before the next one is reached through it.
        if (!caption->parentWidget() || !caption->parentWidget()->layout() ||
            caption->parentWidget()->layout()->indexOf(caption) < 0) {
            caption->adjustSize();  // placed freely: its size follows the new font
        }
        if (const Field* f = field("FuenteCabeceraColor")) {
            QPalette palette = caption->palette();
            palette.setColor(QPalette::WindowText, vxStoredColor(f->AsInteger()));
            caption->setPalette(palette);
        }
        const Field* left = field("FuenteCabeceraLeft");
        const Field* top = field("FuenteCabeceraTop");
        if (left || top) {
            // A missing coordinate keeps its current value: with only Left stored as 40, the label
            // moves to x 40 and stays at its y.
            caption->move(left ? static_cast<int>(left->AsInteger()) : caption->x(),
                          top ? static_cast<int>(top->AsInteger()) : caption->y());
        }
    }
}

// The ratio is that of the primary screen, whichever screen a window is on. Without a GUI
// application or a screen it is 1.0, so callers can multiply by it unconditionally.
double GetScreenScale() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return 1.0;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

}  // namespace vx
