/*
 * Opens files and addresses, starts other programs and sets up the icon theme. Callers reach the
 * system through Desktop(), which answers the service installed with SetDesktopServices or else a
 * Qt one, so StartFirstProgram follows a replacement too. The icon functions work on Qt's global
 * theme settings instead: UseIconTheme has to run before ThemeIcon can find icons in the folders
 * it adds.
 */
#include "platform/ui/desktop.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace vx::ui {

namespace {

DesktopServices*& Current() {
    static DesktopServices* current = nullptr;
    return current;
}

QStringList IconFolders() {
    QStringList folders;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset or relative XDG_DATA_HOME is not used; the folder under the home directory takes
    // its place.
    if (!QDir::isAbsolutePath(home)) {
        home = QDir::homePath() + QStringLiteral("/.local/share");
    }
    folders << home + QStringLiteral("/icons");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) {
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    }
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir)) {
            // With XDG_DATA_DIRS set to "/opt/share/:rel" this adds /opt/share/icons and skips
            // rel.
            folders << QDir::cleanPath(dir) + QStringLiteral("/icons");
        }
    }
    return folders;
}

}  // namespace

bool QtDesktopServices::OpenUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

// False means nothing was started and failed will not be called. After true, an xdg-open that ends
// badly is reported later through failed, from the event loop.
bool QtDesktopServices::OpenUrl(const QUrl& url, std::function<void()> failed) {
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (launcher.isEmpty()) {
        return QDesktopServices::openUrl(url);
    }
    // Started detached, xdg-open reports nothing: it finds no viewer and ends with an error nobody
    // sees. Run as a child it tells by its exit code. The viewer it starts may outlive the program,
    // so the process is never killed: it has no parent and is released when it ends.
    auto* process = new QProcess;
    process->setProgram(launcher);
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, failed](int exitCode, QProcess::ExitStatus status) {
                         // Not deleted at once, because the process is still emitting the signal
                         // that runs this code.
                         process->deleteLater();
                         if ((status != QProcess::NormalExit || exitCode != 0) && failed) {
                             failed();
                         }
                     });
    process->start();
    if (!process->waitForStarted(5000)) {
        // Without a start, finished will not arrive to release the process.
        delete process;
        return false;
    }
    return true;
}

QString QtDesktopServices::FindProgram(const QString& name) { return QStandardPaths::findExecutable(name); }

bool QtDesktopServices::StartProgram(const QString& path, const QStringList& arguments) {
    return QProcess::startDetached(path, arguments);
}

DesktopServices& Desktop() {
    static QtDesktopServices qt;
    DesktopServices* current = Current();
    return current ? *current : qt;
}

DesktopServices* SetDesktopServices(DesktopServices* services) {
    DesktopServices* previous = Current();
    Current() = services;
    return previous;
}

QString StartFirstProgram(const QStringList& candidates) {
    DesktopServices& desktop = Desktop();
    for (const QString& name : candidates) {
        const QString path = desktop.FindProgram(name);
        if (!path.isEmpty()) {
            // The search ends at the first program found, even if it fails to start.
            return desktop.StartProgram(path, {}) ? name : QString();
        }
    }
    return {};
}

bool UseIconTheme(const QString& name) {
    QStringList paths = QIcon::themeSearchPaths();
    bool found = false;
    for (const QString& folder : IconFolders()) {
        if (!paths.contains(folder)) {
            paths << folder;
        }
        // A theme counts as installed when its folder holds an index.theme. The loop still runs to
        // the end, so that every folder joins the search path.
        found = found || QFileInfo::exists(folder + QLatin1Char('/') + name + QStringLiteral("/index.theme"));
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
    // The folders stay added when the theme is missing, but the current theme name is then left
    // alone.
    if (found) {
        QIcon::setThemeName(name);
    }
    return found;
}

QIcon ThemeIcon(const QString& name, const QIcon& fallback) {
    return QIcon::hasThemeIcon(name) ? QIcon::fromTheme(name) : fallback;
}

}  // namespace vx::ui
