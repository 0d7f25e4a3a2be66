/*
 * Turns script text into a syntax tree by recursive descent. The text is split into tokens up
 * front, and the Parser walks them with a single index, roughly one method per grammar rule.
 * Expression, Simple, Term, Factor and Designator call one another in that order, which gives
 * operators their precedence, while Statement picks the method for each kind of statement. Nodes
 * are handed upward as owning pointers, and the first error throws ECompileError and ends the
 * parse. Two counters shared by the methods bound how deeply and how long a text may nest or
 * chain.
 */
#include "platform/script/parser.h"

#include <QHash>

namespace vx::script {

// Finds the base type for a type name in any letter case. The name keeps its spelling in the
// result. Script integer is 32 bits wide, while int64 maps to BaseType::Integer.
TypeRef TypeFromName(const QString& name) {
    static const QHash<QString, BaseType> kinds = {
        {QStringLiteral("integer"), BaseType::Int32},
        {QStringLiteral("int64"), BaseType::Integer},
        {QStringLiteral("longint"), BaseType::Int32},
        {QStringLiteral("cardinal"), BaseType::UInt32},
        {QStringLiteral("smallint"), BaseType::Int16},
        {QStringLiteral("shortint"), BaseType::Int8},
        {QStringLiteral("byte"), BaseType::UInt8},
        {QStringLiteral("word"), BaseType::UInt16},
        {QStringLiteral("longword"), BaseType::UInt32},
        {QStringLiteral("double"), BaseType::Float},
        {QStringLiteral("extended"), BaseType::Float},
        {QStringLiteral("real"), BaseType::Float},
        {QStringLiteral("single"), BaseType::Float},
        {QStringLiteral("currency"), BaseType::Float},
        {QStringLiteral("tdatetime"), BaseType::Float},
        {QStringLiteral("tdate"), BaseType::Float},
        {QStringLiteral("ttime"), BaseType::Float},
        {QStringLiteral("string"), BaseType::String},
        {QStringLiteral("ansistring"), BaseType::String},
        {QStringLiteral("widestring"), BaseType::String},
        {QStringLiteral("unicodestring"), BaseType::String},
        {QStringLiteral("shortstring"), BaseType::String},
        {QStringLiteral("char"), BaseType::Char},
        {QStringLiteral("widechar"), BaseType::Char},
        {QStringLiteral("ansichar"), BaseType::Char},
        {QStringLiteral("boolean"), BaseType::Boolean},
        {QStringLiteral("variant"), BaseType::Variant},
        {QStringLiteral("olevariant"), BaseType::Variant},
    };
    TypeRef t;
    t.name = name;
    auto it = kinds.find(name.toLower());
    // An unknown name is no error at this point: a class name and a misspelt type both come out as
    // BaseType::Object.
    t.base = it != kinds.end() ? it.value() : BaseType::Object;
    return t;
}

namespace {

// One instance parses one text, through WholeProgram or Declaration. The token list does not
// change after construction, so references and pointers to tokens stay valid while the index moves
// on, and many methods depend on that. The last token has to be EndOfText, because that is what
// stops the loops.
class Parser {
public:
    explicit Parser(const QString& text) : toks_(Tokenize(text)) {}

    // program := ["program" id ";" | "unit" id ";" ["interface"]] ["uses" ids ";"] decls
    //            ["implementation" decls] [("begin" | "initialization") stmts "end"] ["."]
    std::unique_ptr<struct Program> WholeProgram() {
        auto prog = std::make_unique<struct Program>();
        bool isUnit = false;
        if (Accept(Tok::Program)) {
            prog->name = ExpectIdent().text;
            Expect(Tok::Semicolon);
        } else if (Accept(Tok::Unit)) {
            isUnit = true;
            prog->name = ExpectIdent().text;
            Expect(Tok::Semicolon);
            // The word is optional, and the declarations after the unit name count as interface
            // ones either way.
            Accept(Tok::Interface);
        }
        Uses();
        // While this is set, a routine is a heading without a body. In a unit it lasts until
        // "implementation"; in a program it is false from the start.
        bool inInterface = isUnit;
        // Sections may come in any order and repeat. Several var sections all append to the same
        // globals list.
        for (;;) {
            if (Peek().kind == Tok::Var) {
                Next();
                VarSection(prog->globals);
            } else if (Peek().kind == Tok::Const) {
                Next();
                ConstSection(prog->consts);
            } else if (Peek().kind == Tok::Procedure || Peek().kind == Tok::Function) {
                prog->routines.push_back(RoutineDecl(inInterface));
            } else if (isUnit && Accept(Tok::Implementation)) {
                inInterface = false;
                // The implementation part may have a uses clause of its own.
                Uses();
            } else if (Peek().kind == Tok::Type) {
                Unsupported(QStringLiteral("Type declarations are not supported"));
            } else if (Peek().kind == Tok::Label) {
                Unsupported(QStringLiteral("Labels are not supported"));
            } else {
                break;
            }
        }
        // When neither word follows, main stays null. A program made of declarations alone is
        // accepted that way.
        if (Peek().kind == Tok::Begin || Peek().kind == Tok::Initialization) {
            const Token& open = Next();
            prog->main = std::make_unique<CompoundStmt>(open.pos);
            StatementList(prog->main->body);
            ExpectClose(Tok::End, open);
            Accept(Tok::Dot);
        } else if (isUnit) {
            // A unit with no initialization block still has to be closed by "end".
            Expect(Tok::End);
            Accept(Tok::Dot);
        }
        // Catches whatever the loop and the main block could not take, such as a semicolon after
        // the final "end".
        if (Peek().kind != Tok::EndOfText) {
            Fail(QStringLiteral("Declaration or 'begin' expected but %1 found").arg(Describe(Peek())), Peek().pos);
        }
        return prog;
    }

