/*
 * Gives scripts their classes for datasets, fields, queries, SQL text, parameters and connections,
 * and wraps the host's live objects in them. RegisterDataClasses must run first: it fills the
 * shared record behind Known(), which DataSetValue and ConnectionValue need to pick a class.
 * Dataset, field, parameter and SQL objects share a DataSetHandle instead of keeping a bare
 * pointer, and go through it on every access. Fields and parameters are then found again by name,
 * because the data layer may have rebuilt them. Values cross the border through FromVariant and
 * ToVariant, and Guard turns data-layer errors into script errors.
 */
#include "platform/script/data/data_bindings.h"

#include "platform/data/connection.h"
#include "platform/data/dataset.h"
#include "platform/data/errors.h"
#include "platform/data/field.h"
#include "platform/data/query.h"
#include "platform/rtl/format.h"

#include <QDate>
#include <QDateTime>
#include <QHash>

namespace vx::script {

namespace {

// A script's hold on a dataset. Fields, parameters and SQL lists keep the handle alive; the
// dataset's Destroying notification marks it dead, so no access goes to a freed dataset.
struct DataSetHandle {
    // Set for host datasets and script-created queries alike; for the latter it points to the
    // object that owned holds.
    vx::DataSet* ds = nullptr;
    std::unique_ptr<vx::DataSet> owned;  // a query the script created
    // The number AddListener returned; 0 means there is no listener to remove.
    int listener = 0;
    // Cleared by the listener from NewHandle when the dataset is being destroyed. From then on ds
    // dangles, so Get and the destructor test this flag before they use it.
    bool alive = true;

