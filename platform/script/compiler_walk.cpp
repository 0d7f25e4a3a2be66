// Walks over a parsed program's syntax tree (every expression, every statement), and the listing of
// what the compile step bound each name to, written from such a walk.
#include "platform/script/compiler.h"

namespace vx::script {

namespace {

// The node goes to fn before its children, and the children are read after fn returns, so a
// callback sees a call ahead of its arguments, and one that changes a node's children gets the new
// ones walked. The required operands are dereferenced without a test, so the tree must have them
// filled in.
void VisitExpr(Expr& e, const std::function<void(Expr&)>& fn) {
    fn(e);
    switch (e.kind) {
    case ExprKind::Call:
        for (auto& a : static_cast<CallExpr&>(e).args)
            VisitExpr(*a, fn);
        return;
    case ExprKind::Member: {
        auto& m = static_cast<MemberExpr&>(e);
        VisitExpr(*m.object, fn);
        for (auto& a : m.args)
            VisitExpr(*a, fn);
        return;
    }
    case ExprKind::Index: {
        auto& ix = static_cast<IndexExpr&>(e);
        VisitExpr(*ix.base, fn);
        for (auto& a : ix.index)
            VisitExpr(*a, fn);
        return;
    }
    case ExprKind::Unary: VisitExpr(*static_cast<UnaryExpr&>(e).operand, fn); return;
    case ExprKind::Binary: {
        auto& b = static_cast<BinaryExpr&>(e);
        VisitExpr(*b.left, fn);
        VisitExpr(*b.right, fn);
        return;
    }
    case ExprKind::Set:
        for (auto& el : static_cast<SetExpr&>(e).elements) {
            // An element is a single value or a range, and high is null for a single value. For
            // [1, 3..5] fn receives the expressions 1, 3 and 5 in that order.
            VisitExpr(*el.low, fn);
            if (el.high) VisitExpr(*el.high, fn);
        }
        return;
    // Kinds without a case are treated as leaves. A new expression kind that has children needs
    // its own case above, or the walk passes over them silently.
    default: return;
    }
}

// Finds the expressions directly in a statement and recurses, together with VisitExpressions, into
// nested statements. A null pointer is accepted, so an if without an else part needs no test at
// the call.
void VisitStmt(Stmt* s, const std::function<void(Expr&)>& fn) {
    if (!s) return;
    switch (s->kind) {
    case StmtKind::Compound: VisitExpressions(static_cast<CompoundStmt*>(s)->body, fn); return;
    case StmtKind::Assign: {
        auto* a = static_cast<AssignStmt*>(s);
        VisitExpr(*a->target, fn);
        VisitExpr(*a->value, fn);
        return;
    }
    case StmtKind::Call: VisitExpr(*static_cast<CallStmt*>(s)->call, fn); return;
    case StmtKind::If: {
        auto* i = static_cast<IfStmt*>(s);
        VisitExpr(*i->cond, fn);
        VisitStmt(i->then.get(), fn);
        VisitStmt(i->otherwise.get(), fn);
        return;
    }
    case StmtKind::While: {
        auto* w = static_cast<WhileStmt*>(s);
        VisitExpr(*w->cond, fn);
        VisitStmt(w->body.get(), fn);
        return;
    }
    case StmtKind::Repeat: {
        auto* r = static_cast<RepeatStmt*>(s);
        // The body comes before the condition because the condition stands after it in the source,
        // which keeps the listing in source order.
        VisitExpressions(r->body, fn);
        VisitExpr(*r->cond, fn);
        return;
    }
    case StmtKind::For: {
        auto* f = static_cast<ForStmt*>(s);
        // The loop variable is itself an expression node, so fn sees it and the listing shows
        // which slot it was bound to.
        VisitExpr(*f->var, fn);
        VisitExpr(*f->from, fn);
        VisitExpr(*f->to, fn);
        VisitStmt(f->body.get(), fn);
        return;
    }
    case StmtKind::Case: {
        auto* c = static_cast<CaseStmt*>(s);
        VisitExpr(*c->selector, fn);
        for (auto& b : c->branches) {
            for (auto& l : b.labels) {
                VisitExpr(*l.low, fn);
                if (l.high) VisitExpr(*l.high, fn);
            }
            VisitStmt(b.body.get(), fn);
        }
        VisitExpressions(c->otherwise, fn);
        return;
    }
    case StmtKind::Try: {
        auto* t = static_cast<TryStmt*>(s);
        VisitExpressions(t->body, fn);
        VisitExpressions(t->handler, fn);
        // Of an on clause just the body is walked; nothing else the clause holds reaches fn.
        for (auto& on : t->ons)
            VisitStmt(on.body.get(), fn);
        VisitExpressions(t->onElse, fn);
        return;
    }
    case StmtKind::Raise:
        if (auto* r = static_cast<RaiseStmt*>(s); r->value) VisitExpr(*r->value, fn);
        return;
    case StmtKind::Exit:
        if (auto* x = static_cast<ExitStmt*>(s); x->value) VisitExpr(*x->value, fn);
        return;
    default: return;
    }
}

// The slot appears in the text for Local, Ref and Global and is ignored for the rest, so a caller
// may pass 0 for those. There is no default label, which lets the compiler warn when a new Bind
// value has no case here.
QString BindText(Bind b, int slot) {
    switch (b) {
    case Bind::Local: return QStringLiteral("local %1").arg(slot);
    case Bind::Ref: return QStringLiteral("ref %1").arg(slot);
    case Bind::Global: return QStringLiteral("global %1").arg(slot);
    case Bind::Cell: return QStringLiteral("cell");
    case Bind::Const: return QStringLiteral("const");
    case Bind::Routine: return QStringLiteral("routine");
    case Bind::Host: return QStringLiteral("host");
    case Bind::Class: return QStringLiteral("class");
    case Bind::Unresolved: break;
    }
    return QStringLiteral("unresolved");
}

}  // namespace

void VisitExpressions(StmtList& statements, const std::function<void(Expr&)>& fn) {
    for (auto& s : statements)
        VisitStmt(s.get(), fn);
}

// Passes the statement to fn first and then descends, in the same order as VisitStmt. The two
// switches are separate: a new statement kind that contains statements needs a case in both, or
// one of the walks will miss its body.
static void VisitStatement(Stmt* s, const std::function<void(Stmt&)>& fn) {
    if (!s) return;
    fn(*s);
    switch (s->kind) {
    case StmtKind::Compound: VisitStatements(static_cast<CompoundStmt*>(s)->body, fn); return;
    case StmtKind::If:
        VisitStatement(static_cast<IfStmt*>(s)->then.get(), fn);
        VisitStatement(static_cast<IfStmt*>(s)->otherwise.get(), fn);
        return;
    case StmtKind::While: VisitStatement(static_cast<WhileStmt*>(s)->body.get(), fn); return;
    case StmtKind::Repeat: VisitStatements(static_cast<RepeatStmt*>(s)->body, fn); return;
    case StmtKind::For: VisitStatement(static_cast<ForStmt*>(s)->body.get(), fn); return;
    case StmtKind::Case: {
        auto* c = static_cast<CaseStmt*>(s);
        for (auto& b : c->branches)
            VisitStatement(b.body.get(), fn);
        VisitStatements(c->otherwise, fn);
        return;
    }
    case StmtKind::Try: {
        auto* t = static_cast<TryStmt*>(s);
        VisitStatements(t->body, fn);
        VisitStatements(t->handler, fn);
        for (auto& on : t->ons)
            VisitStatement(on.body.get(), fn);
        VisitStatements(t->onElse, fn);
        return;
    }
    default: return;
    }
}

void VisitStatements(StmtList& statements, const std::function<void(Stmt&)>& fn) {
    for (auto& s : statements)
        VisitStatement(s.get(), fn);
}

QString BindingListing(Program& program) {
    QString out;
    // Expression kinds other than names and calls also arrive here but add no line of their own;
    // their children still get theirs, since the walk goes on below them.
    auto list = [&out](Expr& e) {
        if (e.kind == ExprKind::Name) {
            auto& n = static_cast<NameExpr&>(e);
            out += QStringLiteral("%1 %2 -> %3\n").arg(n.pos.Text(), n.name, BindText(n.bind, n.slot));
        } else if (e.kind == ExprKind::Call) {
            auto& c = static_cast<CallExpr&>(e);
            // A call bound to Const is a type conversion written like a call, hence the word cast.
            // A call to routine Foo at 7:3 is listed as "7:3 Foo() -> routine".
            QString kind = c.bind == Bind::Const ? QStringLiteral("cast") : BindText(c.bind, 0);
            out += QStringLiteral("%1 %2() -> %3\n").arg(c.pos.Text(), c.name, kind);
        }
    };
    for (auto& r : program.routines) {
        out += QStringLiteral("%1 (frame %2)\n").arg(r->name).arg(r->frameSize);
        // The routine's body is used without a null test, so each routine in the program must have
        // one by now; the main block may be absent and is tested.
        VisitExpressions(r->body->body, list);
    }
    if (program.main) {
        out += QStringLiteral("main\n");
        VisitExpressions(program.main->body, list);
    }
    return out;
}

}  // namespace vx::script
