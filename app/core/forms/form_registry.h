// List forms by class name: every list-form class registers a factory under its class name, the main
// window opens lists from those names and the script host makes them creatable by scripts.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace vx {

// Makes a new list form without owner (a parentless widget); whoever asked for it frees it.
using ListFormFactory = std::function<QWidget*()>;

// Registers (or replaces) the factory of className. The name also joins the program's class list
// (RegisterProgramClass), which the script host reads when it fills the global unit.
// A static library keeps an object file only when something references it: a list-form unit whose
// sole content referenced from outside is a static registration object would be dropped at link
// time, so register from a function that start-up calls, or keep the unit otherwise referenced.
void RegisterListFormClass(const QString& className, ListFormFactory factory);
void UnregisterListFormClass(const QString& className);
bool IsListFormClassRegistered(const QString& className);
// A new instance of the class registered under className; nullptr when nothing is registered.
QWidget* CreateListFormByName(const QString& className);
// The registered names, in registration order.
QStringList ListFormClassNames();

template <class T>
void RegisterListForm(const QString& className) {
    RegisterListFormClass(className, [] { return static_cast<QWidget*>(new T()); });
}

// Windows the main window opens by class name outside its tabs (the configuration window, the
// tools): the factory makes and shows the window with parent as its owner, and answers it.
using WindowFactory = std::function<QWidget*(QWidget* parent)>;
void RegisterWindowClass(const QString& className, WindowFactory factory);
// nullptr when nothing is registered under className.
QWidget* CreateWindowByName(const QString& className, QWidget* parent);

// What the main window asks of a list form it shows in a tab; the list forms implement it. A form
// that does not is still shown, without action gating.
class IMainWindowListForm {
public:
    virtual ~IMainWindowListForm() = default;
    // bEnabledActions: only the list of the visible tab may start record actions.
    virtual void SetEnabledActions(bool bEnabledActions) = 0;
    virtual bool EnabledActions() const = 0;
};

}  // namespace vx
