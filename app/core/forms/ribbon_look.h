// How the ribbon of the main window looks: the picture of every button from the program's icon
// theme, captions laid out so that a row of buttons lines up.
#pragma once

#include <QIcon>
#include <QString>

namespace vx {

// The icon theme the program ships with (a Debian package it depends on).
extern const char* const kRibbonIconTheme;
// Buttons draw their pictures at this size; the theme's vector icons stay sharp on high-density screens.
constexpr int kRibbonIconSize = 32;

// The theme's icon name for a ribbon button, by the button's name; empty for a button without one.
QString RibbonIconName(const QString& buttonName);
// The button's icon from the theme, or fallback when the theme lacks it.
QIcon RibbonIcon(const QString& buttonName, const QIcon& fallback);

// A caption on exactly two lines: a long one is broken at the blank nearest its middle, a short one
// gets an empty second line, so every caption of a row starts and ends at the same height.
QString RibbonButtonText(const QString& caption);

}  // namespace vx
