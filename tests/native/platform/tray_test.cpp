// The tray's menu on a real GTK (Xvfb, no status-notifier host): clicks reach the handler, setting the
// Encounters mark from the program does not. GTK runs in a forked child so its X connection never
// outlives this test's server.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/linux/tray.hpp"
#include "support/temp_folder.hpp"
#include "support/xvfb.hpp"

#include <gtk/gtk.h>

namespace vorn::platform {
namespace {

// Checks inside the child: a failed one reports on standard error and the child exits with 1.
#define CHILD_CHECK(condition)                                \
  do {                                                        \
    if (!(condition)) {                                       \
      std::fprintf(stderr, "check failed: %s\n", #condition); \
      std::_Exit(1);                                          \
    }                                                         \
  } while (0)

void tray_behaviour(const std::filesystem::path& icon) {
  CHILD_CHECK(gtk_init_check(nullptr, nullptr));
  std::vector<std::string> clicks;
  using Kind = TrayEntry::Kind;
  TrayDefinition definition{"vorn-tray-test",
                            icon,
                            "Talvenix",
                            {{Kind::Item, "open", "Open Talvenix", false, std::nullopt},
                             {Kind::Item, "lens", "Open Lens", false, parse_accelerator("Ctrl+Shift+Space").value()},
                             {Kind::Separator, "", "", false, std::nullopt},
                             {Kind::Check, "encounters", "Encounters", true, std::nullopt},
                             {Kind::Item, "quit", "Quit Talvenix", false, std::nullopt}}};
  auto tray = Tray::create(definition, [&](const std::string& id) { clicks.push_back(id); });
  CHILD_CHECK(tray);

  auto checked = [&] {
    for (const auto& e : (*tray)->entries())
      if (e.id == "encounters") return e.checked;
    return false;
  };
  CHILD_CHECK(checked());  // built with the switch's value
  (*tray)->set_checked("encounters", false);
  (*tray)->set_checked("encounters", false);
  (*tray)->set_checked("encounters", true);
  CHILD_CHECK(checked());
  CHILD_CHECK(clicks.empty());  // the program's own marks never count as clicks

  (*tray)->activate("encounters");  // a click flips the mark and reports the item
  CHILD_CHECK(!checked());
  (*tray)->activate("open");
  (*tray)->activate("quit");
  (*tray)->activate("no-such-item");
  CHILD_CHECK((clicks == std::vector<std::string>{"encounters", "open", "quit"}));
  std::_Exit(0);
}

TEST(TrayTest, ClicksReachTheHandlerAndMarksSetByTheProgramDoNot) {
  testing::Xvfb server(800, 600, false);
  if (!server.available()) GTEST_SKIP() << "Xvfb is not installed";
  const testing::TempFolder folder("vorn-tray-test");
  const auto icon = folder.write("icon.png", "");  // any picture will do here
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) tray_behaviour(icon);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's checks failed (see its standard error)";
}

}  // namespace
}  // namespace vorn::platform
