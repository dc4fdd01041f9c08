/*
 * Sets variables through set_own_variable and checks both views of them: getenv sees them in this
 * process, while the list for launched programs leaves them out unless the user had set them
 * first.
 */
#include "shell/own_environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vorn::shell {
namespace {

bool launched_with(const std::string& entry) {
  for (char* e : launch_environment())
    if (e && entry == e) return true;
  return false;
}

TEST(OwnEnvironment, ProgramsOpenedGetTheUsersEnvironmentWithoutTheProgramsOwnVariables) {
  ::setenv("VORN_TEST_USERS_OWN", "theirs", 1);
  set_own_variable("VORN_TEST_USERS_OWN", "ours");  // the user's value stands, and stays theirs
  set_own_variable("VORN_TEST_PROGRAMS", "1");
  set_own_variable("VORN_TEST_PROGRAMS_TOO", "1");

  EXPECT_STREQ(std::getenv("VORN_TEST_USERS_OWN"), "theirs");
  EXPECT_STREQ(std::getenv("VORN_TEST_PROGRAMS"), "1");
  EXPECT_TRUE(launched_with("VORN_TEST_USERS_OWN=theirs"));
  EXPECT_FALSE(launched_with("VORN_TEST_PROGRAMS=1"));
  EXPECT_FALSE(launched_with("VORN_TEST_PROGRAMS_TOO=1"));
  EXPECT_TRUE(launched_with(std::string("PATH=") + std::getenv("PATH")));
  // The list ends with a null pointer, which is why launched_with tests an entry before comparing
  // it.
  EXPECT_EQ(launch_environment().back(), nullptr);
}

}  // namespace
}  // namespace vorn::shell
