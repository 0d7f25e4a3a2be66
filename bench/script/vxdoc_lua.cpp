// The Lua side's datasets for document_script_bench: a Lua 5.4 C module over the same client datasets
// the engine's side reads (document_fixture.h), so both read and write the rows through the data layer,
// fields looked up by name on every access. Methods do what the engine's data classes do
// (platform/script/data): FieldByName finds the field through vx::DataSet::FieldByName and hands out one
// field object per field index; a field's value is read from the current record on each access, the
// field resolved again by index and name. The interpreter exports its C API; the calls used are declared
// by hand (Lua 5.4: lua_Number is double, lua_Integer is long long), so no development headers are needed.
#include "document_fixture.h"

#include "platform/data/errors.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

extern "C" {
typedef struct lua_State lua_State;
typedef int (*lua_CFunction)(lua_State*);
int lua_gettop(lua_State*);
void lua_settop(lua_State*, int);
void lua_pushvalue(lua_State*, int);
int lua_type(lua_State*, int);
double lua_tonumberx(lua_State*, int, int*);
long long lua_tointegerx(lua_State*, int, int*);
int lua_toboolean(lua_State*, int);
const char* lua_tolstring(lua_State*, int, size_t*);
void* lua_touserdata(lua_State*, int);
void lua_pushnil(lua_State*);
void lua_pushnumber(lua_State*, double);
void lua_pushinteger(lua_State*, long long);
void lua_pushboolean(lua_State*, int);
const char* lua_pushlstring(lua_State*, const char*, size_t);
void lua_pushcclosure(lua_State*, lua_CFunction, int);
void lua_createtable(lua_State*, int, int);
void lua_setfield(lua_State*, int, const char*);
int lua_rawgeti(lua_State*, int, long long);
void lua_rawseti(lua_State*, int, long long);
void* lua_newuserdatauv(lua_State*, size_t, int);
int lua_getiuservalue(lua_State*, int, int);
int lua_setiuservalue(lua_State*, int, int);
int lua_setmetatable(lua_State*, int);
int lua_error(lua_State*);
int luaopen_vxdoc(lua_State*);
}

