#pragma once
// Room on the heap for a structure of many small blocks that is about to be built, such as the
// pages and objects of a publication. Each 4 KB page the heap grows by costs a page fault of
// its own; reserved at once, where the system offers huge pages, the same room faults in 2 MB
// at a time.

#include <cstddef>

class THeapReserve {
public:
    // About Bytes more will be allocated while this lives; below a few megabytes nothing is done.
    explicit THeapReserve(std::size_t Bytes);
    ~THeapReserve();
    THeapReserve(const THeapReserve&) = delete;
    THeapReserve& operator=(const THeapReserve&) = delete;

private:
    bool FActive = false;
};