    // Reads a single heading such as "function F(x: Integer): string", with or without a final
    // semicolon. The routine comes back without a body, and further tokens are an error.
    std::unique_ptr<Routine> Declaration() {
        if (Peek().kind != Tok::Procedure && Peek().kind != Tok::Function) {
            Fail(QStringLiteral("'procedure' or 'function' expected"), Peek().pos);
        }
        auto r = RoutineHeading();
        Accept(Tok::Semicolon);
        if (Peek().kind != Tok::EndOfText) {
            Fail(QStringLiteral("End of declaration expected but %1 found").arg(Describe(Peek())), Peek().pos);
        }
        return r;
    }

private:
    // --- token helpers ----------------------------------------------------------------------------

    const Token& Peek(int ahead = 0) const {
        // Looking past the end gives the last token again, so callers may look ahead without
        // checking a length. The list must hold at least one token, or the subtraction would wrap.
        size_t k = std::min(pos_ + static_cast<size_t>(ahead), toks_.size() - 1);
        return toks_[k];
    }
    // The index stops on the last token, so at the end of the text this returns the same token
    // again and again. A loop must therefore test the kind and cannot count on running out.
    const Token& Next() {
        const Token& t = toks_[pos_];
        if (pos_ + 1 < toks_.size()) ++pos_;
        return t;
    }
    // Consumes the token just when it matches. On false the position is unchanged, so alternatives
    // can be tried one after another.
    bool Accept(Tok k) {
        if (Peek().kind == k) {
            Next();
            return true;
        }
        return false;
    }
    static QString Describe(const Token& t) {
        if (t.kind == Tok::Identifier) return QStringLiteral("identifier '%1'").arg(t.text);
        return TokenName(t.kind);
    }
    // Being noreturn, this and Unsupported can close a switch case without a break.
    [[noreturn]] void Fail(const QString& message, SourcePos pos) const { throw ECompileError(message, pos); }
    [[noreturn]] void Unsupported(const QString& message) const { Fail(message, Peek().pos); }

    // The error is placed at the token found instead, not at the end of the one before it.
    const Token& Expect(Tok k) {
        if (Peek().kind != k) {
            Fail(QStringLiteral("%1 expected but %2 found").arg(TokenName(k), Describe(Peek())), Peek().pos);
        }
        return Next();
    }
    // The closing word of a block; the message says where the block opened.
    void ExpectClose(Tok k, const Token& open) {
        if (Peek().kind != k) {
            Fail(QStringLiteral("%1 expected for %2 at %3 but %4 found")
                     .arg(TokenName(k), TokenName(open.kind), open.pos.Text(), Describe(Peek())),
                 Peek().pos);
        }
        Next();
    }
    // A token of a reserved-word kind does not pass, so a variable cannot be named "out" or
    // "type".
    const Token& ExpectIdent() {
        if (Peek().kind != Tok::Identifier) {
            Fail(QStringLiteral("Identifier expected but %1 found").arg(Describe(Peek())), Peek().pos);
        }
        return Next();
    }

    // Counts nesting for as long as it lives, to stop the recursion before the machine stack runs
    // out. Statement, Expression and Factor each hold one, so a pair of parentheses costs two
    // levels: the expression ((1)) reaches depth 6.
    struct Depth {
        Depth(Parser& p) : p_(p) {
            if (++p_.depth_ > kMaxNesting) p_.Fail(QStringLiteral("Nesting too deep"), p_.Peek().pos);
        }
        ~Depth() { --p_.depth_; }
        Parser& p_;
    };

