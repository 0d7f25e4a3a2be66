/*
 * Runs Pascal scripts against a real data module over a copy of the delivered database and checks
 * what the host functions answer, show and refuse. The fixture starts the module, records message
 * boxes instead of showing them, and compiles one script at a time; RunScript then calls a
 * function by name and gives back a Value. Errors do not leave RunScript as exceptions: the tests
 * expect a Null result plus one recorded message in Spanish. Message handler, script services and
 * registered classes are shared by the whole program, so the fixture puts back the handler and
 * clears the services after each test.
 */
#include "support/delivered_data_folder.h"
#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/iban.h"
#include "app/core/script_host.h"
#include "platform/script/spanish_messages.h"
#include "platform/data/client_dataset.h"
#include "platform/data/data_packet.h"
#include "platform/data/peer.h"

#include "support/qt_test_app.h"

#include <QLabel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace vx {
namespace {

using script::TVxScript;
using script::Value;
using script::ValueType;

// Qt needs an application object before the first QWidget is created.
void EnsureApplication() { test::EnsureQtApplication(); }

// One recorded message box. The title is dropped, since the tests look at the icon kind and the
// text.
struct Shown {
    MsgKind kind;
    QString text;
};

// A data module started over a copy of the delivered database; message boxes are recorded and
// answered by `answer` instead of being shown.
class ScriptHostTest : public ::testing::Test {
protected:
    // Runs once, before the first fixture of the suite starts a data module.
    static void SetUpTestSuite() {
        EnsureApplication();
        // List-form classes announce themselves before start-up, as their units do.
        RegisterProgramClass(QStringLiteral("TVxDBFormListClientes"));
        RegisterProgramClass(QStringLiteral("TVxDBFormList"));
        // Registered like the list forms, yet the global unit must not offer it to scripts;
        // ClassesOfTheGlobalUnit checks that.
        RegisterProgramClass(QStringLiteral("TMainForm"));
    }

    // The message handler is installed before the module is built, so that anything said during
    // start-up is recorded and fails the test here. Tests can then count messages from zero.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The returned path ends in a separator: file names are appended to it directly, as in
        // data + "DB.db". The same env later starts the module.
        data = vx::test::MakeDeliveredDataFolder(dir, env);
        // The handler reads `answer` when a box is raised, so a test can change the reply between
        // two calls.
        previous = SetMessageBoxHandler([this](MsgKind kind, const QString&, const QString& text) {
            shown.push_back({kind, text});
            return answer;
        });
        dm = std::make_unique<TDataModuleMain>(nullptr, env);
        ASSERT_TRUE(dm->sStartupError.isEmpty()) << dm->sStartupError.toStdString();
        ASSERT_TRUE(shown.empty()) << shown.front().text.toStdString();
    }
    // The script goes before the module whose objects it can refer to. Services are cleared
    // because the tests install lambdas that capture their own local variables, and the handler is
    // put back last, so messages raised during destruction still reach `shown`.
    void TearDown() override {
        script.reset();
        dm.reset();
        ScriptServices() = {};
        SetMessageBoxHandler(previous);
    }

    // Compiles text into a fresh instance; the test fails on a compile error.
    TVxScript& Compile(const QString& text, const std::vector<std::pair<QString, Value>>& objects = {}) {
        // Replaces the previous instance, so a reference obtained from an earlier Compile is
        // dangling after the next Compile or Eval.
        script = std::make_unique<TVxScript>();
        // Objects are added before compiling because the compiler rejects identifiers it does not
        // know.
        for (const auto& [name, object] : objects) {
            script->AddObject(name, object);
        }
        // An EXPECT, not an ASSERT: after a compile error the test is marked as failed but still
        // receives the instance.
        EXPECT_TRUE(script->CompileScript(text)) << (shown.empty() ? std::string() : shown.back().text.toStdString());
        return *script;
    }
    // The value of one expression, computed by a script function.
    Value Eval(const QString& expression) {
        Compile(QStringLiteral("function F: Variant;\nbegin\n  Result := %1;\nend;\n").arg(expression));
        // Gives Null when the expression fails at run time; the reason is then the last entry of
        // `shown`.
        return RunScript(*script, QStringLiteral("F"), QString());
    }
    // Queries the database file apart from the module's connection, which gives the tests a second
    // source to compare script results with.
    QString Peer(const QString& sql) { return test::Sqlite3(data + QStringLiteral("DB.db"), sql); }

    // Declared first and therefore destroyed last: the folder is removed after the module and the
    // script that use it are gone.
    QTemporaryDir dir;
    StartupEnvironment env;
    QString data;
    std::vector<Shown> shown;
    // Reply given to each recorded box; tests set it before the call that raises one.
    int answer = mrOk;
    MessageBoxHandler previous;
    std::unique_ptr<TDataModuleMain> dm;
    // The latest compiled script, owned here so that the reference Compile returns stays valid
    // until the next compilation.
    std::unique_ptr<TVxScript> script;
};

TEST_F(ScriptHostTest, ExecScriptMainBlockAndMissingFunction) {
    TVxScript& s =
        Compile(QStringLiteral("var n: Integer;\nprocedure P;\nbegin\n  n := n + 1;\nend;\n"
                               "begin\n  n := 10;\nend."));
    // An empty function name runs the main block, which answers the Integer 0 and not an empty
    // value.
    Value r = RunScript(s, QString(), QString());
    ASSERT_EQ(r.Type(), ValueType::Integer);
    EXPECT_EQ(r.RawInt(), 0);
    EXPECT_EQ(s.GetVariable(QStringLiteral("n")).ToInt(), 10);
    // A name the script lacks runs nothing, not even a host function of that name.
    EXPECT_TRUE(RunScript(s, QStringLiteral("Nada"), QStringLiteral("x=1")).IsNull());
    // vxRound exists as a host function, but RunScript looks among the functions the script itself
    // defines.
    EXPECT_TRUE(RunScript(s, QStringLiteral("vxRound"), QString()).IsNull());
    // Still 10: asking for a missing name does not run the main block either.
    EXPECT_EQ(s.GetVariable(QStringLiteral("n")).ToInt(), 10);
    // A procedure that ran gives Empty, while a missing one gives Null, so a caller can tell the
    // two apart.
    EXPECT_TRUE(RunScript(s, QStringLiteral("P"), QString()).IsEmpty());
    // Globals keep their value between calls: P adds 1 to the 10 left by the main block, which is
    // not run again.
    EXPECT_EQ(s.GetVariable(QStringLiteral("n")).ToInt(), 11);
    EXPECT_TRUE(shown.empty());
}

