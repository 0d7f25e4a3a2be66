// Migration steps of the database and seeding of the report templates.
#include "app/core/data_module_main.h"

#include "app/core/dialogs.h"
#include "platform/data/errors.h"
#include "platform/rtl/safe_file.h"
#include "platform/rtl/zip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <limits>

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

TZipEntryRule ReportTemplateRule() {
    TZipEntryRule rule;
    rule.folder = QStringLiteral("INFORMES");
    rule.suffixes = {QStringLiteral("fr3"), QStringLiteral("txt")};
    return rule;
}

QString vxTemplateInstallText(const QString& archive, int installed, const QStringList& skipped) {
    QString text =
        installed == 1
            ? QStringLiteral("Se ha instalado 1 plantilla de informe de «%1».").arg(archive)
            : QStringLiteral("Se han instalado %1 plantillas de informe de «%2».").arg(installed).arg(archive);
    text += QStringLiteral(
        "\nNo se ha instalado nada más: solo se instalan las plantillas .fr3 y .txt de la carpeta "
        "INFORMES. Se han omitido:");
    // An archive of thousands of entries would make a message taller than any screen.
    constexpr qsizetype kNamed = 20;
    for (qsizetype i = 0; i < std::min(skipped.size(), kNamed); ++i) {
        text += QStringLiteral("\n- ") + skipped.at(i);
    }
    if (skipped.size() > kNamed) {
        text += QStringLiteral("\n- y %1 más.").arg(skipped.size() - kNamed);
    }
    return text;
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
        // A version below 0 (a file changed by hand) counts as 0: every step runs, none is read before the first.
        version = static_cast<int>(std::clamp<qint64>(f->AsInteger(), 0, std::numeric_limits<int>::max()));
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
    // Only report templates leave the archive: a root entry such as DB.db or cfg.ini, a library or a
    // link is skipped and named, never written.
    const TZipEntryRule rule = ReportTemplateRule();
    const QString archive = sPath + QStringLiteral("INFORMES.zip");
    const TZipInstall install = InstallZipEntries(archive, sPath, rule);
    QStringList skipped = install.skipped;
    Query.SetSQL(QStringLiteral("SELECT * FROM INFORMES "));
    Query.Open();
    const QString folder = sPath + QStringLiteral("INFORMES/");
    const QDir dir(folder);
    if (!dir.exists()) {
        throw EDatabaseError(QStringLiteral("No existe la carpeta \"%1\".").arg(folder));
    }
    int stored = 0;
    // System: broken links are listed too, so they are named rather than passed over in silence.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const QString shown = rule.folder + QLatin1Char('/') + name;
        QString why;
        if (ZipEntryTarget(rule, shown, 0, 0, &why).isEmpty()) {
            skipped << QStringLiteral("%1 (%2)").arg(shown, why);
            continue;
        }
        QByteArray bytes;
        try {
            bytes = vxReadRegularFile(folder + name, rule.maxSize);  // joined by hand: QDir reads ':' as a resource
        } catch (const EFileError& e) {
            if (e.Error() == ELOOP || e.Error() == EINVAL || e.Error() == EFBIG) {
                skipped << QStringLiteral("%1 (%2)").arg(shown, vxFileErrorText(e.Error()).toLower());
                continue;
            }
            throw EDatabaseError(e.Message());
        }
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
        ++stored;
    }
    QueryConfiguracion.Edit();
    QueryConfiguracion.FieldByName(QStringLiteral("UpdateBlobs"))->SetAsBoolean(false);
    QueryConfiguracion.Post();
    if (!skipped.isEmpty()) {
        vxMessage(MsgKind::Warning, vxTemplateInstallText(archive, stored, skipped));
    }
}

}  // namespace vx
