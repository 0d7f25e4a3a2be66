// The program's file choosers as the user meets them: Qt's own dialog, in Spanish, starting in the
// user's documents folder and then in the folder of the last file chosen.
#include "platform/ui/dialog_service.h"
#include "platform/ui/file_dialogs.h"
#include "ui_test_app.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace vx::ui {
namespace {

// HOME and the XDG configuration folder moved into a scratch folder for the scope.
class ScopedHome {
public:
    explicit ScopedHome(const QString& home)
        : home_(qgetenv("HOME")),
          config_(qgetenv("XDG_CONFIG_HOME")),
          hadConfig_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    }
    ~ScopedHome() {
        qputenv("HOME", home_);
        if (hadConfig_) {
            qputenv("XDG_CONFIG_HOME", config_);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
    }

private:
    QByteArray home_, config_;
    bool hadConfig_;
};

struct SeenDialog {
    QString folder;
    QString lookIn;
    QStringList buttons;
};

// Runs one chooser of the Qt service; when it shows, what it shows is kept and answer decides (a
// file name accepts it, nothing cancels).
SeenDialog RunChooser(const std::function<QString()>& open, const QString& answer, QString* chosen,
                      const QString& picture) {
    SeenDialog seen;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no file chooser open";
            return;
        }
        seen.folder = dialog->directory().absolutePath();
        if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"))) {
            seen.lookIn = label->text();
        }
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
            if (!b->text().isEmpty()) {
                seen.buttons << b->text();
            }
        }
        const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
        if (!folder.isEmpty() && !picture.isEmpty()) {
            dialog->grab().save(QDir(folder).filePath(picture));
        }
        if (answer.isEmpty()) {
            dialog->reject();
        } else {
            dialog->selectFile(answer);
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog keeps its override protected
        }
    });
    *chosen = open();
    return seen;
}

class FileChooserTest : public test::UiTest {};

TEST_F(FileChooserTest, SpeakSpanishAndStartInTheDocumentsThenTheLastFolder) {
    QTemporaryDir home;
    const ScopedHome scope(home.path());
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Documents")));
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("copias")));
    const QString documents = QDir(home.path()).filePath(QStringLiteral("Documents"));
    ResetFileDialogFolder();
    ASSERT_TRUE(InstallQtSpanishTranslations());
    QtDialogService qt;
    QString chosen;

    // A proposed bare name starts in the documents folder, never in the working folder.
    SeenDialog seen = RunChooser(
        [&] {
            return qt.SaveFileName(QStringLiteral("Crear copia de seguridad"), QStringLiteral("05-03-2019.db"),
                                   QStringLiteral("Archivos DB (.db)|*.db"));
        },
        QDir(home.path()).filePath(QStringLiteral("copias/lunes.db")), &chosen, QStringLiteral("dialogo-guardar.png"));
    EXPECT_EQ(seen.folder, documents);
    EXPECT_EQ(chosen, QDir(home.path()).filePath(QStringLiteral("copias/lunes.db")));
    EXPECT_EQ(seen.lookIn, QStringLiteral("Ver en:"));
    for (const char* english : {"&Save", "Save", "&Cancel", "Cancel", "&Open", "Open"}) {
        EXPECT_FALSE(seen.buttons.contains(QLatin1String(english)))
            << english << ": " << seen.buttons.join(' ').toStdString();
    }
    EXPECT_TRUE(seen.buttons.contains(QStringLiteral("&Guardar"))) << seen.buttons.join(' ').toStdString();
    EXPECT_TRUE(seen.buttons.contains(QStringLiteral("Cancelar"))) << seen.buttons.join(' ').toStdString();

    // The next chooser, an open one with no folder given, starts where the last file was chosen;
    // a cancel there changes nothing.
    seen = RunChooser(
        [&] { return qt.OpenFileName(QStringLiteral("Restaurar copia de seguridad"), QString(), QString()); },
        QString(), &chosen, QStringLiteral("dialogo-abrir.png"));
    EXPECT_EQ(seen.folder, QDir(home.path()).filePath(QStringLiteral("copias")));
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_TRUE(seen.buttons.contains(QStringLiteral("&Abrir"))) << seen.buttons.join(' ').toStdString();
    EXPECT_EQ(FileDialogFolder(), QDir(home.path()).filePath(QStringLiteral("copias")));

    // A folder given by the caller is kept as it is.
    seen = RunChooser([&] { return qt.OpenFileName(QStringLiteral("Abrir"), home.path(), QString()); }, QString(),
                      &chosen, QString());
    EXPECT_EQ(seen.folder, home.path());
    ResetFileDialogFolder();
}

TEST(FileDialogStart, ProposalsAndTheFolderTheyStartIn) {
    QTemporaryDir home;
    const ScopedHome scope(home.path());
    ResetFileDialogFolder();
    // Without a documents folder, the home folder.
    EXPECT_EQ(FileDialogFolder(), QDir::homePath());
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Documents")));
    const QString documents = QDir(home.path()).filePath(QStringLiteral("Documents"));
    EXPECT_EQ(FileDialogStart(QString()), documents);
    EXPECT_EQ(FileDialogStart(QStringLiteral("exp")), documents + QStringLiteral("/exp"));
    EXPECT_EQ(FileDialogStart(QStringLiteral("/tmp/a.pdf")), QStringLiteral("/tmp/a.pdf"));
    RememberFileDialogChoice(QString());  // a cancelled chooser
    EXPECT_EQ(FileDialogFolder(), documents);
    RememberFileDialogChoice(home.path() + QStringLiteral("/x.pdf"));
    EXPECT_EQ(FileDialogStart(QStringLiteral("mensaje.html")), home.path() + QStringLiteral("/mensaje.html"));
    // A remembered folder that has gone since falls back to the documents.
    QTemporaryDir gone;
    RememberFileDialogChoice(gone.path() + QStringLiteral("/y.pdf"));
    gone.remove();
    EXPECT_EQ(FileDialogFolder(), documents);
    ResetFileDialogFolder();
}

}  // namespace
}  // namespace vx::ui
