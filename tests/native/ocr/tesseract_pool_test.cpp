// The pool of loaded Tesseract engines, with the real language data scripts/setup installs.
#include <gtest/gtest.h>

#include <optional>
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
  // A set whose data does not load is an error, and leaves the pool as it was.
  auto missing = take_engine("xyz");
  EXPECT_FALSE(missing);
  EXPECT_EQ(idle_engines(), kIdleTotal);
}

}  // namespace
}  // namespace vorn::ocr
