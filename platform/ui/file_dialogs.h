// Where the file choosers start, and the Spanish texts of Qt's own dialogs.
#pragma once

#include <QString>

class QFileDialog;

namespace vx::ui {

// The folder a chooser opens in: that of the last file chosen since the program started, else the
// user's documents folder, else the home folder.
QString FileDialogFolder();
// Where a chooser starts for what its caller proposes: an absolute path as it is, a bare file name
// (or a relative path, or nothing) inside FileDialogFolder().
QString FileDialogStart(const QString& proposed);
// Keeps the folder of a chosen file for the next chooser; an empty path (cancelled) keeps nothing.
void RememberFileDialogChoice(const QString& chosen);
// Forgets the last folder (tests).
void ResetFileDialogFolder();

// Loads Qt's own Spanish translations (the file choosers' "Ver en", "Guardar", "Cancelar", the
// standard buttons) into the application; false when they are not installed.
bool InstallQtSpanishTranslations();

}  // namespace vx::ui
