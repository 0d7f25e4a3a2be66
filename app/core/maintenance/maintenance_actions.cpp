/*
 * Asks the user, runs one maintenance step and reports how it went, for backup, restore,
 * compaction and the stock reset. Each handler returns at once without a data module and touches
 * the database only after its checks and questions are passed. An exception from the first three
 * steps becomes an error message carrying the cause, and their success message is reached only
 * when the step has returned. InstallMaintenanceActions has to run before the main window's
 * actions can reach these handlers.
 */
#include "app/core/maintenance/maintenance_actions.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/forms/main_form.h"
#include "app/core/maintenance/database_maintenance.h"
#include "platform/rtl/format.h"
#include "platform/ui/dialog_service.h"

#include <QTabWidget>

namespace vx {
namespace {

const QString kFilter = QStringLiteral("Archivos DB (.db)|*.db");
const QString kSuccess = QStringLiteral("Se ha completado el proceso con éxito.");
const QString kSameFile = QStringLiteral("Error: No se puede usar el archivo origen como destino.");

// Callers pass the Spanish text; without a data module it is shown as it stands.
QString L(const QString& text) { return DataModuleMain ? DataModuleMain->vxLocalize(text) : text; }

void Error(const QString& text) { vxMessage(MsgKind::Error, L(text)); }
void Information(const QString& text) { vxMessage(MsgKind::Information, L(text)); }
bool Confirm(const QString& text) { return vxMessage(MsgKind::Confirmation, L(text)) == mrYes; }
// Yes, No or Cancel: anything but Yes stops.
bool Ask(const QString& text) { return vxMessage(MsgKind::Question, L(text)) == mrYes; }

// The message of the step, with the cause below it so the user can act on it.
void Failure(const QString& text, const std::exception& e) {
    // Only the text of the step goes through L(); the cause is appended as the exception gives it.
    vxMessage(MsgKind::Error, L(text) + QStringLiteral("\n\n") + vxExceptionMessage(e));
}

}  // namespace

void ActionCrearCopiaExecute(TMainForm&) {
    if (!DataModuleMain) {
        return;
    }
    QString target = ui::Dialogs().SaveFileName(L(QStringLiteral("Crear copia de seguridad")),
                                                vxBackupFileName(rtl::QDateFromDateTime(rtl::Date())), kFilter);
    if (target.isEmpty()) {
        return;
    }
    if (target == DataModuleMain->Connection.Database()) {
        Error(kSameFile);
        return;
    }
    target = vxBackupTarget(target);
    // EMaintenanceError derives from std::runtime_error, so this one catch takes it together with
    // other standard exceptions.
    try {
        vxBackupDatabase(DataModuleMain->Connection, target);
    } catch (const std::exception& e) {
        Failure(QStringLiteral("Error: No ha sido posible crear la copia de seguridad."), e);
        return;
    }
    Information(kSuccess);
}

void ActionRestaurarCopiaExecute(TMainForm&) {
    if (!DataModuleMain) {
        return;
    }
    const QString source =
        ui::Dialogs().OpenFileName(L(QStringLiteral("Restaurar copia de seguridad")), QString(), kFilter);
    if (source.isEmpty()) {
        return;
    }
    // This is the file vxRestoreDatabase replaces, built from sPath in the same way, so it cannot
    // also be the source.
    if (source == DataModuleMain->sPath + QStringLiteral("DB.db")) {
        Error(kSameFile);
        return;
    }
    // Last stop before the replacement: No and Cancel both leave the current database in place.
    if (!Ask(QStringLiteral("¿Está seguro que desea reemplazar la base de datos actual?"))) {
        return;
    }
    try {
        vxRestoreDatabase(*DataModuleMain, source);
    } catch (const std::exception& e) {
        Failure(QStringLiteral("Error: No ha sido posible restaurar la copia de seguridad."), e);
        return;
    }
    Information(kSuccess);
}

void ActionOptimizarBDExecute(TMainForm& main) {
    if (!DataModuleMain) {
        return;
    }
    // One open tab is enough to stop before the compaction begins; a missing tab control counts as
    // no tabs.
    if (main.TabControlContainer && main.TabControlContainer->count() > 0) {
        Error(QStringLiteral("Debe cerrar todas las ventanas antes de proceder."));
        return;
    }
    try {
        vxCompactDatabase(*DataModuleMain);
    } catch (const std::exception& e) {
        Failure(QStringLiteral("Se ha producido un error al compactar la base de datos."), e);
        return;
    }
    Information(kSuccess);
}

void ActionStock0Execute(TMainForm&) {
    if (!DataModuleMain) {
        return;
    }
    // The || stops at the first refusal, so the second question appears only after a Yes to the
    // first.
    if (!Confirm(QStringLiteral("Este proceso inicializa el stock a cero (0) de todos sus productos.") +
                 QStringLiteral("Pulse Aceptar para continuar.")) ||
        !Confirm(QStringLiteral("Este proceso no es reversible. ¿Desea continuar?."))) {
        return;
    }
    vxResetStock(DataModuleMain->Connection);
}

// The names on the left are the main window's actions and differ from the handler names:
// ActionCompactar, for example, runs ActionOptimizarBDExecute.
void InstallMaintenanceActions() {
    SetMainFormCommand(QStringLiteral("ActionBackup"), ActionCrearCopiaExecute);
    SetMainFormCommand(QStringLiteral("ActionRestaurar"), ActionRestaurarCopiaExecute);
    SetMainFormCommand(QStringLiteral("ActionCompactar"), ActionOptimizarBDExecute);
    SetMainFormCommand(QStringLiteral("ActionInicializarStock"), ActionStock0Execute);
}

}  // namespace vx
