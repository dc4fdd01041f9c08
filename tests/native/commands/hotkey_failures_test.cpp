// The global hotkeys' grabs through settings_set, with a grabber that refuses what another program holds:
// the refused ones are kept for pages that open later, and forgotten once a registration grabs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/desktop.hpp"
#include "support/test_app.hpp"

using vorn::json;
using vorn::testing::TestApp;

namespace {

using vorn::platform::Accelerator;

// Plays the part of the system's key grabs. Accelerators are compared after parsing, so
// Ctrl+Shift+Space and CmdOrCtrl+Shift+Space count as the same combination.
struct Grabber {
  std::vector<Accelerator> held_elsewhere;
  std::vector<Accelerator> grabbed;  // by this registration; the other action cannot have them too

  vorn::Status grab(const std::string&, const Accelerator& accelerator) {
    for (const auto& taken : {held_elsewhere, grabbed})
      for (const auto& a : taken)
        if (a == accelerator) return vorn::fail("already registered");
    grabbed.push_back(accelerator);
    return vorn::ok();
  }
};

Accelerator parsed(const char* text) { return vorn::platform::parse_accelerator(text).value(); }

std::string line_of(const json& failure) {
  return failure.at("action").get<std::string>() + " " + failure.at("combo").get<std::string>() + ": " +
         failure.at("error").get<std::string>();
}

// Asks through the command, the way a page opened later would, and keeps the order of the
// refusals.
std::vector<std::string> failures_of(TestApp& t) {
  auto answer = t.call("hotkey_failures");
  std::vector<std::string> out;
  for (const auto& failure : answer.value()) out.push_back(line_of(failure));
  return out;
}

}  // namespace

TEST(HotkeyFailures, TheLastRegistrationsRefusalsAreKeptAndAnnouncedUntilAGrabSucceeds) {
  TestApp t;
  Grabber grabber{{parsed("Ctrl+Shift+Space")}, {}};
  // Dropping the last round's grabs first is needed: in the second case lens is still set to
  // Ctrl+Alt+L, and its own earlier grab would otherwise refuse it.
  t.app.platform.register_hotkeys = [&] {
    grabber.grabbed.clear();
    vorn::desktop::grab_hotkeys(t.app, [&](const std::string& action, const Accelerator& accelerator) {
      return grabber.grab(action, accelerator);
    });
  };
  ASSERT_TRUE(t.call("plugin:event|listen", json{{"event", "app://hotkey-error"}, {"handler", 7}}));

  // At start, before any page listens: the default Lens combination is held by another program.
  t.backend.page_messages.clear();
  t.app.platform.register_hotkeys();
  EXPECT_EQ(failures_of(t), std::vector<std::string>{"lens CommandOrControl+Shift+Space: already registered"});

  struct Case {
    const char* name;
    json hotkeys;
    std::vector<std::string> failures;
  };
  // Cases build on the settings saved by the ones before, so their order matters. The second
  // patches only encounters and collides because lens still has Ctrl+Alt+L from the first. In the
  // third lens no longer parses, so encounters gets that combination and no failure is left.
  const Case cases[] = {
      {"a free combination replaces the held one", {{"lens", "Ctrl+Alt+L"}}, {}},
      {"both actions on one combination: the second is refused, with the text as stored",
       {{"encounters", " Ctrl+Alt+L "}},
       {"encounters  Ctrl+Alt+L : already registered"}},
      {"one that does not parse is no grab failure", {{"lens", "Ctrl+Nope"}}, {}},
      {"both held elsewhere, in the order tried",
       {{"lens", "Ctrl+Shift+Space"}, {"encounters", "CmdOrCtrl+Shift+Space"}},
       {"lens Ctrl+Shift+Space: already registered", "encounters CmdOrCtrl+Shift+Space: already registered"}},
      {"switched off", {{"lens", ""}, {"encounters", "  "}}, {}},
  };
  for (const auto& c : cases) {
    t.backend.page_messages.clear();
    ASSERT_TRUE(t.call("settings_set", json{{"patch", {{"hotkeys", c.hotkeys}}}})) << c.name;
    // An exact match also shows that a new registration replaces the kept failures instead of
    // adding to them.
    EXPECT_EQ(failures_of(t), c.failures) << c.name;
    std::vector<std::string> announced;
    // Only the hotkey errors are collected, so any other event sent while saving does not disturb
    // the comparison.
    for (const auto& [event, payload] : t.backend.events())
      if (event == "app://hotkey-error") announced.push_back(line_of(payload));
    EXPECT_EQ(announced, c.failures) << c.name;
  }
}
