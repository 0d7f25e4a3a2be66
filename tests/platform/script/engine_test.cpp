/*
 * Checks the script engine from outside by compiling small programs, running them, and comparing
 * the text, values, error classes and source positions that come out. A test host supplies the
 * unit that holds host functions and classes and collects what the script writes; an interpreter
 * built on that unit compiles a text and then runs its main block or calls single routines. Host
 * names are registered before the text that uses them is compiled, because an unresolved name is a
 * compile error. Failures before running arrive as ECompileError and failures while running as
 * ERuntimeError, so the exception type shows which phase noticed the problem.
 */
#include "script_test_host.h"

#include "platform/script/operators.h"
#include "platform/script/parser.h"
#include "platform/script/run_watch.h"

#include <QDir>
#include <QFile>

#include <map>

#include <gtest/gtest.h>

using namespace vx::script;

namespace {

std::string Str(const QString& s) { return s.toStdString(); }

// --- compile errors --------------------------------------------------------------------------------

struct BadSnippet {
    // Becomes part of the test's name, so it has to be unique in the table and made of characters
    // that GoogleTest accepts in a name.
    const char* name;
    const char* text;
    const char* message;  // a part of the message
    // Both count from 1. In "  if 1 = 1 WriteLn('x');" the word WriteLn starts at column 12, which
    // is where the missing 'then' is reported.
    int line, col;
};

class CompileErrors : public ::testing::TestWithParam<BadSnippet> {};

// Checks the position twice, once as numbers and once as the ": line:col" ending of the full text,
// so the form shown to users is fixed too. A failed compile must also leave the interpreter
// reporting that it has no program.
TEST_P(CompileErrors, MessageAndPosition) {
    const BadSnippet& c = GetParam();
    test::TestHost host;
    Interpreter script(&host.HostUnit());
    try {
        script.Compile(QString::fromUtf8(c.text));
        FAIL() << "compiled: " << c.text;
    } catch (const ECompileError& e) {
        EXPECT_NE(e.Message().indexOf(QString::fromUtf8(c.message)), -1) << Str(e.FullText());
        EXPECT_EQ(e.Pos().line, c.line) << Str(e.FullText());
        EXPECT_EQ(e.Pos().col, c.col) << Str(e.FullText());
        EXPECT_TRUE(e.FullText().endsWith(QStringLiteral(": %1:%2").arg(c.line).arg(c.col)));
    }
    EXPECT_FALSE(script.IsCompiled());
}

// The position is that of the token at which the compiler gives up, which is not always where the
// mistake was made. An unclosed 'begin' is reported at the end of the text, 4:1, and its message
// gives the place of the 'begin'. An unterminated string or comment is reported where it opens. An
// argument count error points to the name of the called routine. Changing how the parser reads
// ahead can move these numbers.
const BadSnippet kBadSnippets[] = {
    {"MissingThen", "begin\n  if 1 = 1 WriteLn('x');\nend.", "'then' expected", 2, 12},
    {"UnknownName", "var a: Integer;\nbegin\n  a := b + 1;\nend.", "Unknown identifier 'b'", 3, 8},
    {"UnknownMethodOfDeclaredClass", "var s: TStringList;\nbegin\n  s := TStringList.Create;\n  s.Nope;\nend.",
     "Unknown member 'Nope' of class TStringList", 4, 5},
    {"UnknownClassMethod", "var s: TStringList;\nbegin\n  s := TStringList.Creat;\nend.",
     "Unknown member 'Creat' of class TStringList", 3, 20},
    {"UnknownMemberThroughCast", "procedure P(o: TObject);\nbegin\n  TStringList(o).Nombre := 'x';\nend;\nbegin\nend.",
     "Unknown member 'Nombre' of class TStringList", 3, 18},
    {"UnknownPropertyOfParameter", "procedure P(s: TStringList);\nbegin\n  WriteLn(s.Valores['a']);\nend;\nbegin\nend.",
     "Unknown member 'Valores' of class TStringList", 3, 13},
    {"UnclosedBegin", "procedure P;\nbegin\n  WriteLn('x');\n", "'end' expected for 'begin' at 2:1", 4, 1},
    {"UnterminatedString", "begin\n  WriteLn('abc);\nend.", "Unterminated string", 2, 11},
    {"UnterminatedComment", "begin { never closed\nend.", "Unterminated comment", 1, 7},
    {"BadCharacter", "begin\n  WriteLn(?);\nend.", "Unexpected character", 2, 11},
    {"WithIsRejected", "var s: Integer;\nbegin\n  with s do;\nend.", "'with' is not supported", 3, 3},
    {"TypeSection", "type TX = Integer;\nbegin end.", "Type declarations are not supported", 1, 1},
    {"NestedRoutine", "procedure A;\n  procedure B; begin end;\nbegin end;", "Nested routines are not supported", 2, 3},
    {"BreakOutsideLoop", "begin\n  Break;\nend.", "'Break' outside a loop", 2, 3},
    {"TooFewArguments", "function F(a, b: Integer): Integer; begin Result := a; end;\nbegin\n  F(1);\nend.",
     "Not enough actual parameters", 3, 3},
    {"TooManyArguments", "begin\n  WriteLn(IntToStr(1, 2));\nend.", "Too many actual parameters", 2, 11},
    {"VarNeedsVariable", "procedure P(var x: Integer); begin end;\nbegin\n  P(3);\nend.", "Variable required", 3, 5},
    {"AssignToConstant", "const K = 1;\nbegin\n  K := 2;\nend.", "Cannot assign to 'K'", 3, 3},
    {"AssignToConstParam", "procedure P(const x: Integer);\nbegin\n  x := 1;\nend;", "const parameter", 3, 3},
    {"DuplicateGlobal", "var a: Integer;\nvar A: string;\nbegin end.", "Duplicate identifier", 2, 5},
    {"UnknownType", "var f: TNoSuchThing;\nbegin end.", "Unknown type 'TNoSuchThing'", 1, 5},
    {"ForwardWithoutBody", "procedure P; forward;\nbegin end.", "has no body", 1, 1},
    {"EqualsForAssign", "var a: Integer;\nbegin\n  a = 1;\nend.", "':=' expected", 3, 5},
    {"TrailingGarbage", "begin end.\nx", "Declaration or 'begin' expected", 2, 1},
    {"ExitValueInProcedure", "procedure P;\nbegin\n  Exit(1);\nend;", "outside a function", 3, 3},
    {"DefaultBeforeRequired", "procedure P(a: Integer = 1; b: Integer);\nbegin end;", "needs a default", 1, 29},
    {"BadCounter", "var s: string;\nbegin\n  for s := 1 to 2 do;\nend.", "Illegal counter variable", 3, 7},
    {"NotAnException", "begin\n  try except on E: TStringList do; end;\nend.", "Exception class expected", 2, 14},
    {"ArrayType", "var a: array of Integer;\nbegin end.", "Array types are not supported", 1, 8},
    {"Pointer", "var a: Integer;\nbegin\n  a := @a;\nend.", "'@' is not supported", 3, 8},
    {"DecOnAString", "procedure P(var s: string);\nbegin\n  Dec(s, 2);\nend;\nbegin end.",
     "integer or Char type expected in 'Dec'", 3, 7},
    {"IncOnAFloat", "var d: Double;\nbegin\n  Inc(d);\nend.", "integer or Char type expected", 3, 7},
};

// Uses the name of each entry instead of its index, so a failing snippet can be recognised in the
// test output.
INSTANTIATE_TEST_SUITE_P(script, CompileErrors, ::testing::ValuesIn(kBadSnippets),
                         [](const ::testing::TestParamInfo<BadSnippet>& i) { return std::string(i.param.name); });

// Puts 5000 parentheses inside one another. A parser that descends one call per level would use
// native stack for each of them, so a depth limit has to answer before the stack runs out. The
// interpreter is made without a host unit because the text uses no host names.
TEST(scriptParser, DeepNestingIsACompileErrorNotACrash) {
    QString text = QStringLiteral("var a: Integer;\nbegin\n  a := ") + QString(5000, QLatin1Char('(')) +
                   QStringLiteral("1") + QString(5000, QLatin1Char(')')) + QStringLiteral(";\nend.");
    Interpreter script;
    try {
        script.Compile(text);
        FAIL();
    } catch (const ECompileError& e) {
        EXPECT_NE(e.Message().indexOf(QStringLiteral("Nesting too deep")), -1);
    }
}

// --- run-time errors ----------------------------------------------------------------------------------

TEST(scriptRuntime, ErrorCarriesClassMessageAndStatementPosition) {
    // A run-time error is placed at the start of the statement being run, not at the operator or
    // call that failed: "a := 10 div b" is reported at column 3, although the division is further
    // right. The cases also fix which exception class a script can name in its 'on' clauses.
    struct Case {
        const char* text;
        const char* cls;
        const char* message;
        int line, col;
    } cases[] = {
        {"var a, b: Integer;\nbegin\n  b := 0;\n  a := 10 div b;\nend.", "EDivByZero", "Division by zero", 4, 3},
        {"begin\n  raise Exception.Create('no hay stock');\nend.", "Exception", "no hay stock", 2, 3},
        {"var n: Integer;\nbegin\n  n := StrToInt('abc');\nend.", "EConvertError", "abc", 3, 3},
        {"var s: TStringList;\nbegin\n  s := nil;\n  s.Add('x');\nend.", "EAccessViolation", "nil object", 4, 3},
        {"var s: TStringList;\nbegin\n  s := TStringList.Create;\n  s.Free;\n  s.Add('x');\nend.", "EAccessViolation",
         "freed object", 5, 3},
        {"var s: TStringList;\nbegin\n  s := TStringList.Create;\n  WriteLn(s[3]);\nend.", "EStringListError",
         "out of bounds", 4, 3},
        {"var s: string;\nbegin\n  s := 'ab';\n  if s[3] = 'x' then;\nend.", "ERangeError", "out of range", 4, 3},
        {"var v: Variant;\nvar s: string;\nbegin\n  v := Null;\n  s := v;\nend.", "EVariantError", "Null", 5, 3},
        // Only an object whose class is not declared reaches an unknown member at run time.
        {"var v: Variant;\nbegin\n  v := TStringList.Create;\n  v.Nope;\nend.", "Exception", "Unknown member 'Nope'", 4,
         3},
    };
    for (const Case& c : cases) {
        // Each case gets its own host, so nothing that one failing script left behind can affect
        // the next.
        test::TestHost host;
        try {
            host.Run(QString::fromUtf8(c.text));
            // Records the failure and goes on, where FAIL would leave the test and skip the
            // remaining cases.
            ADD_FAILURE() << "no error: " << c.text;
        } catch (const ERuntimeError& e) {
            EXPECT_EQ(Str(e.ClassName()), c.cls) << c.text;
            EXPECT_NE(e.Message().indexOf(QString::fromUtf8(c.message)), -1) << Str(e.FullText());
            EXPECT_EQ(e.Pos().line, c.line) << Str(e.FullText());
            EXPECT_EQ(e.Pos().col, c.col) << Str(e.FullText());
        }
    }
}

TEST(scriptRuntime, ErrorInsideARoutineReportsTheInnermostStatement) {
    test::TestHost host;
    Interpreter script(&host.HostUnit());
    script.Compile(
        QStringLiteral("function Inner(x: Integer): Integer;\nbegin\n  Result := 100 div x;\nend;\n"
                       "function Outer(s: string): Integer;\nbegin\n  Result := Inner(StrToInt(s)) + 1;\nend;\n"));
    Value args[] = {Value(QStringLiteral("4"))};
    EXPECT_EQ(script.Call(QStringLiteral("Outer"), args)->ToInt(), 26);
    Value zero[] = {Value(QStringLiteral("0"))};
    try {
        script.Call(QStringLiteral("outer"), zero);
        FAIL();
    } catch (const ERuntimeError& e) {
        EXPECT_EQ(e.Pos().line, 3);
        EXPECT_EQ(e.Pos().col, 3);
    }
    // The instance stays usable after a failed call.
    EXPECT_EQ(script.Call(QStringLiteral("Outer"), args)->ToInt(), 26);
}

// Down has no end condition, so it runs until the engine's own limit turns the recursion into an
// exception. The host must receive it as an ordinary run-time error, and a script must be able to
// catch it.
TEST(scriptRuntime, DeepRecursionIsAStackOverflowError) {
    test::TestHost host;
    Interpreter script(&host.HostUnit());
    script.Compile(
        QStringLiteral("function Down(n: Integer): Integer;\nbegin\n  Result := Down(n + 1) + 1;\nend;\n"
                       "function Safe: string;\nbegin\n  try\n    Down(0);\n  except\n    on E: EStackOverflow do "
                       "Result := E.Message;\n  end;\nend;\n"));
    try {
        Value start[] = {Value(0)};
        script.Call(QStringLiteral("Down"), start);
        FAIL();
    } catch (const ERuntimeError& e) {
        EXPECT_EQ(Str(e.ClassName()), "EStackOverflow");
        EXPECT_EQ(Str(e.Message()), "Stack overflow");
    }
    // Safe catches the overflow by its class and returns the message. The call comes after one
    // overflow has already unwound, so it also shows that the depth count was restored.
    EXPECT_EQ(Str(script.Call(QStringLiteral("Safe"))->ToString()), "Stack overflow");
    // Recursion well below the limit works.
    script.Compile(QStringLiteral(
        "function Sum(n: Integer): Integer;\nbegin\n  if n = 0 then Result := 0 else Result := n + Sum(n - 1);\nend;"));
    // Sum recurses 200 levels and returns 200 * 201 / 2 = 20100, which keeps the limit from being
    // set so low that ordinary recursion fails.
    Value n[] = {Value(200)};
    EXPECT_EQ(script.Call(QStringLiteral("Sum"), n)->ToInt(), 20100);
}

// A watch that asks for a stop at its third question, and counts what it was told.
struct CountingWatch : RunWatch {
    int started = 0, asked = 0, ended = 0;
    void Started() override { ++started; }
    // Once it has said yes it goes on saying yes, and each question raises the count. A count of
    // exactly 3 after the run therefore means that the engine did not ask again while it unwound.
    bool StopRequested() override { return ++asked >= 3; }
    void Ended() override { ++ended; }
};

// Scripts that never end on their own: every one stops when the watch asks, none can catch the stop,
// and the instance runs again afterwards.
TEST(scriptRuntime, AWatchStopsRunsThatNeverEndAndTheScriptCannotCatchIt) {
    // The bodies cover the ways a script might hold on to control: bare loops, a loop whose except
    // block would swallow the error and go round again, a finally block, and a routine that calls
    // itself inside an empty except and then once more. In that last one even a stack overflow is
    // swallowed, so the watch has to be asked during calls as well as in loops.
    const char* const bodies[] = {
        "while True do ;",
        "repeat Hits := Hits + 1; until False;",
        "for i := 1 to 2000000000 do Hits := i;",
        "while True do\n    try\n      while 1 = 1 do ;\n    except\n      Hits := Hits + 1;\n    end;",
        "try\n    while True do ;\n  finally\n    Hits := -1;\n  end;",
        "Again;",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        test::TestHost host;
        Interpreter script(&host.HostUnit());
        script.Compile(QStringLiteral("var Hits: Integer;\n"
                                      "procedure Again;\nbegin\n  try\n    Again;\n  except\n  end;\n  Again;\nend;\n"
                                      "procedure Run;\nvar i: Integer;\nbegin\n  %1\nend;\n"
                                      "function Done: Integer;\nbegin\n  Result := Hits + 1000;\nend;\n")
                           .arg(QString::fromUtf8(body)));
        // The watch is a local and is installed by address after the compile. It has to be removed
        // before it goes out of scope, at the end of each round.
        CountingWatch watch;
        SetRunWatch(&watch);
        try {
            script.Call(QStringLiteral("Run"));
            ADD_FAILURE() << "the run ended by itself";
        } catch (const EScriptStopped& e) {
            // The stop is a C++ type of its own, so the host can tell it from a script failure,
            // although its class name is EAbort.
            EXPECT_EQ(Str(e.ClassName()), "EAbort");
            EXPECT_GT(e.Pos().line, 0);
        }
        EXPECT_EQ(watch.asked, 3);
        EXPECT_EQ(watch.started, 1);
        EXPECT_EQ(watch.ended, 1);
        // The finally body would set Hits to -1, so a negative value here would mean that script
        // code ran after the stop.
        const int64_t hits = script.GetVariable(QStringLiteral("Hits")).ToInt();
        EXPECT_GE(hits, 0);  // no finally block ran
        // The next run starts afresh and ends as it should.
        watch.asked = -1000;
        // With asked at -1000 the watch needs 1003 more questions before it says stop, so this
        // short run is free to finish. Done returns Hits + 1000, which shows that the globals kept
        // their values through the stopped run.
        EXPECT_EQ(script.Call(QStringLiteral("Done"))->ToInt(), hits + 1000);
        EXPECT_EQ(watch.started, 2);
        SetRunWatch(nullptr);
    }
}

// A text that grows in a loop (doubled, or replaced into itself) stops at the longest text a script can
// make with EOutOfMemory, which the script may catch, long before it takes the machine's memory.
TEST(scriptRuntime, ATextThatKeepsGrowingStopsWithOutOfMemory) {
    // One body doubles the text. The other replaces each 'a' by ten, so lengths run 2, 11, 101,
    // 1001 and so on. Both build the new text in one large step, so the limit has to be applied to
    // the length of the result and not only to the text that is already there.
    const char* const bodies[] = {
        "s := 'x';\n  while True do s := s + s;",
        "s := 'ab';\n  while True do s := StringReplace(s, 'a', 'aaaaaaaaaa', [rfReplaceAll]);",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        test::TestHost host;
        Interpreter script(&host.HostUnit());
        script.Compile(QStringLiteral("function Run: string;\nvar s: string;\nbegin\n  try\n  %1\n  except\n"
                                      "    on E: EOutOfMemory do Result := E.ClassName + ' ' + IntToStr(Length(s));\n"
                                      "  end;\nend;\n")
                           .arg(QString::fromUtf8(body)));
        // The script returns the class name and the length of s, separated by a space. The failed
        // assignment did not happen, so s still has its last good value.
        const QStringList answer = script.Call(QStringLiteral("Run"))->ToString().split(QLatin1Char(' '));
        ASSERT_EQ(answer.size(), 2);
        EXPECT_EQ(Str(answer[0]), "EOutOfMemory");
        EXPECT_LE(answer[1].toLongLong(), kMaxTextLength);
        // The last length that fitted is at least about half the limit when doubling, and about a
        // tenth when each 'a' becomes ten. A twentieth leaves room for both while still showing
        // that the text was allowed to grow close to the limit.
        EXPECT_GT(answer[1].toLongLong(), kMaxTextLength / 20);
    }
}

// --- the instance protocol --------------------------------------------------------------------------

TEST(scriptInstance, GlobalsPersistBetweenCallsAndMissingRoutinesAnswerNothing) {
    test::TestHost host;
    Interpreter script(&host.HostUnit());
    script.Compile(QStringLiteral(
        "var\n  bUpdating: Boolean;\n  TOTAL: Double;\n  calls: Integer;\n"
        "function DataChange(s: string): Integer;\nbegin\n"
        "  if bUpdating then Exit;\n  bUpdating := True;\n  try\n    calls := calls + 1;\n"
        "    TOTAL := TOTAL + StrToFloat(s);\n  finally\n    bUpdating := False;\n  end;\n  Result := 0;\nend;\n"
        "procedure Nothing;\nbegin\nend;\n"));
    Value a[] = {Value(QStringLiteral("1,5"))};
    EXPECT_EQ(script.Call(QStringLiteral("DataChange"), a)->ToInt(), 0);
    EXPECT_EQ(script.Call(QStringLiteral("DATACHANGE"), a)->ToInt(), 0);
    // Two calls each add '1,5', read with a comma as the decimal separator, which makes 3.0. The
    // globals therefore live as long as the compiled program and not just for one call.
    EXPECT_DOUBLE_EQ(script.GetVariable(QStringLiteral("total")).ToFloat(), 3.0);
    EXPECT_EQ(script.GetVariable(QStringLiteral("Calls")).ToInt(), 2);
    EXPECT_FALSE(script.GetVariable(QStringLiteral("bUpdating")).ToBool());
    // The two kinds of nothing are kept apart: a missing routine gives an optional with no value,
    // while a procedure that ran gives an optional that holds an empty Value. A host can thus call
    // an optional handler and know whether it existed.
    EXPECT_FALSE(script.Call(QStringLiteral("Nope"), a).has_value());
    std::optional<Value> r = script.Call(QStringLiteral("Nothing"));
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->IsEmpty());
    EXPECT_TRUE(script.HasRoutine(QStringLiteral("nothing")));
    // Clear removes the program, after which the instance answers as if the routine had never been
    // there, without an error.
    script.Clear();
    EXPECT_FALSE(script.HasRoutine(QStringLiteral("nothing")));
    EXPECT_FALSE(script.Call(QStringLiteral("Nothing")).has_value());
}

