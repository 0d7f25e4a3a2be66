#include "app/core/script_host.h"

#include "app/core/data_folder.h"
#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/iban.h"
#include "platform/data/client_dataset.h"
#include "platform/data/errors.h"
#include "platform/script/data/data_bindings.h"
#include "platform/script/run_watch.h"
#include "platform/script/spanish_messages.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>

#include <vector>

#include <memory>

namespace vx {

using script::CallContext;
using script::EHostError;
using script::ObjectRef;
using script::ScriptObject;
using script::Value;

namespace {

// --- program classes --------------------------------------------------------------------------------

QStringList& ClassNames() {
    static QStringList names;
    return names;
}

// --- components -------------------------------------------------------------------------------------

// A script's hold on a component; the set tells our holders from other objects' natives.
struct ComponentHolder {
    QPointer<QObject> object;
};

QSet<const void*>& Holders() {
    static QSet<const void*> holders;
    return holders;
}

QHash<const QObject*, std::weak_ptr<ScriptObject>>& ComponentWrappers() {
    static QHash<const QObject*, std::weak_ptr<ScriptObject>> wrappers;
    return wrappers;
}

const script::Unit*& ComponentUnit() {
    static const script::Unit* unit = nullptr;
    return unit;
}

// The script class of a component: its own class or nearest ancestor known to scripts (the C++
// classes carry the script names), else TForm for windows and TComponent for the rest.
const script::ClassDef* ComponentClass(const QObject* component) {
    const script::Unit& unit = ComponentUnit() ? *ComponentUnit() : script::GlobalUnit();
    for (const QMetaObject* m = component->metaObject(); m; m = m->superClass()) {
        QString name = QString::fromLatin1(m->className());
        name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
        if (const script::ClassDef* cls = unit.FindClass(name.toLower())) {
            return cls;
        }
    }
    const auto* widget = qobject_cast<const QWidget*>(component);
    if (widget && widget->isWindow()) {
        if (const script::ClassDef* form = unit.FindClass(QStringLiteral("tform"))) {
            return form;
        }
    }
    return unit.FindClass(QStringLiteral("tcomponent"));
}

// --- datasets ---------------------------------------------------------------------------------------

struct DataSetEntry {
    std::weak_ptr<ScriptObject> object;
    int listener = 0;
};

QHash<vx::DataSet*, DataSetEntry>& HostDataSets() {
    static QHash<vx::DataSet*, DataSetEntry> sets;
    return sets;
}

// --- host function helpers --------------------------------------------------------------------------

// The module whose start-up made the registrations last; the handlers work on it.
QPointer<TDataModuleMain>& HostModule() {
    static QPointer<TDataModuleMain> module;
    return module;
}

TDataModuleMain& Module() {
    TDataModuleMain* module = HostModule().data();
    if (!module) {
        throw EHostError(QStringLiteral("El módulo de datos no está disponible"));
    }
    return *module;
}

// Failures of the program's own code reach scripts as script exceptions of the matching class.
template <class F>
Value Guard(F&& f) {
    try {
        return f();
    } catch (const vx::EDatabaseError& e) {
        throw EHostError(e.Message(), QStringLiteral("EDatabaseError"));
    }
}

vx::DataSet& DataSetArg(const Value& v) {
    vx::DataSet* ds = HostDataSetOf(v);
    if (!ds) {
        throw EHostError(v.IsNil() ? QStringLiteral("No se ha indicado ningún conjunto de datos")
                                   : QStringLiteral("El conjunto de datos no pertenece al programa"));
    }
    return *ds;
}

Value FromVariant(const QVariant& v) {
    if (!v.isValid()) {
        return Value();
    }
    if (v.isNull()) {
        return Value::Null();
    }
    switch (v.typeId()) {
    case QMetaType::Bool: return Value(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return Value(static_cast<int64_t>(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float: return Value(v.toDouble());
    default: return Value(v.toString());
    }
}

// Component look-up by name, over the Qt object tree: the shallowest descendant of that name.
QObject* FindOwned(QObject* owner, const QString& name) {
    QList<QObject*> level = owner->children();
    while (!level.isEmpty()) {
        QList<QObject*> next;
        for (QObject* child : level) {
            if (child->objectName().compare(name, Qt::CaseInsensitive) == 0) {
                return child;
            }
            next += child->children();
        }
        level = std::move(next);
    }
    return nullptr;
}

// 4. The module's queries by component name (a cell keeps its place, so a script compiled
// earlier sees the new module's query).
void RegisterQueries(TDataModuleMain& module, script::Unit& unit) {
    for (auto& [name, query] : module.Queries()) {
        unit.AddObject(name, HostDataSetValue(query));
    }
}

void RouteEngineMessages() {
    script::SetShowMessageHook([](const QString& text) { vxMessage(MsgKind::Information, text); });
    // A script that does not compile is an error, told as its run-time errors are.
    script::SetCompileErrorHook([](const QString& name, const QString& text) {
        vxMessage(MsgKind::Error, ScriptErrorText(script::SpanishMessage(text), name));
    });
}

}  // namespace

// --- public -----------------------------------------------------------------------------------------

void RegisterProgramClass(const QString& className) {
    if (!ClassNames().contains(className)) {
        ClassNames().append(className);
    }
}

QStringList ProgramClassNames() { return ClassNames(); }

ScriptHostServices& ScriptServices() {
    static ScriptHostServices services;
    return services;
}

Value ComponentValue(QObject* component) {
    if (!component) {
        return Value(nullptr);
    }
    auto it = ComponentWrappers().find(component);
    if (it != ComponentWrappers().end()) {
        if (ObjectRef o = it.value().lock(); o && !o->Freed()) {
            return Value(o);
        }
        ComponentWrappers().erase(it);
    }
    auto holder = std::make_unique<ComponentHolder>();
    holder->object = component;
    Holders().insert(holder.get());
    ObjectRef o = std::make_shared<ScriptObject>(ComponentClass(component), holder.release(), [](void* p) {
        Holders().remove(p);
        delete static_cast<ComponentHolder*>(p);
    });
    ComponentWrappers().insert(component, o);
    QObject::connect(component, &QObject::destroyed, [component] { ComponentWrappers().remove(component); });
    return Value(o);
}

QObject* ComponentOf(const Value& value) {
    if (value.Type() != script::ValueType::Object) {
        return nullptr;
    }
    ScriptObject* o = value.ToObject();
    if (!o || o->Freed() || !Holders().contains(o->Native())) {
        return nullptr;
    }
    return o->As<ComponentHolder>()->object.data();
}

Value HostDataSetValue(vx::DataSet* dataSet, const QString& className) {
    Value v = script::DataSetValue(dataSet, className);
    if (!dataSet) {
        return v;
    }
    DataSetEntry& entry = HostDataSets()[dataSet];
    entry.object = v.RawObject();
    if (!entry.listener) {
        entry.listener = dataSet->AddListener([dataSet](DataEvent event, vx::Field*) {
            if (event == DataEvent::Destroying) {
                HostDataSets().remove(dataSet);
            }
        });
    }
    return v;
}

vx::DataSet* HostDataSetOf(const Value& value) {
    if (value.Type() != script::ValueType::Object) {
        return nullptr;
    }
    ScriptObject* o = value.ToObject();
    if (!o || o->Freed()) {
        return nullptr;
    }
    for (auto it = HostDataSets().begin(); it != HostDataSets().end(); ++it) {
        if (it.value().object.lock().get() == o) {
            return it.key();
        }
    }
    return nullptr;
}

QString ScriptErrorText(const QString& detail, const QString& scriptName) {
    if (scriptName.isEmpty()) {
        return QStringLiteral("Error en el script: ") + detail;
    }
    return QStringLiteral("Error en el script «%1»: ").arg(scriptName) + detail;
}

QString ScriptErrorText(const std::exception& error, const QString& scriptName) {
    QString text;
    if (const auto* e = dynamic_cast<const script::EScriptStopped*>(&error)) {
        text = QStringLiteral("se ha detenido el script antes de que terminara (línea %1, columna %2)")
                   .arg(e->Pos().line)
                   .arg(e->Pos().col);
    } else if (const auto* e = dynamic_cast<const script::EScriptError*>(&error)) {
        text = script::SpanishMessage(e->FullText());
    } else {
        text = vxExceptionMessage(error);
    }
    return ScriptErrorText(text, scriptName);
}

Value RunScript(script::TVxScript& script, const QString& sFunction, const QString& sField) {
    try {
        return script.ExecScript(sFunction, sField);
    } catch (const std::exception& e) {
        vxMessage(MsgKind::Error, ScriptErrorText(e, script.Name()));
    }
    return Value::Null();
}

namespace {

using HostFunctionHandler = Value (*)(CallContext&);

// One host function: its declaration as registered and the handler that answers it. The rows are
// registered in this order.
struct HostFunction {
    const char* declaration;
    HostFunctionHandler handler;
};

// vxExtFunction, vxGetInetURL, vxCmdExec: an empty value, and nothing done. vxExtFunction would load a
// library of the writable data folder and call nothing in it, so not loading it gives the same
// result; vxGetInetURL fetches nothing; vxCmdExec starts nothing (the engine has read its arguments as
// the declaration's texts and number before any handler runs).
Value AnswersEmpty(CallContext&) { return Value(); }

const HostFunction kHostFunctions[] = {
    {"function vxRound(dValue: double; nDigits: integer = 2): double",
     [](CallContext& c) -> Value {
         return Value(Module().vxRound(c.Arg(0).ToFloat(), static_cast<int>(c.Arg(1).ToInt())));
     }},
    {"function vxReplace(s, t, r: string): string",
     [](CallContext& c) -> Value {
         QString s = c.Arg(0).ToString();
         const QString t = c.Arg(1).ToString();
         if (t.isEmpty()) {
             return Value(s);  // nothing to look for; QString would insert r between characters
         }
         return Value(s.replace(t, c.Arg(2).ToString(), Qt::CaseSensitive));
     }},
    {"function vxLocalize(sValue: string; sLang: string = ''): string",
     [](CallContext& c) -> Value {
         return Value(Module().vxLocalize(c.Arg(0).ToString(), c.Arg(1).ToString()));
     }},
    {"function vxMsg(sValue: string; nType, nButtons: integer): integer",
     [](CallContext& c) -> Value {  // nButtons is not read
         switch (c.Arg(1).ToInt()) {
         case 0: return Value(vxMessage(MsgKind::Confirmation, c.Arg(0).ToString()));
         case -1: vxMessage(MsgKind::Information, c.Arg(0).ToString()); return Value(0);
         default: return Value();
         }
     }},
    {"function vxAlert(c, t: string; nImg: integer = 0): string",
     [](CallContext&) -> Value {
         return Value(QString());
     }},
    {"function vxGetNextDataBaseId(sTable, sField, sContains: string): string",
     [](CallContext& c) -> Value {
         return Guard([&] {
             return Value(Module().vxGetNextDataBaseId(c.Arg(0).ToString(), c.Arg(1).ToString(), c.Arg(2).ToString()));
         });
     }},
    {"function vxFindComponent(sObject: TComponent; sComponent: string): TComponent",
     [](CallContext& c) -> Value {
         QObject* owner = ComponentOf(c.Arg(0));
         if (!owner) {
             return Value(nullptr);  // datasets and other non-components own nothing
         }
         return ComponentValue(FindOwned(owner, c.Arg(1).ToString()));
     }},
    {"function vxFileExists(sValue: string): boolean",
     [](CallContext& c) -> Value {
         // A stored script may come with a foreign backup: it learns nothing of files outside the
         // data folder, not even through a link that leads out of it.
         const QString path = c.Arg(0).ToString();
         if (path.isEmpty()) {
             return Value(false);
         }
         const QString folder = Module().sPath;
         const QString file = QFileInfo(path).isRelative() ? folder + path : path;
         if (!vxInsideFolder(folder, file)) {
             throw EHostError(QStringLiteral("«vxFileExists» solo consulta archivos de la carpeta de datos «%1»: «%2»")
                                  .arg(QDir::cleanPath(folder), path));
         }
         return Value(QFileInfo(file).isFile());
     }},
    {"function vxGetCurrentValue(sFormList: TForm; sField: string): string",
     [](CallContext& c) -> Value {
         const auto* form = dynamic_cast<const IScriptListForm*>(ComponentOf(c.Arg(0)));
         if (!form) {
             return Value();  // no list grid, so no such field
         }
         return FromVariant(form->vxGetCurrentValue(c.Arg(1).ToString()));
     }},
    {"function vxGetXMLData(pDS: TDataSet; sXML: string): string",
     [](CallContext& c) -> Value {
         auto* cds = dynamic_cast<vx::ClientDataSet*>(&DataSetArg(c.Arg(0)));
         if (!cds) {
             throw EHostError(QStringLiteral("El conjunto de datos no es un TClientDataSet"));
         }
         return Guard([&] {
             cds->SetXMLData(c.Arg(1).ToString());
             return Value(cds->XMLData());
         });
     }},
    {"function vxSignXMLFile(sFileIn, sFileOut: string): string",
     [](CallContext& c) -> Value {
         const auto& sign = ScriptServices().XMLSignature;
         if (!sign) {
             throw EHostError(QStringLiteral("La firma de archivos XML no está disponible"));
         }
         sign(c.Arg(0).ToString(), c.Arg(1).ToString());
         return Value(QString());
     }},
    {"function vxGetPlainText(sIn: string): string",
     [](CallContext& c) -> Value {
         return Value(c.Arg(0).ToString());
     }},
    {"function vxSendMail(sTo, sFiles, sSubject, sBody: string; bDialog : boolean = true): integer",
     [](CallContext& c) -> Value {  // bDialog is not read
         const auto& send = ScriptServices().SendEmail;
         if (!send) {
             throw EHostError(QStringLiteral("El envío de correo no está disponible"));
         }
         send(c.Arg(0).ToString(), c.Arg(1).ToString(), c.Arg(2).ToString(), c.Arg(3).ToString());
         return Value(1);
     }},
    {"function vxRemoveSpanishChars(s: string): string",
     [](CallContext& c) -> Value {
         return Value(RemoveSpanishChars(c.Arg(0).ToString()));
     }},
    {"function vxSEPAIBAN(sCCC, sPais: string): string",
     [](CallContext& c) -> Value {
         return Value(vxSEPAIBAN(c.Arg(0).ToString(), c.Arg(1).ToString()));
     }},
    {"function vxSEPABIC(sNIF, sPais, sSufijo: string): string",
     [](CallContext& c) -> Value {
         return Value(vxSEPABIC(c.Arg(0).ToString(), c.Arg(1).ToString(), c.Arg(2).ToString()));
     }},
    {"function vxExtFunction(sFunction, sParams: string): string", AnswersEmpty},
    {"function vxFillVars(pDS: TDataSet; sText: string): string",
     [](CallContext& c) -> Value {
         return Guard([&] { return Value(Module().FillVars(DataSetArg(c.Arg(0)), c.Arg(1).ToString())); });
     }},
    {"function vxGetInetURL(sURL, sFile, sEncoding: string): string", AnswersEmpty},
    {"function vxCmdExec(sFile, sParams, sDir: string; nShow: integer; sMode: string = ''): integer", AnswersEmpty},
    // vxGetImageCanvas: widgets paint only inside their paint events, so an image has no canvas of
    // its own between them; it paints on its form's, one object per form that lives as long as the
    // form. An image on no form has none.
    {"function vxGetImageCanvas(pIMG: TImage): TCanvas",
     [](CallContext& c) -> Value {
         auto* image = qobject_cast<QWidget*>(ComponentOf(c.Arg(0)));
         if (!image || image->isWindow()) {
             return Value(nullptr);
         }
         QWidget* form = image->window();
         static const char* const kCanvas = "vxFormCanvas";
         for (QObject* child : form->children()) {
             if (child->property(kCanvas).toBool()) {
                 return ComponentValue(child);
             }
         }
         auto* canvas = new QObject(form);
         canvas->setObjectName(QStringLiteral("Canvas"));
         canvas->setProperty(kCanvas, true);
         return ComponentValue(canvas);
     }},
    {"function vxGetActiveForm(): TForm",
     [](CallContext&) -> Value {
         return ComponentValue(QApplication::activeWindow());
     }},
};

}  // namespace

QStringList HostFunctionDeclarations() {
    QStringList declarations;
    for (const HostFunction& f : kHostFunctions) {
        declarations << QString::fromLatin1(f.declaration);
    }
    return declarations;
}

void RegisterScriptHost(TDataModuleMain& module, script::Unit& unit) {
    RouteEngineMessages();
    ComponentUnit() = &unit;
    // The handlers work on the module that started last. Compiled scripts keep what they bound,
    // so classes and functions go into a unit once; a later start-up refreshes the queries only.
    HostModule() = &module;
    static QSet<const script::Unit*> done;
    const bool first = !done.contains(&unit);
    done.insert(&unit);

    // 1. The data classes, among them the opaque connection class; queries scripts create run on
    // the connection of the module alive at the time.
    if (first) {
        script::RegisterDataClasses(unit, [] { return HostModule() ? &HostModule()->Connection : nullptr; });
    }

    // 2. The list forms, creatable by scripts as pickers.
    unit.AddClass(QStringLiteral("TForm"), QStringLiteral("TComponent"));
    for (const QString& name : ProgramClassNames()) {
        if (name.contains(QLatin1String("TVxDBFormList"))) {
            unit.AddClass(name, QStringLiteral("TForm"));  // a name already known stays as it is
        }
    }

    if (!first) {
        RegisterQueries(module, unit);
        return;
    }
    // 3. The host functions, each with its own handler, in the order of the table.
    for (const HostFunction& f : kHostFunctions) {
        unit.AddFunction(QString::fromLatin1(f.declaration), f.handler);
    }

    RegisterQueries(module, unit);
}

}  // namespace vx
