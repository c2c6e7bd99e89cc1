// A count of the global operator new's allocations, for a binary that links
// counting_allocator.cpp: that file replaces operator new and delete for the
// whole binary, so link it only into a test or bench of its own.
#pragma once

#include <cstddef>

namespace qm::testing {

// Allocations by any operator new since the program started.
size_t HeapAllocations();

}  // namespace qm::testing
