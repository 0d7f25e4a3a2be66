// Components of a window found by name, as scripts ask for them: widgets by object name in the
// owner's tree, and the non-widget components (datasets, queries) the window registers.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

namespace vx {
class DataSet;
}

namespace vx::ui {

// What a name stands for: a Qt object or a dataset (exactly one set), or nothing.
struct Component {
    QObject* Object = nullptr;
    vx::DataSet* DataSet = nullptr;
    explicit operator bool() const { return Object || DataSet; }
};

// The non-widget components a window owns, and widgets it owns but that live elsewhere (a panel moved
// into a tab). A child object of the owner, so it goes with it. Datasets are not owned: an entry goes
// when its dataset is destroyed.
class ComponentRegistry : public QObject {
    Q_OBJECT

public:
    // The owner's registry; created on first use unless create is false.
    static ComponentRegistry* For(QObject* owner, bool create = true);
    ~ComponentRegistry() override;

    // A second component of the same name (without regard to case) replaces the first.
    void Register(const QString& name, vx::DataSet* dataSet);
    void Register(const QString& name, QObject* object);
    void Unregister(const QString& name);
    Component Find(const QString& name) const;  // names compared without regard to case
    std::vector<vx::DataSet*> DataSets() const;

private:
    explicit ComponentRegistry(QObject* owner);
    struct Entry {
        QString Name;
        vx::DataSet* DataSet = nullptr;
        int Listener = 0;
        QPointer<QObject> Object;
    };
    void Remove(size_t index);
    std::vector<Entry> entries_;
};

// The component owned by owner whose name is name, names compared without regard to case: first the
// owner's registered components, then the objects below it by object name. Nothing for a null owner or
// an empty name.
Component vxFindComponent(QObject* owner, const QString& name);

}  // namespace vx::ui
