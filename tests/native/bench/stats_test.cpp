/*
 * Checks the benchmark quantile and ratio functions against expected figures kept in a JSON file,
 * within 1e-9, where null stands for NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/timing.hpp"

namespace {

// The cases bench/stats.test.mjs checks too: the native and the JavaScript figures must not drift apart.
nlohmann::json cases() {
  // The macro must be a string literal, as it is joined to the path at compile time. A file that
  // cannot be opened makes parse throw, which fails the test.
  std::ifstream in(VORN_REPO_ROOT "/bench/stats_cases.json");
  return nlohmann::json::parse(in);
}

void expect_figure(double actual, const nlohmann::json& expected, const std::string& what) {
  if (expected.is_null())
    EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual << ", expected no figure";
  else
    EXPECT_NEAR(actual, expected.get<double>(), 1e-9) << what;
}

TEST(BenchStats, QuantilesInterpolateBetweenTheSamplesAroundTheRank) {
  const auto all = cases();
  // An empty list would let the loop pass without checking anything. at() also throws on a missing
  // key, which operator[] on a const object does not.
  ASSERT_FALSE(all.at("quantiles").empty());
  for (const auto& c : all["quantiles"]) {
    const auto values = c["values"].get<std::vector<double>>();
    for (const auto& e : c["expect"])
      expect_figure(bench::quantile(values, e[0].get<double>()), e[1],
                    c["name"].get<std::string>() + " at q=" + e[0].dump());
  }
}

TEST(BenchStats, RatiosAreOfTheMedians) {
  const auto all = cases();
  ASSERT_FALSE(all.at("ratios").empty());
  for (const auto& c : all["ratios"])
    expect_figure(bench::ratio(c["subject"].get<std::vector<double>>(), c["yardstick"].get<std::vector<double>>()),
                  c["expect"], c["name"].get<std::string>());
}

}  // namespace
