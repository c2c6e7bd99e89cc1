// Heap blocks come from the host allocator, zero-filled; the budget and the
// rounding are what the program can observe.
#include "pc/heap.hpp"

#include <cassert>
#include <cstdlib>

namespace qm {

namespace {
constexpr uint32_t HeapOrigin = 0x20000;  // linear address where the emulated heap starts
}

Heap::~Heap() {
  for (auto& [block, size] : blocks_) std::free(block);
}

void* Heap::Alloc(size_t size) {
  const size_t rounded = Rounded(size == 0 ? 1 : size);
  if (rounded > budget_ - inUse_ || inUse_ > budget_) return nullptr;
  void* block = std::calloc(1, rounded);
  if (block == nullptr) return nullptr;
  blocks_.emplace(block, size);
  inUse_ += rounded;
  requested_ += size;
  if (inUse_ > peak_) peak_ = inUse_;
  return block;
}

void Heap::Free(void* block, size_t size) {
  if (block == nullptr) return;
  auto it = blocks_.find(block);
  assert(it != blocks_.end() && "FreeBlock of a block that is not live");
  if (it == blocks_.end()) return;
  assert(it->second == size && "FreeBlock with another size than AllocBlock");
  inUse_ -= Rounded(it->second == 0 ? 1 : it->second);
  requested_ -= it->second;
  blocks_.erase(it);
  std::free(block);
  (void)size;
}

uint32_t Heap::TopAddress() const {
  const uint32_t linear = HeapOrigin + static_cast<uint32_t>(inUse_);
  return ((linear >> 4) << 16) | (linear & 0xF);
}

}  // namespace qm
