/*
 * Cuts script texts into single statements and runs them in order on a connection, gathering
 * failures instead of stopping at the first. Splitting is one pass that steps over quoted text and
 * comments and asks sqlite3_complete whether a ";" really ends a statement. The check and the run
 * each split the scripts afresh, so neither needs the other to have been called. No transaction is
 * opened here, and nothing is undone after a failure.
 */
#include "platform/data/sql_script.h"

#include "platform/data/connection.h"
#include "platform/data/errors.h"
#include "platform/data/sqlite_util.h"

namespace vx {

QStringList SQLScript::SplitStatements(const QString& script) {
    QStringList statements;
    const int n = static_cast<int>(script.size());
    int start = 0;
    auto flush = [&](int endPos) {
        const QString s = script.mid(start, endPos - start).trimmed();
        if (!s.isEmpty()) {
            statements << s;
        }
        start = endPos + 1;
    };
    for (int i = 0; i < n; ++i) {
        const QChar c = script.at(i);
        // A doubled closing quote is part of the text: in 'a'';b' the pair after a is skipped, so
        // the ";" ends nothing. Brackets have no such escape. An unclosed quote swallows the rest
        // of the script into one piece.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            ++i;
            while (i < n) {
                if (script.at(i) == close) {
                    if (close != QLatin1Char(']') && i + 1 < n && script.at(i + 1) == close) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
        } else if (c == QLatin1Char('-') && i + 1 < n && script.at(i + 1) == QLatin1Char('-')) {
            while (i < n && script.at(i) != QLatin1Char('\n')) {
                ++i;
            }
        } else if (c == QLatin1Char('/') && i + 1 < n && script.at(i + 1) == QLatin1Char('*')) {
            i += 2;
            while (i + 1 < n && !(script.at(i) == QLatin1Char('*') && script.at(i + 1) == QLatin1Char('/'))) {
                ++i;
            }
            ++i;
        } else if (c == QLatin1Char(';')) {
            // A trigger body holds ";" of its own; the statement ends where SQLite sees it complete.
            const QByteArray upto = script.mid(start, i - start + 1).toUtf8();
            if (::sqlite3_complete(upto.constData())) {
                flush(i);
            }
        }
    }
    // The last statement may lack its ";".
    flush(n);
    // Drop pieces that hold only comments.
    QStringList result;
    for (const QString& s : statements) {
        const QByteArray bytes = (s + QLatin1Char(';')).toUtf8();
        if (::sqlite3_complete(bytes.constData())) {
            bool onlyComment = true;
            for (const QString& line : s.split(QLatin1Char('\n'))) {
                const QString t = line.trimmed();
                if (!t.isEmpty() && !t.startsWith(QLatin1String("--"))) {
                    onlyComment = false;
                }
            }
            if (onlyComment) {
                continue;
            }
        }
        result << s;
    }
    return result;
}

bool SQLScript::ValidateAll() {
    for (const QString& script : scripts_) {
        for (const QString& s : SplitStatements(script)) {
            // The splitter took the ";" away, and sqlite3_complete calls even a good statement
            // unfinished without it.
            const QByteArray bytes = (s + QLatin1Char(';')).toUtf8();
            if (!::sqlite3_complete(bytes.constData())) {
                return false;
            }
        }
    }
    return true;
}

bool SQLScript::ExecuteAll() {
    errors_.clear();
    statementsRun_ = 0;
    if (!connection_ || !connection_->Connected()) {
        throw EDatabaseError(QStringLiteral("La conexión con la base de datos no está abierta."));
    }
    // Counts through all scripts, failed statements included: after a first script of two
    // statements, the second script starts at index 2.
    int index = 0;
    for (const QString& script : scripts_) {
        for (const QString& statement : SplitStatements(script)) {
            try {
                connection_->ExecSQL(statement);
            } catch (const EDatabaseError& e) {
                ScriptError err;
                err.StatementIndex = index;
                err.Statement = statement;
                err.Message = e.Message();
                err.ErrorCode = e.ErrorCode();
                errors_.push_back(err);
                // Called in the middle of the loop, so the handler must not change the list of
                // scripts.
                if (OnError) {
                    OnError(err);
                }
            }
            ++statementsRun_;
            ++index;
        }
    }
    return errors_.empty();
}

}  // namespace vx
