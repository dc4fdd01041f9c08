// The pool of loaded Tesseract engines, with the real language data scripts/setup installs.
#include <gtest/gtest.h>

#include <tesseract/baseapi.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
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

// The distinct engines of one set handed out: with fewer than the pool keeps idle, none is dropped, so
// this is how many were loaded.
struct Seen {
  std::mutex lock;
  std::set<const tesseract::TessBaseAPI*> engines;
  void add(const EngineLease& lease) {
    std::lock_guard guard(lock);
    engines.insert(&*lease);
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
  Seen alone, columns;
  std::atomic<int> failures{0};
  {
    std::vector<std::jthread> workers;
    for (int w = 0; w < kWorkers; ++w)
      workers.emplace_back([&, w] {
        for (int line = 0; line < kLines; ++line) {
          LineEngines engines;
          if ((w + line) % 3 == 0) {
            auto column = engines.get("deu", kRareSetEngines);
            if (!column) return void(++failures);
            columns.add(**column);
            read_with(***column);
            continue;
          }
          auto own = engines.get("eng");
          auto other = own ? engines.get("fra", kRareSetEngines) : own;
          if (!own || !other) return void(++failures);
          alone.add(**other);
          read_with(***own);
          read_with(***other);
        }
      });
  }
  EXPECT_EQ(failures, 0);
  EXPECT_LE(alone.engines.size(), kRareSetEngines);
  EXPECT_LE(columns.engines.size(), kRareSetEngines);
}

}  // namespace
}  // namespace vorn::ocr
