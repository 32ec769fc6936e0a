#include "platform/HeapReserve.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

constexpr std::size_t MinReserve = std::size_t(8) << 20;
constexpr std::size_t MaxReserve = std::size_t(1) << 30;
constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
// The C library's own padding of each growth of the heap, and the size from which a block
// gets a mapping of its own (the largest it accepts for the latter).
constexpr int DefaultTopPad = 128 * 1024;
constexpr int DefaultMmapThreshold = 128 * 1024;
constexpr int MaxMmapThreshold = 32 << 20;

} // namespace

THeapReserve::THeapReserve(std::size_t Bytes, TBlocks Blocks)
{
#if defined(__GLIBC__)
    if (Bytes < MinReserve)
        return;
    Bytes = std::min(Bytes, MaxReserve);
    FActive = true;
    // The next growth of the heap takes the whole room at once: a block a little larger than
    // the free space at its top makes it grow now (blocks that large come from the heap, not
    // from a mapping of their own). Once large blocks come from the heap, the probe is as
    // large as they may be, so that no block freed before (a file read a moment ago) holds it.
    // The compiler must not leave the unused block out.
    mallopt(M_TOP_PAD, int(std::min<std::size_t>(Bytes, INT_MAX)));
    std::size_t probeSize = mallinfo2().keepcost + 4096;
    if (Blocks == TBlocks::LargeToo && mallopt(M_MMAP_THRESHOLD, MaxMmapThreshold) == 1) {
        FLargeBlocks = true;
        probeSize = std::max(probeSize, std::min(Bytes, std::size_t(MaxMmapThreshold)) - 4096);
    }
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    void* volatile probe = std::malloc(probeSize);
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // Only the room not touched yet can still come in huge pages.
    const std::uintptr_t from = (before + HugePage - 1) & ~(HugePage - 1);
    const std::uintptr_t to = after & ~(HugePage - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    std::free(probe);
#else
    (void)Bytes;
    (void)Blocks;
#endif
}

THeapReserve::~THeapReserve()
{
#if defined(__GLIBC__)
    // What is left of the room goes back to the system as the heap shrinks again.
    if (FActive)
        mallopt(M_TOP_PAD, DefaultTopPad);
    if (FLargeBlocks)
        mallopt(M_MMAP_THRESHOLD, DefaultMmapThreshold);
#endif
}
