// The run-time's heap: blocks of an explicit size, freed with the same size,
// each rounded up to a multiple of 8 bytes, inside a fixed byte budget.
//
// Invariant: inUse is the sum of the rounded sizes of the live blocks and
// never exceeds the budget. Alloc answers nullptr when a block does not fit;
// the Pc turns that into run-time error 203.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm {

class Heap {
 public:
  static constexpr size_t Granule = 8;
  // Holds the store (224,048 bytes) and the menu items many times over.
  static constexpr size_t DefaultBudget = 512 * 1024;

  explicit Heap(size_t budget = DefaultBudget) : budget_(budget) {}
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;
  ~Heap();

  static constexpr size_t Rounded(size_t size) { return (size + Granule - 1) / Granule * Granule; }

  void* Alloc(size_t size);
  // A block freed with another size than it was allocated with is a
  // programming error (asserted); the rounded given size is what is returned.
  void Free(void* block, size_t size);

  size_t Budget() const { return budget_; }
  void SetBudget(size_t budget) { budget_ = budget; }
  size_t InUse() const { return inUse_; }
  size_t Peak() const { return peak_; }
  size_t BlockCount() const { return blockCount_; }
  size_t Requested() const { return requested_; }
  // The emulated address of the heap top, as the run-time's error report
  // names it: a real-mode segment:offset pair packed as seg << 16 | ofs.
  uint32_t TopAddress() const;

 private:
  // Blocks up to SmallMost bytes (rounded) are laid end to end in chunks of
  // ChunkSize, so that a block costs its rounded size and 8 bytes of record;
  // larger ones come from the host allocator one by one.
  static constexpr size_t ChunkSize = 64 * 1024;
  static constexpr size_t SmallMost = 4096;
  static constexpr uint32_t Freed = UINT32_MAX;

  // A small block's place in its chunk and its size as asked for (Freed
  // once freed). Each chunk's records are in the order of their offsets.
  struct Record {
    uint32_t offset;
    uint32_t size;
  };
  struct Chunk {
    std::byte* base = nullptr;
    size_t used = 0;
    std::vector<Record> records;
  };
  struct Large {
    void* block;
    size_t size;
  };

  void* AllocSmall(size_t size, size_t rounded);
  // The record of a live or freed small block, or nullptr.
  Record* FindRecord(const void* block);

  size_t budget_;
  size_t inUse_ = 0;
  size_t peak_ = 0;
  size_t requested_ = 0;
  size_t blockCount_ = 0;
  std::vector<Chunk> chunks_;
  std::vector<Large> large_;
  // Freed small blocks of each rounded size / Granule, linked through their
  // first bytes; each is zeroed again when handed out.
  std::array<void*, SmallMost / Granule + 1> freed_{};
};

}  // namespace qm
