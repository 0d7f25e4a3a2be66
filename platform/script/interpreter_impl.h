// The interpreter's state and evaluation, shared by interpreter.cpp (evaluation, statements, calls) and
// interpreter_link.cpp (the typed routine chosen for each node once the script has compiled).
// Private to the engine.
#pragma once

#include "platform/script/interpreter.h"

#include "platform/rtl/format.h"
#include "platform/script/compiler.h"
#include "platform/script/fast_paths.h"
#include "platform/script/interpreter_stack_impl.h"
#include "platform/script/operators.h"
#include "platform/script/rtl.h"
#include "platform/script/run_watch.h"

#include <cmath>
#include <new>
#include <optional>

namespace vx::script {

namespace internal {

// A script exception on its way to a handler or to the host.
struct ScriptThrow {
    // The exception object as script code sees it; the three fields below carry its class name,
    // text and position, so that Enter can build the host's ERuntimeError from them without asking
    // the object.
    ObjectRef exception;
    QString className;
    QString message;
    SourcePos pos;
};

// How a statement list ended. RunBody drops this value, so Exit in a routine just ends its body
// and the result slot is still returned as it stands.
enum class Flow { Normal, Break, Continue, Exit };

// Converts by base kind alone. A value already of the wanted kind is returned unchanged in the
// common cases; Variant and ArrayOfConst take whatever comes. Kinds narrower than 64 bits are
// rebuilt each time, because an Integer value may still lie outside their range.
[[gnu::always_inline]] inline Value Coerce(Value v, BaseType t) {
    switch (t) {
    case BaseType::Variant:
    case BaseType::ArrayOfConst: return v;
    case BaseType::Integer: return v.Type() == ValueType::Integer ? v : Value(v.ToInt());
    // Keeps the low 32 bits and reads them as signed: 2147483648 becomes -2147483648, and
    // 4294967297 becomes 1.
    case BaseType::Int32: return Value(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(v.ToInt()))));
    case BaseType::UInt32:
    case BaseType::Int16:
    case BaseType::UInt16:
    case BaseType::Int8:
    case BaseType::UInt8: return Value(WrapInt(t, v.ToInt()));
    case BaseType::Float: return v.Type() == ValueType::Float ? v : Value(v.ToFloat());
    case BaseType::Char:
    case BaseType::String: return v.Type() == ValueType::String ? v : Value(v.ToString());
    case BaseType::Boolean: return v.Type() == ValueType::Boolean ? v : Value(v.ToBool());
    // The caller gave no class, so CoerceTo gets a type that names just the Object kind. The
    // overload below serves types that do name a class.
    case BaseType::Object: {
        TypeRef ref;
        ref.base = BaseType::Object;
        return CoerceTo(v, ref);
    }
    }
    return v;
}

// A type naming a class must reach CoerceTo whole, since the base kind alone would lose the class
// to check against; every other type needs no more than its base.
inline Value Coerce(Value v, const TypeRef& t) {
    if (t.base == BaseType::Object && t.cls) return CoerceTo(v, t);
    return Coerce(std::move(v), t.base);
}

}  // namespace internal

using internal::ArgBuffer;
using internal::Coerce;
using internal::Flow;
using internal::kNativeStackBudget;
using internal::ScriptThrow;
using internal::ValueStack;

// The base class lets a member hand out a shared_ptr to this state, which works only while the
// Impl is itself held by a shared_ptr, as Interpreter::impl_ does.
struct Interpreter::Impl : std::enable_shared_from_this<Interpreter::Impl> {
    explicit Impl(Interpreter* o, const Unit* parent) : owner(o), unit(parent) {}

    // Passed to every host handler as CallContext::interpreter. It is a plain pointer and keeps
    // nothing alive.
    Interpreter* owner;
    Unit unit;
    std::unique_ptr<Program> program;
    // The pointers own nothing: an entry is usable no longer than the Routine it points to.
    QHash<QString, Routine*> routines;
    // LValue and DirectRef give out addresses of elements, and a running routine may hold one as a
    // var parameter, so the vector must not grow or be replaced during a run.
    std::vector<Value> globals;
    uint64_t generation = 0;

    // The storage of the routine running now. Both arrays use the same slot numbers: in a function
    // slot 0 is left for the result, then come parameters, then locals, so two parameters and one
    // local sit at 1, 2 and 3; in a procedure they sit at 0, 1 and 2. A var or out parameter is
    // reached through refs, and its place in frameSlots stays unused.
    struct Frame {
        Value* frameSlots = nullptr;
        Value** refs = nullptr;
    };
    Frame frame;
    // Script calls in progress. CallGuard counts it up once the arguments are ready, so calls
    // nested inside an argument list finish without adding to the call they feed.
    int depth = 0;
    ValueStack stack;
    // The failures whose handlers are running, innermost last. HandlingGuard adds and removes
    // them; the pointed-to ScriptThrow belongs to the code that made the guard and must outlive
    // it.
    std::vector<const ScriptThrow*> handling;

    // --- errors ---------------------------------------------------------------------------------------

    ScriptThrow MakeThrow(const QString& className, const QString& message, SourcePos pos) {
        ScriptThrow t;
        t.exception = MakeException(unit, className, message);
        // Read back from the object that was made, so the name matches its real class even if that
        // differs from the one asked for.
        t.className = t.exception->Class()->Name();
        t.message = message;
        t.pos = pos;
        return t;
    }

    // Raises a failure without a position. Translate adds the position of the running statement
    // when the failure reaches a script handler or Enter, so helpers that know no position, static
    // ones included, can use it.
    [[noreturn]] static void Fail(const QString& message, const char* cls = "Exception") {
        throw EHostError(message, QString::fromLatin1(cls));
    }

    // --- calls -------------------------------------------------------------------------------------------

