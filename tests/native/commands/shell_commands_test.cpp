/*
 * Drives the commands that pages call for settings, windows, files and permissions, and looks at
 * the reply together with the side effects recorded by the test app: messages sent to pages,
 * window operations, hotkey registrations and files under its root. Each test builds its own app,
 * so counts start from zero unless a test clears the messages half way. Settings changes matter
 * most here, because one patch can save, announce and start follow-up work.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/files.hpp"
#include "lens/lens_state.hpp"
#include "ocr/warmup.hpp"
#include "support/eventually.hpp"
#include "support/test_app.hpp"
#include "watch/watch_state.hpp"

namespace fs = std::filesystem;
using vorn::json;
using vorn::testing::TestApp;

namespace {

std::string error_of(const vorn::Result<json>& r) { return r ? "<ok: " + r->dump() + ">" : r.error().message; }

// Counts deliveries rather than announcements: one event sent to three pages counts as three. The
// comparison adds 1 for a match and 0 otherwise.
int count_events(const TestApp& t, const std::string& name) {
  int n = 0;
  for (const auto& [event, payload] : t.backend.events()) n += event == name;
  return n;
}

}  // namespace

TEST(SettingsSet, SavesAnnouncesToEveryWindowAndRepliesTheMergedDocument) {
  TestApp t;
  ASSERT_TRUE(t.call("settings_set", json{{"patch", {{"ui", {{"theme", "dark"}, {"zoom", 1}}}}}}));
  // The second patch names only the theme and comes from another window. The zoom of 1 from the
  // first patch has to survive the merge.
  auto reply = t.call_on("overlay", "settings_set", json{{"patch", {{"ui", {{"theme", "light"}}}}}});
  EXPECT_EQ(reply, json::parse(R"({"ui":{"theme":"light","zoom":1}})"));
  EXPECT_EQ(count_events(t, "settings://changed"), 6);  // two saves, three pages each
  EXPECT_EQ(t.backend.events().back().second, *reply);
  // The file on disk is indented by two spaces and has no newline at its end.
  EXPECT_EQ(vorn::files::read(t.root / "config/settings.json").value(),
            "{\n  \"ui\": {\n    \"theme\": \"light\",\n    \"zoom\": 1\n  }\n}");
  EXPECT_EQ(t.call("settings_get"), *reply);
  // Neither patch has a hotkeys member, so nothing is registered again.
  EXPECT_EQ(t.hotkey_registrations, 0);
}

TEST(SettingsSet, FailedSaveRepliesTheErrorAndRunsNothingElse) {
  TestApp t;
  fs::create_directories(t.root / "config/settings.json/blocked");  // the rename cannot replace a folder
  // The patch asks for a hotkey and for the watch switch, two things that would each start a
  // follow-up if the save had worked. The checks below find neither.
  auto reply =
      t.call("settings_set", json{{"patch", {{"hotkeys", {{"lens", "Ctrl+L"}}}, {"encounters", {{"enabled", true}}}}}});
  EXPECT_NE(error_of(reply).find("os error"), std::string::npos) << error_of(reply);
  EXPECT_TRUE(t.backend.events().empty());
  EXPECT_EQ(t.hotkey_registrations, 0);
  EXPECT_FALSE(t.states.view.watch.enabled);
  EXPECT_EQ(t.call("settings_get")->at("/hotkeys/lens"_json_pointer), "Ctrl+L");  // merged in memory
}

TEST(SettingsSet, FollowUpsLookAtThePatch) {
  TestApp t;
  // Atomic because the warm-up work may run on another thread than the test, which is also why the
  // count is awaited further down.
  std::atomic<int> warmups{0};
  vorn::ocr::set_warm_up_work([&](const std::vector<std::string>&) { ++warmups; });

  // This patch has no language or OCR member, so it adds no warm-up to the count.
  ASSERT_TRUE(t.call("settings_set", json{{"patch", {{"hotkeys", {{"lens", "Ctrl+Shift+L"}}}}}}));
  EXPECT_EQ(t.hotkey_registrations, 1);
  // Two members that each call for a warm-up sit in one patch and count once. With the next patch
  // the total is 2, not 3.
  ASSERT_TRUE(t.call("settings_set", json{{"patch", {{"targetLang", "de"}, {"ocr", {{"accurate", false}}}}}}));
  ASSERT_TRUE(t.call("settings_set", json{{"patch", {{"ocr", {{"accurate", true}}}}}}));
  EXPECT_TRUE(vorn::testing::eventually([&] { return warmups >= 2; }));
  // Waiting for at least 2 cannot notice a surplus run, so a third one gets a moment to show up
  // before the exact check.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(warmups, 2);  // once per patch, even with both members

  // Forgets the earlier messages so the counts below cover this patch alone.
  t.backend.page_messages.clear();
  ASSERT_TRUE(t.call("settings_set", json{{"patch", {{"encounters", {{"enabled", true}}}}}}));
  EXPECT_TRUE(t.states.view.watch.enabled);
  // One save times three pages. Had the switch saved the settings again, this would be 6.
  EXPECT_EQ(count_events(t, "settings://changed"), 3);  // no second save for the switch
  EXPECT_EQ(count_events(t, "watch://status"), 3);
  EXPECT_EQ(t.backend.page_messages.back().second["payload"],
            json::parse(R"({"enabled":true,"terms":0,"scans":0,"lastOcrMs":0,"scanError":null})"));

  t.backend.page_messages.clear();
  // The value is the text "false", not a boolean. It must not turn the watch off, and no status
  // goes out.
  ASSERT_TRUE(t.call("settings_set", json{{"patch", {{"encounters", {{"enabled", "false"}}}}}}));
  EXPECT_TRUE(t.states.view.watch.enabled);
  EXPECT_EQ(count_events(t, "watch://status"), 0);
  // The installed work refers to the local counter, so it is removed before the counter goes away.
  vorn::ocr::set_warm_up_work(nullptr);
}

TEST(ShowMain, ShowsRestoresFocusesThenNavigatesMainOnly) {
  TestApp t;
  ASSERT_EQ(t.call_on("main", "show_main", json{{"route", "/library"}}), json(nullptr));
  using Op = std::pair<std::string, std::string>;
  // Comparing the whole list checks the order and also that no other window was touched.
  EXPECT_EQ(t.backend.window_ops, (std::vector<Op>{{"main", "unminimize"}, {"main", "show"}, {"main", "focus"}}));
  // A settings change reaches three pages, but the route may reach one only, or the other windows
  // would navigate too.
  ASSERT_EQ(count_events(t, "app://navigate"), 1);
  EXPECT_EQ(t.backend.page_messages.back().first, "page-main");
  EXPECT_EQ(t.backend.page_messages.back().second["payload"], "/library");
}

// Asked from the Lens, which stays above every window: the Lens goes first, and the game it would give the
// focus back to on its page's own close is forgotten.
TEST(ShowMain, FromTheLensHidesItFirstAndForgetsTheGame) {
  TestApp t;
  // Stands for the app that was in front when the Lens opened.
  t.states.view.lens.target = vorn::platform::ForegroundApp{"game", std::nullopt, 4242};
  ASSERT_EQ(t.call_on("overlay", "show_main", json::object()), json(nullptr));
  using Op = std::pair<std::string, std::string>;
  EXPECT_EQ(t.backend.window_ops,
            (std::vector<Op>{{"overlay", "hide"}, {"main", "unminimize"}, {"main", "show"}, {"main", "focus"}}));
  EXPECT_FALSE(t.states.view.lens.target);
}

TEST(StartDragging, EveryPageMovesItsOwnWindowOrTheOneItNames) {
  using Op = std::pair<std::string, std::string>;
  // With no label the calling window moves; with a label the named one does, even when another
  // window asks.
  struct Case {
    const char* window;
    json args;
    Op expected;
  } cases[] = {
      {"main", json::object(), {"main", "start_dragging"}},
      {"overlay", json::object(), {"overlay", "start_dragging"}},
      {"popup", json::object(), {"popup", "start_dragging"}},
      {"main", json{{"label", "overlay"}}, {"overlay", "start_dragging"}},
  };
  for (const auto& c : cases) {
    // A new app for each case keeps the list of window operations down to a single entry.
    TestApp t;
    EXPECT_EQ(t.call_on(c.window, "plugin:window|start_dragging", c.args), json(nullptr)) << c.window;
    EXPECT_EQ(t.backend.window_ops, std::vector<Op>{c.expected}) << c.window;
  }
  // An unknown label is an error and must not fall back to the calling window.
  TestApp t;
  EXPECT_EQ(error_of(t.call("plugin:window|start_dragging", json{{"label", "nosuch"}})), "window not found");
  EXPECT_TRUE(t.backend.window_ops.empty());
}

TEST(DeleteFiles, RemovesOnlyRegularFilesInsideTheDataFolder) {
  TestApp t;
  fs::create_directories(t.root / "data/captures/sub");
  // Its name begins with the same letters as the data folder, which a plain text comparison of
  // prefixes would let through.
  fs::create_directories(t.root / "data-sibling");
  std::ofstream(t.root / "data/captures/a.jpg") << "x";
  std::ofstream(t.root / "data/captures/b.jpg") << "x";
  std::ofstream(t.root / "data-sibling/c.jpg") << "x";
  std::ofstream(t.root / "outside.jpg") << "x";
  fs::create_symlink(t.root / "outside.jpg", t.root / "data/captures/link.jpg");
  json paths = json::array({
      (t.root / "outside.jpg").string(),
      (t.root / "data-sibling/c.jpg").string(),
      (t.root / "data/captures/missing.jpg").string(),
      (t.root / "data/captures/sub").string(),
      (t.root / "data/captures/a.jpg").string(),
      (t.root / "data/captures/sub/../b.jpg").string(),
      (t.root / "data/captures/link.jpg").string(),
  });
  // Of the seven paths only a.jpg and sub/../b.jpg count. The outside file, the sibling's file,
  // the missing one, the folder and the link are passed over without failing the call, so files
  // after them are still removed.
  EXPECT_EQ(t.call("delete_files", json{{"paths", paths}}), json(2));
  EXPECT_FALSE(fs::exists(t.root / "data/captures/a.jpg"));
  EXPECT_FALSE(fs::exists(t.root / "data/captures/b.jpg"));
  EXPECT_TRUE(fs::exists(t.root / "outside.jpg"));  // the link pointed outside
  EXPECT_TRUE(fs::exists(t.root / "data-sibling/c.jpg"));
  EXPECT_TRUE(fs::is_directory(t.root / "data/captures/sub"));
}

TEST(SaveTextFile, WritesOnlyAllowedExtensionsToPathsTheSaveDialogReturned) {
  TestApp t;
  // Plays the user picking a path in the dialog of the given window. The choice belongs to that
  // window, as the overlay case below shows.
  auto grant = [&](const fs::path& path, const std::string& window = "main") {
    t.backend.save_answer = path.string();
    ASSERT_TRUE(t.call_on(window, "plugin:dialog|save", json::object()));
  };
  // Each name is granted first, so the extension alone is the reason for refusal. A name such as
  // .txt is all stem to the filesystem library and has no extension, hence the bare dot in the
  // message.
  struct Case {
    const char* name;
    std::string expected;
  } refusals[] = {{"report.pdf", "Refusing to write .pdf files"},
                  {"noextension", "Refusing to write . files"},
                  {".txt", "Refusing to write . files"}};
  for (const auto& c : refusals) {
    grant(t.root / c.name);
    EXPECT_EQ(error_of(t.call("save_text_file", json{{"path", (t.root / c.name).string()}, {"contents", "x"}})),
              c.expected);
    EXPECT_FALSE(fs::exists(t.root / c.name));
  }

  // The upper-case extension has to be accepted like .txt. The contents carry a byte order mark
  // and a CRLF, both of which must reach the disk unchanged.
  auto target = t.root / "Words.TXT";
  auto args = json{{"path", target.string()}, {"contents", "\xEF\xBB\xBFterm,meaning\r\n"}};
  EXPECT_NE(error_of(t.call("save_text_file", args)).find("not chosen in a save dialog"), std::string::npos);
  // A choice made in the overlay does not let the main page write, so the same error comes back.
  grant(target, "overlay");
  EXPECT_NE(error_of(t.call("save_text_file", args)).find("not chosen in a save dialog"), std::string::npos);
  grant(target);
  EXPECT_EQ(t.call("save_text_file", args), json(nullptr));
  EXPECT_EQ(vorn::files::read(target).value(), "\xEF\xBB\xBFterm,meaning\r\n");
  EXPECT_NE(error_of(t.call("save_text_file", args)).find("not chosen"), std::string::npos);  // one write per choice
}

TEST(ShellCommands, SmallAnswers) {
  TestApp t;
  EXPECT_EQ(t.call("permissions_status"), json::parse(R"({"screen":true})"));
  EXPECT_EQ(t.call("permissions_request", json{{"kind", "screen"}}), json(true));
  // The kind is matched with its exact case, and an unknown kind answers false instead of an
  // error.
  EXPECT_EQ(t.call("permissions_request", json{{"kind", "Screen"}}), json(false));
  auto paths = t.call("app_paths");
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->dump(), json({{"cache", (t.root / "cache").string()},
                                 {"config", (t.root / "config").string()},
                                 {"data", (t.root / "data").string()},
                                 {"platform", "linux"}})
                               .dump());
}

// The page says where to allow the microphone itself when no settings program could be started.
TEST(ShellCommands, OpenPrivacyAnswersWhetherItStartedSomething) {
  TestApp t;
  const char* saved = std::getenv("PATH");
  // Copied at once, because setenv may invalidate the pointer that getenv returned.
  std::string old_path = saved ? saved : "";
  auto bin = t.root / "bin";
  fs::create_directories(bin);

  ::setenv("PATH", bin.c_str(), 1);
  // The search path holds one empty folder, so no program can be found whatever is installed on
  // the machine.
  EXPECT_EQ(t.call("open_privacy", json{{"kind", "microphone"}}), json(false));

  // A harmless program under the name of a settings program: starting it succeeds and opens no
  // window.
  fs::create_symlink("/bin/true", bin / "gnome-control-center");
  EXPECT_EQ(t.call("open_privacy", json{{"kind", "microphone"}}), json(true));
  ::setenv("PATH", old_path.c_str(), 1);
}
