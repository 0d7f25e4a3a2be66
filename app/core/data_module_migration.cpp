// Migration steps of the database and seeding of the report templates.
#include "app/core/data_module_main.h"

#include "platform/data/errors.h"
#include "platform/rtl/zip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vx {

// The texts of app/resources compiled into the program (resource_texts.cpp, generated).
const char* FindResourceText(const char* name);

namespace {

QString ResourceText(const QString& name) {
    const char* text = FindResourceText(name.toUtf8().constData());
    if (!text) {
        throw EDatabaseError(QStringLiteral("Falta el recurso interno \"%1\".").arg(name));
    }
    return QString::fromUtf8(text);
}

// The script text becomes a string literal, every single quote doubled.
QString ScriptUpdate(const QString& script) {
    QString literal = script;
    literal.replace(QLatin1Char('\''), QLatin1String("''"));
    return QStringLiteral("UPDATE SCRIPTS SET Script = '") + literal + QStringLiteral("' WHERE ID_SCRIPTS = 1");
}

}  // namespace

QStringList TDataModuleMain::DefaultMigrationItems() {
    return {
        ScriptUpdate(ResourceText(QStringLiteral("migrations/f_earlier.fs"))),
        ScriptUpdate(ResourceText(QStringLiteral("scripts/f.fs"))),
        ResourceText(QStringLiteral("migrations/2.sql")),
        ResourceText(QStringLiteral("migrations/3.sql")),
        ResourceText(QStringLiteral("migrations/4.sql")),
        ResourceText(QStringLiteral("migrations/5.sql")),
    };
}

bool TDataModuleMain::IsAlreadyExistsError(const QString& message) {
    // What SQLite says when a step that ran before adds its column or table again.
    return message.contains(QLatin1String("duplicate column name"), Qt::CaseInsensitive) ||
           message.contains(QLatin1String("already exists"), Qt::CaseInsensitive);
}

void TDataModuleMain::vxUpdateDatabase() {
    const QStringList& scripts = FDScriptVersion.SQLScripts();
    const int items = static_cast<int>(scripts.size());
    int version = 0;
    if (const Field* f = QueryConfiguracion.FindField(QStringLiteral("DBVersion")); f && QueryConfiguracion.Active()) {
        version = static_cast<int>(f->AsInteger());
    }
    QueryConfiguracion.Close();

    // Each step runs in a transaction: a step that fails for any reason but an object that is already
    // there is rolled back and stays pending, so it runs again at the next start.
    int reached = version;
    QString failure;
    for (int i = version; i < items; ++i) {
        FDScriptExecute.SQLScripts().clear();
        FDScriptExecute.SQLScripts() << scripts.at(i);
        FDScriptExecute.ValidateAll();
        Transaction transaction(Connection);
        FDScriptExecute.ExecuteAll();
        QStringList errors;
        for (const ScriptError& e : FDScriptExecute.Errors()) {
            if (!IsAlreadyExistsError(e.Message)) {
                errors << e.Message;
            }
        }
        if (!errors.isEmpty()) {
            failure = QStringLiteral("No se ha podido actualizar la base de datos (paso %1 de %2):\n%3")
                          .arg(i)
                          .arg(items - 1)
                          .arg(errors.join(QLatin1Char('\n')));
            break;  // the transaction rolls back
        }
        transaction.Commit();
        reached = i + 1;
    }

    // Reopen the configuration so it has the columns the steps added.
    const QString sql = QueryConfiguracion.SQL();
    QueryConfiguracion.SetSQL(QStringLiteral("SELECT 1"));
    QueryConfiguracion.Open();
    QueryConfiguracion.SetSQL(sql);
    QueryConfiguracion.Open();

    // Never lower the version of a database that a newer program already migrated further.
    const int stored = std::max(reached, version);
    // An unchanged version is not written again: a start with nothing to do leaves the file as it was.
    Field* dbVersion = QueryConfiguracion.FieldByName(QStringLiteral("DBVersion"));
    if (dbVersion->IsNull() || dbVersion->AsInteger() != stored) {
        QueryConfiguracion.Edit();
        dbVersion->SetAsInteger(stored);
        QueryConfiguracion.Post();
    }
    if (!failure.isEmpty()) {
        throw EDatabaseError(failure);
    }
}

void TDataModuleMain::vxUpdateBlobs() {
    ExtractZip(sPath + QStringLiteral("INFORMES.zip"), sPath);
    Query.SetSQL(QStringLiteral("SELECT * FROM INFORMES "));
    Query.Open();
    const QString folder = sPath + QStringLiteral("INFORMES/");
    const QDir dir(folder);
    if (!dir.exists()) {
        throw EDatabaseError(QStringLiteral("No existe la carpeta \"%1\".").arg(folder));
    }
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        QFile file(folder + name);  // joined by hand: QDir reads a name starting with ':' as a resource
        if (!file.open(QIODevice::ReadOnly)) {
            throw EDatabaseError(
                QStringLiteral("No se puede leer el archivo \"%1\": %2").arg(file.fileName(), file.errorString()));
        }
        const QByteArray bytes = file.readAll();
        if (Query.Locate(QStringLiteral("Nombre"), name)) {
            Query.Edit();
        } else {
            Query.Append();
        }
        Query.FieldByName(QStringLiteral("Nombre"))->SetAsString(name);
        Query.FieldByName(QStringLiteral("Informe"))->SetAsBytes(bytes);
        const QString suffix = QFileInfo(name).suffix();
        QString base = name;
        if (!suffix.isEmpty()) {
            base.remove(base.indexOf(QLatin1Char('.') + suffix), suffix.size() + 1);
        }
        bool numeric = false;
        base.toLongLong(&numeric);
        Query.FieldByName(QStringLiteral("Idioma"))->SetAsString(numeric ? QString() : QStringLiteral("Español"));
        Query.Post();
    }
    QueryConfiguracion.Edit();
    QueryConfiguracion.FieldByName(QStringLiteral("UpdateBlobs"))->SetAsBoolean(false);
    QueryConfiguracion.Post();
}

}  // namespace vx
