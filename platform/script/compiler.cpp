/*
 * Turns a parsed script into one that is ready to run by writing results into the tree itself:
 * names receive a binding, such as a slot number, a constant value or a host function, and errors
 * are thrown as ECompileError with a source position. CompileProgram builds one Compiler and calls
 * Run, which works in a fixed order: constants, global variables, routine headings, routine
 * bodies, then the main block. Statement walks statements, Expression walks expressions, and both
 * resolve names through Lookup, whose answer depends on the current routine and its locals.
 * FoldConstant evaluates constant expressions before anything runs, and is used wherever a
 * declaration needs a fixed value.
 */
#include "platform/script/compiler.h"

#include "platform/script/operators.h"
#include "platform/script/parser.h"

namespace vx::script {

// All integer kinds share one 64-bit zero, and Char starts as an empty string just like String. A
// kind not listed, Variant among them, gets a Value that holds nothing.
Value DefaultValue(const TypeRef& type) {
    switch (type.base) {
    case BaseType::Integer:
    case BaseType::Int32:
    case BaseType::UInt32:
    case BaseType::Int16:
    case BaseType::UInt16:
    case BaseType::Int8:
    case BaseType::UInt8: return Value(int64_t{0});
    case BaseType::Float: return Value(0.0);
    case BaseType::Char: return Value(QString());
    case BaseType::String: return Value(QString());
    case BaseType::Boolean: return Value(false);
    case BaseType::Object: return Value(nullptr);
    default: return Value();
    }
}

// Declared ahead of its definition because FoldConstant needs it for High and Low.
bool TypeBound(const QString& lowerName, bool high, Value& out);

// Evaluates a tree recursively without running any script. Each case either returns a value or
// breaks out to the throw at the end, so variables, ordinary calls, member access and sets are all
// refused as not constant. The tree is only read, and no binding by Compiler is needed first,
// since names are looked up here by their lower-case text.
Value FoldConstant(const Expr& e, const QHash<QString, Value>& constants, const Unit& unit) {
    try {
        switch (e.kind) {
        case ExprKind::Literal: return static_cast<const LiteralExpr&>(e).value;
        case ExprKind::Name: {
            const auto& n = static_cast<const NameExpr&>(e);
            // Constants of the script are tried before those of the unit, so a script may
            // redeclare a unit constant and its own value wins.
            auto it = constants.constFind(n.lower);
            if (it != constants.constEnd()) return it.value();
            if (const Value* v = unit.FindConstant(n.lower)) return *v;
            break;
        }
        case ExprKind::Unary: {
            const auto& u = static_cast<const UnaryExpr&>(e);
            return UnaryOp(u.op, FoldConstant(*u.operand, constants, unit));
        }
        case ExprKind::Call: {
            // High and Low of a type name are the only calls that fold. High(Byte) gives 255,
            // while High of a name that TypeBound does not know falls through to the error below.
            const auto& c = static_cast<const CallExpr&>(e);
            Value bound;
            if ((c.lower == QStringLiteral("high") || c.lower == QStringLiteral("low")) && c.args.size() == 1 &&
                c.args[0]->kind == ExprKind::Name &&
                TypeBound(static_cast<const NameExpr&>(*c.args[0]).lower, c.lower == QStringLiteral("high"), bound)) {
                return bound;
            }
            break;
        }
        case ExprKind::Binary: {
            const auto& b = static_cast<const BinaryExpr&>(e);
            // The right side of In would be a set, which has no folded form here, so the operator
            // is left out. For every other operator both sides are folded, with no short cut when
            // the left side alone would settle the result.
            if (b.op != Tok::In) {
                return BinaryOp(b.op, FoldConstant(*b.left, constants, unit), FoldConstant(*b.right, constants, unit));
            }
            break;
        }
        default: break;
        }
    } catch (const EHostError& err) {
        // Operator and conversion errors carry no script position of their own here, so they are
        // rethrown as a compile error placed at the expression being folded.
        throw ECompileError(err.Message(), e.pos);
    } catch (const EConvert& err) {
        throw ECompileError(err.Message(), e.pos);
    }
    throw ECompileError(QStringLiteral("Constant expression expected"), e.pos);
}

// Expects the name in lower case and leaves out untouched when it returns false, which callers use
// to tell a type name from anything else. Low(ShortInt) gives -128 and High(Cardinal) gives
// 4294967295.
bool TypeBound(const QString& lowerName, bool high, Value& out) {
    struct Bounds {
        const char* name;
        int64_t low, high;
    };
    // Bounds are held as 64-bit signed numbers so that the unsigned 32-bit maximum fits next to
    // the negative minimums.
    static const Bounds kBounds[] = {
        {"integer", INT32_MIN, INT32_MAX},  {"longint", INT32_MIN, INT32_MAX},
        {"cardinal", 0, UINT32_MAX},        {"longword", 0, UINT32_MAX},
        {"smallint", INT16_MIN, INT16_MAX}, {"word", 0, UINT16_MAX},
        {"shortint", INT8_MIN, INT8_MAX},   {"byte", 0, UINT8_MAX},
        {"int64", INT64_MIN, INT64_MAX},
    };
    for (const Bounds& b : kBounds) {
        if (lowerName == QLatin1String(b.name)) {
            out = Value(high ? b.high : b.low);
            return true;
        }
    }
    if (lowerName == QLatin1String("boolean")) {
        // The flag is itself the answer: High(Boolean) is true and Low(Boolean) is false.
        out = Value(high);
        return true;
    }
    return false;
}

namespace {

// Describes a variable in scope, and serves globals as well, with Bind::Global. Entries are built
// with brace lists, so the order of the fields matters to every place that adds one.
struct LocalInfo {
    QString lower;
    int slot;
    Bind bind;  // Local or Ref
    BaseType type;
    // Set for parameters declared const; CheckWritable refuses to let them be assigned, used as a
    // loop counter or passed to a var parameter.
    bool constParam;
    // Stays null for TObject and for kinds other than objects, and then CheckMember has nothing to
    // check against.
    const ClassDef* cls = nullptr;  // declared class of an object variable
};

class Compiler {
public:
    Compiler(Program& p, const Unit& unit, QHash<QString, Routine*>& routines)
        : prog_(p), unit_(unit), routines_(routines) {}

