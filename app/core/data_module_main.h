// The application's data module: data folder, connection, configuration record and shared queries.
#pragma once

#include "app/core/display_config.h"
#include "app/core/search_sql.h"
#include "platform/data/connection.h"
#include "platform/data/dataset.h"
#include "platform/data/query.h"
#include "platform/data/sql_script.h"

#include <QCursor>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class QLabel;
class QWidget;

namespace vx {

// Where the program runs; the process values by default, fixed ones in tests.
struct StartupEnvironment {
    QString exeDir;     // folder of the executable, without a trailing "/"
    QString homeDir;    // the user's home folder
    QString dataHome;   // $XDG_DATA_HOME; empty: homeDir + "/.local/share"
    QString cacheHome;  // $XDG_CACHE_HOME; empty: homeDir + "/.cache"
    // The installed program keeps its data in the per-user folder DataFolder(), filled from the
    // start-up folder beside the executable; a portable one (--portable) works in that start-up folder.
    bool sandboxed = false;
    // How long the connection waits for a lock held by another program.
    int busyTimeoutMs = 10000;
    static StartupEnvironment FromProcess();
    // With a trailing "/".
    QString StartUpFolder() const;
    QString DataFolder() const;
    QString CacheFolder() const;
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
    // Seeds INFORMES from the report templates of sPath + "INFORMES.zip" and clears UpdateBlobs; every
    // other entry is skipped, and a warning names what was installed and what was skipped.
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
    // The twelve frames of the animated wait cursor, shown in turn every 50 ms.
    QList<QCursor> vxWaitCursor;
    // The message of the step that ended start-up, empty after a complete start.
    QString sStartupError;
    // The database opened, but the program cannot write it (file or folder read-only): start-up changed
    // nothing and the user was told once.
    bool bReadOnly = false;
    // The empty page of the previews: sPath + "blank.html", or the same in the private cache folder
    // when the data folder cannot be written.
    QString sBlankPage;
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

    // Numbering of keys and documents over the module's connection (numbering.h). GetInvoicingID
    // and GetSerie read the configuration's Series.
    QString vxGetNextDataBaseId(const QString& sTable, const QString& sField, const QString& sContains);
    QString GetInvoicingID(const QString& sTabla, const QString& sClave, const QString& sSerie);
    QString GetSerie(const QString& sIDP);
    static QString vxGetNextStringIndex(const QString& s);
    static QString vxGetNextIndex(const QString& s, int width);
    double vxRound(double dValue, int nDigits = 2);

    // Search statements and type-ahead look-ups (search_sql.h). The type-ahead runs on
    // TimerComboEdit and QueryCombo.
    static QString ParseQuery(const QString& sQuery);
    void vxSearchSQL(vx::Query& QueryMaster, const QString& sSQL, const QString& sText, const QString& sCondition);
    void ComboEditTyping(QObject* Sender);
    void TimerComboEditTimer();
    TComboTypeAhead& TypeAhead();

    // Display formats, wait cursor and small utilities (display_config.h, placeholders.h, utilities.h).
    DisplayFormats Formats() const { return {sMoneyFormat, sMoneyTotalFormat, sPercent2d}; }
    void SetMainConfig(QWidget* ParentControl);
    // bShow true shows the wait cursor until the event loop is idle again; false restores it now.
    void vxLoadMask(const QString& sText, bool bShow);
    void vxOnIdle();
    // Work that waits on a timer before it starts lets the loop go idle meanwhile: a hold keeps the
    // wait cursor through those idle moments until every hold is released.
    void vxHoldWaitCursor();
    void vxReleaseWaitCursor();
    // The wait cursor's next frame (0 after 11); the animation timer calls it.
    void AdvanceWaitCursor();
    int WaitCursorFrame() const { return waitFrame_; }
    QString FillVars(const vx::DataSet& pQuery, const QString& sText) const;
    vx::Query* SetQuery(vx::Query*& query, const QString& sSQL, QObject* pParent, vx::DataSource* DS, bool bCached);
    void FillInDataSet(const vx::DataSet& pO, vx::DataSet& pD, const QString& sFieldIgnore) const;
    QString RemoveTag(const QString& sText, const QString& sToken, const QString& sNewValue) const;
    bool OpenShellFile(const QString& filename) const;
    QString vxLocalize(const QString& sText, const QString& sLang = {}) const;
    double GetScreenScale() const;
    void vxBlob2Canvas(const vx::Field& Blob, QLabel* Img) const;
    void SetGridLayout(QWidget* ParentControl, const QString& sFormName, bool bSave) const;

    // E-mail (defined with the composer in app/core/mail, library vx_app_mail). SendEmailIndy sends
    // one message with the configuration's SMTP settings and throws on any failure; SendEmail opens a
    // composer window prepared with the arguments and returns at once. Both answer the empty text.
    QString SendEmailIndy(const QString& sTo, const QString& sSubject, const QString& sBody, const QString& sFiles,
                          const QString& sCC, const QString& sBCC);
    QString SendEmail(const QString& sPara, const QString& sAsunto, const QString& sEmail, const QString& sAdjuntos);

    // Signatures through the signing libraries beside the executable (defined in app/core/signing,
    // library vx_app_signing). PDFSignature signs sFileOut in place; XMLSignature writes sFileOut as the
    // signed sFileIn and throws the library's failure. Without library, function or certificate both
    // return without a word.
    void PDFSignature(const QString& sFileIn, const QString& sFileOut);
    void XMLSignature(const QString& sFileIn, const QString& sFileOut);

    // Every query of the module with its component name, for the script registrations.
    std::vector<std::pair<QString, vx::Query*>> Queries();

private:
    void SetupComponents();
    void ChooseDataFolder();
    void WriteBlankPage();
    void OpenDatabase();
    // Steps filled by their own units; they do nothing until then.
    void BuildWaitCursorFrames();
    void BuildDisplayFormats();
    void InstallIdleHandler();
    void TakePlatformServices();
    void RegisterScriptHost();

    StartupEnvironment env_;
    // vxOnIdle runs when the event loop is about to wait for events, not when long work only lets
    // pending events through (which would take the cursor away before that work).
    QMetaObject::Connection idleConnection_;
    QTimer waitCursorTimer_;
    int waitFrame_ = 0;
    // The wait cursor vxLoadMask pushed and the next idle moment takes back; kept apart from bLoading,
    // which windows clear before they show themselves.
    bool waitCursorShown_ = false;
    int waitHolds_ = 0;
    std::unique_ptr<QtTimer> comboTimer_;
    std::unique_ptr<TComboTypeAhead> typeAhead_;
};

// The single instance, created at start-up before the main window.
extern TDataModuleMain* DataModuleMain;

}  // namespace vx