TEST(scriptInstance, VariablesAndObjectsAddedByTheHost) {
    test::TestHost host;
    Interpreter script(&host.HostUnit());
    // The value is given as text but the declared type is Integer, so it has to act as the number
    // 7 in the script's sum.
    script.AddVariable(QStringLiteral("nLimit"), QStringLiteral("Integer"), Value(QStringLiteral("7")));
    ClassDef& cls = host.HostUnit().AddClass(QStringLiteral("TCounterTest"));
    struct Counter {
        int64_t n = 0;
    } counter;
    cls.AddProperty(
        QStringLiteral("N"), [](ScriptObject& o, std::span<const Value>) -> Value { return Value(o.As<Counter>()->n); },
        [](ScriptObject& o, std::span<const Value>, const Value& v) { o.As<Counter>()->n = v.ToInt(); });
    // The object only borrows the counter, which is a local of this test. The script works on the
    // C++ value itself, so the result can be read from it directly and nothing is freed by the
    // script side.
    script.AddObject(QStringLiteral("MyCounter"), Value(MakeBorrowedObject(&cls, &counter)));
    script.Compile(
        QStringLiteral("procedure Run;\nbegin\n  MYCOUNTER.n := mycounter.N + nlimit;\n  NLIMIT := 1;\nend;"));
    // The first run computes 0 + 7 = 7 and sets nLimit to 1; the second computes 7 + 1 = 8. The
    // script's write to a host variable is thus kept for the next call.
    script.Call(QStringLiteral("run"));
    script.Call(QStringLiteral("run"));
    EXPECT_EQ(counter.n, 8);
    EXPECT_EQ(script.GetVariable(QStringLiteral("nLimit")).ToInt(), 1);
}

