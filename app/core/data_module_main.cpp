/*
 * Brings the program from nothing to an open, up-to-date database with its shared queries ready.
 * The constructor wires queries, parameters and data sources while no path is known yet;
 * DataModuleCreate then chooses the folder, writes the blank page, connects, migrates and opens
 * the look-ups, in that order. The steps share sPath, a text to which file names are appended
 * directly, and bReadOnly, which turns off the steps that write. A step reports failure by
 * throwing, and DataModuleCreate turns the exception into a message and the answer false.
 * Destruction closes the queries before their connection.
 */
#include "app/core/data_module_main.h"

#include "app/core/data_folder.h"
#include "app/core/dialogs.h"
#include "app/core/startup_errors.h"
#include "platform/data/errors.h"
#include "platform/rtl/ini.h"
#include "platform/rtl/zip.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vx {

TDataModuleMain* DataModuleMain = nullptr;

namespace {

// XDG folders count only when absolute; anything else falls back to the default under home.
QString XdgFolder(const char* variable) {
    // An unset variable reads as an empty text, which is not absolute, so it gives the same empty
    // answer as a relative path. cleanPath drops a trailing "/", as the folder functions below add
    // their own: "/home/u/data/" becomes "/home/u/data".
    const QString value = qEnvironmentVariable(variable);
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

}  // namespace

StartupEnvironment StartupEnvironment::FromProcess() {
    StartupEnvironment env;
    // Without an application object there is neither an executable folder nor an argument list:
    // the current folder stands in, and the environment counts as installed because --portable
    // cannot be found.
    env.exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    env.homeDir = QDir::homePath();
    env.dataHome = XdgFolder("XDG_DATA_HOME");
    env.cacheHome = XdgFolder("XDG_CACHE_HOME");
    const QStringList args = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    env.sandboxed = !args.contains(QStringLiteral("--portable"));
    return env;
}

QString StartupEnvironment::StartUpFolder() const { return exeDir + QStringLiteral("/StartUp/"); }

// With homeDir "/home/u" and no dataHome this gives "/home/u/.local/share/talvoran/"; with
// dataHome "/d" it gives "/d/talvoran/".
QString StartupEnvironment::DataFolder() const {
    const QString base = dataHome.isEmpty() ? homeDir + QStringLiteral("/.local/share") : dataHome;
    return base + QStringLiteral("/talvoran/");
}

QString StartupEnvironment::CacheFolder() const {
    const QString base = cacheHome.isEmpty() ? homeDir + QStringLiteral("/.cache") : cacheHome;
    return base + QStringLiteral("/talvoran/");
}

TDataModuleMain::TDataModuleMain(QObject* parent, StartupEnvironment env, bool runCreate)
    : QObject(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("DataModuleMain"));
    // The first module created becomes the global one. Further instances leave the pointer alone,
    // and the destructor clears it only for the instance it points to.
    if (!DataModuleMain) {
        DataModuleMain = this;
    }
    SetupComponents();
    Connection.SetBusyTimeout(env_.busyTimeoutMs);
    if (runCreate) {
        DataModuleCreate();
    }
}

TDataModuleMain::~TDataModuleMain() {
    DataModuleDestroy();
    if (DataModuleMain == this) {
        DataModuleMain = nullptr;
    }
}

