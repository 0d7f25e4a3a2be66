// A test host for the script engine: Write/WriteLn append to a captured text, as a console would.
#pragma once

#include "platform/script/interpreter.h"
#include "platform/script/registry.h"

#include <QString>

namespace vx::script::test {

// Pascal's Write rendering for the kinds the tests print (no reals: those go through FloatToStr).
inline QString WriteText(const Value& v) {
    switch (v.Type()) {
    case ValueType::Boolean: return v.RawBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case ValueType::Null: return QString();
    default: return v.ToString();
    }
}

// One unit per test with the global unit as parent; Output holds what the script wrote.
class TestHost {
public:
    TestHost() : unit_(&GlobalUnit()) {
        unit_.AddVariadicFunction(QStringLiteral("Write"), false, [this](CallContext& c) -> Value {
            for (Value& v : c.args)
                Output += WriteText(v);
            return Value();
        });
        unit_.AddVariadicFunction(QStringLiteral("WriteLn"), false, [this](CallContext& c) -> Value {
            for (Value& v : c.args)
                Output += WriteText(v);
            Output += QLatin1Char('\n');
            return Value();
        });
    }
    Unit& HostUnit() { return unit_; }

    // Compiles and runs the main block; returns what it wrote.
    QString Run(const QString& text) {
        Interpreter script(&unit_);
        script.Compile(text);
        script.RunMain();
        return Output;
    }

    QString Output;

private:
    Unit unit_;
};

}  // namespace vx::script::test