TEST_F(ScriptHostTest, HostFunctionsWithTheirDefaults) {
    // An empty file in the data folder, so that one vxFileExists case has something to find.
    QFile file(data + QStringLiteral("existe.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString existing = file.fileName();
    struct Case {
        const char* expression;
        Value expected;
    };
    // vxRound uses 2 decimals by default and rounds halves away from zero in decimal terms. The
    // double nearest to 2.675 lies slightly below it, yet 2.68 is expected, and -2.675 gives
    // -2.68. A negative count rounds to the left of the point: 1234.5 with -1 gives 1230.
    // vxReplace is case-sensitive, so 'Aa' becomes 'Ax', and an empty search text changes nothing.
    const std::vector<Case> cases = {
        {"vxRound(2.675)", Value(2.68)},
        {"vxRound(-2.675)", Value(-2.68)},
        {"vxRound(1234.5, -1)", Value(1230.0)},
        {"vxRound(0.125, 2)", Value(0.13)},
        {"vxReplace('a-b-c', '-', '+')", Value("a+b+c")},
        {"vxReplace('Aa', 'a', 'x')", Value("Ax")},
        {"vxReplace('abc', '', 'x')", Value("abc")},
        {"vxLocalize('a')", Value("a")},
        {"vxLocalize('Cliente', 'EN')", Value("Cliente")},
        {"vxAlert('c', 't')", Value("")},
        {"vxGetPlainText('<b>x</b>')", Value("<b>x</b>")},
        {"vxFileExists('')", Value(false)},
        {"vxFileExists(sPath + 'no-existe.txt')", Value(false)},
        {"vxFileExists(sPath + 'existe.txt')", Value(true)},
        {"vxFileExists(sPath)", Value(false)},  // a folder is not a file
        {"vxRemoveSpanishChars('Peña')", Value(RemoveSpanishChars(QStringLiteral("Peña")))},
        {"vxSEPAIBAN('21000418450200051332', 'ES')", Value("ES9121000418450200051332")},
        {"vxSEPABIC('B12345678', 'ES', '000')",
         Value(vxSEPABIC(QStringLiteral("B12345678"), QStringLiteral("ES"), QStringLiteral("000")))},
        {"VarIsEmpty(vxExtFunction('f', 'p'))", Value(true)},
        {"VarIsEmpty(vxGetInetURL('http://x/', sPath + 'x', 'UTF-8'))", Value(true)},
        {"VarIsEmpty(vxCmdExec('/bin/rm', '-rf x', sPath, 1))", Value(true)},
        {"vxGetImageCanvas(nil) = nil", Value(true)},
        {"vxGetActiveForm() = nil", Value(true)},
        {"vxGetCurrentValue(nil, 'Nombre') = ''", Value(true)},
        {"vxFindComponent(nil, 'x') = nil", Value(true)},
        {"vxFindComponent(QueryConfiguracion, 'Nombre') = nil", Value(true)},
    };
    for (const Case& c : cases) {
        // sPath is not a script variable here: it is replaced by the data folder as a quoted
        // literal, so sPath + 'existe.txt' becomes a concatenation of two strings.
        const QString expr = QString::fromUtf8(c.expression)
                                 .replace(QStringLiteral("sPath"), QLatin1Char('\'') + data + QLatin1Char('\''));
        Value v = Eval(expr);
        // Text and type are compared separately, since values of different types can read the
        // same: the Integer 1 and the String '1' would both pass a text comparison.
        EXPECT_EQ(v.ToString().toStdString(), c.expected.ToString().toStdString()) << c.expression;
        EXPECT_EQ(v.Type(), c.expected.Type()) << c.expression;
    }
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("DB.db")));  // vxCmdExec ran nothing
    EXPECT_TRUE(shown.empty()) << shown.front().text.toStdString();
    // Adding or removing a host function changes this count and also needs a matching row in
    // EveryDeclaredFunctionReachesItsOwnHandler.
    EXPECT_EQ(HostFunctionDeclarations().size(), 22);
}

// A stored script may come with a foreign backup: it cannot learn which files exist outside the data
// folder, not by an absolute path, not by climbing out, not through a link that leads out.
TEST_F(ScriptHostTest, FileProbesStayInTheDataFolder) {
    // The files outside the data folder are really created, so a probe that got through would find
    // something to report.
    const QString secret = dir.filePath(QStringLiteral("secreto.txt"));
    QFile f(secret);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The link lies inside the data folder under a plain name; a check on the path text alone
    // would accept it, so its target has to be resolved.
    ASSERT_TRUE(QFile::link(secret, data + QStringLiteral("enlace.txt")));
    const QString bashrc = env.homeDir + QStringLiteral("/.bashrc");
    QFile b(bashrc);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.close();
    const QString databaseBefore = Peer(QStringLiteral("SELECT count(*) FROM CLIENTES"));
    // Covers absolute paths, climbing from the absolute data path, a relative climb, the link and
    // the root folder.
    for (const QString& probe :
         {QStringLiteral("/etc/passwd"), bashrc, secret, data + QStringLiteral("../secreto.txt"),
          data + QStringLiteral("enlace.txt"), QStringLiteral("../../secreto.txt"), QStringLiteral("/")}) {
        SCOPED_TRACE(probe.toStdString());
        // Cleared for each probe, so the count below belongs to one call.
        shown.clear();
        // The refusal is an error with a Null result, not False: False would already be an answer
        // about the file.
        EXPECT_TRUE(Eval(QStringLiteral("vxFileExists('%1')").arg(probe)).IsNull());
        ASSERT_EQ(shown.size(), 1u);
        // The message quotes the probe exactly as the script wrote it, while the folder appears in
        // cleaned form, without its final separator.
        EXPECT_TRUE(shown[0].text.contains(
            QStringLiteral("«vxFileExists» solo consulta archivos de la carpeta de datos «%1»: «%2»")
                .arg(QDir::cleanPath(data), probe)))
            << shown[0].text.toStdString();
    }
    // Inside the data folder it answers as before, relative names included.
    shown.clear();
    EXPECT_TRUE(Eval(QStringLiteral("vxFileExists('DB.db')")).ToBool());
    // A path inside the folder that is not a file gives a plain False and shows no message.
    EXPECT_FALSE(Eval(QStringLiteral("vxFileExists('%1INFORMES')").arg(data)).ToBool());
    EXPECT_TRUE(shown.empty()) << shown.front().text.toStdString();
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM CLIENTES")), databaseBefore);
}

