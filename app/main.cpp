// Entry sequence: splash, data module, main window, event loop.
#include "app/core/application.h"
#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/forms/form_list.h"
#include "app/core/form_splash.h"
#include "app/core/forms/main_form.h"
#include "app/core/maintenance/maintenance_actions.h"
#include "app/core/masterdata/register.h"
#include "app/core/mail/send_email.h"
#include "app/documents/batch/batch_windows.h"
#include "app/documents/conversion/conversion_services.h"
#include "app/documents/forms/document_kinds.h"
#include "app/documents/newsletters/form_mailings.h"
#include "app/documents/receipts/form_recibos.h"
#include "app/program_services.h"
#include "app/core/reports/form_informe.h"
#include "app/core/script_watch.h"
#include "platform/ui/file_dialogs.h"

#include <QDir>
#include <QLocale>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

// "--smoke-test" (or VX_SMOKE_TEST=1): start, show the main window, quit. Messages go to stderr and
// the exit code is 1 when start-up reported an error.
bool SmokeTestRequested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--smoke-test") {
            return true;
        }
    }
    return qEnvironmentVariableIntValue("VX_SMOKE_TEST") == 1;
}

// Without a platform named and without a display to connect to, the windowing plugin would abort.
bool HasGraphicalSession() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = SmokeTestRequested(argc, argv);
    if (!HasGraphicalSession()) {
        std::fprintf(stderr,
                     "talvoran: necesita una sesión gráfica (no hay DISPLAY ni WAYLAND_DISPLAY); "
                     "ábralo desde el escritorio.\n");
        return 2;
    }
    vx::TApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    // Qt's own dialogs (file choosers, standard buttons) speak Spanish like the rest of the program.
    vx::ui::InstallQtSpanishTranslations();

    int messages = 0;
    if (smoke) {
        // VX_SMOKE_MESSAGES=<folder> keeps a picture of every message box as message-<n>.png.
        const QString pictures = qEnvironmentVariable("VX_SMOKE_MESSAGES");
        vx::SetMessageBoxHandler([&messages, pictures](vx::MsgKind kind, const QString& title, const QString& text) {
            ++messages;
            std::fprintf(stderr, "%s: %s\n", title.toUtf8().constData(), text.toUtf8().constData());
            if (!pictures.isEmpty()) {
                vx::vxMessagePicture(kind, title, text)
                    .save(QDir(pictures).filePath(QStringLiteral("message-%1.png").arg(messages)));
            }
            return kind == vx::MsgKind::Confirmation ? vx::mrNo : vx::mrOk;
        });
    }

    auto splash = std::make_unique<vx::TFormSplash>();
    splash->show();
    app.processEvents();

    // List-form classes are known by name before the data module hands the names to the scripts.
    vx::RegisterFormListClasses();
    vx::RegisterMasterDataClasses();
    vx::RegisterDocumentFormClasses();
    vx::RegisterNewsletterClasses();
    vx::RegisterBatchWindows();
    vx::RegisterReceiptsWindow();
    vx::InstallReportWindows();
    // The rooms reach each other's windows only through the services installed here.
    vx::InstallProgramServices();
    vx::InstallConversionServices();
    vx::InstallMaintenanceActions();
    // A stored script that does not end can be stopped by the user.
    vx::InstallScriptStopWindow();

    // An error here must reach the user as a message, never end the program unannounced.
    vx::TDataModuleMain* dataModule = nullptr;
    try {
        dataModule = new vx::TDataModuleMain(&app);
    } catch (const std::exception& e) {
        vx::vxMessage(vx::MsgKind::Error, QStringLiteral("Se ha producido un error al iniciar el programa:\n\n") +
                                              vx::vxExceptionMessage(e));
    }
    // The scripts' and the main window's e-mail requests open the composer.
    vx::InstallMailServices();
    std::unique_ptr<vx::TMainForm> mainForm;
    try {
        mainForm = std::make_unique<vx::TMainForm>();
    } catch (const std::exception& e) {
        vx::vxShowException(e);
        return 1;
    }
    mainForm->show();
    splash.reset();

    if (smoke) {
        QObject::connect(mainForm.get(), &vx::TMainForm::Shown, mainForm.get(), [&] {
            std::fprintf(stderr, "talvoran: main window shown (%s)\n", mainForm->windowTitle().toUtf8().constData());
            // VX_SMOKE_SCREENSHOT=<file.png> keeps a picture of the window for a look without a screen.
            const QString shot = qEnvironmentVariable("VX_SMOKE_SCREENSHOT");
            if (!shot.isEmpty()) {
                mainForm->grab().save(shot);
            }
            mainForm->close();
        });
    }
    const int rc = app.exec();
    mainForm.reset();
    delete dataModule;
    if (smoke) {
        return messages == 0 && rc == 0 ? 0 : 1;
    }
    return rc;
}
