// The application's data module: data folder, connection, configuration record and shared queries.
#pragma once

#include "platform/data/connection.h"
#include "platform/data/dataset.h"
#include "platform/data/query.h"
#include "platform/data/sql_script.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace vx {

// Where the program runs; the process values by default, fixed ones in tests.
struct StartupEnvironment {
    QString exeDir;    // folder of the executable, without a trailing "/"
    QString homeDir;   // the user's home folder
    bool sandboxed = false;
    static StartupEnvironment FromProcess();
};

class TDataModuleMain : public QObject {
    Q_OBJECT

public:
    // Runs DataModuleCreate when runCreate is true, as creating the module at start-up does.
    explicit TDataModuleMain(QObject* parent = nullptr, StartupEnvironment env = StartupEnvironment::FromProcess(),
                             bool runCreate = true);
    ~TDataModuleMain() override;

    // Start-up. An error ends it at the failing step: the message is shown, the module stays.
    // Answers false when a step failed.
    bool DataModuleCreate();
    void DataModuleDestroy();
    void OpenQueries();
    void ConnectionBeforeConnect();
    // Pending migration steps, then DBVersion is stored.
    void vxUpdateDatabase();
    // Seeds INFORMES from sPath + "INFORMES.zip" and clears UpdateBlobs.
    void vxUpdateBlobs();
    void vxAutomaticInvoices();

    // The migration steps, numbered from 0, as FDScriptVersion holds them.
    static QStringList DefaultMigrationItems();
    static bool IsAlreadyExistsError(const QString& message);

    QString sPath;
    QString sSoftware;
    QString sVersion;
    QString sID_IDIOMAS;
    QString sMoneyFormat;
    QString sMoneyTotalFormat;
    QString sPercent2d;
    bool bLoading = false;
    // The message of the step that ended start-up, empty after a complete start.
    QString sStartupError;
    const StartupEnvironment& Environment() const { return env_; }

    vx::Connection Connection;
    vx::SQLScript FDScriptVersion;
    vx::SQLScript FDScriptExecute;

    vx::Query QueryConfiguracion;
    vx::DataSource DataSourceConfiguracion;
    vx::Query QueryFamilias;
    vx::Query QueryFormasPago;
    vx::Query QueryComerciales;
    vx::Query QueryClientes;
    vx::Query QueryProveedores;
    vx::Query QueryProductos;
    vx::Query QueryPaises;
    vx::DataSource DataSourcePaises;
    vx::Query QueryProvincias;
    vx::DataSource DataSourceProvincias;
    vx::Query QueryBancos;
    vx::Query QueryTipo;
    vx::DataSource DataSourceTipo;
    vx::Query QueryOrigen;
    vx::DataSource DataSourceOrigen;
    vx::Query QueryDestino;
    vx::DataSource DataSourceDestino;
    vx::Query ADOQueryFromMaster;
    vx::Query Query;
    vx::Query QueryPing;
    vx::Query QueryCombo;
    vx::Query QR1, QR2, QR3, QR4, QR5, QR6, QR7, QR8;

    QTimer TimerComboEdit;
    QTimer TimerIBAN;

    // Every query of the module with its component name, for the script registrations.
    std::vector<std::pair<QString, vx::Query*>> Queries();

private:
    void SetupComponents();
    void ChooseDataFolder();
    void WriteBlankPage();
    // Steps filled by their own units; they do nothing until then.
    void BuildWaitCursorFrames();
    void BuildDisplayFormats();
    void InstallIdleHandler();
    void TakePlatformServices();
    void RegisterScriptHost();

    StartupEnvironment env_;
};

// The single instance, created at start-up before the main window.
extern TDataModuleMain* DataModuleMain;

}  // namespace vx
