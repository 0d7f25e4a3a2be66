// The typed routine each node of a compiled script runs: chosen once, after compiling, from the
// operator and where its operands live (frame slot, literal or constant, global, anything else),
// so evaluation does not decide again on every run what it could know beforehand.
#include "platform/script/interpreter_impl.h"

#include <type_traits>

namespace vx::script {

namespace {

using Impl = Interpreter::Impl;

Impl& Me(void* p) { return *static_cast<Impl*>(p); }

struct Linker {
    // Where an operand of a typed routine lives: a frame slot, fixed storage (literal, constant,
    // cell), a global slot, or an expression to evaluate.
    enum class Opd : uint8_t { Slot, Fixed, Global, Eval };

    template <Opd m>
    [[gnu::always_inline]] static decltype(auto) Get(Impl& me, const Expr& e) {
        if constexpr (m == Opd::Slot) {
            return static_cast<const Value&>(me.frame.frameSlots[static_cast<const NameExpr&>(e).slot]);
        } else if constexpr (m == Opd::Fixed) {
            return static_cast<const Value&>(*e.fixed);
        } else if constexpr (m == Opd::Global) {
            return static_cast<const Value&>(me.globals[static_cast<size_t>(static_cast<const NameExpr&>(e).slot)]);
        } else {
            return me.Eval(e);
        }
    }

    // Both operands of b as f sees them. A right operand that is evaluated may change the
    // variable on the left, so the left one is then taken first.
    template <Opd L, Opd R, class F>
    [[gnu::always_inline]] static auto Operands(Impl& me, const BinaryExpr& b, F&& f) {
        if constexpr (R == Opd::Eval && L != Opd::Eval) {
            const Value l = Get<L>(me, *b.left);
            const Value r = me.Eval(*b.right);
            return f(l, r);
        } else {
            decltype(auto) l = Get<L>(me, *b.left);
            decltype(auto) r = Get<R>(me, *b.right);
            return f(l, r);
        }
    }

    template <Tok op>
    struct ArithOp {
        [[gnu::always_inline]] Value operator()(const Value& l, const Value& r) const { return fast::Arith<op>(l, r); }
    };
    template <Tok op>
    struct CompareOp {
        [[gnu::always_inline]] bool operator()(const Value& l, const Value& r) const { return fast::Compare<op>(l, r); }
    };
    struct ArithKind {
        using Fn = EvalFn;
        template <Tok op, Opd L, Opd R>
        static Value Run(void* p, const Expr& e) {
            return Operands<L, R>(Me(p), static_cast<const BinaryExpr&>(e), ArithOp<op>{});
        }
    };
    struct CompareKind {
        using Fn = CondFn;
        template <Tok op, Opd L, Opd R>
        static bool Run(void* p, const Expr& e) {
            return Operands<L, R>(Me(p), static_cast<const BinaryExpr&>(e), CompareOp<op>{});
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
        const ScriptObject* o = Get<O>(me, *m.object).RawObjectPtr();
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
    static void LinkExpr(Expr& e) {
        e.fixed = FixedOf(e);
        switch (e.kind) {
        case ExprKind::Literal: e.fn = Impl::FnLiteral; return;
        case ExprKind::Name:
            switch (static_cast<NameExpr&>(e).bind) {
            case Bind::Local: e.fn = Impl::FnLocal; return;
            case Bind::Ref: e.fn = Impl::FnRef; return;
            case Bind::Global: e.fn = Impl::FnGlobal; return;
            case Bind::Cell: e.fn = Impl::FnCell; return;
            case Bind::Const: e.fn = Impl::FnConst; return;
            default: e.fn = Impl::FnGeneric; return;
            }
        case ExprKind::Call: e.fn = Impl::FnCall; return;
        case ExprKind::Member: {
            auto& m = static_cast<MemberExpr&>(e);
            e.fn = Impl::FnMember;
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
            e.fn = Impl::FnGeneric;
            if (u.op == Tok::Not && u.operand->kind == ExprKind::Binary &&
                IsComparison(static_cast<const BinaryExpr&>(*u.operand).op)) {
                e.cond = CondNot;
                LinkBinary(static_cast<BinaryExpr&>(*u.operand));
            }
            return;
        }
        case ExprKind::Binary: LinkBinary(static_cast<BinaryExpr&>(e)); return;
        default: e.fn = Impl::FnGeneric; return;
        }
    }

    static void LinkBinary(BinaryExpr& b) {
        if ((b.op == Tok::Shl || b.op == Tok::Shr) && IsNarrowInt(b.width)) {
            b.fn = Impl::FnShiftNarrow;
            return;
        }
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
            b.fn = Impl::FnBinaryPlain;
        } else if (!special && b.right->plain) {
            b.fn = Impl::FnBinaryRightPlain;
        } else {
            b.fn = Impl::FnBinary;
        }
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
    static void LinkAssign(Stmt& s) {
        if (s.kind != StmtKind::Assign) return;
        auto& a = static_cast<AssignStmt&>(s);
        if (a.handlerRef || a.target->kind != ExprKind::Name) return;
        const auto& n = static_cast<const NameExpr&>(*a.target);
        if (n.bind == Bind::Local) a.run = AssignFor<Bind::Local>(n.type);
        if (n.bind == Bind::Global) a.run = AssignFor<Bind::Global>(n.type);
    }
};

}  // namespace

void Interpreter::Impl::Link(Expr& e) { Linker::LinkExpr(e); }

void Interpreter::Impl::LinkStatement(Stmt& s) { Linker::LinkAssign(s); }

}  // namespace vx::script