    void Run() {
        // Global constants first: later declarations may use earlier ones.
        for (ConstDecl& c : prog_.consts) {
            CheckNew(c.lower, c.pos, true);
            // The name is inserted only after its value is folded, so a constant cannot refer to
            // itself or to a later one. With A = 2 and B = A * 3, B finds A in the table and folds
            // to 6.
            c.folded = FoldConstant(*c.value, globalConsts_, unit_);
            globalConsts_.insert(c.lower, c.folded);
        }
        for (VarDecl& v : prog_.globals) {
            CheckNew(v.lower, v.pos, true);
            ResolveType(v.type, v.pos);
            // The slot is the size of globalTypes before the push below, so slot and index in that
            // list agree. Inserting after the push would shift each slot by one.
            globals_.insert(v.lower, {v.lower, static_cast<int>(prog_.globalTypes.size()), Bind::Global, v.type.base,
                                      false, v.type.cls});
            prog_.globalTypes.push_back(v.type.base);
            // Initial values may use constants only. A global variable in the expression is not
            // found by FoldConstant and gives a compile error.
            if (v.init) FoldInto(v.init, globalConsts_);
        }
        // Routines: a body completes an earlier forward heading of the same name.
        std::vector<std::unique_ptr<Routine>> kept;
        for (auto& r : prog_.routines) {
            auto it = routines_.find(r->lower);
            if (it != routines_.end()) {
                Routine* prev = it.value();
                // Only a body after a forward heading may repeat a name. Two forward headings, two
                // bodies, or a forward heading after the body end in the duplicate error.
                if (prev->forward && !r->forward) {
                    CheckSameHeading(*prev, *r);
                    // The first Routine survives and takes over the body, locals and constants,
                    // since routines_ already points to it. Its own parameter list and result type
                    // stay in force, including any default values given in the forward heading.
                    prev->body = std::move(r->body);
                    prev->locals = std::move(r->locals);
                    prev->consts = std::move(r->consts);
                    prev->forward = false;
                    continue;
                }
                throw ECompileError(QStringLiteral("Duplicate identifier '%1'").arg(r->name), r->pos);
            }
            if (globals_.contains(r->lower) || globalConsts_.contains(r->lower)) {
                throw ECompileError(QStringLiteral("Duplicate identifier '%1'").arg(r->name), r->pos);
            }
            routines_.insert(r->lower, r.get());
            kept.push_back(std::move(r));
        }
        // Replacing the list destroys the second Routine objects whose contents were moved into
        // their forward headings.
        prog_.routines = std::move(kept);
        // Every heading is settled before the first body is compiled. By then routines_ is
        // complete too, so bodies can call each other whatever their order in the source.
        for (auto& r : prog_.routines) {
            if (r->forward) {
                throw ECompileError(QStringLiteral("Forward declaration '%1' has no body").arg(r->name), r->pos);
            }
            RoutineSignature(*r);
        }
        for (auto& r : prog_.routines)
            RoutineBody(*r);
        // The main block has no routine, and Lookup reads a null routine_ as that. The locals of
        // the last routine must go as well, otherwise their names would be found in the main block
        // and bound as global slots.
        routine_ = nullptr;
        locals_.clear();
        localConsts_.clear();
        if (prog_.main) Statements(prog_.main->body);
        // Taken last because exception variables in the main block add hidden globals while
        // Statements runs.
        prog_.globalCount = static_cast<int>(prog_.globalTypes.size());
    }

private:
    // --- declarations -------------------------------------------------------------------------------

