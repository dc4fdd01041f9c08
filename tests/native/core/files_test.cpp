/*
 * Tests the file helpers against a real temporary folder: replacing a file in one step, replacing
 * it while keeping its mode and link, and deciding whether a path lies inside a folder. The write
 * tests look at the folder listing as well as the contents, because a temporary file left beside
 * the target is a failure even when the text is right. Failures are provoked with real system
 * limits and obstacles, and the process-wide settings changed for this, the umask, limits and
 * signal handling, are put back afterwards.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/files.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
namespace files = vorn::files;

namespace {

using vorn::testing::TempFolder;

// Names only, in a set, so listings compare equal whatever order the system returns them in.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  // Keeps the nine permission bits and drops the file type.
  return info.st_mode & 0777;
}

// Lowers one resource limit for the length of a call, then puts it back.
void with_limit(int resource, rlim_t limit, const std::function<void()>& body) {
  rlimit saved{};
  ::getrlimit(resource, &saved);
  // Only the soft limit changes. The hard limit stays as it was, which lets a process without
  // privileges raise the soft one again.
  rlimit lowered = saved;
  lowered.rlim_cur = limit;
  ASSERT_EQ(::setrlimit(resource, &lowered), 0);
  // The body returns nothing, so callers carry its result out through a captured variable. ASSERT
  // also needs this function to return void.
  body();
  ::setrlimit(resource, &saved);
}

}  // namespace

TEST(WriteAtomic, ReplacesTheFileWithTheModeAskedAndLeavesNothingBeside) {
  TempFolder dir;
  // Fixes the umask so the expected modes do not depend on the user's shell. Neither 0644 nor 0600
  // loses a bit to 022.
  mode_t mask = ::umask(022);
  struct Case {
    unsigned mode;
    unsigned expected;
  } cases[] = {{0644, 0644}, {0600, 0600}};
  for (const auto& c : cases) {
    auto target = dir.path() / "secrets.json";
    // The old file is 0644 in both rounds. In the second, 0600 must win, or a private file would
    // stay readable by others.
    ASSERT_TRUE(files::write_atomic(target, "old", 0644));
    ASSERT_TRUE(files::write_atomic(target, "new text", c.mode));
    EXPECT_EQ(files::read(target).value(), "new text");
    EXPECT_EQ(mode_of(target), c.expected) << std::oct << c.mode;  // the new file's mode, not the old one's
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"secrets.json"});
  }
  ::umask(mask);
}

TEST(WriteAtomic, AFailedSaveKeepsTheOldFileAndRemovesItsTemporaryFile) {
  struct Case {
    const char* name;
    // May be empty when the obstacle is set up inside the save itself.
    std::function<void(const fs::path& folder)> arrange;  // before the save
    std::function<vorn::Status(const fs::path& target)> save;
    std::string expected_error;
  } cases[] = {
      {"the folder vanished", [](const fs::path& folder) { fs::remove_all(folder); },
       [](const fs::path& target) { return files::write_atomic(target, "new"); },
       "No such file or directory (os error 2)"},
      {"no temporary file can be created", nullptr,
       [](const fs::path& target) {
         vorn::Status result;
         // dup returns the lowest free number. If 0 to 4 are open it gives 5, and with the limit
         // at 5 only numbers below 5 are allowed, so the next open fails.
         int lowest = ::dup(0);  // the next descriptor number an open would take
         ::close(lowest);
         // The limit covers the save alone, since the checks afterwards need descriptors of their
         // own.
         with_limit(RLIMIT_NOFILE, static_cast<rlim_t>(lowest), [&] { result = files::write_atomic(target, "new"); });
         return result;
       },
       "Too many open files (os error 24)"},
      {"the write stops half way", nullptr,
       [](const fs::path& target) {
         vorn::Status result;
         // Going over the file size limit raises SIGXFSZ, which ends the process by default.
         // Ignored, it lets the write return an error instead.
         auto previous = ::signal(SIGXFSZ, SIG_IGN);
         // 4096 bytes against a limit of 100: the first 100 can land before the write fails, which
         // leaves a partly filled temporary file to clean up.
         with_limit(RLIMIT_FSIZE, 100, [&] { result = files::write_atomic(target, std::string(4096, 'n')); });
         ::signal(SIGXFSZ, previous);
         return result;
       },
       "File too large (os error 27)"},
      {"a folder is in the way of the rename",
       [](const fs::path& folder) { fs::create_directories(folder / "in-the-way" / "child"); },
       [](const fs::path& target) { return files::write_atomic(target.parent_path() / "in-the-way", "new"); },
       "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    auto folder = dir.path() / "config";
    fs::create_directories(folder);
    auto target = folder / "settings.json";
    ASSERT_TRUE(files::write_atomic(target, "old"));
    if (c.arrange) c.arrange(folder);
    // Listed after the obstacle is in place, so the folder named in-the-way counts as belonging
    // there.
    std::set<std::string> before = fs::exists(folder) ? names_in(folder) : std::set<std::string>{};

    auto result = c.save(target);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message, c.expected_error) << c.name;
    // In the first case the folder itself is gone and there is nothing to list.
    if (fs::exists(folder)) {
      EXPECT_EQ(names_in(folder), before) << c.name;
      EXPECT_EQ(files::read(target).value(), "old") << c.name;
    }
  }
}

TEST(WriteAtomic, SavesOfOneFileSideBySideNeverShareATemporaryFile) {
  TempFolder dir;
  auto target = dir.path() / "account.json";
  constexpr int kWriters = 8, kSaves = 40;
  std::vector<std::string> contents;
  // Each writer saves 64 KiB of its own letter, a to h, so text from two saves would be easy to
  // tell from a whole one.
  for (int i = 0; i < kWriters; ++i) contents.push_back(std::string(64 * 1024, char('a' + i)));
  // One slot for each thread, so the counts need no lock.
  std::vector<int> failures(kWriters, 0);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i)
    writers.emplace_back([&, i] {
      for (int n = 0; n < kSaves; ++n)
        if (!files::write_atomic(target, contents[i], 0600)) ++failures[i];
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures, std::vector<int>(kWriters, 0));
  auto final_text = files::read(target).value();
  // Any writer may come last; what matters is that the text equals one of the eight exactly.
  EXPECT_NE(std::find(contents.begin(), contents.end(), final_text), contents.end()) << "a mix of two saves";
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"account.json"});
}

TEST(WriteAtomicKeepingMode, AUserFileKeepsItsPermissionsAndItsLink) {
  TempFolder dir;
  mode_t mask = ::umask(022);
  auto plain = dir.path() / "words.csv";
  ASSERT_TRUE(files::write_atomic(plain, "old", 0644));
  // Set directly on the file, and different from the 0644 that a new file gets here, so the check
  // below can tell keeping from creating.
  fs::permissions(plain, fs::perms(0640));
  ASSERT_TRUE(files::write_atomic_keeping_mode(plain, "new"));
  EXPECT_EQ(files::read(plain).value(), "new");
  EXPECT_EQ(mode_of(plain), 0640u);

  auto fresh = dir.path() / "fresh.txt";
  ASSERT_TRUE(files::write_atomic_keeping_mode(fresh, "made"));
  EXPECT_EQ(mode_of(fresh), 0644u);  // 0666 less the umask, as a plain create would give

  fs::create_directories(dir.path() / "real");
  auto real = dir.path() / "real" / "notes.md";
  ASSERT_TRUE(files::write_atomic(real, "old"));
  fs::create_symlink(real, dir.path() / "notes.md");
  // Written by the link's name. Renaming over the link would turn it into a plain file and leave
  // the real one old, so the replacement has to happen in the folder of the real file.
  ASSERT_TRUE(files::write_atomic_keeping_mode(dir.path() / "notes.md", "through the link"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "notes.md"));
  EXPECT_EQ(files::read(real).value(), "through the link");
  EXPECT_EQ(names_in(dir.path() / "real"), std::set<std::string>{"notes.md"});
  ::umask(mask);
}

// One rule for every caller that keeps pages to a folder: where a path really is decides, not how it
// is written.
TEST(Inside, JudgesWhereBothPathsReallyAre) {
  TempFolder dir;
  const fs::path app = dir.path() / "app";
  fs::create_directories(app / "captures");
  fs::create_directories(dir.path() / "app-other");
  fs::create_directories(dir.path() / "outside");
  ASSERT_TRUE(files::write_atomic(app / "captures" / "a.png", "png"));
  fs::create_symlink(dir.path() / "outside", app / "escape");                         // a link inside pointing out
  fs::create_symlink(app / "captures" / "a.png", dir.path() / "outside" / "in.png");  // a link outside pointing in
  fs::create_symlink(app, dir.path() / "app-link");                                   // the folder reached by a link
  using enum files::FolderItself;
  // Some pairs are close calls. app-other and app.png start with the same letters as app but are
  // not in it. not-yet/made.png does not exist and still counts as inside. captures/.. is the
  // folder itself, so its answer depends on the last column. An empty path or an empty folder is
  // never inside.
  struct Case {
    fs::path path;
    fs::path folder;
    bool expected;
    // Left out in most rows, where the folder itself does not count as being inside.
    files::FolderItself itself = Excluded;
  } cases[] = {
      {app / "captures" / "a.png", app, true},
      {app / "not-yet" / "made.png", app, true},
      {app, app, false},
      {app, app, true, Included},
      {app / "captures" / "..", app, true, Included},
      {app / "captures" / "..", app, false},
      {app / ".." / "outside" / "x.png", app, false},
      {app / "captures" / ".." / ".." / "outside", app, false},
      {dir.path() / "app-other" / "a.png", app, false},
      {dir.path() / "app.png", app, false},
      {app / "escape" / "secret", app, false},
      {dir.path() / "outside" / "in.png", app, true},
      {dir.path() / "app-link" / "captures" / "a.png", app, true},
      {app / "captures" / "a.png", dir.path() / "app-link", true},
      {app / "captures" / "a.png", app / "captures" / "", true},
      {"/etc/passwd", "", false},
      {"", app, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(files::inside(c.path, c.folder, c.itself), c.expected)
        << c.path << " in " << c.folder << (c.itself == Included ? " (itself counts)" : "");
}