void TDataModuleMain::SetupComponents() {
    FDScriptVersion.SQLScripts() = DefaultMigrationItems();
    // The database path is set at connection time, because sPath is still empty here and gets its
    // value in ChooseDataFolder.
    Connection.BeforeConnect = [this] {
        ConnectionBeforeConnect();
    };
    FDScriptVersion.SetConnection(&Connection);
    FDScriptExecute.SetConnection(&Connection);

    for (auto& [name, query] : Queries()) {
        query->SetName(name);
        query->SetConnection(&Connection);
    }
    QueryConfiguracion.SetSQL(QStringLiteral("SELECT * FROM CONFIGURACION"));
    DataSourceConfiguracion.SetName(QStringLiteral("DataSourceConfiguracion"));
    DataSourceConfiguracion.SetDataSet(&QueryConfiguracion);
    QueryFamilias.SetSQL(QStringLiteral("SELECT * FROM FAMILIAS ORDER BY Nombre"));
    QueryFormasPago.SetSQL(QStringLiteral("SELECT * FROM FORMAS_PAGO ORDER BY Nombre"));
    QueryComerciales.SetSQL(QStringLiteral("SELECT * FROM COMERCIALES ORDER BY Nombre"));
    QueryClientes.SetSQL(QStringLiteral("SELECT * FROM CLIENTES ORDER BY Nombre"));
    QueryProveedores.SetSQL(QStringLiteral("SELECT * FROM PROVEEDORES ORDER BY Nombre"));
    QueryProductos.SetSQL(QStringLiteral("SELECT * FROM PRODUCTOS ORDER BY Nombre"));
    QueryPaises.SetSQL(QStringLiteral("SELECT * FROM PAISES ORDER BY Nombre"));
    DataSourcePaises.SetName(QStringLiteral("DataSourcePaises"));
    DataSourcePaises.SetDataSet(&QueryPaises);
    QueryProvincias.SetSQL(QStringLiteral("SELECT * FROM PROVINCIAS WHERE ID_PAISES = :ID_PAISES ORDER BY Nombre"));
    // The provinces follow the country current in QueryPaises: the parameter bears the name of the
    // key field and takes its value through the master source set below. Its type is stated here
    // because the statement text gives none.
    QueryProvincias.ParamByName(QStringLiteral("ID_PAISES")).DataType = FieldType::String;
    QueryProvincias.SetMasterSource(&DataSourcePaises);
    DataSourceProvincias.SetName(QStringLiteral("DataSourceProvincias"));
    DataSourceProvincias.SetDataSet(&QueryProvincias);
    QueryBancos.SetSQL(QStringLiteral("SELECT * FROM BANCOS"));

    // Fixing the language inside the join gives a document kind its Spanish row only; without it a
    // kind with texts in several languages would come back once for each. The text ends after the
    // join so that each user can append its own WHERE or ORDER BY, which must begin with a blank.
    const QString kinds = QStringLiteral(
        "SELECT DOCUMENTOS_TIPOS.*, DOCUMENTOS_TIPOS_IDIOMAS.ID_IDIOMAS, DOCUMENTOS_TIPOS_IDIOMAS.DescripcionLoc "
        "FROM DOCUMENTOS_TIPOS INNER JOIN DOCUMENTOS_TIPOS_IDIOMAS "
        "ON DOCUMENTOS_TIPOS_IDIOMAS.ID_DOCUMENTOS_TIPOS = DOCUMENTOS_TIPOS.ID_DOCUMENTOS_TIPOS "
        "AND DOCUMENTOS_TIPOS_IDIOMAS.ID_IDIOMAS = 'ES'");
    QueryTipo.SetSQL(kinds + QStringLiteral(" ORDER BY DOCUMENTOS_TIPOS.ID_DOCUMENTOS_TIPOS"));
    DataSourceTipo.SetName(QStringLiteral("DataSourceTipo"));
    DataSourceTipo.SetDataSet(&QueryTipo);
    QueryOrigen.SetSQL(kinds + QStringLiteral(" WHERE DOCUMENTOS_TIPOS.DocumentoFinal = 0"
                                              " ORDER BY DOCUMENTOS_TIPOS.ID_DOCUMENTOS_TIPOS"));
    DataSourceOrigen.SetName(QStringLiteral("DataSourceOrigen"));
    DataSourceOrigen.SetDataSet(&QueryOrigen);
    // Lists the kinds that the kind current in QueryOrigen can be turned into, one row for each
    // link. Both starred tables bring a column ID_DOCUMENTOS_TIPOS: in the link it is the origin,
    // in DOCUMENTOS_TIPOS the destination.
    QueryDestino.SetSQL(
        QStringLiteral("SELECT DOCUMENTOS_ENLACES.*, DOCUMENTOS_TIPOS.*, DOCUMENTOS_TIPOS_IDIOMAS.DescripcionLoc "
                       "FROM DOCUMENTOS_ENLACES "
                       "INNER JOIN DOCUMENTOS_TIPOS ON DOCUMENTOS_TIPOS.ID_DOCUMENTOS_TIPOS = "
                       "DOCUMENTOS_ENLACES.ID_DOCUMENTOS_DESTINO "
                       "INNER JOIN DOCUMENTOS_TIPOS_IDIOMAS "
                       "ON DOCUMENTOS_TIPOS_IDIOMAS.ID_DOCUMENTOS_TIPOS = DOCUMENTOS_TIPOS.ID_DOCUMENTOS_TIPOS "
                       "AND DOCUMENTOS_TIPOS_IDIOMAS.ID_IDIOMAS = 'ES' "
                       "WHERE DOCUMENTOS_ENLACES.ID_DOCUMENTOS_TIPOS = :ID_DOCUMENTOS_TIPOS"));
    QueryDestino.ParamByName(QStringLiteral("ID_DOCUMENTOS_TIPOS")).DataType = FieldType::String;
    QueryDestino.SetMasterSource(&DataSourceOrigen);
    DataSourceDestino.SetName(QStringLiteral("DataSourceDestino"));
    DataSourceDestino.SetDataSet(&QueryDestino);
    ADOQueryFromMaster.CachedUpdates = true;
    ADOQueryFromMaster.SetSQL(QStringLiteral("SELECT * FROM INGRESOS"));
    QueryPing.SetSQL(QStringLiteral("SELECT 1"));

    // The timers only get their intervals here and are not started. TimerComboEdit repeats every
    // 750 ms until it is stopped.
    TimerComboEdit.setObjectName(QStringLiteral("TimerComboEdit"));
    TimerComboEdit.setInterval(750);
    TimerComboEdit.setSingleShot(false);
    TimerIBAN.setObjectName(QStringLiteral("TimerIBAN"));
    TimerIBAN.setInterval(50);
}

