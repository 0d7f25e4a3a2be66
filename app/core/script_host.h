// The program's side of the script engine: what the data module registers in the global script
// unit at start-up (classes, host functions, its shared queries), how program objects travel to
// scripts and back, and the one way the program runs a script so that its errors reach the user
// as a message instead of ending the program.
#pragma once

#include "platform/script/registry.h"
#include "platform/script/vx_script.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QObject;

namespace vx {

class DataSet;
class TDataModuleMain;

// The program's run-time class list: each form class adds its name when its unit initialises
// (the main window creates list forms by name); the script host makes the list forms among them
// known to scripts.
void RegisterProgramClass(const QString& className);
QStringList ProgramClassNames();

// What vxGetCurrentValue needs of a list form; the list forms implement it.
class IScriptListForm {
public:
    virtual ~IScriptListForm() = default;
    // The value of sField in the grid's current row, as stored; an invalid QVariant when the grid
    // has no such field.
    virtual QVariant vxGetCurrentValue(const QString& sField) const = 0;
};

// Services of later parts of the program that host functions hand work to. Unset, the host
// function raises a script error saying the service is not available, never a feigned success.
struct ScriptHostServices {
    // vxSendMail: opens the e-mail composer with recipient, attachment, subject and body.
    std::function<void(const QString& sTo, const QString& sFiles, const QString& sSubject, const QString& sBody)>
        SendEmail;
    // vxSignXMLFile: signs sFileIn into sFileOut with the configured certificate; failures throw.
    std::function<void(const QString& sFileIn, const QString& sFileOut)> XMLSignature;
};
ScriptHostServices& ScriptServices();

// The script object for a program component (form, control), one per object while scripts hold
// it. The component stays the program's: once it is destroyed the script sees nil.
script::Value ComponentValue(QObject* component);
// The component a script value stands for; nullptr for nil, for other kinds of objects and for a
// component already destroyed.
QObject* ComponentOf(const script::Value& value);

// The script object for a program dataset (the data module's queries, the forms' client
// datasets). Handing a dataset over through here lets host functions that take a TDataSet
// (vxGetXMLData, vxFillVars) find it again.
script::Value HostDataSetValue(vx::DataSet* dataSet, const QString& className = QString());
// The dataset a script value stands for; nullptr when it is not one handed over by the program.
vx::DataSet* HostDataSetOf(const script::Value& value);

// Fills the global unit, in this order: the data classes (with the connection class), the list-
// form classes as descendants of TForm, the 22 host functions and the module's queries by
// component name. Also routes the engine's messages (ShowMessage, compile errors) to vxMessage.
void RegisterScriptHost(TDataModuleMain& module, script::Unit& unit = script::GlobalUnit());

// The declaration texts of the host functions, in registration order.
QStringList HostFunctionDeclarations();

// The text shown for a script failure: "Error en el script «name»: ..." ("Error en el script: ..."
// when the script has no name).
QString ScriptErrorText(const std::exception& error, const QString& scriptName = {});
QString ScriptErrorText(const QString& detail, const QString& scriptName);

// Runs sFunction of script (the main block when empty) as the forms do. A run-time error is shown
// through vxMessage and answers Null; the program goes on.
script::Value RunScript(script::TVxScript& script, const QString& sFunction, const QString& sField);

}  // namespace vx
