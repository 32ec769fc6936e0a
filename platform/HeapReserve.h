#pragma once
// Room on the heap for a structure of many small blocks that is about to be built, such as the
// pages and objects of a publication. Each 4 KB page the heap grows by costs a page fault of
// its own; reserved at once, where the system offers huge pages, the same room faults in 2 MB
// at a time. A text laid out in one piece is built of few large blocks, which the C library
// would otherwise map one by one in 4 KB pages: such a reserve takes them too.

#include <cstddef>

class THeapReserve {
public:
    enum class TBlocks { Small, LargeToo };
    // About Bytes more will be allocated while this lives; below a few megabytes nothing is done.
    explicit THeapReserve(std::size_t Bytes, TBlocks Blocks = TBlocks::Small);
    ~THeapReserve();
    THeapReserve(const THeapReserve&) = delete;
    THeapReserve& operator=(const THeapReserve&) = delete;

private:
    bool FActive = false;
    bool FLargeBlocks = false;
};
