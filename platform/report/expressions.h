// The [expressions] of a template's texts and its visibility conditions (internal to the engine).
#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace vx {
class DataSet;
namespace script {
class Interpreter;
class Unit;
}  // namespace script
}  // namespace vx

namespace vx::report {

// What an expression can see while one band is being laid out.
struct EvalContext {
    std::function<vx::DataSet*(const QString& name)> findDataSet;
    // SUM, COUNT, MIN, MAX, AVG of dataset.field (field empty for COUNT) in the band's scope.
    std::function<QVariant(const QString& function, const QString& dataset, const QString& field)> aggregate;
    int page = 1;
    int line = 0;  // position of the band's row in its dataset, from 1
};

// Stands in the text for the page count until the last page is known.
inline const QString kTotalPagesMark = QStringLiteral("\x01TP\x01");

class ExpressionEvaluator {
public:
    ExpressionEvaluator(const vx::script::Unit* parent, const QString& reportName);
    ~ExpressionEvaluator();

    // The text with every [expression] replaced by its value, format applied to each value.
    QString Text(const QString& text, const QString& format, const EvalContext& context, int templateLine);
    QVariant Evaluate(const QString& expression, const EvalContext& context, int templateLine);
    // An empty condition is true.
    bool Visible(const QString& condition, const EvalContext& context, int templateLine);

private:
    struct Compiled;
    QVariant FieldValue(const QString& dataset, const QString& field, const EvalContext& context, int line);
    QVariant RunScript(const QString& expression, const EvalContext& context, int line);
    [[noreturn]] void Fail(int line, const QString& what) const;

    const vx::script::Unit* parent_;
    QString reportName_;
    QHash<QString, std::shared_ptr<Compiled>> compiled_;
};

}  // namespace vx::report
