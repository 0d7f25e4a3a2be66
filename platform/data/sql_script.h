// Runs SQL scripts: statements separated by ";" outside quoted text and comments.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace vx {

class Connection;

struct ScriptError {
    int StatementIndex = 0;
    QString Statement;
    QString Message;
    int ErrorCode = 0;  // SQLite's extended result code
};

class SQLScript {
public:
    explicit SQLScript(Connection* connection = nullptr) : connection_(connection) {}
    void SetConnection(Connection* connection) { connection_ = connection; }

    // Each entry is one script text; ExecuteAll runs them in order.
    QStringList& SQLScripts() { return scripts_; }
    // Checks that every script splits into complete statements.
    bool ValidateAll();
    // Runs every statement; a failing statement is recorded and the run goes on with the next one.
    // True when no statement failed.
    bool ExecuteAll();
    const std::vector<ScriptError>& Errors() const { return errors_; }
    int StatementsRun() const { return statementsRun_; }
    std::function<void(const ScriptError&)> OnError;

    // Splits a script text into its statements (without the ";"), dropping empty ones.
    static QStringList SplitStatements(const QString& script);

private:
    Connection* connection_;
    QStringList scripts_;
    std::vector<ScriptError> errors_;
    int statementsRun_ = 0;
};

}  // namespace vx
