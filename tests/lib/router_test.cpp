/*
 * Checks the router's commands by name: how names and arguments are refused, how runs and sign-ins
 * are cancelled, and how a pending share is handed out. Tests plant handles, links or waiters
 * directly in the app's shared state, call a command, and then look at the state or at the
 * receiving end. Watch channels take the place of running models, with the sender in Runs and the
 * receiver kept by the test. The parser for template variables is also tested directly.
 */
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "providers/template.h"
#include "platform/async/watch.h"
#include "support/test_app.h"

namespace vespra {
namespace {

using providers::extract_prompt_variables;
using providers::RunHandle;
using providers::Runs;
using testing::TestApp;

TEST(ExtractPromptVariables, Cases) {
  struct Case {
    std::string templ;
    std::vector<std::string> names;
  };
  // A name runs from `{{` to the next `}}`, or to the end of the text if none follows. So `{{{a}}`
  // opens at the first two braces and yields `{a`, while `{{a}}}` closes early and leaves the last
  // brace as text. Names are neither trimmed nor case-folded; repeats and empty names are dropped.
  const std::vector<Case> cases = {
      {"{{name}} {{ name }} {{name}}", {"name", " name "}},
      {"{{a}b}}", {"a}b"}},
      {"{{a{{b}}", {"a{{b"}},
      {"{{{a}}", {"{a"}},
      {"{{a}}}", {"a"}},
      {"{{}}", {}},
      {"{{a", {"a"}},
      {"{{a}", {"a}"}},
      {"{{X}} {{x}}", {"X", "x"}},
      {"", {}},
      {"{", {}},
      {"{{a\nb}}", {"a\nb"}},
      {"héllo {{naïve}} {{日本}}", {"naïve", "日本"}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_prompt_variables(c.templ), c.names) << c.templ;
}

TEST(ExtractPromptVariables, HundredThousandDistinctNamesInOrder) {
  std::string templ;
  std::vector<std::string> expected;
  for (int i = 0; i < 100000; ++i) {
    expected.push_back(fmt::format("v{}", i));
    // Doubled braces are how fmt writes one, so round 5 adds `{{v5}} {{v2}} `. The second name has
    // always been seen already, as i / 2 is never above i. With 200,000 placeholders, a linear
    // search for repeats would be very slow.
    templ += fmt::format("{{{{v{}}}}} {{{{v{}}}}} ", i, i / 2);
  }
  EXPECT_EQ(extract_prompt_variables(templ), expected);
}

TEST(Router, InlineCommandAnswersThroughTheChannel) {
  TestApp t;
  auto a = t.call("extract_prompt_variables", Json{{"template", "{{a}} {{b}} {{a}}"}});
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.value, Json::array({"a", "b"}));
}

TEST(Router, NamesAndArgumentSentences) {
  TestApp t;
  struct Case {
    std::string name;
    shell::Payload args;
    std::string error;
  };
  // Names must match exactly, including case and spaces, and an unknown name is reported before
  // the payload is looked at. A byte payload gets its own sentence, distinct from a JSON object
  // that lacks the key.
  const std::vector<Case> cases = {
      {"Cancel_run", Json{{"runId", "r"}}, "Command Cancel_run not found"},
      {" cancel_run", Json{{"runId", "r"}}, "Command  cancel_run not found"},
      {"cancel_run ", Json{{"runId", "r"}}, "Command cancel_run  not found"},
      {"nope", shell::Bytes{1, 2}, "Command nope not found"},
      {"cancel_run", Json::object(),
       "invalid args `runId` for command `cancel_run`: command cancel_run missing required key runId"},
      {"cancel_run", Json{{"runId", 5}},
       "invalid args `runId` for command `cancel_run`: invalid type: integer `5`, expected a string"},
      {"cancel_run", Json{{"runId", "r"}, {"key", 1.5}},
       "invalid args `key` for command `cancel_run`: invalid type: floating point `1.5`, expected a string"},
      {"cancel_run", shell::Bytes{1},
       "invalid args `runId` for command `cancel_run`: command cancel_run expected a value for key runId but the "
       "IPC call used a bytes payload"},
      {"extract_prompt_variables", Json{{"template", nullptr}},
       "invalid args `template` for command `extract_prompt_variables`: invalid type: null, expected a string"},
      {"extract_prompt_variables", Json{{"template", Json::array()}},
       "invalid args `template` for command `extract_prompt_variables`: invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) {
    auto a = t.call(c.name, c.args);
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.value, Json(c.error)) << c.name;
  }
}

// Receivers are kept in the order in which handles were added, across runs, so position i in
// values() belongs to the i-th add.
struct RunFixture {
  std::vector<async::WatchReceiver<bool>> flags;
  void add(Runs& runs, const std::string& run, const std::string& key) {
    auto w = async::make_watch<bool>(false);
    runs.runs[run].push_back(RunHandle{key, std::move(w.tx)});
    flags.push_back(std::move(w.rx));
  }
  std::vector<bool> values() {
    std::vector<bool> v;
    for (auto& f : flags) v.push_back(f.get());
    return v;
  }
};

TEST(Router, CancelRun) {
  struct Case {
    Json args;
    std::vector<bool> cancelled;  // for handles a, b, a (run r1) and a (run r2)
  };
  // A key stops all handles that carry it, not just the first, and a null key means the same as
  // none. An unknown run or key, or an id in another case, changes nothing and is still a success.
  const std::vector<Case> cases = {
      {Json{{"runId", "r1"}, {"key", "a"}}, {true, false, true, false}},
      {Json{{"runId", "r1"}}, {true, true, true, false}},
      {Json{{"runId", "r1"}, {"key", nullptr}}, {true, true, true, false}},
      {Json{{"runId", "r1"}, {"key", "zz"}}, {false, false, false, false}},
      {Json{{"runId", "unknown"}}, {false, false, false, false}},
      {Json{{"runId", "R1"}}, {false, false, false, false}},
  };
  for (const auto& c : cases) {
    TestApp t;
    RunFixture f;
    auto& runs = t.app().state<Runs>();
    f.add(runs, "r1", "a");
    f.add(runs, "r1", "b");
    f.add(runs, "r1", "a");
    f.add(runs, "r2", "a");
    auto a = t.call("cancel_run", c.args);
    ASSERT_TRUE(a.ok) << c.args;
    EXPECT_EQ(a.value, Json(nullptr));
    EXPECT_EQ(f.values(), c.cancelled) << c.args;
    EXPECT_EQ(runs.runs.count("r1"), 1u) << "cancelling never removes the run";
  }
}

TEST(Router, CancelRunAfterTheModelsFinished) {
  TestApp t;
  auto& runs = t.app().state<Runs>();
  {
    // Only the sender is moved out; the receiver dies with `w` at the end of the block. Cancelling
    // then signals a channel nobody reads, which must not turn into an error.
    auto w = async::make_watch<bool>(false);
    runs.runs["r"].push_back(RunHandle{"a", std::move(w.tx)});
  }  // the model task dropped its receiving side
  auto a = t.call("cancel_run", Json{{"runId", "r"}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, Json(nullptr));
}

TEST(Router, ShareTakePendingHandsTheShareOutOnce) {
  TestApp t;
  auto& state = t.app().state<ShareState>();
  std::vector<std::string> links{"vespra://p/AbCdEfGh12"};
  handle_share_links(state, links);
  auto first = t.call("share_take_pending");
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.value, (Json{{"slug", "AbCdEfGh12"}, {"fork", false}}));
  auto second = t.call("share_take_pending");
  EXPECT_EQ(second.value, Json(nullptr));
}

TEST(Router, CancelSignInWakesWaitersAndStoresNothing) {
  TestApp t;
  auto& auth = t.app().state<auth::AuthState>();
  asio::io_context io;
  int woken = 0;
  // The coroutines reach their captures through this lambda object, so it is a named local; a
  // temporary would be gone before they resumed.
  auto waiter = [&]() -> asio::awaitable<void> {
    try {
      co_await auth.sign_in_cancel.wait();
      ++woken;
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  };
  asio::co_spawn(io, waiter(), asio::detached);
  asio::co_spawn(io, waiter(), asio::detached);
  // Runs both waiters up to their wait. Without this the cancel would find nobody to wake.
  io.poll();
  ASSERT_EQ(auth.sign_in_cancel.waiter_count(), 2u);
  EXPECT_TRUE(t.call("auth_cancel_sign_in").ok);
  // A stopped io_context runs nothing until it is restarted, so each later poll is preceded by a
  // restart.
  io.restart();
  io.poll();
  EXPECT_EQ(woken, 2);

  // Nobody waiting: nothing is stored for a later sign-in.
  EXPECT_TRUE(t.call("auth_cancel_sign_in").ok);
  asio::co_spawn(io, waiter(), asio::detached);
  io.restart();
  io.poll();
  // The third waiter began after the second cancel and stays suspended, so the count remains at 2.
  EXPECT_EQ(woken, 2);
}

}  // namespace
}  // namespace vespra