    struct CallGuard {
        // Makes the callee's frame the current one. Build it after the arguments are evaluated:
        // they are expressions of the caller, and from here on slot numbers mean the callee's
        // slots. The caller's frame is copied into saved before it is replaced.
        CallGuard(Impl& i, Value* frameSlots, int n, Value** refs)
            : impl(i), saved(i.frame), frameSlots_(frameSlots), n_(n) {
            ++impl.depth;
            impl.frame.frameSlots = frameSlots;
            impl.frame.refs = refs;
        }
        // Runs on a normal return and on an exception alike, so the caller gets back its frame,
        // its depth and the value stack as they were before the call.
        ~CallGuard() {
            impl.frame = saved;
            --impl.depth;
            impl.stack.Pop(frameSlots_, n_, mark);
        }
        Impl& impl;
        Frame saved;
        // Where the value stack stood before the push. The constructor does not receive it: the
        // calling code must store it right after building the guard, before anything can throw,
        // because the destructor pops with it.
        ValueStack::Mark mark{};
        Value* frameSlots_;
        int n_;
    };

    // The run watch is asked once in so many loop turns and calls, so that a loop pays a count only.
    static constexpr int kPollEvery = 1024;
    int countdown = kPollEvery;
    // Counts down and asks the watch on every 1024th tick; the 1023 before it cost one decrement
    // and a test. A stop leaves as EScriptStopped with the position of the running statement.
    [[gnu::always_inline]] void Tick() {
        if (--countdown <= 0) [[unlikely]] {
            countdown = kPollEvery;
            if (internal::PollWatch()) throw EScriptStopped(pos);
        }
    }

    // Guards against two kinds of exhaustion. The script limit lets 400 calls nest, since depth is
    // still 399 when the 400th is checked and 400 when the next one fails. The native limit takes
    // the distance from the thread's stack base to a local variable, which assumes a stack growing
    // downwards; with no base known, the depth limit alone applies.
    void CheckDepth() {
        Tick();
        char probe = 0;
        const char* stackBase = internal::ThreadStackBase();
        if (depth >= kMaxCallDepth || (stackBase && stackBase - &probe > kNativeStackBudget)) {
            Fail(QStringLiteral("Stack overflow"), "EStackOverflow");
        }
    }

    void InitLocals(const Routine& r, Value* frameSlots) {
        // A function that never assigns its result therefore returns the default of its declared
        // type.
        if (r.isFunction) frameSlots[r.resultSlot] = DefaultValue(r.result);
        // Locals start after the result and the parameters. The parameter slots are not touched
        // here, as the caller of this method has already filled them.
        int base = static_cast<int>(r.params.size()) + (r.isFunction ? 1 : 0);
        for (size_t i = 0; i < r.locals.size(); ++i) {
            const VarDecl& v = r.locals[i];
            // The initializer is cast to a literal without a test, so a declaration must not
            // arrive here with any other kind of expression. It is converted to the variable's
            // type: an Int32 local never starts outside 32 bits.
            frameSlots[base + static_cast<int>(i)] =
                v.init ? Coerce(static_cast<const LiteralExpr&>(*v.init).value, v.type) : DefaultValue(v.type);
        }
    }

    Value RunBody(const Routine& r, Value* frameSlots) {
        // Put back after a normal return only. When a statement throws, pos is left on that
        // statement, which is where Translate finds the place of the failure.
        SourcePos caller = pos;
        ExecList(r.body->body);
        pos = caller;
        // The slot can be moved from because the frame is about to be popped. The return value is
        // built before the caller's CallGuard clears the slots.
        return r.isFunction ? std::move(frameSlots[r.resultSlot]) : Value();
    }

    // A call from script code: arguments are expressions of the caller's frame.
    Value CallRoutine(const Routine& r, const ExprList& args) {
        // Done before the push, so a stack overflow or a stop leaves no slots to give back.
        CheckDepth();
        ValueStack::Mark mark;
        Value* frameSlots = stack.Push(r.frameSize, mark);
        // Left uninitialized; entries are filled for var and out parameters alone. The extra
        // element makes room for the result slot that shifts a function's parameters by one.
        Value* refs[kMaxParams + 1];
        int base = r.isFunction ? 1 : 0;
        // No CallGuard exists yet while arguments are evaluated, so a failure in one of them has
        // to pop the new slots by hand.
        try {
            for (size_t i = 0; i < r.params.size(); ++i) {
                const ParamDecl& p = r.params[i];
                if (p.mode == ParamMode::Var || p.mode == ParamMode::Out) {
                    // The callee works directly on the caller's variable, so its writes are seen
                    // at once and no conversion takes place. The address must stay valid for the
                    // whole call. The argument is taken without comparing i with args.size(), so a
                    // missing var argument has to be refused before the script runs.
                    refs[base + i] = LValue(*args[i]);
                } else if (i < args.size()) {
                    // Evaluated while frame is still the caller's, left to right. A call inside
                    // the argument pushes its own slots and pops them again before the value is
                    // stored here.
                    frameSlots[base + i] = Coerce(Eval(*args[i]), p.type);
                } else {
                    frameSlots[base + i] = Coerce(p.defaultValue, p.type);
                }
            }
        } catch (...) {
            stack.Pop(frameSlots, r.frameSize, mark);
            throw;
        }
        // From here the guard owns the clean-up, which is why the locals are set up after it and
        // outside the try block: a failure in InitLocals must pop the slots once, not twice.
        CallGuard guard(*this, frameSlots, r.frameSize, refs);
        guard.mark = mark;
        InitLocals(r, frameSlots);
        return RunBody(r, frameSlots);
    }

