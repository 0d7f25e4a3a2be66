/*
 * Keeps what scripts may call or name, and finds it again. A heading goes through ParseDeclaration
 * into a FunctionDef, with its class names and default values resolved at that moment against the
 * unit, so classes and constants are registered before the headings that use them. Tables are
 * keyed by lower-case name, and lookups climb from the nearest unit or class to its parent, so the
 * nearest entry wins. CoerceTo applies a declared type to defaults and cell values. Script objects
 * pair a class with a native pointer they may own, and replaceable hooks carry messages and
 * compile errors out.
 */
#include "platform/script/registry.h"

#include "platform/script/parser.h"

#include <cstdio>

namespace vx::script {

void RegisterSystemLibrary(Unit& unit);   // rtl_system.cpp
void RegisterClassesLibrary(Unit& unit);  // rtl_classes.cpp

// --- ScriptObject ---------------------------------------------------------------------------------

ScriptObject::ScriptObject(const ClassDef* cls, void* native, std::function<void(void*)> deleter)
    : cls_(cls), native_(native), deleter_(std::move(deleter)) {}

// Free empties deleter_ and native_, so an object freed earlier is not deleted a second time here.
ScriptObject::~ScriptObject() {
    if (deleter_ && native_) deleter_(native_);
}

// Second and later calls do nothing. A borrowed object is marked freed too, but keeps its native
// pointer because nothing here owns the target.
void ScriptObject::Free() {
    if (freed_) return;
    freed_ = true;
    events_.clear();
    if (deleter_ && native_) {
        // The members are emptied before the deleter runs, so code the deleter reaches finds no
        // native pointer and cannot start a second delete.
        auto deleter = std::move(deleter_);
        deleter_ = {};
        void* p = native_;
        native_ = nullptr;
        deleter(p);
    }
}

std::shared_ptr<Callable> ScriptObject::Event(const QString& lowerName) const { return events_.value(lowerName); }

// A null handler removes the entry, so the table holds no null values and Event answers null
// simply for a missing key.
void ScriptObject::SetEvent(const QString& lowerName, std::shared_ptr<Callable> handler) {
    if (handler) {
        events_.insert(lowerName, std::move(handler));
    } else {
        events_.remove(lowerName);
    }
}

// --- FunctionDef and ClassDef -----------------------------------------------------------------------

int FunctionDef::RequiredCount() const {
    // FunctionFromDeclaration keeps defaults at the end, so the count is also the position of the
    // first optional parameter: "dValue: double; nDigits: integer = 2" gives 1.
    int n = 0;
    for (const ParamInfo& p : params) {
        if (!p.hasDefault) ++n;
    }
    return n;
}

// A default must be known at registration: a literal, or the name of a constant found in the unit
// chain. Without a unit, names are refused as well.
static Value ConstantDefault(const Expr& e, const Unit* unit) {
    if (e.kind == ExprKind::Literal) return static_cast<const LiteralExpr&>(e).value;
    if (e.kind == ExprKind::Name && unit) {
        if (const Value* v = unit->FindConstant(static_cast<const NameExpr&>(e).lower)) return *v;
    }
    throw ECompileError(QStringLiteral("Constant expression expected"), e.pos);
}

// The class is looked up once, while the heading is registered. A class added afterwards does not
// tighten the type, and CoerceTo skips its ancestry check while cls is null.
static TypeRef ResolveHostType(TypeRef t, const Unit* unit) {
    if (t.base == BaseType::Object && unit) t.cls = unit->FindClass(t.name.toLower());
    // Host declarations may name classes the unit does not know (TImage, TCanvas): any object.
    return t;
}

static FunctionDef FunctionFromDeclaration(const QString& declaration, HostHandler handler, const Unit* unit) {
    std::unique_ptr<Routine> r = ParseDeclaration(declaration);
    FunctionDef f;
    f.name = r->name;
    f.lower = r->lower;
    f.isFunction = r->isFunction;
    f.result = ResolveHostType(r->result, unit);
    f.handler = std::move(handler);
    // Set by the first parameter with a default; from then on each parameter needs one, since
    // arguments are matched by position and a gap could not be filled.
    bool defaults = false;
    for (ParamDecl& p : r->params) {
        ParamInfo info;
        info.name = p.name;
        info.mode = p.mode;
        info.type = ResolveHostType(p.type, unit);
        if (p.hasDefault) {
            info.hasDefault = true;
            // Converted once here, so the stored default already has the declared type; one that
            // cannot be converted fails at registration instead of at a call.
            info.defaultValue = CoerceTo(ConstantDefault(*p.defaultExpr, unit), info.type);
            defaults = true;
        } else if (defaults) {
            throw ECompileError(QStringLiteral("Parameter '%1' needs a default value").arg(p.name), p.pos);
        }
        if (info.mode == ParamMode::Var || info.mode == ParamMode::Out) f.byValue = false;
        f.params.push_back(std::move(info));
    }
    return f;
}

// A class counts as inheriting from itself; a null argument gives false.
bool ClassDef::InheritsFrom(const ClassDef* other) const {
    for (const ClassDef* c = this; c; c = c->parent_) {
        if (c == other) return true;
    }
    return false;
}

bool ClassDef::InheritsFrom(const QString& lowerName) const {
    for (const ClassDef* c = this; c; c = c->parent_) {
        if (c->lower_ == lowerName) return true;
    }
    return false;
}

// A member of the class hides an ancestor's member of the same name. The name must already be
// lower case, as the keys are.
const MemberDef* ClassDef::Find(const QString& lowerName) const {
    for (const ClassDef* c = this; c; c = c->parent_) {
        auto it = c->members_.constFind(lowerName);
        if (it != c->members_.constEnd()) return it.value().get();
    }
    return nullptr;
}

const MemberDef* ClassDef::DefaultProperty() const {
    for (const ClassDef* c = this; c; c = c->parent_) {
        if (c->default_) return c->default_;
    }
    return nullptr;
}

MemberDef& ClassDef::NewMember(const QString& name, MemberDef::Kind kind) {
    auto m = std::make_shared<MemberDef>();
    m->kind = kind;
    m->name = name;
    // Taken before the pointer is moved into the table. The member lives on the heap, so this
    // reference and default_ stay good when the hash grows.
    MemberDef& ref = *m;
    members_.insert(name.toLower(), std::move(m));
    return ref;
}

ClassDef& ClassDef::AddProperty(const QString& name, PropertyGetter getter, PropertySetter setter) {
    MemberDef& m = NewMember(name, MemberDef::Kind::Property);
    m.getter = std::move(getter);
    m.setter = std::move(setter);
    return *this;
}

ClassDef& ClassDef::AddIndexedProperty(const QString& name, int indexCount, PropertyGetter getter,
                                       PropertySetter setter, bool isDefault) {
    MemberDef& m = NewMember(name, MemberDef::Kind::Property);
    m.getter = std::move(getter);
    m.setter = std::move(setter);
    m.indexCount = indexCount;
    if (isDefault) default_ = &m;
    return *this;
}

MemberDef& ClassDef::NewMethod(const QString& declaration, HostHandler handler, HostCall call) {
    FunctionDef f = FunctionFromDeclaration(declaration, std::move(handler), unit_);
    f.call = call;
    // f.name is read here, so the move of f into the member has to come after.
    MemberDef& m = NewMember(f.name, MemberDef::Kind::Method);
    m.function = std::move(f);
    return m;
}

ClassDef& ClassDef::AddMethod(const QString& declaration, HostHandler handler, HostCall call) {
    NewMethod(declaration, std::move(handler), call);
    return *this;
}

ClassDef& ClassDef::AddLendingMethod(const QString& declaration, HostHandler handler, LendHandler lend) {
    // ReadsOnly is fixed rather than left to the caller, because a lent answer is valid only while
    // no script code runs.
    NewMethod(declaration, std::move(handler), HostCall::ReadsOnly).function.lend = std::move(lend);
    return *this;
}

ClassDef& ClassDef::AddClassMethod(const QString& declaration, HostHandler handler) {
    FunctionDef f = FunctionFromDeclaration(declaration, std::move(handler), unit_);
    MemberDef& m = NewMember(f.name, MemberDef::Kind::ClassMethod);
    m.function = std::move(f);
    return *this;
}

ClassDef& ClassDef::AddEvent(const QString& name,
                             std::function<void(ScriptObject&, const std::shared_ptr<Callable>&)> onAssign) {
    MemberDef& m = NewMember(name, MemberDef::Kind::Event);
    // Both lambdas copy the lower-case name, as they outlive this call and the event table is
    // keyed that way.
    QString lower = name.toLower();
    m.getter = [lower](ScriptObject& self, std::span<const Value>) -> Value {
        auto h = self.Event(lower);
        return h ? Value::MakeRoutine(h) : Value(nullptr);
    };
    m.setter = [lower, onAssign](ScriptObject& self, std::span<const Value>, const Value& v) {
        // Stays null when nil or an empty value is assigned, which makes SetEvent drop the
        // handler. onAssign is told of that too, and runs after the table has changed, so Event
        // already gives the new state.
        std::shared_ptr<Callable> h;
        if (v.Type() == ValueType::Routine) {
            h = v.RawRoutine();
        } else if (!v.IsNil() && !v.IsEmpty()) {
            throw EHostError(QStringLiteral("A procedure is expected for event '%1'").arg(lower));
        }
        self.SetEvent(lower, h);
        if (onAssign) onAssign(self, h);
    };
    return *this;
}

// --- Unit -------------------------------------------------------------------------------------------

const FunctionDef& Unit::AddFunction(const QString& declaration, HostHandler handler) {
    auto f = std::make_shared<FunctionDef>(FunctionFromDeclaration(declaration, std::move(handler), this));
    const FunctionDef& ref = *f;
    functions_.insert(f->lower, f);
    return ref;
}

// There is no heading to parse, so params stays empty and the handler must check the number and
// kinds of its arguments itself.
void Unit::AddVariadicFunction(const QString& name, bool isFunction, HostHandler handler) {
    auto f = std::make_shared<FunctionDef>();
    f->name = name;
    f->lower = name.toLower();
    f->isFunction = isFunction;
    f->variadic = true;
    f->handler = std::move(handler);
    functions_.insert(f->lower, f);
}

ClassDef& Unit::AddClass(const QString& name, const QString& ancestor) {
    QString lower = name.toLower();
    // Checked before the ancestor, so for a known name the ancestor argument is ignored, even an
    // unknown one.
    if (const ClassDef* existing = FindClass(lower)) return const_cast<ClassDef&>(*existing);
    const ClassDef* parent = nullptr;
    if (!ancestor.isEmpty()) {
        parent = FindClass(ancestor.toLower());
        if (!parent) throw ECompileError(QStringLiteral("Unknown ancestor class '%1'").arg(ancestor), SourcePos{});
    } else if (lower != QLatin1String("tobject")) {
        parent = FindClass(QStringLiteral("tobject"));  // every class has Free and ClassName
    }
    auto c = std::make_shared<ClassDef>(name, parent);
    // Must be set before methods are added: their headings resolve class names and constant
    // defaults through this unit.
    c->unit_ = this;
    ClassDef& ref = *c;
    classes_.insert(lower, std::move(c));
    return ref;
}

void Unit::AddConstant(const QString& name, const Value& value) { constants_.insert(name.toLower(), value); }

Cell& Unit::AddObject(const QString& name, const Value& object) {
    TypeRef t;
    t.base = BaseType::Object;
    t.name = QStringLiteral("TObject");
    // The cell takes the object's own class as its declared type, so the conversion in AddVariable
    // accepts it; a null object sets no class.
    if (ScriptObject* o = object.ToObject()) t.cls = o->Class();
    return AddVariable(name, t, object);
}

Cell& Unit::AddVariable(const QString& name, const TypeRef& type, const Value& value) {
    QString lower = name.toLower();
    auto it = cells_.find(lower);
    // An existing cell is refilled rather than replaced, so pointers to it stay valid and see the
    // new type and value.
    if (it == cells_.end()) it = cells_.insert(lower, std::make_shared<Cell>());
    Cell& c = *it.value();
    c.name = name;
    c.type = type;
    c.value = CoerceTo(value, type);
    return c;
}

const FunctionDef* Unit::FindFunction(const QString& lowerName) const {
    for (const Unit* u = this; u; u = u->parent_) {
        auto it = u->functions_.constFind(lowerName);
        if (it != u->functions_.constEnd()) return it.value().get();
    }
    return nullptr;
}

const ClassDef* Unit::FindClass(const QString& lowerName) const {
    for (const Unit* u = this; u; u = u->parent_) {
        auto it = u->classes_.constFind(lowerName);
        if (it != u->classes_.constEnd()) return it.value().get();
    }
    return nullptr;
}

// The cell can be written even when it belongs to a parent unit, and every unit below that parent
// then sees the change.
Cell* Unit::FindCell(const QString& lowerName) const {
    for (const Unit* u = this; u; u = u->parent_) {
        auto it = u->cells_.constFind(lowerName);
        if (it != u->cells_.constEnd()) return it.value().get();
    }
    return nullptr;
}

// The pointer leads into the hash itself, unlike the heap-held functions, classes and cells, so
// use it before more constants are added.
const Value* Unit::FindConstant(const QString& lowerName) const {
    for (const Unit* u = this; u; u = u->parent_) {
        auto it = u->constants_.constFind(lowerName);
        if (it != u->constants_.constEnd()) return &it.value();
    }
    return nullptr;
}

void Unit::Clear() {
    functions_.clear();
    classes_.clear();
    cells_.clear();
    constants_.clear();
}

const Unit& StandardUnit() {
    // Built on the first call, and once only, as a local static is.
    static Unit* unit = [] {
        auto* u = new Unit();  // lives until the process ends, as scripts may run at shutdown
        RegisterClassesLibrary(*u);
        RegisterSystemLibrary(*u);
        return u;
    }();
    return *unit;
}

Unit& GlobalUnit() {
    // The host's registrations go here, above the standard library, which stays free of them.
    static Unit* unit = new Unit(&StandardUnit());
    return *unit;
}

// --- conversions ---------------------------------------------------------------------------------

Value CoerceTo(const Value& value, const TypeRef& type) {
    switch (type.base) {
    case BaseType::Variant:
    case BaseType::ArrayOfConst: return value;
    case BaseType::Integer:
        if (value.Type() == ValueType::Integer) return value;
        return Value(value.ToInt());
    case BaseType::Int32:  // Pascal's Integer: wraps at 32 bits
    case BaseType::UInt32:
    case BaseType::Int16:
    case BaseType::UInt16:
    case BaseType::Int8:
    // Even an integer goes through WrapInt, since its value may lie outside the narrower type.
    case BaseType::UInt8: return Value(WrapInt(type.base, value.ToInt()));
    case BaseType::Float:
        if (value.Type() == ValueType::Float) return value;
        return Value(value.ToFloat());
    case BaseType::String:
    // Char is treated as String; its length is not checked here.
    case BaseType::Char:
        if (value.Type() == ValueType::String) return value;
        return Value(value.ToString());
    case BaseType::Boolean:
        if (value.Type() == ValueType::Boolean) return value;
        return Value(value.ToBool());
    case BaseType::Object: {
        // An unset value becomes nil, so an object variable can start without one.
        if (value.Type() == ValueType::Empty) return Value(nullptr);
        // Routines and class references pass for any object type, with no ancestry check.
        if (value.Type() == ValueType::Routine || value.Type() == ValueType::Class) return value;
        if (value.Type() != ValueType::Object) {
            throw EConvert(QStringLiteral("Incompatible types: '%1' and '%2'").arg(type.name, value.TypeName()));
        }
        if (type.cls) {
            ScriptObject* o = value.ToObject();
            // Nil fits every class. Otherwise the object's class must be the declared one or a
            // descendant: a TObject variable takes a TStringList, but not the reverse.
            if (o && !o->Class()->InheritsFrom(type.cls)) {
                throw EConvert(
                    QStringLiteral("Incompatible types: '%1' and '%2'").arg(type.cls->Name(), o->Class()->Name()));
            }
        }
        return value;
    }
    }
    return value;
}

// Returns a reference so the setter can replace the hook in place; as a local static it exists
// before its first use, whichever function comes first.
static std::function<void(const QString&)>& ShowMessageHook() {
    static std::function<void(const QString&)> hook = [](const QString& text) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    };
    return hook;
}

void SetShowMessageHook(std::function<void(const QString&)> hook) { ShowMessageHook() = std::move(hook); }

void ShowMessageThroughHook(const QString& text) {
    // Setting an empty hook silences messages; the standard error default does not come back.
    if (ShowMessageHook()) ShowMessageHook()(text);
}

// Starts empty, and setting an empty function restores the fallback in ReportCompileError.
static std::function<void(const QString&, const QString&)>& CompileErrorHook() {
    static std::function<void(const QString&, const QString&)> hook;
    return hook;
}

void SetCompileErrorHook(std::function<void(const QString&, const QString&)> hook) {
    CompileErrorHook() = std::move(hook);
}

void ReportCompileError(const QString& scriptName, const QString& text) {
    if (CompileErrorHook()) {
        CompileErrorHook()(scriptName, text);
    } else {
        // The message hook takes a single text, so the script name is dropped on this path.
        ShowMessageThroughHook(text);
    }
}

}  // namespace vx::script
