// States on many threads at once: the first piece a closed state leaves for
// the next goes to one state at a time (ThreadSanitizer sees any sharing,
// the bytes each state wrote show it too).
#include "luatranslator/StateAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace voxlatorlua {
namespace {

TEST(StateAllocatorThreads, EveryStateKeepsItsOwnMemory) {
  constexpr int kThreads = 4;
  constexpr int kStates = 300;
  constexpr size_t kBlocks = 64;
  std::atomic<int> overwritten{0};
  auto work = [&](unsigned char mark) {
    for (int state = 0; state < kStates; ++state) {
      StateAllocator memory;
      std::vector<unsigned char*> blocks;
      for (size_t i = 0; i < kBlocks; ++i) {
        auto* block = static_cast<unsigned char*>(StateAllocator::allocate(&memory, nullptr, 0, 200));
        ASSERT_NE(block, nullptr);
        std::memset(block, mark, 200);
        blocks.push_back(block);
      }
      std::this_thread::yield();
      for (unsigned char* block : blocks) {
        for (size_t i = 0; i < 200; ++i) overwritten += block[i] != mark;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, static_cast<unsigned char>(t + 1));
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(overwritten.load(), 0);
}

}  // namespace
}  // namespace voxlatorlua
