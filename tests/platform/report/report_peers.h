// What the report tests share: the offscreen application, a database made with the sqlite3 tool,
// and the independent tools that read what the engine writes (poppler, qpdf, xmllint, python3).
#pragma once

#include "platform/data/peer.h"
#include "support/qt_test_app.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace vx::test {

inline QApplication& ReportApp() {
    static QApplication& app = []() -> QApplication& {
        QApplication& created = EnsureQtApplication();
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        return created;
    }();
    return app;
}

struct ToolResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a tool with its arguments (no shell) and answers what it printed.
inline ToolResult RunTool(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(20000)) {
        return {-1, {}, QStringLiteral("%1 did not start").arg(program)};
    }
    if (!input.isEmpty()) {
        p.write(input);
    }
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

inline QString PdfText(const QString& pdf) {
    const ToolResult r = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return r.out;
}

// Checks what every PDF of the engine must be: qpdf finds no damage, every font is embedded.
inline void ExpectSoundPdf(const QString& pdf) {
    const ToolResult check = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
    const ToolResult fonts = RunTool(QStringLiteral("pdffonts"), {pdf});
    ASSERT_EQ(fonts.exitCode, 0);
    const QStringList lines = fonts.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3) << "no fonts in " << pdf.toStdString();
    for (qsizetype i = 2; i < lines.size(); ++i) {
        // name type encoding emb sub uni object ID: "emb" is the fourth column from the end but two.
        const QStringList cols = lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_GE(cols.size(), 7);
        EXPECT_EQ(cols[cols.size() - 5], QStringLiteral("yes")) << lines[i].toStdString();
    }
}

inline QString PdfInfo(const QString& pdf, const QString& key) {
    const ToolResult r = RunTool(QStringLiteral("pdfinfo"), {pdf});
    for (const QString& line : r.out.split(QLatin1Char('\n'))) {
        if (line.startsWith(key + QLatin1Char(':'))) {
            return line.mid(key.size() + 1).trimmed();
        }
    }
    return {};
}

inline QString Python(const QString& program, const QStringList& args) {
    const ToolResult r = RunTool(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), program} + args);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return r.out;
}

}  // namespace vx::test
