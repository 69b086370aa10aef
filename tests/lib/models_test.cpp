/*
 * Runs list_models and ai_improve_prompt through the test app and checks both the answers and the
 * HTTP requests they cause. Where a request is expected, a fake server replies from a scripted
 * list, and the provider is pointed at it by an environment variable, the ollamaUrl argument or a
 * stored endpoint. Answers are flattened to one string, so successes and errors compare the same
 * way. Tests that need credentials share a fixture that clears the keychain entries before and
 * after each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "providers/keychain_support.h"
#include "providers/models_test_support.h"
#include "support/test_app.h"

namespace vespra {
namespace {

using fakes::FakeHttpServer;
using fakes::FakeResponse;
using testing::anthropic_answer;
using testing::in_turn;
using testing::json_response;
using testing::TestApp;

// The answer's JSON text, or "error: " and the sentence.
std::string show(const testing::Answer& a) {
  // A failed answer must hold a JSON string here, as get throws on another type. A success with no
  // value becomes the text `null`, which set_key relies on.
  if (!a.ok) return "error: " + a.value.get<std::string>();
  return a.value.dump();
}

std::string run(TestApp& app, const std::string& command, Json args) {
  return show(app.call(command, std::move(args)));
}

const std::string kGood = R"({"improved_prompt":"Better","changes":["a"],"why":"Clearer"})";

// Commands that fail before any credential is read need no keyring.
TEST(ModelCommands, ArgumentsAndFailuresBeforeTheKeyring) {
  TestApp t;
  struct Case {
    const char* command;
    Json args;
    std::string result;
  };
  // The rows also fix which check wins: a missing or mistyped argument is reported before its
  // value is judged, and an empty prompt is reported even when the goal is empty too. Provider ids
  // are case-sensitive, and a prompt made only of whitespace counts as empty, the wide space
  // U+3000 included.
  const std::vector<Case> cases = {
      {"list_models", Json::object(),
       "error: invalid args `provider` for command `list_models`: command list_models missing required key "
       "provider"},
      {"list_models",
       {{"provider", "ollama"}, {"ollamaUrl", 11434}},
       "error: invalid args `ollamaUrl` for command `list_models`: invalid type: integer `11434`, expected a "
       "string"},
      {"list_models", {{"provider", "Claude"}}, "error: Unknown provider \"Claude\""},
      {"list_models",
       {{"provider", "ollama"}, {"ollamaUrl", "gpu-box:11434"}},
       "error: \"gpu-box:11434\" must be an http:// or https:// URL"},
      {"ai_improve_prompt",
       {{"promptText", "p"}},
       "error: invalid args `goal` for command `ai_improve_prompt`: command ai_improve_prompt missing "
       "required "
       "key goal"},
      {"ai_improve_prompt",
       {{"promptText", nullptr}, {"goal", ""}},
       "error: invalid args `promptText` for command `ai_improve_prompt`: invalid type: null, expected a "
       "string"},
      {"ai_improve_prompt", {{"promptText", " \n\t\u3000\n"}, {"goal", "x"}}, "error: Write a prompt first."},
      {"ai_improve_prompt", {{"promptText", ""}, {"goal", ""}}, "error: Write a prompt first."},
  };
  for (const auto& c : cases) EXPECT_EQ(run(t, c.command, c.args), c.result) << c.args.dump();
}

TEST(ModelCommands, OllamaListsWithoutAKey) {
  TestApp t;
  // The second entry has an empty name and must not appear in the list.
  FakeHttpServer fake(in_turn({json_response(200, {{"models", {{{"name", "llama3:8b"}}, {{"name", ""}}}}})}));
  // The address has a space at each end and a trailing slash, yet has to reach the fake, so the
  // command must trim it before use. A null endpointId is accepted like an absent one.
  EXPECT_EQ(
      run(t, "list_models",
          {{"provider", "ollama"}, {"endpointId", nullptr}, {"ollamaUrl", " " + fake.base_url() + "/ "}}),
      R"([{"id":"llama3:8b","name":"llama3:8b"}])");

  // Nothing answers at this address; the sentence must quote it unchanged so that the user can see
  // which one was tried.
  const std::string refused = testing::refused_base();
  EXPECT_EQ(run(t, "list_models", {{"provider", "ollama"}, {"ollamaUrl", refused}}),
            "error: Can't reach Ollama at " + refused + ". Is it running?");
}

// Cloud providers reach fakes through the test builds' base-address override.
class ModelCommandsWithKeys : public ::testing::Test {
 protected:
  const std::vector<std::string> kEntries = {"claude_api_key", "openai_api_key", "gemini_api_key",
                                             "custom_endpoint:box"};

  // GTEST_SKIP returns from SetUp, so without the hooks the keychain is not touched here. Entries
  // are cleared up front as well as afterwards, because a key left by an interrupted run would
  // break the tests that expect none.
  void SetUp() override {
#ifndef VESPRA_TEST_HOOKS
    GTEST_SKIP() << "needs a build with VESPRA_TEST_HOOKS";
#endif
    VESPRA_REQUIRE_KEYRING();
    testing::clear_entries(keychain, kEntries);
  }
  // GoogleTest calls TearDown even when SetUp skipped the test, hence the check for a session bus
  // before the keychain is used.
  void TearDown() override {
    for (const char* v : {"VESPRA_TEST_ANTHROPIC_BASE", "VESPRA_TEST_OPENAI_BASE", "VESPRA_TEST_GEMINI_BASE"})
      unsetenv(v);
    if (testing::has_session_bus()) testing::clear_entries(keychain, kEntries);
  }

  // Stores the key through the command, as the application would, rather than directly in
  // `keychain`. The ASSERT leaves only this helper, so a caller goes on after a failure.
  void set_key(const std::string& name, const std::string& value) {
    ASSERT_EQ(run(app, "secret_set", {{"name", name}, {"value", value}}), "null");
  }

  Keychain keychain;
  TestApp app;
};

TEST_F(ModelCommandsWithKeys, AnthropicListOfThreePages) {
  auto page = [](const char* id, bool more) {
    return json_response(200, {{"data", {{{"id", id}, {"display_name", std::string("Claude ") + id}}}},
                               {"has_more", more},
                               {"last_id", id}});
  };
  // Paging goes on while has_more is true, and each page's last_id becomes the next request's
  // after_id: x, then y, so the third request asks for what follows y.
  FakeHttpServer fake(in_turn({page("x", true), page("y", true), page("z", false)}));
  setenv("VESPRA_TEST_ANTHROPIC_BASE", fake.base_url().c_str(), 1);
  set_key("claude_api_key", "  sk-ant  ");
  // endpointId has no bearing on this provider, so an unknown one causes no error.
  EXPECT_EQ(run(app, "list_models", {{"provider", "claude"}, {"endpointId", "ignored"}}),
            R"([{"id":"x","name":"Claude x"},{"id":"y","name":"Claude y"},{"id":"z","name":"Claude z"}])");
  ASSERT_EQ(fake.requests().size(), 3u);
  EXPECT_EQ(fake.requests()[2].target, "/v1/models?limit=1000&after_id=y");
  // The key was stored with two spaces on each side and must arrive without them, or the header
  // would not match.
  EXPECT_EQ(fake.requests()[0].header("x-api-key"), "sk-ant");
}

TEST_F(ModelCommandsWithKeys, GeminiListOfThreePagesWithSanitisedCursors) {
  // Each page carries one model that generates content and one that only embeds; the expected list
  // shows that the second kind is dropped. Passing nullopt leaves the token out, which ends the
  // paging.
  auto page = [](const char* name, std::optional<std::string> token) {
    Json p{{"models",
            {{{"name", std::string("models/") + name},
              {"displayName", name},
              {"supportedGenerationMethods", {"generateContent"}}},
             {{"name", "models/embedding-001"}, {"supportedGenerationMethods", {"embedContent"}}}}}};
    if (token) p["nextPageToken"] = *token;
    return json_response(200, p);
  };
  // Characters that would alter the query string are dropped from a token, not escaped: `p2 /?&`
  // is sent as `p2` and `p3%` as `p3`.
  FakeHttpServer fake(in_turn({page("g1", "p2 /?&"), page("g2", "p3%"), page("g3", std::nullopt)}));
  setenv("VESPRA_TEST_GEMINI_BASE", fake.base_url().c_str(), 1);
  set_key("gemini_api_key", "gk");
  EXPECT_EQ(run(app, "list_models", {{"provider", "gemini"}}),
            R"([{"id":"g1","name":"g1"},{"id":"g2","name":"g2"},{"id":"g3","name":"g3"}])");
  std::vector<std::string> targets;
  for (const auto& r : fake.requests()) targets.push_back(r.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/v1beta/models?pageSize=1000",
                                               "/v1beta/models?pageSize=1000&pageToken=p2",
                                               "/v1beta/models?pageSize=1000&pageToken=p3"}));
  EXPECT_EQ(fake.requests()[0].header("x-goog-api-key"), "gk");
}

TEST_F(ModelCommandsWithKeys, OpenAiNeedsAKeyAndCustomListsAreKeptWhole) {
  EXPECT_EQ(run(app, "list_models", {{"provider", "openai"}}),
            "error: No OpenAI API key. Add one in Settings.");
  // A custom model without an endpoint id and one whose id is no longer stored get different
  // sentences. SetUp cleared `box`, so the second case applies here.
  EXPECT_EQ(run(app, "list_models", {{"provider", "custom"}}), "error: This model has no endpoint");
  EXPECT_EQ(run(app, "list_models", {{"provider", "custom"}, {"endpointId", "box"}}),
            "error: This custom endpoint was removed. Pick another model.");

  // Only the entry with a null id is dropped. Embedding and speech ids stay, since a custom
  // endpoint's list is not filtered by kind of model.
  FakeHttpServer fake(in_turn({json_response(200, {{"data",
                                                    {{{"id", "text-embedding-3-small"}},
                                                     {{"id", "tts-1"}},
                                                     {{"id", nullptr}},
                                                     {{"id", "my-model"}}}}})}));
  ASSERT_EQ(run(app, "custom_endpoint_set",
                {{"id", "box"}, {"name", "Box"}, {"baseUrl", fake.base_url() + "/v1/"}, {"apiKey", "ck"}}),
            "null");
  EXPECT_EQ(
      run(app, "list_models", {{"provider", "custom"}, {"endpointId", "box"}}),
      R"([{"id":"text-embedding-3-small","name":"text-embedding-3-small"},{"id":"tts-1","name":"tts-1"},)"
      R"({"id":"my-model","name":"my-model"}])");
  ASSERT_EQ(fake.requests().size(), 1u);
  // The stored base address ends in a slash, which must not be doubled when `models` is appended.
  EXPECT_EQ(fake.requests()[0].target, "/v1/models");
  EXPECT_EQ(fake.requests()[0].header("authorization"), "Bearer ck");
}

TEST_F(ModelCommandsWithKeys, ImproveSendsTheInstructionAndAnswersTheResult) {
  // The model wraps its JSON in a Markdown code fence, and the command must still find the object
  // inside.
  FakeHttpServer fake(in_turn({anthropic_answer("```json\n" + kGood + "\n```")}));
  setenv("VESPRA_TEST_ANTHROPIC_BASE", fake.base_url().c_str(), 1);
  set_key("claude_api_key", "sk-ant");
  // A goal of only whitespace falls back to the default one seen in the body below. kGood is
  // parsed and dumped again so that key order and spacing match the answer's.
  EXPECT_EQ(run(app, "ai_improve_prompt", {{"promptText", " Hi {{name}}\n"}, {"goal", " \t "}}),
            Json::parse(kGood).dump());
  ASSERT_EQ(fake.requests().size(), 1u);
  const auto request = fake.requests().at(0);
  EXPECT_EQ(request.target, "/v1/messages");
  EXPECT_EQ(request.header("x-api-key"), "sk-ant");
  // The whole body is compared, so a change to the instruction, model or token limit has to be
  // repeated here. The prompt goes in untrimmed: its leading space stays, and its own newline plus
  // the one before the closing tag give two in a row. `{{name}}` is sent unfilled.
  EXPECT_EQ(
      request.body,
      R"({"max_tokens":8192,"messages":[{"content":"You are an expert prompt engineer. Improve the prompt )"
      R"(below to better achieve this goal: Make it clearer and more effective\n\nRules:\n- Keep every )"
      R"({{variable}} placeholder exactly as written (same name, same double braces); don't add new ones.\n)"
      R"(- Keep the prompt's language and its intent.\n\nAnswer with ONLY a JSON object, no other text: )"
      R"({\"improved_prompt\": \"the rewritten prompt\", \"changes\": [\"2-3 specific improvements you )"
      R"(made\"], \"why\": \"one sentence on the main improvement\"}\n\n<prompt>\n Hi {{name}}\n\n</prompt>",)"
      R"("role":"user"}],"model":"claude-haiku-5-5","stream":true})");
}

TEST_F(ModelCommandsWithKeys, ImproveWithoutAKeySendsNothing) {
  // An answer is scripted although none should be used, so a stray request would be served and
  // then show up in the count.
  FakeHttpServer fake(in_turn({anthropic_answer(kGood)}));
  setenv("VESPRA_TEST_ANTHROPIC_BASE", fake.base_url().c_str(), 1);
  EXPECT_EQ(run(app, "ai_improve_prompt", {{"promptText", "p"}, {"goal", "g"}}),
            "error: AI Improve uses Claude: add an Anthropic API key in Settings.");
  // No key is stored here either, so this sentence proves that the prompt is checked before the
  // key.
  EXPECT_EQ(run(app, "ai_improve_prompt", {{"promptText", "  "}, {"goal", "g"}}),
            "error: Write a prompt first.");
  EXPECT_EQ(fake.requests().size(), 0u);
}

}  // namespace
}  // namespace vespra
