// TVxScript: one compiled script the forms call by entry-point name, with the global unit as parent.
#pragma once

#include "platform/script/interpreter.h"

#include <memory>

namespace vx::script {

class TVxScript {
public:
    // parent is the unit the script sees beside its own declarations (the global unit).
    explicit TVxScript(const Unit* parent = &GlobalUnit());
    ~TVxScript();
    TVxScript(const TVxScript&) = delete;
    TVxScript& operator=(const TVxScript&) = delete;

    // sType as a script writes it ("Integer", "String", "TDataSet" ...).
    void AddVariable(const QString& sName, const QString& sType, const Value& vValue);
    Value GetVariable(const QString& sName) const;
    void AddObject(const QString& sName, const Value& pObject);

    // Forgets text, compiled code and the instance's own objects and variables.
    void ClearScript();
    // Replaces the text and compiles it. On failure reports "message: line:col" once through the
    // compile-error hook and answers false; the instance stays usable (it just has no routines).
    bool CompileScript(const QString& sScript);
    // The same for a script known by a name (its stored name, "f.fs"), which its errors carry.
    bool CompileScript(const QString& sScript, const QString& sName);
    // sFunction empty: runs the main block and answers 0. Otherwise calls the script's own
    // routine of that name with sField as its argument (none when sField is empty or the
    // routine takes none); a name the script lacks runs nothing and answers Null. A run-time
    // error leaves as ERuntimeError with its position.
    Value ExecScript(const QString& sFunction, const QString& sField);

    QString Script() const { return script_; }
    QString Name() const { return name_; }
    Interpreter& FS() { return *fs_; }

private:
    const Unit* parent_;
    std::unique_ptr<Interpreter> fs_;
    QString script_;
    QString name_;
};

}  // namespace vx::script