TEST_F(ScriptHostTest, vxMsgThroughTheDialogService) {
    answer = mrYes;
    // With type 0 the script gets the button back as a number: mrYes arrives as 6 and, below, mrNo
    // as 7.
    EXPECT_EQ(Eval(QStringLiteral("vxMsg('¿Seguir?', 0, 0)")).ToInt(), 6);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MsgKind::Confirmation);
    EXPECT_EQ(shown[0].text, QStringLiteral("¿Seguir?"));
    answer = mrNo;
    EXPECT_EQ(Eval(QStringLiteral("vxMsg('¿Seguir?', 0, 4)")).ToInt(), 7);
    answer = mrOk;
    Value v = Eval(QStringLiteral("vxMsg('Hecho', -1, 0)"));
    // With type -1 the box is informative: the script receives the Integer 0 instead of the button
    // that closed it.
    EXPECT_EQ(v.Type(), ValueType::Integer);
    EXPECT_EQ(v.ToInt(), 0);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].kind, MsgKind::Information);
    EXPECT_EQ(shown[2].text, QStringLiteral("Hecho"));
    // Any other type shows nothing and answers an empty value.
    EXPECT_TRUE(Eval(QStringLiteral("vxMsg('x', 1, 0)")).IsEmpty());
    // The count has not moved since the previous box, so the unknown type raised none.
    EXPECT_EQ(shown.size(), 3u);
    // The engine's ShowMessage goes to the same service.
    Eval(QStringLiteral("0; ShowMessage('Aviso')"));
    // Eval pasted "0; ShowMessage('Aviso')" after "Result := ", so the function sets its result to
    // 0 and then runs ShowMessage as a second statement.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[3].text, QStringLiteral("Aviso"));
}

TEST_F(ScriptHostTest, QueriesByNameOverTheDeliveredDatabase) {
    // The script names the module's dataset directly, without any AddObject call; the expected
    // value is read from the file by a separate query.
    EXPECT_EQ(Eval(QStringLiteral("QueryConfiguracion.FieldByName('DBVersion').AsInteger")).ToInt(),
              Peer(QStringLiteral("SELECT DBVersion FROM CONFIGURACION")).toInt());
    EXPECT_EQ(Eval(QStringLiteral("QueryConfiguracion.FieldByName('DecimalesMoneda').AsString")).ToString(),
              Peer(QStringLiteral("SELECT DecimalesMoneda FROM CONFIGURACION")));
    // The scratch query and the report datasets are there too, on the program's connection.
    Compile(
        QStringLiteral("function F: Integer;\nbegin\n  Query.SQL.Text := 'SELECT count(*) AS n FROM PAISES';\n"
                       "  Query.Open;\n  Result := Query.FieldByName('n').AsInteger;\n  QR8.Close;\nend;\n"));
    // The script also closes QR8 without having opened it, which shows that the name resolves and
    // that closing a closed dataset raises no error.
    EXPECT_EQ(RunScript(*script, QStringLiteral("F"), QString()).ToInt(),
              Peer(QStringLiteral("SELECT count(*) FROM PAISES")).toInt());
    // Two requests in a row give the same identifier, so asking for the next one does not reserve
    // it.
    EXPECT_EQ(Eval(QStringLiteral("vxGetNextDataBaseId('CLIENTES', 'ID_CLIENTES', '')")).ToString(),
              dm->vxGetNextDataBaseId(QStringLiteral("CLIENTES"), QStringLiteral("ID_CLIENTES"), QString()));
    // A name in brackets is replaced by the field of the current row; [Nada] matches no field and
    // stays in the text, brackets included.
    EXPECT_EQ(Eval(QStringLiteral("vxFillVars(QueryPaises, '[ID_PAISES] y [Nada]')")).ToString(),
              dm->QueryPaises.FieldByName(QStringLiteral("ID_PAISES"))->AsString() + QStringLiteral(" y [Nada]"));
    EXPECT_TRUE(shown.empty()) << shown.front().text.toStdString();
}

TEST_F(ScriptHostTest, ClassesOfTheGlobalUnit) {
    const script::Unit& unit = script::GlobalUnit();
    // Lookups use lower-case names although the classes were registered in mixed case.
    const script::ClassDef* form = unit.FindClass(QStringLiteral("tform"));
    ASSERT_NE(form, nullptr);
    for (const char* name : {"tvxdbformlistclientes", "tvxdbformlist"}) {
        const script::ClassDef* c = unit.FindClass(QString::fromLatin1(name));
        ASSERT_NE(c, nullptr) << name;
        // List forms descend directly from TForm, so a script can pass them wherever a form is
        // accepted.
        EXPECT_EQ(c->Parent(), form) << name;
    }
    // TMainForm was registered in SetUpTestSuite just like the list forms, so its absence shows
    // that registration alone does not publish a class.
    EXPECT_EQ(unit.FindClass(QStringLiteral("tmainform")), nullptr);
    ASSERT_NE(unit.FindClass(QStringLiteral("tfdcustomconnection")), nullptr);
    // Scripts can declare and pass list forms.
    Compile(
        QStringLiteral("var pick: TVxDBFormListClientes;\nfunction F: Boolean;\nbegin\n  pick := nil;\n"
                       "  Result := pick = nil;\nend;\n"));
    // The registered class serves as a variable type, and a variable of it can hold nil and be
    // compared with it.
    EXPECT_TRUE(RunScript(*script, QStringLiteral("F"), QString()).ToBool());
}