    // One whole expression (and what it holds): its links are counted from its start.
    struct ExpressionRoot {
        ExpressionRoot(Parser& p) : p_(p) {
            // Expressions inside an outer one add to its count instead of starting again. In f(a +
            // b) + c both plus signs count toward the same limit.
            if (p_.expressions_++ == 0) p_.links_ = 0;
        }
        ~ExpressionRoot() { --p_.expressions_; }
        Parser& p_;
    };
    // Operator chains are read in a loop, so Depth does not see them grow. Yet a + b + c builds a
    // tree that leans left and is as deep as the chain is long, and freeing it recurses that far.
    // This limit bounds that depth.
    void Link(SourcePos at) {
        if (++links_ > kMaxExpressionLinks) Fail(QStringLiteral("Expression too long"), at);
    }

    // --- declarations --------------------------------------------------------------------------------

    // uses := "uses" id {"," id} ";"   (units are built in; the names are only checked for form)
    void Uses() {
        // Several uses clauses may follow one another, and the inner loop takes dotted names such
        // as A.B.C.
        while (Accept(Tok::Uses)) {
            do {
                ExpectIdent();
                while (Accept(Tok::Dot))
                    ExpectIdent();
            } while (Accept(Tok::Comma));
            Expect(Tok::Semicolon);
        }
    }

    // type := id | "array" "of" "const"
    TypeRef Type() {
        if (Peek().kind == Tok::Array) {
            SourcePos at = Next().pos;
            // The one array type accepted is "array of const". Anything else fails at the position
            // of the word "array", which is why that position is saved first.
            if (Accept(Tok::Of) && Accept(Tok::Const)) {
                TypeRef t;
                t.base = BaseType::ArrayOfConst;
                t.name = QStringLiteral("array of const");
                return t;
            }
            Fail(QStringLiteral("Array types are not supported"), at);
        }
        if (Peek().kind == Tok::Record || Peek().kind == Tok::Set || Peek().kind == Tok::Class ||
            Peek().kind == Tok::Caret) {
            Unsupported(QStringLiteral("Type %1 is not supported").arg(TokenName(Peek().kind)));
        }
        const Token& id = ExpectIdent();
        // The check comes after the identifier because string[20] starts like a plain type name.
        if (Peek().kind == Tok::LBracket) {
            Unsupported(QStringLiteral("Sized strings are not supported"));
        }
        return TypeFromName(id.text);
    }

    // var-section := { id {"," id} ":" type ["=" expr] ";" }
    void VarSection(std::vector<VarDecl>& out) {
        // At least one declaration must follow the keyword. The section then goes on for as long
        // as the next token is an identifier, and a reserved word ends it.
        do {
            std::vector<const Token*> names;
            names.push_back(&ExpectIdent());
            while (Accept(Tok::Comma))
                names.push_back(&ExpectIdent());
            Expect(Tok::Colon);
            TypeRef type = Type();
            ExprPtr init;
            if (Accept(Tok::Equal)) {
                // The error points at the second name, the first one that is too many.
                if (names.size() > 1) Fail(QStringLiteral("Only one variable can be initialized"), names[1]->pos);
                init = Expression();
            }
            Expect(Tok::Semicolon);
            // "a, b: Integer" becomes two declarations with the same type and separate positions.
            for (const Token* n : names) {
                VarDecl d;
                d.name = n->text;
                d.lower = n->lower;
                d.type = type;
                d.pos = n->pos;
                // The initializer can be moved out just once. That is enough, since having one
                // means there is a single name.
                if (init) d.init = std::move(init);
                out.push_back(std::move(d));
            }
        } while (Peek().kind == Tok::Identifier);
    }

    // const-section := { id ["=" | ":" type "="] expr ";" }
    void ConstSection(std::vector<ConstDecl>& out) {
        do {
            const Token& n = ExpectIdent();
            // A declared type is checked for form and then dropped. The constant keeps nothing but
            // its expression.
            if (Accept(Tok::Colon)) Type();
            Expect(Tok::Equal);
            ConstDecl c;
            c.name = n.text;
            c.lower = n.lower;
            c.pos = n.pos;
            // The expression is stored as a tree, and nothing is evaluated here.
            c.value = Expression();
            Expect(Tok::Semicolon);
            out.push_back(std::move(c));
        } while (Peek().kind == Tok::Identifier);
    }

    // heading := ("procedure" | "function") id ["(" params ")"] [":" type]
    std::unique_ptr<Routine> RoutineHeading() {
        // The caller has already seen the keyword, so it is taken without a check. The semicolon
        // after the heading is left in place, because RoutineDecl demands it and Declaration
        // merely allows it.
        auto r = std::make_unique<Routine>();
        const Token& kw = Next();
        r->isFunction = kw.kind == Tok::Function;
        r->pos = kw.pos;
        const Token& id = ExpectIdent();
        r->name = id.text;
        r->lower = id.lower;
        if (Peek().kind == Tok::Dot) {
            Unsupported(QStringLiteral("Methods of script classes are not supported"));
        }
        if (Accept(Tok::LParen)) {
            // Empty parentheses mean the same as none.
            if (!Accept(Tok::RParen)) {
                do {
                    ParamGroup(r->params);
                } while (Accept(Tok::Semicolon));
                Expect(Tok::RParen);
            }
        }
        // A function must have a result type, and a colon after a procedure heading gets a message
        // of its own.
        if (r->isFunction) {
            Expect(Tok::Colon);
            r->result = Type();
        } else if (Peek().kind == Tok::Colon) {
            Fail(QStringLiteral("A procedure has no result type"), Peek().pos);
        }
        return r;
    }

