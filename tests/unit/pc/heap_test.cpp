// The heap's blocks as the program sees them: zero-filled whether new or
// handed out again, apart from each other, counted by their rounded sizes,
// refused past the budget; small blocks share chunks, large ones do not.
#include "pc/heap.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace qm {
namespace {

bool AllZero(const void* block, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i < size; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

struct Live {
  unsigned char* block;
  size_t size;
  unsigned char fill;
};

// Random allocations and frees of small and large sizes: every block comes
// zeroed and keeps what was written in it until freed, no two overlap, and
// the counts follow the live blocks.
TEST(HeapTest, BlocksComeZeroedAndKeepTheirBytes) {
  Heap heap(8 * 1024 * 1024);
  std::mt19937 random(23);
  std::vector<Live> live;
  size_t inUse = 0, requested = 0;
  for (int step = 0; step < 20000; ++step) {
    if (live.empty() || random() % 3 != 0) {
      const size_t size = random() % 8 == 0 ? random() % 9000 : random() % 120;
      auto* block = static_cast<unsigned char*>(heap.Alloc(size));
      ASSERT_NE(block, nullptr) << "step " << step;
      ASSERT_TRUE(AllZero(block, Heap::Rounded(size == 0 ? 1 : size)))
          << "step " << step << " size " << size;
      const auto fill = static_cast<unsigned char>(1 + step % 255);
      std::memset(block, fill, Heap::Rounded(size == 0 ? 1 : size));
      live.push_back({block, size, fill});
      inUse += Heap::Rounded(size == 0 ? 1 : size);
      requested += size;
    } else {
      const size_t at = random() % live.size();
      const Live gone = live[at];
      for (size_t i = 0; i < Heap::Rounded(gone.size == 0 ? 1 : gone.size); ++i)
        ASSERT_EQ(gone.block[i], gone.fill) << "step " << step << " size " << gone.size;
      heap.Free(gone.block, gone.size);
      live[at] = live.back();
      live.pop_back();
      inUse -= Heap::Rounded(gone.size == 0 ? 1 : gone.size);
      requested -= gone.size;
    }
    ASSERT_EQ(heap.InUse(), inUse);
    ASSERT_EQ(heap.Requested(), requested);
    ASSERT_EQ(heap.BlockCount(), live.size());
  }
  for (const Live& block : live)
    for (size_t i = 0; i < Heap::Rounded(block.size == 0 ? 1 : block.size); ++i)
      ASSERT_EQ(block.block[i], block.fill) << "size " << block.size;
  for (const Live& block : live) heap.Free(block.block, block.size);
  EXPECT_EQ(heap.InUse(), 0u);
  EXPECT_EQ(heap.BlockCount(), 0u);
}

TEST(HeapTest, TheBudgetCountsRoundedSizes) {
  struct Case {
    size_t budget;
    std::vector<size_t> sizes;
    size_t granted;  // how many of sizes fit, in order
  };
  const Case cases[] = {
      // budget, sizes, granted
      {100, {88, 16}, 1}, {96, {81, 1}, 2},         {96, {81, 1, 1}, 2},
      {8, {0, 0}, 1},     {10000, {5000, 5008}, 1}, {10000, {5000, 4096, 904}, 3},
  };
  for (const Case& c : cases) {
    Heap heap(c.budget);
    size_t granted = 0;
    std::vector<std::pair<void*, size_t>> blocks;
    for (size_t size : c.sizes) {
      void* block = heap.Alloc(size);
      if (block == nullptr) break;
      blocks.push_back({block, size});
      ++granted;
    }
    EXPECT_EQ(granted, c.granted) << "budget " << c.budget;
    for (auto [block, size] : blocks) heap.Free(block, size);
    EXPECT_EQ(heap.InUse(), 0u) << "budget " << c.budget;
  }
}

// A freed block is handed out again, zeroed, to the next block of its
// rounded size; the peak stays what it was.
TEST(HeapTest, AFreedBlockIsUsedAgain) {
  Heap heap;
  void* first = heap.Alloc(81);
  void* second = heap.Alloc(81);
  std::memset(first, 0xAB, 88);
  heap.Free(first, 81);
  void* again = heap.Alloc(88);
  EXPECT_EQ(again, first);
  EXPECT_TRUE(AllZero(again, 88));
  EXPECT_EQ(heap.Peak(), 176u);
  EXPECT_EQ(heap.InUse(), 176u);
  heap.Free(again, 88);
  heap.Free(second, 81);
  EXPECT_EQ(heap.BlockCount(), 0u);
}

}  // namespace
}  // namespace qm
