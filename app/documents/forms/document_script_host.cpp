#include "app/documents/forms/document_script_host.h"

#include "app/core/dialogs.h"
#include "app/core/forms/form_list.h"
#include "app/core/forms/form_registry.h"
#include "app/core/script_host.h"

#include <QCloseEvent>
#include <QSet>
#include <QWidget>

#include <vector>

namespace vx {

using script::CallContext;
using script::EHostError;
using script::ScriptObject;
using script::Value;

namespace {

// Runs the script's close-query handler of window (whose script object is self); answers whether
// the window may close. A failing handler is reported and does not hold the window open.
bool RunCloseQuery(const Value& self) {
    ScriptObject* o = self.Type() == script::ValueType::Object ? self.ToObject() : nullptr;
    const auto handler = o && !o->Freed() ? o->Event(QStringLiteral("onclosequery")) : nullptr;
    if (!handler) {
        return true;
    }
    std::vector<Value> args{self, Value(true)};
    try {
        handler->Call(args);
    } catch (const std::exception& error) {
        vxMessage(MsgKind::Error, ScriptErrorText(error));
        return true;
    }
    return args[1].ToBool();
}

// The same for a window that is not a list form, before it closes. It keeps the window's script
// object, and so the handler, alive while the window lives.
class CloseQueryFilter : public QObject {
public:
    CloseQueryFilter(QObject* window, Value self) : QObject(window), self_(std::move(self)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close || watched != parent() || RunCloseQuery(self_)) {
            return false;
        }
        event->ignore();
        return true;
    }

private:
    Value self_;
};

}  // namespace

void RegisterPickerMembers(script::Unit& unit) {
    static QSet<const script::Unit*> done;
    if (done.contains(&unit) || !unit.FindClass(QStringLiteral("tform"))) {
        return;
    }
    done.insert(&unit);
    script::ClassDef& form = unit.AddClass(QStringLiteral("TForm"), QStringLiteral("TComponent"));
    // The pickers of f.fs are known by name even in a program without those lists, so the script
    // compiles; creating one that is not registered is a run-time error.
    for (const char* name : {"TVxDBFormListProductos", "TVxDBFormListClientes", "TVxDBFormListProveedores"}) {
        unit.AddClass(QString::fromLatin1(name), QStringLiteral("TForm"));
    }
    auto widget = [](const Value& v) -> QWidget* {
        auto* w = qobject_cast<QWidget*>(ComponentOf(v));
        if (!w) {
            throw EHostError(QStringLiteral("La ventana ya no existe"));
        }
        return w;
    };

    // A list form as a picker: its own window, above the form that opened it.
    form.AddClassMethod(QStringLiteral("function Create(AOwner: TComponent): TForm"), [](CallContext& c) -> Value {
        QWidget* made = CreateListFormByName(c.cls->Name());
        if (!made) {
            throw EHostError(QStringLiteral("No se puede crear una ventana de la clase %1").arg(c.cls->Name()));
        }
        auto* owner = qobject_cast<QWidget*>(ComponentOf(c.Arg(0)));
        made->setParent(owner, Qt::Window | Qt::WindowStaysOnTopHint);
        made->setAttribute(Qt::WA_DeleteOnClose, false);
        if (auto* list = qobject_cast<TVxDBFormList*>(made)) {
            list->UpdateActions();
        }
        return ComponentValue(made);
    });
    form.AddProperty(
        QStringLiteral("Parent"),
        [widget](ScriptObject& self, std::span<const Value>) -> Value {
            return ComponentValue(widget(Value(self.Self()))->parentWidget());
        },
        [widget](ScriptObject& self, std::span<const Value>, const Value& v) {
            QWidget* w = widget(Value(self.Self()));
            w->setParent(qobject_cast<QWidget*>(ComponentOf(v)), w->windowFlags());
        });
    form.AddProperty(QStringLiteral("ModalResult"), [widget](ScriptObject& self, std::span<const Value>) -> Value {
        auto* list = qobject_cast<TVxDBFormList*>(widget(Value(self.Self())));
        return Value(static_cast<int64_t>(list ? list->ModalResult : 0));
    });
    form.AddMethod(QStringLiteral("procedure Show"), [widget](CallContext& c) -> Value {
        widget(Value(c.self->Self()))->show();
        return Value();
    });
    form.AddMethod(QStringLiteral("procedure Close"), [widget](CallContext& c) -> Value {
        widget(Value(c.self->Self()))->close();
        return Value();
    });
    form.AddEvent(QStringLiteral("OnCloseQuery"), [](ScriptObject& self, const std::shared_ptr<script::Callable>&) {
        QObject* w = ComponentOf(Value(self.Self()));
        if (!w) {
            return;
        }
        // The handler is looked up when the window closes, so a later assignment replaces it. The
        // window keeps its script object (and so the handler) while it lives.
        if (auto* list = qobject_cast<TVxDBFormList*>(w)) {
            list->OnCloseQuery = [keep = ComponentValue(w)](TVxDBFormList&, bool& CanClose) {
                CanClose = RunCloseQuery(keep);
            };
        } else if (!w->property("vxCloseQuery").toBool()) {
            w->setProperty("vxCloseQuery", true);
            w->installEventFilter(new CloseQueryFilter(w, ComponentValue(w)));
        }
    });
}

}  // namespace vx