// A script that does not compile is an error like its run-time errors: the error icon, the
// script's name and the position; one message, and the instance stays usable.
TEST_F(ScriptHostTest, CompileErrorShowsOneErrorWithTheScriptNameAndPosition) {
    // A separate instance, because Compile expects the text to be valid and would fail the test.
    auto s = std::make_unique<TVxScript>();
    EXPECT_FALSE(s->CompileScript(QStringLiteral("procedure P;\nbegin\n  x := ;\nend;\n"),
                                  QStringLiteral("tvxdbformlistclientes.fs")));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MsgKind::Error);
    // The whole text is compared, which pins the script name, the translated reason and the
    // position together.
    EXPECT_EQ(shown[0].text,
              QStringLiteral("Error en el script «tvxdbformlistclientes.fs»: se esperaba una expresión y se "
                             "ha encontrado «;» (línea 3, columna 8)"));
    // The owner keeps the instance: calls find nothing and show nothing.
    EXPECT_TRUE(RunScript(*s, QStringLiteral("P"), QString()).IsNull());
    EXPECT_EQ(shown.size(), 1u);

    // Run-time errors of the same script carry its name too; a script without one says none.
    ASSERT_TRUE(s->CompileScript(QStringLiteral("function F: Integer;\nbegin\n  Result := StrToInt('x');\nend;\n"),
                                 QStringLiteral("f.fs")));
    EXPECT_TRUE(RunScript(*s, QStringLiteral("F"), QString()).IsNull());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].kind, MsgKind::Error);
    EXPECT_TRUE(shown[1].text.startsWith(QStringLiteral("Error en el script «f.fs»: "))) << shown[1].text.toStdString();
    auto unnamed = std::make_unique<TVxScript>();
    // Without a name the prefix ends right after "script", with no empty pair of quotation marks.
    EXPECT_FALSE(unnamed->CompileScript(QStringLiteral("begin x end.")));
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].kind, MsgKind::Error);
    EXPECT_TRUE(shown[2].text.startsWith(QStringLiteral("Error en el script: "))) << shown[2].text.toStdString();
}

// The engine's compile and run-time messages in Spanish; a script's own message keeps its words, the
// position always Spanish.
TEST(SpanishScriptMessage, EngineMessagesAndThePosition) {
    // Pairs of an engine message, ending in line:column, and its Spanish form. 'Nombre%2' checks
    // that a percent sign in a field name is not taken for a placeholder. A message with two
    // positions keeps both, the compile position first. Text that is not the engine's keeps its
    // wording and has only its position rewritten; without a position it comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"Expression expected but ';' found: 3:12",
         "se esperaba una expresión y se ha encontrado «;» (línea 3, columna 12)"},
        {"'end' expected but end of text found: 9:1",
         "se esperaba «end» y se ha encontrado el final del texto (línea 9, columna 1)"},
        {"Identifier expected but 'begin' found: 2:5",
         "se esperaba un identificador y se ha encontrado «begin» (línea 2, columna 5)"},
        {"';' expected but identifier 'Total' found: 4:3",
         "se esperaba «;» y se ha encontrado el identificador «Total» (línea 4, columna 3)"},
        {"'end' expected for 'begin' at 2:1 but end of text found: 4:1",
         "se esperaba «end» para cerrar «begin» de la línea 2, columna 1, y se ha encontrado el final del texto "
         "(línea 4, columna 1)"},
        {"Unknown identifier 'Totl': 5:7", "identificador desconocido «Totl» (línea 5, columna 7)"},
        {"Not enough actual parameters for 'vxRound': 6:2",
         "faltan parámetros en la llamada a «vxRound» (línea 6, columna 2)"},
        {"Labels are not supported: 1:1", "no se admiten etiquetas (línea 1, columna 1)"},
        {"Nesting too deep: 1:820", "demasiados niveles de anidamiento (línea 1, columna 820)"},
        {"Expression too long: 3:9", "expresión demasiado larga (línea 3, columna 9)"},
        // run time
        {"Stack overflow: 3:13", "desbordamiento de pila: demasiadas llamadas anidadas (línea 3, columna 13)"},
        {"Division by zero: 4:3", "división por cero (línea 4, columna 3)"},
        {"Out of memory: 2:5", "memoria insuficiente (línea 2, columna 5)"},
        {"'12,5x' is not a valid floating point value: 7:1", "«12,5x» no es un número válido (línea 7, columna 1)"},
        {"Access to a nil object ('Add'): 4:3",
         "acceso a un objeto que no existe (nil) al pedir «Add» (línea 4, columna 3)"},
        {"List index out of bounds (3): 4:3", "índice de lista fuera de los límites (3) (línea 4, columna 3)"},
        {"Invalid operands for '+': String and Boolean: 2:8",
         "operandos no válidos para «+»: «String» y «Boolean» (línea 2, columna 8)"},
        {"Could not convert variant of type (Null) into type (String): 5:3",
         "no se puede convertir un valor de tipo «Null» en el tipo «String» (línea 5, columna 3)"},
        {"Field 'Nombre%2' not found: 1:1", "no existe el campo «Nombre%2» (línea 1, columna 1)"},
        // a compile error met while running, with the run's position after its own
        {"Unknown identifier 'x': 1:2: 3:4", "identificador desconocido «x» (línea 1, columna 2) (línea 3, columna 4)"},
        // not the engine's
        {"no hay stock: 2:3", "no hay stock (línea 2, columna 3)"},
        {"sin posición", "sin posición"},
    };
    // Both sides are read as UTF-8, since the expected texts hold accents and angle quotation
    // marks.
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(script::SpanishMessage(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    }
}

// Every run-time failure the engine can raise reaches the user in Spanish: the ones a hostile stored script
// can bring about on purpose, run through the program's message.
TEST_F(ScriptHostTest, RunTimeErrorsOfTheEngineAreShownInSpanish) {
    const std::pair<const char*, const char*> cases[] = {
        {"function Down(n: Integer): Integer;\nbegin\n  Result := Down(n + 1);\nend;\n"
         "function F: Integer;\nbegin\n  Result := Down(0);\nend;\n",
         "desbordamiento de pila"},
        {"function F: Integer;\nvar a, b: Integer;\nbegin\n  b := 0;\n  Result := a div b;\nend;\n",
         "división por cero (línea 5, columna 3)"},
        {"function F: Integer;\nvar s: TStringList;\nbegin\n  s := TStringList.Create;\n  s.Delete(5);\n"
         "end;\n",
         "índice de lista fuera de los límites"},
        {"function F: Integer;\nvar s: string;\nbegin\n  s := StringOfChar('x', 200000000);\nend;\n",
         "memoria insuficiente"},
    };
    for (const auto& [text, says] : cases) {
        SCOPED_TRACE(text);
        // Compile and RunScript are repeated for each text, so the record starts empty and exactly
        // one message is expected.
        shown.clear();
        TVxScript& s = Compile(QString::fromUtf8(text));
        EXPECT_TRUE(RunScript(s, QStringLiteral("F"), QString()).IsNull());
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, MsgKind::Error);
        EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Error en el script: "))) << shown[0].text.toStdString();
        EXPECT_TRUE(shown[0].text.contains(QString::fromUtf8(says))) << shown[0].text.toStdString();
        // Leftovers of the English wording, plus ": 5:3", the engine's own way of writing a
        // position, which must have become "(línea 5, columna 3)".
        for (const char* english : {"overflow", "Division", "out of bounds", "memory", ": 5:3"}) {
            EXPECT_FALSE(shown[0].text.contains(QString::fromLatin1(english))) << shown[0].text.toStdString();
        }
    }
}