    // A call from the host or an event: arguments by position, var parameters written back.
    Value CallWithValues(const Routine& r, std::span<Value> args) {
        if (args.size() > r.params.size()) {
            Fail(QStringLiteral("Too many actual parameters for '%1'").arg(r.name));
        }
        CheckDepth();
        ValueStack::Mark mark;
        Value* frameSlots = stack.Push(r.frameSize, mark);
        Value* refs[kMaxParams + 1];
        // Gives an omitted var or out parameter with a default somewhere to live; what the routine
        // writes there is dropped. Sized once in advance, so the addresses put into refs do not
        // move.
        std::vector<Value> temps(r.params.size());
        int base = r.isFunction ? 1 : 0;
        try {
            for (size_t i = 0; i < r.params.size(); ++i) {
                const ParamDecl& p = r.params[i];
                bool byRef = p.mode == ParamMode::Var || p.mode == ParamMode::Out;
                // The host's argument count is known at run time only, so both limits are tested
                // here. A parameter with a default may be left out.
                if (i >= args.size() && !p.hasDefault) {
                    Fail(QStringLiteral("Not enough actual parameters for '%1'").arg(r.name));
                }
                if (byRef) {
                    // Points into the host's own span, which is how var parameters are written
                    // back: there is no copying step after the call, and writes made before a
                    // failure remain.
                    refs[base + i] = i < args.size() ? &args[i] : &temps[i];
                } else {
                    frameSlots[base + i] = Coerce(i < args.size() ? args[i] : p.defaultValue, p.type);
                }
            }
        } catch (...) {
            stack.Pop(frameSlots, r.frameSize, mark);
            throw;
        }
        CallGuard guard(*this, frameSlots, r.frameSize, refs);
        guard.mark = mark;
        InitLocals(r, frameSlots);
        return RunBody(r, frameSlots);
    }

    // Functions whose parameters are all by value take the shorter route with no write-back. A
    // variadic one has no declared parameter for each argument and needs the general route.
    Value CallHost(const FunctionDef& f, const ExprList& args, ScriptObject* self, const ClassDef* cls) {
        if (f.byValue && !f.variadic) return CallHostByValue(f, args, self, cls);
        return CallHostGeneral(f, args, self, cls);
    }

    // A host function's argument and result take its declared kinds; a handler that answers nothing
    // (or Null) keeps that answer.
    static void CoerceArgument(Value& v, const ParamInfo& p) {
        if (p.type.base == BaseType::Object && p.type.cls) {
            v = CoerceTo(v, p.type);
        } else {
            fast::CoerceInPlace(v, p.type.base);
        }
    }
    // A value that CoerceArgument would leave as it is.
    static bool FitsAsIs(const Value& v, const ParamInfo& p) {
        switch (p.type.base) {
        case BaseType::Variant: return true;
        case BaseType::String: return v.Type() == ValueType::String;
        case BaseType::Float: return v.Type() == ValueType::Float;
        case BaseType::Integer: return v.Type() == ValueType::Integer;
        case BaseType::Boolean: return v.Type() == ValueType::Boolean;
        default: return false;  // Int32 wraps, Char and objects are checked
        }
    }
    // Variant and Object results are passed on as the handler gave them, and so is the answer of a
    // procedure.
    static void CoerceResult(const FunctionDef& f, Value& result) {
        if (f.isFunction && f.result.base != BaseType::Variant && f.result.base != BaseType::Object &&
            !result.IsEmpty() && !result.IsNull()) {
            fast::CoerceInPlace(result, f.result.base);
        }
    }

    Value CallHostGeneral(const FunctionDef& f, const ExprList& args, ScriptObject* self, const ClassDef* cls) {
        // A variadic function gets as many values as the call has; any other gets one for each
        // declared parameter, with defaults filling the end.
        size_t n = f.variadic ? args.size() : f.params.size();
        if (!f.variadic && args.size() > n) {
            Fail(QStringLiteral("Too many actual parameters for '%1'").arg(f.name));
        }
        ArgBuffer buf(n);
        Value* refs[kMaxParams];
        bool anyRef = false;
        for (size_t i = 0; i < n; ++i) {
            if (f.variadic) {
                // Variadic arguments are passed unconverted and are never written back, so anyRef
                // stays false and the write-back loop, which reads f.params, is not entered for
                // them.
                buf[i] = Eval(*args[i]);
                continue;
            }
            const ParamInfo& p = f.params[i];
            if (i >= args.size()) {
                if (!p.hasDefault) Fail(QStringLiteral("Not enough actual parameters for '%1'").arg(f.name));
                buf[i] = p.defaultValue;
            } else if (p.mode == ParamMode::Var || p.mode == ParamMode::Out) {
                // refs has a fixed size while a host function's parameter list is not bounded
                // here, so the index is tested before it is used.
                if (i >= static_cast<size_t>(kMaxParams)) Fail(QStringLiteral("Too many parameters"));
                refs[i] = LValue(*args[i]);
                // The handler works on a copy, and the variable changes only after it returns. If
                // the handler throws, the script's variable keeps its old value, unlike a var
                // argument of a script routine.
                buf[i] = *refs[i];
                anyRef = true;
            } else {
                buf[i] = Eval(*args[i]);
                CoerceArgument(buf[i], p);
            }
        }
        CallContext ctx;
        ctx.args = buf.Span();
        ctx.self = self;
        ctx.cls = cls;
        ctx.interpreter = owner;
        Value result = f.handler(ctx);
        if (anyRef) {
            for (size_t i = 0; i < n && i < args.size(); ++i) {
                const ParamInfo& p = f.params[i];
                if (p.mode == ParamMode::Var || p.mode == ParamMode::Out) {
                    // Written back under the variable's own kind (Inc on a Byte wraps at 8 bits).
                    if (args[i]->kind == ExprKind::Name) {
                        // The declared type of the variable decides, not that of the parameter,
                        // because one handler may serve variables of several widths.
                        const BaseType t = static_cast<const NameExpr&>(*args[i]).type;
                        if (t != BaseType::Variant && t != BaseType::Object) fast::CoerceInPlace(buf[i], t);
                    }
                    *refs[i] = buf[i];
                }
            }
        }
        CoerceResult(f, result);
        return result;
    }

