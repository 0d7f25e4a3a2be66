#include "signing/xml/xml_node_pool.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>

namespace vr {

namespace {

std::mutex& OrphanLock() {
    static std::mutex m;
    return m;
}

}  // namespace

TVrXMLNodePool& XMLOrphanNodePool() {
    // Never destroyed: a node without a document may be freed at exit.
    static auto* pool = new TVrXMLNodePool(nullptr);
    return *pool;
}

#if VX_XML_NODE_POOL

struct TVrXMLNodeSlab {
    TVrXMLDOMDocument* owner;  // first: XMLNodePoolOwner reads it
    size_t used;               // bytes handed out, header included
    size_t live;               // nodes not yet freed
    bool current;              // still handing out for its pool
};

namespace {

constexpr size_t kSlabSize = kXMLSlabSize;
constexpr size_t kAlign = 8;  // nodes hold pointers, counts and strings: nothing wider
constexpr size_t kHeader = (sizeof(TVrXMLNodeSlab) + kAlign - 1) / kAlign * kAlign;

// A 2 MiB mapping on a 2 MiB boundary, asking for huge pages where hugePages.
void* MapAlignedSlab(bool hugePages) {
    // Twice the size, trimmed to an aligned slab: the slab of a node is found by masking its address.
    void* raw = ::mmap(nullptr, 2 * kSlabSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kSlabSize - 1) & ~(kSlabSize - 1);
    if (aligned > start) {
        ::munmap(raw, aligned - start);
    }
    const uintptr_t end = start + 2 * kSlabSize;
    if (end > aligned + kSlabSize) {
        ::munmap(reinterpret_cast<void*>(aligned + kSlabSize), end - (aligned + kSlabSize));
    }
    ::madvise(reinterpret_cast<void*>(aligned), kSlabSize, hugePages ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void Retire(TVrXMLNodeSlab* slab) noexcept {
    slab->current = false;
    if (slab->live == 0) {
        ::munmap(slab, kSlabSize);
    }
}

}  // namespace

TVrXMLNodePool::~TVrXMLNodePool() {
    if (fCurrent != nullptr) {
        Retire(fCurrent);
    }
}

void* TVrXMLNodePool::Allocate(size_t size) {
    const size_t need = (size + kAlign - 1) / kAlign * kAlign;
    if (need > kSlabSize - kHeader) {
        throw std::bad_alloc();
    }
    std::unique_lock<std::mutex> guard;
    if (fOwner == nullptr) {
        guard = std::unique_lock<std::mutex>(OrphanLock());
    }
    if (fCurrent == nullptr || fCurrent->used + need > kSlabSize) {
        auto* slab = static_cast<TVrXMLNodeSlab*>(MapAlignedSlab(fSlabs > 0));
        slab->owner = fOwner;
        slab->used = kHeader;
        slab->live = 0;
        slab->current = true;
        if (fCurrent != nullptr) {
            Retire(fCurrent);
        }
        fCurrent = slab;
        ++fSlabs;
    }
    uint8_t* p = reinterpret_cast<uint8_t*>(fCurrent) + fCurrent->used;
    fCurrent->used += need;
    ++fCurrent->live;
    return p;
}

void XMLNodeFree(void* p, size_t) noexcept {
    if (p == nullptr) {
        return;
    }
    auto* slab = reinterpret_cast<TVrXMLNodeSlab*>(reinterpret_cast<uintptr_t>(p) & ~(kSlabSize - 1));
    std::unique_lock<std::mutex> guard;
    if (slab->owner == nullptr) {
        guard = std::unique_lock<std::mutex>(OrphanLock());
    }
    if (--slab->live == 0) {
        if (slab->current) {
            slab->used = kHeader;  // empty again: hand it out from the start
        } else {
            ::munmap(slab, kSlabSize);
        }
    }
}

void* XMLSlabMap() { return MapAlignedSlab(true); }
void XMLSlabUnmap(void* p) noexcept { ::munmap(p, kSlabSize); }

#else

TVrXMLNodePool::~TVrXMLNodePool() = default;

void* TVrXMLNodePool::Allocate(size_t size) {
    auto* p = static_cast<char*>(::operator new(size + kXMLNodePrefix));
    *reinterpret_cast<TVrXMLDOMDocument**>(p) = fOwner;
    return p + kXMLNodePrefix;
}

void XMLNodeFree(void* p, size_t) noexcept {
    if (p != nullptr) {
        ::operator delete(static_cast<char*>(p) - kXMLNodePrefix);
    }
}

void* XMLSlabMap() { return ::operator new(kXMLSlabSize); }
void XMLSlabUnmap(void* p) noexcept { ::operator delete(p); }

#endif

}  // namespace vr