TEST_F(ScriptHostTest, RunTimeErrorReachesTheMessageAndTheProgramGoesOn) {
    TVxScript& s =
        Compile(QStringLiteral("var n: Integer;\nfunction Falla(sParams: string): Integer;\nbegin\n"
                               "  n := 1;\n  Result := StrToInt(sParams);\n  n := 2;\nend;\n"
                               "function Bien: Integer;\nbegin\n  Result := n + 40;\nend;\n"));
    // The third argument of RunScript arrives as the function's string parameter, so StrToInt
    // receives 'abc'.
    EXPECT_TRUE(RunScript(s, QStringLiteral("Falla"), QStringLiteral("abc")).IsNull());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MsgKind::Error);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Error en el script: "))) << shown[0].text.toStdString();
    EXPECT_EQ(shown[0].text,
              QStringLiteral("Error en el script: «abc» no es un número entero válido (línea 5, columna 3)"));
    // 1 + 40 = 41: the assignment before the error is kept and the one after it did not run, which
    // would have given 42. The instance can be called again after an error.
    EXPECT_EQ(RunScript(s, QStringLiteral("Bien"), QString()).ToInt(), 41);  // stopped at the failing statement

    // A failure inside a host function is a script error as well.
    shown.clear();
    // QueryConfiguracion is a dataset of another class than the function needs; the message names
    // the class it wanted.
    EXPECT_TRUE(Eval(QStringLiteral("vxGetXMLData(QueryConfiguracion, '<x/>')")).IsNull());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("TClientDataSet"))) << shown[0].text.toStdString();
}

TEST_F(ScriptHostTest, ServicesOfLaterPartsFailVisiblyUntilInstalled) {
    // No service is installed at this point, so both calls fail, and each message says which
    // service it lacks.
    EXPECT_TRUE(Eval(QStringLiteral("vxSendMail('a@b.es', '/tmp/f.pdf', 'Asunto', 'Cuerpo')")).IsNull());
    EXPECT_TRUE(Eval(QStringLiteral("vxSignXMLFile('a.xml', 'b.xml')")).IsNull());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("correo"))) << shown[0].text.toStdString();
    EXPECT_TRUE(shown[1].text.contains(QStringLiteral("firma"))) << shown[1].text.toStdString();

    // The lambdas below store their arguments here by reference; TearDown removes them from the
    // shared services.
    QStringList mail, signature;
    ScriptServices().SendEmail = [&](const QString& to, const QString& files, const QString& subject,
                                     const QString& body) {
        mail = {to, files, subject, body};
    };
    ScriptServices().XMLSignature = [&](const QString& in, const QString& out) {
        signature = {in, out};
    };
    // The service returns nothing; if it ends without an exception, the script gets 1. The four
    // arguments must arrive unchanged and in order.
    EXPECT_EQ(Eval(QStringLiteral("vxSendMail('a@b.es', '/tmp/f.pdf', 'Asunto', 'Cuerpo')")).ToInt(), 1);
    EXPECT_EQ(mail, (QStringList{QStringLiteral("a@b.es"), QStringLiteral("/tmp/f.pdf"), QStringLiteral("Asunto"),
                                 QStringLiteral("Cuerpo")}));
    // Signing answers with an empty String on success, so success shows in the type and in the
    // absence of a message, not in the text.
    Value v = Eval(QStringLiteral("vxSignXMLFile('a.xml', 'b.xml')"));
    EXPECT_EQ(v.Type(), ValueType::String);
    EXPECT_TRUE(v.ToString().isEmpty());
    EXPECT_EQ(signature, (QStringList{QStringLiteral("a.xml"), QStringLiteral("b.xml")}));
    // A signing failure reaches the script.
    ScriptServices().XMLSignature = [](const QString&, const QString&) {
        // A C++ exception thrown by a service becomes a script error: its text is read as UTF-8
        // and reaches the user inside the usual message.
        throw std::runtime_error("contraseña incorrecta");
    };
    EXPECT_TRUE(Eval(QStringLiteral("vxSignXMLFile('a.xml', 'b.xml')")).IsNull());
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown[2].text.contains(QStringLiteral("contraseña incorrecta"))) << shown[2].text.toStdString();
}

// A minimal list form: a QWidget, so it can be wrapped as a component, that also implements the
// interface through which vxGetCurrentValue asks for a field of the current row.
class FakeListForm : public QWidget, public IScriptListForm {
public:
    // Fields other than Nombre give an invalid QVariant, which the script below must read as an
    // empty string.
    QVariant vxGetCurrentValue(const QString& sField) const override {
        return sField == QLatin1String("Nombre") ? QVariant(QStringLiteral("Ana")) : QVariant();
    }
};

TEST_F(ScriptHostTest, FormsAndComponents) {
    FakeListForm form;
    form.setObjectName(QStringLiteral("VxDBFormListClientes"));
    // The panel has no name and lies between the form and the edit, so the edit is found only by a
    // search that goes deeper than direct children. Parents own their children in Qt, so nothing
    // is deleted by hand.
    auto* panel = new QWidget(&form);
    auto* edit = new QWidget(panel);
    edit->setObjectName(QStringLiteral("CLIENTESNotas"));
    // Lista exists only because it is passed as an object; Compile adds it before compiling, so
    // both functions can use the name.
    TVxScript& s = Compile(
        QStringLiteral(
            "function Buscar(sName: string): string;\nvar c: TComponent;\nbegin\n"
            "  c := vxFindComponent(Lista, sName);\n  if c = nil then Result := 'nil' else Result := 'ok';\nend;\n"
            "function Valor(sField: string): string;\nbegin\n  Result := vxGetCurrentValue(Lista, sField);\nend;\n"),
        {{QStringLiteral("Lista"), ComponentValue(&form)}});
    // The object is named CLIENTESNotas and the script asks for clientesnotas: component names are
    // matched without regard to case, as Pascal identifiers are.
    EXPECT_EQ(RunScript(s, QStringLiteral("Buscar"), QStringLiteral("clientesnotas")).ToString(), QStringLiteral("ok"));
    EXPECT_EQ(RunScript(s, QStringLiteral("Buscar"), QStringLiteral("CLIENTESNada")).ToString(), QStringLiteral("nil"));
    // Wrapping a component in a Value and unwrapping it gives the same pointer.
    EXPECT_EQ(ComponentOf(ComponentValue(edit)), edit);
    EXPECT_EQ(RunScript(s, QStringLiteral("Valor"), QStringLiteral("Nombre")).ToString(), QStringLiteral("Ana"));
    EXPECT_EQ(RunScript(s, QStringLiteral("Valor"), QStringLiteral("NoHay")).ToString(), QString());
    EXPECT_TRUE(shown.empty()) << shown.front().text.toStdString();
}

