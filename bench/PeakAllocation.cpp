/*
 * Stands in for the process's C allocation functions, forwarding each call to glibc and keeping a
 * running total of the bytes held. A new block adds its usable size and may raise the high mark; a
 * released one is taken off again. Reset makes the current total the baseline, and PeakBytes gives
 * the high mark's distance above it.
 */
#include "bench/PeakAllocation.h"

#include <atomic>
#include <cerrno>
#include <malloc.h>

// glibc's own allocator under the names the program takes over.
extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {

std::atomic<long long> Held { 0 }, Highest { 0 }, Baseline { 0 };

void Took(void* P)
{
    if (!P)
        return;
    const long long now = Held.fetch_add((long long)malloc_usable_size(P)) + (long long)malloc_usable_size(P);
    long long high = Highest.load();
    // A failed exchange reloads high, so the loop also ends when another thread has recorded a
    // larger peak.
    while (now > high && !Highest.compare_exchange_weak(high, now)) {
    }
}

void Gave(void* P)
{
    if (P)
        Held.fetch_sub((long long)malloc_usable_size(P));
}

} // namespace

namespace peak {

void Reset()
{
    Baseline = Held.load();
    Highest = Baseline.load();
}

std::size_t PeakBytes()
{
    const long long peak = Highest.load() - Baseline.load();
    return peak > 0 ? std::size_t(peak) : 0;
}

} // namespace peak

extern "C" {

void* malloc(size_t Size)
{
    void* p = __libc_malloc(Size);
    Took(p);
    return p;
}

void free(void* P)
{
    // The size can only be read while the block is still allocated.
    Gave(P);
    __libc_free(P);
}

void* calloc(size_t Count, size_t Size)
{
    void* p = __libc_calloc(Count, Size);
    Took(p);
    return p;
}

void* realloc(void* P, size_t Size)
{
    const size_t before = P ? malloc_usable_size(P) : 0;
    void* p = __libc_realloc(P, Size);
    if (p) {
        // The old size goes first: with 1000 held, growing 100 to 300 gives 900, then 1200, so the
        // peak sees 1200.
        Held.fetch_sub((long long)before);
        Took(p);
    } else if (Size == 0) {
        Held.fetch_sub((long long)before); // freed
    }
    return p;
}

void* memalign(size_t Alignment, size_t Size)
{
    void* p = __libc_memalign(Alignment, Size);
    Took(p);
    return p;
}

void* aligned_alloc(size_t Alignment, size_t Size) { return memalign(Alignment, Size); }

int posix_memalign(void** Out, size_t Alignment, size_t Size)
{
    void* p = memalign(Alignment, Size);
    if (!p)
        return ENOMEM;
    *Out = p;
    return 0;
}

void* valloc(size_t Size) { return memalign(4096, Size); }

} // extern "C"