    // param-group := ["var" | "const" | "out"] id {"," id} [":" type] ["=" expr]
    void ParamGroup(std::vector<ParamDecl>& out) {
        // The mode holds for all names of the group: in "var a, b: Integer; c: Integer", a and b
        // are Var and c is Value.
        ParamMode mode = ParamMode::Value;
        if (Accept(Tok::Var))
            mode = ParamMode::Var;
        else if (Accept(Tok::Const))
            mode = ParamMode::Const;
        else if (Accept(Tok::Out))
            mode = ParamMode::Out;
        std::vector<const Token*> names;
        names.push_back(&ExpectIdent());
        while (Accept(Tok::Comma))
            names.push_back(&ExpectIdent());
        // Without a colon the type keeps its default state, which is how an untyped parameter is
        // recorded.
        TypeRef type;
        if (Accept(Tok::Colon)) type = Type();
        ExprPtr def;
        // Peek is used here because the position of "=" is needed for the two errors below.
        if (Peek().kind == Tok::Equal) {
            SourcePos at = Next().pos;
            if (names.size() > 1) Fail(QStringLiteral("A default value needs a single parameter"), at);
            if (mode == ParamMode::Var || mode == ParamMode::Out) {
                Fail(QStringLiteral("A var parameter cannot have a default value"), at);
            }
            def = Expression();
        }
        for (const Token* n : names) {
            ParamDecl p;
            p.name = n->text;
            p.lower = n->lower;
            p.mode = mode;
            p.type = type;
            p.pos = n->pos;
            // As with variables, the default is moved once, and the name check above ensures there
            // is a single parameter to take it.
            if (def) {
                p.hasDefault = true;
                p.defaultExpr = std::move(def);
            }
            out.push_back(std::move(p));
        }
    }

    // routine := heading ";" ( "forward" ";" | {var-section | const-section} compound ";" )
    std::unique_ptr<Routine> RoutineDecl(bool headingOnly) {
        auto r = RoutineHeading();
        Expect(Tok::Semicolon);
        // An interface heading gets the same mark as one declared with "forward", so later code
        // can treat both alike.
        if (headingOnly) {
            r->forward = true;
            return r;
        }
        // "forward" is not a reserved word but an ordinary identifier recognized in this place, so
        // scripts can still use it as a name elsewhere.
        if (Peek().kind == Tok::Identifier && Peek().lower == QLatin1String("forward")) {
            Next();
            Expect(Tok::Semicolon);
            r->forward = true;
            return r;
        }
        // Local var and const sections may alternate and repeat before "begin".
        for (;;) {
            if (Accept(Tok::Var)) {
                VarSection(r->locals);
            } else if (Accept(Tok::Const)) {
                ConstSection(r->consts);
            } else if (Peek().kind == Tok::Procedure || Peek().kind == Tok::Function) {
                Unsupported(QStringLiteral("Nested routines are not supported"));
            } else if (Peek().kind == Tok::Type) {
                Unsupported(QStringLiteral("Type declarations are not supported"));
            } else {
                break;
            }
        }
        if (Peek().kind != Tok::Begin) {
            Fail(QStringLiteral("'begin' expected but %1 found").arg(Describe(Peek())), Peek().pos);
        }
        // The opening token is kept so that a missing "end" can be reported together with the
        // place where the body began.
        const Token& open = Next();
        r->body = std::make_unique<CompoundStmt>(open.pos);
        StatementList(r->body->body);
        ExpectClose(Tok::End, open);
        Expect(Tok::Semicolon);
        return r;
    }

    // --- statements -----------------------------------------------------------------------------------

    // stmts := stmt {";" stmt}
    void StatementList(StmtList& out) {
        // Stops at the first statement with no semicolon after it and does not look at what
        // follows. The caller checks the closing word, so in "a b" it is the caller that reports
        // b.
        for (;;) {
            StmtPtr s = Statement();
            // Empty statements come back as null and are dropped, so "begin ; ; end" gives an
            // empty body.
            if (s) out.push_back(std::move(s));
            if (!Accept(Tok::Semicolon)) break;
        }
    }

