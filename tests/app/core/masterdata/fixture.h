// The master-data windows over a copy of the delivered database; the database is read back with the
// sqlite3 command-line tool, messages and file choosers are answered by the test.
#pragma once

#include "support/delivered_data_folder.h"
#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/forms/form_edit.h"
#include "app/core/forms/form_list.h"
#include "app/core/masterdata/register.h"
#include "app/core/secret_store.h"
#include "platform/data/peer.h"
#include "platform/ui/dialog_service.h"

#include "support/qt_test_app.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <deque>
#include <memory>

#include <gtest/gtest.h>

namespace vx::test {

class MasterDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApplication();
        static bool registered = [] {
            RegisterMasterDataClasses();
            return true;
        }();
        (void)registered;
        previous = SetMessageBoxHandler([this](MsgKind kind, const QString&, const QString& text) {
            messages << text;
            if (kind == MsgKind::Confirmation || kind == MsgKind::Question) {
                if (!answers.empty()) {
                    const int a = answers.front();
                    answers.pop_front();
                    return a;
                }
                return int(mrYes);
            }
            return int(mrOk);
        });
        previousDialogs = ui::SetDialogService(&dialogs);
        ASSERT_TRUE(dir.isValid());
        vxSetSecretKeyFile(dir.filePath(QStringLiteral("config/talvoran.key")));
        data = vx::test::MakeDeliveredDataFolder(dir, env);
        Fixture();
        dm = std::make_unique<TDataModuleMain>(nullptr, env);
        ASSERT_TRUE(dm->sStartupError.isEmpty()) << dm->sStartupError.toStdString();
        messages.clear();
    }
    void TearDown() override {
        windows.clear();
        dm.reset();
        vxSetSecretKeyFile(QString());
        SetMessageBoxHandler(previous);
        ui::SetDialogService(previousDialogs);
    }
    // Rows the test puts into the database before the program starts.
    virtual void Fixture() {}

    QString Peer(const QString& sql) { return Sqlite3(data + QStringLiteral("DB.db"), sql); }
    QString Db() const { return data + QStringLiteral("DB.db"); }

    // A list form by class name, owned by the test.
    TVxDBFormList& List(const QString& className) {
        QWidget* w = CreateListFormByName(className);
        EXPECT_TRUE(w) << className.toStdString();
        windows.emplace_back(w);
        return *dynamic_cast<TVxDBFormList*>(w);
    }
    // "Aceptar" (or "Cancelar") of an edit form and the tick that closes it.
    static void Press(TVxDBForm& edit, const char* button) {
        auto* b = edit.findChild<QPushButton*>(QLatin1String(button));
        ASSERT_TRUE(b) << button;
        b->click();
        edit.TimerModalResultTimer();
    }
    // A picture of a window under build/masterdata_shots, for a look.
    static void Shot(QWidget& w, const QString& name) {
        const QString folder = QStringLiteral(VX_BINARY_DIR "/masterdata_shots");
        QDir().mkpath(folder);
        w.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    QString Messages() const { return messages.join(QLatin1Char('\n')); }

    QTemporaryDir dir;
    StartupEnvironment env;
    QString data;
    QStringList messages;
    std::deque<int> answers;
    MessageBoxHandler previous;
    ui::ScriptedDialogService dialogs;
    ui::DialogService* previousDialogs = nullptr;
    std::unique_ptr<TDataModuleMain> dm;
    std::vector<std::unique_ptr<QWidget>> windows;
};

}  // namespace vx::test
