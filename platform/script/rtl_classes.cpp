// Engine-side classes of the standard library: TObject, the exception classes and TStringList.
// Nothing here reads or writes files, starts processes or opens connections.
#include "platform/rtl/format.h"
#include "platform/script/registry.h"
#include "platform/script/rtl.h"

#include <algorithm>

#include <QStringList>

namespace vx::script {

namespace {

// Gives scripts the root object class, the exception tree and string lists. RegisterClassesLibrary
// adds TObject and its bare descendants first, then the exception and list classes that name it as
// their parent. A script object of these classes carries a C++ payload, ExceptionData or
// StringList, which Create attaches and which the accessors EX and SL fetch again on later calls.
// The members work only on objects holding the matching payload. MakeException builds the same
// kind of exception object from C++, and ExceptionMessage reads its text back.
struct ExceptionData {
    QString message;
};

// Pascal TStringList: Strings, Names/Values, Text and CommaText, with Sorted and Duplicates left out.
struct StringList {
    // Names and values are not stored apart; they are cut out of the item text on each read.
    QStringList items;
    // Kept per list and consulted on each access, so changing it makes existing items split
    // differently without rewriting them. The NameValueSeparator property admits exactly one
    // character.
    QString nameValueSeparator = QStringLiteral("=");

    // Splits at the first separator: "a=b=c" has the name "a". An item without a separator has an
    // empty name. The index is not checked here, so callers pass it through CheckIndex first.
    QString Name(int i) const {
        const QString& s = items[i];
        qsizetype p = s.indexOf(nameValueSeparator);
        return p < 0 ? QString() : s.left(p);
    }
    // Linear search in which the first match wins and case is ignored. Items without a separator
    // are passed over, so the plain item "abc" is not found under the name "abc". Returns -1 when
    // nothing matches.
    int IndexOfName(const QString& name) const {
        for (int i = 0; i < items.size(); ++i) {
            const QString& s = items[i];
            qsizetype p = s.indexOf(nameValueSeparator);
            if (p >= 0 && QStringView(s).left(p).compare(name, Qt::CaseInsensitive) == 0) return i;
        }
        return -1;
    }
    // Returns what follows the first separator, so "a=b=c" gives "b=c" for "a". A missing name and
    // a present name with nothing after the separator both read as empty; IndexOfName tells them
    // apart.
    QString Value(const QString& name) const {
        int i = IndexOfName(name);
        return i < 0 ? QString() : items[i].mid(items[i].indexOf(nameValueSeparator) + nameValueSeparator.size());
    }
    // An empty value deletes the entry instead of storing "name=", and does nothing if the name is
    // absent. Otherwise the first matching item is changed, or a new one is appended.
    void SetValue(const QString& name, const QString& value) {
        int i = IndexOfName(name);
        if (value.isEmpty()) {
            if (i >= 0) items.removeAt(i);
        } else if (i >= 0) {
            // The item is rebuilt in place, keeping its position but taking the caller's spelling
            // of the name: setting "COLOR" on "color=red" leaves "COLOR=...".
            items[i] = name + nameValueSeparator + value;
        } else {
            items.append(name + nameValueSeparator + value);
        }
    }
    // Ends each item with a line feed, the last one included: items "a" and "b" give "a" LF "b"
    // LF. An empty list gives empty text, while a single empty item gives one line feed.
    QString Text() const {
        QString out;
        for (const QString& s : items) {
            out += s;
            out += QLatin1Char('\n');
        }
        return out;
    }
    // Accepts CR, LF and CR LF as line ends. For "a" CR LF LF "b" the break at 1 yields "a", the
    // one at 3 yields an empty item, and the tail from 4 yields "b".
    void SetText(const QString& text) {
        items.clear();
        qsizetype start = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == QLatin1Char('\r') || text[i] == QLatin1Char('\n')) {
                items.append(text.mid(start, i - start));
                // Steps over the LF of a CR LF pair; without this the pair would count as two
                // breaks and add an empty item.
                if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
                start = i + 1;
            }
        }
        // A final line without a break is still an item, but a closing break adds none, so text
        // written by Text() reads back with the same number of items when no item contains a
        // break.
        if (start < text.size()) items.append(text.mid(start));
    }
    // Items with blanks, commas or quotes are double-quoted, inner quotes doubled.
    QString CommaText() const {
        QStringList parts;
        for (const QString& s : items) {
            // Among several items an empty one is written as a pair of quotes. A list whose sole
            // item is empty gives empty text, as an empty list does.
            bool quote = s.isEmpty() && items.size() > 1;
            for (QChar c : s) {
                if (c.unicode() <= ' ' || c == QLatin1Char(',') || c == QLatin1Char('"')) quote = true;
            }
            if (quote) {
                QString q = s;
                // Inner quotes are doubled before the outer ones go on, otherwise the outer ones
                // would be doubled too. The item say "hi" becomes "say ""hi""".
                q.replace(QLatin1String("\""), QLatin1String("\"\""));
                parts.append(QLatin1Char('"') + q + QLatin1Char('"'));
            } else {
                parts.append(s);
            }
        }
        return parts.join(QLatin1Char(','));
    }
    // Delimiters are commas and anything up to a blank; quoted items keep their blanks.
    void SetCommaText(const QString& text) {
        items.clear();
        qsizetype i = 0, n = text.size();
        auto skipBlanks = [&] {
            while (i < n && text[i].unicode() <= ' ' && text[i].unicode() > 0)
                ++i;
        };
        // Leading blanks are dropped first, so text made up of spaces gives no items at all.
        skipBlanks();
        while (i < n) {
            QString item;
            if (text[i] == QLatin1Char('"')) {
                ++i;
                // Reads up to the closing quote. If there is none, the rest of the text, blanks
                // and commas included, becomes the item.
                while (i < n) {
                    if (text[i] == QLatin1Char('"')) {
                        // Two quotes in a row stand for one quote inside the item and do not end
                        // it, which undoes the doubling in CommaText.
                        if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                            item += QLatin1Char('"');
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    item += text[i++];
                }
                // Text after the closing quote up to the delimiter belongs to the item.
                while (i < n && text[i].unicode() > ' ' && text[i] != QLatin1Char(','))
                    item += text[i++];
            } else {
                while (i < n && text[i].unicode() > ' ' && text[i] != QLatin1Char(','))
                    item += text[i++];
            }
            items.append(item);
            skipBlanks();
            // At most one comma is consumed per item, so "a,,b" gives "a", an empty item and "b",
            // while "a b" is split by the blank alone.
            if (i < n && text[i] == QLatin1Char(',')) {
                ++i;
                skipBlanks();
                // A comma at the very end announces one more item, which the loop would not reach:
                // "a," gives "a" and an empty item.
                if (i >= n) items.append(QString());
            }
        }
    }
};

// Hands out the payload by reference, so changes through it alter the script's list itself. The
// object must have been made by the Create registered below.
StringList& SL(ScriptObject& o) { return *o.As<StringList>(); }

// Turns a script index into one valid for items, or raises EStringListError. The range is tested
// on the 64-bit value before narrowing; otherwise 4294967296 could be cut down to 0 and pass as
// the first item.
int CheckIndex(const StringList& l, const Value& index) {
    int64_t i = index.ToInt();
    if (i < 0 || i >= l.items.size()) {
        throw EHostError(QStringLiteral("List index out of bounds (%1)").arg(i), QStringLiteral("EStringListError"));
    }
    return static_cast<int>(i);
}

void RegisterStringList(Unit& unit) {
    // The members all go on TStrings; TStringList adds none of its own and relies on inheriting
    // them, so a new list member belongs on TStrings.
    ClassDef& strings = unit.AddClass(QStringLiteral("TStrings"), QStringLiteral("TObject"));
    ClassDef& c = unit.AddClass(QStringLiteral("TStringList"), QStringLiteral("TStrings"));
    (void)c;
    // The object is made with ctx.cls rather than a fixed class, so one Create serves TStrings and
    // its descendants and each object keeps its own class.
    strings.AddClassMethod(QStringLiteral("function Create: TObject"), [](CallContext& ctx) -> Value {
        return Value(MakeOwnedObject(ctx.cls, std::make_unique<StringList>()));
    });
    strings.AddMethod(QStringLiteral("function Add(const S: string): Integer"), [](CallContext& ctx) -> Value {
        StringList& l = SL(*ctx.self);
        l.items.append(ctx.Arg(0).RawString());
        // The result is the zero-based index of the new item, which is the size after appending
        // less one.
        return Value(static_cast<int64_t>(l.items.size() - 1));
    });
    strings.AddMethod(QStringLiteral("procedure Insert(Index: Integer; const S: string)"),
                      [](CallContext& ctx) -> Value {
                          StringList& l = SL(*ctx.self);
                          int64_t i = ctx.Arg(0).RawInt();
                          // CheckIndex does not fit here because an index equal to the count is
                          // allowed and appends: with 3 items, 0 to 3 are valid.
                          if (i < 0 || i > l.items.size()) {
                              throw EHostError(QStringLiteral("List index out of bounds (%1)").arg(i),
                                               QStringLiteral("EStringListError"));
                          }
                          l.items.insert(static_cast<qsizetype>(i), ctx.Arg(1).RawString());
                          return Value();
                      });
    strings.AddMethod(QStringLiteral("procedure Delete(Index: Integer)"), [](CallContext& ctx) -> Value {
        StringList& l = SL(*ctx.self);
        l.items.removeAt(CheckIndex(l, ctx.Arg(0)));
        return Value();
    });
    strings.AddMethod(QStringLiteral("procedure Clear"), [](CallContext& ctx) -> Value {
        SL(*ctx.self).items.clear();
        return Value();
    });
    // Compares whole items without regard to case and returns the first hit, or -1. Unlike
    // IndexOfName it takes no notice of the separator.
    strings.AddMethod(QStringLiteral("function IndexOf(const S: string): Integer"), [](CallContext& ctx) -> Value {
        const StringList& l = SL(*ctx.self);
        for (int i = 0; i < l.items.size(); ++i) {
            if (l.items[i].compare(ctx.Arg(0).RawString(), Qt::CaseInsensitive) == 0) return Value(i);
        }
        return Value(-1);
    });
    // Ascending without regard to case, letters compared as small letters (so "_" sorts before "a").
    strings.AddMethod(QStringLiteral("procedure Sort"), [](CallContext& ctx) -> Value {
        QStringList& items = SL(*ctx.self).items;
        // The stable sort keeps items that differ only in case, such as "B" and "b", in their
        // previous order.
        std::stable_sort(items.begin(), items.end(), [](const QString& a, const QString& b) {
            const qsizetype n = std::min(a.size(), b.size());
            for (qsizetype i = 0; i < n; ++i) {
                const char16_t x = a[i].toLower().unicode(), y = b[i].toLower().unicode();
                if (x != y) return x < y;
            }
            // When one text is the beginning of the other, the shorter goes first: "ab" before
            // "abc".
            return a.size() < b.size();
        });
        return Value();
    });
    strings.AddMethod(
        QStringLiteral("function IndexOfName(const Name: string): Integer"),
        [](CallContext& ctx) -> Value { return Value(SL(*ctx.self).IndexOfName(ctx.Arg(0).RawString())); });
    strings.AddProperty(QStringLiteral("Count"), [](ScriptObject& o, std::span<const Value>) -> Value {
        return Value(static_cast<int64_t>(SL(o).items.size()));
    });
    strings.AddIndexedProperty(
        QStringLiteral("Strings"), 1,
        [](ScriptObject& o, std::span<const Value> ix) -> Value {
            StringList& l = SL(o);
            return Value(l.items[CheckIndex(l, ix[0])]);
        },
        [](ScriptObject& o, std::span<const Value> ix, const Value& v) {
            StringList& l = SL(o);
            l.items[CheckIndex(l, ix[0])] = v.ToString();
        },
        true);
    strings.AddIndexedProperty(QStringLiteral("Names"), 1, [](ScriptObject& o, std::span<const Value> ix) -> Value {
        StringList& l = SL(o);
        return Value(l.Name(CheckIndex(l, ix[0])));
    });
    // An item without a separator yields empty text rather than the whole item. No setter is
    // given, so scripts change values through Values or Strings.
    strings.AddIndexedProperty(QStringLiteral("ValueFromIndex"), 1,
                               [](ScriptObject& o, std::span<const Value> ix) -> Value {
                                   StringList& l = SL(o);
                                   int i = CheckIndex(l, ix[0]);
                                   qsizetype p = l.items[i].indexOf(l.nameValueSeparator);
                                   return Value(p < 0 ? QString() : l.items[i].mid(p + l.nameValueSeparator.size()));
                               });
    // Indexed by name, so there is no range to check: reading an unknown name gives empty text,
    // and writing follows SetValue, including removal on an empty value.
    strings.AddIndexedProperty(
        QStringLiteral("Values"), 1,
        [](ScriptObject& o, std::span<const Value> ix) -> Value { return Value(SL(o).Value(ix[0].ToString())); },
        [](ScriptObject& o, std::span<const Value> ix, const Value& v) {
            SL(o).SetValue(ix[0].ToString(), v.ToString());
        });
    strings.AddProperty(
        QStringLiteral("Text"), [](ScriptObject& o, std::span<const Value>) -> Value { return Value(SL(o).Text()); },
        [](ScriptObject& o, std::span<const Value>, const Value& v) { SL(o).SetText(v.ToString()); });
    strings.AddProperty(
        QStringLiteral("CommaText"),
        [](ScriptObject& o, std::span<const Value>) -> Value { return Value(SL(o).CommaText()); },
        [](ScriptObject& o, std::span<const Value>, const Value& v) { SL(o).SetCommaText(v.ToString()); });
    strings.AddProperty(
        QStringLiteral("NameValueSeparator"),
        [](ScriptObject& o, std::span<const Value>) -> Value { return Value(SL(o).nameValueSeparator); },
        [](ScriptObject& o, std::span<const Value>, const Value& v) {
            QString s = v.ToString();
            // One UTF-16 unit exactly. An empty separator would be found at position 0 of each
            // item and make all names empty.
            if (s.size() != 1) throw EHostError(QStringLiteral("A single character is expected"));
            SL(o).nameValueSeparator = s;
        });
}

ExceptionData& EX(ScriptObject& o) { return *o.As<ExceptionData>(); }

void RegisterExceptions(Unit& unit) {
    ClassDef& e = unit.AddClass(QStringLiteral("Exception"), QStringLiteral("TObject"));
    e.AddClassMethod(QStringLiteral("function Create(const Msg: string): TObject"), [](CallContext& ctx) -> Value {
        auto data = std::make_unique<ExceptionData>();
        data->message = ctx.Arg(0).RawString();
        return Value(MakeOwnedObject(ctx.cls, std::move(data)));
    });
    e.AddClassMethod(QStringLiteral("function CreateFmt(const Msg: string; const Args: array of const): TObject"),
                     [](CallContext& ctx) -> Value {
                         std::vector<rtl::FormatArg> args;
                         // Integers and floats keep their kind so that numeric format specifiers
                         // can apply to them; values of other types are passed as their text.
                         for (const Value& v : ctx.Arg(1).RawArray()) {
                             switch (v.Type()) {
                             case ValueType::Integer: args.emplace_back(static_cast<long long>(v.RawInt())); break;
                             case ValueType::Float: args.emplace_back(v.RawFloat()); break;
                             default: args.emplace_back(v.ToString()); break;
                             }
                         }
                         auto data = std::make_unique<ExceptionData>();
                         data->message = rtl::Format(ctx.Arg(0).RawString(), std::span<const rtl::FormatArg>(args));
                         return Value(MakeOwnedObject(ctx.cls, std::move(data)));
                     });
    e.AddProperty(
        QStringLiteral("Message"),
        [](ScriptObject& o, std::span<const Value>) -> Value { return Value(EX(o).message); },
        [](ScriptObject& o, std::span<const Value>, const Value& v) { EX(o).message = v.ToString(); });
    // The classes run-time failures raise, so handlers can tell them apart.
    const char* const tree[][2] = {
        {"EAbort", "Exception"},         {"EConvertError", "Exception"},    {"EVariantError", "Exception"},
        {"EExternal", "Exception"},      {"EIntError", "EExternal"},        {"EDivByZero", "EIntError"},
        {"ERangeError", "EIntError"},    {"EMathError", "EExternal"},       {"EZeroDivide", "EMathError"},
        {"EInvalidOp", "EMathError"},    {"EAccessViolation", "EExternal"}, {"EStackOverflow", "EExternal"},
        {"EOutOfMemory", "Exception"},   {"EInvalidCast", "Exception"},     {"EStringListError", "Exception"},
        {"EDatabaseError", "Exception"},
    };
    // These classes get only a name and a parent and take Create, CreateFmt and Message from
    // Exception. A row's parent must stand in an earlier row or be Exception itself, as with
    // EExternal, EIntError, EDivByZero.
    for (const auto& row : tree)
        unit.AddClass(QString::fromLatin1(row[0]), QString::fromLatin1(row[1]));
}

}  // namespace