    void CheckNew(const QString& lower, SourcePos pos, bool global) {
        // Only the same scope is checked. A local may therefore hide a global of the same name,
        // but two parameters, or a parameter and a local constant, may not share one.
        bool dup = global ? (globals_.contains(lower) || globalConsts_.contains(lower))
                          : (FindLocal(lower) != nullptr || localConsts_.contains(lower));
        if (dup) throw ECompileError(QStringLiteral("Duplicate identifier '%1'").arg(lower), pos);
    }

    // A member the declared class of its object does not have is reported now, not when the line
    // first runs: for variables of a known class, class references and type casts.
    void CheckMember(const MemberExpr& m) {
        const ClassDef* cls = nullptr;
        if (m.object->kind == ExprKind::Name) {
            const auto& n = static_cast<const NameExpr&>(*m.object);
            // A class name used directly gives its own class; a variable gives the class it was
            // declared with. Any other object expression, such as a member of a member, leaves cls
            // null and is not checked here.
            cls = n.bind == Bind::Class ? n.cls : n.staticClass;
        } else if (m.object->kind == ExprKind::Call) {
            const auto& c = static_cast<const CallExpr&>(*m.object);
            if (c.bind == Bind::Class) cls = c.cls;
        }
        if (cls && !cls->Find(m.lower)) {
            throw ECompileError(QStringLiteral("Unknown member '%1' of class %2").arg(m.name, cls->Name()), m.pos);
        }
    }

    // Other kinds need no lookup. TObject is accepted without a class, which leaves member access
    // on such a variable unchecked at compile time; any other object type must be known to the
    // unit.
    void ResolveType(TypeRef& t, SourcePos pos) {
        if (t.base != BaseType::Object) return;
        QString lower = t.name.toLower();
        if (lower == QLatin1String("tobject")) return;
        t.cls = unit_.FindClass(lower);
        if (!t.cls) throw ECompileError(QStringLiteral("Unknown type '%1'").arg(t.name), pos);
    }

    void CheckSameHeading(const Routine& a, const Routine& b) {
        bool same = a.isFunction == b.isFunction && a.params.size() == b.params.size();
        // The size test comes first and stops the loop when it fails, so indexing b.params is
        // within range. Names are compared in lower case, so a difference in letter case is no
        // mismatch.
        for (size_t i = 0; same && i < a.params.size(); ++i) {
            same = a.params[i].lower == b.params[i].lower && a.params[i].mode == b.params[i].mode;
        }
        // "procedure P;" may complete "procedure P(x: Integer); forward;" as in Pascal.
        if (!same && !(b.params.empty() && !b.isFunction)) {
            throw ECompileError(QStringLiteral("Declaration of '%1' differs from its forward declaration").arg(b.name),
                                b.pos);
        }
    }

    // Replaces the expression by a literal with its value at the same position. The position is
    // copied before the assignment because that destroys the old node.
    void FoldInto(ExprPtr& e, const QHash<QString, Value>& consts) {
        Value v = FoldConstant(*e, consts, unit_);
        SourcePos pos = e->pos;
        e = std::make_unique<LiteralExpr>(pos, v);
    }

    void RoutineSignature(Routine& r) {
        if (static_cast<int>(r.params.size()) > kMaxParams) {
            throw ECompileError(QStringLiteral("Too many parameters"), r.pos);
        }
        // Becomes true at the first default. Arguments are matched by position, so P(a; b = 1; c)
        // is refused at c: a call could not leave out b and still give c. RequiredOf relies on
        // this order.
        bool defaults = false;
        for (ParamDecl& p : r.params) {
            ResolveType(p.type, p.pos);
            if (p.hasDefault) {
                p.defaultValue = FoldConstant(*p.defaultExpr, globalConsts_, unit_);
                defaults = true;
            } else if (defaults) {
                throw ECompileError(QStringLiteral("Parameter '%1' needs a default value").arg(p.name), p.pos);
            }
        }
        if (r.isFunction) ResolveType(r.result, r.pos);
    }

