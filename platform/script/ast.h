// The syntax tree of a script. The parser builds it; the compiler fills the binding fields once,
// so the interpreter never looks a name up by text.
#pragma once

#include "platform/script/errors.h"
#include "platform/script/lexer.h"
#include "platform/script/value.h"

#include <memory>
#include <vector>

namespace vx::script {

class ClassDef;
class MemberDef;
struct FunctionDef;
struct Routine;

// The declared kind of a variable, parameter or result; assignment converts to it. Integer is the
// 64-bit kind (Int64); Int32 is Pascal's Integer and Longint, UInt32 Cardinal and LongWord, and the
// small kinds Smallint, Word, Shortint and Byte: each wraps at its own width when assigned. Char holds
// one character as a text.
enum class BaseType : uint8_t {
    Variant,
    Integer,
    Float,
    String,
    Boolean,
    Object,
    ArrayOfConst,
    Int32,
    Char,
    UInt32,
    Int16,
    UInt16,
    Int8,
    UInt8,
};

// The integer kinds narrower than 64 bits.
constexpr bool IsNarrowInt(BaseType t) {
    return t == BaseType::Int32 || t == BaseType::UInt32 || t == BaseType::Int16 || t == BaseType::UInt16 ||
           t == BaseType::Int8 || t == BaseType::UInt8;
}
constexpr bool IsIntKind(BaseType t) { return t == BaseType::Integer || IsNarrowInt(t); }

// v as a value of the kind: the low bits of its width, read signed or unsigned.
constexpr int64_t WrapInt(BaseType t, int64_t v) {
    const uint64_t u = static_cast<uint64_t>(v);
    switch (t) {
    case BaseType::Int32: return static_cast<int32_t>(static_cast<uint32_t>(u));
    case BaseType::UInt32: return static_cast<uint32_t>(u);
    case BaseType::Int16: return static_cast<int16_t>(static_cast<uint16_t>(u));
    case BaseType::UInt16: return static_cast<uint16_t>(u);
    case BaseType::Int8: return static_cast<int8_t>(static_cast<uint8_t>(u));
    case BaseType::UInt8: return static_cast<uint8_t>(u);
    default: return v;
    }
}

struct TypeRef {
    BaseType base = BaseType::Variant;
    const ClassDef* cls = nullptr;  // for Object, when the class is known
    QString name;                   // as written, for messages
};

enum class ExprKind : uint8_t { Literal, Name, Call, Member, Index, Unary, Binary, Set };

// Where a name was bound.
enum class Bind : uint8_t {
    Unresolved,
    Local,    // slot of the running frame
    Ref,      // var/const parameter: the frame slot holds the caller's location
    Global,   // script global
    Cell,     // object or variable of the instance or the global unit
    Const,    // constant value
    Routine,  // script procedure or function
    Host,     // host function
    Class,    // class reference
};

struct Expr;
// The interpreter's evaluation routine for one node, chosen once per node after compiling, so
// each call site dispatches on its own (and predicts well) instead of through one switch.
using EvalFn = Value (*)(void* interpreter, const Expr& e);
// The node as a condition (if, while, and, not), without building a Boolean value; set for the
// comparisons and what combines them.
using CondFn = bool (*)(void* interpreter, const Expr& e);

struct Expr {
    Expr(ExprKind k, SourcePos p) : kind(k), pos(p) {}
    virtual ~Expr() = default;
    EvalFn fn = nullptr;
    CondFn cond = nullptr;
    const Value* fixed = nullptr;  // a literal's, constant's or cell's storage, read in place (interpreter)
    ExprKind kind;
    bool plain = false;  // a literal, constant or variable: read in place, no side effects (compiler)
    SourcePos pos;
};
using ExprPtr = std::unique_ptr<Expr>;
using ExprList = std::vector<ExprPtr>;

struct LiteralExpr : Expr {
    LiteralExpr(SourcePos p, Value v) : Expr(ExprKind::Literal, p), value(std::move(v)) {}
    Value value;
};

// A bare name: variable, constant, object, class, or a routine called without parentheses.
struct NameExpr : Expr {
    NameExpr(SourcePos p, QString n) : Expr(ExprKind::Name, p), name(std::move(n)), lower(name.toLower()) {}
    QString name, lower;
    Bind bind = Bind::Unresolved;
    int slot = 0;
    Value* cell = nullptr;
    const FunctionDef* host = nullptr;
    Routine* routine = nullptr;
    const ClassDef* cls = nullptr;
    Value constValue;
    BaseType type = BaseType::Variant;      // declared kind of a Local/Ref/Global, for assignment
    const ClassDef* staticClass = nullptr;  // declared class of an object variable, when known
};

// name(args): a script routine, a host function, or a type cast TForm(x).
struct CallExpr : Expr {
    CallExpr(SourcePos p, QString n) : Expr(ExprKind::Call, p), name(std::move(n)), lower(name.toLower()) {}
    QString name, lower;
    ExprList args;
    Bind bind = Bind::Unresolved;
    Routine* routine = nullptr;
    const FunctionDef* host = nullptr;
    const ClassDef* cls = nullptr;  // type cast
    BaseType castType = BaseType::Variant;
};

// object.Name, object.Name(args), object.Name[index]. The class and member of the last
// evaluation are cached, so a loop over the same kind of object finds the member at once.
struct MemberExpr : Expr {
    MemberExpr(SourcePos p, ExprPtr o, QString n)
        : Expr(ExprKind::Member, p), object(std::move(o)), name(std::move(n)), lower(name.toLower()) {}
    ExprPtr object;
    QString name, lower;
    ExprList args;
    bool indexed = false;  // args came in [ ]
    mutable const ClassDef* cacheClass = nullptr;
    mutable const MemberDef* cacheMember = nullptr;
};

// base[index]: a character of a string or the default property of an object.
struct IndexExpr : Expr {
    IndexExpr(SourcePos p, ExprPtr b) : Expr(ExprKind::Index, p), base(std::move(b)) {}
    ExprPtr base;
    ExprList index;
    mutable const ClassDef* cacheClass = nullptr;
    mutable const MemberDef* cacheMember = nullptr;
};

struct UnaryExpr : Expr {
    UnaryExpr(SourcePos p, Tok o, ExprPtr e) : Expr(ExprKind::Unary, p), op(o), operand(std::move(e)) {}
    Tok op;
    ExprPtr operand;
};

struct BinaryExpr : Expr {
    BinaryExpr(SourcePos p, Tok o, ExprPtr a, ExprPtr b)
        : Expr(ExprKind::Binary, p), op(o), left(std::move(a)), right(std::move(b)) {}
    Tok op;
    ExprPtr left, right;
    // shl and shr: the declared kind of the left operand when it is known (compiler); a kind narrower
    // than 64 bits shifts at 32 bits.
    BaseType width = BaseType::Variant;
};

// [a, b, c..d]: a set for "in", an array of const for Format, a set of options for Locate.
struct SetExpr : Expr {
    explicit SetExpr(SourcePos p) : Expr(ExprKind::Set, p) {}
    struct Element {
        ExprPtr low, high;  // high is null for a single element
    };
    std::vector<Element> elements;
};

enum class StmtKind : uint8_t {
    Empty,
    Compound,
    Assign,
    Call,
    If,
    While,
    Repeat,
    For,
    Case,
    Try,
    Raise,
    Break,
    Continue,
    Exit,
};

struct Stmt {
    Stmt(StmtKind k, SourcePos p) : kind(k), pos(p) {}
    virtual ~Stmt() = default;
    StmtKind kind;
    SourcePos pos;
};
using StmtPtr = std::unique_ptr<Stmt>;
using StmtList = std::vector<StmtPtr>;

struct CompoundStmt : Stmt {
    explicit CompoundStmt(SourcePos p) : Stmt(StmtKind::Compound, p) {}
    StmtList body;
};

struct AssignStmt : Stmt {
    AssignStmt(SourcePos p, ExprPtr t, ExprPtr v)
        : Stmt(StmtKind::Assign, p), target(std::move(t)), value(std::move(v)) {}
    ExprPtr target, value;
    bool handlerRef = false;  // value names a script procedure given as an event handler
    // The interpreter's routine for this assignment when its target's kind is known (a variable).
    void (*run)(void* interpreter, const AssignStmt& a) = nullptr;
};

struct CallStmt : Stmt {
    CallStmt(SourcePos p, ExprPtr c) : Stmt(StmtKind::Call, p), call(std::move(c)) {}
    ExprPtr call;
};

struct IfStmt : Stmt {
    explicit IfStmt(SourcePos p) : Stmt(StmtKind::If, p) {}
    ExprPtr cond;
    StmtPtr then, otherwise;
};

struct WhileStmt : Stmt {
    explicit WhileStmt(SourcePos p) : Stmt(StmtKind::While, p) {}
    ExprPtr cond;
    StmtPtr body;
};

struct RepeatStmt : Stmt {
    explicit RepeatStmt(SourcePos p) : Stmt(StmtKind::Repeat, p) {}
    StmtList body;
    ExprPtr cond;
};

struct ForStmt : Stmt {
    explicit ForStmt(SourcePos p) : Stmt(StmtKind::For, p) {}
    ExprPtr var;  // a NameExpr
    ExprPtr from, to;
    bool down = false;
    bool charCounter = false;  // a Char counts: the bounds are characters (compiler)
    StmtPtr body;
};

struct CaseStmt : Stmt {
    explicit CaseStmt(SourcePos p) : Stmt(StmtKind::Case, p) {}
    struct Branch {
        std::vector<SetExpr::Element> labels;
        StmtPtr body;
    };
    ExprPtr selector;
    std::vector<Branch> branches;
    StmtList otherwise;
    bool hasElse = false;
};

struct TryStmt : Stmt {
    explicit TryStmt(SourcePos p) : Stmt(StmtKind::Try, p) {}
    StmtList body;
    bool isFinally = false;
    StmtList handler;  // finally part, or the bare except part
    struct On {
        QString varName, className, classLower;
        int slot = -1;  // frame or global slot of the variable, -1 when unnamed
        bool global = false;
        StmtPtr body;
        SourcePos pos;
    };
    std::vector<On> ons;
    StmtList onElse;
    bool hasOnElse = false;
};

struct RaiseStmt : Stmt {
    explicit RaiseStmt(SourcePos p) : Stmt(StmtKind::Raise, p) {}
    ExprPtr value;  // null: re-raise the exception being handled
};

struct ExitStmt : Stmt {
    explicit ExitStmt(SourcePos p) : Stmt(StmtKind::Exit, p) {}
    ExprPtr value;  // Exit(x)
    int resultSlot = -1;
    BaseType resultType = BaseType::Variant;
};

enum class ParamMode : uint8_t { Value, Var, Const, Out };

struct ParamDecl {
    QString name, lower;
    ParamMode mode = ParamMode::Value;
    TypeRef type;
    ExprPtr defaultExpr;
    Value defaultValue;
    bool hasDefault = false;
    SourcePos pos;
};

struct VarDecl {
    QString name, lower;
    TypeRef type;
    ExprPtr init;
    SourcePos pos;
};

struct ConstDecl {
    QString name, lower;
    ExprPtr value;
    Value folded;
    SourcePos pos;
};

struct Routine {
    QString name, lower;
    bool isFunction = false;
    std::vector<ParamDecl> params;
    TypeRef result;
    std::vector<VarDecl> locals;
    std::vector<ConstDecl> consts;
    std::unique_ptr<CompoundStmt> body;  // null for a forward declaration not yet completed
    bool forward = false;
    SourcePos pos;
    // Filled by the compiler. Frame layout: [Result] params locals exception-variables.
    int frameSize = 0;
    int resultSlot = -1;
};

struct Program {
    QString name;
    std::vector<VarDecl> globals;
    std::vector<ConstDecl> consts;
    std::vector<std::unique_ptr<Routine>> routines;
    std::unique_ptr<CompoundStmt> main;  // null when the text has no main block
    int globalCount = 0;                 // filled by the compiler
    std::vector<BaseType> globalTypes;
};

}  // namespace vx::script