    // The common host call: every parameter by value, so nothing is written back. The arguments are
    // built in place on the C++ stack.
    Value CallHostByValue(const FunctionDef& f, const ExprList& args, ScriptObject* self, const ClassDef* cls) {
        const size_t n = f.params.size();
        // The local buffer holds four values; a function with five or more parameters goes through
        // ArgBuffer instead.
        if (n > kInlineArgs) return CallHostGeneral(f, args, self, cls);
        if (args.size() > n) Fail(QStringLiteral("Too many actual parameters for '%1'").arg(f.name));
        // One argument already of its declared kind, for a handler that only reads it: handed over
        // where it is stored (FieldByName('Cantidad') copies no text).
        if (n == 1 && args.size() == 1 && f.call == HostCall::ReadsOnly && args[0]->plain &&
            FitsAsIs(PlainRef(*args[0]), f.params[0])) {
            // The span covers the script's own variable or literal, with const cast away. A
            // handler marked ReadsOnly must therefore never assign to its argument, or it would
            // change the variable, or a literal for all later runs.
            return RunHandler(f, std::span<Value>(const_cast<Value*>(&PlainRef(*args[0])), 1), self, cls);
        }
        // Raw memory, so no Value is built for a parameter before its argument is known. Each
        // element is created with placement new and must be destroyed by hand.
        alignas(Value) unsigned char raw[kInlineArgs * sizeof(Value)];
        auto* a = reinterpret_cast<Value*>(raw);
        // Destroys exactly the values built so far. If the third argument of a call throws, the
        // first two are released and the raw memory after them is left alone.
        struct Built {
            Value* a;
            size_t n = 0;
            ~Built() {
                for (size_t i = 0; i < n; ++i)
                    a[i].~Value();
            }
        } built{a};
        for (size_t i = 0; i < n; ++i) {
            const ParamInfo& p = f.params[i];
            if (i >= args.size()) {
                if (!p.hasDefault) Fail(QStringLiteral("Not enough actual parameters for '%1'").arg(f.name));
                new (&a[i]) Value(p.defaultValue);
                ++built.n;
                continue;
            }
            if (args[i]->plain) {
                new (&a[i]) Value(PlainRef(*args[i]));  // a variable or literal, copied without a call
            } else {
                new (&a[i]) Value(Eval(*args[i]));
            }
            // Counted before the conversion: CoerceArgument may throw, and by then the value
            // exists and has to be destroyed.
            ++built.n;
            CoerceArgument(a[i], p);
        }
        return RunHandler(f, std::span<Value>(a, n), self, cls);
    }
    static constexpr size_t kInlineArgs = 4;

    // The handler of a by-value call on arguments already in place; its answer of the declared kind.
    Value RunHandler(const FunctionDef& f, std::span<Value> args, ScriptObject* self, const ClassDef* cls) {
        CallContext ctx;
        ctx.args = args;
        ctx.self = self;
        ctx.cls = cls;
        ctx.interpreter = owner;
        Value result = f.handler(ctx);
        CoerceResult(f, result);
        return result;
    }

    std::shared_ptr<Callable> MakeCallable(Routine* r);

    // --- expressions ---------------------------------------------------------------------------------

    Value* LValue(const Expr& e) {
        // Finds the storage behind an expression. Names bound to a variable, a reference, a global
        // or a cell have one; constants, calls, members and the rest end in the error below.
        if (e.kind == ExprKind::Name) {
            const auto& n = static_cast<const NameExpr&>(e);
            switch (n.bind) {
            case Bind::Local: return &frame.frameSlots[n.slot];
            // The original variable's address, so a var parameter passed on to another var
            // parameter still reaches the first caller's variable.
            case Bind::Ref: return frame.refs[n.slot];
            case Bind::Global: return &globals[static_cast<size_t>(n.slot)];
            case Bind::Cell: return n.cell;
            default: break;
            }
        }
        Fail(QStringLiteral("Variable required"));
    }

    // A variable or constant operand without copying it; anything else is evaluated into tmp.
    [[gnu::always_inline]] const Value& Ref(const Expr& e, Value& tmp) {
        // The result refers either to the variable itself or to tmp. It is good only while tmp
        // lives and no code runs that could change or move the variable.
        if (const Value* stored = DirectRef(e)) return *stored;
        tmp = Eval(e);
        return tmp;
    }

    // The storage of an expression the compiler marked plain.
    [[gnu::always_inline]] const Value& PlainRef(const Expr& e) {
        // Depends on the plain flag being right: whatever is not a literal is cast to a name
        // without a test, and a binding other than the four kinds of variable is read as a
        // constant.
        if (e.kind == ExprKind::Literal) return static_cast<const LiteralExpr&>(e).value;
        const auto& n = static_cast<const NameExpr&>(e);
        switch (n.bind) {
        case Bind::Local: return frame.frameSlots[n.slot];
        case Bind::Ref: return *frame.refs[n.slot];
        case Bind::Global: return globals[static_cast<size_t>(n.slot)];
        case Bind::Cell: return *n.cell;
        default: return n.constValue;
        }
    }

    // Nodes that were linked go straight to their routine; a node without one takes the full
    // switch, which gives the same value by a longer way.
    [[gnu::always_inline]] Value Eval(const Expr& e) { return e.fn ? e.fn(this, e) : EvalSwitch(e); }

