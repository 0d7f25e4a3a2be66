// The main window's four maintenance actions: they ask the user, run the step of
// database_maintenance.h on the data module and say how it went.
#pragma once

namespace vx {

class TMainForm;

// "Crear copia de seguridad".
void ActionCrearCopiaExecute(TMainForm& main);
// "Restaurar copia de seguridad".
void ActionRestaurarCopiaExecute(TMainForm& main);
// "Compactar y reparar": only with every list closed.
void ActionOptimizarBDExecute(TMainForm& main);
// "Inicializar stock a cero".
void ActionStock0Execute(TMainForm& main);

// Binds the main window's actions (ActionBackup, ActionRestaurar, ActionCompactar,
// ActionInicializarStock) to the handlers above; start-up calls it.
void InstallMaintenanceActions();

}  // namespace vx
