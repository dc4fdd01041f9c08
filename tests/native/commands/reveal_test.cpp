#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_app.hpp"

namespace fs = std::filesystem;
using vorn::json;
using vorn::testing::TestApp;

namespace {

std::string error_of(const vorn::Result<json>& r) { return r ? "<ok>" : r.error().message; }

// The stream creates the file but not its folders, so the parents are made first.
void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

}  // namespace

TEST(RevealItemInDir, OpensOnlyFoldersInsideTheProgramsOwnFolders) {
  TestApp t;
  // The program answers with resolved paths, as the link cases show, so the expected strings must
  // start from a root without links in it. Otherwise a temporary folder reached through a link
  // would not match.
  const fs::path root = fs::canonical(t.root);
  touch(root / "data/captures/a.png");
  touch(root / "cache/tts/b.mp3");
  touch(root / "config/settings.json");
  touch(root / "outside/secret.txt");
  touch(root / "data-sibling/c.png");
  fs::create_symlink(root / "outside/secret.txt", root / "data/captures/escape.png");
  fs::create_symlink(root / "data/captures/a.png", root / "outside/into-data.png");

  // The path in front of this text is the one that was sent, so a path with .. in it comes back
  // unresolved.
  const std::string refused = ": only items in the program's data, cache and config folders";
  struct Case {
    fs::path path;
    std::string expected;  // the folder opened, or the error
  } cases[] = {
      {root / "data/captures/a.png", "file://" + (root / "data/captures").string()},
      {root / "cache/tts/b.mp3", "file://" + (root / "cache/tts").string()},
      {root / "config/settings.json", "file://" + (root / "config").string()},
      {root / "data/captures/../captures/a.png", "file://" + (root / "data/captures").string()},
      // Judged by where the link leads, not where it sits.
      {root / "outside/into-data.png", "file://" + (root / "data/captures").string()},
      {root / "data/captures/escape.png",
       "Not allowed to reveal " + (root / "data/captures/escape.png").string() + refused},
      {root / "data/../outside/secret.txt",
       "Not allowed to reveal " + (root / "data/../outside/secret.txt").string() + refused},
      {root / "data-sibling/c.png", "Not allowed to reveal " + (root / "data-sibling/c.png").string() + refused},
      // The folder itself: revealing it would open the folder above.
      {root / "data", "Not allowed to reveal " + (root / "data").string() + refused},
      {"/etc/passwd", "Not allowed to reveal /etc/passwd" + refused},
      {root / "data/captures/missing.png",
       "Cannot reveal " + (root / "data/captures/missing.png").string() + ": No such file or directory (os error 2)"},
  };
  std::vector<std::string> expected_opened;
  for (const auto& c : cases) {
    auto result = t.call("plugin:opener|reveal_item_in_dir", json{{"path", c.path.string()}});
    if (c.expected.starts_with("file://")) {
      EXPECT_TRUE(result) << c.path << ": " << error_of(result);
      expected_opened.push_back(c.expected);
    } else {
      EXPECT_EQ(error_of(result), c.expected) << c.path;
    }
  }
  // The exact list also rules out extra openings from the refused cases.
  EXPECT_EQ(t.shell.opened(), expected_opened);
}