    // --- per-node evaluation routines (see Link) ---------------------------------------------------
    static Impl& Me(void* p) { return *static_cast<Impl*>(p); }
    // Routines of this group receive the Impl as an untyped pointer and get it back through Me.
    // Each casts its node unchecked, so it may be set only on nodes of the kind it reads.
    static Value FnLiteral(void*, const Expr& e) { return static_cast<const LiteralExpr&>(e).value; }
    static Value FnLocal(void* p, const Expr& e) {
        return Me(p).frame.frameSlots[static_cast<const NameExpr&>(e).slot];
    }
    static Value FnRef(void* p, const Expr& e) { return *Me(p).frame.refs[static_cast<const NameExpr&>(e).slot]; }
    static Value FnGlobal(void* p, const Expr& e) {
        return Me(p).globals[static_cast<size_t>(static_cast<const NameExpr&>(e).slot)];
    }
    static Value FnCell(void*, const Expr& e) { return *static_cast<const NameExpr&>(e).cell; }
    static Value FnConst(void*, const Expr& e) { return static_cast<const NameExpr&>(e).constValue; }
    // Calls EvalSwitch and not Eval: Eval would find this same routine in e.fn and recurse without
    // end.
    static Value FnGeneric(void* p, const Expr& e) { return Me(p).EvalSwitch(e); }
    static Value FnCall(void* p, const Expr& e) { return Me(p).EvalCall(static_cast<const CallExpr&>(e)); }
    static Value FnMember(void* p, const Expr& e) { return Me(p).EvalMember(static_cast<const MemberExpr&>(e)); }
    static Value FnBinary(void* p, const Expr& e) { return Me(p).EvalBinary(static_cast<const BinaryExpr&>(e)); }
    // shl and shr of an operand of a kind narrower than 64 bits.
    static Value FnShiftNarrow(void* p, const Expr& e) {
        const auto& b = static_cast<const BinaryExpr&>(e);
        Impl& me = Me(p);
        Value l = me.Eval(*b.left);
        Value r = me.Eval(*b.right);
        // The width comes from the node, because the values themselves are held as 64-bit integers
        // and no longer show it. UInt32 is told apart from the other narrow kinds by the last
        // argument.
        return ShiftOp(b.op, l, r, true, b.width == BaseType::UInt32);
    }
    static Value FnBinaryPlain(void* p, const Expr& e) {
        const auto& b = static_cast<const BinaryExpr&>(e);
        Impl& me = Me(p);
        // Reading two stored operands runs no script code, so both can be used by reference. Arith
        // does not short-circuit and knows nothing of operand width, so this fits only operators
        // that need neither.
        return Arith(b.op, me.PlainRef(*b.left), me.PlainRef(*b.right));
    }
    static Value FnBinaryRightPlain(void* p, const Expr& e) {
        const auto& b = static_cast<const BinaryExpr&>(e);
        Impl& me = Me(p);
        // The left side runs first and is kept as a value; the right variable is read afterwards
        // and shows whatever the left side changed in it.
        Value l = me.Eval(*b.left);
        return Arith(b.op, l, me.PlainRef(*b.right));
    }

    // Chooses the evaluation routine of one node and of one assignment (interpreter_link.cpp).
    static void Link(Expr& e);
    static void LinkStatement(Stmt& s);

    Value EvalSwitch(const Expr& e) {
        switch (e.kind) {
        case ExprKind::Literal: return static_cast<const LiteralExpr&>(e).value;
        case ExprKind::Name: {
            const auto& n = static_cast<const NameExpr&>(e);
            switch (n.bind) {
            case Bind::Local: return frame.frameSlots[n.slot];
            case Bind::Ref: return *frame.refs[n.slot];
            case Bind::Global: return globals[static_cast<size_t>(n.slot)];
            case Bind::Cell: return *n.cell;
            case Bind::Const: return n.constValue;
            // A routine's bare name is a call without arguments. The shared empty list spares
            // building one each time.
            case Bind::Routine: {
                static const ExprList none;
                return CallRoutine(*n.routine, none);
            }
            case Bind::Host: {
                static const ExprList none;
                return CallHost(*n.host, none, nullptr, nullptr);
            }
            case Bind::Class: return Value::ClassRef(n.cls);
            case Bind::Unresolved: break;
            }
            // An unresolved name fails when it is evaluated, not before, so one in a branch that
            // never runs does no harm.
            Fail(QStringLiteral("Unknown identifier '%1'").arg(n.name));
        }
        case ExprKind::Call: return EvalCall(static_cast<const CallExpr&>(e));
        case ExprKind::Member: return EvalMember(static_cast<const MemberExpr&>(e));
        case ExprKind::Index: return EvalIndex(static_cast<const IndexExpr&>(e));
        case ExprKind::Unary: {
            const auto& u = static_cast<const UnaryExpr&>(e);
            Value v = Eval(*u.operand);
            // Boolean not and the minus of a float are answered here to spare a call; everything
            // else, integer minus included, goes to UnaryOp.
            if (u.op == Tok::Not && v.Type() == ValueType::Boolean) return Value(!v.RawBool());
            if (u.op == Tok::Minus && v.Type() == ValueType::Float) return Value(-v.RawFloat());
            return UnaryOp(u.op, v);
        }
        case ExprKind::Binary: return EvalBinary(static_cast<const BinaryExpr&>(e));
        case ExprKind::Set: return EvalSet(static_cast<const SetExpr&>(e));
        }
        Fail(QStringLiteral("Invalid expression"));
    }

    Value EvalCall(const CallExpr& c) {
        switch (c.bind) {
        case Bind::Routine: return CallRoutine(*c.routine, c.args);
        case Bind::Host: return CallHost(*c.host, c.args, nullptr, nullptr);
        case Bind::Class: {  // TForm(Sender): the object itself, checked against the class
            Value v = Eval(*c.args[0]);
            ScriptObject* o = v.ToObject();
            // A nil object passes every cast and is returned as nil; the class is tested only when
            // there is an object.
            if (o && !o->Class()->InheritsFrom(c.cls)) {
                Fail(QStringLiteral("Invalid class typecast: %1 is not %2").arg(o->Class()->Name(), c.cls->Name()),
                     "EInvalidCast");
            }
            return v;
        }
        // On a call node this binding means a conversion: the single argument is evaluated and
        // turned into castType.
        case Bind::Const: {
            Value v = Eval(*c.args[0]);
            return Coerce(std::move(v), c.castType);
        }
        default: break;
        }
        Fail(QStringLiteral("'%1' is not a procedure or function").arg(c.name));
    }

