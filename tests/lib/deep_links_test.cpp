/*
 * Checks how share links that reach the application turn into a pending share, window focus and
 * open-share events. A Fixture joins a recording window to a test app with the deep-link plugin,
 * listens for open-share and then runs the deep-link setup. Tests feed it a second instance's
 * command line, its own command line or a raw event payload, and read the outcome from the
 * window's call log, the delivered events and share_take_pending.
 */
#include <gtest/gtest.h>

#include "lib/deep_links.h"
#include "plugins/deep_link/deep_link_plugin.h"
#include "support/test_app.h"

namespace vespra {
namespace {

class RecordingWindow final : public shell::WindowHost {
 public:
  bool exists() const override { return true; }
  void unminimize() override { calls.push_back("unminimize"); }
  void show() override { calls.push_back("show"); }
  void set_focus() override { calls.push_back("focus"); }
  void destroy() override {}
  void set_activation_token(const std::string& t) override { token = t; }
  int focus_count() const { return static_cast<int>(std::count(calls.begin(), calls.end(), "focus")); }
  std::vector<std::string> calls;
  std::string token;
};

struct Fixture {
  explicit Fixture(std::vector<std::string> own_args = {"/usr/bin/vespra"})
      : t({std::make_shared<plugins::deep_link::DeepLinkPlugin>()}, 1, std::move(own_args)) {
    // `window` is declared before `t`, so it is built first and destroyed last, and the address
    // given to the app stays valid for the app's whole life.
    t.app().set_main_window(&window);
    EXPECT_TRUE(t.call("plugin:event|listen", Json{{"event", "open-share"}, {"handler", 1}}).ok);
    EXPECT_TRUE(setup_deep_links(t.app()).has_value());
  }
  // Pumps first so that events still queued are counted. The total covers the fixture's whole
  // life, not the time since the last call.
  int open_share_events() {
    t.pump();
    return static_cast<int>(std::count_if(t.delivered.begin(), t.delivered.end(),
                                          [](const Json& e) { return e["event"] == "open-share"; }));
  }
  RecordingWindow window;
  testing::TestApp t;
};

const std::string kShare = "vespra://p/AbCdEfGh12";
const std::string kHttpsShare = share_page_prefix() + "AbCdEfGh12";

TEST(SecondInstance, ForwardedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    int focus;
    int open_share;
    Json pending;
  };
  const Json share = Json{{"slug", "AbCdEfGh12"}, {"fork", false}};
  // In each row the focus count is one for the launch itself plus one per open-share event: 1 + 2
  // = 3 when a link arrives by both routes, 1 + 1 = 2 when only the argument scan finds it.
  const std::vector<Case> cases = {
      {{"/usr/bin/vespra"}, 1, 0, nullptr},
      // The link arrives twice: through the deep-link event and through the argument scan.
      {{"/usr/bin/vespra", kShare}, 3, 2, share},
      {{"/usr/bin/vespra", kHttpsShare}, 2, 1, share},
      {{"/usr/bin/vespra", kShare, "--extra"}, 2, 1, share},
      {{"/usr/bin/vespra", "vespra://fork/AbCdEfGh12"}, 3, 2, Json{{"slug", "AbCdEfGh12"}, {"fork", true}}},
      {{"/usr/bin/vespra", "vespra://settings"}, 1, 0, nullptr},
  };
  for (const auto& c : cases) {
    Fixture f;
    on_second_instance(f.t.app(), c.args, "/home/u", "token-1");
    EXPECT_EQ(f.window.focus_count(), c.focus) << c.args.back();
    EXPECT_EQ(f.open_share_events(), c.open_share) << c.args.back();
    EXPECT_EQ(f.window.token, "token-1");
    EXPECT_EQ(f.t.call("share_take_pending").value, c.pending) << c.args.back();
    // Even a link that arrived twice leaves a single pending share, so a second take finds
    // nothing.
    EXPECT_EQ(f.t.call("share_take_pending").value, Json(nullptr));
  }
}

TEST(SecondInstance, FocusOrderIsUnminimizeShowFocus) {
  Fixture f;
  on_second_instance(f.t.app(), {"/usr/bin/vespra"}, "", "");
  EXPECT_EQ(f.window.calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
}

TEST(FirstInstance, LinksOnItsOwnCommandLine) {
  struct Case {
    std::vector<std::string> args;
    Json pending;
  };
  // A link counts only as the sole argument after the program name; one more argument and it is
  // ignored.
  const std::vector<Case> cases = {
      {{"/usr/bin/vespra", kShare}, Json{{"slug", "AbCdEfGh12"}, {"fork", false}}},
      {{"/usr/bin/vespra", "vespra://not-a-share"}, nullptr},
      {{"/usr/bin/vespra", kHttpsShare}, nullptr},  // only vespra links are taken at start
      {{"/usr/bin/vespra", kShare, "x"}, nullptr},
  };
  for (const auto& c : cases) {
    Fixture f(c.args);
    EXPECT_EQ(f.t.call("share_take_pending").value, c.pending) << c.args[1];
  }
}

TEST(DeepLinkEvents, PayloadThatIsNotAListIsIgnored) {
  Fixture f;
  on_deep_link_urls(f.t.app(), Json{{"not", "a list"}});
  // This one is a list, but its elements are not strings.
  on_deep_link_urls(f.t.app(), Json::array({1, 2}));
  EXPECT_EQ(f.open_share_events(), 0);
  EXPECT_EQ(f.window.focus_count(), 0);
}

}  // namespace
}  // namespace vespra
