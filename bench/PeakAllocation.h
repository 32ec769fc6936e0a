#pragma once
// The most heap memory a piece of work holds at once. The program that links
// PeakAllocation.cpp counts every malloc, calloc, realloc and aligned allocation of the
// process (C and C++ alike: operator new, Qt's images and the C decoders all come here).
// Not for a sanitizer build, whose allocator takes these names itself.

#include <cstddef>

namespace peak {

// Counting starts over: what is held now is the baseline.
void Reset();
// The most bytes held at once since the last Reset, beyond the baseline.
std::size_t PeakBytes();

} // namespace peak
