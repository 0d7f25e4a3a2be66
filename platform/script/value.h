// The script engine's variant: the one value type every expression, variable and host call uses.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace vx::script {

class ClassDef;
class ScriptObject;
class Callable;

using ObjectRef = std::shared_ptr<ScriptObject>;
using ValueList = std::vector<class Value>;

enum class ValueType : uint8_t {
    Empty,  // unassigned
    Null,
    Boolean,
    Integer,  // 64-bit
    Float,
    Class,  // class reference (TStringList in TStringList.Create)
    // The kinds below hold a text or a reference; everything above is copied as plain bits.
    String,
    Object,   // object reference; a null reference is nil
    Array,    // set and array-of-const literals
    Routine,  // a script routine used as an event handler
};

class Value {
public:
    Value() : type_(ValueType::Empty), i_(0) {}
    Value(bool b) : type_(ValueType::Boolean), i_(0) { b_ = b; }
    Value(int v) : type_(ValueType::Integer), i_(v) {}
    Value(int64_t v) : type_(ValueType::Integer), i_(v) {}
    Value(long long v) : type_(ValueType::Integer), i_(static_cast<int64_t>(v)) {}
    Value(double v) : type_(ValueType::Float) { f_ = v; }
    Value(const QString& s) : type_(ValueType::String), i_(0) { new (&s_) QString(s); }
    Value(QString&& s) : type_(ValueType::String), i_(0) { new (&s_) QString(std::move(s)); }
    Value(const char* s) : type_(ValueType::String), i_(0) { new (&s_) QString(QString::fromUtf8(s)); }
    Value(ObjectRef o);
    Value(std::nullptr_t) : type_(ValueType::Object), i_(0) { new (&p_) std::shared_ptr<void>(); }  // nil

    Value(const Value& o) : type_(o.type_), i_(o.i_) {
        if (Heavy()) CopyHeavy(o);
    }
    Value(Value&& o) noexcept : type_(o.type_), i_(o.i_) {
        if (Heavy()) MoveHeavy(std::move(o));
    }
    ~Value() {
        if (Heavy()) DestroyHeavy();
    }
    Value& operator=(const Value& o) {
        if (!Heavy() && !o.Heavy()) {
            type_ = o.type_;
            i_ = o.i_;
            return *this;
        }
        return AssignSlow(o);
    }
    Value& operator=(Value&& o) noexcept {
        if (!Heavy() && !o.Heavy()) {
            type_ = o.type_;
            i_ = o.i_;
            return *this;
        }
        return MoveAssignSlow(std::move(o));
    }

    static Value Null() {
        Value v;
        v.type_ = ValueType::Null;
        return v;
    }
    static Value ClassRef(const ClassDef* cls) {
        Value v;
        v.type_ = ValueType::Class;
        v.cls_ = cls;
        return v;
    }
    static Value MakeArray(ValueList items);
    static Value MakeRoutine(std::shared_ptr<Callable> routine);

    ValueType Type() const { return type_; }
    bool IsEmpty() const { return type_ == ValueType::Empty; }
    bool IsNull() const { return type_ == ValueType::Null; }
    bool IsNumber() const { return type_ == ValueType::Integer || type_ == ValueType::Float; }
    bool IsString() const { return type_ == ValueType::String; }
    bool IsObject() const { return type_ == ValueType::Object; }
    bool IsNil() const { return type_ == ValueType::Object && !p_; }

    // Sets an integer without reallocating when the value already is one (loop counters).
    void AssignInt(int64_t v) {
        if (type_ == ValueType::Integer) {
            i_ = v;
        } else {
            *this = Value(v);
        }
    }

    // Scalar stores in place: no destructor or move when the value holds no text or reference.
    void SetFloat(double v) {
        if (Heavy()) {
            *this = Value(v);
        } else {
            type_ = ValueType::Float;
            f_ = v;
        }
    }
    void SetInt(int64_t v) {
        if (Heavy()) {
            *this = Value(v);
        } else {
            type_ = ValueType::Integer;
            i_ = v;
        }
    }
    void SetBool(bool v) {
        if (Heavy()) {
            *this = Value(v);
        } else {
            type_ = ValueType::Boolean;
            i_ = 0;
            b_ = v;
        }
    }

    // Raw access, meaningful only for the matching type (a text of another kind reads as '').
    bool RawBool() const { return b_; }
    int64_t RawInt() const { return i_; }
    double RawFloat() const { return f_; }
    const QString& RawString() const { return type_ == ValueType::String ? s_ : EmptyString(); }
    ObjectRef RawObject() const;
    // The object without taking a reference; nullptr for nil and for any other type.
    ScriptObject* RawObjectPtr() const {
        return type_ == ValueType::Object ? static_cast<ScriptObject*>(p_.get()) : nullptr;
    }
    const ClassDef* RawClass() const { return cls_; }
    const ValueList& RawArray() const;
    std::shared_ptr<Callable> RawRoutine() const;

    // Pascal-like conversions; a value that does not convert raises EConvert with a message
    // naming both types (the interpreter adds the position).
    bool ToBool() const { return type_ == ValueType::Boolean ? b_ : ToBoolSlow(); }
    // floats round half to even, as variant conversion does
    int64_t ToInt() const { return type_ == ValueType::Integer ? i_ : ToIntSlow(); }
    double ToFloat() const { return type_ == ValueType::Float ? f_ : ToFloatSlow(); }
    QString ToString() const;        // numbers in the Spanish display form (FloatToStr)
    ScriptObject* ToObject() const;  // nil and empty give nullptr; other types raise

    QString TypeName() const;

private:
    bool Heavy() const { return type_ >= ValueType::String; }
    void CopyHeavy(const Value& o) {
        if (type_ == ValueType::String) {
            new (&s_) QString(o.s_);
        } else {
            new (&p_) std::shared_ptr<void>(o.p_);
        }
    }
    void MoveHeavy(Value&& o) {
        if (type_ == ValueType::String) {
            new (&s_) QString(std::move(o.s_));
        } else {
            new (&p_) std::shared_ptr<void>(std::move(o.p_));
        }
    }
    void DestroyHeavy() {
        if (type_ == ValueType::String) {
            s_.~QString();
        } else {
            p_.~shared_ptr();
        }
    }
    static const QString& EmptyString();
    bool ToBoolSlow() const;
    int64_t ToIntSlow() const;
    double ToFloatSlow() const;
    Value& AssignSlow(const Value& o);
    Value& MoveAssignSlow(Value&& o) noexcept;

    ValueType type_;
    union {
        bool b_;
        int64_t i_;
        double f_;
        const ClassDef* cls_;
    };
    union {
        QString s_;                // String
        std::shared_ptr<void> p_;  // Object, Array, Routine
    };
};

// Conversion failures of Value (turned into a positioned run-time error by the interpreter).
class EConvert : public std::runtime_error {
public:
    explicit EConvert(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};

QString TypeNameOf(ValueType type);

}  // namespace vx::script