// Keywords, types, variables, routines and library functions each appear in more than one
// spelling. AddOne is also called without parentheses and ends without a semicolon before END,
// both of which Pascal allows.
TEST(scriptInstance, CaseInsensitiveThroughout) {
    test::TestHost host;
    EXPECT_EQ(Str(host.Run(QStringLiteral(
                  "VAR Total: INTEGER;\nPROCEDURE AddOne; BEGIN total := TOTAL + 1 END;\n"
                  "BeGiN addone; ADDONE; writeln(inttostr(ToTaL)); IF TRUE AND NOT false THEN WriteLn('ok') END."))),
              "2\nok\n");
}

// --- parameters ---------------------------------------------------------------------------------------

TEST(scriptCalls, DefaultsVarParametersAndResult) {
    // In 'Tabla=FACTURAS' Pos gives 6, so the parts are characters 1 to 5 and everything from 7;
    // asking Copy for 100 characters simply stops at the end. Twice changes its argument, so the
    // first call turns 3 into 6 and the second 6 into 12. The sum is 6 + 12 = 18, with n left at
    // 12.
    test::TestHost host;
    EXPECT_EQ(Str(host.Run(QStringLiteral(
                  "procedure Split(const s: string; var a, b: string; sep: string = '=');\n"
                  "var p: Integer;\nbegin\n  p := Pos(sep, s);\n  a := Copy(s, 1, p - 1);\n  b := Copy(s, p + 1, "
                  "100);\nend;\n"
                  "function Twice(var n: Integer): Integer;\nbegin\n  n := n * 2;\n  Result := n;\nend;\n"
                  "var k, v: string; n, m: Integer;\n"
                  "begin\n  Split('Tabla=FACTURAS', k, v);\n  WriteLn(k + '|' + v);\n"
                  "  Split('a:b', k, v, ':');\n  WriteLn(k + '|' + v);\n"
                  "  n := 3;\n  m := Twice(n) + Twice(n);\n  WriteLn(IntToStr(n) + ' ' + IntToStr(m));\nend."))),
              "Tabla|FACTURAS\na|b\n12 18\n");
}