// SetupComponents names and connects the queries from this list and DataModuleDestroy closes them
// from it, so a query member missing here would get neither name nor connection and would not be
// closed. The pointers lead to members and are valid only while the module lives.
std::vector<std::pair<QString, vx::Query*>> TDataModuleMain::Queries() {
    return {
        {QStringLiteral("QueryConfiguracion"), &QueryConfiguracion},
        {QStringLiteral("QueryFamilias"), &QueryFamilias},
        {QStringLiteral("QueryFormasPago"), &QueryFormasPago},
        {QStringLiteral("QueryComerciales"), &QueryComerciales},
        {QStringLiteral("QueryClientes"), &QueryClientes},
        {QStringLiteral("QueryProveedores"), &QueryProveedores},
        {QStringLiteral("QueryProductos"), &QueryProductos},
        {QStringLiteral("QueryPaises"), &QueryPaises},
        {QStringLiteral("QueryProvincias"), &QueryProvincias},
        {QStringLiteral("QueryBancos"), &QueryBancos},
        {QStringLiteral("QueryTipo"), &QueryTipo},
        {QStringLiteral("QueryOrigen"), &QueryOrigen},
        {QStringLiteral("QueryDestino"), &QueryDestino},
        {QStringLiteral("ADOQueryFromMaster"), &ADOQueryFromMaster},
        {QStringLiteral("Query"), &Query},
        {QStringLiteral("QueryPing"), &QueryPing},
        {QStringLiteral("QueryCombo"), &QueryCombo},
        {QStringLiteral("QR1"), &QR1},
        {QStringLiteral("QR2"), &QR2},
        {QStringLiteral("QR3"), &QR3},
        {QStringLiteral("QR4"), &QR4},
        {QStringLiteral("QR5"), &QR5},
        {QStringLiteral("QR6"), &QR6},
        {QStringLiteral("QR7"), &QR7},
        {QStringLiteral("QR8"), &QR8},
    };
}

