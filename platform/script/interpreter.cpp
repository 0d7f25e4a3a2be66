#include "platform/script/interpreter.h"

#include "platform/rtl/format.h"
#include "platform/script/compiler.h"
#include "platform/script/fast_paths.h"
#include "platform/script/operators.h"
#include "platform/script/parser.h"
#include "platform/script/rtl.h"

#include <cmath>
#include <new>
#include <optional>
#include <type_traits>

namespace vx::script {

namespace {

// Native stack a chain of script calls may use before it is stopped as a stack overflow.
constexpr ptrdiff_t kNativeStackBudget = 4 * 1024 * 1024;  // of the 8 MB main-thread stack
constexpr int kStackBlock = 1024;

// A script exception on its way to a handler or to the host.
struct ScriptThrow {
    ObjectRef exception;
    QString className;
    QString message;
    SourcePos pos;
};

enum class Flow { Normal, Break, Continue, Exit };

// Frames come from fixed blocks, so a var parameter's pointer into a caller's frame stays valid.
class ValueStack {
public:
    struct Mark {
        size_t block, top;
    };
    Value* Push(int n, Mark& mark) {
        if (n > kStackBlock) {
            throw EHostError(QStringLiteral("Too many local variables"), QStringLiteral("EStackOverflow"));
        }
        mark = {block_, top_};
        if (blocks_.empty()) blocks_.push_back(std::make_unique<Value[]>(kStackBlock));
        if (top_ + static_cast<size_t>(n) > kStackBlock) {
            ++block_;
            top_ = 0;
            if (block_ == blocks_.size()) blocks_.push_back(std::make_unique<Value[]>(kStackBlock));
        }
        Value* p = &blocks_[block_][top_];
        top_ += static_cast<size_t>(n);
        return p;
    }
    void Pop(Value* p, int n, const Mark& mark) {
        for (int i = 0; i < n; ++i) p[i] = Value();
        block_ = mark.block;
        top_ = mark.top;
    }

private:
    std::vector<std::unique_ptr<Value[]>> blocks_;
    size_t block_ = 0, top_ = 0;
};

// Arguments of a host call: up to eight on the C++ stack, more on the heap.
class ArgBuffer {
public:
    explicit ArgBuffer(size_t n) : n_(n) {
        if (n_ > kInline) {
            heap_.resize(n_);
            data_ = heap_.data();
        } else {
            data_ = reinterpret_cast<Value*>(inline_);
            for (size_t i = 0; i < n_; ++i) new (&data_[i]) Value();
        }
    }
    ~ArgBuffer() {
        if (n_ <= kInline) {
            for (size_t i = 0; i < n_; ++i) data_[i].~Value();
        }
    }
    ArgBuffer(const ArgBuffer&) = delete;
    ArgBuffer& operator=(const ArgBuffer&) = delete;
    Value& operator[](size_t i) { return data_[i]; }
    std::span<Value> Span() { return {data_, n_}; }

private:
    static constexpr size_t kInline = 8;
    size_t n_;
    Value* data_;
    alignas(Value) unsigned char inline_[kInline * sizeof(Value)];
    std::vector<Value> heap_;
};

[[gnu::always_inline]] inline Value Coerce(Value v, BaseType t) {
    switch (t) {
    case BaseType::Variant:
    case BaseType::ArrayOfConst: return v;
    case BaseType::Integer: return v.Type() == ValueType::Integer ? v : Value(v.ToInt());
    case BaseType::Int32: return Value(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(v.ToInt()))));
    case BaseType::Float: return v.Type() == ValueType::Float ? v : Value(v.ToFloat());
    case BaseType::Char:
    case BaseType::String: return v.Type() == ValueType::String ? v : Value(v.ToString());
    case BaseType::Boolean: return v.Type() == ValueType::Boolean ? v : Value(v.ToBool());
    case BaseType::Object: {
        TypeRef ref;
        ref.base = BaseType::Object;
        return CoerceTo(v, ref);
    }
    }
    return v;
}

inline Value Coerce(Value v, const TypeRef& t) {
    if (t.base == BaseType::Object && t.cls) return CoerceTo(v, t);
    return Coerce(std::move(v), t.base);
}

}  // namespace

struct Interpreter::Impl : std::enable_shared_from_this<Interpreter::Impl> {
    explicit Impl(Interpreter* o, const Unit* parent) : owner(o), unit(parent) {}

    Interpreter* owner;
    Unit unit;
    std::unique_ptr<Program> program;
    QHash<QString, Routine*> routines;
    std::vector<Value> globals;
    uint64_t generation = 0;

    struct Frame {
        Value* frameSlots = nullptr;
        Value** refs = nullptr;
    };
    Frame frame;
    int depth = 0;
    const char* stackBase = nullptr;
    ValueStack stack;
    std::vector<const ScriptThrow*> handling;

    // --- errors ---------------------------------------------------------------------------------------

    ScriptThrow MakeThrow(const QString& className, const QString& message, SourcePos pos) {
        ScriptThrow t;
        t.exception = MakeException(unit, className, message);
        t.className = t.exception->Class()->Name();
        t.message = message;
        t.pos = pos;
        return t;
    }

    [[noreturn]] static void Fail(const QString& message, const char* cls = "Exception") {
        throw EHostError(message, QString::fromLatin1(cls));
    }

    // --- calls -------------------------------------------------------------------------------------------

    struct CallGuard {
        CallGuard(Impl& i, Value* frameSlots, int n, Value** refs) : impl(i), saved(i.frame), frameSlots_(frameSlots), n_(n) {
            ++impl.depth;
            impl.frame.frameSlots = frameSlots;
            impl.frame.refs = refs;
        }
        ~CallGuard() {
            impl.frame = saved;
            --impl.depth;
            impl.stack.Pop(frameSlots_, n_, mark);
        }
        Impl& impl;
        Frame saved;
        ValueStack::Mark mark{};
        Value* frameSlots_;
        int n_;
    };