    // Lays out the frame and then compiles the body. Slots are handed out in the order result,
    // parameters, locals: a function with two parameters and one local uses slot 0 for the result,
    // 1 and 2 for the parameters and 3 for the local.
    void RoutineBody(Routine& r) {
        routine_ = &r;
        locals_.clear();
        localConsts_.clear();
        nextSlot_ = 0;
        if (r.isFunction) {
            r.resultSlot = nextSlot_++;
            // Being an ordinary local, Result can be read and assigned like one, and a parameter
            // or local of a function that takes this name is reported as a duplicate.
            locals_.push_back({QStringLiteral("result"), r.resultSlot, Bind::Local, r.result.base, false});
        }
        for (size_t i = 0; i < r.params.size(); ++i) {
            ParamDecl& p = r.params[i];
            CheckNew(p.lower, p.pos, false);
            // Var and out parameters are bound as Ref, the others as Local. Both take one slot in
            // the frame.
            bool byRef = p.mode == ParamMode::Var || p.mode == ParamMode::Out;
            locals_.push_back({p.lower, nextSlot_++, byRef ? Bind::Ref : Bind::Local, p.type.base,
                               p.mode == ParamMode::Const, p.type.cls});
        }
        for (ConstDecl& c : r.consts) {
            CheckNew(c.lower, c.pos, false);
            // Global constants are copied first and local ones laid over them, so the local value
            // wins. With a global N = 10 and a local N = 3, a following M = N + 1 folds to 4. The
            // table is rebuilt each time so that it holds the constants declared just before.
            QHash<QString, Value> visible = globalConsts_;
            for (auto it = localConsts_.cbegin(); it != localConsts_.cend(); ++it)
                visible.insert(it.key(), it.value());
            c.folded = FoldConstant(*c.value, visible, unit_);
            localConsts_.insert(c.lower, c.folded);
        }
        for (VarDecl& v : r.locals) {
            CheckNew(v.lower, v.pos, false);
            ResolveType(v.type, v.pos);
            locals_.push_back({v.lower, nextSlot_++, Bind::Local, v.type.base, false, v.type.cls});
            if (v.init) {
                QHash<QString, Value> visible = globalConsts_;
                for (auto it = localConsts_.cbegin(); it != localConsts_.cend(); ++it)
                    visible.insert(it.key(), it.value());
                FoldInto(v.init, visible);
            }
        }
        Statements(r.body->body);
        // nextSlot_ counts the result, parameters and locals, while maxSlot_ remembers the peak
        // reached inside exception handlers, whose slots have been given back by now. Using
        // nextSlot_ alone would make the frame too small for them.
        r.frameSize = maxSlot_ > nextSlot_ ? maxSlot_ : nextSlot_;
        maxSlot_ = 0;
    }

    const LocalInfo* FindLocal(const QString& lower) const {
        // Searches from the newest entry back, so the variable of an inner exception handler hides
        // an outer one or a local of the same name. The pointer is good only until locals_
        // changes.
        for (auto it = locals_.rbegin(); it != locals_.rend(); ++it) {
            if (it->lower == lower) return &*it;
        }
        return nullptr;
    }

    // --- names -----------------------------------------------------------------------------------------

    // Binds a bare name; false when nothing of that name exists.
    bool Lookup(const QString& lower, NameExpr& n) {
        if (routine_) {
            if (const LocalInfo* l = FindLocal(lower)) {
                n.bind = l->bind;
                n.slot = l->slot;
                n.type = l->type;
                n.staticClass = l->cls;
                return true;
            }
            auto c = localConsts_.constFind(lower);
            if (c != localConsts_.constEnd()) {
                n.bind = Bind::Const;
                n.constValue = c.value();
                return true;
            }
        } else if (const LocalInfo* l = FindLocal(lower)) {  // exception variables of the main block
            n.bind = Bind::Global;
            n.slot = l->slot;
            n.type = l->type;
            return true;
        }
        auto g = globals_.constFind(lower);
        if (g != globals_.constEnd()) {
            n.bind = Bind::Global;
            n.slot = g->slot;
            n.type = g->type;
            n.staticClass = g->cls;
            return true;
        }
        auto gc = globalConsts_.constFind(lower);
        if (gc != globalConsts_.constEnd()) {
            n.bind = Bind::Const;
            n.constValue = gc.value();
            return true;
        }
        auto r = routines_.constFind(lower);
        if (r != routines_.constEnd()) {
            n.bind = Bind::Routine;
            n.routine = r.value();
            return true;
        }
        if (Cell* cell = unit_.FindCell(lower)) {
            n.bind = Bind::Cell;
            // The node keeps a pointer into the unit rather than a copy, so the cell must stay in
            // place for as long as the compiled tree is used.
            n.cell = &cell->value;
            n.type = cell->type.base;
            return true;
        }
        if (const Value* v = unit_.FindConstant(lower)) {
            n.bind = Bind::Const;
            n.constValue = *v;
            return true;
        }
        if (const FunctionDef* f = unit_.FindFunction(lower)) {
            n.bind = Bind::Host;
            n.host = f;
            return true;
        }
        if (const ClassDef* cls = unit_.FindClass(lower)) {
            n.bind = Bind::Class;
            n.cls = cls;
            return true;
        }
        return false;
    }

    [[noreturn]] void Unknown(const QString& name, SourcePos pos) {
        throw ECompileError(QStringLiteral("Unknown identifier '%1'").arg(name), pos);
    }

    // For P(a; b = 1) required is 1 and declared is 2, so one or two arguments pass. A variadic
    // function skips both tests.
    void CheckArgCount(const QString& name, size_t given, int required, size_t declared, bool variadic, SourcePos pos) {
        if (variadic) return;
        if (static_cast<int>(given) < required) {
            throw ECompileError(QStringLiteral("Not enough actual parameters for '%1'").arg(name), pos);
        }
        if (given > declared) throw ECompileError(QStringLiteral("Too many actual parameters for '%1'").arg(name), pos);
    }