    // The live object a member is taken from; the checks that fail are out of line.
    [[gnu::always_inline]] ScriptObject* RequireObject(const Value& v, const QString& member) {
        // One pointer test covers the usual case. It relies on RawObjectPtr giving null for a
        // value that holds no object; the slow routine then finds out which error applies.
        ScriptObject* o = v.RawObjectPtr();
        if (o && !o->Freed()) [[likely]]
            return o;
        return RequireObjectSlow(v, member);
    }
    [[gnu::noinline]] ScriptObject* RequireObjectSlow(const Value& v, const QString& member) {
        ScriptObject* o = nullptr;
        if (v.Type() == ValueType::Object) {
            o = v.RawObjectPtr();
        } else if (v.Type() != ValueType::Empty) {
            // An empty value is treated as nil and gets the nil message below; any other kind that
            // is not an object is named in this error.
            Fail(QStringLiteral("Object expected before '%1' but %2 found").arg(member, v.TypeName()));
        }
        if (!o) Fail(QStringLiteral("Access to a nil object ('%1')").arg(member), "EAccessViolation");
        if (o->Freed()) Fail(QStringLiteral("Access to a freed object ('%1')").arg(member), "EAccessViolation");
        return o;
    }

    template <class E>
    const MemberDef* FindMember(const E& m, const QString& lower, const QString& name, const ClassDef* cls) {
        // Each node remembers the last class it met and the member found there, so a loop over
        // objects of one class looks the name up once. Objects of alternating classes cause a
        // lookup at every change. The remembered pointer is used unchecked, so a class's MemberDef
        // must stay where it is.
        if (m.cacheClass == cls) return m.cacheMember;
        const MemberDef* md = cls->Find(lower);
        if (!md) Fail(QStringLiteral("Unknown member '%1' of class %2").arg(name, cls->Name()));
        m.cacheClass = cls;
        m.cacheMember = md;
        return md;
    }

    Value GetProperty(const MemberDef& md, ScriptObject& o, const ExprList& index, bool indexed) {
        // The number of index values must match exactly, and an indexed property has to be written
        // with brackets: for one index, P[1] passes while P(1) and a bare P fail.
        if (static_cast<int>(index.size()) != md.indexCount || (md.indexCount > 0 && !indexed)) {
            if (md.indexCount == 0) Fail(QStringLiteral("Property '%1' has no index").arg(md.name));
            Fail(QStringLiteral("Property '%1' needs %2 index value(s)").arg(md.name).arg(md.indexCount));
        }
        if (index.empty()) return md.getter(o, {});
        if (index.size() == 1) {
            // The usual single index stays in a local value, without an argument buffer.
            const Value i = Eval(*index[0]);
            return md.getter(o, std::span<const Value>(&i, 1));
        }
        ArgBuffer buf(index.size());
        for (size_t i = 0; i < index.size(); ++i)
            buf[i] = Eval(*index[i]);
        return md.getter(o, buf.Span());
    }

    // A variable's or constant's storage, found without evaluating anything; nullptr for any other
    // expression.
    [[gnu::always_inline]] const Value* DirectRef(const Expr& e) {
        // Answers for names and literals even when they are not marked plain. Nothing is
        // evaluated, so a caller that gets nullptr can evaluate the expression afterwards without
        // any effect happening twice.
        if (e.plain) return &PlainRef(e);
        if (e.kind == ExprKind::Name) {
            const auto& n = static_cast<const NameExpr&>(e);
            switch (n.bind) {
            case Bind::Local: return &frame.frameSlots[n.slot];
            case Bind::Ref: return frame.refs[n.slot];
            case Bind::Global: return &globals[static_cast<size_t>(n.slot)];
            case Bind::Cell: return n.cell;
            case Bind::Const: return &n.constValue;
            default: break;
            }
        } else if (e.kind == ExprKind::Literal) {
            return &static_cast<const LiteralExpr&>(e).value;
        }
        return nullptr;
    }

    // The object a call var.Method(x) answers, lent by a method that lends (see LendHandler) with
    // the argument where it is stored, as the by-value call would hand it over; nullptr when the call
    // is not such a one or lends nothing (the caller then evaluates it as usual; whatever was looked
    // at here is looked at again there, with the same result).
    ScriptObject* Lent(const MemberExpr& call) {
        // Every test up to the last line runs no script code, which is what makes giving up at any
        // point harmless. The argument has to be plain for the same reason.
        if (call.indexed || call.args.size() != 1 || !call.args[0]->plain) return nullptr;
        const Value* obj = DirectRef(*call.object);
        ScriptObject* o = obj ? obj->RawObjectPtr() : nullptr;
        if (!o || o->Freed()) return nullptr;
        const MemberDef* md = FindMember(call, call.lower, call.name, o->Class());
        const FunctionDef& f = md->function;
        if (md->kind != MemberDef::Kind::Method || !f.lend || f.params.size() != 1) return nullptr;
        const Value& arg = PlainRef(*call.args[0]);
        // An argument that needs conversion needs a copy, so such a call takes the usual route.
        if (!FitsAsIs(arg, f.params[0])) return nullptr;
        CallContext ctx;
        ctx.args = std::span<Value>(const_cast<Value*>(&arg), 1);
        ctx.self = o;
        ctx.cls = o->Class();
        ctx.interpreter = owner;
        return f.lend(ctx);
    }

    Value EvalMember(const MemberExpr& m) {
        // The object is read in its variable without taking a reference; false tells MemberOf that
        // script code could drop it during a call.
        if (const Value* obj = DirectRef(*m.object)) return MemberOf(m, *obj, false);
        // D.FieldByName('Cantidad').AsFloat: the getter reads the lent answer, which is never held.
        if (m.object->kind == ExprKind::Member && m.args.empty() && !m.indexed) {
            if (ScriptObject* lent = Lent(static_cast<const MemberExpr&>(*m.object))) {
                const MemberDef* md = FindMember(m, m.lower, m.name, lent->Class());
                // A simple property read is the one case served from the lent object directly. A
                // method or an event could run longer and needs the reference taken below.
                if (md->kind == MemberDef::Kind::Property && md->getter && md->indexCount == 0) {
                    return md->getter(*lent, {});
                }
                // Takes a reference of its own, so the object stays alive through the member call
                // and can be passed on as a temporary.
                const Value held(lent->Self());  // anything else gets the answer as the call gives it
                return MemberOf(m, held, true);
            }
        }
        const Value tmp = Eval(*m.object);
        return MemberOf(m, tmp, true);
    }

