// Hostile arguments: texts far past any sane size and values nested far past the JSON reader's
// limit get their command's argument sentence before anything is copied or stored, and the
// application goes on answering.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/keychain_support.h"
#include "providers/run_registry.h"

namespace vespra {
namespace {

using testing::run_command;
using testing::TestApp;

constexpr std::size_t kId = 64 * 1024;             // identifiers
constexpr std::size_t kSecret = 1024 * 1024;       // keys, names and addresses
constexpr std::size_t kFilled = 32 * 1024 * 1024;  // a filled prompt

std::string too_long(std::size_t size, std::size_t cap) {
  return fmt::format("invalid length {}, expected a string of at most {} bytes", size, cap);
}

// `levels` arrays inside each other, read by the same iterative parser the channel uses.
Json nested(std::size_t levels) {
  return Json::parse(std::string(levels, '[') + std::string(levels, ']'));
}

Json model(std::string id) {
  return Json{{"id", std::move(id)}, {"name", "M"}, {"provider", "openai"}};
}

Json run_request(Json run_id, Json prompt, Json variables, Json models) {
  return Json{{"request",
               {{"run_id", std::move(run_id)},
                {"prompt_text", std::move(prompt)},
                {"variables", std::move(variables)},
                {"models", std::move(models)}}}};
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ArgumentLimits, OversizedTextsAndDeepValuesGetTheArgumentSentence) {
  VESPRA_REQUIRE_KEYRING();
  struct Case {
    std::string command;
    Json args;
    std::string answer;
  };
  const std::string id_over(kId + 1, 'r');
  const std::string secret_over(kSecret + 1, 'k');
  const std::vector<Case> cases = {
      // A 100 MiB key never reaches the credential store.
      {"secret_set", Json{{"name", "claude_api_key"}, {"value", std::string(100 << 20, 'k')}},
       "error: invalid args `value` for command `secret_set`: " + too_long(100 << 20, kSecret)},
      {"secret_set", Json{{"name", secret_over}, {"value", "k"}},
       "error: invalid args `name` for command `secret_set`: " + too_long(kSecret + 1, kId)},
      {"custom_endpoint_set", Json{{"id", "e1"}, {"name", secret_over}, {"baseUrl", "http://h.example"}},
       "error: invalid args `name` for command `custom_endpoint_set`: " + too_long(kSecret + 1, kSecret)},
      {"custom_endpoint_set",
       Json{{"id", "e1"}, {"name", "n"}, {"baseUrl", "http://h.example/" + secret_over}},
       "error: invalid args `baseUrl` for command `custom_endpoint_set`: " + too_long(kSecret + 18, kSecret)},
      {"custom_endpoint_set",
       Json{{"id", "e1"}, {"name", "n"}, {"baseUrl", "http://h.example"}, {"apiKey", secret_over}},
       "error: invalid args `apiKey` for command `custom_endpoint_set`: " + too_long(kSecret + 1, kSecret)},
      {"custom_endpoint_remove", Json{{"id", id_over}},
       "error: invalid args `id` for command `custom_endpoint_remove`: " + too_long(kId + 1, kId)},
      {"custom_endpoint_status", Json{{"ids", {"a", id_over}}},
       "error: invalid args `ids` for command `custom_endpoint_status`: " + too_long(kId + 1, kId)},
      {"cancel_run", Json{{"runId", id_over}},
       "error: invalid args `runId` for command `cancel_run`: " + too_long(kId + 1, kId)},
      {"cancel_run", Json{{"runId", "r"}, {"key", id_over}},
       "error: invalid args `key` for command `cancel_run`: " + too_long(kId + 1, kId)},
      {"cancel_run", Json{{"runId", std::string(kId, 'r')}}, "null"},
      {"list_models", Json{{"provider", id_over}},
       "error: invalid args `provider` for command `list_models`: " + too_long(kId + 1, kId)},
      {"list_models", Json{{"provider", "ollama"}, {"ollamaUrl", secret_over}},
       "error: invalid args `ollamaUrl` for command `list_models`: " + too_long(kSecret + 1, kSecret)},
      {"run_prompt_multi", run_request(id_over, "p", Json::object(), Json::array()),
       "error: invalid args `request` for command `run_prompt_multi`: " + too_long(kId + 1, kId)},
      {"run_prompt_multi", run_request("r", "p", Json::object(), {model(id_over)}),
       "error: invalid args `request` for command `run_prompt_multi`: " + too_long(kId + 1, kId)},
  };
  TestApp t;
  for (const auto& c : cases) {
    EXPECT_EQ(run_command(t, c.command, c.args), c.answer) << c.command;
    // Whatever came before, the application still answers.
    EXPECT_TRUE(t.call("secret_status").ok) << c.command;
  }

  // Values nested past the reader's limit, read in place rather than copied. Built and handed on
  // by moves only: a copy of 100,000 levels would overflow this test's own stack.
  struct Deep {
    std::string command;
    std::string key;
    std::size_t levels;
    std::string answer;
  };
  const Deep deep[] = {
      {"plugin:event|emit", "payload", 100000,
       "error: invalid args `payload` for command `plugin:event|emit`: nested deeper than 128 levels"},
      {"plugin:event|emit", "payload", 129,
       "error: invalid args `payload` for command `plugin:event|emit`: nested deeper than 128 levels"},
      {"plugin:event|emit", "payload", 128, "null"},
      {"cancel_run", "runId", 100000,
       "error: invalid args `runId` for command `cancel_run`: nested deeper than 128 levels"},
      {"run_prompt_multi", "request", 100000,
       "error: invalid args `request` for command `run_prompt_multi`: nested deeper than 128 levels"},
  };
  for (const auto& d : deep) {
    Json args = Json::object();
    args["event"] = "e";
    if (d.key == "request") {
      Json request = run_request("r", "p", Json::object(), Json::array())["request"];
      request["variables"]["v"] = nested(d.levels);
      args[d.key] = std::move(request);
    } else {
      args[d.key] = nested(d.levels);
    }
    EXPECT_EQ(run_command(t, d.command, std::move(args)), d.answer) << d.command << " " << d.levels;
    EXPECT_TRUE(t.call("secret_status").ok) << d.command;
  }
}

TEST(ArgumentLimits, AFilledPromptPastTheCapIsRefusedBeforeAnyRequest) {
  TestApp t;
  const std::string mib(1 << 20, 'x');
  // A thousand copies of a 1 MiB value: refused before a request is built, nothing registered.
  auto refused = t.call("run_prompt_multi",
                        run_request("r1", repeated("{{v}}", 1000), Json{{"v", mib}}, {model("gpt")}));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value,
            Json(fmt::format("the filled prompt would be {} bytes, more than the {} bytes a run "
                             "can send",
                             1000u << 20, kFilled)));
  EXPECT_TRUE(t.app().state<providers::Runs>().runs.empty());
  t.pump();
  EXPECT_TRUE(t.delivered.empty()) << "no event for a refused run";

  // One byte more than the cap is refused; exactly the cap is filled.
  auto over = t.call("run_prompt_multi",
                     run_request("r2", repeated("{{v}}", 32) + "!", Json{{"v", mib}}, Json::array()));
  EXPECT_FALSE(over.ok);
  auto at_cap =
      t.call("run_prompt_multi", run_request("r3", repeated("{{v}}", 32), Json{{"v", mib}}, Json::array()));
  ASSERT_TRUE(at_cap.ok) << at_cap.value;
  EXPECT_EQ(at_cap.value["filled_prompt"].get_ref<const std::string&>().size(), kFilled);
}

}  // namespace
}  // namespace vespra
