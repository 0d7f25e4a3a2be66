/*
 * Runs a compiled script by walking its syntax tree: expressions yield a Value, statements yield a
 * Flow that tells the enclosing list, loop or routine whether to go on, and failures travel as C++
 * exceptions that Try turns into a ScriptThrow. Compile parses the text, binds and links the tree,
 * and publishes it last; RunMain, Call and the handles from RoutineHandle then run it through
 * Impl::Enter. Globals and the routine table belong to the current program and are replaced with
 * it. Compile and Clear refuse to work during a run and raise the generation, which makes older
 * handles stop working.
 */
#include "platform/script/interpreter_impl.h"

#include "platform/script/parser.h"

namespace vx::script {

// Expands a set constructor into a flat array in source order: [1..3, 7] gives 1, 2, 3, 7.
// Duplicates are kept, and a reversed range such as 5..2 adds nothing.
Value Interpreter::Impl::EvalSet(const SetExpr& s) {
    ValueList items;
    items.reserve(s.elements.size());
    for (const auto& el : s.elements) {
        Value low = Eval(*el.low);
        if (!el.high) {
            items.push_back(std::move(low));
            continue;
        }
        Value high = Eval(*el.high);
        if (low.Type() == ValueType::Integer && high.Type() == ValueType::Integer) {
            // The limit is for one range, not the whole set, and is tested before the loop fills
            // the array: 0..4096 still passes with 4097 elements, 0..4097 fails.
            if (high.RawInt() - low.RawInt() > 4096) Fail(QStringLiteral("Set range too large"));
            for (int64_t i = low.RawInt(); i <= high.RawInt(); ++i)
                items.push_back(Value(i));
        } else if (low.IsString() && high.IsString() && low.RawString().size() == 1 && high.RawString().size() == 1) {
            for (char16_t c = low.RawString()[0].unicode(); c <= high.RawString()[0].unicode(); ++c) {
                items.push_back(Value(QString(QChar(c))));
                // The counter has 16 bits: when the range ends at U+FFFF, one more step would wrap
                // to 0 and the loop would never end.
                if (c == 0xFFFF) break;
            }
        } else {
            Fail(QStringLiteral("Invalid set range"));
        }
    }
    return Value::MakeArray(std::move(items));
}

// "x is TForm" and "x as TForm"; the compiler made sure the right side names a class.
Value Interpreter::Impl::EvalClassTest(const BinaryExpr& b) {
    Value v = Eval(*b.left);
    const ClassDef* cls = static_cast<const NameExpr&>(*b.right).cls;
    ScriptObject* o = v.ToObject();
    // Neither nil nor a freed object fits a class. So nil is TForm gives False, while nil as TForm
    // passes the check below and gives nil back; a freed object fails the cast.
    bool fits = o && !o->Freed() && o->Class()->InheritsFrom(cls);
    if (b.op == Tok::Is) return Value(fits);
    if (o && !fits) {
        Fail(QStringLiteral("Invalid class typecast: %1 is not %2").arg(o->Class()->Name(), cls->Name()),
             "EInvalidCast");
    }
    return v;
}

// A set written in place is tested element by element without building the array, so the range
// limit of EvalSet does not apply and elements after the first match are not evaluated: in 5 in
// [1..10, F] the function F is not called. Another right side is evaluated whole and must give an
// array.
bool Interpreter::Impl::EvalIn(const BinaryExpr& b) {
    Value x = Eval(*b.left);
    if (b.right->kind == ExprKind::Set) {
        for (const auto& el : static_cast<const SetExpr&>(*b.right).elements) {
            Value low = Eval(*el.low);
            if (el.high) {
                if (InRange(x, low, Eval(*el.high))) return true;
            } else if (ValuesEqual(x, low)) {
                return true;
            }
        }
        return false;
    }
    Value set = Eval(*b.right);
    if (set.Type() != ValueType::Array) Fail(QStringLiteral("Set expected after 'in'"));
    for (const Value& v : set.RawArray()) {
        if (ValuesEqual(x, v)) return true;
    }
    return false;
}

// Stops at the first statement that ends in Break, Continue or Exit and hands that result up
// unchanged; the enclosing loop or routine decides what it means.
Flow Interpreter::Impl::ExecList(const StmtList& list) {
    for (const auto& s : list) {
        Flow f = Exec(*s);
        if (f != Flow::Normal) return f;
    }
    return Flow::Normal;
}

// The failure being handled (inside a catch), as a script exception. Anything not raised by
// the script itself gets the position of the statement that was running (pos), which is the
// innermost one: a routine puts its caller's position back only when it returns normally.
ScriptThrow Interpreter::Impl::Translate() {
    try {
        // Throwing the current exception again lets the clauses below sort it by type. Outside a
        // catch this would terminate the program. The clause for std::exception has to stay last,
        // because the more specific types derived from it would otherwise end there and lose their
        // class name.
        throw;
    } catch (const ScriptThrow& t) {
        // Already a script exception: it keeps the position where it was raised, not the current
        // one.
        return t;
    } catch (const EHostError& e) {
        return MakeThrow(e.ClassName(), e.Message(), pos);
    } catch (const EConvert& e) {
        return MakeThrow(QStringLiteral("EVariantError"), e.Message(), pos);
    } catch (const rtl::EConvertError& e) {
        return MakeThrow(QStringLiteral("EConvertError"), e.Message(), pos);
    } catch (const ERuntimeError& e) {  // another instance's error passing through a host call
        return MakeThrow(e.ClassName(), e.Message(), pos);
    } catch (const ECompileError& e) {
        // FullText keeps the position inside the text that failed to compile, since pos names the
        // running statement instead.
        return MakeThrow(QStringLiteral("Exception"), e.FullText(), pos);
    } catch (const std::bad_alloc&) {
        return MakeThrow(QStringLiteral("EOutOfMemory"), QStringLiteral("Out of memory"), pos);
    } catch (const std::exception& e) {
        return MakeThrow(QStringLiteral("Exception"), QString::fromUtf8(e.what()), pos);
    }
}

Flow Interpreter::Impl::Exec(const Stmt& s) {
    // Set before the statement runs, because Translate reads it when a failure arrives without a
    // script position.
    pos = s.pos;
    return ExecInner(s);
}

[[gnu::always_inline]] inline Flow Interpreter::Impl::ExecInner(const Stmt& s) {
    switch (s.kind) {
    case StmtKind::Empty: return Flow::Normal;
    case StmtKind::Compound: return ExecList(static_cast<const CompoundStmt&>(s).body);
    case StmtKind::Assign: {
        const auto& a = static_cast<const AssignStmt&>(s);
        // A runner stored in the node takes the place of the general Assign.
        if (a.run) {
            a.run(this, a);
        } else {
            Assign(a);
        }
        return Flow::Normal;
    }
    case StmtKind::Call: Eval(*static_cast<const CallStmt&>(s).call); return Flow::Normal;
    case StmtKind::If: {
        const auto& i = static_cast<const IfStmt&>(s);
        if (Truth(*i.cond)) return i.then ? Exec(*i.then) : Flow::Normal;
        return i.otherwise ? Exec(*i.otherwise) : Flow::Normal;
    }
    case StmtKind::While: {
        const auto& w = static_cast<const WhileStmt&>(s);
        while (Truth(*w.cond)) {
            // Comes before the test for a missing body, so a loop without one still reaches Tick
            // in each round.
            Tick();
            if (!w.body) continue;
            Flow f = Exec(*w.body);
            if (f == Flow::Break) break;
            if (f == Flow::Exit) return f;
        }
        return Flow::Normal;
    }
    case StmtKind::Repeat: {
        const auto& r = static_cast<const RepeatStmt&>(s);
        for (;;) {
            Tick();
            Flow f = ExecList(r.body);
            if (f == Flow::Break) break;
            if (f == Flow::Exit) return f;
            // Continue from the body also arrives here, so it goes on to the until condition
            // rather than straight into the next round.
            if (Truth(*r.cond)) break;
        }
        return Flow::Normal;
    }
    case StmtKind::For: return For(static_cast<const ForStmt&>(s));
    case StmtKind::Case: return Case(static_cast<const CaseStmt&>(s));
    case StmtKind::Try: return Try(static_cast<const TryStmt&>(s));
    case StmtKind::Raise: {
        const auto& r = static_cast<const RaiseStmt&>(s);
        // A bare raise throws the innermost exception being handled again, with its original
        // class, message and position. HandlingGuard in Try supplies that entry.
        if (!r.value) {
            if (handling.empty()) Fail(QStringLiteral("No exception to raise again"));
            throw *handling.back();
        }
        Value v = Eval(*r.value);
        ScriptObject* o = v.Type() == ValueType::Object ? v.ToObject() : nullptr;
        if (!o || !o->Class()->InheritsFrom(QStringLiteral("exception"))) {
            Fail(QStringLiteral("An exception object is expected after 'raise'"));
        }
        ScriptThrow t;
        t.exception = v.RawObject();
        t.className = o->Class()->Name();
        // The message is read at the moment of raising and travels in the ScriptThrow beside the
        // object.
        t.message = ExceptionMessage(*o);
        t.pos = s.pos;
        throw t;
    }
    case StmtKind::Break: return Flow::Break;
    case StmtKind::Continue: return Flow::Continue;
    case StmtKind::Exit: {
        const auto& x = static_cast<const ExitStmt&>(s);
        // The result is converted and stored before unwinding starts, so finally blocks on the way
        // out run with it already in its slot.
        if (x.value) frame.frameSlots[x.resultSlot] = Coerce(Eval(*x.value), x.resultType);
        return Flow::Exit;
    }
    }
    return Flow::Normal;
}

void Interpreter::Impl::Assign(const AssignStmt& a) {
    Value v;
    // The name on the right stands for the routine itself: it is wrapped in a callable, not
    // called.
    if (a.handlerRef) {
        v = Value::MakeRoutine(MakeCallable(static_cast<const NameExpr&>(*a.value).routine));
    } else {
        v = Eval(*a.value);
    }
    const Expr& t = *a.target;
    switch (t.kind) {
    case ExprKind::Name: {
        const auto& n = static_cast<const NameExpr&>(t);
        fast::StoreAs(*LValue(n), std::move(v), n.type);
        return;
    }
    case ExprKind::Member: {
        const auto& m = static_cast<const MemberExpr&>(t);
        Value objTmp;
        const Value& obj = Ref(*m.object, objTmp);
        ScriptObject* o = RequireObject(obj, m.name);
        // The member is looked up on the class the object has at run time, so the checks below for
        // methods, missing setters and index counts are made here, before the setter is reached.
        const MemberDef* md = FindMember(m, m.lower, m.name, o->Class());
        if (md->kind == MemberDef::Kind::Method || md->kind == MemberDef::Kind::ClassMethod) {
            Fail(QStringLiteral("Cannot assign to method '%1'").arg(m.name));
        }
        if (!md->setter) Fail(QStringLiteral("Property '%1' is read-only").arg(m.name));
        if (static_cast<int>(m.args.size()) != md->indexCount || (md->indexCount > 0 && !m.indexed)) {
            Fail(QStringLiteral("Property '%1' needs %2 index value(s)").arg(m.name).arg(md->indexCount));
        }
        if (m.args.empty()) {
            md->setter(*o, {}, v);
            return;
        }
        // With no index or just one, the setter gets its span without an ArgBuffer being set up.
        if (m.args.size() == 1) {
            const Value index = Eval(*m.args[0]);
            md->setter(*o, std::span<const Value>(&index, 1), v);
            return;
        }
        ArgBuffer buf(m.args.size());
        for (size_t i = 0; i < m.args.size(); ++i)
            buf[i] = Eval(*m.args[i]);
        md->setter(*o, buf.Span(), v);
        return;
    }
    case ExprKind::Index: {
        const auto& ix = static_cast<const IndexExpr&>(t);
        // s[i] := 'x' on a string variable changes one character.
        if (ix.base->kind == ExprKind::Name) {
            const auto& n = static_cast<const NameExpr&>(*ix.base);
            // These bindings have storage that LValue can point to. For other names, and for
            // variables that hold no string, the assignment goes to the default property below.
            if (n.bind == Bind::Local || n.bind == Bind::Ref || n.bind == Bind::Global || n.bind == Bind::Cell) {
                Value* p = LValue(n);
                if (p->IsString()) {
                    if (ix.index.size() != 1) Fail(QStringLiteral("A string takes one index"));
                    // The change is made on a copy and stored after the index and the character
                    // have been checked, so a failure leaves the variable as it was.
                    QString s = p->RawString();
                    int64_t i = CharIndex(Eval(*ix.index[0]), s.size());
                    QString c = v.ToString();
                    // Size counts UTF-16 units: an empty value, a longer string and a character
                    // that needs a surrogate pair are all refused.
                    if (c.size() != 1) Fail(QStringLiteral("A character is expected"));
                    // Script strings count from 1: for 'abc' with index 3 this writes position 2
                    // of the QString.
                    s[static_cast<qsizetype>(i - 1)] = c[0];
                    *p = Value(std::move(s));
                    return;
                }
            }
        }
        Value base = Eval(*ix.base);
        ScriptObject* o = RequireObject(base, QStringLiteral("[]"));
        const MemberDef* md = DefaultOf(ix, o->Class());
        if (!md->setter) Fail(QStringLiteral("Property '%1' is read-only").arg(md->name));
        if (static_cast<int>(ix.index.size()) != md->indexCount) {
            Fail(QStringLiteral("Property '%1' needs %2 index value(s)").arg(md->name).arg(md->indexCount));
        }
        ArgBuffer buf(ix.index.size());
        for (size_t i = 0; i < ix.index.size(); ++i)
            buf[i] = Eval(*ix.index[i]);
        md->setter(*o, buf.Span(), v);
        return;
    }
    default: Fail(QStringLiteral("Left side cannot be assigned to"));
    }
}

// Both bounds are evaluated once, before the first round, and the count is kept in i, apart from
// the script's variable. A body that assigns to the variable therefore does not change the number
// of rounds. After an empty range the variable keeps its old value.
Flow Interpreter::Impl::For(const ForStmt& f) {
    Value* var = LValue(*f.var);
    // Turns a bound into the number to count with; for a character counter that is its UTF-16
    // code, so 'a' to 'c' counts from 97 to 99.
    auto bound = [&f](const Value& v) -> int64_t {
        if (!f.charCounter) return v.ToInt();
        const QString s = v.ToString();
        if (s.size() != 1) throw EConvert(QStringLiteral("A character is expected, not '%1'").arg(s));
        return s.at(0).unicode();
    };
    int64_t from = bound(Eval(*f.from));
    int64_t to = bound(Eval(*f.to));
    if (f.down ? from < to : from > to) return Flow::Normal;
    for (int64_t i = from;; f.down ? --i : ++i) {
        Tick();
        if (f.charCounter) {
            *var = Value(QString(QChar(static_cast<char16_t>(i))));
        } else {
            var->AssignInt(i);
        }
        if (f.body) {
            Flow fl = Exec(*f.body);
            if (fl == Flow::Break) break;
            if (fl == Flow::Exit) return fl;
        }
        // The end is tested by equality before the step, so i never moves past the bound, even
        // when that is the largest or smallest 64-bit integer.
        if (i == to) break;
    }
    return Flow::Normal;
}

// Labels are evaluated in source order and the first match wins: with branches 1..5 and 3, the
// value 3 takes the first. Break or Continue inside a branch is passed on to the enclosing loop.
Flow Interpreter::Impl::Case(const CaseStmt& c) {
    Value sel = Eval(*c.selector);
    for (const auto& b : c.branches) {
        for (const auto& l : b.labels) {
            Value low = Eval(*l.low);
            bool hit = l.high ? InRange(sel, low, Eval(*l.high)) : ValuesEqual(sel, low);
            if (hit) return b.body ? Exec(*b.body) : Flow::Normal;
        }
    }
    if (c.hasElse) return ExecList(c.otherwise);
    return Flow::Normal;
}

// Runs both forms of try. A finally block also runs when the body leaves by Break, Continue or
// Exit, since these are return values and not exceptions.
Flow Interpreter::Impl::Try(const TryStmt& t) {
    if (t.isFinally) {
        Flow f;
        try {
            f = ExecList(t.body);
        } catch (...) {
            if (internal::Stopping()) throw;  // a stopped run runs none of its handlers
            ScriptThrow ex = Translate();
            ExecList(t.handler);  // an exception raised here replaces the first one
            throw ex;
        }
        Flow g = ExecList(t.handler);
        // If the finally block itself ends in Break, Continue or Exit, that replaces the body's
        // result; otherwise the body's own result goes on.
        return g != Flow::Normal ? g : f;
    }
    // Holds the exception past the end of the C++ catch block, so the script's handler runs after
    // that block is left.
    std::optional<ScriptThrow> caught;
    try {
        return ExecList(t.body);
    } catch (...) {
        if (internal::Stopping()) throw;
        caught = Translate();
    }
    const ScriptThrow& ex = *caught;
    // Makes this exception the one a bare raise throws again. The guard gets a pointer to it, so
    // caught must be declared first and thus be destroyed after the guard.
    HandlingGuard guard(*this, &ex);
    if (t.ons.empty() && !t.hasOnElse) return ExecList(t.handler);
    // A failure that carries no exception object matches no on clause; it goes to the else part or
    // is passed on.
    const ClassDef* cls = ex.exception ? ex.exception->Class() : nullptr;
    for (const auto& on : t.ons) {
        // The first fitting clause wins, so a clause for a base class hides clauses for its
        // descendants listed after it.
        if (cls && cls->InheritsFrom(on.classLower)) {
            // A negative slot means the clause names no variable to receive the exception object.
            if (on.slot >= 0) {
                Value& slot = on.global ? globals[static_cast<size_t>(on.slot)] : frame.frameSlots[on.slot];
                slot = Value(ex.exception);
            }
            return on.body ? Exec(*on.body) : Flow::Normal;
        }
    }
    if (t.hasOnElse) return ExecList(t.onElse);
    throw ex;
}

namespace {

// A handle to a script routine that may outlive the script. It holds the interpreter weakly, so
// keeping a handle does not keep the interpreter alive, and has its own copy of the name for the
// error raised when the routine is gone.
class RoutineCallable : public Callable {
public:
    RoutineCallable(std::weak_ptr<Interpreter::Impl> impl, Routine* r, uint64_t generation)
        : impl_(std::move(impl)), routine_(r), generation_(generation), name_(r->name) {}
    QString Name() const override { return name_; }
    Value Call(std::span<Value> args) override {
        auto impl = impl_.lock();
        // The generation is compared before routine_ is used, because that pointer leads into a
        // program that Compile or Clear has destroyed. A handle from before a recompile fails even
        // if the new text has a routine of the same name.
        if (!impl || impl->generation != generation_ || !impl->program) {
            throw ERuntimeError(QStringLiteral("The script of handler '%1' is no longer loaded").arg(name_),
                                SourcePos{});
        }
        return impl->Enter([&] { return impl->CallWithValues(*routine_, args); });
    }

private:
    std::weak_ptr<Interpreter::Impl> impl_;
    Routine* routine_;
    uint64_t generation_;
    QString name_;
};

}  // namespace

std::shared_ptr<Callable> Interpreter::Impl::MakeCallable(Routine* r) {
    return std::make_shared<RoutineCallable>(weak_from_this(), r, generation);
}

// Impl has to be owned by a shared_ptr, since MakeCallable relies on weak_from_this.
Interpreter::Interpreter(const Unit* parent) : impl_(std::make_shared<Impl>(this, parent)) {}

Interpreter::~Interpreter() = default;

Unit& Interpreter::OwnUnit() { return impl_->unit; }

void Interpreter::AddObject(const QString& name, const Value& object) { impl_->unit.AddObject(name, object); }

void Interpreter::AddVariable(const QString& name, const QString& typeName, const Value& value) {
    TypeRef t = TypeFromName(typeName);
    // The class is looked up now, so it has to be registered in the unit before the variable is
    // added.
    if (t.base == BaseType::Object) t.cls = impl_->unit.FindClass(t.name.toLower());
    impl_->unit.AddVariable(name, t, value);
}

// Looks a name up regardless of case, first among the script's own globals and then among the
// host's variables, so a script global hides a host variable of the same name. An unknown name
// gives an empty Value.
Value Interpreter::GetVariable(const QString& name) const {
    QString lower = name.toLower();
    if (impl_->program) {
        const auto& globals = impl_->program->globals;
        for (size_t i = 0; i < globals.size(); ++i) {
            if (globals[i].lower == lower) return impl_->globals[i];
        }
    }
    if (Cell* c = impl_->unit.FindCell(lower)) return c->value;
    return Value();
}

void Interpreter::Compile(const QString& text) {
    Impl& s = *impl_;
    // Running code still uses the tree and globals that are dropped below.
    if (s.depth > 0) throw EHostError(QStringLiteral("A running script cannot be recompiled"));
    // The old program goes before the new text is parsed. If compiling fails, no program is loaded
    // and handles to the old one are already invalid.
    s.program.reset();
    s.routines.clear();
    s.globals.clear();
    ++s.generation;
    // The new program, routines and globals are built in locals, so an exception on the way leaves
    // the members empty rather than half filled.
    auto program = ParseProgram(text);
    QHash<QString, Routine*> routines;
    CompileProgram(*program, s.unit, routines);
    std::vector<Value> globals(static_cast<size_t>(program->globalCount));
    for (size_t i = 0; i < program->globals.size(); ++i) {
        const VarDecl& v = program->globals[i];
        try {
            // An initial value must be a literal by now. It is converted to the declared type, and
            // a failed conversion is reported as a compile error at the declaration.
            globals[i] = v.init ? Coerce(static_cast<const LiteralExpr&>(*v.init).value, v.type) : DefaultValue(v.type);
        } catch (const EConvert& e) {
            throw ECompileError(e.Message(), v.pos);
        }
    }
    for (auto& r : program->routines) {
        VisitExpressions(r->body->body, Impl::Link);
        VisitStatements(r->body->body, Impl::LinkStatement);
    }
    if (program->main) {
        VisitExpressions(program->main->body, Impl::Link);
        VisitStatements(program->main->body, Impl::LinkStatement);
    }
    s.program = std::move(program);
    s.routines = std::move(routines);
    s.globals = std::move(globals);
}

QString Interpreter::BindingListing() const {
    return impl_->program ? vx::script::BindingListing(*impl_->program) : QString();
}

bool Interpreter::IsCompiled() const { return static_cast<bool>(impl_->program); }

bool Interpreter::Running() const { return impl_->depth > 0; }

// Goes further than Compile, which keeps the unit: the host's objects and variables are cleared
// too and have to be added again before the next script needs them.
void Interpreter::Clear() {
    if (impl_->depth > 0) throw EHostError(QStringLiteral("A running script cannot be cleared"));
    impl_->program.reset();
    impl_->routines.clear();
    impl_->globals.clear();
    ++impl_->generation;
    impl_->unit.Clear();
}

bool Interpreter::HasRoutine(const QString& name) const { return impl_->routines.contains(name.toLower()); }

// Gives -1 for an unknown routine, which sets it apart from 0 for one without parameters.
int Interpreter::ParamCount(const QString& name) const {
    auto it = impl_->routines.constFind(name.toLower());
    return it == impl_->routines.constEnd() ? -1 : static_cast<int>(it.value()->params.size());
}

void Interpreter::RunMain() {
    Impl& s = *impl_;
    if (!s.program || !s.program->main) return;
    auto keep = impl_;  // the instance stays alive while its code runs
    s.Enter([&] {
        // The Flow is dropped, so Exit in the main block simply ends the run.
        s.ExecList(s.program->main->body);
        return Value();
    });
}

// An unknown routine gives nullopt, which the host can tell from a routine that ran and returned
// an empty Value.
std::optional<Value> Interpreter::Call(const QString& name, std::span<Value> args) {
    Impl& s = *impl_;
    auto it = s.routines.constFind(name.toLower());
    if (it == s.routines.constEnd()) return std::nullopt;
    Routine* r = it.value();
    auto keep = impl_;
    return s.Enter([&] { return s.CallWithValues(*r, args); });
}

// The handle works until the next Compile or Clear; an unknown name gives nullptr.
std::shared_ptr<Callable> Interpreter::RoutineHandle(const QString& name) {
    auto it = impl_->routines.constFind(name.toLower());
    if (it == impl_->routines.constEnd()) return nullptr;
    return impl_->MakeCallable(it.value());
}

}  // namespace vx::script
