// The run-time's heap: blocks of an explicit size, freed with the same size,
// each rounded up to a multiple of 8 bytes, inside a fixed byte budget.
//
// Invariant: inUse is the sum of the rounded sizes of the live blocks and
// never exceeds the budget. Alloc answers nullptr when a block does not fit;
// the Pc turns that into run-time error 203.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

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
  size_t BlockCount() const { return blocks_.size(); }
  size_t Requested() const { return requested_; }
  // The emulated address of the heap top, as the run-time's error report
  // names it: a real-mode segment:offset pair packed as seg << 16 | ofs.
  uint32_t TopAddress() const;

 private:
  size_t budget_;
  size_t inUse_ = 0;
  size_t peak_ = 0;
  size_t requested_ = 0;
  std::unordered_map<void*, size_t> blocks_;
};

}  // namespace qm
