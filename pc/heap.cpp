// Heap blocks come zero-filled; the budget and the rounding are what the
// program can observe. The many small blocks (the articles' lines, the menu
// items) share chunks from the host allocator instead of a host block and a
// table node each, which kept the reader's resident heap half as large again.
#include "pc/heap.hpp"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

namespace qm {

namespace {
constexpr uint32_t HeapOrigin = 0x20000;  // linear address where the emulated heap starts
}

Heap::~Heap() {
  for (Chunk& chunk : chunks_) std::free(chunk.base);
  for (Large& large : large_) std::free(large.block);
}

void* Heap::AllocSmall(size_t size, size_t rounded) {
  void*& head = freed_[rounded / Granule];
  if (head != nullptr) {
    void* block = head;
    std::memcpy(&head, block, sizeof head);
    std::memset(block, 0, rounded);
    Record* record = FindRecord(block);
    record->size = static_cast<uint32_t>(size);
    return block;
  }
  if (chunks_.empty() || ChunkSize - chunks_.back().used < rounded) {
    // calloc leaves pages fresh from the system untouched: only what is
    // handed out becomes resident.
    auto* base = static_cast<std::byte*>(std::calloc(1, ChunkSize));
    if (base == nullptr) return nullptr;
    chunks_.push_back({base, 0, {}});
  }
  Chunk& chunk = chunks_.back();
  void* block = chunk.base + chunk.used;
  chunk.records.push_back({static_cast<uint32_t>(chunk.used), static_cast<uint32_t>(size)});
  chunk.used += rounded;
  return block;
}

Heap::Record* Heap::FindRecord(const void* block) {
  const auto* at = static_cast<const std::byte*>(block);
  for (Chunk& chunk : chunks_) {
    if (at < chunk.base || at >= chunk.base + chunk.used) continue;
    const auto offset = static_cast<uint32_t>(at - chunk.base);
    auto it = std::lower_bound(
        chunk.records.begin(), chunk.records.end(), offset,
        [](const Record& record, uint32_t value) { return record.offset < value; });
    return it != chunk.records.end() && it->offset == offset ? &*it : nullptr;
  }
  return nullptr;
}

void* Heap::Alloc(size_t size) {
  const size_t rounded = Rounded(size == 0 ? 1 : size);
  if (rounded > budget_ - inUse_ || inUse_ > budget_) return nullptr;
  void* block = nullptr;
  if (rounded <= SmallMost) {
    block = AllocSmall(size, rounded);
  } else {
    block = std::calloc(1, rounded);
    if (block != nullptr) large_.push_back({block, size});
  }
  if (block == nullptr) return nullptr;
  ++blockCount_;
  inUse_ += rounded;
  requested_ += size;
  if (inUse_ > peak_) peak_ = inUse_;
  return block;
}

void Heap::Free(void* block, size_t size) {
  if (block == nullptr) return;
  size_t had = 0;
  if (Record* record = FindRecord(block); record != nullptr && record->size != Freed) {
    had = record->size;
    record->size = Freed;
    void*& head = freed_[Rounded(had == 0 ? 1 : had) / Granule];
    std::memcpy(block, &head, sizeof head);
    head = block;
  } else {
    auto it = std::find_if(large_.begin(), large_.end(),
                           [block](const Large& large) { return large.block == block; });
    assert(it != large_.end() && "FreeBlock of a block that is not live");
    if (it == large_.end()) return;
    had = it->size;
    large_.erase(it);
    std::free(block);
  }
  assert(had == size && "FreeBlock with another size than AllocBlock");
  --blockCount_;
  inUse_ -= Rounded(had == 0 ? 1 : had);
  requested_ -= had;
  (void)size;
}

uint32_t Heap::TopAddress() const {
  const uint32_t linear = HeapOrigin + static_cast<uint32_t>(inUse_);
  return ((linear >> 4) << 16) | (linear & 0xF);
}

}  // namespace qm