TEST(scriptCalls, HostFunctionByDeclarationWithDefaultsAndVarParameter) {
    test::TestHost host;
    std::vector<std::pair<double, int64_t>> seen;
    // The heading is ordinary Pascal text, and the parameter types and defaults are taken from it.
    // The handler can use the raw readers, which do not convert, because the arguments have been
    // converted to the declared types before it is called.
    host.HostUnit().AddFunction(QStringLiteral("function vxRound(dValue: double; nDigits: integer = 2): double"),
                                [&](CallContext& c) -> Value {
                                    seen.emplace_back(c.Arg(0).RawFloat(), c.Arg(1).RawInt());
                                    double f = std::pow(10.0, static_cast<double>(c.Arg(1).RawInt()));
                                    double x = c.Arg(0).RawFloat() * f;
                                    // Rounds halves away from zero by working on the absolute
                                    // value: 1.25 with one digit becomes 12.5, then floor(13.0) =
                                    // 13, then 1.3. A plain floor(x + 0.5) would take -12.5 to -12
                                    // and treat the two signs differently.
                                    return Value((x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5)) / f);
                                });
    host.HostUnit().AddFunction(
        QStringLiteral("procedure Fill(var s: string; n : integer = 3)"), [](CallContext& c) -> Value {
            // Arg(0) is declared as var, so assigning to it changes the caller's variable. The
            // first call passes no count and gets the default of three characters.
            c.Arg(0) = Value(QString(static_cast<qsizetype>(c.Arg(1).RawInt()), QLatin1Char('#')));
            return Value();
        });
    EXPECT_EQ(
        Str(host.Run(QStringLiteral(
            "var s: string;\nbegin\n  WriteLn(FloatToStr(vxRound(2.345)) + ' ' + FloatToStr(VXROUND('1,25', 1)));\n"
            "  Fill(s);\n  WriteLn(s);\n  Fill(s, 1);\n  WriteLn(s);\nend."))),
        "2,35 1,3\n###\n#\n");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].second, 2);           // the default reached the handler
    EXPECT_DOUBLE_EQ(seen[1].first, 1.25);  // a text argument was converted to the declared double
}

// --- classes, properties, events -------------------------------------------------------------------

struct FakeForm {
    QString caption;
    QStringList items{QStringLiteral("a"), QStringLiteral("b")};
    int closes = 0;
};

// Registers a form class with all its members, and a descendant that adds nothing, so tests can
// check that members are found through the ancestor. It returns the definition of the descendant,
// not of the base.
ClassDef& RegisterFakeForm(Unit& unit) {
    ClassDef& base = unit.AddClass(QStringLiteral("TFakeForm"), QStringLiteral("TComponent"));
    base.AddProperty(
        QStringLiteral("Caption"),
        [](ScriptObject& o, std::span<const Value>) -> Value { return Value(o.As<FakeForm>()->caption); },
        [](ScriptObject& o, std::span<const Value>, const Value& v) { o.As<FakeForm>()->caption = v.ToString(); });
    // The property takes one index, and the closing true makes it the default property, so that
    // f[0] in a script means f.Items[0].
    base.AddIndexedProperty(
        QStringLiteral("Items"), 1,
        [](ScriptObject& o, std::span<const Value> i) -> Value {
            // The value() function of QStringList answers an empty string for an index outside the
            // list, so reading past the end raises nothing here.
            return Value(o.As<FakeForm>()->items.value(i[0].ToInt()));
        },
        [](ScriptObject& o, std::span<const Value> i, const Value& v) {
            o.As<FakeForm>()->items[i[0].ToInt()] = v.ToString();
        },
        true);
    base.AddMethod(QStringLiteral("function Join(const sep: string = ','): string"), [](CallContext& c) -> Value {
        return Value(c.self->As<FakeForm>()->items.join(c.Arg(0).RawString()));
    });
    base.AddEvent(QStringLiteral("OnCloseQuery"));
    // Create belongs to the class and not to an object, so it has no self. c.cls is the class
    // named in the call: TFakePicker.Create reaches this inherited handler with TFakePicker, and
    // that name goes into the caption. The new form is owned by the script object that is
    // returned.
    base.AddClassMethod(QStringLiteral("function Create(AOwner: TComponent): TObject"), [](CallContext& c) -> Value {
        auto f = std::make_unique<FakeForm>();
        f->caption = c.cls->Name();
        return Value(MakeOwnedObject(c.cls, std::move(f)));
    });
    return unit.AddClass(QStringLiteral("TFakePicker"), QStringLiteral("TFakeForm"));
}

TEST(scriptClasses, DescendantsPropertiesIndexedDefaultAndMethods) {
    // The variable is declared as TFakeForm but holds a TFakePicker, so ClassName shows the real
    // class. Writing f[0] changes the same list that Items reads: the items become 'x' and 'xy',
    // which Join puts together with its default comma or with the separator given.
    test::TestHost host;
    RegisterFakeForm(host.HostUnit());
    EXPECT_EQ(
        Str(host.Run(QStringLiteral(
            "var f: TFakeForm;\nbegin\n  f := TFakePicker.Create(nil);\n  WriteLn(f.Caption + ' ' + f.ClassName);\n"
            "  f.Caption := 'Elegir';\n  f[0] := 'x';\n  f.Items[1] := f.Items[0] + 'y';\n"
            "  WriteLn(f.Caption + ' ' + f.Join + ' ' + f.Join('-') + ' ' + f.Join(';'));\n"
            "  WriteLn(TFakeForm(f).Caption);\n  f.Free;\nend."))),
        "TFakePicker TFakePicker\nElegir x,xy x-xy x;xy\nElegir\n");
}