    void CheckDepth() {
        char probe = 0;
        if (depth >= kMaxCallDepth || (stackBase && stackBase - &probe > kNativeStackBudget)) {
            Fail(QStringLiteral("Stack overflow"), "EStackOverflow");
        }
    }

    void InitLocals(const Routine& r, Value* frameSlots) {
        if (r.isFunction) frameSlots[r.resultSlot] = DefaultValue(r.result);
        int base = static_cast<int>(r.params.size()) + (r.isFunction ? 1 : 0);
        for (size_t i = 0; i < r.locals.size(); ++i) {
            const VarDecl& v = r.locals[i];
            frameSlots[base + static_cast<int>(i)] =
                v.init ? Coerce(static_cast<const LiteralExpr&>(*v.init).value, v.type) : DefaultValue(v.type);
        }
    }

    Value RunBody(const Routine& r, Value* frameSlots) {
        SourcePos caller = pos;
        ExecList(r.body->body);
        pos = caller;
        return r.isFunction ? std::move(frameSlots[r.resultSlot]) : Value();
    }

    // A call from script code: arguments are expressions of the caller's frame.
    Value CallRoutine(const Routine& r, const ExprList& args) {
        CheckDepth();
        ValueStack::Mark mark;
        Value* frameSlots = stack.Push(r.frameSize, mark);
        Value* refs[kMaxParams + 1];
        int base = r.isFunction ? 1 : 0;
        try {
            for (size_t i = 0; i < r.params.size(); ++i) {
                const ParamDecl& p = r.params[i];
                if (p.mode == ParamMode::Var || p.mode == ParamMode::Out) {
                    refs[base + i] = LValue(*args[i]);
                } else if (i < args.size()) {
                    frameSlots[base + i] = Coerce(Eval(*args[i]), p.type);
                } else {
                    frameSlots[base + i] = Coerce(p.defaultValue, p.type);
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

    // A call from the host or an event: arguments by position, var parameters written back.
    Value CallWithValues(const Routine& r, std::span<Value> args) {
        if (args.size() > r.params.size()) {
            Fail(QStringLiteral("Too many actual parameters for '%1'").arg(r.name));
        }
        CheckDepth();
        ValueStack::Mark mark;
        Value* frameSlots = stack.Push(r.frameSize, mark);
        Value* refs[kMaxParams + 1];
        std::vector<Value> temps(r.params.size());
        int base = r.isFunction ? 1 : 0;
        try {
            for (size_t i = 0; i < r.params.size(); ++i) {
                const ParamDecl& p = r.params[i];
                bool byRef = p.mode == ParamMode::Var || p.mode == ParamMode::Out;
                if (i >= args.size() && !p.hasDefault) {
                    Fail(QStringLiteral("Not enough actual parameters for '%1'").arg(r.name));
                }
                if (byRef) {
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

    Value CallHost(const FunctionDef& f, const ExprList& args, ScriptObject* self, const ClassDef* cls) {
        if (f.byValue && !f.variadic) return CallHostByValue(f, args, self, cls);
        return CallHostGeneral(f, args, self, cls);
    }

    Value CallHostGeneral(const FunctionDef& f, const ExprList& args, ScriptObject* self, const ClassDef* cls) {
        size_t n = f.variadic ? args.size() : f.params.size();
        if (!f.variadic && args.size() > n) {
            Fail(QStringLiteral("Too many actual parameters for '%1'").arg(f.name));
        }
        ArgBuffer buf(n);
        Value* refs[kMaxParams];
        bool anyRef = false;
        for (size_t i = 0; i < n; ++i) {
            if (f.variadic) {
                buf[i] = Eval(*args[i]);
                continue;
            }
            const ParamInfo& p = f.params[i];
            if (i >= args.size()) {
                if (!p.hasDefault) Fail(QStringLiteral("Not enough actual parameters for '%1'").arg(f.name));
                buf[i] = p.defaultValue;
            } else if (p.mode == ParamMode::Var || p.mode == ParamMode::Out) {
                if (i >= static_cast<size_t>(kMaxParams)) Fail(QStringLiteral("Too many parameters"));
                refs[i] = LValue(*args[i]);
                buf[i] = *refs[i];
                anyRef = true;
            } else {
                buf[i] = Eval(*args[i]);
                if (p.type.base == BaseType::Object && p.type.cls) {
                    buf[i] = CoerceTo(buf[i], p.type);
                } else {
                    fast::CoerceInPlace(buf[i], p.type.base);
                }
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
                if (p.mode == ParamMode::Var || p.mode == ParamMode::Out) *refs[i] = buf[i];
            }
        }
        if (f.isFunction && f.result.base != BaseType::Variant && f.result.base != BaseType::Object &&
            !result.IsEmpty() && !result.IsNull()) {
            fast::CoerceInPlace(result, f.result.base);
        }
        return result;
    }

    // The common host call: every parameter by value, so nothing is written back. The arguments are
    // built in place on the C++ stack.
    Value CallHostByValue(const FunctionDef& f, const ExprList& args, ScriptObject* self, const ClassDef* cls) {
        const size_t n = f.params.size();
        if (n > kInlineArgs) return CallHostGeneral(f, args, self, cls);
        if (args.size() > n) Fail(QStringLiteral("Too many actual parameters for '%1'").arg(f.name));
        alignas(Value) unsigned char raw[kInlineArgs * sizeof(Value)];
        auto* a = reinterpret_cast<Value*>(raw);
        struct Built {
            Value* a;
            size_t n = 0;
            ~Built() {
                for (size_t i = 0; i < n; ++i) a[i].~Value();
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
            new (&a[i]) Value(Eval(*args[i]));
            ++built.n;
            if (p.type.base == BaseType::Object && p.type.cls) {
                a[i] = CoerceTo(a[i], p.type);
            } else {
                fast::CoerceInPlace(a[i], p.type.base);
            }
        }
        CallContext ctx;
        ctx.args = std::span<Value>(a, n);
        ctx.self = self;
        ctx.cls = cls;
        ctx.interpreter = owner;
        Value result = f.handler(ctx);
        if (f.isFunction && f.result.base != BaseType::Variant && f.result.base != BaseType::Object &&
            !result.IsEmpty() && !result.IsNull()) {
            fast::CoerceInPlace(result, f.result.base);
        }
        return result;
    }
    static constexpr size_t kInlineArgs = 4;

    std::shared_ptr<Callable> MakeCallable(Routine* r);

    // --- expressions ---------------------------------------------------------------------------------

    Value* LValue(const Expr& e) {
        if (e.kind == ExprKind::Name) {
            const auto& n = static_cast<const NameExpr&>(e);
            switch (n.bind) {
            case Bind::Local: return &frame.frameSlots[n.slot];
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
        if (e.plain) return PlainRef(e);
        if (e.kind == ExprKind::Name) {
            const auto& n = static_cast<const NameExpr&>(e);
            switch (n.bind) {
            case Bind::Local: return frame.frameSlots[n.slot];
            case Bind::Ref: return *frame.refs[n.slot];
            case Bind::Global: return globals[static_cast<size_t>(n.slot)];
            case Bind::Cell: return *n.cell;
            case Bind::Const: return n.constValue;
            default: break;
            }
        } else if (e.kind == ExprKind::Literal) {
            return static_cast<const LiteralExpr&>(e).value;
        }
        tmp = Eval(e);
        return tmp;
    }

    // The storage of an expression the compiler marked plain.
    [[gnu::always_inline]] const Value& PlainRef(const Expr& e) {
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

    [[gnu::always_inline]] Value Eval(const Expr& e) { return e.fn ? e.fn(this, e) : EvalSwitch(e); }

    // --- per-node evaluation routines (see Link) ---------------------------------------------------
    static Impl& Me(void* p) { return *static_cast<Impl*>(p); }
    static Value FnLiteral(void*, const Expr& e) { return static_cast<const LiteralExpr&>(e).value; }
    static Value FnLocal(void* p, const Expr& e) { return Me(p).frame.frameSlots[static_cast<const NameExpr&>(e).slot]; }
    static Value FnRef(void* p, const Expr& e) { return *Me(p).frame.refs[static_cast<const NameExpr&>(e).slot]; }
    static Value FnGlobal(void* p, const Expr& e) {
        return Me(p).globals[static_cast<size_t>(static_cast<const NameExpr&>(e).slot)];
    }
    static Value FnCell(void*, const Expr& e) { return *static_cast<const NameExpr&>(e).cell; }
    static Value FnConst(void*, const Expr& e) { return static_cast<const NameExpr&>(e).constValue; }
    static Value FnGeneric(void* p, const Expr& e) { return Me(p).EvalSwitch(e); }
    static Value FnCall(void* p, const Expr& e) { return Me(p).EvalCall(static_cast<const CallExpr&>(e)); }
    static Value FnMember(void* p, const Expr& e) { return Me(p).EvalMember(static_cast<const MemberExpr&>(e)); }
    static Value FnBinary(void* p, const Expr& e) { return Me(p).EvalBinary(static_cast<const BinaryExpr&>(e)); }
    static Value FnBinaryPlain(void* p, const Expr& e) {
        const auto& b = static_cast<const BinaryExpr&>(e);
        Impl& me = Me(p);
        return Arith(b.op, me.PlainRef(*b.left), me.PlainRef(*b.right));
    }
    static Value FnBinaryRightPlain(void* p, const Expr& e) {
        const auto& b = static_cast<const BinaryExpr&>(e);
        Impl& me = Me(p);
        Value l = me.Eval(*b.left);
        return Arith(b.op, l, me.PlainRef(*b.right));
    }

    // Where an operand of a typed routine lives: a frame slot, fixed storage (literal, constant,
    // cell), a global slot, or an expression to evaluate.
    enum class Opd : uint8_t { Slot, Fixed, Global, Eval };

    template <Opd m>
    [[gnu::always_inline]] decltype(auto) Get(const Expr& e) {
        if constexpr (m == Opd::Slot) {
            return static_cast<const Value&>(frame.frameSlots[static_cast<const NameExpr&>(e).slot]);
        } else if constexpr (m == Opd::Fixed) {
            return static_cast<const Value&>(*e.fixed);
        } else if constexpr (m == Opd::Global) {
            return static_cast<const Value&>(globals[static_cast<size_t>(static_cast<const NameExpr&>(e).slot)]);
        } else {
            return Eval(e);
        }
    }

    // Both operands of b as f sees them. A right operand that is evaluated may change the
    // variable on the left, so the left one is then taken first.
    template <Opd L, Opd R, class F>
    [[gnu::always_inline]] auto Operands(const BinaryExpr& b, F&& f) {
        if constexpr (R == Opd::Eval && L != Opd::Eval) {
            const Value l = Get<L>(*b.left);
            const Value r = Eval(*b.right);
            return f(l, r);
        } else {
            decltype(auto) l = Get<L>(*b.left);
            decltype(auto) r = Get<R>(*b.right);
            return f(l, r);
        }
    }

    struct ArithKind {
        using Fn = EvalFn;
        template <Tok op, Opd L, Opd R>
        static Value Run(void* p, const Expr& e) {
            return Me(p).Operands<L, R>(static_cast<const BinaryExpr&>(e),
                                        [](const Value& l, const Value& r) { return fast::Arith<op>(l, r); });
        }
    };
    struct CompareKind {
        using Fn = CondFn;
        template <Tok op, Opd L, Opd R>
        static bool Run(void* p, const Expr& e) {
            return Me(p).Operands<L, R>(static_cast<const BinaryExpr&>(e),
                                        [](const Value& l, const Value& r) { return fast::Compare<op>(l, r); });
        }
    };

    template <class K, Tok op, Opd L>
    static typename K::Fn PickRight(Opd r) {
        switch (r) {
        case Opd::Slot: return &K::template Run<op, L, Opd::Slot>;
        case Opd::Fixed: return &K::template Run<op, L, Opd::Fixed>;
        case Opd::Global: return &K::template Run<op, L, Opd::Global>;
        case Opd::Eval: break;
        }
        return &K::template Run<op, L, Opd::Eval>;
    }
    template <class K, Tok op>
    static typename K::Fn PickOperands(Opd l, Opd r) {
        switch (l) {
        case Opd::Slot: return PickRight<K, op, Opd::Slot>(r);
        case Opd::Fixed: return PickRight<K, op, Opd::Fixed>(r);
        case Opd::Global: return PickRight<K, op, Opd::Global>(r);
        case Opd::Eval: break;
        }
        return PickRight<K, op, Opd::Eval>(r);
    }
    // The typed routine of kind K for op; nullptr when op has none.
    template <class K>
    static typename K::Fn Pick(Tok op, Opd l, Opd r) {
        switch (op) {
        case Tok::Equal: return PickOperands<K, Tok::Equal>(l, r);
        case Tok::NotEqual: return PickOperands<K, Tok::NotEqual>(l, r);
        case Tok::Less: return PickOperands<K, Tok::Less>(l, r);
        case Tok::LessEqual: return PickOperands<K, Tok::LessEqual>(l, r);
        case Tok::Greater: return PickOperands<K, Tok::Greater>(l, r);
        case Tok::GreaterEqual: return PickOperands<K, Tok::GreaterEqual>(l, r);
        default: break;
        }
        if constexpr (std::is_same_v<K, ArithKind>) {
            switch (op) {
            case Tok::Plus: return PickOperands<K, Tok::Plus>(l, r);
            case Tok::Minus: return PickOperands<K, Tok::Minus>(l, r);
            case Tok::Star: return PickOperands<K, Tok::Star>(l, r);
            case Tok::Slash: return PickOperands<K, Tok::Slash>(l, r);
            default: break;
            }
        }
        return nullptr;
    }

    // Comparisons always give a Boolean, so what combines them can work on conditions.
    static bool CondAnd(void* p, const Expr& e) {
        const auto& b = static_cast<const BinaryExpr&>(e);
        return b.left->cond(p, *b.left) && Me(p).Truth(*b.right);
    }
    static bool CondOr(void* p, const Expr& e) {
        const auto& b = static_cast<const BinaryExpr&>(e);
        return b.left->cond(p, *b.left) || Me(p).Truth(*b.right);
    }
    static bool CondNot(void* p, const Expr& e) {
        const auto& u = static_cast<const UnaryExpr&>(e);
        return !u.operand->cond(p, *u.operand);
    }

    // Obj.Prop[i] on an object held in a variable or cell, once the member is cached for the object's
    // class; anything else (first use, another class, nil or freed object) takes EvalMember, which
    // also raises the errors. Reading the object has no side effects, so nothing runs twice.
    template <Opd O>
    static Value FnIndexedProperty(void* p, const Expr& e) {
        const auto& m = static_cast<const MemberExpr&>(e);
        Impl& me = Me(p);
        const ScriptObject* o = me.Get<O>(*m.object).RawObjectPtr();
        const MemberDef* md = m.cacheMember;
        if (!o || o->Freed() || o->Class() != m.cacheClass || md->kind != MemberDef::Kind::Property || !md->getter ||
            md->indexCount != 1) {
            return me.EvalMember(m);
        }
        const Value index = me.Eval(*m.args[0]);
        return md->getter(*const_cast<ScriptObject*>(o), std::span<const Value>(&index, 1));
    }

    static const Value* FixedOf(const Expr& e) {
        if (e.kind == ExprKind::Literal) return &static_cast<const LiteralExpr&>(e).value;
        if (e.kind != ExprKind::Name) return nullptr;
        const auto& n = static_cast<const NameExpr&>(e);
        if (n.bind == Bind::Const) return &n.constValue;
        if (n.bind == Bind::Cell) return n.cell;
        return nullptr;
    }
    static Opd OperandOf(Expr& e) {
        e.fixed = FixedOf(e);
        if (e.fixed) return Opd::Fixed;
        if (e.kind == ExprKind::Name) {
            const auto& n = static_cast<const NameExpr&>(e);
            if (n.bind == Bind::Local) return Opd::Slot;
            if (n.bind == Bind::Global) return Opd::Global;
        }
        return Opd::Eval;
    }

    static bool IsComparison(Tok op) {
        return op == Tok::Equal || op == Tok::NotEqual || op == Tok::Less || op == Tok::LessEqual ||
               op == Tok::Greater || op == Tok::GreaterEqual;
    }

    // Chooses the evaluation routine of one node (children are visited on their own). Children
    // are linked after their parent, so what the parent reads of them is set here.
    static void Link(Expr& e) {
        e.fixed = FixedOf(e);
        switch (e.kind) {
        case ExprKind::Literal: e.fn = FnLiteral; return;
        case ExprKind::Name:
            switch (static_cast<NameExpr&>(e).bind) {
            case Bind::Local: e.fn = FnLocal; return;
            case Bind::Ref: e.fn = FnRef; return;
            case Bind::Global: e.fn = FnGlobal; return;
            case Bind::Cell: e.fn = FnCell; return;
            case Bind::Const: e.fn = FnConst; return;
            default: e.fn = FnGeneric; return;
            }
        case ExprKind::Call: e.fn = FnCall; return;
        case ExprKind::Member: {
            auto& m = static_cast<MemberExpr&>(e);
            e.fn = FnMember;
            if (m.indexed && m.args.size() == 1) {
                const Opd o = OperandOf(*m.object);
                if (o == Opd::Fixed) e.fn = FnIndexedProperty<Opd::Fixed>;
                if (o == Opd::Slot) e.fn = FnIndexedProperty<Opd::Slot>;
                if (o == Opd::Global) e.fn = FnIndexedProperty<Opd::Global>;
            }
            return;
        }
        case ExprKind::Unary: {
            auto& u = static_cast<UnaryExpr&>(e);
            e.fn = FnGeneric;
            if (u.op == Tok::Not && u.operand->kind == ExprKind::Binary &&
                IsComparison(static_cast<const BinaryExpr&>(*u.operand).op)) {
                e.cond = CondNot;
                LinkBinary(static_cast<BinaryExpr&>(*u.operand));
            }
            return;
        }
        case ExprKind::Binary: LinkBinary(static_cast<BinaryExpr&>(e)); return;
        default: e.fn = FnGeneric; return;
        }
    }

    static void LinkBinary(BinaryExpr& b) {
        const Opd l = OperandOf(*b.left), r = OperandOf(*b.right);
        if (EvalFn typed = Pick<ArithKind>(b.op, l, r)) {
            b.fn = typed;
            b.cond = Pick<CompareKind>(b.op, l, r);
            return;
        }
        if ((b.op == Tok::And || b.op == Tok::Or) && b.left->kind == ExprKind::Binary &&
            IsComparison(static_cast<const BinaryExpr&>(*b.left).op)) {
            LinkBinary(static_cast<BinaryExpr&>(*b.left));
            b.cond = b.op == Tok::And ? CondAnd : CondOr;
        }
        bool special = b.op == Tok::And || b.op == Tok::Or || b.op == Tok::In || b.op == Tok::Is || b.op == Tok::As;
        if (!special && b.left->plain && b.right->plain) {
            b.fn = FnBinaryPlain;
        } else if (!special && b.right->plain) {
            b.fn = FnBinaryRightPlain;
        } else {
            b.fn = FnBinary;
        }
    }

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
            Fail(QStringLiteral("Unknown identifier '%1'").arg(n.name));
        }
        case ExprKind::Call: return EvalCall(static_cast<const CallExpr&>(e));
        case ExprKind::Member: return EvalMember(static_cast<const MemberExpr&>(e));
        case ExprKind::Index: return EvalIndex(static_cast<const IndexExpr&>(e));
        case ExprKind::Unary: {
            const auto& u = static_cast<const UnaryExpr&>(e);
            Value v = Eval(*u.operand);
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
            if (o && !o->Class()->InheritsFrom(c.cls)) {
                Fail(QStringLiteral("Invalid class typecast: %1 is not %2").arg(o->Class()->Name(), c.cls->Name()),
                     "EInvalidCast");
            }
            return v;
        }
        case Bind::Const: {
            Value v = Eval(*c.args[0]);
            return Coerce(std::move(v), c.castType);
        }
        default: break;
        }
        Fail(QStringLiteral("'%1' is not a procedure or function").arg(c.name));
    }

    ScriptObject* RequireObject(const Value& v, const QString& member) {
        ScriptObject* o = nullptr;
        if (v.Type() == ValueType::Object) {
            o = v.RawObjectPtr();
        } else if (v.Type() != ValueType::Empty) {
            Fail(QStringLiteral("Object expected before '%1' but %2 found").arg(member, v.TypeName()));
        }
        if (!o) Fail(QStringLiteral("Access to a nil object ('%1')").arg(member), "EAccessViolation");
        if (o->Freed()) Fail(QStringLiteral("Access to a freed object ('%1')").arg(member), "EAccessViolation");
        return o;
    }

    template <class E>
    const MemberDef* FindMember(const E& m, const QString& lower, const QString& name, const ClassDef* cls) {
        if (m.cacheClass == cls) return m.cacheMember;
        const MemberDef* md = cls->Find(lower);
        if (!md) Fail(QStringLiteral("Unknown member '%1' of class %2").arg(name, cls->Name()));
        m.cacheClass = cls;
        m.cacheMember = md;
        return md;
    }

    Value GetProperty(const MemberDef& md, ScriptObject& o, const ExprList& index, bool indexed) {
        if (static_cast<int>(index.size()) != md.indexCount || (md.indexCount > 0 && !indexed)) {
            if (md.indexCount == 0) Fail(QStringLiteral("Property '%1' has no index").arg(md.name));
            Fail(QStringLiteral("Property '%1' needs %2 index value(s)").arg(md.name).arg(md.indexCount));
        }
        if (index.empty()) return md.getter(o, {});
        if (index.size() == 1) {
            const Value i = Eval(*index[0]);
            return md.getter(o, std::span<const Value>(&i, 1));
        }
        ArgBuffer buf(index.size());
        for (size_t i = 0; i < index.size(); ++i) buf[i] = Eval(*index[i]);
        return md.getter(o, buf.Span());
    }

    Value EvalMember(const MemberExpr& m) {
        Value tmp;
        const Value& obj = Ref(*m.object, tmp);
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
            if (!m.indexed && !m.args.empty()) Fail(QStringLiteral("'%1' is a property, not a method").arg(m.name));
            return GetProperty(*md, *o, m.args, m.indexed);
        case MemberDef::Kind::Method: {
            Value keep = obj;  // the call may run script code that drops the variable's reference
            return CallHost(md->function, m.args, o, o->Class());
        }
        case MemberDef::Kind::ClassMethod: return CallHost(md->function, m.args, nullptr, o->Class());
        case MemberDef::Kind::Event: return md->getter(*o, {});
        }
        return Value();
    }

    static int64_t CharIndex(const Value& index, qsizetype length) {
        int64_t i = index.ToInt();
        if (i < 1 || i > length) Fail(QStringLiteral("String index %1 out of range").arg(i), "ERangeError");
        return i;
    }

    Value EvalIndex(const IndexExpr& ix) {
        Value base = Eval(*ix.base);
        if (base.Type() == ValueType::String) {
            if (ix.index.size() != 1) Fail(QStringLiteral("A string takes one index"));
            int64_t i = CharIndex(Eval(*ix.index[0]), base.RawString().size());
            return Value(QString(base.RawString()[static_cast<qsizetype>(i - 1)]));
        }
        ScriptObject* o = RequireObject(base, QStringLiteral("[]"));
        const MemberDef* md = DefaultOf(ix, o->Class());
        return GetProperty(*md, *o, ix.index, true);
    }

    const MemberDef* DefaultOf(const IndexExpr& ix, const ClassDef* cls) {
        if (ix.cacheClass == cls) return ix.cacheMember;
        const MemberDef* md = cls->DefaultProperty();
        if (!md) Fail(QStringLiteral("Class %1 has no default property").arg(cls->Name()));
        ix.cacheClass = cls;
        ix.cacheMember = md;
        return md;
    }

    Value EvalSet(const SetExpr& s) {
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
                if (high.RawInt() - low.RawInt() > 4096) Fail(QStringLiteral("Set range too large"));
                for (int64_t i = low.RawInt(); i <= high.RawInt(); ++i) items.push_back(Value(i));
            } else if (low.IsString() && high.IsString() && low.RawString().size() == 1 && high.RawString().size() == 1) {
                for (char16_t c = low.RawString()[0].unicode(); c <= high.RawString()[0].unicode(); ++c) {
                    items.push_back(Value(QString(QChar(c))));
                    if (c == 0xFFFF) break;
                }
            } else {
                Fail(QStringLiteral("Invalid set range"));
            }
        }
        return Value::MakeArray(std::move(items));
    }

    // "x is TForm" and "x as TForm"; the compiler made sure the right side names a class.
    Value EvalClassTest(const BinaryExpr& b) {
        Value v = Eval(*b.left);
        const ClassDef* cls = static_cast<const NameExpr&>(*b.right).cls;
        ScriptObject* o = v.ToObject();
        bool fits = o && !o->Freed() && o->Class()->InheritsFrom(cls);
        if (b.op == Tok::Is) return Value(fits);
        if (o && !fits) {
            Fail(QStringLiteral("Invalid class typecast: %1 is not %2").arg(o->Class()->Name(), cls->Name()), "EInvalidCast");
        }
        return v;
    }

    bool EvalIn(const BinaryExpr& b) {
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

    Value EvalBinary(const BinaryExpr& b) {
        Tok op = b.op;
        if (op == Tok::And || op == Tok::Or) {
            Value l = Eval(*b.left);
            if (l.Type() == ValueType::Boolean) {  // boolean operators short-circuit
                if (op == Tok::And ? !l.RawBool() : l.RawBool()) return l;
                Value r = Eval(*b.right);
                return r.Type() == ValueType::Boolean ? r : Value(r.ToBool());
            }
            return BinaryOp(op, l, Eval(*b.right));
        }
        if (op == Tok::In) return Value(EvalIn(b));
        if (op == Tok::Is || op == Tok::As) return EvalClassTest(b);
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

    [[gnu::always_inline]] static Value Arith(Tok op, const Value& l, const Value& r) {
        ValueType tl = l.Type(), tr = r.Type();
        if (tl == ValueType::Integer && tr == ValueType::Integer) {
            int64_t x = l.RawInt(), y = r.RawInt();
            switch (op) {
            case Tok::Plus: return Value(static_cast<int64_t>(static_cast<uint64_t>(x) + static_cast<uint64_t>(y)));
            case Tok::Minus: return Value(static_cast<int64_t>(static_cast<uint64_t>(x) - static_cast<uint64_t>(y)));
            case Tok::Star: return Value(static_cast<int64_t>(static_cast<uint64_t>(x) * static_cast<uint64_t>(y)));
            case Tok::Equal: return Value(x == y);
            case Tok::NotEqual: return Value(x != y);
            case Tok::Less: return Value(x < y);
            case Tok::LessEqual: return Value(x <= y);
            case Tok::Greater: return Value(x > y);
            case Tok::GreaterEqual: return Value(x >= y);
            default: break;
            }
        } else if ((tl == ValueType::Float || tl == ValueType::Integer) &&
                   (tr == ValueType::Float || tr == ValueType::Integer)) {
            double x = tl == ValueType::Float ? l.RawFloat() : static_cast<double>(l.RawInt());
            double y = tr == ValueType::Float ? r.RawFloat() : static_cast<double>(r.RawInt());
            switch (op) {
            case Tok::Plus: return Value(x + y);
            case Tok::Minus: return Value(x - y);
            case Tok::Star: return Value(x * y);
            case Tok::Slash:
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
            return Value(l.RawString() + r.RawString());
        }
        return BinaryOp(op, l, r);
    }

    // --- statements ----------------------------------------------------------------------------------

    Flow ExecList(const StmtList& list) {
        for (const auto& s : list) {
            Flow f = Exec(*s);
            if (f != Flow::Normal) return f;
        }
        return Flow::Normal;
    }

    // The failure being handled (inside a catch), as a script exception. Anything not raised by
    // the script itself gets the position of the statement that was running (pos), which is the
    // innermost one: a routine puts its caller's position back only when it returns normally.
    ScriptThrow Translate() {
        try {
            throw;
        } catch (const ScriptThrow& t) {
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
            return MakeThrow(QStringLiteral("Exception"), e.FullText(), pos);
        } catch (const std::bad_alloc&) {
            return MakeThrow(QStringLiteral("EOutOfMemory"), QStringLiteral("Out of memory"), pos);
        } catch (const std::exception& e) {
            return MakeThrow(QStringLiteral("Exception"), QString::fromUtf8(e.what()), pos);
        }
    }

    SourcePos pos;  // of the statement running now

    Flow Exec(const Stmt& s) {
        pos = s.pos;
        return ExecInner(s);
    }

    [[gnu::always_inline]] Flow ExecInner(const Stmt& s) {
        switch (s.kind) {
        case StmtKind::Empty: return Flow::Normal;
        case StmtKind::Compound: return ExecList(static_cast<const CompoundStmt&>(s).body);
        case StmtKind::Assign: {
            const auto& a = static_cast<const AssignStmt&>(s);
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
                Flow f = ExecList(r.body);
                if (f == Flow::Break) break;
                if (f == Flow::Exit) return f;
                if (Truth(*r.cond)) break;
            }
            return Flow::Normal;
        }
        case StmtKind::For: return For(static_cast<const ForStmt&>(s));
        case StmtKind::Case: return Case(static_cast<const CaseStmt&>(s));
        case StmtKind::Try: return Try(static_cast<const TryStmt&>(s));
        case StmtKind::Raise: {
            const auto& r = static_cast<const RaiseStmt&>(s);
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
            t.message = ExceptionMessage(*o);
            t.pos = s.pos;
            throw t;
        }
        case StmtKind::Break: return Flow::Break;
        case StmtKind::Continue: return Flow::Continue;
        case StmtKind::Exit: {
            const auto& x = static_cast<const ExitStmt&>(s);
            if (x.value) frame.frameSlots[x.resultSlot] = Coerce(Eval(*x.value), x.resultType);
            return Flow::Exit;
        }
        }
        return Flow::Normal;
    }

    [[gnu::always_inline]] bool Truth(const Expr& e) {
        if (e.cond) return e.cond(this, e);
        Value tmp;
        const Value& v = Ref(e, tmp);
        return v.Type() == ValueType::Boolean ? v.RawBool() : v.ToBool();
    }

    // x := value for a variable of a known kind: the conversion is chosen when the script compiles.
    template <Bind where, BaseType type>
    static void AssignVariable(void* p, const AssignStmt& a) {
        Impl& me = Me(p);
        Value v = me.Eval(*a.value);
        const int slot = static_cast<const NameExpr&>(*a.target).slot;
        Value& dst = where == Bind::Global ? me.globals[static_cast<size_t>(slot)] : me.frame.frameSlots[slot];
        fast::StoreAs(dst, std::move(v), type);
    }
    template <Bind where>
    static void (*AssignFor(BaseType t))(void*, const AssignStmt&) {
        switch (t) {
        case BaseType::Variant: return AssignVariable<where, BaseType::Variant>;
        case BaseType::Integer: return AssignVariable<where, BaseType::Integer>;
        case BaseType::Int32: return AssignVariable<where, BaseType::Int32>;
        case BaseType::Float: return AssignVariable<where, BaseType::Float>;
        case BaseType::Boolean: return AssignVariable<where, BaseType::Boolean>;
        case BaseType::String: return AssignVariable<where, BaseType::String>;
        default: return nullptr;
        }
    }
    static void LinkStatement(Stmt& s) {
        if (s.kind != StmtKind::Assign) return;
        auto& a = static_cast<AssignStmt&>(s);
        if (a.handlerRef || a.target->kind != ExprKind::Name) return;
        const auto& n = static_cast<const NameExpr&>(*a.target);
        if (n.bind == Bind::Local) a.run = AssignFor<Bind::Local>(n.type);
        if (n.bind == Bind::Global) a.run = AssignFor<Bind::Global>(n.type);
    }

    void Assign(const AssignStmt& a) {
        Value v;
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
            if (m.args.size() == 1) {
                const Value index = Eval(*m.args[0]);
                md->setter(*o, std::span<const Value>(&index, 1), v);
                return;
            }
            ArgBuffer buf(m.args.size());
            for (size_t i = 0; i < m.args.size(); ++i) buf[i] = Eval(*m.args[i]);
            md->setter(*o, buf.Span(), v);
            return;
        }
        case ExprKind::Index: {
            const auto& ix = static_cast<const IndexExpr&>(t);
            // s[i] := 'x' on a string variable changes one character.
            if (ix.base->kind == ExprKind::Name) {
                const auto& n = static_cast<const NameExpr&>(*ix.base);
                if (n.bind == Bind::Local || n.bind == Bind::Ref || n.bind == Bind::Global || n.bind == Bind::Cell) {
                    Value* p = LValue(n);
                    if (p->IsString()) {
                        if (ix.index.size() != 1) Fail(QStringLiteral("A string takes one index"));
                        QString s = p->RawString();
                        int64_t i = CharIndex(Eval(*ix.index[0]), s.size());
                        QString c = v.ToString();
                        if (c.size() != 1) Fail(QStringLiteral("A character is expected"));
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
            for (size_t i = 0; i < ix.index.size(); ++i) buf[i] = Eval(*ix.index[i]);
            md->setter(*o, buf.Span(), v);
            return;
        }
        default: Fail(QStringLiteral("Left side cannot be assigned to"));
        }
    }

    Flow For(const ForStmt& f) {
        Value* var = LValue(*f.var);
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
            if (i == to) break;
        }
        return Flow::Normal;
    }

    Flow Case(const CaseStmt& c) {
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

    struct HandlingGuard {
        HandlingGuard(Impl& i, const ScriptThrow* t) : impl(i) { impl.handling.push_back(t); }
        ~HandlingGuard() { impl.handling.pop_back(); }
        Impl& impl;
    };

    Flow Try(const TryStmt& t) {
        if (t.isFinally) {
            Flow f;
            try {
                f = ExecList(t.body);
            } catch (...) {
                ScriptThrow ex = Translate();
                ExecList(t.handler);  // an exception raised here replaces the first one
                throw ex;
            }
            Flow g = ExecList(t.handler);
            return g != Flow::Normal ? g : f;
        }
        std::optional<ScriptThrow> caught;
        try {
            return ExecList(t.body);
        } catch (...) {
            caught = Translate();
        }
        const ScriptThrow& ex = *caught;
        HandlingGuard guard(*this, &ex);
        if (t.ons.empty() && !t.hasOnElse) return ExecList(t.handler);
        const ClassDef* cls = ex.exception ? ex.exception->Class() : nullptr;
        for (const auto& on : t.ons) {
            if (cls && cls->InheritsFrom(on.classLower)) {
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

    // --- entry points ----------------------------------------------------------------------------------

    template <class F>
    Value Enter(F&& body) {
        bool outer = depth == 0;
        char probe = 0;
        if (outer) stackBase = &probe;
        SourcePos saved = pos;
        try {
            Value v = body();
            if (outer) stackBase = nullptr;
            pos = saved;
            return v;
        } catch (...) {
            ScriptThrow t = Translate();
            if (outer) stackBase = nullptr;
            pos = saved;
            throw ERuntimeError(t.message, t.pos, t.className);
        }
    }
};

namespace {

class RoutineCallable : public Callable {
public:
    RoutineCallable(std::weak_ptr<Interpreter::Impl> impl, Routine* r, uint64_t generation)
        : impl_(std::move(impl)), routine_(r), generation_(generation), name_(r->name) {}
    QString Name() const override { return name_; }
    Value Call(std::span<Value> args) override {
        auto impl = impl_.lock();
        if (!impl || impl->generation != generation_ || !impl->program) {
            throw ERuntimeError(QStringLiteral("The script of handler '%1' is no longer loaded").arg(name_), SourcePos{});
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

Interpreter::Interpreter(const Unit* parent) : impl_(std::make_shared<Impl>(this, parent)) {}

Interpreter::~Interpreter() = default;

Unit& Interpreter::OwnUnit() { return impl_->unit; }

void Interpreter::AddObject(const QString& name, const Value& object) { impl_->unit.AddObject(name, object); }

void Interpreter::AddVariable(const QString& name, const QString& typeName, const Value& value) {
    TypeRef t = TypeFromName(typeName);
    if (t.base == BaseType::Object) t.cls = impl_->unit.FindClass(t.name.toLower());
    impl_->unit.AddVariable(name, t, value);
}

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
    if (s.depth > 0) throw EHostError(QStringLiteral("A running script cannot be recompiled"));
    s.program.reset();
    s.routines.clear();
    s.globals.clear();
    ++s.generation;
    auto program = ParseProgram(text);
    QHash<QString, Routine*> routines;
    CompileProgram(*program, s.unit, routines);
    std::vector<Value> globals(static_cast<size_t>(program->globalCount));
    for (size_t i = 0; i < program->globals.size(); ++i) {
        const VarDecl& v = program->globals[i];
        try {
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

void Interpreter::Clear() {
    if (impl_->depth > 0) throw EHostError(QStringLiteral("A running script cannot be cleared"));
    impl_->program.reset();
    impl_->routines.clear();
    impl_->globals.clear();
    ++impl_->generation;
    impl_->unit.Clear();
}

bool Interpreter::HasRoutine(const QString& name) const { return impl_->routines.contains(name.toLower()); }

int Interpreter::ParamCount(const QString& name) const {
    auto it = impl_->routines.constFind(name.toLower());
    return it == impl_->routines.constEnd() ? -1 : static_cast<int>(it.value()->params.size());
}

void Interpreter::RunMain() {
    Impl& s = *impl_;
    if (!s.program || !s.program->main) return;
    auto keep = impl_;  // the instance stays alive while its code runs
    s.Enter([&] {
        s.ExecList(s.program->main->body);
        return Value();
    });
}

std::optional<Value> Interpreter::Call(const QString& name, std::span<Value> args) {
    Impl& s = *impl_;
    auto it = s.routines.constFind(name.toLower());
    if (it == s.routines.constEnd()) return std::nullopt;
    Routine* r = it.value();
    auto keep = impl_;
    return s.Enter([&] { return s.CallWithValues(*r, args); });
}

std::shared_ptr<Callable> Interpreter::RoutineHandle(const QString& name) {
    auto it = impl_->routines.constFind(name.toLower());
    if (it == impl_->routines.constEnd()) return nullptr;
    return impl_->MakeCallable(it.value());
}

}  // namespace vx::script
