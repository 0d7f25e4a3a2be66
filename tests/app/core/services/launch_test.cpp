// Files, addresses and other programs reach the desktop through its services; what cannot be
// opened is told to the user instead of vanishing.
#include "app/core/dialogs.h"
#include "app/core/utilities.h"
#include "platform/ui/desktop.h"
#include "services_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

namespace vx {
namespace {

// A desktop that records what it is asked and answers as told.
class StandInDesktop : public ui::DesktopServices {
public:
    bool OpenUrl(const QUrl& url) override {
        opened << url;
        return canOpen;
    }
    QString FindProgram(const QString& name) override {
        looked << name;
        return installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
    }
    bool StartProgram(const QString& path, const QStringList& arguments) override {
        started << path;
        EXPECT_TRUE(arguments.isEmpty());
        return true;
    }
    bool canOpen = true;
    QStringList installed;
    QList<QUrl> opened;
    QStringList looked, started;
};

class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousDesktop = ui::SetDesktopServices(&desktop);
        previousHandler = SetMessageBoxHandler([this](MsgKind, const QString&, const QString& text) {
            messages << text;
            return mrOk;
        });
        ASSERT_TRUE(dir.isValid());
        pdf = dir.filePath(QStringLiteral("Ayuda 2019; rm -rf ~.pdf"));
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4");
    }
    void TearDown() override {
        ui::SetDesktopServices(previousDesktop);
        SetMessageBoxHandler(previousHandler);
    }

    StandInDesktop desktop;
    ui::DesktopServices* previousDesktop = nullptr;
    MessageBoxHandler previousHandler;
    QStringList messages;
    QTemporaryDir dir;
    QString pdf;
};

TEST_F(LaunchTest, FilesAndAddressesGoToTheDesktopAsTheyAre) {
    EXPECT_TRUE(OpenShellFile(pdf));
    EXPECT_TRUE(OpenShellFile(QStringLiteral("https://example.org/ayuda?tema=1&x=$(id)")));
    ASSERT_EQ(desktop.opened.size(), 2);
    EXPECT_EQ(desktop.opened[0].toLocalFile(), pdf);
    EXPECT_EQ(desktop.opened[1].toString(), QStringLiteral("https://example.org/ayuda?tema=1&x=$(id)"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(LaunchTest, WhatCannotBeOpenedIsToldInSpanish) {
    // A missing file never reaches the desktop.
    EXPECT_FALSE(OpenShellFile(dir.filePath(QStringLiteral("Ayuda.pdf"))));
    EXPECT_TRUE(desktop.opened.isEmpty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(
        QStringLiteral("No se encuentra el archivo «%1».").arg(dir.filePath(QStringLiteral("Ayuda.pdf")))))
        << messages[0].toStdString();

    // A desktop with nothing to open the file or address with.
    desktop.canOpen = false;
    EXPECT_FALSE(OpenShellFile(pdf));
    EXPECT_FALSE(OpenShellFile(QStringLiteral("https://soporte.example/remoto")));
    ASSERT_EQ(messages.size(), 3);
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("No se ha podido abrir «%1»: este escritorio no tiene ninguna "
                                                      "aplicación que lo abra.")
                                           .arg(pdf)))
        << messages[1].toStdString();
    EXPECT_TRUE(
        messages[2].startsWith(QStringLiteral("No se ha podido abrir la dirección «https://soporte.example/remoto»")))
        << messages[2].toStdString();
}

TEST_F(LaunchTest, TheFirstProgramFoundIsStarted) {
    desktop.installed = {QStringLiteral("galculator"), QStringLiteral("xcalc")};
    const QStringList calculators = {QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"),
                                     QStringLiteral("galculator"), QStringLiteral("xcalc")};
    EXPECT_TRUE(vxStartApplication(calculators, QStringLiteral("ninguna")));
    EXPECT_EQ(desktop.looked, calculators.mid(0, 3));
    EXPECT_EQ(desktop.started, QStringList{QStringLiteral("/usr/bin/galculator")});
    EXPECT_TRUE(messages.isEmpty());

    desktop.installed.clear();
    EXPECT_FALSE(vxStartApplication(calculators, QStringLiteral("No se ha encontrado ninguna calculadora.")));
    EXPECT_EQ(messages, QStringList{QStringLiteral("No se ha encontrado ninguna calculadora.")});
}

// PATH narrowed to one folder of stand-in programs for the scope.
class ScopedPath {
public:
    explicit ScopedPath(const QString& folder) : previous_(qgetenv("PATH")) {
        qputenv("PATH", QFile::encodeName(folder));
    }
    ~ScopedPath() { qputenv("PATH", previous_); }

private:
    QByteArray previous_;
};

// A stand-in launcher that keeps its arguments beside itself and ends with the given code.
void WriteLauncher(const QString& folder, int exitCode) {
    const QString file = folder + QStringLiteral("/xdg-open");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"%1/args\"\nexit %2\n")
                .arg(folder)
                .arg(exitCode)
                .toUtf8());
    f.close();
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                                                QFile::WriteUser | QFile::ExeUser));
}

// Without a launcher and without a desktop (the offscreen plugin has none) the real services refuse,
// and the user hears of it.
TEST_F(LaunchTest, WithoutADesktopTheUserIsTold) {
    test::EnsureQtApplication();
    ui::SetDesktopServices(nullptr);
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        GTEST_SKIP() << "a real desktop would open the file";
    }
    QTemporaryDir empty;
    const ScopedPath path(empty.path());
    EXPECT_FALSE(OpenShellFile(pdf));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("No se ha podido abrir «"))) << messages[0].toStdString();
}

// xdg-open starts, finds no viewer for the guide and fails: the same Spanish message, once it has
// ended; one that opens the file says nothing. The file reaches it as one argument, untouched.
TEST_F(LaunchTest, LauncherThatStartsAndFailsIsToldInSpanish) {
    test::EnsureQtApplication();
    ui::SetDesktopServices(nullptr);
    QTemporaryDir bin;
    const ScopedPath path(bin.path());
    // Up to ten seconds for the launcher to end and its end to be seen.
    auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
    };
    const QString args = bin.filePath(QStringLiteral("args"));
    for (const int exitCode : {0, 3, 4}) {
        SCOPED_TRACE(exitCode);
        messages.clear();
        QFile::remove(args);
        WriteLauncher(bin.path(), exitCode);
        EXPECT_TRUE(OpenShellFile(pdf));
        EXPECT_TRUE(messages.isEmpty());  // told when the launcher has ended, not before
        waitFor([&] { return QFileInfo(args).size() > 0 && (exitCode == 0 || !messages.isEmpty()); });
        QFile f(args);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QStringLiteral("1\n%1\n").arg(pdf).toUtf8());
        if (exitCode == 0) {
            // Give a late message the chance to show before saying there was none.
            for (int i = 0; i < 20; ++i) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                QThread::msleep(10);
            }
            EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
            continue;
        }
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(
            messages[0].startsWith(QStringLiteral("No se ha podido abrir «%1»: este escritorio no tiene ninguna "
                                                  "aplicación que lo abra.")
                                       .arg(pdf)))
            << messages[0].toStdString();
    }
}

}  // namespace
}  // namespace vx
