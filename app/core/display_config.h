// Display formats of amounts and percentages built from the configuration, and how windows take
// them: a widget or column whose display format is a placeholder ("vxMoney", "vxMoneyTotal",
// "vxPercent2d") receives the real pattern. Patterns follow FormatFloat (platform/rtl/format.h):
// Spanish separators whatever the machine's locale, "%" a literal, an empty third section showing
// zero as nothing.
#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace vx {

class DataSet;

// The dynamic property a widget or grid column carries its display format in.
inline constexpr const char* kDisplayFormatProperty = "DisplayFormat";
// The date format of grids and calendar edits (FormatDateTime: "mm" is the month).
inline constexpr const char* kDateDisplayFormat = "dd/mm/yyyy";

struct DisplayFormats {
    QString sMoneyFormat;
    QString sMoneyTotalFormat;
    QString sPercent2d;
};

// "#,##0." + decimals zeros + " " + currency + ";;\"\"" ("#,##0 €;;\"\"" without decimals); decimals
// below 0 count as 0, above kMaxShownDecimals as kMaxShownDecimals.
inline constexpr int kMaxShownDecimals = 15;
QString vxMoneyDisplayFormat(int decimals, const QString& currency);
// "#0.## %;;\"\"".
QString vxPercentDisplayFormat();
// The formats for DecimalesMoneda and DecimalesTotalMoneda with the program's currency symbol.
DisplayFormats vxBuildDisplayFormats(int decimalesMoneda, int decimalesTotalMoneda);

// The pattern a placeholder stands for; any other format unchanged.
QString vxResolveDisplayFormat(const QString& format, const DisplayFormats& formats);
// value shown through a pattern (FormatFloat with the program's settings).
QString vxFormatDisplay(const QString& format, double value);

// Replaces the placeholder formats of ParentControl and every widget below it that carries
// kDisplayFormatProperty; calendar edits (QDateEdit) show dd/mm/yyyy; table grids get a light grey
// title row. A key pressed in a grid, check box, combo, spin or date edit or line edit goes first to
// ParentControl's own key handler (keyPressEvent); a key it accepts goes no further.
void SetMainConfig(QWidget* ParentControl, const DisplayFormats& formats);
// The same for the fields of a dataset shown in a grid; date and date-time fields with another
// format show as dd/mm/yyyy.
void SetMainConfig(DataSet& dataSet, const DisplayFormats& formats);

// A colour as the configuration stores it (red in the lowest byte, then green, then blue), opaque.
QColor vxStoredColor(qint64 stored);

// The header of a list form, found by the names its components carry.
struct ListHeaderWidgets {
    QLabel* UniImageLogo = nullptr;   // logo, as wide as its picture
    QWidget* ImageFondo = nullptr;    // rectangle behind the header, a gradient
    QWidget* UniPanelLogo = nullptr;  // the header panel, ImagenFondoHeight high
    QLabel* LabelInfo = nullptr;      // caption: font and position from the configuration
    static ListHeaderWidgets Find(QWidget* form);
    bool Empty() const { return !UniImageLogo && !ImageFondo && !UniPanelLogo && !LabelInfo; }
};

// Applies the configured header look (ImagenCabecera, ColorCabeceraA/B, ImagenFondoHeight,
// FuenteCabecera*) from the configuration record; columns it lacks or that are null change nothing.
void vxSetListHeader(const ListHeaderWidgets& header, const DataSet& configuration);

// The screen's scale factor: 1 on normal screens, 2 on high-density ones; 1 without a screen.
double GetScreenScale();

}  // namespace vx
