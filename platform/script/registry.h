// What scripts can see besides their own declarations: host functions registered by declaration
// text, classes with ancestors, properties, methods and events, objects, constants and variables.
// Units chain to a parent; every script instance's unit has the process-wide global unit as parent.
#pragma once

#include "platform/script/ast.h"
#include "platform/script/value.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace vx::script {

class Interpreter;
class Unit;

// A script routine bound to the instance that compiled it (an event handler). Calling it after its
// instance was cleared or destroyed raises EHostError instead of touching freed code.
class Callable {
public:
    virtual ~Callable() = default;
    virtual QString Name() const = 0;
    // args are passed by position; var parameters write back into args.
    virtual Value Call(std::span<Value> args) = 0;
};

// An object as scripts see it: the class it was registered under and the host object it stands for.
class ScriptObject : public std::enable_shared_from_this<ScriptObject> {
public:
    // deleter, when given, makes the object own native: Free or the last reference releases it.
    ScriptObject(const ClassDef* cls, void* native, std::function<void(void*)> deleter = {});
    ~ScriptObject();
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;

    const ClassDef* Class() const { return cls_; }
    void* Native() const { return native_; }
    // The reference scripts hold (empty for an object no reference owns).
    ObjectRef Self() { return weak_from_this().lock(); }
    template <class T>
    T* As() const {
        return static_cast<T*>(native_);
    }
    bool Owned() const { return static_cast<bool>(deleter_); }

    // The script's Free: releases an owned host object; a borrowed one is left alone. Later use of
    // the reference is a run-time error, not a dangling access.
    void Free();
    bool Freed() const { return freed_; }

    std::shared_ptr<Callable> Event(const QString& lowerName) const;
    void SetEvent(const QString& lowerName, std::shared_ptr<Callable> handler);

private:
    const ClassDef* cls_;
    void* native_;
    std::function<void(void*)> deleter_;
    bool freed_ = false;
    QHash<QString, std::shared_ptr<Callable>> events_;
};

template <class T>
ObjectRef MakeOwnedObject(const ClassDef* cls, std::unique_ptr<T> native) {
    return std::make_shared<ScriptObject>(cls, native.release(), [](void* p) { delete static_cast<T*>(p); });
}
inline ObjectRef MakeBorrowedObject(const ClassDef* cls, void* native) {
    return std::make_shared<ScriptObject>(cls, native);
}

// What a host handler receives: the arguments by position (defaults filled in, converted to the
// declared types; var parameters are written back from here), the object of a method call, the
// class of a class-method call, and the running interpreter.
struct CallContext {
    std::span<Value> args;
    ScriptObject* self = nullptr;
    const ClassDef* cls = nullptr;
    Interpreter* interpreter = nullptr;

    Value& Arg(size_t i) const { return args[i]; }
    size_t Count() const { return args.size(); }
};
using HostHandler = std::function<Value(CallContext&)>;

// What a host handler may do besides answering. General: it may run script code (an event, a
// callback) and change its arguments. ReadsOnly: neither, so the engine may hand it the caller's
// variables and literals in place and need not hold the object it is called on.
enum class HostCall : uint8_t { General, ReadsOnly };

struct ParamInfo {
    QString name;
    ParamMode mode = ParamMode::Value;
    TypeRef type;
    bool hasDefault = false;
    Value defaultValue;
};

// The object a method would answer, lent without a reference (nullptr: ask the handler instead). The
// host keeps it alive while the object the method was called on lives and no script code runs, and it
// is the very object the handler would answer. The engine asks for it only where a property getter
// reads the answer at once (D.FieldByName('Cantidad').AsFloat), and only of a variable's object, so
// the answer's class must have getters that run no script code.
using LendHandler = std::function<ScriptObject*(CallContext&)>;

struct FunctionDef {
    QString name, lower;
    bool isFunction = false;
    std::vector<ParamInfo> params;
    TypeRef result;
    HostHandler handler;
    LendHandler lend;       // methods only; see LendHandler
    bool variadic = false;  // any number of arguments of any kind (WriteLn)
    bool byValue = true;    // no var or out parameter
    HostCall call = HostCall::General;
    int RequiredCount() const;
};

using PropertyGetter = std::function<Value(ScriptObject& self, std::span<const Value> index)>;
using PropertySetter = std::function<void(ScriptObject& self, std::span<const Value> index, const Value& value)>;

class MemberDef {
public:
    enum class Kind : uint8_t { Property, Method, ClassMethod, Event };
    Kind kind = Kind::Property;
    QString name;
    // Property
    PropertyGetter getter;
    PropertySetter setter;
    int indexCount = 0;
    // Method, ClassMethod
    FunctionDef function;
};

