// The component base of the certificate layer: an optional owner that frees its components, and free
// notification, so that an object holding a reference to another is told before that other one dies
// and never keeps a dangling pointer.
#pragma once

#include <vector>

#include "signing/foundation/core/object.h"

namespace vr {

enum class TOperation { opInsert, opRemove };

class TVrComponent : public TObject {
public:
    explicit TVrComponent(TVrComponent* Owner = nullptr);
    ~TVrComponent() override;
    TVrComponent(const TVrComponent&) = delete;
    TVrComponent& operator=(const TVrComponent&) = delete;

    TVrComponent* Owner() const { return FOwner; }
    // Other is told (Notification with opRemove) when this component is destroyed, and the other way round.
    void FreeNotification(TVrComponent* Other);
    void RemoveFreeNotification(TVrComponent* Other);
    bool Destroying() const { return FDestroying; }

protected:
    virtual void Notification(TVrComponent* /*Component*/, TOperation /*Operation*/) {}

private:
    void InsertComponent(TVrComponent* Child);
    void RemoveComponent(TVrComponent* Child);

    TVrComponent* FOwner = nullptr;
    std::vector<TVrComponent*> FComponents;
    std::vector<TVrComponent*> FFreeNotifies;
    bool FDestroying = false;
};

}  // namespace vr
