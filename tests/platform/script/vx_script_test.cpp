/*
 * Drives TVxScript as an owner would: compile a source, call routines by name with one string
 * argument, then read script variables back to see what ran. The first test covers the answers of
 * ExecScript for functions, procedures, unknown names and run-time errors. The others cover a
 * failed compile, reported through the ShowMessage hook, and the reset done by ClearScript.
 * Variables keep their values between calls on one instance, so the order of the steps within a
 * test matters.
 */
#include "script_test_host.h"

#include "platform/script/vx_script.h"

#include <gtest/gtest.h>

using namespace vx::script;

namespace {

std::string Str(const QString& s) { return s.toStdString(); }

// Collects ShowMessage texts for one test.
class MessageCapture {
public:
    // The hook holds a pointer to this object, so the destructor has to clear it. It clears rather
    // than restores, so two captures must not overlap.
    MessageCapture() {
        SetShowMessageHook([this](const QString& text) { messages.append(text); });
    }
    ~MessageCapture() { SetShowMessageHook({}); }
    QStringList messages;
};

const char kScript[] = R"(
var
  nCalls: Integer;
  sLast: string;

function DataChange(sParams: string): Integer;
var sl: TStringList;
begin
  sl := TStringList.Create;
  try
    sl.CommaText := sParams;
    sLast := sl.Values['DataSet'] + '.' + Trim(sl.Values['Field']);
  finally
    sl.Free;
  end;
  nCalls := nCalls + 1;
  Result := 0;
end;

procedure FormShow(sParams: string);
begin
  sLast := 'show ' + sParams;
end;

function Fails(s: string): Boolean;
begin
  Result := StrToInt(s) > 0;
end;

procedure NoArgs;
begin
  sLast := 'no args';
end;

begin
  nCalls := 100;
end.
)";

TEST(scriptTVxScript, ExecScriptProtocol) {
    test::TestHost host;
    TVxScript script(&host.HostUnit());
    ASSERT_TRUE(script.CompileScript(QString::fromUtf8(kScript)));
    // The empty name runs the main block and answers 0.
    Value r = script.ExecScript(QString(), QString());
    EXPECT_EQ(r.Type(), ValueType::Integer);
    EXPECT_EQ(r.RawInt(), 0);
    // The main block sets nCalls to 100, which is the base for the count of 101 after the single
    // DataChange call.
    EXPECT_EQ(script.GetVariable(QStringLiteral("nCalls")).ToInt(), 100);

    // The data-change argument ends with a line feed after the field name.
    r = script.ExecScript(QStringLiteral("DataChange"),
                          QStringLiteral("DataSet=ClientDataSetDetalles, Field=Cantidad\n"));
    EXPECT_EQ(r.ToInt(), 0);
    EXPECT_EQ(Str(script.GetVariable(QStringLiteral("sLast")).ToString()), "ClientDataSetDetalles.Cantidad");
    EXPECT_EQ(script.GetVariable(QStringLiteral("nCalls")).ToInt(), 101);

    // A procedure answers an empty value; a routine without parameters gets no argument.
    EXPECT_TRUE(script.ExecScript(QStringLiteral("FormShow"), QStringLiteral("Tabla=FACTURAS, Clave=NULL")).IsEmpty());
    EXPECT_EQ(Str(script.GetVariable(QStringLiteral("sLast")).ToString()), "show Tabla=FACTURAS, Clave=NULL");
    EXPECT_TRUE(script.ExecScript(QStringLiteral("NoArgs"), QStringLiteral("1")).IsEmpty());
    EXPECT_EQ(Str(script.GetVariable(QStringLiteral("sLast")).ToString()), "no args");

    // A name the script lacks runs nothing and answers Null.
    EXPECT_TRUE(script.ExecScript(QStringLiteral("VerificarStock"), QStringLiteral("x")).IsNull());
    EXPECT_EQ(Str(script.GetVariable(QStringLiteral("sLast")).ToString()), "no args");
    EXPECT_EQ(script.GetVariable(QStringLiteral("nCalls")).ToInt(), 101);

    // A run-time error leaves the call with its position; the instance goes on working.
    try {
        script.ExecScript(QStringLiteral("Fails"), QStringLiteral("x"));
        FAIL();
    } catch (const ERuntimeError& e) {
        EXPECT_EQ(Str(e.ClassName()), "EConvertError");
        EXPECT_EQ(e.Pos().line, 27);
        EXPECT_EQ(e.Pos().col, 3);
    }
    // The lower-case name still finds Fails, and 3 > 0 gives True on the same instance that has
    // just raised.
    EXPECT_TRUE(script.ExecScript(QStringLiteral("fails"), QStringLiteral("3")).ToBool());
}

TEST(scriptTVxScript, CompileFailureShowsOneMessageAndAnswersFalse) {
    MessageCapture capture;
    TVxScript script;
    EXPECT_FALSE(script.CompileScript(QStringLiteral("procedure P;\nbegin\n  x := 1;\nend;")));
    ASSERT_EQ(capture.messages.size(), 1);
    // The position is line:column counted from 1: x stands on the third line after two spaces.
    EXPECT_EQ(Str(capture.messages[0]), "Unknown identifier 'x': 3:3");
    // The owner keeps calling it: nothing runs.
    EXPECT_TRUE(script.ExecScript(QStringLiteral("P"), QString()).IsNull());
    // Even with nothing compiled the empty name answers 0, while a routine name answers Null.
    EXPECT_EQ(script.ExecScript(QString(), QString()).ToInt(), 0);
    EXPECT_TRUE(script.CompileScript(QStringLiteral("procedure P; begin end;")));
    // Still one message: neither the calls after the failure nor the successful compile added
    // another.
    EXPECT_EQ(capture.messages.size(), 1);
}

TEST(scriptTVxScript, ClearScriptForgetsCodeObjectsAndVariables) {
    TVxScript script;
    // The source doesn't declare nLimit, so it has to be added before compiling; F then gives 4 *
    // 2 = 8.
    script.AddVariable(QStringLiteral("nLimit"), QStringLiteral("Integer"), Value(4));
    ASSERT_TRUE(script.CompileScript(QStringLiteral("function F: Integer; begin Result := nLimit * 2; end;")));
    EXPECT_EQ(script.ExecScript(QStringLiteral("F"), QString()).ToInt(), 8);
    script.ClearScript();
    EXPECT_TRUE(script.ExecScript(QStringLiteral("F"), QString()).IsNull());
    EXPECT_TRUE(script.GetVariable(QStringLiteral("nLimit")).IsEmpty());
    MessageCapture capture;
    // With nLimit forgotten, a source much like the one accepted above no longer compiles.
    EXPECT_FALSE(script.CompileScript(QStringLiteral("function F: Integer; begin Result := nLimit; end;")));
    EXPECT_EQ(capture.messages.size(), 1);
}

}  // namespace
