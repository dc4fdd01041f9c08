// One instance per user: the first claim serves, a later one hands its launch over and learns so.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/linux/single_instance.hpp"
#include "support/temp_folder.hpp"

namespace vorn::platform {
namespace {

namespace fs = std::filesystem;

// The fixture is built anew for each test, so every test has its own folder and claims under the
// same name do not meet across tests.
class SingleInstanceTest : public ::testing::Test {
 protected:
  testing::TempFolder temp{"vorn-instance"};  // private to its owner, as the program's runtime folder
  // Members are initialised in the order they are declared, so temp has to stand above this one.
  fs::path folder = temp.path();
};

TEST_F(SingleInstanceTest, ALaterLaunchIsHandedToTheRunningInstance) {
  auto first = SingleInstance::claim(folder, "gg.vorn.test", {"/first", {}});
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_EQ((*first)->outcome(), SingleInstance::Outcome::First);
  // Only the owner may read or write the socket, which keeps other users from connecting. The mask
  // drops special bits such as sticky before comparing.
  EXPECT_EQ(fs::status((*first)->socket_path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  std::mutex lock;
  std::condition_variable arrived;
  std::vector<Launch> launches;
  (*first)->serve([&](Launch launch) {
    // The handler and the test share the list, so it is changed only under the lock.
    std::lock_guard guard(lock);
    launches.push_back(std::move(launch));
    arrived.notify_all();
  });

  // No arguments at all, then one with a space and an empty one: the hand-over must neither split
  // nor drop an argument.
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--flag", "a b", ""}}) {
    auto second = SingleInstance::claim(folder, "gg.vorn.test", {"/home/me/games", args});
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ((*second)->outcome(), SingleInstance::Outcome::HandedOver);
  }
  std::unique_lock guard(lock);
  // The predicate is checked before waiting, so launches that arrived earlier are not missed; five
  // seconds bound the wait if one never comes.
  ASSERT_TRUE(arrived.wait_for(guard, std::chrono::seconds(5), [&] { return launches.size() == 2; }));
  EXPECT_EQ(launches[0].cwd, "/home/me/games");
  EXPECT_TRUE(launches[0].args.empty());
  EXPECT_EQ(launches[1].args, (std::vector<std::string>{"--flag", "a b", ""}));
}

TEST_F(SingleInstanceTest, AStaleSocketOfAnEndedInstanceIsReplaced) {
  {
    // The claim lasts as long as the object, and the inner block ends it before the socket is made
    // by hand.
    auto ended = SingleInstance::claim(folder, "gg.vorn.test", {});
    ASSERT_TRUE(ended);
    ASSERT_EQ((*ended)->outcome(), SingleInstance::Outcome::First);
  }
  // A crash leaves the socket file behind (and no one listening).
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = (folder / "gg.vorn.test.sock").string();
  // The address starts zeroed and one byte is left out of the copy, so the path keeps its
  // terminating zero.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // bind creates the file and fails if the path exists, so success also shows that the ended
  // instance left none. Without listen, a connection to it is refused.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);

  auto next = SingleInstance::claim(folder, "gg.vorn.test", {});
  ASSERT_TRUE(next) << next.error().message;
  // The file alone does not count as a running instance.
  EXPECT_EQ((*next)->outcome(), SingleInstance::Outcome::First);
}

TEST_F(SingleInstanceTest, AHolderThatDoesNotAnswerLetsTheLaunchRunOn) {
  auto first = SingleInstance::claim(folder, "gg.vorn.test", {});
  ASSERT_TRUE(first);
  // Holding the lock without serving: still starting, or hung.
  auto second = SingleInstance::claim(folder, "gg.vorn.test", {});
  ASSERT_TRUE(second);
  // The second claim succeeds with an outcome of its own instead of an error, so the caller can
  // tell a silent holder from a failed claim.
  EXPECT_EQ((*second)->outcome(), SingleInstance::Outcome::Unreachable);
}

TEST_F(SingleInstanceTest, AFolderOthersCanEnterIsRefused) {
  // Mode 0750: reading and entering by the group is already enough to be refused.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                  fs::perm_options::replace);
  auto claimed = SingleInstance::claim(folder, "gg.vorn.test", {});
  ASSERT_FALSE(claimed);
  EXPECT_NE(claimed.error().message.find("not a private folder"), std::string::npos) << claimed.error().message;

  // Owner-only rights come back first, so the next refusal can only be due to the link, even
  // though it leads to a private folder.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory_symlink(folder, folder.string() + "-link");
  auto linked = SingleInstance::claim(fs::path(folder.string() + "-link"), "gg.vorn.test", {});
  // The link lies beside the temporary folder, not in it, so it is removed here, before the check.
  fs::remove(folder.string() + "-link");
  EXPECT_FALSE(linked);
}

}  // namespace
}  // namespace vorn::platform
