// One script instance: its text compiled once, its globals kept between calls, its own objects
// and variables in a unit whose parent is (by default) the global unit.
#pragma once

#include "platform/script/errors.h"
#include "platform/script/registry.h"
#include "platform/script/value.h"

#include <memory>
#include <optional>
#include <span>

namespace vx::script {

// Deepest nesting of script calls; one more is the run-time error "Stack overflow".
inline constexpr int kMaxCallDepth = 400;

class Interpreter {
public:
    explicit Interpreter(const Unit* parent = &GlobalUnit());
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // The instance's own unit (objects and variables added by the host).
    Unit& OwnUnit();
    void AddObject(const QString& name, const Value& object);
    // typeName as a script would write it ("Integer", "String", "TDataSet" ...).
    void AddVariable(const QString& name, const QString& typeName, const Value& value);
    // A script global or an added variable; empty when there is none.
    Value GetVariable(const QString& name) const;

    // Replaces the compiled script. On ECompileError the instance holds no script.
    void Compile(const QString& text);
    bool IsCompiled() const;
    // True while one of the instance's routines (or its main block) runs.
    bool Running() const;
    // Forgets text, compiled code, own objects and variables; the parent stays.
    void Clear();

    bool HasRoutine(const QString& name) const;
    // Parameters the script's routine declares; -1 when the script has no routine of that name.
    int ParamCount(const QString& name) const;
    // Runs the main block (nothing when the script has none).
    void RunMain();
    // Calls one of the script's own routines with arguments by position; nullopt when the
    // script has no routine of that name. Var parameters write back into args.
    // Script failures raise ERuntimeError with the position of the failing statement.
    std::optional<Value> Call(const QString& name, std::span<Value> args = {});
    // A handle on a script routine that host objects can keep as an event handler.
    std::shared_ptr<Callable> RoutineHandle(const QString& name);

    // What the compile step bound each name to, one line per name (for tests and diagnostics).
    QString BindingListing() const;

    // Free for the host's use (the form that owns the instance, say); handlers reach it through
    // CallContext::interpreter.
    void* HostData = nullptr;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace vx::script
