/*
 * Turns column values between the form a dataset stores and the types callers ask for. A field
 * holds no value of its own: it reads and writes the owner's current record by its index, so what
 * it returns changes as the dataset's cursor moves. Writes go through SetValue, which refuses
 * read-only fields and passes the value to Coerce for the field's type. Coerce keeps a value it
 * can't convert, so the typed readers look at the type actually stored rather than the declared
 * one.
 */
#include "platform/data/field.h"

#include "platform/data/dataset.h"
#include "platform/data/errors.h"

#include "platform/rtl/format.h"

#include <QRegularExpression>
#include <cmath>

namespace vx {

QString FieldTypeName(FieldType type) {
    switch (type) {
    case FieldType::String: return QStringLiteral("String");
    case FieldType::Memo: return QStringLiteral("Memo");
    case FieldType::Integer: return QStringLiteral("Integer");
    case FieldType::LargeInt: return QStringLiteral("LargeInt");
    case FieldType::AutoInc: return QStringLiteral("AutoInc");
    case FieldType::Float: return QStringLiteral("Float");
    case FieldType::Currency: return QStringLiteral("Currency");
    case FieldType::Boolean: return QStringLiteral("Boolean");
    case FieldType::Date: return QStringLiteral("Date");
    case FieldType::DateTime: return QStringLiteral("DateTime");
    case FieldType::Time: return QStringLiteral("Time");
    case FieldType::Blob: return QStringLiteral("Blob");
    case FieldType::Unknown: break;
    }
    return QStringLiteral("Unknown");
}

// Maps a column's declared SQL type to a field type by testing prefixes and substrings in order,
// so the order of the tests decides the result. The size is zeroed first and set only for String:
// "varchar(40)" gives String with size 40, while "numeric(10,2)" gives Float with size 0. The size
// pointer may be null.
FieldType FieldTypeFromDeclared(const QString& declared, int* size) {
    if (size) {
        *size = 0;
    }
    const QString t = declared.trimmed().toUpper();
    if (t.isEmpty()) {
        return FieldType::Unknown;
    }
    // Takes the first number after an opening parenthesis; without one, or with a number too large
    // for an int, the width is 0.
    static const QRegularExpression widthRe(QStringLiteral("\\(\\s*(\\d+)"));
    const auto m = widthRe.match(t);
    const int width = m.hasMatch() ? m.captured(1).toInt() : 0;
    auto starts = [&](const char* p) {
        return t.startsWith(QLatin1String(p));
    };
    if (starts("BIT") || starts("BOOL")) return FieldType::Boolean;
    // The longer names must come first: DATETIME also starts with DATE, and TIMESTAMP with TIME.
    if (starts("DATETIME") || starts("TIMESTAMP")) return FieldType::DateTime;
    if (starts("DATE")) return FieldType::Date;
    if (starts("TIME")) return FieldType::Time;
    if (starts("BIGINT") || starts("INT64") || starts("LARGEINT")) return FieldType::LargeInt;
    // Catches INTEGER, SMALLINT and TINYINT alike. The 64-bit names are tested above because they
    // contain INT too.
    if (t.contains(QLatin1String("INT"))) return FieldType::Integer;
    if (starts("CURRENCY") || starts("MONEY")) return FieldType::Currency;
    if (starts("REAL") || starts("FLOAT") || starts("DOUBLE") || starts("NUMERIC") || starts("DECIMAL")) {
        return FieldType::Float;
    }
    if (starts("BLOB") || starts("IMAGE") || starts("GRAPHIC") || starts("BINARY") || starts("VARBINARY")) {
        return FieldType::Blob;
    }
    // Plain TEXT must match whole, so "TEXT(50)" passes on to the next test and becomes a String
    // of 50.
    if (starts("MEMO") || starts("LONGTEXT") || starts("CLOB") || starts("NTEXT") || t == QLatin1String("TEXT")) {
        return FieldType::Memo;
    }
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("TEXT")) || starts("STRING")) {
        // A character type without a usable width has no limit to report, so it is treated as a
        // memo.
        if (width <= 0) {
            return FieldType::Memo;
        }
        if (size) {
            *size = width;
        }
        return FieldType::String;
    }
    return FieldType::Unknown;
}

// The index is the field's position in the owner's record, and each read or write hands it back to
// the owner.
Field::Field(vx::DataSet* owner, int index, const QString& name, FieldType type, int size)
    : owner_(owner), index_(index), name_(name), type_(type), size_(size) {}

bool Field::IsNumeric() const {
    switch (type_) {
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::AutoInc:
    case FieldType::Float:
    case FieldType::Currency: return true;
    default: return false;
    }
}