TEST_F(ScriptHostTest, ActiveFormIsTheActiveWindow) {
    QWidget window;
    window.setObjectName(QStringLiteral("MainForm"));
    window.show();
    QApplication::setActiveWindow(&window);
    // Some platform plugins do not activate windows; the test is then skipped, since
    // vxGetActiveForm would have nothing to return.
    if (QApplication::activeWindow() != &window) {
        GTEST_SKIP() << "this platform plugin does not activate windows";
    }
    TVxScript& s =
        Compile(QStringLiteral("function F: string;\nvar frm: TForm;\nbegin\n  frm := vxGetActiveForm();\n"
                               "  Result := frm.ClassName;\nend;\n"));
    const Value name = RunScript(s, QStringLiteral("F"), QString());
    ASSERT_TRUE(shown.empty()) << shown.front().text.toStdString();
    // A plain QWidget presents itself to scripts as a TForm; the C++ class name does not show
    // through.
    EXPECT_EQ(name.ToString(), QStringLiteral("TForm"));
    // This Eval replaces the script behind `s`, which must not be used from here on.
    EXPECT_EQ(ComponentOf(Eval(QStringLiteral("vxGetActiveForm()"))), &window);
    EXPECT_TRUE(shown.empty()) << shown.front().text.toStdString();
}

// A shown image paints on its form's canvas: one object per form, whatever panel holds the image;
// an image on no form has none.
TEST_F(ScriptHostTest, ImageCanvasIsItsFormsCanvas) {
    // image1 is a direct child of the form, image2 sits inside a panel and loose has no parent,
    // which covers the three cases of finding the form.
    QWidget form;
    auto* image1 = new QLabel(&form);
    auto* panel = new QWidget(&form);
    auto* image2 = new QLabel(panel);
    QLabel loose;
    form.show();
    // The comparison a = b holds only if both calls return the same object, so Same answers 'ok'
    // only when the canvas is shared. The nil check comes first, because two missing canvases
    // would be equal too.
    TVxScript& s =
        Compile(QStringLiteral("function Same: string;\nvar a, b: Variant;\nbegin\n"
                               "  a := vxGetImageCanvas(Image1);\n  b := vxGetImageCanvas(Image2);\n"
                               "  if (a <> nil) and (a = b) then Result := 'ok' else Result := 'no';\nend;\n"
                               "function Loose: Boolean;\nbegin\n  Result := vxGetImageCanvas(Suelta) = nil;\nend;\n"
                               "function Canvas: Variant;\nbegin\n  Result := vxGetImageCanvas(Image2);\nend;\n"),
                {{QStringLiteral("Image1"), ComponentValue(image1)},
                 {QStringLiteral("Image2"), ComponentValue(image2)},
                 {QStringLiteral("Suelta"), ComponentValue(&loose)}});
    EXPECT_EQ(RunScript(s, QStringLiteral("Same"), QString()).ToString(), QStringLiteral("ok"));
    EXPECT_EQ(RunScript(s, QStringLiteral("Loose"), QString()).ToString(), Value(true).ToString());
    QObject* canvas = ComponentOf(RunScript(s, QStringLiteral("Canvas"), QString()));
    ASSERT_NE(canvas, nullptr);
    // The canvas is a child of the form, so Qt destroys it together with the form.
    EXPECT_EQ(canvas->parent(), &form);
    EXPECT_TRUE(shown.empty()) << shown.front().text.toStdString();
}

TEST_F(ScriptHostTest, ObjectsOfAClosedModuleFailAsScriptErrors) {
    // Compiled while the module is open and used again after it closes and after another one
    // starts, without compiling anew.
    TVxScript& s =
        Compile(QStringLiteral("function F: string;\nbegin\n  Result := vxFillVars(QueryPaises, '[Nombre]');\nend;\n"
                               "function R: double;\nbegin\n  Result := vxRound(1.005);\nend;\n"));
    // 1.005 has no exact double and its nearest one lies slightly below, yet the result is 1.01:
    // the same decimal rounding as in the table of host functions.
    EXPECT_EQ(RunScript(s, QStringLiteral("R"), QString()).ToFloat(), 1.01);
    dm.reset();
    // The script still refers to QueryPaises by name; with the module gone this has to end as a
    // script error and not as a use of a destroyed dataset.
    EXPECT_TRUE(RunScript(s, QStringLiteral("F"), QString()).IsNull());
    // Even plain arithmetic such as vxRound needs the data module, so it fails as well.
    EXPECT_TRUE(RunScript(s, QStringLiteral("R"), QString()).IsNull());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("(línea 3, columna "))) << shown[0].text.toStdString();
    EXPECT_TRUE(shown[1].text.contains(QStringLiteral("módulo de datos"))) << shown[1].text.toStdString();

    // The next start-up serves the scripts compiled before it.
    dm = std::make_unique<TDataModuleMain>(nullptr, env);
    // Still the two errors from before: the new start itself showed nothing.
    ASSERT_EQ(shown.size(), 2u) << shown.back().text.toStdString();
    // The old script now reads the dataset of the new module, so the name is not tied to the
    // object that existed at compile time.
    EXPECT_EQ(RunScript(s, QStringLiteral("F"), QString()).ToString(),
              dm->QueryPaises.FieldByName(QStringLiteral("Nombre"))->AsString());
    EXPECT_EQ(RunScript(s, QStringLiteral("R"), QString()).ToFloat(), 1.01);
    EXPECT_EQ(shown.size(), 2u) << shown.back().text.toStdString();
}

