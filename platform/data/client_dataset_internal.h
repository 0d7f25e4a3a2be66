// Shared by client_dataset.cpp and client_dataset_store.cpp; not part of the public interface.
#pragma once

#include "platform/data/client_dataset.h"

#include <memory>
#include <vector>

namespace vx {

// A new store holding a packet's rows (packed ones first, as they are), nested detail rows in stores of
// their own whose values go to the master's arena.
std::shared_ptr<ClientStore> StoreFromPacket(const std::vector<FieldDef>& fields, const RowList& packed,
                                             const std::vector<PacketRow>& rows, ClientStore* master);

}  // namespace vx
