/*
 * Keeps two separate tables from class name to factory, one for list forms and one for other
 * windows, and creates widgets from them by name. Names match exactly, case included, and
 * registering a name again replaces its factory. Neither table has a lock, so calls must not
 * overlap between threads.
 */
#include "app/core/forms/form_registry.h"

#include "app/core/script_host.h"

#include <QWidget>

#include <utility>
#include <vector>

namespace vx {
namespace {

struct Entry {
    QString name;
    ListFormFactory factory;
};

// Registration runs during start-up on the main thread; a plain vector keeps the order.
std::vector<Entry>& Registry() {
    // Built on first use, so a registration made during static initialisation already finds a
    // working list.
    static std::vector<Entry> entries;
    return entries;
}

// The pointer leads into the vector, so it must not be kept across a registration or removal.
Entry* Find(const QString& className) {
    for (Entry& e : Registry()) {
        if (e.name == className) {
            return &e;
        }
    }
    return nullptr;
}

}  // namespace

void RegisterListFormClass(const QString& className, ListFormFactory factory) {
    if (className.isEmpty() || !factory) {
        return;
    }
    if (Entry* e = Find(className)) {
        // Replaced in place, so the class keeps its position in ListFormClassNames.
        e->factory = std::move(factory);
    } else {
        Registry().push_back({className, std::move(factory)});
    }
    RegisterProgramClass(className);
}

void UnregisterListFormClass(const QString& className) {
    auto& entries = Registry();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->name == className) {
            entries.erase(it);
            return;
        }
    }
}

bool IsListFormClassRegistered(const QString& className) { return Find(className) != nullptr; }

QWidget* CreateListFormByName(const QString& className) {
    const Entry* e = Find(className);
    if (!e) {
        return nullptr;
    }
    // A copy: a factory may register further classes while it runs.
    const ListFormFactory factory = e->factory;
    return factory();
}

QStringList ListFormClassNames() {
    QStringList names;
    for (const Entry& e : Registry()) {
        names << e.name;
    }
    return names;
}

namespace {
std::vector<std::pair<QString, WindowFactory>>& Windows() {
    static std::vector<std::pair<QString, WindowFactory>> entries;
    return entries;
}
}  // namespace

void RegisterWindowClass(const QString& className, WindowFactory factory) {
    for (auto& [name, f] : Windows()) {
        if (name == className) {
            f = std::move(factory);
            return;
        }
    }
    Windows().emplace_back(className, std::move(factory));
}

QWidget* CreateWindowByName(const QString& className, QWidget* parent) {
    for (auto& [name, f] : Windows()) {
        // An entry with an empty factory is passed over, because calling an empty std::function
        // throws.
        if (name == className && f) {
            return f(parent);
        }
    }
    return nullptr;
}

}  // namespace vx
