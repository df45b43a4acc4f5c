#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace vmqe {

// A worker thread's buffer for the sectors of one request: no allocation and no zero-filling for
// each request. Aligned, so that the container can be read and written into it directly; large
// ones may ask for huge pages. Null when no buffer of that size can be had: the buffer it had
// stays, with its own size.
struct ThreadBuffer {
    using Allocate = void* (*)(size_t alignment, size_t bytes);

    std::unique_ptr<uint8_t, decltype(&std::free)> memory {nullptr, &std::free};
    size_t capacity = 0;
    Allocate allocate = &std::aligned_alloc; // replaceable by a test

    uint8_t* get(size_t bytes, size_t alignment, bool hugePages) noexcept
    {
        if (memory && capacity >= bytes)
            return memory.get();
        if (bytes > SIZE_MAX - alignment)
            return nullptr;
        const size_t wanted = std::max(alignment, (bytes + alignment - 1) / alignment * alignment);
        auto* fresh = static_cast<uint8_t*>(allocate(alignment, wanted));
        if (!fresh)
            return nullptr;
        memory.reset(fresh);
        capacity = wanted;
        if (hugePages)
            ::madvise(fresh, wanted, MADV_HUGEPAGE);
        return fresh;
    }
};

} // namespace vmqe
