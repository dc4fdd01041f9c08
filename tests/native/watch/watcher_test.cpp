/*
 * Drives the watch loop from screen to popup and back. A test builds a World, sets its terms,
 * spawns the watcher on FakeSources and waits with eventually on counters, events or the log. A
 * pass goes through the gates, a capture, a recognition if the picture changed, and a match; a
 * match claims the popup by setting busy, shows it and announces the hit, and closing or a stale
 * claim frees it again. The last tests call the close, preview and switch functions directly,
 * without a loop. Limits, logging and DISPLAY belong to the whole process, so tests that change
 * them must put them back.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "watch/forms.hpp"
#include "watch/popup.hpp"
#include "watch/watch_switch.hpp"
#include "watch/watcher.hpp"
#include "watch_world.hpp"
// Xlib last: its macros (Always, Status) would clobber names above.
#include "support/xvfb.hpp"

namespace vorn::watch {
namespace {

using namespace std::chrono_literals;
using testing::FakeSources;
using testing::flat;
using testing::LogCapture;
using testing::World;
using vorn::testing::eventually;

// Counts in a copy of everything delivered since the World was made, so the result is a running
// total and not the number since the last call.
int count_events(World& world, std::string_view event) {
  int n = 0;
  for (auto& [name, payload] : world.backend.events()) n += name == event;
  return n;
}

TEST(Settings, IntervalAndCooldownReadOnlyPlainIntegers) {
  struct Case {
    const char* value;  // JSON, or nullptr for a missing key
    long interval_ms;
  } cases[] = {
      {nullptr, 2500},  {"0", 800},        {"500", 800},     {"800", 800},
      {"30000", 30000}, {"100000", 30000}, {"2500.5", 2500}, {"3000.0", 2500},
      {"3e3", 2500},    {"-1", 2500},      {"true", 2500},   {"\"3000\"", 2500},
      {"null", 2500},   {"[3000]", 2500},  {"4000", 4000},   {"18446744073709551615", 30000},
  };
  for (const auto& c : cases) {
    json doc = json::object();
    if (c.value) doc["encounters"]["intervalMs"] = json::parse(c.value);
    settings::SettingsStore store("/nonexistent/settings.json", doc);
    EXPECT_EQ(scan_interval(store, Limits{}).count(), c.interval_ms) << (c.value ? c.value : "missing");
  }
  // Zero stands as a cooldown, whereas a zero interval is raised to the minimum.
  struct Cooldown {
    const char* value;
    long minutes;
  } cooldowns[] = {{nullptr, 15}, {"-3", 15}, {"0", 0}, {"2", 2}, {"2.0", 15}};
  for (const auto& c : cooldowns) {
    json doc = json::object();
    if (c.value) doc["encounters"]["cooldownMinutes"] = json::parse(c.value);
    settings::SettingsStore store("/nonexistent/settings.json", doc);
    EXPECT_EQ(cooldown(store, Limits{}), std::chrono::minutes(c.minutes)) << (c.value ? c.value : "missing");
  }
}

// The loop with every interval cut short and a screen under the test's control.
class Loop : public ::testing::Test {
 protected:
  // The limits have to be in place before a test spawns its watcher. Lowering min_interval matters
  // as much as the setting itself: with the normal minimum, an intervalMs of 10 would be raised to
  // 800.
  void SetUp() override {
    Limits fast;
    fast.default_interval = 20ms;
    fast.min_interval = 10ms;
    fast.max_interval = 1000ms;
    fast.claim_without_popup = 300ms;
    fast.claim_grace = 200ms;
    fast.default_auto_dismiss = 200ms;
    set_limits(fast);
  }
  // Runs after the test body, so the World declared there, and its runtime, are gone before the
  // normal limits return.
  void TearDown() override { set_limits(Limits{}); }

  // Members passed in replace or join the two that are set here.
  static json settings(json encounters = json::object()) {
    json doc{{"encounters", {{"enabled", true}, {"intervalMs", 10}}}, {"targetLang", "en"}};
    doc["encounters"].update(encounters);
    return doc;
  }
  // The picture stays the same from one capture to the next, so it is read once until something
  // clears the thumbnail. Ownership is shared because the watcher uses the sources while the test
  // still changes and counts on them.
  static std::shared_ptr<FakeSources> screen_with(std::string text) {
    auto sources = std::make_shared<FakeSources>();
    sources->picture = flat(192, 108, 40);
    sources->lines = {ocr::OcrLine{std::move(text), 1, {0.2f, 0.3f, 0.2f, 0.05f}, {}}};
    sources->game = platform::ForegroundApp{"game", std::nullopt, 4242};
    return sources;
  }
  static void watch_words(World& world) { world.set_terms(prepare_watch_forms({{"item-1", {"lantern"}}})); }
  static int count(World& world, std::string_view event) { return count_events(world, event); }
};

// close runs before the watcher starts, so no capture can slip in first. The 400 ms wait has room
// for some forty passes at 10 ms, and the capture after open proves that the loop was alive and
// the gate was what held it.
TEST_F(Loop, ClosedGatesMeanNoCapture) {
  struct Gate {
    const char* name;
    std::function<void(World&, FakeSources&)> close, open;
  } gates[] = {
      {"switched off", [](World& w, FakeSources&) { w.watch().enabled = false; },
       [](World& w, FakeSources&) { w.watch().enabled = true; }},
      {"empty watch list", [](World& w, FakeSources&) { w.set_terms({}); },
       [](World& w, FakeSources&) { watch_words(w); }},
      {"overlay shown", [](World& w, FakeSources&) { (void)w.shell.window_op("overlay", shell::WindowOp::Show); },
       [](World& w, FakeSources&) { (void)w.shell.window_op("overlay", shell::WindowOp::Hide); }},
      {"Lens opening", [](World& w, FakeSources&) { w.states.view.lens.opening = true; },
       [](World& w, FakeSources&) { w.states.view.lens.opening = false; }},
      {"own window in front", [](World&, FakeSources& s) { s.own_in_front = true; },
       [](World&, FakeSources& s) { s.own_in_front = false; }},
      {"popup in use",
       [](World& w, FakeSources&) {
         // A bare claim would be released after 300 ms and a shown but untouched popup after 400
         // ms, so this gate holds through the wait only because focused is set.
         claim_popup(w.app);
         (void)w.shell.window_op("popup", shell::WindowOp::Show);
       },
       [](World& w, FakeSources&) { popup_close(w.app, false); }},
  };
  for (const auto& gate : gates) {
    SCOPED_TRACE(gate.name);
    World world(settings());
    watch_words(world);
    world.watch().enabled = true;
    auto sources = screen_with("nothing to see");
    sources->focused = true;  // a popup in use is never taken away
    gate.close(world, *sources);
    spawn_encounter_watcher(world.app, sources);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(sources->capture_count(), 0);
    gate.open(world, *sources);
    EXPECT_TRUE(eventually([&] { return sources->capture_count() > 0; }));
  }
}

TEST_F(Loop, AStaticScreenIsReadOnce) {
  World world(settings());
  watch_words(world);
  world.watch().enabled = true;
  auto sources = screen_with("no watched word here");
  spawn_encounter_watcher(world.app, sources);
  // Ten captures against one recognition: the later pictures match the stored thumbnail and stop
  // before OCR.
  ASSERT_TRUE(eventually([&] { return sources->capture_count() >= 10; }));
  EXPECT_EQ(sources->recognition_count(), 1);
  EXPECT_EQ(world.watch().scans, 1u);
  EXPECT_FALSE(world.watch().busy);
}

TEST_F(Loop, AHitIsShownBesideTheWordAndThenCoolsDown) {
  // Long enough that the checks of the shown popup below come before its release, however slow the machine.
  Limits slower = limits();
  // With the 200 ms grace, the release now comes about 3200 ms after the popup is claimed instead
  // of 400.
  slower.default_auto_dismiss = 3000ms;
  set_limits(slower);
  LogCapture log;
  World world(settings());
  watch_words(world);
  world.watch().enabled = true;
  auto sources = screen_with("The keeper lit the Lantern.");
  spawn_encounter_watcher(world.app, sources);
  ASSERT_TRUE(eventually([&] { return count(world, "encounter://hit") == 1; }));
  EXPECT_TRUE(world.watch().busy);
  // A missing target becomes an empty app, so the comparison fails without reading an empty
  // optional.
  EXPECT_EQ(world.watch().take_target().value_or(platform::ForegroundApp{}).handle, 4242);

  json shown;
  for (auto& [name, payload] : world.backend.events())
    if (name == "encounter://show") shown = payload;
  // Member order is part of the payload.
  std::string raw;
  for (std::size_t i = 0; i < world.backend.messages.size(); ++i)
    if (world.backend.messages[i]["event"] == "encounter://show") raw = world.backend.raw_payloads[i];
  // The rectangle is written in single precision as 0.2; widened to double first, it would read
  // 0.20000000298023224. The form has the capital it has on the screen, although the watched form
  // was given in lower case.
  EXPECT_EQ(
      raw,
      R"({"itemId":"item-1","form":"Lantern","line":"The keeper lit the Lantern.","rect":[0.2,0.3,0.2,0.05],)"
      R"("monitor":{"id":7,"name":"fake","x":0.0,"y":0.0,"width":1920.0,"height":1080.0,"scale":1.0,"logical":false},)"
      R"("app":"game"})");
  EXPECT_EQ(shown["itemId"], "item-1");
  EXPECT_EQ(shown["form"], "Lantern");
  EXPECT_EQ(shown["line"], "The keeper lit the Lantern.");
  EXPECT_EQ(shown["app"], "game");
  EXPECT_EQ(shown["monitor"]["name"], "fake");
  std::vector<std::string> keys;
  for (auto& [k, v] : shown.items()) keys.push_back(k);
  // A real hit has no preview member, unlike the payload that encounter_preview sends.
  EXPECT_EQ(keys.size(), 6u);

  auto popup = world.backend.window("popup");
  EXPECT_TRUE(popup.visible);
  // The word's centre is at 0.3 * 1920 = 576, and less half of 392 that gives 380. Its bottom is
  // at 0.35 * 1080 = 378, and the margin of 14 brings y to 392.
  EXPECT_EQ(popup.bounds.x, 380);
  EXPECT_EQ(popup.bounds.y, 392);
  EXPECT_EQ(popup.bounds.width, 392);
  EXPECT_EQ(popup.bounds.height, 300);

  // Nobody closes it: after the page's dismiss time and the grace the claim goes back, the screen is
  // read again, and the word stays on cooldown.
  ASSERT_TRUE(eventually([&] { return !world.watch().busy; }));
  // Checked without waiting, so the release has to hide the popup before it clears busy.
  EXPECT_FALSE(world.backend.window("popup").visible);
  // The picture has not changed, so a second recognition shows that the release also cleared the
  // thumbnail.
  ASSERT_TRUE(eventually([&] { return sources->recognition_count() == 2; }));
  // Leaves time for that second reading to produce a hit before its absence is checked.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(count(world, "encounter://hit"), 1);
  EXPECT_NE(log.text().find("released a stale claim on the encounter popup: the popup was left untouched"),
            std::string::npos);
}

TEST_F(Loop, FailingScansAreToldOnceWithTheirReasonAndTheirRecovery) {
  LogCapture log;
  World world(settings());
  watch_words(world);
  world.watch().enabled = true;
  auto sources = screen_with("nothing to see");
  sources->capture_error = "cannot list monitors: cannot open display";
  // Collects from the beginning on each call, so a size of 2 further down means the failure and
  // the recovery together.
  auto statuses = [&] {
    std::vector<json> out;
    for (auto& [name, payload] : world.backend.events())
      if (name == "watch://status") out.push_back(payload);
    return out;
  };
  spawn_encounter_watcher(world.app, sources);
  ASSERT_TRUE(eventually([&] { return sources->capture_count() >= 10; }));
  auto failing = statuses();
  // At least ten captures have failed by now, yet one status was sent: the loop announces a
  // change, not each failed pass. The exact size also guards the indexing below.
  ASSERT_EQ(failing.size(), 1u);
  EXPECT_EQ(failing[0]["scanError"], "cannot list monitors: cannot open display");
  EXPECT_EQ(failing[0]["enabled"], true);
  auto text = log.text();
  // Equal first and last positions rule out a second copy of the message.
  EXPECT_EQ(text.find("encounter scan failed"), text.rfind("encounter scan failed")) << text;

  {
    // The loop reads capture_error on its own thread under this lock.
    std::lock_guard guard(sources->lock);
    sources->capture_error.clear();
  }
  ASSERT_TRUE(eventually([&] { return statuses().size() == 2; }));
  EXPECT_TRUE(statuses()[1]["scanError"].is_null());
  EXPECT_NE(log.text().find("encounter scans work again"), std::string::npos);
}

TEST_F(Loop, AMissingPopupIsLoggedAndTheClaimGivenBack) {
  LogCapture log;
  World world(settings(), false);
  watch_words(world);
  world.watch().enabled = true;
  auto sources = screen_with("a lantern");
  spawn_encounter_watcher(world.app, sources);
  ASSERT_TRUE(
      eventually([&] { return log.text().find("encounter scan failed: popup window missing") != std::string::npos; }));
  // The longer text also pins the level and the module name that stand before the message.
  EXPECT_NE(log.text().find("WARN  vorn_lib::watch] encounter scan failed: popup window missing"), std::string::npos)
      << log.text();
  // Read straight after the log line appears, so the claim has to be given back before the warning
  // is written.
  EXPECT_FALSE(world.watch().busy);
  EXPECT_EQ(count(world, "encounter://hit"), 0);
  std::lock_guard guard(world.watch().cooldowns_lock);
  // The word goes on cooldown although nothing could be shown. It is entered twice, by item and by
  // form, and the form's key is in lower case.
  EXPECT_TRUE(world.watch().cooldowns.contains("item-1"));
  EXPECT_TRUE(world.watch().cooldowns.contains("form:lantern"));
}

TEST_F(Loop, StaleClaimsAreReleasedButAPopupInUseIsNot) {
  struct Case {
    const char* name;
    // The first case runs into claim_without_popup at 300 ms, the second into the dismiss time
    // plus the grace at 200 + 200 ms. Focus is the one difference between the second case and the
    // third.
    bool shown, focused, released;
  } cases[] = {
      {"claimed, popup hidden", false, false, true},
      {"shown, untouched", true, false, true},
      {"shown and focused", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world(settings());
    watch_words(world);
    world.watch().enabled = true;
    auto sources = screen_with("quiet");
    sources->focused = c.focused;
    // Claimed before the loop starts, so the first pass already finds the popup taken. The zero
    // captures expected for the popup in use depend on this order.
    claim_popup(world.app);
    if (c.shown) (void)world.shell.window_op("popup", shell::WindowOp::Show);
    spawn_encounter_watcher(world.app, sources);
    // A release comes 300-400 ms after the claim; a popup in use is watched three times that long.
    bool released = eventually([&] { return !world.watch().busy; }, c.released ? vorn::testing::kPatience : 1200ms);
    EXPECT_EQ(released, c.released);
    if (c.released) {
      EXPECT_FALSE(world.backend.window("popup").visible);
      EXPECT_TRUE(eventually([&] { return sources->capture_count() > 0; }));
    } else {
      EXPECT_EQ(sources->capture_count(), 0);
      EXPECT_TRUE(world.backend.window("popup").visible);
    }
  }
}

TEST(PopupClose, HidesFreesAndForgets) {
  World world;
  claim_popup(world.app);
  (void)world.shell.window_op("popup", shell::WindowOp::Show);
  // A thumbnail and a target are planted first, so the checks after the close tell clearing apart
  // from having been empty all along.
  world.watch().thumbnail.assign(kThumbBytes, 1);
  world.watch().set_target(platform::ForegroundApp{"game", std::nullopt, 1});
  popup_close(world.app, false);
  EXPECT_FALSE(world.backend.window("popup").visible);
  EXPECT_FALSE(world.watch().busy);
  EXPECT_TRUE(world.watch().thumbnail.empty());
  EXPECT_FALSE(world.watch().take_target());
  popup_close(world.app, true);  // twice: nothing left to do, nothing breaks
  EXPECT_FALSE(world.watch().busy);
}

TEST(Preview, ShowsTheQuizInTheMiddleOfTheDisplay) {
  // The preview looks up the real monitors and not FakeSources, so it needs an X server, here of a
  // size that makes the bounds below predictable.
  vorn::testing::Xvfb server(1920, 1080);
  if (!server.available()) GTEST_SKIP() << "Xvfb is not installed";
  World world;
  ASSERT_TRUE(encounter_preview(world.app, "item-9", "Lantern"));
  EXPECT_TRUE(world.watch().busy);
  auto popup = world.backend.window("popup");
  EXPECT_TRUE(popup.visible);
  // These are the bounds of the "preview on 1080p" row among the worked placements, reached here
  // through the whole preview.
  EXPECT_EQ(popup.bounds.x, 764);
  EXPECT_EQ(popup.bounds.y, 511);
  EXPECT_EQ(popup.bounds.width, 392);
  EXPECT_EQ(popup.bounds.height, 300);
  json shown;
  for (auto& [name, payload] : world.backend.events())
    if (name == "encounter://show") shown = payload;
  // A generic value: members in name order, the rectangle widened from single precision.
  EXPECT_EQ(shown.dump().substr(0, 23), R"({"app":null,"form":"Lan)");
  EXPECT_NE(
      shown.dump().find(R"("rect":[0.44999998807907104,0.41999998688697815,0.10000000149011612,0.03999999910593033])"),
      std::string::npos)
      << shown.dump();
  // No line was read from a screen, so the term itself fills the member.
  EXPECT_EQ(shown["line"], "Lantern");
  EXPECT_EQ(shown["preview"], true);
  EXPECT_EQ(shown["monitor"]["width"], 1920.0);

  World without(json::object(), false);
  auto failed = encounter_preview(without.app, "item-9", "Lantern");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "popup window missing");
  EXPECT_FALSE(without.watch().busy);  // nothing shows, so nothing would give the claim back
}

TEST(Preview, NoDisplayChangesNothing) {
  const char* display = std::getenv("DISPLAY");
  // Copied, because the pointer from getenv may no longer hold the old value once setenv has run.
  std::string saved = display ? display : "";
  ::setenv("DISPLAY", ":4095", 1);
  World world;
  auto failed = encounter_preview(world.app, "item-9", "x");
  // Put back before the first ASSERT, which returns from the test on failure and would leave later
  // tests without their display. An unset variable is unset again and not left empty.
  if (display)
    ::setenv("DISPLAY", saved.c_str(), 1);
  else
    ::unsetenv("DISPLAY");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("cannot list monitors: ")) << failed.error().message;
  EXPECT_FALSE(world.watch().busy);
}

TEST(Switch, PersistsAnnouncesAndLogsAFailedSave) {
  World world;
  bool checked = false;
  // Takes the place of the tray's check mark, so the test can see that the switch reaches it.
  world.states.view.tray.set_encounters_checked = [&](bool on) { checked = on; };
  set_watch_enabled(world.app, true, true);
  EXPECT_TRUE(world.watch().enabled);
  EXPECT_TRUE(checked);
  auto saved = json::parse(std::ifstream(world.root / "config" / "settings.json"));
  // Compared as a whole, so the save may not write default values for the other encounters
  // settings into the file.
  EXPECT_EQ(saved["encounters"], json({{"enabled", true}}));
  auto events = world.backend.events();
  ASSERT_GE(events.size(), 2u);
  // The status has to be the last event, after the one for the changed settings. The raw payload
  // checked next belongs to this same message.
  EXPECT_EQ(events.back().first, "watch://status");
  EXPECT_EQ(world.backend.raw_payloads.back(),
            R"({"enabled":true,"terms":0,"scans":0,"lastOcrMs":0,"scanError":null})");

  // A store whose file cannot be written: the switch still moves, a warning says why, no settings event.
  LogCapture log;
  World broken;
  // /dev/null is not a directory, so no file can be created under it, even with root's rights. The
  // store is declared before the states that point to it and so outlives them.
  settings::SettingsStore unwritable("/dev/null/settings.json", json::object());
  ::vorn::testing::TestStates states{broken.root / "config", [&](OwnedStates& owned) {
                                       // The deleter does nothing because the store lives on the
                                       // stack.
                                       owned.settings =
                                           std::shared_ptr<settings::SettingsStore>(&unwritable, [](auto*) {});
                                     }};
  // Pairs the states holding the unwritable store with broken's shell and runtime. The switch is
  // therefore read from states.view below, while the events are counted in broken's backend.
  App app{broken.shell, states.view, *broken.runtime, {}, {}};
  set_watch_enabled(app, true, true);
  EXPECT_TRUE(states.view.watch.enabled);
  EXPECT_NE(log.text().find("could not save the encounters switch"), std::string::npos) << log.text();
  EXPECT_EQ(count_events(broken, "settings://changed"), 0);
  EXPECT_EQ(count_events(broken, "watch://status"), 1);
}

}  // namespace
}  // namespace vorn::watch