    // The listener is removed while the dataset still exists, and only then is an owned query
    // freed, so its destruction does not call back into a handle that is itself going away. If the
    // dataset died first, ds is left untouched.
    ~DataSetHandle() {
        if (alive && ds && listener) ds->RemoveListener(listener);
        owned.reset();
    }
    vx::DataSet& Get() const {
        if (!alive || !ds)
            throw EHostError(QStringLiteral("The dataset no longer exists"), QStringLiteral("EDatabaseError"));
        return *ds;
    }
};
using HandlePtr = std::shared_ptr<DataSetHandle>;

// The name identifies the field; the index is a hint that FieldOf checks and refreshes, so that
// repeated reads can skip the search by name.
struct FieldRef {
    HandlePtr handle;
    QString name;
    int index;
};

// What a dataset's script object holds: the handle, and per field index the last field object it
// handed out. Scripts read fields as D.FieldByName('Cantidad').AsFloat, row after row; an object
// nobody else holds any more is handed out again instead of making a new one. One still held
// elsewhere (a script variable) is never reused, so two references a script holds at once are
// distinct objects, as every FieldByName answer has always been.
struct DataSetRef {
    HandlePtr handle;
    std::vector<ObjectRef> fields;
};

// Holds a name and no pointer: ParamOf searches the query's current parameter list each time, so
// the object keeps working after the list is rebuilt, provided a parameter of that name is still
// in it.
struct ParamRef {
    HandlePtr handle;
    QString name;
};

// Null until registration. The class pointers refer to definitions inside the unit, so the unit
// must outlive their use and must keep a definition at its address while further classes are
// added.
struct Classes {
    const ClassDef* dataSet = nullptr;
    const ClassDef* query = nullptr;
    const ClassDef* field = nullptr;
    const ClassDef* param = nullptr;
    const ClassDef* sql = nullptr;
    const ClassDef* connection = nullptr;
    const Unit* unit = nullptr;  // where the classes were registered
    // Asked each time a script creates a query, not at registration, so a new query gets the
    // connection that is current at that moment. It may be empty; the query then starts without a
    // connection.
    std::function<vx::Connection*()> connectionSource;
};

Classes& Known() {
    static Classes c;
    return c;
}

// Wrappers of live host datasets, so every script sees one object (and its events) per dataset.
QHash<vx::DataSet*, std::weak_ptr<ScriptObject>>& Wrappers() {
    // The weak pointers do not keep script objects alive. The keys are addresses, which a later
    // dataset may reuse, so NewHandle's listener removes the entry on destruction; otherwise the
    // new dataset could be answered with the old one's object.
    static QHash<vx::DataSet*, std::weak_ptr<ScriptObject>> w;
    return w;
}

// The type given to As must be the type the object was made with. Dataset objects hold a
// DataSetRef, while an SQL list holds a plain HandlePtr, so these three helpers are for dataset
// objects alone.
DataSetRef& RefOf(ScriptObject& o) { return *o.As<DataSetRef>(); }
HandlePtr& HandleOf(ScriptObject& o) { return RefOf(o).handle; }
vx::DataSet& DS(ScriptObject& o) { return HandleOf(o)->Get(); }

// The check is needed even for objects of class TFDQuery, because DataSetValue accepts a class
// name from the host and tests only that it descends from TDataSet, not that the dataset really is
// a query.
vx::Query& Q(ScriptObject& o) {
    auto* q = dynamic_cast<vx::Query*>(&DS(o));
    if (!q) throw EHostError(QStringLiteral("The dataset is not a query"));
    return *q;
}

// The new object takes its own share of the handle. A script may therefore keep an SQL list after
// dropping the query object: a query the script created lives until the last share is gone.
ObjectRef WrapHandle(const ClassDef* cls, HandlePtr h) {
    return MakeOwnedObject(cls, std::make_unique<HandlePtr>(std::move(h)));
}

// The list of field objects starts empty and grows in FieldSlot as fields are asked for.
ObjectRef WrapDataSet(const ClassDef* cls, HandlePtr h) {
    return MakeOwnedObject(cls, std::make_unique<DataSetRef>(DataSetRef{std::move(h), {}}));
}

// ds must not be null, and when owned is given it must hold the same dataset. Host datasets come
// with an empty owned, so the handle watches them without ever deleting them.
HandlePtr NewHandle(vx::DataSet* ds, std::unique_ptr<vx::DataSet> owned) {
    auto h = std::make_shared<DataSetHandle>();
    h->ds = ds;
    h->owned = std::move(owned);
    std::weak_ptr<DataSetHandle> weak = h;
    // The listener captures the handle weakly because the dataset keeps the listener and the
    // handle may own the dataset; a strong capture would form a cycle, and a script-created query
    // would never be freed. The captured ds serves just as the key to remove from Wrappers.
    h->listener = ds->AddListener([weak, ds](DataEvent event, vx::Field*) {
        if (event != DataEvent::Destroying) return;
        if (auto handle = weak.lock()) handle->alive = false;
        Wrappers().remove(ds);
    });
    return h;
}

// Data-layer failures reach scripts as EDatabaseError.
template <class F>
auto Guard(F&& f) -> decltype(f()) {
    // Only the data layer's own exception is translated. An EHostError thrown inside f, such as
    // the one from Get or ToVariant, passes through with its message and class unchanged.
    try {
        return f();
    } catch (const vx::EDatabaseError& e) {
        throw EHostError(e.Message(), QStringLiteral("EDatabaseError"));
    }
}

Value FromVariant(const QVariant& v) {
    // A missing value and a typed null both become the script's Null, so the cases below deal with
    // real values only.
    if (!v.isValid() || v.isNull()) return Value::Null();
    switch (v.typeId()) {
    case QMetaType::Bool: return Value(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short: return Value(static_cast<int64_t>(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float: return Value(v.toDouble());
    case QMetaType::QDate: return Value(rtl::DateTimeFromQDate(v.toDate()));
    case QMetaType::QDateTime: return Value(rtl::DateTimeFromQDateTime(v.toDateTime()));
    // Latin-1 turns each byte into one character, so binary content keeps its length: the bytes 41
    // E9 (hex) become a string of two characters.
    case QMetaType::QByteArray: return Value(QString::fromLatin1(v.toByteArray()));
    // Types without a case, QTime among them, arrive as the text that toString() gives.
    default: return Value(v.toString());
    }
}

// The reverse of FromVariant, but not an exact mirror: no case produces a QDate or QDateTime, so a
// date held as a number goes out as that number. Unassigned and Null both become an invalid
// QVariant; types without a case, such as arrays, raise an error that names the type.
QVariant ToVariant(const Value& v) {
    switch (v.Type()) {
    case ValueType::Empty:
    case ValueType::Null: return QVariant();
    case ValueType::Boolean: return QVariant(v.RawBool());
    case ValueType::Integer: return QVariant(static_cast<qlonglong>(v.RawInt()));
    case ValueType::Float: return QVariant(v.RawFloat());
    case ValueType::String: return QVariant(v.RawString());
    default: throw EHostError(QStringLiteral("A %1 cannot be stored in a field").arg(v.TypeName()));
    }
}

// The same stored text, told without comparing characters (a field object keeps its field's name).
bool SameText(const QString& a, const QString& b) {
    // False does not mean the texts differ, just that they are not the same storage. The callers
    // allow for that: FieldOf goes on to compare the characters, and FieldSlot simply assigns the
    // name again.
    return a.isSharedWith(b) && a.constData() == b.constData() && a.size() == b.size();
}

// Resolved on every access: fields are rebuilt when a dataset is opened again.
vx::Field& FieldOf(ScriptObject& o) {
    // Tries the remembered index first and falls back to the name. Suppose the object was made for
    // Qty at index 2 and the reopened dataset has Price there: the names differ, FindField returns
    // Qty at index 4, and 4 is stored for the next access. An index outside the current range,
    // including a negative one, also leads to the search by name. A field that is gone raises
    // EDatabaseError.
    FieldRef& r = *o.As<FieldRef>();
    vx::DataSet& ds = r.handle->Get();
    vx::Field* f = r.index >= 0 && r.index < ds.FieldCount() ? ds.Fields(r.index) : nullptr;
    if (!f || (!SameText(f->FieldName(), r.name) && f->FieldName().compare(r.name, Qt::CaseInsensitive) != 0)) {
        f = ds.FindField(r.name);
    }
    if (!f) throw EHostError(QStringLiteral("Field '%1' not found").arg(r.name), QStringLiteral("EDatabaseError"));
    r.index = f->Index();
    return *f;
}

// The dataset's field object for f (of a field index): the one it handed out last while nothing else
// holds it and it was not freed, else a new one that takes its place.
ScriptObject* FieldSlot(DataSetRef& d, vx::Field* f, int index) {
    // index must not be negative, since the cast would turn it into a huge size; both callers
    // check this. With two slots and index 5 the vector grows to six, leaving the new ones empty.
    // Growth moves the references but not the script objects, so a pointer lent earlier still
    // points to its object.
    if (static_cast<size_t>(index) >= d.fields.size()) d.fields.resize(static_cast<size_t>(index) + 1);
    ObjectRef& slot = d.fields[static_cast<size_t>(index)];
    // use_count 1: only this slot holds it, so no script can tell it from a new object.
    if (slot && slot.use_count() == 1 && !slot->Freed()) {
        // The slot belongs to a position, not to a field. After a reopen another field may stand
        // there, so the reused object gets the current name and index. Its handle needs no update,
        // being the same one for the life of the dataset object.
        FieldRef& r = *slot->As<FieldRef>();
        if (!SameText(r.name, f->FieldName())) r.name = f->FieldName();
        r.index = index;
        return slot.get();
    }
    // Replacing the slot's reference leaves the former object with whoever still holds it; that
    // object goes on working for its own field name.
    slot = MakeOwnedObject(Known().field, std::make_unique<FieldRef>(FieldRef{d.handle, f->FieldName(), index}));
    return slot.get();
}

Value FieldValue(ScriptObject& dataSet, vx::Field* f) {
    // No field gives nil, which is how FindField tells a script that the name is unknown.
    if (!f) return Value(nullptr);
    DataSetRef& d = RefOf(dataSet);
    const int index = f->Index();
    // A field without a position has no slot to be kept in, so it gets a new object on each call.
    if (index < 0)
        return Value(
            MakeOwnedObject(Known().field, std::make_unique<FieldRef>(FieldRef{d.handle, f->FieldName(), index})));
    FieldSlot(d, f, index);
    // Returning the reference raises its count to 2. While the script keeps it, the next lookup of
    // this field makes a new object; once the script lets go, the count is back to 1 and the
    // object can be reused.
    return Value(d.fields[static_cast<size_t>(index)]);
}

// FieldValue's object without a reference: the slot keeps it while the dataset's object lives (and
// TField's getters run no script code). nullptr when there is no field.
ScriptObject* LendField(ScriptObject& dataSet, vx::Field* f) {
    // A negative index has no slot that could keep the object alive, so nothing is lent for it. A
    // loan does not raise the count either, so the next lookup at the same index can hand out the
    // same object; the borrower must be done with it by then.
    if (!f || f->Index() < 0) return nullptr;
    return FieldSlot(RefOf(dataSet), f, f->Index());
}

vx::Param& ParamOf(ScriptObject& o) {
    ParamRef& r = *o.As<ParamRef>();
    // If the dataset is not a query, q is null and the script gets the same "not found" error as
    // for an unknown name.
    auto* q = dynamic_cast<vx::Query*>(&r.handle->Get());
    vx::Param* p = q ? q->Params().FindParam(r.name) : nullptr;
    if (!p) throw EHostError(QStringLiteral("Parameter '%1' not found").arg(r.name), QStringLiteral("EDatabaseError"));
    return *p;
}

// Accepts a list of options, one number or nothing. List elements are combined bit by bit, so
// elements 1 and 2 give 3; a single number is taken as the finished mask, and an empty list or
// unassigned value gives 0.
int LocateOptions(const Value& v) {
    int options = 0;
    if (v.Type() == ValueType::Array) {
        for (const Value& o : v.RawArray())
            options |= static_cast<int>(o.ToInt());
    } else if (!v.IsEmpty()) {
        options = static_cast<int>(v.ToInt());
    }
    return options;
}

using Getter = PropertyGetter;
using Setter = PropertySetter;

void RegisterField(Unit& unit) {
    ClassDef& f = unit.AddClass(QStringLiteral("TField"), QStringLiteral("TComponent"));
    Known().field = &f;
    // A property registered without a setter gets an empty one. FieldName, DataType, Size, Index
    // and IsNull are declared that way.
    auto prop = [&f](const char* name, Getter g, Setter s = {}) {
        f.AddProperty(QString::fromLatin1(name), std::move(g), std::move(s));
    };
    prop("FieldName", [](ScriptObject& o, std::span<const Value>) -> Value { return Value(FieldOf(o).FieldName()); });
    prop("DataType", [](ScriptObject& o, std::span<const Value>) -> Value {
        vx::Field& fl = FieldOf(o);
        // The auto-increment flag wins over the stored type, so such a field reports AutoInc
        // whatever DataType() returns, and a script can compare it with ftAutoInc.
        return Value(static_cast<int64_t>(fl.IsAutoInc ? vx::FieldType::AutoInc : fl.DataType()));
    });
    prop("Size", [](ScriptObject& o, std::span<const Value>) -> Value { return Value(FieldOf(o).Size()); });
    prop("Index", [](ScriptObject& o, std::span<const Value>) -> Value { return Value(FieldOf(o).Index()); });
    prop("IsNull", [](ScriptObject& o, std::span<const Value>) -> Value { return Value(FieldOf(o).IsNull()); });
    prop(
        "Value", [](ScriptObject& o, std::span<const Value>) -> Value { return FromVariant(FieldOf(o).Value()); },
        [](ScriptObject& o, std::span<const Value>, const Value& v) {
            Guard([&] {
                FieldOf(o).SetValue(ToVariant(v));
                return Value();
            });
        });
    prop(
        "AsString", [](ScriptObject& o, std::span<const Value>) -> Value { return Value(FieldOf(o).AsString()); },
        [](ScriptObject& o, std::span<const Value>, const Value& v) {
            Guard([&] {
                FieldOf(o).SetAsString(v.ToString());
                return Value();
            });
        });
    prop(
        "AsFloat", [](ScriptObject& o, std::span<const Value>) -> Value { return Value(FieldOf(o).AsFloat()); },
        [](ScriptObject& o, std::span<const Value>, const Value& v) {
            Guard([&] {
                FieldOf(o).SetAsFloat(v.ToFloat());
                return Value();
            });
        });
    // Uses the same calls as AsFloat in both directions: amounts travel as floating point, and no
    // rounding to decimals takes place here.
    prop(
        "AsCurrency", [](ScriptObject& o, std::span<const Value>) -> Value { return Value(FieldOf(o).AsFloat()); },
        [](ScriptObject& o, std::span<const Value>, const Value& v) {
            Guard([&] {
                FieldOf(o).SetAsFloat(v.ToFloat());
                return Value();
            });
        });
    prop(
        "AsInteger",
        [](ScriptObject& o, std::span<const Value>) -> Value {
            return Value(static_cast<int64_t>(FieldOf(o).AsInteger()));
        },
        [](ScriptObject& o, std::span<const Value>, const Value& v) {
            Guard([&] {
                FieldOf(o).SetAsInteger(v.ToInt());
                return Value();
            });
        });
    prop(
        "AsBoolean", [](ScriptObject& o, std::span<const Value>) -> Value { return Value(FieldOf(o).AsBoolean()); },
        [](ScriptObject& o, std::span<const Value>, const Value& v) {
            Guard([&] {
                FieldOf(o).SetAsBoolean(v.ToBool());
                return Value();
            });
        });
    prop(
        "AsDateTime",
        [](ScriptObject& o, std::span<const Value>) -> Value {
            vx::Field& fl = FieldOf(o);
            // A null field reads as 0.0, tested beforehand so that no conversion is tried on a
            // date that is not there.
            if (fl.IsNull()) return Value(0.0);
            return Value(rtl::DateTimeFromQDateTime(fl.AsDateTime()));
        },
        [](ScriptObject& o, std::span<const Value>, const Value& v) {
            Guard([&] {
                FieldOf(o).SetAsDateTime(rtl::QDateTimeFromDateTime(v.ToFloat()));
                return Value();
            });
        });
    f.AddMethod(QStringLiteral("procedure Clear"), [](CallContext& c) -> Value {
        return Guard([&] {
            FieldOf(*c.self).Clear();
            return Value();
        });
    });
    // Paired with values by position: entry 3 registers ftInteger with the number of
    // FieldType::Integer. A new type needs a row in both arrays at the same place, or the
    // constants after it would no longer match what the DataType property returns.
    const char* const types[][2] = {{"ftUnknown", "Unknown"}, {"ftString", "String"},     {"ftMemo", "Memo"},
                                    {"ftInteger", "Integer"}, {"ftLargeint", "LargeInt"}, {"ftAutoInc", "AutoInc"},
                                    {"ftFloat", "Float"},     {"ftCurrency", "Currency"}, {"ftBoolean", "Boolean"},
                                    {"ftDate", "Date"},       {"ftDateTime", "DateTime"}, {"ftTime", "Time"},
                                    {"ftBlob", "Blob"}};
    const vx::FieldType values[] = {vx::FieldType::Unknown, vx::FieldType::String,   vx::FieldType::Memo,
                                    vx::FieldType::Integer, vx::FieldType::LargeInt, vx::FieldType::AutoInc,
                                    vx::FieldType::Float,   vx::FieldType::Currency, vx::FieldType::Boolean,
                                    vx::FieldType::Date,    vx::FieldType::DateTime, vx::FieldType::Time,
                                    vx::FieldType::Blob};
    for (size_t i = 0; i < std::size(values); ++i) {
        unit.AddConstant(QString::fromLatin1(types[i][0]), Value(static_cast<int64_t>(values[i])));
    }
}

void RegisterDataSet(Unit& unit) {
    ClassDef& d = unit.AddClass(QStringLiteral("TDataSet"), QStringLiteral("TComponent"));
    Known().dataSet = &d;
    // The handler is kept as its own type inside the guard, not as a second std::function.
    auto method = [&d](const char* decl, auto h, HostCall call = HostCall::General) {
        // Every handler passed to method runs inside Guard, so the handlers below can call the
        // data layer without catching anything themselves.
        d.AddMethod(
            QString::fromLatin1(decl),
            [h = std::move(h)](CallContext& c) -> Value { return Guard([&] { return h(c); }); }, call);
    };
    // For operations without arguments or result. The dataset is resolved through DS at the time
    // of the call, so a script that calls Next on a destroyed dataset gets an error from Get.
    auto simple = [&method](const char* decl, void (vx::DataSet::*op)()) {
        method(decl, [op](CallContext& c) -> Value {
            (DS(*c.self).*op)();
            return Value();
        });
    };
    simple("procedure Open", &vx::DataSet::Open);
    simple("procedure Close", &vx::DataSet::Close);
    simple("procedure First", &vx::DataSet::First);
    simple("procedure Next", &vx::DataSet::Next);
    simple("procedure Prior", &vx::DataSet::Prior);
    simple("procedure Last", &vx::DataSet::Last);
    simple("procedure Edit", &vx::DataSet::Edit);
    simple("procedure Insert", &vx::DataSet::Insert);
    simple("procedure Append", &vx::DataSet::Append);
    simple("procedure Post", &vx::DataSet::Post);
    simple("procedure Cancel", &vx::DataSet::Cancel);
    simple("procedure Delete", &vx::DataSet::Delete);
    simple("procedure Refresh", &vx::DataSet::Refresh);
    simple("procedure CheckBrowseMode", &vx::DataSet::CheckBrowseMode);
    simple("procedure DisableControls", &vx::DataSet::DisableControls);
    simple("procedure EnableControls", &vx::DataSet::EnableControls);
    // Looking a field up runs no script code and leaves the name alone; the answer read at once by a
    // property (D.FieldByName('Cantidad').AsFloat) is lent.
    d.AddLendingMethod(
        QStringLiteral("function FieldByName(const FieldName: string): TField"),
        [](CallContext& c) -> Value {
            return Guard([&] { return FieldValue(*c.self, DS(*c.self).FieldByName(c.Arg(0).RawString())); });
        },
        [](CallContext& c) -> ScriptObject* {
            return Guard([&] { return LendField(*c.self, DS(*c.self).FieldByName(c.Arg(0).RawString())); });
        });
    // Differs from FieldByName in the search it calls: here a null result is an expected answer
    // and reaches the script as nil through FieldValue.
    d.AddLendingMethod(
        QStringLiteral("function FindField(const FieldName: string): TField"),
        [](CallContext& c) -> Value {
            return Guard([&] { return FieldValue(*c.self, DS(*c.self).FindField(c.Arg(0).RawString())); });
        },
        [](CallContext& c) -> ScriptObject* {
            return Guard([&] { return LendField(*c.self, DS(*c.self).FindField(c.Arg(0).RawString())); });
        });
    // KeyValues may be an array with one value per key field or a single value, which becomes a
    // list of one: [7, 2] gives the two keys 7 and 2, and a plain 7 gives one key. ToVariant
    // refuses a value that no field could store before the search starts.
    method("function Locate(const KeyFields: string; const KeyValues: Variant; Options: Variant): Boolean",
           [](CallContext& c) -> Value {
               QVariantList values;
               if (c.Arg(1).Type() == ValueType::Array) {
                   for (const Value& v : c.Arg(1).RawArray())
                       values.append(ToVariant(v));
               } else {
                   values.append(ToVariant(c.Arg(1)));
               }
               return Value(DS(*c.self).Locate(c.Arg(0).RawString(), values, LocateOptions(c.Arg(2))));
           });
    method("function Lookup(const KeyFields: string; const KeyValues: Variant; const ResultFields: string): Variant",
           [](CallContext& c) -> Value {
               QVariantList values;
               if (c.Arg(1).Type() == ValueType::Array) {
                   for (const Value& v : c.Arg(1).RawArray())
                       values.append(ToVariant(v));
               } else {
                   values.append(ToVariant(c.Arg(1)));
               }
               // An invalid or null answer from the dataset becomes the script's Null, so a script
               // can test the result for it.
               return FromVariant(DS(*c.self).Lookup(c.Arg(0).RawString(), values, c.Arg(2).RawString()));
           });
    auto prop = [&d](const char* name, Getter g, Setter s = {}) {
        d.AddProperty(QString::fromLatin1(name), std::move(g), std::move(s));
    };
    prop("Eof", [](ScriptObject& o, std::span<const Value>) -> Value { return Value(DS(o).Eof()); });
    prop("Bof", [](ScriptObject& o, std::span<const Value>) -> Value { return Value(DS(o).Bof()); });
    prop("RecordCount", [](ScriptObject& o, std::span<const Value>) -> Value { return Value(DS(o).RecordCount()); });
    prop("FieldCount", [](ScriptObject& o, std::span<const Value>) -> Value { return Value(DS(o).FieldCount()); });
    prop("IsEmpty", [](ScriptObject& o, std::span<const Value>) -> Value { return Value(DS(o).IsEmpty()); });
    prop("State",
         [](ScriptObject& o, std::span<const Value>) -> Value { return Value(static_cast<int64_t>(DS(o).State())); });
    prop("ControlsDisabled",
         [](ScriptObject& o, std::span<const Value>) -> Value { return Value(DS(o).ControlsDisabled()); });
    prop("Name", [](ScriptObject& o, std::span<const Value>) -> Value { return Value(DS(o).Name()); });
    prop(
        "Active", [](ScriptObject& o, std::span<const Value>) -> Value { return Value(DS(o).Active()); },
        [](ScriptObject& o, std::span<const Value>, const Value& v) {
            Guard([&] {
                DS(o).SetActive(v.ToBool());
                return Value();
            });
        });
    prop(
        "RecNo", [](ScriptObject& o, std::span<const Value>) -> Value { return Value(DS(o).RecNo()); },
        [](ScriptObject& o, std::span<const Value>, const Value& v) {
            Guard([&] {
                DS(o).SetRecNo(static_cast<int>(v.ToInt()));
                return Value();
            });
        });
    prop(
        "Tag", [](ScriptObject& o, std::span<const Value>) -> Value { return Value(DS(o).Tag); },
        [](ScriptObject& o, std::span<const Value>, const Value& v) { DS(o).Tag = static_cast<int>(v.ToInt()); });
    d.AddIndexedProperty(QStringLiteral("Fields"), 1, [](ScriptObject& o, std::span<const Value> ix) -> Value {
        vx::DataSet& ds = DS(o);
        // The index stays 64 bits wide until it has passed the range test. Narrowed first,
        // 4294967296 would become 0 and pass as the first field. With three fields, 0 to 2 are
        // accepted and 3 raises the error.
        int64_t i = ix[0].ToInt();
        if (i < 0 || i >= ds.FieldCount()) {
            throw EHostError(QStringLiteral("List index out of bounds (%1)").arg(i), QStringLiteral("EDatabaseError"));
        }
        return FieldValue(o, ds.Fields(static_cast<int>(i)));
    });
    // ds['Name'] reads and writes a field's value, as FieldValues does.
    d.AddIndexedProperty(
        QStringLiteral("FieldValues"), 1,
        [](ScriptObject& o, std::span<const Value> ix) -> Value {
            // Goes straight to the data layer's field without making a TField object or touching
            // the slots. The result is dereferenced at once, so this relies on FieldByName to
            // throw for an unknown name instead of returning null.
            return Guard([&] { return FromVariant(DS(o).FieldByName(ix[0].ToString())->Value()); });
        },
        [](ScriptObject& o, std::span<const Value> ix, const Value& v) {
            Guard([&] {
                DS(o).FieldByName(ix[0].ToString())->SetValue(ToVariant(v));
                return Value();
            });
        },
        true);
    // The program's in-memory datasets; the host names the class when it hands one over.
    unit.AddClass(QStringLiteral("TClientDataSet"), QStringLiteral("TDataSet"));
    // The position is the constant's value, so dsBrowse is 1 and dsInsert is 3. The State property
    // returns the dataset's enum as a number, so this order has to agree with that enum.
    const char* const states[] = {"dsInactive", "dsBrowse", "dsEdit", "dsInsert"};
    for (int i = 0; i < 4; ++i)
        unit.AddConstant(QString::fromLatin1(states[i]), Value(i));
    unit.AddConstant(QStringLiteral("loCaseInsensitive"), Value(static_cast<int64_t>(vx::loCaseInsensitive)));
    unit.AddConstant(QStringLiteral("loPartialKey"), Value(static_cast<int64_t>(vx::loPartialKey)));
}

void RegisterQuery(Unit& unit) {
    // Gets no members here; it serves as the type of a query's Connection property, whose setter
    // checks against it.
    ClassDef& conn = unit.AddClass(QStringLiteral("TFDCustomConnection"), QStringLiteral("TComponent"));
    Known().connection = &conn;

    ClassDef& sql = unit.AddClass(QStringLiteral("TQuerySQL"), QStringLiteral("TObject"));
    Known().sql = &sql;
    // Q cannot be used for an SQL list: it would read the payload as a DataSetRef, while
    // WrapHandle stored a HandlePtr.
    auto queryOfSql = [](ScriptObject& o) -> vx::Query& {
        auto* q = dynamic_cast<vx::Query*>(&(*o.As<HandlePtr>())->Get());
        if (!q) throw EHostError(QStringLiteral("The dataset is not a query"));
        return *q;
    };
    sql.AddProperty(
        QStringLiteral("Text"),
        [queryOfSql](ScriptObject& o, std::span<const Value>) -> Value { return Value(queryOfSql(o).SQL()); },
        [queryOfSql](ScriptObject& o, std::span<const Value>, const Value& v) {
            Guard([&] {
                queryOfSql(o).SetSQL(v.ToString());
                return Value();
            });
        });
    sql.AddProperty(QStringLiteral("Count"), [queryOfSql](ScriptObject& o, std::span<const Value>) -> Value {
        QString text = queryOfSql(o).SQL();
        // Splitting an empty string yields one empty part, so without this test an empty text
        // would count as one line. The final line break is cut for the same reason: "a\nb\n" would
        // split into three parts, but counts as 2 lines.
        if (text.isEmpty()) return Value(0);
        if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
        return Value(static_cast<int64_t>(text.split(QLatin1Char('\n')).size()));
    });
    sql.AddMethod(QStringLiteral("procedure Clear"), [queryOfSql](CallContext& c) -> Value {
        return Guard([&] {
            queryOfSql(*c.self).SetSQL(QString());
            return Value();
        });
    });
    sql.AddMethod(QStringLiteral("function Add(const S: string): Integer"), [queryOfSql](CallContext& c) -> Value {
        return Guard([&] {
            vx::Query& q = queryOfSql(*c.self);
            QString text = q.SQL();
            // Text set through Text or Open may lack a final line break, and the new line would
            // then run on from the last one. With "select *" in place, Add('from T') gives "select
            // *\nfrom T\n"; that holds two breaks, so the result is 1, the zero-based index of the
            // added line.
            if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
            q.SetSQL(text + c.Arg(0).RawString() + QLatin1Char('\n'));
            return Value(static_cast<int64_t>(q.SQL().count(QLatin1Char('\n')) - 1));
        });
    });

    ClassDef& param = unit.AddClass(QStringLiteral("TParam"), QStringLiteral("TObject"));
    Known().param = &param;
    // Unlike the helper for fields, this one requires a setter, so the read-only IsNull is
    // registered directly below.
    auto pprop = [&param](const char* name, Getter g, Setter s) {
        param.AddProperty(QString::fromLatin1(name), std::move(g), std::move(s));
    };
    pprop(
        "Value", [](ScriptObject& o, std::span<const Value>) -> Value { return FromVariant(ParamOf(o).Value()); },
        [](ScriptObject& o, std::span<const Value>, const Value& v) { ParamOf(o).SetValue(ToVariant(v)); });
    pprop(
        "AsString", [](ScriptObject& o, std::span<const Value>) -> Value { return Value(ParamOf(o).AsString()); },
        [](ScriptObject& o, std::span<const Value>, const Value& v) { ParamOf(o).SetAsString(v.ToString()); });
    pprop(
        "AsInteger",
        [](ScriptObject& o, std::span<const Value>) -> Value {
            return Value(static_cast<int64_t>(ParamOf(o).AsInteger()));
        },
        [](ScriptObject& o, std::span<const Value>, const Value& v) { ParamOf(o).SetAsInteger(v.ToInt()); });
    pprop(
        "AsFloat", [](ScriptObject& o, std::span<const Value>) -> Value { return Value(ParamOf(o).AsFloat()); },
        [](ScriptObject& o, std::span<const Value>, const Value& v) { ParamOf(o).SetAsFloat(v.ToFloat()); });
    pprop(
        "AsBoolean", [](ScriptObject& o, std::span<const Value>) -> Value { return Value(ParamOf(o).AsBoolean()); },
        [](ScriptObject& o, std::span<const Value>, const Value& v) { ParamOf(o).SetAsBoolean(v.ToBool()); });
    pprop(
        "AsDateTime",
        [](ScriptObject& o, std::span<const Value>) -> Value {
            return Value(rtl::DateTimeFromQDateTime(ParamOf(o).AsDateTime()));
        },
        [](ScriptObject& o, std::span<const Value>, const Value& v) {
            ParamOf(o).SetAsDateTime(rtl::QDateTimeFromDateTime(v.ToFloat()));
        });
    param.AddMethod(QStringLiteral("procedure Clear"), [](CallContext& c) -> Value {
        ParamOf(*c.self).Clear();
        return Value();
    });
    param.AddProperty(QStringLiteral("IsNull"),
                      [](ScriptObject& o, std::span<const Value>) -> Value { return Value(ParamOf(o).IsNull()); });

    ClassDef& q = unit.AddClass(QStringLiteral("TFDQuery"), QStringLiteral("TDataSet"));
    Known().query = &q;
    // AOwner is not used: the new query belongs to its handle and is freed when the last script
    // object sharing that handle goes. The class comes from the call, so a descendant class
    // creates objects of its own type. No entry is made in Wrappers.
    q.AddClassMethod(QStringLiteral("function Create(AOwner: TComponent): TObject"), [](CallContext& c) -> Value {
        vx::Connection* connection = Known().connectionSource ? Known().connectionSource() : nullptr;
        auto query = std::make_unique<vx::Query>(connection);
        // The pointer is taken before the move, because the order in which the call's arguments
        // are evaluated is not fixed and query could already be empty.
        vx::Query* raw = query.get();
        return Value(WrapDataSet(c.cls, NewHandle(raw, std::move(query))));
    });
    q.AddProperty(QStringLiteral("SQL"), [](ScriptObject& o, std::span<const Value>) -> Value {
        Q(o);  // only queries have a text
        // Each read makes a new list object, but all of them share the query's handle, so a line
        // added through one is seen through the others.
        return Value(WrapHandle(Known().sql, HandleOf(o)));
    });
    q.AddMethod(QStringLiteral("function ParamByName(const Name: string): TParam"), [](CallContext& c) -> Value {
        return Guard([&] {
            // The object stores the parameter's own name and not a pointer to it, since the
            // pointer would not outlast a rebuilt parameter list.
            vx::Param& p = Q(*c.self).ParamByName(c.Arg(0).RawString());
            return Value(
                MakeOwnedObject(Known().param, std::make_unique<ParamRef>(ParamRef{HandleOf(*c.self), p.Name()})));
        });
    });
    // Adds an optional text to the Open inherited from TDataSet. A given text replaces the query's
    // SQL before it opens; without one, the query runs the SQL it already has.
    q.AddMethod(QStringLiteral("procedure Open(const ASQL: string = '')"), [](CallContext& c) -> Value {
        return Guard([&] {
            vx::Query& query = Q(*c.self);
            if (!c.Arg(0).RawString().isEmpty()) query.SetSQL(c.Arg(0).RawString());
            query.Open();
            return Value();
        });
    });
    q.AddMethod(QStringLiteral("procedure ExecSQL(const ASQL: string = '')"), [](CallContext& c) -> Value {
        return Guard([&] {
            vx::Query& query = Q(*c.self);
            if (!c.Arg(0).RawString().isEmpty()) query.SetSQL(c.Arg(0).RawString());
            query.ExecSQL();
            return Value();
        });
    });
    q.AddProperty(QStringLiteral("RowsAffected"), [](ScriptObject& o, std::span<const Value>) -> Value {
        return Value(static_cast<int64_t>(Q(o).RowsAffected()));
    });
    q.AddProperty(
        QStringLiteral("Connection"),
        [](ScriptObject& o, std::span<const Value>) -> Value { return ConnectionValue(Q(o).GetConnection()); },
        [](ScriptObject& o, std::span<const Value>, const Value& v) {
            ScriptObject* c = v.ToObject();
            // The class is tested before As reads the payload as a connection, since any other
            // object holds something else there. Assigning nil skips the test and detaches the
            // query from its connection.
            if (c && !c->Class()->InheritsFrom(Known().connection)) {
                throw EHostError(QStringLiteral("A connection is expected"));
            }
            Q(o).SetConnection(c ? c->As<vx::Connection>() : nullptr);
        });
}

}  // namespace

// The record is filled first because the class registrations add to it. TDataSet is registered
// ahead of TFDQuery, which names it as its parent.
void RegisterDataClasses(Unit& unit, std::function<vx::Connection*()> connection) {
    Known().connectionSource = std::move(connection);
    Known().unit = &unit;
    RegisterField(unit);
    RegisterDataSet(unit);
    RegisterQuery(unit);
}

Value DataSetValue(vx::DataSet* dataSet, const QString& className) {
    if (!dataSet) return Value(nullptr);
    auto it = Wrappers().find(dataSet);
    if (it != Wrappers().end()) {
        // An object the script has freed is not handed out again, even if something still refers
        // to it. Its entry is dropped and a new object takes its place below. A live object is
        // returned before className is looked at, so the name matters only when an object is made.
        if (ObjectRef o = it.value().lock(); o && !o->Freed()) return Value(o);
        Wrappers().erase(it);
    }
    const Classes& k = Known();
    if (!k.dataSet) throw EHostError(QStringLiteral("The data classes are not registered"));
    // Without a className the dataset's real type decides between TFDQuery and TDataSet. A given
    // name, such as TClientDataSet, is looked up in lower case and has to inherit from TDataSet,
    // because the object made below carries a dataset's payload.
    const ClassDef* cls = dynamic_cast<vx::Query*>(dataSet) ? k.query : k.dataSet;
    if (!className.isEmpty()) {
        const ClassDef* named = k.unit->FindClass(className.toLower());
        if (!named || !named->InheritsFrom(k.dataSet)) {
            throw EHostError(QStringLiteral("'%1' is not a dataset class").arg(className));
        }
        cls = named;
    }
    // The empty owner leaves the dataset with the host. The map then stores a weak reference, so
    // the object lives as long as the returned value or a script holds it.
    ObjectRef o = WrapDataSet(cls, NewHandle(dataSet, nullptr));
    Wrappers().insert(dataSet, o);
    return Value(o);
}

// Makes a new borrowed object on each call and records nothing in Wrappers, so two reads of a
// query's Connection give distinct objects for one connection. The host keeps ownership and must
// keep the connection alive while scripts use it.
Value ConnectionValue(vx::Connection* connection) {
    if (!connection) return Value(nullptr);
    if (!Known().connection) throw EHostError(QStringLiteral("The data classes are not registered"));
    return Value(MakeBorrowedObject(Known().connection, connection));
}

}  // namespace vx::script
