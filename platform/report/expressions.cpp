/*
 * Turns the bracketed expressions of a report template into values and text. Text cuts a string at
 * its brackets and hands each piece to Evaluate, which tries a plain field reference first, then
 * the built-in words and aggregates, and leaves the rest to RunScript. RunScript wraps the
 * expression in a script function whose arguments are the quoted fields it mentions, and keeps the
 * compiled function for the next row. Fields are read at the current record, so the caller must
 * position the datasets before asking for a value.
 */
#include "platform/report/expressions.h"

#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/report/report.h"
#include "platform/rtl/format.h"
#include "platform/script/errors.h"
#include "platform/script/interpreter.h"
#include "platform/script/registry.h"
#include "platform/script/spanish_messages.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

namespace vx::report {

namespace {

// Finds quoted references anywhere inside a longer expression. A bare ds.Field in such an
// expression is not matched and stays in the script text as written.
const QRegularExpression& QuotedFieldRef() {
    static const QRegularExpression re(QStringLiteral("([A-Za-z_][A-Za-z0-9_]*)\\.\"([^\"]*)\""));
    return re;
}

// "ds."Field"" or "ds.Field" as a whole expression.
bool SplitFieldRef(const QString& s, QString& dataset, QString& field) {
    // The quoted form takes any character but a quote, so field names with spaces or accents work;
    // the bare form takes plain identifiers only. Both are anchored, so ds."Total" * 2 matches
    // neither and goes on to the script. The output arguments are written only on a match.
    static const QRegularExpression quoted(QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\.\"([^\"]*)\"\\s*$"));
    static const QRegularExpression bare(
        QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\.([A-Za-z_][A-Za-z0-9_]*)\\s*$"));
    for (const QRegularExpression* re : {&quoted, &bare}) {
        const auto m = re->match(s);
        if (m.hasMatch()) {
            dataset = m.captured(1);
            field = m.captured(2);
            return true;
        }
    }
    return false;
}

script::Value ToScript(const QVariant& v) {
    if (!v.isValid() || v.isNull()) {
        return script::Value::Null();
    }
    switch (v.typeId()) {
    case QMetaType::Bool: return script::Value(v.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return script::Value(static_cast<int64_t>(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float: return script::Value(v.toDouble());
    case QMetaType::QDate: return script::Value(rtl::DateTimeFromQDate(v.toDate()));
    case QMetaType::QDateTime: return script::Value(rtl::DateTimeFromQDateTime(v.toDateTime()));
    default: return script::Value(v.toString());
    }
}

// A type with no case here, null included, comes back as an invalid QVariant, which FormatValue
// prints as nothing and Visible takes as false.
QVariant FromScript(const script::Value& v) {
    switch (v.Type()) {
    case script::ValueType::Boolean: return v.RawBool();
    case script::ValueType::Integer: return static_cast<qlonglong>(v.RawInt());
    case script::ValueType::Float: return v.RawFloat();
    case script::ValueType::String: return v.RawString();
    default: return {};
    }
}

}  // namespace

// The value's type decides how the format is read: as a number picture for numbers, as a date
// pattern for dates. Booleans and texts ignore it, so one format can serve a text that mixes
// several expressions.
QString FormatValue(const QVariant& value, const QString& format) {
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return format.isEmpty() ? rtl::FloatToStr(value.toDouble()) : rtl::FormatFloat(format, value.toDouble());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return format.isEmpty() ? value.toString() : rtl::FormatFloat(format, value.toDouble());
    case QMetaType::QDate:
        return rtl::FormatDateTime(format.isEmpty() ? QStringLiteral("dd/mm/yyyy") : format,
                                   rtl::DateTimeFromQDate(value.toDate()));
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // Without a format, a time of exactly midnight is taken as a pure date and only the day is
        // printed, while 14:30 keeps its time. Minutes are written nn because mm already stands
        // for the month.
        const QString f = format.isEmpty() ? (dt.time() == QTime(0, 0) ? QStringLiteral("dd/mm/yyyy")
                                                                       : QStringLiteral("dd/mm/yyyy hh:nn"))
                                           : format;
        return rtl::FormatDateTime(f, rtl::DateTimeFromQDateTime(dt));
    }
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("Sí") : QStringLiteral("No");
    default: return value.toString();
    }
}

struct ExpressionEvaluator::Compiled {
    std::unique_ptr<script::Interpreter> interpreter;
    // The position in this list is the number in the parameter's name: refs[0] feeds vxArg0.
    std::vector<std::pair<QString, QString>> refs;  // dataset, field per argument
};

// The first name of an expression that the template's unit does not know while the program's scripts
// do (a data class, a host function, one of the module's queries): what the template tried to reach.
static QString RefusedName(const QString& expression, const script::Unit& unit) {
    // The first alternative swallows a whole text literal, with '' as an inner quote, so words
    // inside it are not taken for names. Group 1 holds a preceding dot: in Foo.Bar, Foo is
    // examined and Bar is skipped.
    static const QRegularExpression token(QStringLiteral("'(?:[^']|'')*'|(\\.\\s*)?([A-Za-z_][A-Za-z0-9_]*)"));
    const script::Unit& program = script::GlobalUnit();
    auto it = token.globalMatch(expression);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString name = m.captured(2);
        if (name.isEmpty() || !m.captured(1).isEmpty()) {
            continue;  // a text literal, or a member of something already looked at
        }
        const QString lower = name.toLower();
        const auto knows = [&lower](const script::Unit& u) {
            return u.FindFunction(lower) || u.FindClass(lower) || u.FindCell(lower) || u.FindConstant(lower);
        };
        // A name unknown to both units is not reported here; it is left for the script compiler to
        // judge.
        if (!knows(unit) && knows(program)) {
            return name;
        }
    }
    return {};
}

// Only the pointer is kept, so the parent unit must outlive the evaluator.
ExpressionEvaluator::ExpressionEvaluator(const script::Unit* parent, const QString& reportName)
    : parent_(parent ? parent : &script::StandardUnit()), reportName_(reportName) {}

ExpressionEvaluator::~ExpressionEvaluator() = default;

void ExpressionEvaluator::Fail(int line, const QString& what) const {
    throw EReportError(QStringLiteral("Error en el informe «%1», línea %2: %3").arg(reportName_).arg(line).arg(what));
}

QVariant ExpressionEvaluator::FieldValue(const QString& dataset, const QString& field, const EvalContext& context,
                                         int line) {
    vx::DataSet* ds = context.findDataSet(dataset);
    if (!ds) {
        Fail(line, QStringLiteral("no existe el conjunto de datos «%1»").arg(dataset));
    }
    // Tested before the field is looked up, so a closed dataset gives an empty value even for a
    // field name that does not exist.
    if (!ds->Active()) {
        return {};
    }
    vx::Field* f = ds->FindField(field);
    if (!f) {
        Fail(line, QStringLiteral("no existe el campo «%1.%2»").arg(dataset, field));
    }
    if (ds->IsEmpty() || f->IsNull()) {
        return {};
    }
    // Each field is read through its typed accessor, so that the QVariant carries the type
    // FormatValue and ToScript switch on.
    switch (f->DataType()) {
    case FieldType::Date: return f->AsDate();
    case FieldType::DateTime: return f->AsDateTime();
    case FieldType::Boolean: return f->AsBoolean();
    case FieldType::Float:
    case FieldType::Currency: return f->AsFloat();
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::AutoInc: return f->AsInteger();
    case FieldType::Blob: return f->AsBytes();
    default: return f->Value();
    }
}

QVariant ExpressionEvaluator::Evaluate(const QString& expression, const EvalContext& context, int line) {
    const QString e = expression.trimmed();
    QString dataset, field;
    if (SplitFieldRef(e, dataset, field)) {
        return FieldValue(dataset, field, context, line);
    }
    // The built-in words count only as the whole expression, in any case. Within a longer one,
    // such as Page + 1, the word is left to the script.
    if (e.compare(QLatin1String("Page"), Qt::CaseInsensitive) == 0) {
        return context.page;
    }
    // The mark is a string, so FormatValue passes it through unchanged whatever the format, and
    // Layout::Run can still find it in the finished text.
    if (e.compare(QLatin1String("TotalPages"), Qt::CaseInsensitive) == 0) {
        return kTotalPagesMark;
    }
    if (e.compare(QLatin1String("Line"), Qt::CaseInsensitive) == 0) {
        return context.line;
    }
    if (e.compare(QLatin1String("Date"), Qt::CaseInsensitive) == 0) {
        return rtl::QDateFromDateTime(rtl::Date());
    }
    // An aggregate has to be the whole expression: the pattern is anchored at both ends and its
    // argument runs to the last parenthesis.
    static const QRegularExpression aggregate(QStringLiteral("^(SUM|COUNT|MIN|MAX|AVG)\\s*\\((.*)\\)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    const auto m = aggregate.match(e);
    if (m.hasMatch() && context.aggregate) {
        const QString fn = m.captured(1).toUpper();
        const QString inner = m.captured(2).trimmed();
        if (SplitFieldRef(inner, dataset, field)) {
            return context.aggregate(fn, dataset, field);
        }
        // COUNT(ds) passes an empty field and counts rows, whereas COUNT(ds.Field), handled above,
        // counts the rows where that field is not null.
        if (fn == QLatin1String("COUNT") && !inner.isEmpty()) {
            return context.aggregate(fn, inner, QString());
        }
        Fail(line, QStringLiteral("«%1» necesita un campo").arg(fn));
    }
    return RunScript(e, context, line);
}

QVariant ExpressionEvaluator::RunScript(const QString& expression, const EvalContext& context, int line) {
    // The text alone is enough as a key, because the parent unit is fixed for the evaluator's life
    // and field values are passed in at each call.
    std::shared_ptr<Compiled> c = compiled_.value(expression);
    if (!c) {
        c = std::make_shared<Compiled>();
        // Field references become the function's arguments, so no value is ever spliced into code.
        QString body;
        qsizetype at = 0;
        auto it = QuotedFieldRef().globalMatch(expression);
        // For example, ds."A" * 2 + ds."B" becomes vxArg0 * 2 + vxArg1, with (ds, A) and (ds, B)
        // in refs. A field named twice gets two arguments.
        while (it.hasNext()) {
            const auto m = it.next();
            body += expression.mid(at, m.capturedStart() - at);
            body += QStringLiteral("vxArg%1").arg(c->refs.size());
            c->refs.emplace_back(m.captured(1), m.captured(2));
            at = m.capturedEnd();
        }
        body += expression.mid(at);
        QStringList params;
        for (std::size_t i = 0; i < c->refs.size(); ++i) {
            params << QStringLiteral("vxArg%1: Variant").arg(i);
        }
        // Both strings go to a single arg call, which replaces in one pass; with chained calls, a
        // %2 inside the parameters or a %1 in the body could be taken for a placeholder.
        const QString text = QStringLiteral("function vxExpression(%1): Variant;\nbegin\n  Result := %2;\nend;\n")
                                 .arg(params.join(QStringLiteral("; ")), body);
        // Runs on the body, where quoted references are already vxArg names, so their datasets are
        // not mistaken for forbidden names. It comes before compiling so the user reads which name
        // was refused instead of a compiler message.
        if (const QString refused = RefusedName(body, *parent_); !refused.isEmpty()) {
            Fail(line,
                 QStringLiteral("un informe no puede usar «%1»: solo lee sus propios conjuntos de datos").arg(refused));
        }
        c->interpreter = std::make_unique<script::Interpreter>(parent_);
        try {
            c->interpreter->Compile(text);
        } catch (const script::EScriptError& e) {
            Fail(line, QStringLiteral("la expresión «%1» no es válida: %2")
                           .arg(expression, script::SpanishMessage(e.Message())));
        }
        // Stored only once compiled: a faulty expression has already left through Fail and leaves
        // no half-made entry behind.
        compiled_.insert(expression, c);
    }
    std::vector<script::Value> args;
    // Read outside the try block, so a missing dataset or field keeps its own message and is not
    // wrapped as a failed expression.
    for (const auto& [ds, f] : c->refs) {
        args.push_back(ToScript(FieldValue(ds, f, context, line)));
    }
    try {
        const std::optional<script::Value> r = c->interpreter->Call(QStringLiteral("vxExpression"), args);
        return r ? FromScript(*r) : QVariant();
    } catch (const script::EScriptError& e) {
        Fail(line,
             QStringLiteral("la expresión «%1» ha fallado: %2").arg(expression, script::SpanishMessage(e.Message())));
    } catch (const std::exception& e) {
        Fail(line, QStringLiteral("la expresión «%1» ha fallado: %2").arg(expression, QString::fromUtf8(e.what())));
    }
}

QString ExpressionEvaluator::Text(const QString& text, const QString& format, const EvalContext& context, int line) {
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('['), i);
        if (open < 0) {
            out += text.mid(i);
            break;
        }
        // The first ] closes the expression, so an expression cannot contain one itself. A ] with
        // no [ before it is copied as plain text.
        const qsizetype close = text.indexOf(QLatin1Char(']'), open + 1);
        if (close < 0) {
            Fail(line, QStringLiteral("falta «]» en «%1»").arg(text));
        }
        out += text.mid(i, open - i);
        // On page 3, "Pág. [Page] de [TotalPages]" gives "Pág. 3 de " followed by the mark. A null
        // value adds nothing.
        out += FormatValue(Evaluate(text.mid(open + 1, close - open - 1), context, line), format);
        i = close + 1;
    }
    return out;
}

bool ExpressionEvaluator::Visible(const QString& condition, const EvalContext& context, int line) {
    if (condition.trimmed().isEmpty()) {
        return true;
    }
    const QVariant v = Evaluate(condition, context, line);
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        return !s.isEmpty() && s != QLatin1String("0") && s.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    }
    // A null field, a closed dataset or an empty one therefore hides what the condition guards.
    return v.isValid() && !v.isNull() && v.toBool();
}

}  // namespace vx::report