namespace {

// Reads ISO texts with either a space or a T between date and time. Text that doesn't parse gives
// an invalid QDateTime, which callers must check.
QDateTime ParseDateTime(const QString& text) {
    QString s = text.trimmed();
    // Position 10 is just past yyyy-mm-dd: "2024-03-05 14:30:00" becomes "2024-03-05T14:30:00".
    if (s.size() > 10 && s.at(10) == QLatin1Char(' ')) {
        s[10] = QLatin1Char('T');
    }
    if (s.size() == 10) {
        const QDate d = QDate::fromString(s, Qt::ISODate);
        return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
    }
    return QDateTime::fromString(s, Qt::ISODateWithMs);
}

// Accepts a decimal point or, failing that, a decimal comma: "12,5" gives 12.5. Thousands
// separators aren't handled: "1.234,5" becomes "1.234.5" and fails. The ok pointer is
// dereferenced, so it must not be null.
double ParseNumber(const QString& text, bool* ok) {
    const QString s = text.trimmed();
    double v = s.toDouble(ok);
    if (!*ok) {
        QString t = s;
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        v = t.toDouble(ok);
    }
    return v;
}

}  // namespace

// Converts a value to the type the field stores. Any null comes out as an invalid QVariant, so
// nulls have one form. Text that doesn't parse is returned unchanged instead of being lost or
// raising an error.
QVariant Field::Coerce(const QVariant& value) const {
    if (!value.isValid() || value.isNull()) {
        return QVariant();
    }
    const int id = value.typeId();
    switch (type_) {
    case FieldType::String:
    case FieldType::Memo:
        if (id == QMetaType::QByteArray) {
            return QString::fromUtf8(value.toByteArray());
        }
        if (id == QMetaType::QString) {
            return value;
        }
        // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 is stored as "0.3".
        if (id == QMetaType::Double) {
            return QString::number(value.toDouble(), 'g', 15);
        }
        if (id == QMetaType::Bool) {
            return QString::number(value.toBool() ? 1 : 0);
        }
        return value.toString();
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::AutoInc: {
        if (id == QMetaType::Double) {
            const double d = value.toDouble();
            // Only whole numbers become integers; 2.5 stays a double. The bound keeps the cast
            // within 64 bits, and NaN and infinity fail the test as well.
            if (std::floor(d) == d && std::fabs(d) < 9.2e18) {
                return QVariant(static_cast<qlonglong>(d));
            }
            return value;
        }
        if (id == QMetaType::QString) {
            bool ok = false;
            // Only whole-number text converts; "12.5" stays text.
            const qlonglong v = value.toString().trimmed().toLongLong(&ok);
            return ok ? QVariant(v) : value;
        }
        if (id == QMetaType::Bool) {
            return QVariant(static_cast<qlonglong>(value.toBool() ? 1 : 0));
        }
        bool ok = false;
        const qlonglong v = value.toLongLong(&ok);
        return ok ? QVariant(v) : value;
    }
    case FieldType::Float:
    case FieldType::Currency: {
        if (id == QMetaType::QString) {
            bool ok = false;
            const double v = ParseNumber(value.toString(), &ok);
            return ok ? QVariant(v) : value;
        }
        bool ok = false;
        const double v = value.toDouble(&ok);
        return ok ? QVariant(v) : value;
    }
    case FieldType::Boolean: {
        if (id == QMetaType::QString) {
            const QString s = value.toString().trimmed();
            if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
            // Empty text counts as false here, not as null.
            if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || s.isEmpty()) return false;
            bool ok = false;
            // Numeric text is true when it isn't zero, so "2" is true and "0,0" is false; other
            // words stay as text.
            const double d = ParseNumber(s, &ok);
            return ok ? QVariant(d != 0) : value;
        }
        if (id == QMetaType::Double) {
            return value.toDouble() != 0;
        }
        return value.toLongLong() != 0;
    }
    case FieldType::Date:
        if (id == QMetaType::QDate) return value;
        if (id == QMetaType::QDateTime) return value.toDateTime().date();
        if (id == QMetaType::QString) {
            // A bare date is read as a date: through a local date-time every value of a list would
            // cost a time-zone lookup, and a midnight the clocks skip would not be a date at all.
            const QString s = value.toString().trimmed();
            if (s.size() == 10) {
                const QDate d = QDate::fromString(s, Qt::ISODate);
                return d.isValid() ? QVariant(d) : value;
            }
            // Text with a time is parsed whole and then loses its time part.
            const QDateTime dt = ParseDateTime(s);
            return dt.isValid() ? QVariant(dt.date()) : value;
        }
        return value;
    case FieldType::DateTime:
        if (id == QMetaType::QDateTime) return value;
        if (id == QMetaType::QDate) return QDateTime(value.toDate(), QTime(0, 0));
        if (id == QMetaType::QString) {
            const QDateTime dt = ParseDateTime(value.toString());
            return dt.isValid() ? QVariant(dt) : value;
        }
        return value;
    case FieldType::Time:
        if (id == QMetaType::QString) {
            const QTime t = QTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
            return t.isValid() ? QVariant(t) : value;
        }
        return value;
    case FieldType::Blob:
        if (id == QMetaType::QString) {
            return value.toString().toUtf8();
        }
        return value;
    case FieldType::Unknown: break;
    }
    return value;
}

QVariant Field::Value() const { return owner_->CurrentValue(index_); }