    // Member m of obj; temporary when obj is the caller's own copy (nothing else may drop it).
    Value MemberOf(const MemberExpr& m, const Value& obj, bool temporary) {
        // A class reference has no object behind it, so only class methods can be called on it.
        // They run with a null self and learn the class from cls.
        if (obj.Type() == ValueType::Class) {
            const ClassDef* cls = obj.RawClass();
            const MemberDef* md = FindMember(m, m.lower, m.name, cls);
            if (md->kind != MemberDef::Kind::ClassMethod) {
                Fail(QStringLiteral("'%1' needs an object of class %2").arg(m.name, cls->Name()));
            }
            return CallHost(md->function, m.args, nullptr, cls);
        }
        ScriptObject* o = RequireObject(obj, m.name);
        const MemberDef* md = FindMember(m, m.lower, m.name, o->Class());
        switch (md->kind) {
        case MemberDef::Kind::Property:
            if (!md->getter) Fail(QStringLiteral("Property '%1' cannot be read").arg(m.name));
            // Parentheses after a property are refused here; brackets set indexed and go on to
            // GetProperty, which checks their number.
            if (!m.indexed && !m.args.empty()) Fail(QStringLiteral("'%1' is a property, not a method").arg(m.name));
            return GetProperty(*md, *o, m.args, m.indexed);
        case MemberDef::Kind::Method: {
            // The call may run script code that drops the variable's reference; a temporary is
            // the caller's own, and a handler that only reads runs no script code.
            if (temporary || md->function.call == HostCall::ReadsOnly)
                return CallHost(md->function, m.args, o, o->Class());
            Value keep = obj;
            return CallHost(md->function, m.args, o, o->Class());
        }
        // Called through an object, a class method still gets no self, but it sees the object's
        // actual class, which may descend from the variable's declared one.
        case MemberDef::Kind::ClassMethod: return CallHost(md->function, m.args, nullptr, o->Class());
        case MemberDef::Kind::Event: return md->getter(*o, {});
        }
        return Value();
    }

    // Script strings count from 1: 'abc' accepts 1 to 3, and an empty string accepts no index at
    // all.
    static int64_t CharIndex(const Value& index, qsizetype length) {
        int64_t i = index.ToInt();
        if (i < 1 || i > length) Fail(QStringLiteral("String index %1 out of range").arg(i), "ERangeError");
        return i;
    }

    Value EvalIndex(const IndexExpr& ix) {
        // Taken as a value before the index is evaluated, so an index expression that changes the
        // variable does not affect the string or object being indexed.
        Value base = Eval(*ix.base);
        if (base.Type() == ValueType::String) {
            if (ix.index.size() != 1) Fail(QStringLiteral("A string takes one index"));
            int64_t i = CharIndex(Eval(*ix.index[0]), base.RawString().size());
            // Moves from the script's base 1 to QString's base 0, so 'abc'[1] is 'a'. The unit is
            // one UTF-16 code unit, so a character beyond the basic plane takes two indexes.
            return Value(QString(base.RawString()[static_cast<qsizetype>(i - 1)]));
        }
        ScriptObject* o = RequireObject(base, QStringLiteral("[]"));
        const MemberDef* md = DefaultOf(ix, o->Class());
        return GetProperty(*md, *o, ix.index, true);
    }

    const MemberDef* DefaultOf(const IndexExpr& ix, const ClassDef* cls) {
        // The same one-class memory as in FindMember, here for the class's default property.
        if (ix.cacheClass == cls) return ix.cacheMember;
        const MemberDef* md = cls->DefaultProperty();
        if (!md) Fail(QStringLiteral("Class %1 has no default property").arg(cls->Name()));
        ix.cacheClass = cls;
        ix.cacheMember = md;
        return md;
    }

    Value EvalSet(const SetExpr& s);

    // "x is TForm" and "x as TForm"; the compiler made sure the right side names a class.
    Value EvalClassTest(const BinaryExpr& b);

    bool EvalIn(const BinaryExpr& b);

    Value EvalBinary(const BinaryExpr& b) {
        Tok op = b.op;
        // Tested first because the operand width is known from the node alone; further down a
        // shift would be done without it.
        if ((op == Tok::Shl || op == Tok::Shr) && IsNarrowInt(b.width)) return FnShiftNarrow(this, b);
        if (op == Tok::And || op == Tok::Or) {
            Value l = Eval(*b.left);
            // The value of the left side decides between logic and bits. For a Boolean, False and
            // X or True or X returns without evaluating X; for any other kind both sides are
            // evaluated and BinaryOp combines them.
            if (l.Type() == ValueType::Boolean) {  // boolean operators short-circuit
                if (op == Tok::And ? !l.RawBool() : l.RawBool()) return l;
                Value r = Eval(*b.right);
                // The right side is converted, so a Boolean left operand gives a Boolean result
                // whatever the right one holds.
                return r.Type() == ValueType::Boolean ? r : Value(r.ToBool());
            }
            return BinaryOp(op, l, Eval(*b.right));
        }
        if (op == Tok::In) return Value(EvalIn(b));
        if (op == Tok::Is || op == Tok::As) return EvalClassTest(b);
        // Two stored operands cannot change each other, so neither is copied.
        if (b.left->plain && b.right->plain) return Arith(op, PlainRef(*b.left), PlainRef(*b.right));
        if (b.right->plain) {
            Value l = Eval(*b.left);
            return Arith(op, l, PlainRef(*b.right));
        }
        // Evaluating the right operand may change a variable on the left: take the left first.
        Value l = Eval(*b.left);
        Value r = Eval(*b.right);
        return Arith(op, l, r);
    }