// Looks the class up by its lower-case name. An unknown class, or one outside the exception tree,
// falls back to Exception, since only exception classes expect an ExceptionData payload. The unit
// must be able to find Exception, so RegisterExceptions has to have run for it or its chain.
ObjectRef MakeException(const Unit& unit, const QString& className, const QString& message) {
    const ClassDef* cls = unit.FindClass(className.toLower());
    if (!cls || !cls->InheritsFrom(QStringLiteral("exception"))) cls = unit.FindClass(QStringLiteral("exception"));
    auto data = std::make_unique<ExceptionData>();
    data->message = message;
    return MakeOwnedObject(cls, std::move(data));
}

QString ExceptionMessage(const ScriptObject& object) {
    // Both tests come before the payload is touched: an object of another class holds a different
    // payload or none, and a freed one is treated as having no message.
    if (!object.Class()->InheritsFrom(QStringLiteral("exception")) || object.Freed()) return QString();
    return object.As<ExceptionData>()->message;
}

void RegisterClassesLibrary(Unit& unit) {
    // TObject comes first because the classes added after it name it, directly or through a
    // parent, as their ancestor.
    ClassDef& obj = unit.AddClass(QStringLiteral("TObject"));
    obj.AddMethod(QStringLiteral("procedure Free"), [](CallContext& ctx) -> Value {
        ctx.self->Free();
        return Value();
    });
    obj.AddMethod(QStringLiteral("function ClassName: string"),
                  [](CallContext& ctx) -> Value { return Value(ctx.self->Class()->Name()); });
    // Classes that declare no Create of their own, such as TComponent, end up here, and ctx.cls
    // puts the requested class into the message. TStrings and Exception replace it with their own
    // Create.
    obj.AddClassMethod(QStringLiteral("function Create: TObject"), [](CallContext& ctx) -> Value {
        throw EHostError(QStringLiteral("Objects of class %1 cannot be created by scripts").arg(ctx.cls->Name()));
    });
    unit.AddClass(QStringLiteral("TPersistent"), QStringLiteral("TObject"));
    unit.AddClass(QStringLiteral("TComponent"), QStringLiteral("TPersistent"));
    RegisterExceptions(unit);
    RegisterStringList(unit);
}

}  // namespace vx::script
