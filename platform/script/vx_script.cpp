/*
 * Wraps one Interpreter so that a form can load a script, give it variables and objects, and run
 * its routines by name. Compile errors end here as a report and a false answer, while run-time
 * errors pass through to the caller.
 */
#include "platform/script/vx_script.h"

#include "platform/script/rtl.h"

namespace vx::script {

TVxScript::TVxScript(const Unit* parent) : parent_(parent), fs_(std::make_unique<Interpreter>(parent)) {}

TVxScript::~TVxScript() = default;

void TVxScript::AddVariable(const QString& sName, const QString& sType, const Value& vValue) {
    fs_->AddVariable(sName, sType, vValue);
}

Value TVxScript::GetVariable(const QString& sName) const { return fs_->GetVariable(sName); }

void TVxScript::AddObject(const QString& sName, const Value& pObject) { fs_->AddObject(sName, pObject); }

void TVxScript::ClearScript() {
    fs_->Clear();
    // Done after Clear, so the emptied unit ends with the constructor's parent. name_ is kept and
    // still labels later compile errors.
    fs_->OwnUnit().SetParent(parent_);
    script_.clear();
}

bool TVxScript::CompileScript(const QString& sScript) {
    script_ = sScript;
    try {
        fs_->Compile(sScript);
        return true;
    } catch (const ECompileError& e) {
        ReportCompileError(name_, e.FullText());
        return false;
    }
}

bool TVxScript::CompileScript(const QString& sScript, const QString& sName) {
    name_ = sName;
    return CompileScript(sScript);
}

Value TVxScript::ExecScript(const QString& sFunction, const QString& sField) {
    if (sFunction.isEmpty()) {
        fs_->RunMain();
        return Value(0);
    }
    // Negative means the script has no such routine.
    int params = fs_->ParamCount(sFunction);
    if (params < 0) return Value::Null();
    Value arg[] = {Value(sField)};
    std::span<Value> args;
    // The span points into arg, which outlives the call.
    if (!sField.isEmpty() && params > 0) args = std::span<Value>(arg, 1);
    return fs_->Call(sFunction, args).value_or(Value::Null());
}

}  // namespace vx::script