// Clears the results of an earlier attempt first. On failure, what the finished steps opened stays
// open until DataModuleDestroy.
bool TDataModuleMain::DataModuleCreate() {
    sStartupError.clear();
    bReadOnly = false;
    try {
        sPath = env_.exeDir + QLatin1Char('/');
        BuildWaitCursorFrames();
        ChooseDataFolder();
        WriteBlankPage();
        OpenDatabase();
        QueryConfiguracion.Open();
        if (bReadOnly) {
            // Nothing can be written: start only when nothing needs writing, and say so once.
            const Field* version = QueryConfiguracion.FindField(QStringLiteral("DBVersion"));
            const Field* blobs = QueryConfiguracion.FindField(QStringLiteral("UpdateBlobs"));
            const StartupErrorContext context{sPath + QStringLiteral("DB.db"), sPath, false};
            // DBVersion is compared with the number of migration steps: with 40 steps, 39 leaves
            // one pending and ends start-up, while 40 lets it go on. A missing DBVersion counts as
            // pending work, a missing UpdateBlobs as none.
            if (!version || version->AsInteger() < FDScriptVersion.SQLScripts().size() ||
                (blobs && blobs->AsBoolean())) {
                throw EStartupError(vxReadOnlyUpdateText(context));
            }
            vxMessage(MsgKind::Warning, vxReadOnlyDatabaseText(context));
        } else {
            vxUpdateDatabase();
            if (const Field* f = QueryConfiguracion.FindField(QStringLiteral("UpdateBlobs")); f && f->AsBoolean()) {
                vxUpdateBlobs();
            }
        }
        // The steps below need this query open whatever the updates did with it:
        // BuildDisplayFormats takes the decimals from its record and would fall back to 0 for a
        // closed query.
        QueryConfiguracion.Open();
        sSoftware = QStringLiteral("Talvoran Mac");
        sVersion = QStringLiteral("2019 vol 1");
        sID_IDIOMAS = QStringLiteral("ES");
        BuildDisplayFormats();
        InstallIdleHandler();
        TakePlatformServices();
        RegisterScriptHost();
        OpenQueries();
        // Runs after OpenQueries because it refreshes QueryProductos only when that query is open.
        // Issuing invoices writes, so a read-only database skips it.
        if (!bReadOnly) {
            vxAutomaticInvoices();
        }
    } catch (const std::exception& e) {
        sStartupError = vxExceptionMessage(e);
        // True only when the installed program works in its default folder; a path taken from
        // cfg.ini or a portable start makes it false. sStartupError keeps the plain message, while
        // the dialog shows the text built for this situation.
        const bool container = env_.sandboxed && sPath == env_.DataFolder();
        vxMessage(MsgKind::Error, vxStartupErrorText(e, {sPath + QStringLiteral("DB.db"), sPath, container}));
        return false;
    }
    return true;
}

void TDataModuleMain::DataModuleDestroy() {
    // The queries close first, while the connection they use is still open.
    for (auto& [name, query] : Queries()) {
        query->Close();
    }
    Connection.Close();
}

void TDataModuleMain::ChooseDataFolder() {
    // The installed program works in its per-user data folder, a portable one in the start-up folder
    // beside the executable.
    sPath = env_.sandboxed ? env_.DataFolder() : env_.StartUpFolder();
    // A cfg.ini beside the executable wins over one in the data folder, and the two are not
    // merged: if the first exists without a Path, the second is not read. A Path found here
    // replaces the default folder, which is then neither made nor filled.
    QString ini = env_.exeDir + QStringLiteral("/cfg.ini");
    if (!QFileInfo::exists(ini)) {
        ini = sPath + QStringLiteral("cfg.ini");
    }
    const IniFile cfg(ini);
    const QString path = cfg.ReadString(QStringLiteral("Directory"), QStringLiteral("Path"));
    if (!path.isEmpty()) {
        sPath = path;  // as written: the value carries its own trailing "/"
        return;
    }
    if (env_.sandboxed) {
        // First start, or a file the user removed to start afresh: the delivered one takes its place.
        try {
            vxMakePrivateFolder(sPath);
            vxPopulateFolder(env_.StartUpFolder(), sPath, DeliveredStartupFiles());
        } catch (const EDatabaseError& e) {
            // Rethrown with advice the user can follow; the original message is kept as the
            // detail.
            throw EStartupError(QStringLiteral("No se ha podido preparar la carpeta de datos «%1».\n\n"
                                               "Compruebe que puede escribir en su carpeta personal y que el disco "
                                               "no está lleno, y vuelva a abrir el programa.\n\nDetalle: %2")
                                    .arg(sPath, e.Message()));
        }
    }
}

