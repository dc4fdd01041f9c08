/*
 * Checks through insert and get that the store holds four captures, drops the oldest insert first,
 * compares ids exactly and shares ownership with its callers. Each test builds its own store, so
 * nothing carries over.
 */
#include <gtest/gtest.h>

#include "capture/capture_store.hpp"

namespace vorn::capture {
namespace {

// Height is fixed at 1 and each byte is 7, so picture(3) holds 3 * 4 = 12 bytes, the last at index
// 11.
std::shared_ptr<const Capture> picture(std::uint32_t width) {
  auto p = std::make_shared<Capture>();
  p->width = width;
  p->height = 1;
  p->rgba.assign(size_t(width) * 4, 7);
  return p;
}

TEST(CaptureStore, KeepsTheFourNewestInInsertionOrder) {
  CaptureStore store;
  EXPECT_EQ(store.get("a"), nullptr);
  for (auto [id, w] :
       std::vector<std::pair<std::string, std::uint32_t>>{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}})
    store.insert(id, picture(w));
  EXPECT_EQ(store.get("a"), nullptr);
  for (auto [id, w] : std::vector<std::pair<std::string, std::uint32_t>>{{"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}}) {
    ASSERT_NE(store.get(id), nullptr) << id;
    EXPECT_EQ(store.get(id)->width, w);
  }
  // Lookups do not change what falls out next: b, the oldest insert.
  store.insert("f", picture(6));
  EXPECT_EQ(store.get("b"), nullptr);
  EXPECT_NE(store.get("c"), nullptr);
}

TEST(CaptureStore, ReinsertingAnIdReplacesItAndMakesItNewest) {
  CaptureStore store;
  for (auto id : {"a", "b", "c", "d"}) store.insert(id, picture(1));
  // The store is full here; moving a to the end leaves the order b, c, d, a, so one more new id
  // drops b.
  store.insert("a", picture(9));
  EXPECT_EQ(store.get("a")->width, 9u);
  store.insert("e", picture(1));  // pushes b out, not a
  EXPECT_EQ(store.get("b"), nullptr);
  EXPECT_NE(store.get("a"), nullptr);
  EXPECT_NE(store.get("c"), nullptr);
}

TEST(CaptureStore, IdsMatchExactly) {
  CaptureStore store;
  std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  store.insert(id, picture(1));
  EXPECT_EQ(store.get("0F8FAD5B-D9CB-469F-A165-70867728950E"), nullptr);
  EXPECT_EQ(store.get(id + " "), nullptr);
  EXPECT_NE(store.get(id), nullptr);
}

TEST(CaptureStore, APicturePushedOutStaysValidForItsHolder) {
  CaptureStore store;
  store.insert("held", picture(3));
  auto held = store.get("held");
  for (auto id : {"1", "2", "3", "4"}) store.insert(id, picture(1));
  EXPECT_EQ(store.get("held"), nullptr);
  // A count of 1 shows the store has released its own reference, so the pixels below live through
  // this holder alone.
  ASSERT_EQ(held.use_count(), 1);
  EXPECT_EQ(held->rgba.size(), 12u);
  EXPECT_EQ(held->rgba[11], 7);
}

}  // namespace
}  // namespace vorn::capture