    // Counting is enough to find the minimum because RoutineSignature lets defaults stand only at
    // the end of the list.
    static int RequiredOf(const Routine& r) {
        int n = 0;
        for (const ParamDecl& p : r.params) {
            if (!p.hasDefault) ++n;
        }
        return n;
    }

    // The declared kind of a variable, a parameter or a script function's result; Variant when
    // the expression has none.
    static BaseType StaticKind(const Expr& e) {
        if (e.kind == ExprKind::Name) {
            const auto& n = static_cast<const NameExpr&>(e);
            if (n.bind == Bind::Local || n.bind == Bind::Ref || n.bind == Bind::Global) return n.type;
            if (n.bind == Bind::Routine && n.routine != nullptr) return n.routine->result.base;
        } else if (e.kind == ExprKind::Call) {
            const auto& c = static_cast<const CallExpr&>(e);
            if (c.bind == Bind::Routine && c.routine != nullptr) return c.routine->result.base;
        }
        return BaseType::Variant;
    }

    // High(Integer), Low(Byte) and the like: the bound of the type as a constant.
    bool OrdinalOfType(CallExpr& c) {
        if ((c.lower != QStringLiteral("high") && c.lower != QStringLiteral("low")) || c.args.size() != 1 ||
            c.args[0]->kind != ExprKind::Name) {
            return false;
        }
        const auto& n = static_cast<const NameExpr&>(*c.args[0]);
        NameExpr probe(n.pos, n.name);
        // If the name means something in the script or the unit, that meaning wins, and the call
        // goes on as an ordinary host call.
        if (Lookup(n.lower, probe)) return false;
        Value bound;
        if (!TypeBound(n.lower, c.lower == QStringLiteral("high"), bound)) return false;
        c.args[0] = std::make_unique<LiteralExpr>(n.pos, bound);
        // The new literal does not pass through Expression, so its flag is set by hand. The call
        // itself becomes a conversion to Variant around that literal and no longer refers to the
        // host function.
        c.args[0]->plain = true;
        c.bind = Bind::Const;
        c.castType = BaseType::Variant;
        c.host = nullptr;
        return true;
    }

    // Succ and Pred of a variable of a narrow integer kind give a value of that kind, as Inc and Dec
    // store one; Inc and Dec of anything but an integer or Char variable do not compile.
    void OrdinalStep(CallExpr& c) {
        if (c.args.empty()) return;
        const BaseType k = StaticKind(*c.args[0]);
        if ((c.lower == QStringLiteral("inc") || c.lower == QStringLiteral("dec")) && k != BaseType::Variant &&
            k != BaseType::Char && !IsIntKind(k)) {
            throw ECompileError(
                QStringLiteral("Ordinal variable of an integer or Char type expected in '%1'").arg(c.name),
                c.args[0]->pos);
        }
        if ((c.lower == QStringLiteral("succ") || c.lower == QStringLiteral("pred")) && IsNarrowInt(k)) {
            // The host call moves into a new inner node and the outer one becomes a type
            // conversion. For a Byte variable b, Succ(b) turns into the equivalent of
            // Byte(Succ(b)).
            auto inner = std::make_unique<CallExpr>(c.pos, c.name);
            inner->args = std::move(c.args);
            inner->bind = Bind::Host;
            inner->host = c.host;
            c.args.clear();
            c.args.push_back(std::move(inner));
            c.bind = Bind::Const;
            c.castType = k;
            c.host = nullptr;
        }
    }

    // A var argument must be a variable the callee can write to.
    void CheckVarArgument(const Expr& e, const QString& callee) {
        if (e.kind == ExprKind::Name) {
            const auto& n = static_cast<const NameExpr&>(e);
            if (n.bind == Bind::Local || n.bind == Bind::Ref || n.bind == Bind::Global || n.bind == Bind::Cell) {
                CheckWritable(n);
                return;
            }
        }
        throw ECompileError(QStringLiteral("Variable required for a var parameter of '%1'").arg(callee), e.pos);
    }

    void CheckWritable(const NameExpr& n) {
        // FindLocal picks the same entry that Lookup bound, so a handler variable that hides a
        // const parameter is still writable. The main block has no parameters and skips the
        // search.
        if (const LocalInfo* l = routine_ ? FindLocal(n.lower) : nullptr; l && l->constParam) {
            throw ECompileError(QStringLiteral("Cannot assign to const parameter '%1'").arg(n.name), n.pos);
        }
    }