class ClassDef {
public:
    ClassDef(QString name, const ClassDef* parent) : name_(std::move(name)), lower_(name_.toLower()), parent_(parent) {}
    const QString& Name() const { return name_; }
    const ClassDef* Parent() const { return parent_; }
    bool InheritsFrom(const ClassDef* other) const;
    bool InheritsFrom(const QString& lowerName) const;

    // The member of this class or the nearest ancestor; nullptr when none.
    const MemberDef* Find(const QString& lowerName) const;
    const MemberDef* DefaultProperty() const;

    ClassDef& AddProperty(const QString& name, PropertyGetter getter, PropertySetter setter = {});
    // Obj.Name[i] (and Obj[i] when isDefault).
    ClassDef& AddIndexedProperty(const QString& name, int indexCount, PropertyGetter getter, PropertySetter setter = {},
                                 bool isDefault = false);
    // declaration: a routine heading, "function FieldByName(const FieldName: string): TField".
    // A bad declaration raises ECompileError.
    ClassDef& AddMethod(const QString& declaration, HostHandler handler, HostCall call = HostCall::General);
    // A ReadsOnly method of one parameter that can also lend its answer (see LendHandler).
    ClassDef& AddLendingMethod(const QString& declaration, HostHandler handler, LendHandler lend);
    // Called on the class (TStringList.Create); ctx.cls is the class it was called on.
    ClassDef& AddClassMethod(const QString& declaration, HostHandler handler);
    // An event property: scripts assign a procedure to it; the host fires it with
    // ScriptObject::Event(name). onAssign, when given, learns of each new handler.
    ClassDef& AddEvent(const QString& name,
                       std::function<void(ScriptObject&, const std::shared_ptr<Callable>&)> onAssign = {});

private:
    friend class Unit;
    MemberDef& NewMember(const QString& name, MemberDef::Kind kind);
    MemberDef& NewMethod(const QString& declaration, HostHandler handler, HostCall call);

    QString name_, lower_;
    const ClassDef* parent_;
    QHash<QString, std::shared_ptr<MemberDef>> members_;
    const MemberDef* default_ = nullptr;
    const Unit* unit_ = nullptr;  // resolves the type names of member declarations
};

// A variable or object visible by name: its value and its declared kind.
struct Cell {
    QString name;
    TypeRef type;
    Value value;
};

class Unit {
public:
    explicit Unit(const Unit* parent = nullptr) : parent_(parent) {}
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    const Unit* Parent() const { return parent_; }
    void SetParent(const Unit* parent) { parent_ = parent; }

    // Host function by declaration text ("function vxRound(dValue: double; nDigits: integer = 2):
    // double"); a second registration of the same name replaces the first.
    const FunctionDef& AddFunction(const QString& declaration, HostHandler handler);
    // Any number of arguments (Write, WriteLn).
    void AddVariadicFunction(const QString& name, bool isFunction, HostHandler handler);

    // A class under its name with the named ancestor (which must be known). A name the unit chain
    // already knows is not registered again: that class is returned.
    ClassDef& AddClass(const QString& name, const QString& ancestor = QString());

    void AddConstant(const QString& name, const Value& value);
    // Objects and variables live in cells whose address stays fixed for the unit's life.
    Cell& AddObject(const QString& name, const Value& object);
    Cell& AddVariable(const QString& name, const TypeRef& type, const Value& value);

    // Lookups by lower-case name through the parent chain.
    const FunctionDef* FindFunction(const QString& lowerName) const;
    const ClassDef* FindClass(const QString& lowerName) const;
    Cell* FindCell(const QString& lowerName) const;
    const Value* FindConstant(const QString& lowerName) const;

    // Forgets this unit's own registrations (not the parent's).
    void Clear();

private:
    const Unit* parent_;
    QHash<QString, std::shared_ptr<FunctionDef>> functions_;
    QHash<QString, std::shared_ptr<ClassDef>> classes_;
    QHash<QString, std::shared_ptr<Cell>> cells_;
    QHash<QString, Value> constants_;
};

// The engine's standard library alone (system routines, TStringList, exceptions): what a script
// instance sees when it must not reach anything of the host's (report templates).
const Unit& StandardUnit();

// The process-wide parent unit of the program's scripts: the standard library as its parent and the
// host's own registrations (data classes, host functions, objects) added before compiling scripts.
Unit& GlobalUnit();

// Where ShowMessage goes; the program routes it to a dialog. Default: standard error.
void SetShowMessageHook(std::function<void(const QString&)> hook);
// Where a script that does not compile is reported: its name (as the caller gave it, maybe empty)
// and "message: line:col". Default: through the ShowMessage hook.
void SetCompileErrorHook(std::function<void(const QString& scriptName, const QString& text)> hook);

// Converts a value to a declared kind (the assignment and parameter rule).
Value CoerceTo(const Value& value, const TypeRef& type);

}  // namespace vx::script