// Tests the folder by the path the file would get, so sPath "/mnt/d/" checks /mnt/d, but "/mnt/d"
// gives "/mnt/dblank.html" and checks /mnt. This comes before the database is opened, so a wrong
// path or an unplugged disk is reported as such.
void TDataModuleMain::WriteBlankPage() {
    // Where the data files go; a cfg.ini value without a trailing "/" names a prefix in its parent.
    const QString dir = QFileInfo(sPath + QStringLiteral("blank.html")).absolutePath();
    if (!QFileInfo(dir).isDir()) {
        throw EStartupError(QStringLiteral("La carpeta de datos «%1» no existe.\n\nSi la ha indicado en cfg.ini (clave "
                                           "Path de la sección Directory), compruebe que está bien escrita y que "
                                           "termina en «/»; si está en un disco externo, conéctelo y vuelva a abrir "
                                           "el programa.")
                                .arg(dir));
    }
    // A data folder the program cannot write still opens its database; the page goes to the cache.
    QStringList targets{sPath + QStringLiteral("blank.html")};
    targets << env_.CacheFolder() + QStringLiteral("blank.html");
    QString lastError;
    for (const QString& target : targets) {
        // The cache folder is made only once the data folder has failed, so an ordinary start does
        // not touch it. If making it fails too, that message is the one thrown at the end.
        if (target != targets.first()) {
            try {
                vxMakePrivateFolder(env_.CacheFolder());
            } catch (const EDatabaseError& e) {
                lastError = e.Message();
                continue;
            }
        }
        QFile file(target);
        // write answers -1 on error. sBlankPage is set only after a successful write and so names
        // the page actually in use.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write("<html></html>\n") >= 0) {
            sBlankPage = target;
            return;
        }
        lastError =
            QStringLiteral("No se puede escribir el archivo \"%1\": %2").arg(file.fileName(), file.errorString());
    }
    throw EDatabaseError(lastError);
}

void TDataModuleMain::OpenDatabase() {
    const QString db = sPath + QStringLiteral("DB.db");
    // The length is examined before connecting, while SQLite has not yet touched the file.
    vxCheckDatabaseLength(db);
    Connection.Open();
    // SQLite opens a write-protected file read-only without a word, and needs its folder for the
    // journal of every change.
    const QFileInfo file(db);
    // Either cause is enough: a writable DB.db in a folder without write permission is read-only
    // too. DataModuleCreate reads this flag to choose between migrating and merely checking the
    // version.
    bReadOnly = !file.isWritable() || !vxFolderWritable(file.absolutePath());
}

void TDataModuleMain::ConnectionBeforeConnect() { Connection.SetDatabase(sPath + QStringLiteral("DB.db")); }

// QueryPaises opens before QueryProvincias, which takes its country from it. QueryTipo,
// QueryOrigen and QueryDestino are set up in SetupComponents but not opened here.
void TDataModuleMain::OpenQueries() {
    QueryConfiguracion.Open();
    QueryFamilias.Open();
    QueryFormasPago.Open();
    QueryComerciales.Open();
    QueryClientes.Open();
    QueryPaises.Open();
    QueryProvincias.Open();
    QueryProductos.Open();
    QueryProveedores.Open();
    QueryBancos.Open();
}

}  // namespace vx