// A handler that only reads gets a literal or variable of its parameter's kind where it is stored;
// anything else still arrives converted to the declared kind.
TEST(scriptClasses, ReadOnlyMethodsGetTheirArgumentsOfTheDeclaredKind) {
    test::TestHost host;
    ClassDef& cls = host.HostUnit().AddClass(QStringLiteral("TReaderTest"));
    cls.AddMethod(
        QStringLiteral("function Echo(const S: string): string"),
        [](CallContext& c) -> Value { return Value(QLatin1Char('[') + c.Arg(0).RawString() + QLatin1Char(']')); },
        HostCall::ReadsOnly);
    cls.AddMethod(
        QStringLiteral("function Half(X: Double): Double"),
        [](CallContext& c) -> Value { return Value(c.Arg(0).RawFloat() / 2); }, HostCall::ReadsOnly);
    cls.AddMethod(
        QStringLiteral("function Next(N: Integer): Int64"),
        [](CallContext& c) -> Value { return Value(c.Arg(0).RawInt() + 1); }, HostCall::ReadsOnly);
    // A borrowed object needs an address to point to, but these handlers never look at it, so any
    // local will do.
    int native = 0;
    Interpreter script(&host.HostUnit());
    script.AddObject(QStringLiteral("R"), Value(MakeBorrowedObject(&cls, &native)));
    script.Compile(QStringLiteral(R"(
const K = 'k';
var g: string = 'g';
procedure Run;
var s: string; x: Double; v: Variant; i: Int64;
begin
  s := 's'; x := 1.5; v := 7; i := 4294967295;
  WriteLn(R.Echo('a') + R.Echo(s) + R.Echo(g) + R.Echo(K) + R.Echo(5) + R.Echo(x) + R.Echo(v) + R.Echo(s + 't'));
  WriteLn(FloatToStr(R.Half(3)) + ' ' + FloatToStr(R.Half(x)) + ' ' + FloatToStr(R.Half(v)));
  WriteLn(IntToStr(R.Next(i)) + ' ' + IntToStr(R.Next(4)));
  WriteLn(s + g);
end;
)"));
    script.Call(QStringLiteral("Run"));
    // 4294967295 does not fit the declared Integer and wraps to -1, so Next answers 0. The numbers
    // 5, 1.5 and 7 reach Echo as text, and the integer 3 reaches Half as a double. The final s + g
    // shows that the variables are unchanged after being passed without a copy for the handler.
    EXPECT_EQ(Str(host.Output), "[a][s][g][k][5][1,5][7][st]\n1,5 0,75 3,5\n0 5\nsg\n");
}

// A method that lends its answer: a property read at once from a variable's object takes the lent
// object; anything else (a method of the answer, an argument that is an expression, an object that is
// itself an answer, nothing lent) goes through the handler, with the same answers.
TEST(scriptClasses, LentAnswersReadByProperties) {
    test::TestHost host;
    ClassDef& item = host.HostUnit().AddClass(QStringLiteral("TItemTest"));
    item.AddProperty(QStringLiteral("Name"),
                     [](ScriptObject& o, std::span<const Value>) -> Value { return Value(*o.As<QString>()); });
    item.AddMethod(QStringLiteral("function Shout: string"),
                   [](CallContext& c) -> Value { return Value(c.self->As<QString>()->toUpper()); });
    // The map keeps a reference to each item for the whole test. The lending handler returns a
    // bare pointer, which holds nothing alive, so something else has to own the object while it is
    // on loan.
    std::map<QString, ObjectRef> items;
    for (const char* name : {"a", "b", "bb", "none"})
        items[QString::fromLatin1(name)] = MakeOwnedObject(&item, std::make_unique<QString>(QString::fromLatin1(name)));
    int handled = 0, lent = 0;
    ClassDef& lender = host.HostUnit().AddClass(QStringLiteral("TLenderTest"));
    // The method has two handlers for the same question. The first returns a value that owns a
    // reference; the second returns a plain pointer and may answer null for "nothing to lend", in
    // which case the first one is asked. Both have to name the same object, because the engine
    // chooses between them by the form of the expression.
    lender.AddLendingMethod(
        QStringLiteral("function Item(const Name: string): TItemTest"),
        [&](CallContext& c) -> Value {
            ++handled;
            return Value(items.at(c.Arg(0).RawString()));
        },
        [&](CallContext& c) -> ScriptObject* {
            ++lent;
            return c.Arg(0).RawString() == QLatin1String("none") ? nullptr : items.at(c.Arg(0).RawString()).get();
        });
    int native = 0;
    ObjectRef l = MakeBorrowedObject(&lender, &native);
    // Gives the script the same lender as the result of a call, which is how the test gets an
    // object expression that is not a variable.
    host.HostUnit().AddFunction(QStringLiteral("function GetLender: TLenderTest"),
                                [l](CallContext&) -> Value { return Value(l); });
    Interpreter script(&host.HostUnit());
    script.AddObject(QStringLiteral("L"), Value(l));
    script.Compile(QStringLiteral(R"(
procedure Run;
var s: string; x: TItemTest;
begin
  s := 'b';
  WriteLn(L.Item('a').Name + L.Item(s).Name + L.Item('none').Name);
  WriteLn(L.Item('a').Shout + L.Item(s + 'b').Name + GetLender.Item('b').Name);
  x := L.Item('a');
  WriteLn(BoolToStr(x = L.Item('a'), True) + ' ' + x.Name);
end;
)"));
    try {
        script.Call(QStringLiteral("Run"));
    } catch (const ERuntimeError& e) {
        ADD_FAILURE() << Str(e.FullText());
    }
    // The item 'none' still prints its name although nothing was lent for it, so the fallback
    // works. The comparison x = L.Item('a') is True because both answers are references to the one
    // object in the map.
    EXPECT_EQ(Str(host.Output), "abnone\nAbbb\nTrue a\n");
    EXPECT_EQ(lent, 4);     // a, s, none (which lends nothing) and a for Shout (the lent object, held)
    EXPECT_EQ(handled, 5);  // none, s + 'b', GetLender's, and both for x (answers not read by a property)
}

TEST(scriptClasses, IsAndAs) {
    // An object counts as its own class and its ancestors, nil is an instance of nothing, and a
    // failed 'as' raises an error that names both the real and the requested class. It raises
    // before the assignment to Caption, so no property of the wrong class is touched.
    test::TestHost host;
    RegisterFakeForm(host.HostUnit());
    EXPECT_EQ(Str(host.Run(QStringLiteral(
                  "var o: TObject; s: TStringList;\nbegin\n  o := TFakePicker.Create(nil);\n"
                  "  if o is TFakeForm then WriteLn('form');\n  if not (o is TStringList) then WriteLn('not list');\n"
                  "  WriteLn((o as TFakeForm).Caption);\n  o := nil;\n  if not (o is TObject) then WriteLn('nil is "
                  "nothing');\n"
                  "  s := TStringList.Create;\n  try\n    (s as TFakeForm).Caption := 'x';\n  except\n"
                  "    on E: EInvalidCast do WriteLn(E.Message);\n  end;\nend."))),
              "form\nnot list\nTFakePicker\nnil is nothing\nInvalid class typecast: TStringList is not TFakeForm\n");
}

// The same o.Items[i] read in a loop over objects of two classes, then on a class without it, a
// freed object and nil: each read goes to its own object, and the last three are errors, not stale
// lookups.
TEST(scriptClasses, IndexedPropertyReadFollowsTheObjectInTheVariable) {
    // In the loop one source expression meets a TFakeForm for i = 0 and 2 and a TFakePicker for 1
    // and 3, so a lookup remembered from the previous pass must be checked against the present
    // object. In the freed case it is b that is freed while o names the same object, so the freed
    // state has to belong to the object and not to the variable.
    test::TestHost host;
    RegisterFakeForm(host.HostUnit());
    EXPECT_EQ(Str(host.Run(QStringLiteral(
                  "var o: TObject; a, b: TFakeForm; s: TStringList; i: Integer;\nbegin\n"
                  "  a := TFakeForm.Create(nil); a.Items[0] := 'a0';\n"
                  "  b := TFakePicker.Create(nil); b.Items[0] := 'b0';\n"
                  "  s := TStringList.Create; s.Add('s0');\n"
                  "  for i := 0 to 3 do begin\n"
                  "    if i mod 2 = 0 then o := a else o := b;\n"
                  "    WriteLn(o.Items[0]);\n"
                  "  end;\n"
                  "  o := s;\n"
                  "  try WriteLn(o.Items[0]); except on E: Exception do WriteLn(E.Message); end;\n"
                  "  o := b;\n  b.Free;\n"
                  "  try WriteLn(o.Items[0]); except on E: Exception do WriteLn(E.ClassName + ': ' + E.Message); end;\n"
                  "  o := nil;\n"
                  "  try WriteLn(o.Items[0]); except on E: Exception do WriteLn(E.ClassName + ': ' + E.Message); end;\n"
                  "end."))),
              "a0\nb0\na0\nb0\nUnknown member 'Items' of class TStringList\n"
              "EAccessViolation: Access to a freed object ('Items')\n"
              "EAccessViolation: Access to a nil object ('Items')\n");
}

// A right operand that changes the variable on the left sees the left operand as it was: the left
// one is taken first.
TEST(scriptLanguage, LeftOperandIsTakenBeforeTheRightOneRuns) {
    // BumpG sets g to 101 and returns 1, so 1 + 1 gives 2; reading g late would give 102. In the
    // same way f becomes 20 during the call, yet 2 - 0.5 gives 1.5.
    test::TestHost host;
    EXPECT_EQ(Str(host.Run(QStringLiteral("var g: Integer; f: Double;\n"
                                          "function BumpG: Integer; begin g := g + 100; Result := 1; end;\n"
                                          "function BumpF: Double; begin f := f * 10; Result := 0.5; end;\n"
                                          "begin\n  g := 1; g := g + BumpG; WriteLn(g);\n"
                                          "  f := 2; f := f - BumpF; WriteLn(FloatToStr(f));\n"
                                          "  g := 1; if g < BumpG then WriteLn('less') else WriteLn('not less');\n"
                                          "end."))),
              "2\n1,5\nnot less\n");
}

TEST(scriptClasses, ObjectParameterIsCheckedAgainstItsClass) {
    test::TestHost host;
    RegisterFakeForm(host.HostUnit());
    try {
        host.Run(
            QStringLiteral("procedure P(f: TFakeForm); begin end;\nvar s: TStringList;\nbegin\n  s := "
                           "TStringList.Create;\n  P(s);\nend."));
        FAIL();
    } catch (const ERuntimeError& e) {
        EXPECT_NE(e.Message().indexOf(QStringLiteral("Incompatible types")), -1) << Str(e.FullText());
        EXPECT_EQ(e.Pos().line, 5);
    }
}

TEST(scriptClasses, EventHandlerGetsSenderAndWritesCanClose) {
    test::TestHost host;
    RegisterFakeForm(host.HostUnit());
    Interpreter script(&host.HostUnit());
    script.Compile(
        QStringLiteral("var picked: string; pForm: TFakeForm;\n"
                       "procedure PickerCloseQuery(Sender: TObject; var CanClose: Boolean);\nbegin\n"
                       "  picked := TFakeForm(Sender).Caption;\n  CanClose := picked = 'OK';\nend;\n"
                       "procedure Open;\nbegin\n  pForm := TFakeForm.Create(nil);\n  pForm.OnCloseQuery := "
                       "PickerCloseQuery;\nend;\n"));
    script.Call(QStringLiteral("Open"));
    Value form = script.GetVariable(QStringLiteral("pForm"));
    ScriptObject* o = form.ToObject();
    ASSERT_NE(o, nullptr);
    // The assignment in the script stored a callable on the object under the event's name, which
    // is found here in lower case. The host holds it by shared pointer, so the callable itself
    // outlives the later recompile.
    std::shared_ptr<Callable> handler = o->Event(QStringLiteral("onclosequery"));
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(Str(handler->Name()), "PickerCloseQuery");
    o->As<FakeForm>()->caption = QStringLiteral("OK");
    // CanClose is a var parameter, so the handler writes its answer into args[1]. Each call starts
    // with the opposite of the expected answer, false before 'OK' and true before 'Cancel', so a
    // handler that did nothing would be noticed.
    Value args[] = {form, Value(false)};
    handler->Call(args);
    EXPECT_TRUE(args[1].ToBool());
    o->As<FakeForm>()->caption = QStringLiteral("Cancel");
    args[1] = Value(true);
    handler->Call(args);
    EXPECT_FALSE(args[1].ToBool());
    EXPECT_EQ(Str(script.GetVariable(QStringLiteral("picked")).ToString()), "Cancel");
    // After the script is replaced the handler refuses to run instead of touching freed code.
    script.Compile(QStringLiteral("begin end."));
    EXPECT_THROW(handler->Call(args), ERuntimeError);
}

// A handle lets a host keep a routine and call it without giving its name each time. Defaults
// still apply, so 1 + 5 gives 6, and a name that does not exist gives a null handle instead of an
// error.
TEST(scriptClasses, HandleOnARoutineByName) {
    test::TestHost host;
    Interpreter script(&host.HostUnit());
    script.Compile(QStringLiteral("function Sum(a: Integer; b: Integer = 5): Integer; begin Result := a + b; end;"));
    auto h = script.RoutineHandle(QStringLiteral("sum"));
    ASSERT_NE(h, nullptr);
    Value args[] = {Value(1)};
    EXPECT_EQ(h->Call(args).ToInt(), 6);
    EXPECT_EQ(script.RoutineHandle(QStringLiteral("none")), nullptr);
}

// --- language details not covered by the Free Pascal programs --------------------------------------

// Free Pascal's Char is a byte; ours is a UTF-16 unit, so Inc and Dec wrap at 16 bits, as Succ and Pred do.
TEST(scriptLanguage, IncAndDecOfACharWrapAtSixteenBits) {
    // #255 goes on to 256 and only #65535 wraps to 0; going down, 0 becomes 65535, and 1 less 2
    // does too. 'n' is 110, and adding 131 gives 241, the letter whose UTF-8 bytes appear in the
    // expected text. A Variant follows its content: 'a' steps to 'b', while '12' is taken as a
    // number and becomes 13, printed as 14 after + 1.
    test::TestHost host;
    EXPECT_EQ(
        Str(host.Run(QStringLiteral("var c: Char; v: Variant;\nbegin\n"
                                    "  c := #255; Inc(c); WriteLn(IntToStr(Ord(c)));\n"
                                    "  c := #65535; Inc(c); WriteLn(IntToStr(Ord(c)));\n"
                                    "  c := #0; Dec(c); WriteLn(IntToStr(Ord(c)));\n"
                                    "  c := #1; Dec(c, 2); WriteLn(IntToStr(Ord(c)) + ' ' + IntToStr(Ord(Succ(c))));\n"
                                    "  c := 'n'; Inc(c, 131); WriteLn(c);\n"
                                    "  v := 'a'; Inc(v); WriteLn(v);\n"
                                    "  v := '12'; Inc(v); WriteLn(IntToStr(v + 1));\nend."))),
        "256\n0\n65535\n65535 0\n\xc3\xb1\nb\n14\n");
}

TEST(scriptLanguage, CaseOnStringsSetsAndVariants) {
    // The sum packs three results into one number: 1 for 'uno', 2 * 10 for 'two' and 0 * 100 for
    // the else branch make 21. With Variants the operands decide what + means: '12' + 1 adds to
    // 13, while 'a' + 'b' joins. Null and Unassigned are different states, and VarToStr turns Null
    // into an empty text.
    test::TestHost host;
    EXPECT_EQ(Str(host.Run(QStringLiteral(
                  "function Code(const s: string): Integer;\nbegin\n  case s of\n    'uno': Result := 1;\n"
                  "    'dos', 'two': Result := 2;\n  else Result := 0;\n  end;\nend;\n"
                  "var v: Variant;\nbegin\n  WriteLn(IntToStr(Code('uno') + Code('two') * 10 + Code('x') * 100));\n"
                  "  if 'b' in ['a'..'c'] then WriteLn('in');\n  if not (5 in [1, 2, 3]) then WriteLn('not in');\n"
                  "  v := Null;\n  if VarIsNull(v) then WriteLn('null');\n  WriteLn(VarToStr(v) + '|');\n"
                  "  v := '12';\n  v := v + 1;\n  WriteLn(IntToStr(v));\n  v := 'a';\n  v := v + 'b';\n  WriteLn(v);\n"
                  "  v := Unassigned;\n  if VarIsEmpty(v) then WriteLn('empty');\nend."))),
              "21\nin\nnot in\nnull\n|\n13\nab\nempty\n");
}

// The heading in the interface part and the full routine in the implementation part are one
// routine, not a duplicate. The initialization block takes the place of the main program and calls
// it, giving 21 * 2 = 42.
TEST(scriptLanguage, UnitTextWithInterfaceAndImplementation) {
    test::TestHost host;
    EXPECT_EQ(Str(host.Run(QStringLiteral(
                  "unit Helpers;\ninterface\nuses SysUtils;\nfunction Twice(n: Integer): Integer;\n"
                  "implementation\nfunction Twice(n: Integer): Integer;\nbegin\n  Result := n * 2;\nend;\n"
                  "initialization\n  WriteLn(IntToStr(Twice(21)));\nend."))),
              "42\n");
}

TEST(scriptLanguage, StandardLibraryHasNoFileProcessOrNetworkAccess) {
    // A sample of the names such a library would use; none may resolve.
    const char* names[] = {"AssignFile", "Rewrite",      "FileCreate",  "DeleteFile", "TFileStream",
                           "TIniFile",   "ShellExecute", "WinExec",     "TProcess",   "ExecuteProcess",
                           "TIdHTTP",    "TSocket",      "LoadLibrary", "RenameFile", "CreateDir"};
    for (const char* n : names) {
        // Entries are looked up by their lower-case names, so the sample is lowered before the
        // search. Both functions and classes are checked, since a name could come in as either.
        QString lower = QString::fromLatin1(n).toLower();
        EXPECT_EQ(GlobalUnit().FindFunction(lower), nullptr) << n;
        EXPECT_EQ(GlobalUnit().FindClass(lower), nullptr) << n;
    }
}

}  // namespace

namespace {

TEST(scriptCompiler, NamesAreBoundOnceToSlotsRoutinesAndHostEntries) {
    test::TestHost host;
    Interpreter script(&host.HostUnit());
    // The object is nil, but its name still has to be bound: the listing shows Doc as a cell, so
    // the compiler binds to the place that holds the value and not to the value.
    script.AddObject(QStringLiteral("Doc"), Value(nullptr));
    script.Compile(QStringLiteral(
        "var total: Double;\n"
        "function F(var a: Integer; b: Integer): Integer;\nvar c: Integer;\nbegin\n"
        "  c := a + b;\n  Result := c + Length('x') + MaxInt;\nend;\n"
        "var n: Integer;\n"
        "begin\n  n := 1;\n  total := F(n, 2) + Integer(Doc = nil);\n  if TStringList = nil then Exit;\nend."));
    // Each entry gives the position, the name and what it was bound to. In F slot 0 is the result,
    // then come a, b and c, which makes a frame of 4; a is a ref because it is a var parameter.
    // Globals are numbered in the order they are declared, so total is 0 and n is 1, even though F
    // stands between them.
    EXPECT_EQ(Str(script.BindingListing()),
              "F (frame 4)\n"
              "5:3 c -> local 3\n5:8 a -> ref 1\n5:12 b -> local 2\n"
              "6:3 Result -> local 0\n6:13 c -> local 3\n6:17 Length() -> host\n6:31 MaxInt -> const\n"
              "main\n"
              "10:3 n -> global 1\n11:3 total -> global 0\n11:12 F() -> routine\n11:14 n -> global 1\n"
              "11:22 Integer() -> cast\n11:30 Doc -> cell\n12:6 TStringList -> class\n");
}

}  // namespace

namespace {

// Damaged texts: compiling them either works or raises ECompileError, never anything else.
TEST(scriptParser, MutatedProgramsFailCleanly) {
    QDir dir(QStringLiteral(VX_SOURCE_DIR "/tests/platform/script/pascal"));
    QStringList sources;
    // Sorted by name because the random numbers choose a source by its index. In another order the
    // same seed would make different programs, and a failure could not be repeated on another
    // machine.
    for (const QString& f : dir.entryList({QStringLiteral("*.pas")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        sources.append(QString::fromUtf8(file.readAll()));
    }
    ASSERT_FALSE(sources.isEmpty());
    test::TestHost host;
    uint32_t seed = 12345;
    // A small generator with a fixed seed, so every run damages the texts in the same way. The
    // unsigned arithmetic wraps by definition, and the shift drops the low bits, which repeat
    // quickly in this kind of generator. n must not be zero, as it is used as a divisor.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    // Fragments that open or close something, or begin a token that needs more, so that one
    // insertion can change how the rest of the text is read.
    const QString pieces[] = {
        QStringLiteral("begin"), QStringLiteral("end"), QStringLiteral("("),  QStringLiteral(")"),
        QStringLiteral("'"),     QStringLiteral("{"),   QStringLiteral(";"),  QStringLiteral(":="),
        QStringLiteral("["),     QStringLiteral("#"),   QStringLiteral("$"),  QStringLiteral("(*"),
        QStringLiteral("."),     QStringLiteral("var"), QStringLiteral("1e"), QStringLiteral("try")};
    int compiled = 0, rejected = 0;
    for (int round = 0; round < 600; ++round) {
        QString text = sources[static_cast<qsizetype>(next(static_cast<uint32_t>(sources.size())))];
        // Three small changes leave the text mostly intact, so the damage is met deep inside the
        // parser and not just at the first line. A removal takes at most 19 characters and stops
        // at the end of the text.
        for (int k = 0; k < 3; ++k) {
            qsizetype at = static_cast<qsizetype>(next(static_cast<uint32_t>(text.size())));
            if (next(2) == 0) {
                text.remove(at, static_cast<qsizetype>(next(20)));
            } else {
                text.insert(at, pieces[next(std::size(pieces))]);
            }
        }
        Interpreter script(&host.HostUnit());
        try {
            script.Compile(text);
            ++compiled;
        } catch (const ECompileError& e) {
            // Only ECompileError is caught. Any other exception leaves the loop and fails the
            // test, and so does an error without a position.
            ++rejected;
            EXPECT_GT(e.Pos().line, 0) << Str(e.FullText());
        }
    }
    // At least one rejection shows that the damage had an effect, and the sum shows that every
    // round ended in one of the two permitted ways.
    EXPECT_GT(rejected, 0);
    EXPECT_EQ(compiled + rejected, 600);
}

}  // namespace

namespace {

// The declarations the program registers for its host functions must all be accepted as written.
TEST(scriptRegistry, ProgramHostDeclarationsParseWithTheirDefaults) {
    const char* declarations[] = {
        "function vxRound(dValue: double; nDigits: integer = 2): double",
        "function vxReplace(s, t, r: string): string",
        "function vxLocalize(sValue: string; sLang: string = ''): string",
        "function vxMsg(sValue: string; nType, nButtons: integer): integer",
        "function vxAlert(c, t: string; nImg: integer = 0): string",
        "function vxGetNextDataBaseId(sTable, sField, sContains: string): string",
        "function vxFindComponent(sObject: TComponent; sComponent: string): TComponent",
        "function vxFileExists(sValue: string): boolean",
        "function vxGetCurrentValue(sFormList: TForm; sField: string): string",
        "function vxGetXMLData(pDS: TDataSet; sXML: string): string",
        "function vxSignXMLFile(sFileIn, sFileOut: string): string",
        "function vxGetPlainText(sIn: string): string",
        "function vxSendMail(sTo, sFiles, sSubject, sBody: string; bDialog : boolean = true): integer",
        "function vxRemoveSpanishChars(s: string): string",
        "function vxSEPAIBAN(sCCC, sPais: string): string",
        "function vxSEPABIC(sNIF, sPais, sSufijo: string): string",
        "function vxExtFunction(sFunction, sParams: string): string",
        "function vxFillVars(pDS: TDataSet; sText: string): string",
        "function vxGetInetURL(sURL, sFile, sEncoding: string): string",
        "function vxCmdExec(sFile, sParams, sDir: string; nShow: integer; sMode: string = ''): integer",
        "function vxGetImageCanvas(pIMG: TImage): TCanvas",
        "function vxGetActiveForm(): TForm",
    };
    // A unit of the test's own on top of the global one, so these functions do not stay registered
    // in the process for other tests.
    Unit unit(&GlobalUnit());
    for (const char* d : declarations) {
        const FunctionDef& f = unit.AddFunction(QString::fromLatin1(d), [](CallContext&) -> Value { return Value(); });
        EXPECT_TRUE(f.isFunction) << d;
    }
    const FunctionDef* mail = unit.FindFunction(QStringLiteral("vxsendmail"));
    ASSERT_NE(mail, nullptr);
    // A group such as "sTo, sFiles, sSubject, sBody: string" counts as four separate parameters,
    // which with bDialog makes five. Only bDialog has a default, so four are required.
    ASSERT_EQ(mail->params.size(), 5u);
    EXPECT_EQ(mail->RequiredCount(), 4);
    EXPECT_TRUE(mail->params[4].defaultValue.RawBool());
    EXPECT_EQ(mail->params[4].type.base, BaseType::Boolean);
    const FunctionDef* cmd = unit.FindFunction(QStringLiteral("vxcmdexec"));
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->params[3].type.base, BaseType::Int32);
    EXPECT_TRUE(cmd->params[4].hasDefault);
    // Empty parentheses in a heading mean the same as none: no parameters.
    EXPECT_EQ(unit.FindFunction(QStringLiteral("vxgetactiveform"))->params.size(), 0u);
    // A faulty heading is refused at registration, with the same error type as a faulty script.
    // The first has '=' without a value, and the second puts a required parameter after one with a
    // default, which no call could leave out.
    EXPECT_THROW(unit.AddFunction(QStringLiteral("function Bad(a: integer = ): integer"), {}), ECompileError);
    EXPECT_THROW(unit.AddFunction(QStringLiteral("function Bad(a: integer = 1; b: integer): integer"), {}),
                 ECompileError);
}

}  // namespace

// A chain of operators, member accesses or indexes is read in a loop but makes a tree as deep as the chain,
// which compiling and running walk by recursion: 30,000 "+1" took the whole native stack (a crash). A chain
// longer than the engine takes is a compile error with its position; one within it compiles and runs.
// levels parentheses one inside another, each holding a chain of links "+ 1".
QString Nested(int levels, int links) {
    QString e = QStringLiteral("1");
    for (int i = 0; i < levels; ++i) {
        // Each pass wraps the earlier text as the last operand of a new chain. With two links, one
        // level gives "(1 + 1 + 1 + 1)", and a second level puts that whole group at the end of
        // another such chain.
        e = QStringLiteral("(1") + QStringLiteral(" + 1").repeated(links) + QStringLiteral(" + ") + e +
            QLatin1Char(')');
    }
    return e;
}

TEST(scriptCompile, LongChainsAreRefusedInsteadOfExhaustingTheStack) {
    // Builds a program that adds n ones to a first 1 and prints n + 1, so the accepted case below
    // also proves that a long chain is calculated correctly and not only compiled.
    auto plus = [](int n) {
        return QStringLiteral("var x: Integer;\nbegin\n  x := 1") + QStringLiteral("+1").repeated(n) +
               QStringLiteral(";\n  WriteLn(x);\nend.");
    };
    test::TestHost host;
    EXPECT_EQ(Str(host.Run(plus(kMaxExpressionLinks - 1))), std::to_string(kMaxExpressionLinks) + "\n");
    // Each text reaches the limit by another route: addition, text joining, comparison, indexing
    // and member access. The last has 60 levels of parentheses with 41 links each, 2460 in all, so
    // the links have to be counted through the parentheses and not for each chain alone.
    const QString refused[] = {
        plus(kMaxExpressionLinks + 1),
        plus(100000),
        QStringLiteral("var x: string;\nbegin\n  x := 'a'") + QStringLiteral(" + 'a'").repeated(50000) +
            QStringLiteral(";\nend."),
        QStringLiteral("var b: Boolean;\nbegin\n  b := 1") + QStringLiteral(" = 1").repeated(50000) +
            QStringLiteral(";\nend."),
        QStringLiteral("var s: string;\nbegin\n  s := 'abc';\n  WriteLn(s") + QStringLiteral("[1]").repeated(50000) +
            QStringLiteral(");\nend."),
        QStringLiteral("var s: TStringList;\nbegin\n  s := TStringList.Create;\n  s") +
            QStringLiteral(".Text").repeated(50000) + QStringLiteral(" := '';\nend."),
        QStringLiteral("var x: Integer;\nbegin\n  x := ") + Nested(60, 40) + QStringLiteral(";\nend."),
    };
    for (const QString& text : refused) {
        // Only the start of the text is put in the trace, since these programs run to many
        // thousands of characters.
        SCOPED_TRACE(text.left(60).toStdString());
        Interpreter script(&host.HostUnit());
        try {
            script.Compile(text);
            FAIL() << "compiled";
        } catch (const ECompileError& e) {
            EXPECT_EQ(Str(e.Message()), "Expression too long");
            EXPECT_GE(e.Pos().line, 3);
        }
    }
    // Many statements, each with its own short chain, are no chain at all.
    test::TestHost fresh;
    // Each statement adds 2, so the total is twice the number of statements. The count must start
    // again for each expression, or a long program of short lines would be refused. The new host
    // starts with empty output, whereas the first one has already printed a result.
    EXPECT_EQ(Str(fresh.Run(QStringLiteral("var x: Integer;\nbegin\n  x := 0;\n") +
                            QStringLiteral("  x := x + 1 + 1;\n").repeated(kMaxExpressionLinks) +
                            QStringLiteral("  WriteLn(x);\nend."))),
              std::to_string(2 * kMaxExpressionLinks) + "\n");
}

// A host call that starts another script on the same stack: every run of the thread shares one native stack
// budget. Each interpreter counted its own, so a script that started itself again without end took the whole
// stack (a crash) instead of stopping as a stack overflow.
TEST(scriptRuntime, ScriptsStartedByHostCallsShareTheStackBudget) {
    test::TestHost host;
    const QString text = QStringLiteral("begin\n  Again;\nend.");
    int runs = 0;
    // Every call makes a new interpreter that compiles the same text and runs it, and that text
    // calls Again once more. No single interpreter goes deep, so a limit kept by each one would
    // never be reached; only a count shared by the thread can end this.
    host.HostUnit().AddFunction(QStringLiteral("procedure Again"), [&](CallContext&) -> Value {
        ++runs;
        Interpreter inner(&host.HostUnit());
        inner.Compile(text);
        inner.RunMain();
        return Value();
    });
    Interpreter outer(&host.HostUnit());
    outer.Compile(text);
    try {
        outer.RunMain();
        FAIL() << "ran to the end";
    } catch (const ERuntimeError& e) {
        EXPECT_EQ(Str(e.ClassName()), "EStackOverflow");
        EXPECT_EQ(e.Pos().line, 2);
    }
    // Shows that the scripts really did nest several levels deep and were not stopped at the first
    // inner run.
    EXPECT_GT(runs, 10);
    // The budget is given back: a later run on the same thread recurses as deep as a first one.
    Interpreter again(&host.HostUnit());
    again.Compile(QStringLiteral(
        "function Sum(n: Integer): Integer;\nbegin\n  if n = 0 then Result := 0 else Result := n + Sum(n - 1);\nend;"));
    // 300 levels give 300 * 301 / 2 = 45150. If the unwound runs had not returned what they used,
    // this call would overflow although nothing else is running.
    Value n[] = {Value(300)};
    EXPECT_EQ(again.Call(QStringLiteral("Sum"), n)->ToInt(), 45150);
}
