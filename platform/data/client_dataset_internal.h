// Shared by client_dataset.cpp and client_dataset_store.cpp; not part of the public interface.
#pragma once

#include "platform/data/client_dataset.h"

#include <memory>
#include <vector>

namespace vx {

// A new store holding the packet's rows, nested detail rows in stores of their own.
std::shared_ptr<ClientStore> StoreFromPacket(const std::vector<FieldDef>& fields, const std::vector<PacketRow>& rows);

}  // namespace vx