TEST_F(ScriptHostTest, DestroyedComponentReadsAsNil) {
    auto form = std::make_unique<QWidget>();
    // The Value does not own the widget and does not keep it alive; it has to notice the
    // destruction by itself.
    Value v = ComponentValue(form.get());
    ASSERT_EQ(ComponentOf(v), form.get());
    form.reset();
    // After the destruction unwrapping gives a null pointer, so callers must test the result of
    // ComponentOf before using it.
    EXPECT_EQ(ComponentOf(v), nullptr);
}

TEST_F(ScriptHostTest, GetXMLDataReplacesTheClientDataSet) {
    // Two columns and two rows, turned into XML by the program's own writer, so that the reader
    // meets the format it is meant for.
    DataPacket packet;
    FieldDef id;
    id.Name = QStringLiteral("Codigo");
    id.Size = 10;
    FieldDef amount;
    amount.Name = QStringLiteral("Importe");
    amount.DataType = FieldType::Float;
    packet.Fields = {id, amount};
    packet.Rows.push_back({{QVariant(QStringLiteral("A1")), QVariant(2.5)}, {}});
    packet.Rows.push_back({{QVariant(QStringLiteral("B2")), QVariant(-1.25)}, {}});
    const QString xml = DataPacketToXml(packet);

    // Starts without fields or rows: whatever it holds after the call came from the XML.
    ClientDataSet cds;
    cds.SetName(QStringLiteral("CAMPOSCDS"));
    TVxScript& s = Compile(QStringLiteral("function F(sXML: string): string;\nbegin\n"
                                          "  Result := vxGetXMLData(CAMPOSCDS, sXML);\nend;\n"),
                           {{QStringLiteral("CAMPOSCDS"), HostDataSetValue(&cds, QStringLiteral("TClientDataSet"))}});
    // The answer is compared with what the dataset now writes, not with the input text, so it must
    // describe the loaded data.
    const QString answered = RunScript(s, QStringLiteral("F"), xml).ToString();
    EXPECT_EQ(answered, cds.XMLData());
    ASSERT_TRUE(shown.empty()) << shown.front().text.toStdString();
    EXPECT_EQ(cds.RecordCount(), 2);
    EXPECT_EQ(cds.FieldCount(), 2);
    // Locate moves to the second row, so the amount read next is -1.25 and not the 2.5 of the
    // first; the negative fraction also checks that sign and decimals survive.
    ASSERT_TRUE(cds.Locate(QStringLiteral("Codigo"), {QVariant(QStringLiteral("B2"))}, 0));
    EXPECT_EQ(cds.FieldByName(QStringLiteral("Importe"))->AsFloat(), -1.25);
}