    void Arguments(ExprList& args, const std::vector<ParamMode>& modes, const QString& callee) {
        for (size_t i = 0; i < args.size(); ++i) {
            Expression(*args[i]);
            // The argument is compiled first because the check reads its binding. Arguments beyond
            // the declared list, possible only for variadic functions, have no mode and are
            // treated as values.
            if (i < modes.size() && (modes[i] == ParamMode::Var || modes[i] == ParamMode::Out)) {
                CheckVarArgument(*args[i], callee);
            }
        }
    }

    static std::vector<ParamMode> Modes(const Routine& r) {
        std::vector<ParamMode> m;
        for (const ParamDecl& p : r.params)
            m.push_back(p.mode);
        return m;
    }
    static std::vector<ParamMode> Modes(const FunctionDef& f) {
        std::vector<ParamMode> m;
        for (const ParamInfo& p : f.params)
            m.push_back(p.mode);
        return m;
    }

    // Binds one expression and everything below it, children before the checks that read their
    // bindings. Types of operands are mostly left to run time.
    void Expression(Expr& e) {
        switch (e.kind) {
        case ExprKind::Literal: e.plain = true; return;
        case ExprKind::Name: {
            auto& n = static_cast<NameExpr&>(e);
            if (!Lookup(n.lower, n)) Unknown(n.name, n.pos);
            // A name of a variable, cell or constant is plain, a value that is simply read. A
            // routine or host function name is not, because using it means calling it.
            n.plain = n.bind == Bind::Local || n.bind == Bind::Ref || n.bind == Bind::Global || n.bind == Bind::Cell ||
                      n.bind == Bind::Const;
            if (n.bind == Bind::Routine) {
                if (n.routine->isFunction && RequiredOf(*n.routine) == 0) return;   // F means F()
                if (!n.routine->isFunction && RequiredOf(*n.routine) == 0) return;  // a call statement
                throw ECompileError(QStringLiteral("Not enough actual parameters for '%1'").arg(n.name), n.pos);
            }
            // A bare host name is a call with no arguments, so it passes only when none is
            // required.
            if (n.bind == Bind::Host) {
                CheckArgCount(n.name, 0, n.host->RequiredCount(), n.host->params.size(), n.host->variadic, n.pos);
            }
            return;
        }
        case ExprKind::Call: {
            auto& c = static_cast<CallExpr&>(e);
            // Lookup fills a NameExpr, so a temporary one receives the binding and the parts
            // needed are copied to the call.
            NameExpr probe(c.pos, c.name);
            if (!Lookup(c.lower, probe)) {
                // Reached only when nothing has this name, so a routine called like a type hides
                // the conversion. TypeFromName answers Object for names that are not basic types,
                // and those are reported as unknown.
                TypeRef t = TypeFromName(c.name);
                if (t.base != BaseType::Object) {  // Integer(x), String(x) ...
                    if (c.args.size() != 1) throw ECompileError(QStringLiteral("One argument expected"), c.pos);
                    // Bind::Const on a call marks a conversion: castType holds the target kind and
                    // the single argument the value.
                    c.bind = Bind::Const;
                    c.castType = t.base;
                    Expression(*c.args[0]);
                    return;
                }
                Unknown(c.name, c.pos);
            }
            c.bind = probe.bind;
            switch (probe.bind) {
            case Bind::Routine:
                c.routine = probe.routine;
                CheckArgCount(c.name, c.args.size(), RequiredOf(*c.routine), c.routine->params.size(), false, c.pos);
                Arguments(c.args, Modes(*c.routine), c.name);
                return;
            case Bind::Host:
                c.host = probe.host;
                if (OrdinalOfType(c)) return;
                CheckArgCount(c.name, c.args.size(), c.host->RequiredCount(), c.host->params.size(), c.host->variadic,
                              c.pos);
                Arguments(c.args, Modes(*c.host), c.name);
                OrdinalStep(c);
                return;
            case Bind::Class:
                // A class name with one argument is a cast. CheckMember later uses cls to check
                // members taken from the result.
                c.cls = probe.cls;
                if (c.args.size() != 1) throw ECompileError(QStringLiteral("One argument expected"), c.pos);
                Expression(*c.args[0]);
                return;
            default: throw ECompileError(QStringLiteral("'%1' is not a procedure or function").arg(c.name), c.pos);
            }
        }
        case ExprKind::Member: {
            auto& m = static_cast<MemberExpr&>(e);
            // The object is bound before CheckMember looks at it. The member name itself is never
            // looked up as an identifier, so it cannot clash with variables of the script.
            Expression(*m.object);
            for (auto& a : m.args)
                Expression(*a);
            CheckMember(m);
            return;
        }
        case ExprKind::Index: {
            auto& ix = static_cast<IndexExpr&>(e);
            Expression(*ix.base);
            for (auto& a : ix.index)
                Expression(*a);
            return;
        }
        case ExprKind::Unary: Expression(*static_cast<UnaryExpr&>(e).operand); return;
        case ExprKind::Binary: {
            auto& b = static_cast<BinaryExpr&>(e);
            Expression(*b.left);
            Expression(*b.right);
            // Keeps the declared kind of the left operand for the shift, Variant when it has none.
            // The left side must already be bound for this.
            if (b.op == Tok::Shl || b.op == Tok::Shr) b.width = StaticKind(*b.left);
            if (b.op == Tok::Is || b.op == Tok::As) {
                bool isClass = b.right->kind == ExprKind::Name && static_cast<NameExpr&>(*b.right).bind == Bind::Class;
                if (!isClass)
                    throw ECompileError(QStringLiteral("Class name expected after %1").arg(TokenName(b.op)),
                                        b.right->pos);
            }
            return;
        }
        case ExprKind::Set: {
            auto& s = static_cast<SetExpr&>(e);
            for (auto& el : s.elements) {
                Expression(*el.low);
                // A single element has no upper end; only a range such as 1..5 has both.
                if (el.high) Expression(*el.high);
            }
            return;
        }
        }
    }

