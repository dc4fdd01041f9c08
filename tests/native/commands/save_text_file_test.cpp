/*
 * Takes one chosen file through the save dialog and then the write command, because the dialog's
 * answer is what permits the path. The second half removes the folder between the two steps to
 * show that a failed write does not use up the choice.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/files.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using vorn::json;
using vorn::testing::TestApp;

TEST(SaveTextFile, ReplacesTheChosenFileWholeAndKeepsItsPermissions) {
  TestApp t;
  auto folder = t.root / "exports";
  fs::create_directories(folder);
  auto target = folder / "deck.csv";
  ASSERT_TRUE(vorn::files::write_atomic(target, "old rows"));
  fs::permissions(target, fs::perms(0640));
  // Each save asks the dialog again, since a successful write spends the choice.
  auto save = [&](const std::string& contents) {
    t.backend.save_answer = target.string();
    EXPECT_TRUE(t.call("plugin:dialog|save", json::object()));
    return t.call("save_text_file", json{{"path", target.string()}, {"contents", contents}});
  };

  ASSERT_EQ(save("term,meaning\n"), json(nullptr));
  EXPECT_EQ(vorn::files::read(target).value(), "term,meaning\n");
  struct stat info {};
  ::stat(target.c_str(), &info);
  // The mask drops the file type bits. 0640 was set by hand above, so finding it here means the
  // mode was carried over.
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  // The folder went away between the dialog and the write: an error, nothing left behind, and the
  // same choice may be written again once the folder is back.
  t.backend.save_answer = target.string();
  ASSERT_TRUE(t.call("plugin:dialog|save", json::object()));
  fs::remove_all(folder);
  auto failed = t.call("save_text_file", json{{"path", target.string()}, {"contents", "again"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "No such file or directory (os error 2)");
  fs::create_directories(folder);
  // No dialog call comes before this write.
  EXPECT_EQ(t.call("save_text_file", json{{"path", target.string()}, {"contents", "again"}}), json(nullptr));
  EXPECT_EQ(vorn::files::read(target).value(), "again");
  // Only deck.csv may remain; a leftover temporary file would make this 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}
