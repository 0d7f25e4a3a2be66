/*
 * Holds the out-of-line part of the script variant: ownership of texts and shared references, and
 * the Pascal-style conversions. A value is a type tag with plain bits beside raw storage for one
 * QString or one shared_ptr. The tag alone says which of the two is alive, so tag and storage have
 * to change together. Inline accessors answer when the type already matches and come to the Slow
 * methods here when it does not. A value with no sensible conversion raises EConvert naming both
 * types.
 */
#include "platform/script/value.h"

#include "platform/rtl/format.h"
#include "platform/script/registry.h"

#include <cmath>

namespace vx::script {

Value::Value(ObjectRef o) : type_(ValueType::Object), i_(0) { new (&p_) std::shared_ptr<void>(std::move(o)); }

Value& Value::AssignSlow(const Value& o) {
    if (this == &o) return *this;
    // Copied before anything here is destroyed: o may be an element of the very array this value
    // holds, and releasing that array first would take o with it.
    Value copy(o);
    return MoveAssignSlow(std::move(copy));
}

Value& Value::MoveAssignSlow(Value&& o) noexcept {
    if (this == &o) return *this;
    // Must run while type_ still names the old content, because DestroyHeavy picks the destructor
    // by it.
    if (Heavy()) DestroyHeavy();
    type_ = o.type_;
    i_ = o.i_;
    // type_ is already o's, so the matching member is built in raw storage. o keeps its tag and a
    // moved-from member, which its own destructor still ends.
    if (Heavy()) MoveHeavy(std::move(o));
    return *this;
}

const QString& Value::EmptyString() {
    static const QString empty;
    return empty;
}

ObjectRef Value::RawObject() const {
    return type_ == ValueType::Object ? std::static_pointer_cast<ScriptObject>(p_) : ObjectRef();
}

std::shared_ptr<Callable> Value::RawRoutine() const {
    return type_ == ValueType::Routine ? std::static_pointer_cast<Callable>(p_) : nullptr;
}

Value Value::MakeArray(ValueList items) {
    Value v;
    v.type_ = ValueType::Array;
    // An Empty value has no live p_, hence construction in place and not assignment. Copies of the
    // value share this one list.
    new (&v.p_) std::shared_ptr<void>(std::make_shared<ValueList>(std::move(items)));
    return v;
}

Value Value::MakeRoutine(std::shared_ptr<Callable> routine) {
    Value v;
    v.type_ = ValueType::Routine;
    new (&v.p_) std::shared_ptr<void>(std::move(routine));
    return v;
}

const ValueList& Value::RawArray() const {
    static const ValueList empty;
    return type_ == ValueType::Array && p_ ? *static_cast<const ValueList*>(p_.get()) : empty;
}

QString TypeNameOf(ValueType type) {
    switch (type) {
    case ValueType::Empty: return QStringLiteral("Empty");
    case ValueType::Null: return QStringLiteral("Null");
    case ValueType::Boolean: return QStringLiteral("Boolean");
    case ValueType::Integer: return QStringLiteral("Integer");
    case ValueType::Float: return QStringLiteral("Double");
    case ValueType::String: return QStringLiteral("String");
    case ValueType::Object: return QStringLiteral("Object");
    case ValueType::Class: return QStringLiteral("Class");
    case ValueType::Array: return QStringLiteral("Array");
    case ValueType::Routine: return QStringLiteral("Procedure");
    }
    return QStringLiteral("?");
}

QString Value::TypeName() const { return TypeNameOf(type_); }

static EConvert CannotConvert(const Value& v, const char* target) {
    return EConvert(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                        .arg(v.TypeName(), QString::fromLatin1(target)));
}

// The default settings go first, so a text valid both ways is read their way; out counts only when
// the answer is true.
static bool ParseNumber(const QString& text, double& out) {
    if (rtl::TryStrToFloat(text, out)) {
        return true;
    }
    // Values read from SQL or written in code use a point; accept them as well.
    rtl::TFormatSettings point = rtl::DefaultFormatSettings();
    point.DecimalSeparator = QLatin1Char('.');
    return rtl::TryStrToFloat(text, out, point);
}

bool Value::ToBoolSlow() const {
    switch (type_) {
    case ValueType::Empty: return false;
    case ValueType::Boolean: return b_;
    case ValueType::Integer: return i_ != 0;
    case ValueType::Float: return f_ != 0;
    case ValueType::String: {
        if (s_.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            return true;
        }
        if (s_.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
            return false;
        }
        double d = 0;
        if (ParseNumber(s_, d)) {
            return d != 0;
        }
        throw CannotConvert(*this, "Boolean");
    }
    default: throw CannotConvert(*this, "Boolean");
    }
}

int64_t Value::ToIntSlow() const {
    switch (type_) {
    case ValueType::Empty: return 0;
    case ValueType::Boolean: return b_ ? -1 : 0;  // variant True is -1
    case ValueType::Integer: return i_;
    case ValueType::Float: {
        // Just under 2^63 (about 9.22e18); casting a double beyond the range of int64_t is
        // undefined.
        if (!std::isfinite(f_) || std::fabs(f_) > 9.2e18) {
            throw CannotConvert(*this, "Integer");
        }
        // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
        return static_cast<int64_t>(std::nearbyint(f_));
    }
    case ValueType::String: {
        int64_t n = 0;
        // Tried before the double, which has 53 bits of precision: "9007199254740993" would come
        // back ending in 992.
        if (rtl::TryStrToInt64(s_, n)) {
            return n;
        }
        double d = 0;
        if (ParseNumber(s_, d) && std::isfinite(d) && std::fabs(d) < 9.2e18) {
            return static_cast<int64_t>(std::nearbyint(d));
        }
        throw CannotConvert(*this, "Integer");
    }
    default: throw CannotConvert(*this, "Integer");
    }
}

double Value::ToFloatSlow() const {
    switch (type_) {
    case ValueType::Empty: return 0;
    case ValueType::Boolean: return b_ ? -1 : 0;
    case ValueType::Integer: return static_cast<double>(i_);
    case ValueType::Float: return f_;
    case ValueType::String: {
        double d = 0;
        if (ParseNumber(s_, d)) {
            return d;
        }
        throw CannotConvert(*this, "Double");
    }
    default: throw CannotConvert(*this, "Double");
    }
}

// Empty reads as an empty text, but Null raises, as do objects, classes, arrays and routines.
QString Value::ToString() const {
    switch (type_) {
    case ValueType::Empty: return QString();
    case ValueType::Boolean: return b_ ? QStringLiteral("True") : QStringLiteral("False");
    case ValueType::Integer: return QString::number(i_);
    case ValueType::Float: return rtl::FloatToStr(f_);
    case ValueType::String: return s_;
    default: throw CannotConvert(*this, "String");
    }
}

// The pointer is borrowed: it lasts only while some reference to the object does.
ScriptObject* Value::ToObject() const {
    if (type_ == ValueType::Object) {
        return static_cast<ScriptObject*>(p_.get());
    }
    if (type_ == ValueType::Empty) {
        return nullptr;
    }
    throw CannotConvert(*this, "Object");
}

}  // namespace vx::script