// Clear and the typed setters end here too, so a read-only field can't be emptied either. The
// check comes before the conversion and throws without touching the record.
void Field::SetValue(const QVariant& value) {
    if (ReadOnly) {
        throw EDatabaseError(QStringLiteral("El campo \"%1\" no se puede modificar.").arg(name_));
    }
    owner_->SetCurrentValue(index_, Coerce(value));
}

QVariant Field::OldValue() const { return owner_->CurrentOldValue(index_); }

bool Field::IsNull() const {
    // Read in place: no copy of the stored value.
    const QVariant& v = owner_->CurrentValueRef(index_);
    return !v.isValid() || v.isNull();
}

void Field::Clear() { SetValue(QVariant()); }

// Formats by the stored type for display, and null gives an empty string. These texts differ from
// the ones Coerce stores: a boolean reads as "True" here but is stored as "1" in a text field.
QString Field::AsString() const {
    const QVariant& v = owner_->CurrentValueRef(index_);
    if (!v.isValid() || v.isNull()) {
        return QString();
    }
    switch (v.typeId()) {
    case QMetaType::Double:
        // The Spanish run-time conventions, whatever the machine's locale says.
        return rtl::FloatToStr(v.toDouble());
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // Midnight is taken as having no time, so only the date is shown.
        if (dt.time() == QTime(0, 0)) {
            return dt.date().toString(QStringLiteral("dd/MM/yyyy"));
        }
        return dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::QByteArray: return QString::fromUtf8(v.toByteArray());
    default: return v.toString();
    }
}

void Field::SetAsString(const QString& value) {
    // Empty input means null for the other types, so an emptied boolean becomes null and never
    // reaches the empty-means-false rule in Coerce. Text fields keep the empty string.
    if (value.isEmpty() && type_ != FieldType::String && type_ != FieldType::Memo) {
        Clear();
        return;
    }
    if (type_ == FieldType::Date || type_ == FieldType::DateTime) {
        // Typed dates come as dd/mm/yyyy; stored texts as yyyy-mm-dd.
        const QString s = value.trimmed();
        // A format must match the whole text, so "05/03/2024" fails the two with a time and is
        // read as 5 March by the third. The last one takes days and months without a leading zero.
        // ISO texts match none and are left to Coerce.
        for (const char* fmt : {"dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm", "dd/MM/yyyy", "d/M/yyyy"}) {
            const QDateTime dt = QDateTime::fromString(s, QLatin1String(fmt));
            if (dt.isValid()) {
                SetValue(dt);
                return;
            }
        }
    }
    SetValue(value);
}

// Null and unreadable text give 0, so callers that must tell null from zero need IsNull.
double Field::AsFloat() const {
    const QVariant& v = owner_->CurrentValueRef(index_);
    const int id = v.typeId();
    if (id == QMetaType::Double) {
        // The type was just checked, so the double can be read in place without a QVariant
        // conversion.
        return *static_cast<const double*>(v.constData());
    }
    if (id == QMetaType::QString) {
        bool ok = false;
        const double d = ParseNumber(v.toString(), &ok);
        return ok ? d : 0.0;
    }
    return v.toDouble();
}

void Field::SetAsFloat(double value) { SetValue(value); }

qint64 Field::AsInteger() const {
    const QVariant& v = owner_->CurrentValueRef(index_);
    if (v.typeId() == QMetaType::Double) {
        // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2. Text below is
        // treated alike, so "12,7" gives 12.
        return static_cast<qint64>(v.toDouble());
    }
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = ParseNumber(v.toString(), &ok);
        return ok ? static_cast<qint64>(d) : 0;
    }
    return v.toLongLong();
}

void Field::SetAsInteger(qint64 value) { SetValue(QVariant(static_cast<qlonglong>(value))); }

bool Field::AsBoolean() const {
    const QVariant& v = owner_->CurrentValueRef(index_);
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        // Text that is neither "true" nor a number converts to 0 and so reads as false.
        return s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || (s.toDouble() != 0);
    }
    if (v.typeId() == QMetaType::Double) {
        return v.toDouble() != 0;
    }
    return v.toBool();
}

void Field::SetAsBoolean(bool value) { SetValue(value); }

// Dates become midnight of that day. Null, numbers and plain times give an invalid QDateTime, and
// AsDate then returns an invalid date.
QDateTime Field::AsDateTime() const {
    const QVariant v = Value();
    switch (v.typeId()) {
    case QMetaType::QDateTime: return v.toDateTime();
    case QMetaType::QDate: return QDateTime(v.toDate(), QTime(0, 0));
    case QMetaType::QString: return ParseDateTime(v.toString());
    default: return QDateTime();
    }
}

void Field::SetAsDateTime(const QDateTime& value) { SetValue(value); }

QDate Field::AsDate() const { return AsDateTime().date(); }

void Field::SetAsDate(const QDate& value) { SetValue(value); }

// Text is returned as UTF-8, the same encoding Coerce uses when text is written to a blob field.
QByteArray Field::AsBytes() const {
    const QVariant v = Value();
    if (v.typeId() == QMetaType::QString) {
        return v.toString().toUtf8();
    }
    return v.toByteArray();
}

void Field::SetAsBytes(const QByteArray& value) { SetValue(value); }

}  // namespace vx