    // --- statements ------------------------------------------------------------------------------------

    void Statements(StmtList& list) {
        for (auto& s : list)
            Statement(*s);
    }

    void Statement(Stmt& s) {
        switch (s.kind) {
        case StmtKind::Empty: return;
        case StmtKind::Compound: Statements(static_cast<CompoundStmt&>(s).body); return;
        case StmtKind::Assign: Assign(static_cast<AssignStmt&>(s)); return;
        case StmtKind::Call: {
            auto& c = static_cast<CallStmt&>(s);
            Expression(*c.call);
            // The parser's bare name could be a variable or a constant, which does nothing as a
            // statement. Only script routines and host functions pass.
            if (c.call->kind == ExprKind::Name) {
                auto& n = static_cast<NameExpr&>(*c.call);
                if (n.bind != Bind::Routine && n.bind != Bind::Host) {
                    throw ECompileError(QStringLiteral("Statement expected but '%1' found").arg(n.name), n.pos);
                }
            }
            return;
        }
        case StmtKind::If: {
            auto& i = static_cast<IfStmt&>(s);
            Expression(*i.cond);
            if (i.then) Statement(*i.then);
            if (i.otherwise) Statement(*i.otherwise);
            return;
        }
        case StmtKind::While: {
            auto& w = static_cast<WhileStmt&>(s);
            Expression(*w.cond);
            // loops_ is the nesting depth that Break and Continue test, so each increment needs
            // its decrement after the body.
            ++loops_;
            if (w.body) Statement(*w.body);
            --loops_;
            return;
        }
        case StmtKind::Repeat: {
            auto& r = static_cast<RepeatStmt&>(s);
            ++loops_;
            Statements(r.body);
            --loops_;
            Expression(*r.cond);
            return;
        }
        case StmtKind::For: {
            auto& f = static_cast<ForStmt&>(s);
            auto& v = static_cast<NameExpr&>(*f.var);
            if (!Lookup(v.lower, v)) Unknown(v.name, v.pos);
            // The counter must be a local or global variable of an integer, Char or Variant kind.
            // Var parameters and cells are refused because they are bound as Ref and Cell.
            if ((v.bind != Bind::Local && v.bind != Bind::Global) ||
                (!IsIntKind(v.type) && v.type != BaseType::Char && v.type != BaseType::Variant)) {
                throw ECompileError(QStringLiteral("Illegal counter variable '%1'").arg(v.name), v.pos);
            }
            f.charCounter = v.type == BaseType::Char;
            CheckWritable(v);
            Expression(*f.from);
            Expression(*f.to);
            ++loops_;
            if (f.body) Statement(*f.body);
            --loops_;
            return;
        }
        case StmtKind::Case: {
            auto& c = static_cast<CaseStmt&>(s);
            Expression(*c.selector);
            for (auto& b : c.branches) {
                for (auto& l : b.labels) {
                    // Labels are bound like any expression and are not folded here; a label
                    // without an upper end is a single value.
                    Expression(*l.low);
                    if (l.high) Expression(*l.high);
                }
                if (b.body) Statement(*b.body);
            }
            Statements(c.otherwise);
            return;
        }
        case StmtKind::Try: {
            auto& t = static_cast<TryStmt&>(s);
            Statements(t.body);
            Statements(t.handler);
            for (auto& on : t.ons) {
                const ClassDef* cls = unit_.FindClass(on.classLower);
                if (!cls || !cls->InheritsFrom(QStringLiteral("exception"))) {
                    throw ECompileError(QStringLiteral("Exception class expected but '%1' found").arg(on.className),
                                        on.pos);
                }
                // Remembers the scope so that the handler's variable can be removed after its
                // body. The name is not checked for duplicates, so it may hide a local.
                size_t mark = locals_.size();
                if (!on.varName.isEmpty()) {
                    // The variable lives in a slot of its own for the handler's body.
                    on.slot = routine_ ? nextSlot_++ : NewHiddenGlobal();
                    on.global = routine_ == nullptr;
                    locals_.push_back({on.varName.toLower(), on.slot, on.global ? Bind::Global : Bind::Local,
                                       BaseType::Object, false});
                }
                if (on.body) Statement(*on.body);
                locals_.resize(mark);
                if (routine_ && !on.varName.isEmpty()) {
                    // Gives the slot back but records the peak. With nextSlot_ at 4, the handler
                    // uses slot 4, maxSlot_ becomes 5 and nextSlot_ returns to 4, so the next
                    // handler of the same try shares slot 4 while a nested one gets 5.
                    maxSlot_ = std::max(maxSlot_, nextSlot_);
                    --nextSlot_;
                }
            }
            Statements(t.onElse);
            return;
        }
        case StmtKind::Raise: {
            auto& r = static_cast<RaiseStmt&>(s);
            if (r.value) Expression(*r.value);
            return;
        }
        case StmtKind::Break:
        case StmtKind::Continue:
            if (loops_ == 0) {
                throw ECompileError(s.kind == StmtKind::Break ? QStringLiteral("'Break' outside a loop")
                                                              : QStringLiteral("'Continue' outside a loop"),
                                    s.pos);
            }
            return;
        case StmtKind::Exit: {
            auto& x = static_cast<ExitStmt&>(s);
            if (x.value) {
                if (!routine_ || !routine_->isFunction) {
                    throw ECompileError(QStringLiteral("Exit with a value outside a function"), x.pos);
                }
                Expression(*x.value);
                // The function's result slot and kind are copied into the statement, which can
                // then store the value without knowing its routine. Exit without a value is
                // allowed everywhere, the main block included.
                x.resultSlot = routine_->resultSlot;
                x.resultType = routine_->result.base;
            }
            return;
        }
        }
    }

