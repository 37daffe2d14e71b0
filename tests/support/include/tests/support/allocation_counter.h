// Replaces the global allocation functions of one test program so that its tests can count
// the blocks and bytes the program holds, and make nothrow allocations fail on request.
// Include it in exactly one file of a test program (each test program here is one file).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace allocationcounter {

inline std::atomic<long long> blocks{0};
inline std::atomic<long long> bytes{0};
inline std::atomic<bool> nothrowfails{false};

// The size is kept in front of each block, so a release knows how many bytes it gives back.
constexpr std::size_t kHeader = alignof(std::max_align_t);

[[gnu::noinline]] inline void* take(std::size_t size) {
    void* p = std::malloc(size + kHeader);
    if (p == nullptr) return nullptr;
    *static_cast<std::size_t*>(p) = size;
    blocks.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
    return static_cast<char*>(p) + kHeader;
}

[[gnu::noinline]] inline void give(void* block) {
    if (block == nullptr) return;
    void* p = static_cast<char*>(block) - kHeader;
    blocks.fetch_sub(1, std::memory_order_relaxed);
    bytes.fetch_sub(static_cast<long long>(*static_cast<std::size_t*>(p)),
                    std::memory_order_relaxed);
    std::free(p);
}

inline void* takenothrow(std::size_t size) {
    return nothrowfails.load(std::memory_order_relaxed) ? nullptr : take(size);
}

}  // namespace allocationcounter

inline long long liveblocks() {
    return allocationcounter::blocks.load();
}
inline long long livebytes() {
    return allocationcounter::bytes.load();
}
inline void failnothrowallocations(bool fail) {
    allocationcounter::nothrowfails = fail;
}

void* operator new(std::size_t size) {
    if (void* p = allocationcounter::take(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = allocationcounter::take(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocationcounter::takenothrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocationcounter::takenothrow(size);
}
void operator delete(void* p) noexcept {
    allocationcounter::give(p);
}
void operator delete[](void* p) noexcept {
    allocationcounter::give(p);
}
void operator delete(void* p, std::size_t) noexcept {
    allocationcounter::give(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    allocationcounter::give(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    allocationcounter::give(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    allocationcounter::give(p);
}
