// Windows the shell makes later (on their first use, or when the main page has loaded): until then they
// count as existing hidden windows, and whatever asks for one first gets it made.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace vorn::shell {
namespace {

// Stands in for the windowing system. It records what the Shell asks of it, and holds posted tasks
// back so that a test can look at the state before and after they run.
class WindowsBackend : public Backend {
 public:
  // A label present here is a window that exists; the bool says whether it is shown and starts out
  // false.
  std::map<std::string, bool> visible;
  // Labels in the order of creation with duplicates kept, so a window made twice shows up here,
  // while the map above would hide it.
  std::vector<std::string> created;
  std::vector<std::function<void()>> posted;
  // While true, create_window fails with "no display" and records nothing, so the window stays
  // absent from both lists.
  bool refuse = false;

  int run(std::function<void()> ready) override {
    ready();
    return 0;
  }
  void exit(int) override {}
  // Kept, not run: the tests choose when the event loop gets to them.
  void post(std::function<void()> task) override { posted.push_back(std::move(task)); }
  void run_posted() {
    // The queue is taken out before the loop because a task may post another one. That one lands
    // in the emptied queue and waits for the next run_posted, and the loop never walks a vector
    // that is growing.
    auto tasks = std::move(posted);
    posted.clear();
    for (auto& task : tasks) task();
  }
  Status create_window(const WindowDefinition& d) override {
    if (refuse) return fail("no display");
    created.emplace_back(d.label);
    visible.emplace(std::string(d.label), false);
    return ok();
  }
  bool has_window(std::string_view label) override { return visible.contains(std::string(label)); }
  Status window_op(std::string_view label, WindowOp op) override {
    if (!has_window(label)) return fail("window not found");
    // Only Show and Hide change the flag; another op, such as Focus, succeeds on an existing
    // window and leaves it as it was.
    if (op == WindowOp::Show) visible[std::string(label)] = true;
    if (op == WindowOp::Hide) visible[std::string(label)] = false;
    return ok();
  }
  Result<bool> is_visible(std::string_view label) override {
    if (!has_window(label)) return fail("window not found");
    return visible[std::string(label)];
  }
  Status set_bounds(std::string_view label, Bounds) override {
    if (!has_window(label)) return fail("window not found");
    return ok();
  }
  void send_to_page(std::string_view, std::string) override {}
  Result<std::string> clipboard_read() override { return std::string(); }
  Status clipboard_write(std::string) override { return ok(); }
  Status open_external(std::string_view) override { return ok(); }
  Result<json> dialog(std::string_view, std::string_view, const json&) override { return json(nullptr); }
};

const WindowDefinition& definition(std::string_view label) {
  const auto* found = find_window_definition(label);
  if (!found) throw std::runtime_error("no definition for " + std::string(label));
  return *found;
}

// Sends a command as the page "page-main" of the window "main". The answer is read as soon as
// handle_ipc returns, so this suits commands answered within the call; without an answer the
// caller gets the error "no answer".
Result<std::string> ipc(Shell& shell, const std::string& command, json args) {
  IpcRequest request;
  request.command = command;
  request.payload = std::move(args);
  request.window = "main";
  request.page = "page-main";
  Result<std::string> answer = fail("no answer");
  shell.handle_ipc(std::move(request), [&](Result<std::string> r) { answer = std::move(r); });
  return answer;
}

TEST(WindowsMadeLater, CountAsHiddenUntilFirstUsedThenAreMadeOnceByWhateverAsks) {
  struct Case {
    const char* what;
    std::function<bool(Shell&)> use;  // true when the use succeeded
    // What visible_hint must report after the use: asking, placing or taking the native id makes
    // the window but leaves it hidden, and only the show rows turn this true.
    bool shown;
  };
  const std::vector<Case> cases{
      {"has_window", [](Shell& s) { return s.has_window("overlay"); }, false},
      {"is_visible", [](Shell& s) { return s.is_visible("overlay").has_value(); }, false},
      {"show", [](Shell& s) { return s.window_op("overlay", WindowOp::Show).has_value(); }, true},
      {"show_inactive", [](Shell& s) { return s.show_inactive("overlay").has_value(); }, true},
      {"set_bounds",
       [](Shell& s) {
         return s.set_bounds("overlay", {0, 0, 800, 600}).has_value();
       },
       false},
      {"native_id", [](Shell& s) { return s.native_id("overlay").has_value(); }, false},
      {"a page's plugin:window|show",
       [](Shell& s) {
         return ipc(s, "plugin:window|show", json{{"label", "overlay"}}).has_value();
       },
       true},
  };
  for (const auto& c : cases) {
    WindowsBackend backend;
    Shell shell(backend);
    shell.create_later(definition("overlay"));
    // The hint must answer false rather than nullopt for a window not made yet, and asking for it
    // must not make the window, as the check on created that follows proves.
    EXPECT_EQ(shell.visible_hint("overlay"), false) << c.what;
    EXPECT_TRUE(backend.created.empty()) << c.what;

    EXPECT_TRUE(c.use(shell)) << c.what;
    EXPECT_EQ(backend.created, std::vector<std::string>{"overlay"}) << c.what;
    EXPECT_EQ(shell.visible_hint("overlay"), c.shown) << c.what;
    // Made once: the next use and the later batch find it there.
    EXPECT_TRUE(c.use(shell)) << c.what;
    shell.create_pending_windows();
    EXPECT_EQ(backend.created.size(), 1u) << c.what;
  }
}

TEST(WindowsMadeLater, TasksWaitingOnTheMainPageRunOnceAfterItAndAtOnceForLateComers) {
  struct Case {
    const char* what;
    // The three waits share one signature, so a pointer to the method lets the same steps test
    // them all.
    void (Shell::*wait)(std::string_view, std::function<void()>);
    // Reports to the Shell, for the given window, the event that the matching wait is about.
    std::function<void(Shell&, const std::string& window)> reach;
  };
  const std::vector<Case> cases{
      {"first spoken", &Shell::when_opened, [](Shell& s, const std::string& w) { s.page_opened("page-" + w, w); }},
      {"loaded", &Shell::when_loaded, [](Shell& s, const std::string& w) { s.page_loaded(w); }},
      {"first frame after a show", &Shell::when_painted, [](Shell& s, const std::string& w) { s.window_painted(w); }},
  };
  for (const auto& c : cases) {
    WindowsBackend backend;
    Shell shell(backend);
    shell.create_later(definition("overlay"));
    shell.create_later(definition("popup"));
    int runs = 0;
    (shell.*c.wait)("main", [&] {
      ++runs;
      shell.create_pending_windows();
    });

    c.reach(shell, "overlay");  // another window's page is not the one waited for
    backend.run_posted();
    EXPECT_EQ(runs, 0) << c.what;
    c.reach(shell, "main");
    EXPECT_EQ(runs, 0) << c.what << ": ran before the event loop got to it";
    backend.run_posted();
    EXPECT_EQ(runs, 1) << c.what;
    // The batch makes the waiting windows in the order in which create_later received them.
    EXPECT_EQ(backend.created, (std::vector<std::string>{"overlay", "popup"})) << c.what;

    c.reach(shell, "main");  // a reload, a second page
    backend.run_posted();
    EXPECT_EQ(runs, 1) << c.what;
    (shell.*c.wait)("main", [&] { runs += 10; });
    backend.run_posted();
    // 1 + 10: the late task ran once with no further event from the page, and the first did not
    // run again. A repeat of the first would give 12, and a late task run twice 21.
    EXPECT_EQ(runs, 11) << c.what;
  }
}

TEST(WindowsMadeLater, OneThatCannotBeMadeIsMissingAndSaysWhy) {
  WindowsBackend backend;
  Shell shell(backend);
  shell.create_later(definition("popup"));
  // Set after create_later, so the refusal is met on first use: window_op tries to make the
  // window, and the backend's own error text comes back through it unchanged.
  backend.refuse = true;
  auto shown = shell.window_op("popup", WindowOp::Show);
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().message, "no display");
  EXPECT_FALSE(shell.has_window("popup"));
  // The answer is nullopt and not false: after the failed attempt the window no longer counts as
  // an existing hidden one.
  EXPECT_EQ(shell.visible_hint("popup"), std::nullopt);
}