namespace {

constexpr int kRegistry = -1001000;  // LUA_REGISTRYINDEX
constexpr int Upvalue(int i) { return kRegistry - i; }
constexpr int kNil = 0, kBoolean = 1, kNumber = 3, kString = 4;

// The documents built in this process; they live until it ends.
std::vector<std::unique_ptr<vxbench::Document>>& Documents() {
    static std::vector<std::unique_ptr<vxbench::Document>> d;
    return d;
}

struct DataSetUd {
    vx::DataSet* ds;
};

struct FieldUd {
    vx::DataSet* ds;
    int index;
    QString name;
};

// A name from the script as the text the data layer looks up. Lua keeps one copy of each short string,
// so a name literal arrives at the same address on every call and finds the same text here, as a name
// literal of the engine's script is one stored text (checked by content, as an address may be reused).
const QString& NameOf(lua_State* L, int index) {
    struct Entry {
        const char* at = nullptr;
        std::string bytes;
        QString name;
    };
    static Entry cache[64];
    size_t n = 0;
    const char* s = lua_tolstring(L, index, &n);
    if (!s) throw vx::EDatabaseError(QStringLiteral("a field name is expected"));
    Entry& e = cache[(reinterpret_cast<uintptr_t>(s) >> 4) % 64];
    if (e.at != s || e.bytes.size() != n || std::memcmp(e.bytes.data(), s, n) != 0) {
        e.at = s;
        e.bytes.assign(s, n);
        e.name = QString::fromUtf8(s, static_cast<qsizetype>(n));
    }
    return e.name;
}

char g_error[512];

// Runs a method body; a data-layer failure becomes a Lua error once no C++ frame is left to unwind.
template <class F>
int Guarded(lua_State* L, F&& body) {
    bool failed = false;
    try {
        return body();
    } catch (const vx::EDatabaseError& e) {
        std::snprintf(g_error, sizeof g_error, "%s", e.Message().toUtf8().constData());
        failed = true;
    } catch (const std::exception& e) {
        std::snprintf(g_error, sizeof g_error, "%s", e.what());
        failed = true;
    }
    if (failed) {
        lua_pushlstring(L, g_error, std::strlen(g_error));
        return lua_error(L);
    }
    return 0;
}

vx::DataSet& DS(lua_State* L) { return *static_cast<DataSetUd*>(lua_touserdata(L, 1))->ds; }

// The field of a field object, found again as the engine's binding does (fields are rebuilt when a
// dataset opens again).
vx::Field& FieldOf(lua_State* L) {
    auto* u = static_cast<FieldUd*>(lua_touserdata(L, 1));
    vx::Field* f = u->index >= 0 && u->index < u->ds->FieldCount() ? u->ds->Fields(u->index) : nullptr;
    // The same stored name is told without comparing characters, as the engine's binding does.
    const bool same =
        f && ((f->FieldName().isSharedWith(u->name) && f->FieldName().constData() == u->name.constData()) ||
              f->FieldName().compare(u->name, Qt::CaseInsensitive) == 0);
    if (!same) f = u->ds->FindField(u->name);
    if (!f) throw vx::EDatabaseError(QStringLiteral("Field '%1' not found").arg(u->name));
    u->index = f->Index();
    return *f;
}

// One field object per field index of a dataset, kept in the dataset object's first user value; the
// field metatable is upvalue 1.
int PushField(lua_State* L, vx::Field* f) {
    if (!f) {
        lua_pushnil(L);
        return 1;
    }
    lua_getiuservalue(L, 1, 1);
    if (lua_rawgeti(L, -1, f->Index() + 1) != kNil) return 1;
    lua_settop(L, -2);
    auto* u = new (lua_newuserdatauv(L, sizeof(FieldUd), 0)) FieldUd{f->DataSet(), f->Index(), f->FieldName()};
    (void)u;
    lua_pushvalue(L, Upvalue(1));
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawseti(L, -3, f->Index() + 1);
    return 1;
}

void PushVariant(lua_State* L, const QVariant& v) {
    if (!v.isValid() || v.isNull()) {
        lua_pushnil(L);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool: lua_pushboolean(L, v.toBool()); return;
    case QMetaType::Int:
    case QMetaType::LongLong: lua_pushinteger(L, v.toLongLong()); return;
    case QMetaType::Double: lua_pushnumber(L, v.toDouble()); return;
    default: {
        const QByteArray s = v.toString().toUtf8();
        lua_pushlstring(L, s.constData(), static_cast<size_t>(s.size()));
    }
    }
}

QVariant ToVariant(lua_State* L, int index) {
    switch (lua_type(L, index)) {
    case kBoolean: return QVariant(lua_toboolean(L, index) != 0);
    case kNumber: return QVariant(lua_tonumberx(L, index, nullptr));
    case kString: {
        size_t n = 0;
        const char* s = lua_tolstring(L, index, &n);
        return QVariant(QString::fromUtf8(s, static_cast<qsizetype>(n)));
    }
    default: return QVariant();
    }
}

// --- dataset methods -------------------------------------------------------------------------------------

template <void (vx::DataSet::*Op)()>
int Simple(lua_State* L) {
    return Guarded(L, [L] {
        (DS(L).*Op)();
        return 0;
    });
}
int FieldByName(lua_State* L) {
    return Guarded(L, [L] { return PushField(L, DS(L).FieldByName(NameOf(L, 2))); });
}
int FindField(lua_State* L) {
    return Guarded(L, [L] { return PushField(L, DS(L).FindField(NameOf(L, 2))); });
}
int Fields(lua_State* L) {
    return Guarded(L, [L] { return PushField(L, DS(L).Fields(static_cast<int>(lua_tointegerx(L, 2, nullptr)))); });
}
int Eof(lua_State* L) {
    lua_pushboolean(L, DS(L).Eof());
    return 1;
}
int IsEmpty(lua_State* L) {
    lua_pushboolean(L, DS(L).IsEmpty());
    return 1;
}
int State(lua_State* L) {
    lua_pushinteger(L, static_cast<int>(DS(L).State()));
    return 1;
}
int FieldCount(lua_State* L) {
    lua_pushinteger(L, DS(L).FieldCount());
    return 1;
}
// Locate(field, value, caseInsensitive)
int Locate(lua_State* L) {
    return Guarded(L, [L] {
        const int options = lua_toboolean(L, 4) ? vx::loCaseInsensitive : 0;
        lua_pushboolean(L, DS(L).Locate(NameOf(L, 2), ToVariant(L, 3), options));
        return 1;
    });
}

// --- field methods ---------------------------------------------------------------------------------------

int AsFloat(lua_State* L) {
    return Guarded(L, [L] {
        lua_pushnumber(L, FieldOf(L).AsFloat());
        return 1;
    });
}
int AsInteger(lua_State* L) {
    return Guarded(L, [L] {
        lua_pushinteger(L, FieldOf(L).AsInteger());
        return 1;
    });
}
int AsBoolean(lua_State* L) {
    return Guarded(L, [L] {
        lua_pushboolean(L, FieldOf(L).AsBoolean());
        return 1;
    });
}
int AsString(lua_State* L) {
    return Guarded(L, [L] {
        const QByteArray s = FieldOf(L).AsString().toUtf8();
        lua_pushlstring(L, s.constData(), static_cast<size_t>(s.size()));
        return 1;
    });
}
int IsNull(lua_State* L) {
    return Guarded(L, [L] {
        lua_pushboolean(L, FieldOf(L).IsNull());
        return 1;
    });
}
int GetValue(lua_State* L) {
    return Guarded(L, [L] {
        PushVariant(L, FieldOf(L).Value());
        return 1;
    });
}
int FieldName(lua_State* L) {
    return Guarded(L, [L] {
        const QByteArray s = FieldOf(L).FieldName().toUtf8();
        lua_pushlstring(L, s.constData(), static_cast<size_t>(s.size()));
        return 1;
    });
}
int SetAsFloat(lua_State* L) {
    return Guarded(L, [L] {
        FieldOf(L).SetAsFloat(lua_tonumberx(L, 2, nullptr));
        return 0;
    });
}
int SetValue(lua_State* L) {
    return Guarded(L, [L] {
        FieldOf(L).SetValue(ToVariant(L, 2));
        return 0;
    });
}
int Clear(lua_State* L) {
    return Guarded(L, [L] {
        FieldOf(L).Clear();
        return 0;
    });
}

int FieldGc(lua_State* L) {
    static_cast<FieldUd*>(lua_touserdata(L, 1))->~FieldUd();
    return 0;
}

struct Method {
    const char* name;
    lua_CFunction fn;
};

// A metatable whose __index is a table of the methods; with the field metatable (at fieldMeta, 0 for
// none) as each method's upvalue.
void PushMetatable(lua_State* L, std::initializer_list<Method> methods, int fieldMeta, lua_CFunction gc) {
    lua_createtable(L, 0, 2);
    lua_createtable(L, 0, static_cast<int>(methods.size()));
    for (const Method& m : methods) {
        if (fieldMeta) {
            lua_pushvalue(L, fieldMeta);
            lua_pushcclosure(L, m.fn, 1);
        } else {
            lua_pushcclosure(L, m.fn, 0);
        }
        lua_setfield(L, -2, m.name);
    }
    lua_setfield(L, -2, "__index");
    if (gc) {
        lua_pushcclosure(L, gc, 0);
        lua_setfield(L, -2, "__gc");
    }
}

// vxdoc.build(lines): the document's datasets by the names f.fs knows them by. Upvalue 1 is the
// dataset metatable.
int Build(lua_State* L) {
    const int lines = static_cast<int>(lua_tointegerx(L, 1, nullptr));
    Documents().push_back(std::make_unique<vxbench::Document>(lines > 0 ? lines : vxbench::kDocumentLines));
    vxbench::Document& d = *Documents().back();
    const std::pair<const char*, vx::DataSet*> named[] = {{"ClientDataSetMaster", &d.master},
                                                          {"ClientDataSetDetalles", &d.lines},
                                                          {"ClientDataSetPlazos", &d.instalments},
                                                          {"QueryConfiguracion", &d.config},
                                                          {"Query", &d.query},
                                                          {"QueryClientes", &d.customers},
                                                          {"QueryProveedores", &d.suppliers}};
    lua_createtable(L, 0, static_cast<int>(std::size(named)));
    for (const auto& [name, ds] : named) {
        new (lua_newuserdatauv(L, sizeof(DataSetUd), 1)) DataSetUd{ds};
        lua_pushvalue(L, Upvalue(1));
        lua_setmetatable(L, -2);
        lua_createtable(L, ds->FieldCount(), 0);
        lua_setiuservalue(L, -2, 1);
        lua_setfield(L, -2, name);
    }
    return 1;
}

}  // namespace