    // For words with a meaning that are not reserved. They arrive as identifiers, so the folded
    // spelling is compared.
    static bool IsWord(const Token& t, const char* lower) {
        return t.kind == Tok::Identifier && t.lower == QLatin1String(lower);
    }

    // Reads one statement without its semicolon. A null result means an empty statement, and If,
    // While, For and the other callers store it as it is.
    StmtPtr Statement() {
        Depth guard(*this);
        const Token& t = Peek();
        switch (t.kind) {
        case Tok::Begin: {
            const Token& open = Next();
            auto c = std::make_unique<CompoundStmt>(open.pos);
            StatementList(c->body);
            ExpectClose(Tok::End, open);
            return c;
        }
        case Tok::If: return If();
        case Tok::While: return While();
        case Tok::Repeat: return Repeat();
        case Tok::For: return For();
        case Tok::Case: return Case();
        case Tok::Try: return Try();
        case Tok::Raise: {
            auto r = std::make_unique<RaiseStmt>(Next().pos);
            // A bare "raise" leaves the value null.
            if (!EndsStatement(Peek().kind)) r->value = Expression();
            return r;
        }
        case Tok::With: Unsupported(QStringLiteral("'with' is not supported"));
        case Tok::Goto: Unsupported(QStringLiteral("'goto' is not supported"));
        case Tok::Semicolon:
        case Tok::End:
        case Tok::Until:
        case Tok::Except:
        case Tok::Finally:
        case Tok::Else:
        case Tok::EndOfText: return nullptr;  // empty statement; the enclosing block reports what is missing
        default: break;
        }
        // "break := 1" must remain an assignment to a variable of that name, so the token after
        // the word decides. The same goes for "continue" and "exit".
        if (IsWord(t, "break") && Peek(1).kind != Tok::Assign) {
            return std::make_unique<Stmt>(StmtKind::Break, Next().pos);
        }
        if (IsWord(t, "continue") && Peek(1).kind != Tok::Assign) {
            return std::make_unique<Stmt>(StmtKind::Continue, Next().pos);
        }
        if (IsWord(t, "exit") && Peek(1).kind != Tok::Assign) {
            auto e = std::make_unique<ExitStmt>(Next().pos);
            // "exit(5)" carries a value, while "exit" and "exit()" both leave it null.
            if (Accept(Tok::LParen)) {
                if (Peek().kind != Tok::RParen) e->value = Expression();
                Expect(Tok::RParen);
            }
            return e;
        }
        // A parenthesis may start a statement because of forms like "(a as B).C".
        if (t.kind != Tok::Identifier && t.kind != Tok::LParen) {
            Fail(QStringLiteral("Statement expected but %1 found").arg(Describe(t)), t.pos);
        }
        SourcePos at = t.pos;
        // Designator stops in front of "=", where Expression would read "x = 5" as a comparison.
        // That makes the specific message for a mistyped ":=" possible.
        ExprPtr target = Designator();
        if (Peek().kind == Tok::Assign) {
            Next();
            CheckAssignable(*target);
            return std::make_unique<AssignStmt>(at, std::move(target), Expression());
        }
        if (Peek().kind == Tok::Equal) {
            Fail(QStringLiteral("':=' expected but '=' found"), Peek().pos);
        }
        // A name alone may be a call without arguments, so it passes. Something like "a[1];" or
        // "(a + b);" does nothing and is rejected.
        if (target->kind != ExprKind::Name && target->kind != ExprKind::Call && target->kind != ExprKind::Member) {
            Fail(QStringLiteral("Statement expected"), at);
        }
        return std::make_unique<CallStmt>(at, std::move(target));
    }

    // Tests the form of the target alone: F(x) := 1 fails here, but whether a name is a constant
    // is not looked at.
    void CheckAssignable(const Expr& e) const {
        if (e.kind == ExprKind::Name || e.kind == ExprKind::Member || e.kind == ExprKind::Index) return;
        Fail(QStringLiteral("Left side cannot be assigned to"), e.pos);
    }

    // The same tokens that make an empty statement in Statement. The two lists must agree, or
    // "raise" would try to read a value where a statement ends.
    static bool EndsStatement(Tok k) {
        return k == Tok::Semicolon || k == Tok::End || k == Tok::Else || k == Tok::Until || k == Tok::Except ||
               k == Tok::Finally || k == Tok::EndOfText;
    }

    // if := "if" expr "then" stmt ["else" stmt]
    StmtPtr If() {
        auto s = std::make_unique<IfStmt>(Next().pos);
        s->cond = Expression();
        Expect(Tok::Then);
        s->then = Statement();
        // The inner Statement gets the first chance at "else", so it belongs to the nearest "if".
        // A semicolon before it ends the statement, and inside a case branch the "else" is then
        // taken by the case.
        if (Accept(Tok::Else)) s->otherwise = Statement();
        return s;
    }

