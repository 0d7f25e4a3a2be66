// Storage of DOM nodes: large documents make hundreds of thousands of small nodes, allocated together
// and freed together with their document. They are carved from 2 MiB slabs that ask the kernel for
// huge pages, so that building a tree costs a few page faults instead of one per 4 KiB; a slab goes
// back to the system when its last node is freed. Sanitizer builds use the ordinary heap, so that the
// lifetime of every node stays checked.
#pragma once

#include <cstddef>

namespace vr {

void* XMLNodeAllocate(size_t size);
void XMLNodeFree(void* p, size_t size) noexcept;

// A whole slab for storage of its own (the text of a document): 2 MiB, aligned, huge pages asked for.
inline constexpr size_t kXMLSlabSize = size_t{2} << 20;
void* XMLSlabMap();
void XMLSlabUnmap(void* p) noexcept;

}  // namespace vr