// The delayed show of a main page that never showed itself asks this: a window the learner or a page
// already showed or hid is left as it is.
TEST(ShownOrHidden, CountsOnlyShowsAndHidesByTheProgramOrAPage) {
  struct Case {
    const char* what;
    std::function<void(Shell&)> act;
    // Making, placing and focusing the window leave this false. The page rows pass no label, so
    // their commands act on the window that the request came from, which ipc sets to "main".
    bool counted;
  };
  const std::vector<Case> cases{
      {"nothing", [](Shell&) {}, false},
      {"placed",
       [](Shell& s) {
         (void)s.set_bounds("main", {0, 0, 800, 600});
       },
       false},
      {"focused", [](Shell& s) { (void)s.window_op("main", WindowOp::Focus); }, false},
      {"a page's set_focus", [](Shell& s) { (void)ipc(s, "plugin:window|set_focus", json::object()); }, false},
      {"shown", [](Shell& s) { (void)s.window_op("main", WindowOp::Show); }, true},
      {"hidden", [](Shell& s) { (void)s.window_op("main", WindowOp::Hide); }, true},
      {"a page's show", [](Shell& s) { (void)ipc(s, "plugin:window|show", json::object()); }, true},
      {"a page's hide", [](Shell& s) { (void)ipc(s, "plugin:window|hide", json::object()); }, true},
      {"a page's close", [](Shell& s) { (void)ipc(s, "plugin:window|close", json::object()); }, true},
  };
  for (const auto& c : cases) {
    WindowsBackend backend;
    Shell shell(backend);
    // Made at once rather than later, so a row that does nothing starts from a real window, and
    // its false shows that creation alone does not count.
    ASSERT_TRUE(shell.create_window(definition("main")).has_value()) << c.what;
    c.act(shell);
    EXPECT_EQ(shell.shown_or_hidden("main"), c.counted) << c.what;
    // No window of this label was made or announced: the question still gets a plain false, and
    // what happened to "main" does not spill over to it.
    EXPECT_FALSE(shell.shown_or_hidden("popup")) << c.what;
  }
}

}  // namespace
}  // namespace vorn::shell
