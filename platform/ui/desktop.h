// The desktop around the program: opening files and addresses with their default application,
// starting other programs, and the icon theme the windows draw their pictures from.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace vx::ui {

class DesktopServices {
public:
    virtual ~DesktopServices() = default;
    // Hands a file or address to the desktop's default application (xdg-open on a Linux desktop);
    // false when nothing could be started for it.
    virtual bool OpenUrl(const QUrl& url) = 0;
    // The same, and failed is called later should the launcher end without having opened it (it
    // starts, finds no application and fails on its own). Without such a launcher, as OpenUrl.
    virtual bool OpenUrl(const QUrl& url, std::function<void()> failed) {
        (void)failed;
        return OpenUrl(url);
    }
    // The full path of an executable found on PATH, empty when there is none.
    virtual QString FindProgram(const QString& name) = 0;
    // Starts a program on its own, with its arguments as a list (never through a shell); false when
    // it could not be started.
    virtual bool StartProgram(const QString& path, const QStringList& arguments) = 0;
};

// Qt's desktop services and QProcess; with xdg-open on PATH the two-argument OpenUrl runs it itself
// and watches how it ends.
class QtDesktopServices : public DesktopServices {
public:
    bool OpenUrl(const QUrl& url) override;
    bool OpenUrl(const QUrl& url, std::function<void()> failed) override;
    QString FindProgram(const QString& name) override;
    bool StartProgram(const QString& path, const QStringList& arguments) override;
};

// The services in use; tests install a stand-in (nullptr restores Qt's). Answers the previous one,
// which the caller keeps owning.
DesktopServices& Desktop();
DesktopServices* SetDesktopServices(DesktopServices* services);

// Starts the first of candidates found on PATH, without arguments; answers its name, empty when none
// was found or the one found could not be started.
QString StartFirstProgram(const QStringList& candidates);

// Makes the named icon theme the program's, wherever the platform plugin looks for themes: the
// folders "icons" of $XDG_DATA_HOME and $XDG_DATA_DIRS are added to the search path (a plugin without
// desktop integration knows none of them), "hicolor" is the fallback. False when no such theme is
// installed; the icons then come from the fallbacks their callers give.
bool UseIconTheme(const QString& name);
// The theme's icon of that name, or fallback when the theme has none.
QIcon ThemeIcon(const QString& name, const QIcon& fallback = {});

}  // namespace vx::ui