    // while := "while" expr "do" stmt
    StmtPtr While() {
        auto s = std::make_unique<WhileStmt>(Next().pos);
        s->cond = Expression();
        Expect(Tok::Do);
        s->body = Statement();
        return s;
    }

    // repeat := "repeat" stmts "until" expr
    StmtPtr Repeat() {
        const Token& open = Next();
        auto s = std::make_unique<RepeatStmt>(open.pos);
        // The statements need no "begin", because "until" closes the list. The condition comes
        // after the body in the text.
        StatementList(s->body);
        ExpectClose(Tok::Until, open);
        s->cond = Expression();
        return s;
    }

    // for := "for" id ":=" expr ("to" | "downto") expr "do" stmt
    StmtPtr For() {
        auto s = std::make_unique<ForStmt>(Next().pos);
        const Token& id = ExpectIdent();
        // The loop variable has to be a plain name: "for a.b := 1 to 3" fails at the dot.
        s->var = std::make_unique<NameExpr>(id.pos, id.text);
        Expect(Tok::Assign);
        s->from = Expression();
        if (Accept(Tok::Downto)) {
            s->down = true;
        } else if (!Accept(Tok::To)) {
            // "for x in" does not reach this test, since ":=" is already required above. It fires
            // for "in" in place of "to", as after a parenthesized start value has been fully read
            // and no operator was taken.
            if (Peek().kind == Tok::In) Unsupported(QStringLiteral("'for ... in' is not supported"));
            Fail(QStringLiteral("'to' or 'downto' expected but %1 found").arg(Describe(Peek())), Peek().pos);
        }
        s->to = Expression();
        Expect(Tok::Do);
        s->body = Statement();
        return s;
    }

    // case := "case" expr "of" {labels ":" stmt ";"} ["else" stmts] "end"
    StmtPtr Case() {
        const Token& open = Next();
        auto s = std::make_unique<CaseStmt>(open.pos);
        s->selector = Expression();
        Expect(Tok::Of);
        // The loop also ends when a branch has no semicolon after it, so the last branch may go
        // without one.
        while (Peek().kind != Tok::End && Peek().kind != Tok::Else) {
            CaseStmt::Branch b;
            do {
                SetExpr::Element e;
                // "1, 3..5: x" gives two labels, one with low 1 and a null high, the other with
                // low 3 and high 5. Labels are read as full expressions and are not required to be
                // constant here.
                e.low = Expression();
                if (Accept(Tok::DotDot)) e.high = Expression();
                b.labels.push_back(std::move(e));
            } while (Accept(Tok::Comma));
            Expect(Tok::Colon);
            b.body = Statement();
            s->branches.push_back(std::move(b));
            if (!Accept(Tok::Semicolon)) break;
        }
        if (Accept(Tok::Else)) {
            // The flag tells an empty "else" from a missing one, since the list is empty in both
            // cases.
            s->hasElse = true;
            StatementList(s->otherwise);
        }
        ExpectClose(Tok::End, open);
        return s;
    }

    // try := "try" stmts ("finally" stmts | "except" (handlers | stmts)) "end"
    // handlers := {"on" [id ":"] id "do" stmt ";"} ["else" stmts]
    StmtPtr Try() {
        const Token& open = Next();
        auto s = std::make_unique<TryStmt>(open.pos);
        StatementList(s->body);
        if (Accept(Tok::Finally)) {
            // The flag tells whether handler holds the finally statements or the plain except
            // statements, since both use the same list.
            s->isFinally = true;
            StatementList(s->handler);
        } else if (Accept(Tok::Except)) {
            // The first token after "except" decides the form. Once an "on" is seen, statements
            // outside the handlers are allowed only after "else".
            if (Peek().kind == Tok::On) {
                while (Peek().kind == Tok::On) {
                    TryStmt::On on;
                    on.pos = Next().pos;
                    // In "on E: EFoo do" the first name is a variable, in "on EFoo do" it is the
                    // class. The colon tells which, so the name is held until then.
                    const Token& first = ExpectIdent();
                    if (Accept(Tok::Colon)) {
                        on.varName = first.text;
                        const Token& cls = ExpectIdent();
                        on.className = cls.text;
                    } else {
                        on.className = first.text;
                    }
                    // Folded once here so that the class name can be matched without regard to
                    // case.
                    on.classLower = on.className.toLower();
                    Expect(Tok::Do);
                    on.body = Statement();
                    s->ons.push_back(std::move(on));
                    if (!Accept(Tok::Semicolon)) break;
                }
                if (Accept(Tok::Else)) {
                    s->hasOnElse = true;
                    StatementList(s->onElse);
                }
            } else {
                StatementList(s->handler);
            }
        } else {
            Fail(QStringLiteral("'except' or 'finally' expected for 'try' at %1 but %2 found")
                     .arg(open.pos.Text(), Describe(Peek())),
                 Peek().pos);
        }
        ExpectClose(Tok::End, open);
        return s;
    }