// Every declared host function answers with its own handler: one call per declaration, each with an
// answer (result, message, service call) that no other handler of the table gives for the same call.
// vxLocalize and vxGetPlainText both give back their text; vxLocalize alone needs the data module,
// so its call is made without one. vxExtFunction, vxGetInetURL and vxCmdExec share one handler.
TEST_F(ScriptHostTest, EveryDeclaredFunctionReachesItsOwnHandler) {
    // The objects below exist so that each function can give an answer of its own: a named form, a
    // named child, an image, a dataset and two services that write down their calls.
    FakeListForm form;
    form.setObjectName(QStringLiteral("Lista"));
    auto* child = new QWidget(&form);
    child->setObjectName(QStringLiteral("Hijo"));
    auto* image = new QLabel(&form);
    form.show();
    // Not all platforms activate the window; the expected value for vxGetActiveForm is therefore
    // chosen by what really happened.
    QApplication::setActiveWindow(&form);
    ClientDataSet cds;
    cds.SetName(QStringLiteral("CDS"));
    DataPacket packet;
    FieldDef code;
    code.Name = QStringLiteral("Codigo");
    code.Size = 10;
    packet.Fields = {code};
    packet.Rows.push_back({{QVariant(QStringLiteral("A1"))}, {}});
    const QString xml = DataPacketToXml(packet);
    QStringList services;
    ScriptServices().SendEmail = [&](const QString& to, const QString& files, const QString& subject,
                                     const QString& body) {
        services << QStringList{QStringLiteral("correo"), to, files, subject, body}.join(QLatin1Char(','));
    };
    ScriptServices().XMLSignature = [&](const QString& in, const QString& out) {
        services << QStringList{QStringLiteral("firma"), in, out}.join(QLatin1Char(','));
    };
    const std::vector<std::pair<QString, Value>> objects = {
        {QStringLiteral("Lista"), ComponentValue(&form)},
        {QStringLiteral("Imagen"), ComponentValue(image)},
        {QStringLiteral("CDS"), HostDataSetValue(&cds, QStringLiteral("TClientDataSet"))},
    };
    // What a call gave: the result (a component by its name), the messages shown, the services called.
    auto answer = [&](const QString& expression) {
        // Both records are emptied first, so the text describes a single call.
        shown.clear();
        services.clear();
        // F takes the XML as its parameter in all the calls, although only vxGetXMLData uses it;
        // this way one template serves the whole table.
        Compile(QStringLiteral("function F(sXML: String): Variant;\nbegin\n  Result := %1;\nend;\n").arg(expression),
                objects);
        const Value v = RunScript(*script, QStringLiteral("F"), xml);
        QString text;
        // The checks run from the particular to the general: nil before other objects, then Null
        // and Empty, which have no useful text, and last the plain values.
        if (v.IsNil()) {
            text = QStringLiteral("nil");
        } else if (v.Type() == ValueType::Object) {
            QObject* component = ComponentOf(v);
            // Components are identified by object name, so the form, the child and the canvas can
            // be told apart; a destroyed one would give a question mark.
            text = QStringLiteral("objeto ") + (component ? component->objectName() : QStringLiteral("?"));
        } else if (v.IsNull()) {
            text = QStringLiteral("Null");
        } else if (v.IsEmpty()) {
            text = QStringLiteral("vacío");
        } else {
            // The type number goes before the text, so the same characters in another type count
            // as a different answer.
            text = QString::number(int(v.Type())) + QLatin1Char(' ') + v.ToString();
        }
        // Messages and service calls are appended to the result; a function that shows or sends
        // something unexpected fails the comparison even if its result is right.
        for (const Shown& s : shown) {
            text += QStringLiteral(" | mensaje ") + QString::number(int(s.kind)) + QLatin1Char(' ') + s.text;
        }
        for (const QString& call : services) {
            text += QStringLiteral(" | ") + call;
        }
        return text;
    };
    // Writes an expected value in the same form as the plain branch of the lambda above; the two
    // formats must change together.
    auto typed = [](const Value& v) {
        return QString::number(int(v.Type())) + QLatin1Char(' ') + v.ToString();
    };
    // Taken directly from the module while it is open, because the expected texts are fixed before
    // any case runs.
    const QString nextId =
        dm->vxGetNextDataBaseId(QStringLiteral("CLIENTES"), QStringLiteral("ID_CLIENTES"), QString());
    const QString country = dm->QueryPaises.FieldByName(QStringLiteral("ID_PAISES"))->AsString();
    struct Case {
        const char* name;
        QString call;
        QString expected;
        // Marks calls made after the module is destroyed, where the expected answer is the error
        // about the missing module.
        bool withoutModule = false;
    };
    const std::vector<Case> cases = {
        {"vxRound", QStringLiteral("vxRound(2.675, 1)"), typed(Value(2.7))},
        {"vxReplace", QStringLiteral("vxReplace('a-b', '-', '+')"), typed(Value("a+b"))},
        {"vxLocalize", QStringLiteral("vxLocalize('Peña', 'EN')"),
         QStringLiteral(
             "Null | mensaje %1 Error en el script: El módulo de datos no está disponible (línea 3, columna 3)")
             .arg(int(MsgKind::Error)),
         true},
        {"vxMsg", QStringLiteral("vxMsg('Hecho', -1, 0)"),
         typed(Value(0)) + QStringLiteral(" | mensaje %1 Hecho").arg(int(MsgKind::Information))},
        {"vxAlert", QStringLiteral("vxAlert('c', 't', 1)"), typed(Value(""))},
        {"vxGetNextDataBaseId", QStringLiteral("vxGetNextDataBaseId('CLIENTES', 'ID_CLIENTES', '')"),
         typed(Value(nextId))},
        {"vxFindComponent", QStringLiteral("vxFindComponent(Lista, 'hijo')"), QStringLiteral("objeto Hijo")},
        {"vxFileExists", QStringLiteral("vxFileExists('DB.db')"), typed(Value(true))},
        {"vxGetCurrentValue", QStringLiteral("vxGetCurrentValue(Lista, 'Nombre')"), typed(Value("Ana"))},
        {"vxGetXMLData", QStringLiteral("vxGetXMLData(CDS, sXML)"), QString()},
        {"vxSignXMLFile", QStringLiteral("vxSignXMLFile('a.xml', 'b.xml')"),
         typed(Value("")) + QStringLiteral(" | firma,a.xml,b.xml")},
        {"vxGetPlainText", QStringLiteral("vxGetPlainText('Peña')"), typed(Value("Peña"))},
        {"vxSendMail", QStringLiteral("vxSendMail('a@b.es', 'f.pdf', 'Asunto', 'Cuerpo')"),
         typed(Value(1)) + QStringLiteral(" | correo,a@b.es,f.pdf,Asunto,Cuerpo")},
        {"vxRemoveSpanishChars", QStringLiteral("vxRemoveSpanishChars('Peña')"),
         typed(Value(RemoveSpanishChars(QStringLiteral("Peña"))))},
        {"vxSEPAIBAN", QStringLiteral("vxSEPAIBAN('21000418450200051332', 'ES')"),
         typed(Value("ES9121000418450200051332"))},
        {"vxSEPABIC", QStringLiteral("vxSEPABIC('B12345678', 'ES', '000')"),
         typed(Value(vxSEPABIC(QStringLiteral("B12345678"), QStringLiteral("ES"), QStringLiteral("000"))))},
        {"vxExtFunction", QStringLiteral("vxExtFunction('f', 'p')"), QStringLiteral("vacío")},
        {"vxFillVars", QStringLiteral("vxFillVars(QueryPaises, '[ID_PAISES]!')"),
         typed(Value(country + QLatin1Char('!')))},
        {"vxGetInetURL", QStringLiteral("vxGetInetURL('http://x/', 'x', 'UTF-8')"), QStringLiteral("vacío")},
        {"vxCmdExec", QStringLiteral("vxCmdExec('a', 'b', 'c', 1, 'd')"), QStringLiteral("vacío")},
        {"vxGetImageCanvas", QStringLiteral("vxGetImageCanvas(Imagen)"), QStringLiteral("objeto Canvas")},
        {"vxGetActiveForm", QStringLiteral("vxGetActiveForm()"),
         QApplication::activeWindow() == &form ? QStringLiteral("objeto Lista") : QStringLiteral("nil")},
    };
    // One case per declaration, in the order of the declarations.
    QStringList declared;
    for (const QString& declaration : HostFunctionDeclarations()) {
        // Takes the second word of the declaration and cuts it at the parenthesis: "function
        // vxRound(..." gives vxRound.
        declared << declaration.section(QLatin1Char(' '), 1, 1).section(QLatin1Char('('), 0, 0);
    }
    QStringList probed;
    for (const Case& c : cases) {
        probed << QString::fromLatin1(c.name);
    }
    // Comparing whole lists catches a missing case, an extra one and a change of order. A
    // declaration added without a call here fails at this point.
    EXPECT_EQ(probed, declared);

    // First pass, with the module open; the marked case has to wait because destroying the module
    // would break the others.
    for (const Case& c : cases) {
        if (c.withoutModule) {
            continue;
        }
        SCOPED_TRACE(c.name);
        const QString got = answer(c.call);
        // The expected text is read from the dataset after the call has filled it, and the single
        // row confirms that the XML was really loaded.
        if (c.call.startsWith(QLatin1String("vxGetXMLData"))) {
            EXPECT_EQ(got, typed(Value(cds.XMLData())));
            EXPECT_EQ(cds.RecordCount(), 1);
        } else {
            EXPECT_EQ(got, c.expected);
        }
    }
    // Second pass: from here on no data module exists, so the order of the two loops cannot be
    // swapped.
    dm.reset();
    for (const Case& c : cases) {
        if (c.withoutModule) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(answer(c.call), c.expected);
        }
    }
}

}  // namespace
}  // namespace vx
