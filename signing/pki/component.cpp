/*
 * Keeps two kinds of link between components: ownership, where an owner deletes its children, and
 * free notification, a mutual link recorded in the lists of both sides. Either link can be undone
 * from either end, so whichever object dies first takes itself out of the other. Destruction runs
 * in a fixed order: tell the linked components, delete the children, then leave the owner.
 */
#include "signing/pki/component.h"

#include <algorithm>

namespace vr {

namespace {
void Erase(std::vector<TVrComponent*>& list, TVrComponent* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}
}  // namespace

TVrComponent::TVrComponent(TVrComponent* Owner) {
    if (Owner != nullptr) {
        Owner->InsertComponent(this);
    }
}

TVrComponent::~TVrComponent() {
    FDestroying = true;
    // Everyone that asked is told first, while this object is still whole.
    std::vector<TVrComponent*> notifies;
    // Swapped out first, so that a Notification handler calling RemoveFreeNotification on this
    // object cannot disturb the loop.
    notifies.swap(FFreeNotifies);
    for (TVrComponent* other : notifies) {
        Erase(other->FFreeNotifies, this);
        other->Notification(this, TOperation::opRemove);
    }
    while (!FComponents.empty()) {
        TVrComponent* child = FComponents.back();
        FComponents.pop_back();
        // Unlinked before the delete, or the child's destructor would call back into
        // RemoveComponent.
        child->FOwner = nullptr;
        delete child;
    }
    if (FOwner != nullptr) {
        FOwner->RemoveComponent(this);
    }
}

void TVrComponent::InsertComponent(TVrComponent* Child) {
    Child->FOwner = this;
    FComponents.push_back(Child);
}

void TVrComponent::RemoveComponent(TVrComponent* Child) {
    Erase(FComponents, Child);
    Child->FOwner = nullptr;
}

void TVrComponent::FreeNotification(TVrComponent* Other) {
    if (Other == nullptr || Other == this) {
        return;
    }
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), Other) == FFreeNotifies.end()) {
        FFreeNotifies.push_back(Other);
    }
    if (std::find(Other->FFreeNotifies.begin(), Other->FFreeNotifies.end(), this) == Other->FFreeNotifies.end()) {
        Other->FFreeNotifies.push_back(this);
    }
}

void TVrComponent::RemoveFreeNotification(TVrComponent* Other) {
    if (Other == nullptr) {
        return;
    }
    Erase(FFreeNotifies, Other);
    Erase(Other->FFreeNotifies, this);
}

}  // namespace vr
