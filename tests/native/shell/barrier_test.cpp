/*
 * Runs a table of small work functions through barrier and checks that a returned value, a
 * returned error and several kinds of throw all come back as a Result instead of an exception.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/json.hpp"
#include "shell/barrier.hpp"

using vorn::Result;

TEST(Barrier, WhateverTheWorkThrowsBecomesItsError) {
  struct Case {
    const char* name;
    std::function<Result<int>()> work;
    std::string expected;  // the value, or "error: " and its text
  } cases[] = {
      {"a value", [] { return Result<int>(7); }, "7"},
      {"an error value", []() -> Result<int> { return vorn::fail("no"); }, "error: no"},
      {"a standard exception", []() -> Result<int> { throw std::runtime_error("disk on fire"); },
       "error: disk on fire"},
      {"a JSON reader's exception", []() -> Result<int> { return vorn::json("x").get<int>(); },
       "error: [json.exception.type_error.302] type must be number, but is string"},
      {"anything else", []() -> Result<int> { throw 42; }, "error: lens_open failed"},
  };
  for (const auto& c : cases) {
    // The name passed here shows up in the text only when what was thrown carries none: 42 becomes
    // "lens_open failed".
    auto result = vorn::shell::barrier("lens_open", c.work);
    EXPECT_EQ(result ? std::to_string(*result) : "error: " + result.error().message, c.expected) << c.name;
  }
}