    // --- expressions -------------------------------------------------------------------------------

    // expr := simple {relop simple}     relop := "=" | "<>" | "<" | "<=" | ">" | ">=" | "in" | "is"
    ExprPtr Expression() {
        // The lowest precedence, so "a < 1 or b < 2" reads as (a < (1 or b)) < 2. Scripts need
        // parentheses around comparisons joined by "and" or "or".
        Depth guard(*this);
        ExpressionRoot root(*this);
        ExprPtr left = Simple();
        for (;;) {
            Tok k = Peek().kind;
            if (k == Tok::Equal || k == Tok::NotEqual || k == Tok::Less || k == Tok::LessEqual || k == Tok::Greater ||
                k == Tok::GreaterEqual || k == Tok::In || k == Tok::Is) {
                SourcePos at = Next().pos;
                Link(at);
                ExprPtr right = Simple();
                left = std::make_unique<BinaryExpr>(at, k, std::move(left), std::move(right));
            } else {
                return left;
            }
        }
    }

    // simple := term {("+" | "-" | "or" | "xor") term}
    ExprPtr Simple() {
        // Wrapping the tree built so far as the left operand makes the operators associate to the
        // left: 10 - 3 - 2 is (10 - 3) - 2, which is 5.
        ExprPtr left = Term();
        for (;;) {
            Tok k = Peek().kind;
            if (k == Tok::Plus || k == Tok::Minus || k == Tok::Or || k == Tok::Xor) {
                SourcePos at = Next().pos;
                Link(at);
                ExprPtr right = Term();
                left = std::make_unique<BinaryExpr>(at, k, std::move(left), std::move(right));
            } else {
                return left;
            }
        }
    }

    // term := factor {("*" | "/" | "div" | "mod" | "and" | "shl" | "shr" | "as") factor}
    ExprPtr Term() {
        // "and", the shifts and "as" bind as tightly as "*", so "a or b and c" is a or (b and c).
        ExprPtr left = Factor();
        for (;;) {
            Tok k = Peek().kind;
            if (k == Tok::Star || k == Tok::Slash || k == Tok::Div || k == Tok::Mod || k == Tok::And || k == Tok::Shl ||
                k == Tok::Shr || k == Tok::As) {
                SourcePos at = Next().pos;
                Link(at);
                ExprPtr right = Factor();
                left = std::make_unique<BinaryExpr>(at, k, std::move(left), std::move(right));
            } else {
                return left;
            }
        }
    }

    // factor := literal | designator | "(" expr ")" | ("not" | "-" | "+") factor | "[" set "]" | "nil"
    ExprPtr Factor() {
        Depth guard(*this);
        // The reference stays good after Next, so the cases below can still read the kind, value
        // and position of the first token.
        const Token& t = Peek();
        switch (t.kind) {
        case Tok::IntegerLit: Next(); return std::make_unique<LiteralExpr>(t.pos, Value(t.intValue));
        case Tok::FloatLit: Next(); return std::make_unique<LiteralExpr>(t.pos, Value(t.floatValue));
        case Tok::StringLit: Next(); return std::make_unique<LiteralExpr>(t.pos, Value(t.text));
        case Tok::Nil: Next(); return std::make_unique<LiteralExpr>(t.pos, Value(nullptr));
        case Tok::Not:
        case Tok::Minus:
        case Tok::Plus: {
            Next();
            // The sign takes one factor and not a whole term, so -a * b is (-a) * b. The recursion
            // handles repeated signs such as "not not a".
            ExprPtr operand = Factor();
            // A plus sign leaves no node behind, so +x is the same tree as x.
            if (t.kind == Tok::Plus) return operand;
            // Fold "-5" so negative constants (defaults, case labels) stay literals.
            if (t.kind == Tok::Minus && operand->kind == ExprKind::Literal) {
                auto* lit = static_cast<LiteralExpr*>(operand.get());
                if (lit->value.Type() == ValueType::Integer) {
                    // Negating as unsigned avoids overflow at the smallest integer. The node is
                    // changed in place and its position moves back to the sign. With "--5" the
                    // inner step gives -5 and the outer one 5.
                    lit->value = Value(static_cast<int64_t>(0ULL - static_cast<uint64_t>(lit->value.RawInt())));
                    lit->pos = t.pos;
                    return operand;
                }
                if (lit->value.Type() == ValueType::Float) {
                    lit->value = Value(-lit->value.RawFloat());
                    lit->pos = t.pos;
                    return operand;
                }
            }
            return std::make_unique<UnaryExpr>(t.pos, t.kind, std::move(operand));
        }
        case Tok::LBracket: {
            auto s = std::make_unique<SetExpr>(Next().pos);
            // "[]" is accepted as an empty set. The elements have the same form as case labels.
            if (Peek().kind != Tok::RBracket) {
                do {
                    SetExpr::Element e;
                    e.low = Expression();
                    if (Accept(Tok::DotDot)) e.high = Expression();
                    s->elements.push_back(std::move(e));
                } while (Accept(Tok::Comma));
            }
            Expect(Tok::RBracket);
            return s;
        }
        case Tok::LParen:
        // Parentheses go to Designator so that members and indexes may follow them. Literals
        // return directly above and take no such suffix.
        case Tok::Identifier: return Designator();
        case Tok::At: Unsupported(QStringLiteral("'@' is not supported"));
        case Tok::Caret: Unsupported(QStringLiteral("Pointers are not supported"));
        default: Fail(QStringLiteral("Expression expected but %1 found").arg(Describe(t)), t.pos);
        }
    }