    // Each handler variable in the main block gets a new global slot, which is not reused. The
    // index is the one just pushed.
    int NewHiddenGlobal() {
        prog_.globalTypes.push_back(BaseType::Object);
        return static_cast<int>(prog_.globalTypes.size()) - 1;
    }

    // The target is handled apart from Expression when it is a name, because Expression would also
    // accept constants and routines, which cannot be stored to.
    void Assign(AssignStmt& a) {
        Expr& t = *a.target;
        if (t.kind == ExprKind::Name) {
            auto& n = static_cast<NameExpr&>(t);
            // Inside function F, "F := x" sets the result.
            if (routine_ && routine_->isFunction && n.lower == routine_->lower) {
                n.bind = Bind::Local;
                n.slot = routine_->resultSlot;
                n.type = routine_->result.base;
            } else {
                if (!Lookup(n.lower, n)) Unknown(n.name, n.pos);
                if (n.bind != Bind::Local && n.bind != Bind::Ref && n.bind != Bind::Global && n.bind != Bind::Cell) {
                    throw ECompileError(QStringLiteral("Cannot assign to '%1'").arg(n.name), n.pos);
                }
                CheckWritable(n);
            }
        } else {
            Expression(t);
        }
        // "Obj.OnEvent := Handler": a bare procedure name on the right is the procedure itself.
        if (a.value->kind == ExprKind::Name) {
            auto& v = static_cast<NameExpr&>(*a.value);
            // A function that needs no arguments is left to Expression and is called for its
            // value. A name that is not found also goes on to Expression, which reports it.
            if (Lookup(v.lower, v) && v.bind == Bind::Routine &&
                (!v.routine->isFunction || RequiredOf(*v.routine) > 0)) {
                if (t.kind != ExprKind::Member) {
                    throw ECompileError(QStringLiteral("A procedure can only be assigned to an event"), v.pos);
                }
                a.handlerRef = true;
                // Leaves before Expression, which would refuse a routine with required parameters
                // for lack of arguments.
                return;
            }
        }
        Expression(*a.value);
    }

    Program& prog_;
    const Unit& unit_;
    // Belongs to the caller and outlives this object. The pointers in it refer to routines owned
    // by the program, so the program must stay alive while the table is used.
    QHash<QString, Routine*>& routines_;
    QHash<QString, LocalInfo> globals_;
    QHash<QString, Value> globalConsts_;
    // Null while the main block is compiled; otherwise the routine whose body is being walked.
    // Lookup, Assign, Exit and the handler slots all depend on it.
    Routine* routine_ = nullptr;
    std::vector<LocalInfo> locals_;
    QHash<QString, Value> localConsts_;
    // The next free slot in the current frame. It rises with declarations and falls back only when
    // an exception handler ends.
    int nextSlot_ = 0;
    int maxSlot_ = 0;
    int loops_ = 0;
};

}  // namespace

void CompileProgram(Program& program, const Unit& unit, QHash<QString, Routine*>& routines) {
    // Removes entries from an earlier compilation, which would otherwise count as duplicates and
    // might point to routines of another program.
    routines.clear();
    Compiler(program, unit, routines).Run();
}

}  // namespace vx::script
