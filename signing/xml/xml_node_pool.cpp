#include "signing/xml/xml_node_pool.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>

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

#if VX_XML_NODE_POOL

namespace {

constexpr size_t kSlabSize = kXMLSlabSize;
constexpr size_t kAlign = 8;       // nodes hold pointers, counts and strings: nothing wider (xml_node.cpp)
constexpr size_t kLargest = 1024;  // anything bigger goes to the ordinary heap

struct Slab {
    size_t used;   // bytes handed out, header included
    size_t live;   // nodes not yet freed
    bool current;  // still handing out
};

constexpr size_t kHeader = (sizeof(Slab) + kAlign - 1) / kAlign * kAlign;

std::mutex& PoolLock() {
    static std::mutex m;
    return m;
}

Slab* gCurrent = nullptr;

// The slab being handed out stays mapped while the library is loaded; it goes with the library.
struct TVrSlabRelease {
    ~TVrSlabRelease() {
        if (gCurrent != nullptr && gCurrent->live == 0) {
            ::munmap(gCurrent, kSlabSize);
            gCurrent = nullptr;
        }
    }
} gSlabRelease;

// A 2 MiB mapping on a 2 MiB boundary that asks for huge pages.
void* MapAlignedSlab() {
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
    ::madvise(reinterpret_cast<void*>(aligned), kSlabSize, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

Slab* NewSlab() {
    auto* slab = static_cast<Slab*>(MapAlignedSlab());
    slab->used = kHeader;
    slab->live = 0;
    slab->current = true;
    return slab;
}

// A block carries no header: the size the node is freed with (the sized delete of a class with a
// virtual destructor gives the dynamic size) tells pool blocks from heap ones, as it did when allocated.
size_t PoolNeed(size_t size) { return (size + kAlign - 1) / kAlign * kAlign; }

}  // namespace

void* XMLNodeAllocate(size_t size) {
    const size_t need = PoolNeed(size);
    if (need > kLargest) {
        return ::operator new(size);
    }
    std::lock_guard<std::mutex> guard(PoolLock());
    if (gCurrent == nullptr || gCurrent->used + need > kSlabSize) {
        if (gCurrent != nullptr) {
            gCurrent->current = false;
            if (gCurrent->live == 0) {
                ::munmap(gCurrent, kSlabSize);
            }
        }
        gCurrent = NewSlab();
    }
    uint8_t* p = reinterpret_cast<uint8_t*>(gCurrent) + gCurrent->used;
    gCurrent->used += need;
    ++gCurrent->live;
    return p;
}

void XMLNodeFree(void* p, size_t size) noexcept {
    if (p == nullptr) {
        return;
    }
    if (PoolNeed(size) > kLargest) {
        ::operator delete(p);
        return;
    }
    std::lock_guard<std::mutex> guard(PoolLock());
    auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(p) & ~(kSlabSize - 1));
    if (--slab->live == 0) {
        if (slab->current) {
            slab->used = kHeader;  // empty again: hand it out from the start
        } else {
            ::munmap(slab, kSlabSize);
        }
    }
}

void* XMLSlabMap() { return MapAlignedSlab(); }
void XMLSlabUnmap(void* p) noexcept { ::munmap(p, kSlabSize); }

#else

void* XMLSlabMap() { return ::operator new(kXMLSlabSize); }
void XMLSlabUnmap(void* p) noexcept { ::operator delete(p); }
void* XMLNodeAllocate(size_t size) { return ::operator new(size); }
void XMLNodeFree(void* p, size_t) noexcept { ::operator delete(p); }

#endif

}  // namespace vr
