/*
 * Chooses the folder a file chooser starts in and loads Qt's Spanish catalogue. The last folder is
 * a single static string shared by the whole process: RememberFileDialogChoice sets it,
 * FileDialogFolder reads it, and nothing stores it between runs.
 */
#include "platform/ui/file_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTranslator>

namespace vx::ui {

namespace {

QString& LastFolder() {
    static QString folder;
    return folder;
}

}  // namespace

QString FileDialogFolder() {
    // The folder may have been deleted or unmounted since it was remembered, so it is tested on
    // each call; the string is kept and counts again if the folder returns.
    if (!LastFolder().isEmpty() && QFileInfo(LastFolder()).isDir()) {
        return LastFolder();
    }
    // The program's own start-up folder says nothing to the user; the documents folder does.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) {
        return documents;
    }
    return QDir::homePath();
}

QString FileDialogStart(const QString& proposed) {
    if (QDir::isAbsolutePath(proposed)) {
        return proposed;
    }
    const QString folder = FileDialogFolder();
    return proposed.isEmpty() ? folder : QDir(folder).filePath(proposed);
}

void RememberFileDialogChoice(const QString& chosen) {
    if (!chosen.isEmpty()) {
        // Drops the last path component: "/data/in/a.csv" leaves "/data/in".
        LastFolder() = QFileInfo(chosen).absolutePath();
    }
}

void ResetFileDialogFolder() { LastFolder().clear(); }

bool InstallQtSpanishTranslations() {
    if (!QCoreApplication::instance()) {
        return false;
    }
    // "qt_es" gathers the Spanish catalogues of every Qt module the program uses (qtbase among them).
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The application owns the translator, which must outlive this call; only a failed load
    // deletes it here.
    if (!translator->load(QStringLiteral("qt_es"), folder) && !translator->load(QStringLiteral("qtbase_es"), folder)) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace vx::ui
