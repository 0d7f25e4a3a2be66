// The same pure-Pascal programs compiled by Free Pascal and run by our engine must print the same
// lines. Each program in pascal/ marks with {fpc-init} where the Free Pascal copy sets the
// Spanish separators our engine uses by default.
#include "script_test_host.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vx::script;

namespace {

// VX_SOURCE_DIR must expand to a string literal, since it is joined to the rest at compile time;
// the path then doesn't depend on the working directory.
QString PascalDir() { return QStringLiteral(VX_SOURCE_DIR "/tests/platform/script/pascal"); }

// Feeds the suite's parameters, so it runs before any test body. Sorting by name keeps the case
// order stable, and a new .pas file in the directory becomes a case without a code change.
std::vector<std::string> Programs() {
    std::vector<std::string> names;
    for (const QString& f : QDir(PascalDir()).entryList({QStringLiteral("*.pas")}, QDir::Files, QDir::Name)) {
        names.push_back(f.toStdString());
    }
    return names;
}

// An unreadable file and an empty one both give an empty string, which the caller has to reject.
QString ReadText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

const char kFpcInit[] =
    "DefaultFormatSettings.DecimalSeparator := ','; DefaultFormatSettings.ThousandSeparator := '.'; "
    "DefaultFormatSettings.DateSeparator := '/'; DefaultFormatSettings.ShortDateFormat := 'dd/mm/yyyy';";

// Builds and runs the Free Pascal copy; the output, or an error text starting with "!".
QString RunFpc(const QString& fpc, const QString& name, const QString& text, const QString& dir) {
    // Only this copy gets the settings; the engine is given the text with the marker still in it,
    // which Pascal reads as a brace comment.
    QString source = text;
    source.replace(QStringLiteral("{fpc-init}"), QString::fromLatin1(kFpcInit));
    QString base = QFileInfo(name).completeBaseName();
    QString src = dir + QLatin1Char('/') + base + QStringLiteral(".pas");
    QFile out(src);
    if (!out.open(QIODevice::WriteOnly)) return QStringLiteral("!cannot write ") + src;
    out.write(source.toUtf8());
    out.close();
    QProcess compile;
    compile.setWorkingDirectory(dir);
    // -FE puts the executable in the temporary directory under the source's base name, which is
    // where the run step below looks for it.
    compile.start(fpc, {QStringLiteral("-Mdelphi"), QStringLiteral("-v0"), QStringLiteral("-FE") + dir, src});
    compile.waitForFinished(120000);
    if (compile.exitCode() != 0) {
        return QStringLiteral("!fpc failed: ") +
               QString::fromLocal8Bit(compile.readAllStandardOutput() + compile.readAllStandardError());
    }
    QProcess run;
    run.start(dir + QLatin1Char('/') + base, {});
    run.waitForFinished(60000);
    return QString::fromUtf8(run.readAllStandardOutput());
}

class PascalDiff : public ::testing::TestWithParam<std::string> {};

TEST_P(PascalDiff, SameOutputAsFreePascal) {
    QString fpc = QStandardPaths::findExecutable(QStringLiteral("fpc"));
    if (fpc.isEmpty()) GTEST_SKIP() << "fpc is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString name = QString::fromStdString(GetParam());
    QString text = ReadText(PascalDir() + QLatin1Char('/') + name);
    ASSERT_FALSE(text.isEmpty());

    QString want = RunFpc(fpc, name, text, dir.path());
    // The "!" prefix is the error channel of RunFpc, so a test program must not begin its own
    // output with that character.
    ASSERT_FALSE(want.startsWith(QLatin1Char('!'))) << want.toStdString();

    test::TestHost host;
    QString got;
    try {
        got = host.Run(text);
    } catch (const EScriptError& e) {
        // Run returns text only on success, so the partial output is taken from the host.
        FAIL() << "engine: " << e.FullText().toStdString() << "\noutput so far:\n" << host.Output.toStdString();
    }
    QStringList w = want.split(QLatin1Char('\n'));
    QStringList g = got.split(QLatin1Char('\n'));
    // Going to the longer list reports extra or lost lines too. "a\nb\n" splits into "a", "b" and
    // "", so even a lacking final line feed shows up as <missing>.
    for (qsizetype i = 0; i < std::max(w.size(), g.size()); ++i) {
        QString wl = i < w.size() ? w[i] : QStringLiteral("<missing>");
        QString gl = i < g.size() ? g[i] : QStringLiteral("<missing>");
        EXPECT_EQ(gl.toStdString(), wl.toStdString()) << name.toStdString() << " line " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(script, PascalDiff, ::testing::ValuesIn(Programs()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // names must be unique: "a-b.pas" and "a_b.pas" would both become
                             // "a_b".
                             std::string n = info.param.substr(0, info.param.find('.'));
                             for (char& c : n) {
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return n;
                         });

}  // namespace