    // designator := (id | "(" expr ")") {"." id | "(" args ")" | "[" args "]"}
    ExprPtr Designator() {
        // Statement calls this method directly, so it opens a count of its own for a target such
        // as a.b.c. Inside an expression it joins the count already running.
        ExpressionRoot root(*this);
        ExprPtr e;
        if (Peek().kind == Tok::LParen) {
            Next();
            e = Expression();
            Expect(Tok::RParen);
        } else {
            const Token& id = ExpectIdent();
            // A name without parentheses becomes a NameExpr even if it is a routine, so a NameExpr
            // alone does not mean a variable.
            if (Peek().kind == Tok::LParen) {
                auto call = std::make_unique<CallExpr>(id.pos, id.text);
                Next();
                Arguments(call->args, Tok::RParen);
                e = std::move(call);
            } else {
                e = std::make_unique<NameExpr>(id.pos, id.text);
            }
        }
        for (;;) {
            // One link is counted for each turn of the loop that extends the chain. a.b[1] counts
            // once, because the member takes its bracket in the same turn, and a[1][2] counts
            // twice.
            if (Peek().kind == Tok::Dot || Peek().kind == Tok::LBracket) Link(Peek().pos);
            if (Peek().kind == Tok::Dot) {
                Next();
                const Token& id = ExpectIdent();
                auto m = std::make_unique<MemberExpr>(id.pos, std::move(e), id.text);
                if (Peek().kind == Tok::LParen) {
                    Next();
                    Arguments(m->args, Tok::RParen);
                } else if (Peek().kind == Tok::LBracket) {
                    Next();
                    // A bracket right after a member is stored in the member's own arguments, and
                    // this flag separates a.b[1] from a.b(1). A second bracket becomes an
                    // IndexExpr around the member.
                    m->indexed = true;
                    Arguments(m->args, Tok::RBracket);
                    // Arguments accepts an empty list, which suits a call but not an index, so the
                    // check is made here.
                    if (m->args.empty()) Fail(QStringLiteral("Index expected"), id.pos);
                }
                e = std::move(m);
            } else if (Peek().kind == Tok::LBracket) {
                // Built before the bracket is consumed, so that the node's position is that of the
                // bracket.
                auto ix = std::make_unique<IndexExpr>(Peek().pos, std::move(e));
                Next();
                Arguments(ix->index, Tok::RBracket);
                if (ix->index.empty()) Fail(QStringLiteral("Index expected"), ix->pos);
                e = std::move(ix);
            } else if (Peek().kind == Tok::LParen && e->kind == ExprKind::Call) {
                Unsupported(QStringLiteral("Calling a function result is not supported"));
            } else if (Peek().kind == Tok::Caret) {
                Unsupported(QStringLiteral("Pointers are not supported"));
            } else {
                return e;
            }
        }
    }

    // Called with the opening bracket already taken, and consumes the closing one. After a comma
    // another expression must follow, so "f(a,)" is an error.
    void Arguments(ExprList& out, Tok close) {
        if (Accept(close)) return;
        do {
            out.push_back(Expression());
        } while (Accept(Tok::Comma));
        Expect(close);
    }

    std::vector<Token> toks_;
    // Index of the next token to read. It stays below the size of toks_, which lets Next read
    // without a check.
    size_t pos_ = 0;
    int depth_ = 0;
    int expressions_ = 0;  // whole expressions being read, one inside another
    int links_ = 0;        // links of the outermost of them so far
};

}  // namespace

// The Parser and its tokens are gone once this returns, so tree nodes must not hold references
// into them.
std::unique_ptr<Program> ParseProgram(const QString& text) { return Parser(text).WholeProgram(); }

std::unique_ptr<Routine> ParseDeclaration(const QString& text) { return Parser(text).Declaration(); }

}  // namespace vx::script