    // Handles the frequent pairs of kinds inline and leaves through BinaryOp for all others, so a
    // case missing here is slower but not an error by itself.
    [[gnu::always_inline]] static Value Arith(Tok op, const Value& l, const Value& r) {
        ValueType tl = l.Type(), tr = r.Type();
        if (tl == ValueType::Integer && tr == ValueType::Integer) {
            int64_t x = l.RawInt(), y = r.RawInt();
            switch (op) {
            // Computed unsigned, because signed overflow is undefined in C++. The result wraps:
            // 9223372036854775807 + 1 gives -9223372036854775808.
            case Tok::Plus: return Value(static_cast<int64_t>(static_cast<uint64_t>(x) + static_cast<uint64_t>(y)));
            case Tok::Minus: return Value(static_cast<int64_t>(static_cast<uint64_t>(x) - static_cast<uint64_t>(y)));
            case Tok::Star: return Value(static_cast<int64_t>(static_cast<uint64_t>(x) * static_cast<uint64_t>(y)));
            case Tok::Equal: return Value(x == y);
            case Tok::NotEqual: return Value(x != y);
            case Tok::Less: return Value(x < y);
            case Tok::LessEqual: return Value(x <= y);
            case Tok::Greater: return Value(x > y);
            case Tok::GreaterEqual: return Value(x >= y);
            // Division of two integers, with a slash or otherwise, is among the operators left to
            // BinaryOp.
            default: break;
            }
        } else if ((tl == ValueType::Float || tl == ValueType::Integer) &&
                   (tr == ValueType::Float || tr == ValueType::Integer)) {
            // Mixed operands are compared and computed as doubles. Integers beyond 2^53 lose their
            // last digits: 9007199254740993 equals the float 9007199254740992 here.
            double x = tl == ValueType::Float ? l.RawFloat() : static_cast<double>(l.RawInt());
            double y = tr == ValueType::Float ? r.RawFloat() : static_cast<double>(r.RawInt());
            switch (op) {
            case Tok::Plus: return Value(x + y);
            case Tok::Minus: return Value(x - y);
            case Tok::Star: return Value(x * y);
            case Tok::Slash:
                // A zero divisor is left to BinaryOp, which decides what a division by zero does.
                if (y != 0) return Value(x / y);
                break;
            case Tok::Equal: return Value(x == y);
            case Tok::NotEqual: return Value(x != y);
            case Tok::Less: return Value(x < y);
            case Tok::LessEqual: return Value(x <= y);
            case Tok::Greater: return Value(x > y);
            case Tok::GreaterEqual: return Value(x >= y);
            default: break;
            }
        } else if (tl == ValueType::String && tr == ValueType::String && op == Tok::Plus) {
            return Value(ConcatTexts(l.RawString(), r.RawString()));
        }
        return BinaryOp(op, l, r);
    }

    // --- statements ----------------------------------------------------------------------------------

    Flow ExecList(const StmtList& list);

    // The failure being handled (inside a catch), as a script exception. Anything not raised by
    // the script itself gets the position of the statement that was running (pos), which is the
    // innermost one: a routine puts its caller's position back only when it returns normally.
    ScriptThrow Translate();

    // Error positions and stops read it. A nested call or run must put it back when it ends
    // normally, or a later failure in the calling statement would be reported at the wrong place.
    SourcePos pos;  // of the statement running now

    Flow Exec(const Stmt& s);

    Flow ExecInner(const Stmt& s);

    [[gnu::always_inline]] bool Truth(const Expr& e) {
        // A node with a condition routine answers with a plain bool and builds no Value. Otherwise
        // the value is read in place where possible, and a kind other than Boolean is converted.
        if (e.cond) return e.cond(this, e);
        Value tmp;
        const Value& v = Ref(e, tmp);
        return v.Type() == ValueType::Boolean ? v.RawBool() : v.ToBool();
    }

    void Assign(const AssignStmt& a);

    Flow For(const ForStmt& f);

    Flow Case(const CaseStmt& c);

    struct HandlingGuard {
        // Marks t as being handled for as long as the guard lives. The destructor removes the last
        // entry whichever way the handler ends, so guards must be nested strictly.
        HandlingGuard(Impl& i, const ScriptThrow* t) : impl(i) { impl.handling.push_back(t); }
        ~HandlingGuard() { impl.handling.pop_back(); }
        Impl& impl;
    };

    Flow Try(const TryStmt& t);

    // --- entry points ----------------------------------------------------------------------------------

    template <class F>
    Value Enter(F&& body) {
        // Its address stands for the current stack position. In an outermost run it is also the
        // base, so the distance tested below is 0; in a run started from a host call the distance
        // covers everything the outer run has already used.
        char probe = 0;
        internal::StackBaseScope base(&probe);
        // A run may start in the middle of a statement of an outer run, through a host call. Its
        // position is put back on each way out, so the outer statement keeps its own.
        SourcePos saved = pos;
        internal::RunScope run;
        try {
            // A run a host call started on this thread's stack stops there when the stack is spent.
            if (internal::ThreadStackBase() - &probe > kNativeStackBudget) {
                // Thrown inside the try block, so it is translated like any failure of the script
                // and reaches the host as ERuntimeError.
                Fail(QStringLiteral("Stack overflow"), "EStackOverflow");
            }
            Value v = body();
            pos = saved;
            return v;
        } catch (...) {
            // Asked before Translate: a stop must not turn into an ordinary script error that an
            // outer script could catch.
            if (internal::Stopping()) {
                // Stopped: the same failure leaves every run up to the host, whatever a host call made of it.
                const SourcePos at = pos;
                pos = saved;
                try {
                    // Rethrown to learn its type. An EScriptStopped goes on with the position it
                    // already has; anything else a host call made of the stop is replaced by a new
                    // one at the statement that was running.
                    throw;
                } catch (const EScriptStopped&) {
                    throw;
                } catch (...) {
                    throw EScriptStopped(at);
                }
            }
            // Must come before pos is put back, since a failure that carries no position of its
            // own takes it from pos.
            ScriptThrow t = Translate();
            pos = saved;
            throw ERuntimeError(t.message, t.pos, t.className);
        }
    }
};

}  // namespace vx::script
