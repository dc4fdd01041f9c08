// The pool of loaded Tesseract engines, with the real language data scripts/setup installs.
#include <gtest/gtest.h>

#include <tesseract/baseapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ocr/tesseract_pool.hpp"

namespace vorn::ocr {
namespace {

TEST(EnginePool, EnginesOfLanguagesUsedLongAgoMakeWayPastTheTotal) {
  // Two engines each of seven sets, in use at once, then given back: fourteen would wait, more than the total.
  const std::vector<std::string> sets{"eng", "fra", "deu", "spa", "kor", "jpn", "chi_tra"};
  for (const auto& set : sets) {
    std::vector<EngineLease> leases;
    for (int i = 0; i < 2; ++i) {
      auto lease = take_engine(set);
      ASSERT_TRUE(lease) << lease.error().message;
      leases.push_back(std::move(*lease));
    }
  }
  EXPECT_EQ(idle_engines(), kIdleTotal);
  // Taking the newest set's engine needs no loading: it is still there, and back again it still fits.
  {
    auto lease = take_engine("chi_tra");
    ASSERT_TRUE(lease) << lease.error().message;
    EXPECT_EQ(idle_engines(), kIdleTotal - 1);
  }
  EXPECT_EQ(idle_engines(), kIdleTotal);
  // A set whose data does not load is an error, and leaves the pool as it was, room at its cap too.
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(take_engine("xyz", 1));
  EXPECT_EQ(idle_engines(), kIdleTotal);
}

// How many engines of one set are held at once, at most. (Not how many distinct engines were handed
// out: past the pool's total, idle engines left by other tests in this process make way, and the set's
// next engine is a new one though the cap was never passed.) The capped sets below are ones no other
// test takes: idle engines another caller loaded without a cap are handed out whatever the cap, as
// they cost nothing more.
struct HeldAtOnce {
  std::mutex lock;
  int now = 0, most = 0;
  void take() {
    std::lock_guard guard(lock);
    most = std::max(most, ++now);
  }
  // Before the engines go back to the pool: the next holder counts only once this one is done.
  void give_back() {
    std::lock_guard guard(lock);
    --now;
  }
};

// A small read, so that an engine is held while others want it.
void read_with(tesseract::TessBaseAPI& engine) {
  std::vector<std::uint8_t> white(64 * 24, 255);
  engine.SetImage(white.data(), 64, 24, 1, 64);
  engine.Recognize(nullptr);
}

TEST(EnginePool, MoreLineWorkersThanCappedEnginesAllFinishWithinTheCap) {
  // Six workers, each line taking its own set then a capped one (as a Japanese line across that its
  // language's data alone leaves in doubt takes the set with English), every third line a column read
  // by another capped set alone.
  constexpr int kWorkers = 6, kLines = 6;
  HeldAtOnce alone, columns;
  std::atomic<int> failures{0};
  {
    std::vector<std::jthread> workers;
    for (int w = 0; w < kWorkers; ++w)
      workers.emplace_back([&, w] {
        for (int line = 0; line < kLines; ++line) {
          LineEngines engines;
          if ((w + line) % 3 == 0) {
            auto column = engines.get("deu+kor", kRareSetEngines);
            if (!column) return void(++failures);
            columns.take();
            read_with(***column);
            columns.give_back();
            continue;
          }
          auto own = engines.get("eng");
          auto other = own ? engines.get("fra+spa", kRareSetEngines) : own;
          if (!own || !other) return void(++failures);
          alone.take();
          read_with(***own);
          read_with(***other);
          alone.give_back();
        }
      });
  }
  EXPECT_EQ(failures, 0);
  EXPECT_LE(size_t(alone.most), kRareSetEngines);
  EXPECT_LE(size_t(columns.most), kRareSetEngines);
}

}  // namespace
}  // namespace vorn::ocr
