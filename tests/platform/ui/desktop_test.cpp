#include "platform/ui/desktop.h"
#include "ui_test_app.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace vx::ui {
namespace {

// A theme of one icon in a folder of XDG_DATA_DIRS is found, offscreen too, where the platform plugin
// itself knows no icon folders.
TEST(DesktopTest, IconThemeFromTheXdgDataFolders) {
    test::UiApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString theme = dir.filePath(QStringLiteral("icons/vx-prueba"));
    ASSERT_TRUE(QDir().mkpath(theme + QStringLiteral("/32x32/actions")));
    QFile index(theme + QStringLiteral("/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write(
        "[Icon Theme]\nName=vx-prueba\nDirectories=32x32/actions\n\n"
        "[32x32/actions]\nSize=32\nType=Fixed\n");
    index.close();
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(theme + QStringLiteral("/32x32/actions/vx-factura.png")));

    const QByteArray previousDirs = qgetenv("XDG_DATA_DIRS");
    const QString previousTheme = QIcon::themeName();
    // The entry names the data folder, not its icons subfolder; UseIconTheme has to add that part,
    // as the search path check below shows.
    qputenv("XDG_DATA_DIRS", (dir.path() + QStringLiteral(":/usr/share")).toUtf8());
    EXPECT_TRUE(UseIconTheme(QStringLiteral("vx-prueba")));
    EXPECT_EQ(QIcon::themeName(), QStringLiteral("vx-prueba"));
    EXPECT_TRUE(QIcon::themeSearchPaths().contains(dir.filePath(QStringLiteral("icons"))));
    const QIcon found = ThemeIcon(QStringLiteral("vx-factura"));
    ASSERT_FALSE(found.isNull());
    // The theme's one size is 32, the size asked for, so the centre pixel keeps the plain red of
    // the fill.
    EXPECT_EQ(found.pixmap(32, 32).toImage().pixelColor(16, 16), QColor(Qt::red));

    // An icon the theme lacks, or a theme that is not installed, leaves the caller's fallback.
    QPixmap green(16, 16);
    green.fill(Qt::green);
    EXPECT_EQ(ThemeIcon(QStringLiteral("vx-no-existe"), QIcon(green)).pixmap(16, 16).toImage().pixelColor(8, 8),
              QColor(Qt::green));
    EXPECT_FALSE(UseIconTheme(QStringLiteral("vx-no-instalado")));
    EXPECT_EQ(QIcon::themeName(), QStringLiteral("vx-prueba"));

    qputenv("XDG_DATA_DIRS", previousDirs);
    QIcon::setThemeName(previousTheme);
}

class Recording : public DesktopServices {
public:
    bool OpenUrl(const QUrl&) override { return false; }
    // Logs the name before answering, so asked holds misses as well and shows where a search
    // stopped.
    QString FindProgram(const QString& name) override {
        asked << name;
        return found.contains(name) ? QStringLiteral("/opt/") + name : QString();
    }
    bool StartProgram(const QString& path, const QStringList&) override {
        started << path;
        return starts;
    }
    QStringList found, asked, started;
    bool starts = true;
};

TEST(DesktopTest, FirstProgramFoundAndTheServicesInUse) {
    Recording stand;
    DesktopServices* previous = SetDesktopServices(&stand);
    EXPECT_EQ(&Desktop(), &stand);
    stand.found = {QStringLiteral("b"), QStringLiteral("c")};
    // "a" is not in found, "b" resolves to /opt/b and starts, so "c" is not asked for. The result
    // is the name from the list, not the path.
    EXPECT_EQ(StartFirstProgram({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}), QStringLiteral("b"));
    EXPECT_EQ(stand.asked, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(stand.started, QStringList{QStringLiteral("/opt/b")});
    // One that is there but does not start is not passed over for the next: the user hears of it.
    stand.starts = false;
    EXPECT_EQ(StartFirstProgram({QStringLiteral("b"), QStringLiteral("c")}), QString());
    EXPECT_EQ(StartFirstProgram({QStringLiteral("x")}), QString());
    SetDesktopServices(previous);
    EXPECT_NE(&Desktop(), &stand);
}

TEST(DesktopTest, QtServicesFindAndStartWithoutAShell) {
    QtDesktopServices qt;
    EXPECT_FALSE(qt.FindProgram(QStringLiteral("sh")).isEmpty());
    EXPECT_TRUE(qt.FindProgram(QStringLiteral("vx-no-such-program")).isEmpty());
    // A shell would read the semicolon as the start of a second command; here it is just one
    // argument, which true ignores.
    EXPECT_TRUE(qt.StartProgram(qt.FindProgram(QStringLiteral("true")), {QStringLiteral("; exit 1")}));
    EXPECT_FALSE(qt.StartProgram(QStringLiteral("/nonexistent/vx-program"), {}));
}

}  // namespace
}  // namespace vx::ui