extern "C" int luaopen_vxdoc(lua_State* L) {
    lua_createtable(L, 0, 4);
    const int module = lua_gettop(L);
    PushMetatable(L,
                  {{"AsFloat", AsFloat},
                   {"AsInteger", AsInteger},
                   {"AsBoolean", AsBoolean},
                   {"AsString", AsString},
                   {"IsNull", IsNull},
                   {"Value", GetValue},
                   {"FieldName", FieldName},
                   {"SetAsFloat", SetAsFloat},
                   {"SetValue", SetValue},
                   {"Clear", Clear}},
                  0, FieldGc);
    const int fieldMeta = lua_gettop(L);
    PushMetatable(L,
                  {{"FieldByName", FieldByName},
                   {"FindField", FindField},
                   {"Fields", Fields},
                   {"FieldCount", FieldCount},
                   {"First", Simple<&vx::DataSet::First>},
                   {"Next", Simple<&vx::DataSet::Next>},
                   {"Edit", Simple<&vx::DataSet::Edit>},
                   {"Post", Simple<&vx::DataSet::Post>},
                   {"DisableControls", Simple<&vx::DataSet::DisableControls>},
                   {"EnableControls", Simple<&vx::DataSet::EnableControls>},
                   {"Eof", Eof},
                   {"IsEmpty", IsEmpty},
                   {"State", State},
                   {"Locate", Locate}},
                  fieldMeta, nullptr);
    lua_pushcclosure(L, Build, 1);
    lua_setfield(L, module, "build");
    lua_pushinteger(L, static_cast<int>(vx::DataSetState::Edit));
    lua_setfield(L, module, "dsEdit");
    lua_pushinteger(L, static_cast<int>(vx::DataSetState::Insert));
    lua_setfield(L, module, "dsInsert");
    lua_settop(L, module);
    return 1;
}
