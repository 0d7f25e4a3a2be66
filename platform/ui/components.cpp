/*
 * Finds a window's parts by name for scripts. Each owner has at most one registry made by For,
 * kept as a child object under a fixed name, and it lists datasets and objects that the widget
 * tree alone would not give. vxFindComponent asks that registry first and then walks the children
 * level by level. Dataset entries hold a raw pointer, so each is paired with a listener that drops
 * it when the dataset is destroyed.
 */
#include "platform/ui/components.h"

#include "platform/data/dataset.h"

namespace vx::ui {

namespace {

constexpr const char* kRegistryName = "vxComponentRegistry";

}  // namespace

ComponentRegistry::ComponentRegistry(QObject* owner) : QObject(owner) { setObjectName(QLatin1String(kRegistryName)); }

ComponentRegistry::~ComponentRegistry() {
    // The listeners capture this registry, so they must be gone before it is.
    for (Entry& e : entries_) {
        if (e.DataSet && e.Listener) {
            e.DataSet->RemoveListener(e.Listener);
        }
    }
}

ComponentRegistry* ComponentRegistry::For(QObject* owner, bool create) {
    if (!owner) {
        return nullptr;
    }
    // Only direct children count; a deeper search could return the registry of a nested window.
    auto* registry = owner->findChild<ComponentRegistry*>(QLatin1String(kRegistryName), Qt::FindDirectChildrenOnly);
    if (!registry && create) {
        registry = new ComponentRegistry(owner);
    }
    return registry;
}

void ComponentRegistry::Remove(size_t index) {
    Entry& e = entries_[index];
    // The listener goes before the entry, since the entry holds the only record of its number.
    if (e.DataSet && e.Listener) {
        e.DataSet->RemoveListener(e.Listener);
    }
    entries_.erase(entries_.begin() + static_cast<long>(index));
}

void ComponentRegistry::Unregister(const QString& name) {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].Name.compare(name, Qt::CaseInsensitive) == 0) {
            Remove(i);
            return;
        }
    }
}

void ComponentRegistry::Register(const QString& name, vx::DataSet* dataSet) {
    // Comes before the null check, so registering a null component simply removes the name.
    Unregister(name);
    if (!dataSet || name.isEmpty()) {
        return;
    }
    Entry e;
    e.Name = name;
    e.DataSet = dataSet;
    e.Listener = dataSet->AddListener([this, dataSet](DataEvent event, Field*) {
        if (event != DataEvent::Destroying) {
            return;
        }
        // Searched by dataset and not by a captured index, because removals shift the entries. A
        // dataset under two names has two listeners, each dropping one entry.
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].DataSet == dataSet) {
                entries_[i].Listener = 0;  // the dataset is going; nothing to remove from it
                entries_.erase(entries_.begin() + static_cast<long>(i));
                return;
            }
        }
    });
    entries_.push_back(e);
}

void ComponentRegistry::Register(const QString& name, QObject* object) {
    Unregister(name);
    if (!object || name.isEmpty()) {
        return;
    }
    Entry e;
    e.Name = name;
    e.Object = object;
    entries_.push_back(e);
}

Component ComponentRegistry::Find(const QString& name) const {
    for (const Entry& e : entries_) {
        if (e.Name.compare(name, Qt::CaseInsensitive) != 0) {
            continue;
        }
        if (e.DataSet) {
            return {nullptr, e.DataSet};
        }
        // A destroyed object leaves its QPointer null, and the entry then counts as not found.
        if (e.Object) {
            return {e.Object.data(), nullptr};
        }
    }
    return {};
}

std::vector<vx::DataSet*> ComponentRegistry::DataSets() const {
    std::vector<vx::DataSet*> result;
    for (const Entry& e : entries_) {
        if (e.DataSet) {
            result.push_back(e.DataSet);
        }
    }
    return result;
}

Component vxFindComponent(QObject* owner, const QString& name) {
    if (!owner || name.isEmpty()) {
        return {};
    }
    // A lookup creates no registry.
    if (const ComponentRegistry* registry = ComponentRegistry::For(owner, false)) {
        if (Component c = registry->Find(name)) {
            return c;
        }
    }
    // Breadth first, so a component of the window wins over a same-named one deeper down.
    QObjectList level = owner->children();
    while (!level.isEmpty()) {
        QObjectList next;
        for (QObject* o : level) {
            // The registry is itself a named child of the owner and must not be handed out as a
            // component.
            if (o->objectName().compare(name, Qt::CaseInsensitive) == 0 && !qobject_cast<ComponentRegistry*>(o)) {
                return {o, nullptr};
            }
            next += o->children();
        }
        level = next;
    }
    return {};
}

}  // namespace vx::ui
