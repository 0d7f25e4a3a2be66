// Storage of DOM nodes: large documents make hundreds of thousands of small nodes, allocated together
// and freed together with their document. Each document carves its nodes from 2 MiB slabs of its own,
// aligned on their size, whose header names the document: a node finds its owner document by masking
// its own address instead of carrying a pointer to it. From a document's second slab on the slabs
// ask the kernel for huge pages, so that building a large tree costs a few page faults instead of one
// per 4 KiB, while a small document touches only the 4 KiB pages it uses. A slab goes back to the
// system when its last node is freed (a node may outlive its document). Sanitizer builds take every
// node from the ordinary heap, with the owner in a prefix, so that the lifetime of every node stays
// checked.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define VX_XML_NODE_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define VX_XML_NODE_POOL 0
#endif
#endif
#ifndef VX_XML_NODE_POOL
#define VX_XML_NODE_POOL 1
#endif

namespace vr {

class TVrXMLDOMDocument;
struct TVrXMLNodeSlab;

inline constexpr size_t kXMLSlabSize = size_t{2} << 20;

// The slab one document's nodes are being carved from; a pool without a document serves the nodes
// made for none (they are given one later, xml_node.h).
class TVrXMLNodePool {
public:
    explicit TVrXMLNodePool(TVrXMLDOMDocument* owner) : fOwner(owner) {}
    ~TVrXMLNodePool();
    TVrXMLNodePool(const TVrXMLNodePool&) = delete;
    TVrXMLNodePool& operator=(const TVrXMLNodePool&) = delete;

    void* Allocate(size_t size);

private:
    TVrXMLDOMDocument* fOwner;
    TVrXMLNodeSlab* fCurrent = nullptr;
    size_t fSlabs = 0;  // slabs taken so far: the first asks for no huge page
};

// The pool of the nodes made without a document (shared, locked).
TVrXMLNodePool& XMLOrphanNodePool();
void XMLNodeFree(void* p, size_t size) noexcept;

#if VX_XML_NODE_POOL
// The owner document recorded for a node of a pool (the first word of its slab).
inline TVrXMLDOMDocument* XMLNodePoolOwner(const void* node) {
    return *reinterpret_cast<TVrXMLDOMDocument* const*>(reinterpret_cast<uintptr_t>(node) & ~(kXMLSlabSize - 1));
}
#else
inline constexpr size_t kXMLNodePrefix = 16;  // keeps the node 16-aligned, as the heap gives it
inline TVrXMLDOMDocument* XMLNodePoolOwner(const void* node) {
    return *reinterpret_cast<TVrXMLDOMDocument* const*>(static_cast<const char*>(node) - kXMLNodePrefix);
}
#endif

// A whole slab for storage of its own (the text of a document): 2 MiB, aligned, huge pages asked for.
void* XMLSlabMap();
void XMLSlabUnmap(void* p) noexcept;

}  // namespace vr
