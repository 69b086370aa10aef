#include "providers/records.h"

#include <gtest/gtest.h>

namespace vespra::providers {
namespace {

Json parse(std::string_view text) {
  return Json::parse(text);
}

TEST(ReadRunRequest, MinimalRequestTakesDefaults) {
  auto r = read_run_request(parse(R"({"run_id":"r1","prompt_text":"Hi","variables":{},"models":[]})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->run_id, "r1");
  EXPECT_EQ(r->prompt_text, "Hi");
  EXPECT_TRUE(r->variables.empty());
  EXPECT_TRUE(r->models.empty());
  EXPECT_FALSE(r->params.system || r->params.temperature || r->params.top_p || r->params.max_tokens);
  EXPECT_FALSE(r->ollama_url);
  EXPECT_FALSE(r->quiet);
}

TEST(ReadRunRequest, FullRequestSkipsUnknownKeysAtEveryLevel) {
  auto r = read_run_request(parse(R"({
    "quiet": true, "extra": [1, 2], "ollama_url": "http://box:11434",
    "params": {"system": "Be brief", "temperature": 1, "top_p": 0.5, "max_tokens": 0, "seed": 3},
    "models": [
      {"id": "m1", "name": "One", "provider": "claude", "ui_color": "red"},
      {"key": "custom:e1:m2", "id": "m2", "name": "Two", "provider": "custom", "endpoint_id": "e1"},
      {"key": null, "id": "m3", "name": "Three", "provider": "nobody", "endpoint_id": null}
    ],
    "variables": {"name": "Ana", "empty": ""},
    "prompt_text": "Hello {{name}}", "run_id": ""})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->run_id, "");
  EXPECT_EQ(r->variables, (std::map<std::string, std::string>{{"name", "Ana"}, {"empty", ""}}));
  ASSERT_EQ(r->models.size(), 3u);
  EXPECT_FALSE(r->models[0].key);
  EXPECT_EQ(result_key(r->models[0]), "m1");
  EXPECT_EQ(result_key(r->models[1]), "custom:e1:m2");
  EXPECT_EQ(r->models[1].endpoint_id, "e1");
  EXPECT_EQ(result_key(r->models[2]), "m3");
  EXPECT_EQ(r->models[2].provider, "nobody");
  EXPECT_EQ(r->params.system, "Be brief");
  EXPECT_EQ(r->params.temperature, 1.0);
  EXPECT_EQ(r->params.top_p, 0.5);
  EXPECT_EQ(r->params.max_tokens, 0u);
  EXPECT_EQ(r->ollama_url, "http://box:11434");
  EXPECT_TRUE(r->quiet);
}

TEST(ReadRunRequest, ArrayFormInDeclaredOrder) {
  auto r = read_run_request(parse(R"(["r1", "t", {"a": "1"},
      [["k", "m", "M", "openai", null], {"id": "x", "name": "X", "provider": "gemini"}],
      [null, 0.2, null, 42], null, false])"));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->models.size(), 2u);
  EXPECT_EQ(r->models[0].key, "k");
  EXPECT_EQ(r->models[0].provider, "openai");
  EXPECT_EQ(r->models[1].id, "x");
  EXPECT_EQ(r->params.temperature, 0.2);
  EXPECT_EQ(r->params.max_tokens, 42u);
  EXPECT_FALSE(r->quiet);

  auto shortest = read_run_request(parse(R"(["r1", "t", {}, []])"));
  ASSERT_TRUE(shortest) << shortest.error();
}

TEST(ReadParams, LimitsOfMaxTokens) {
  EXPECT_EQ(read_params(parse(R"({"max_tokens":4294967295})"))->max_tokens, 4294967295u);
  EXPECT_EQ(read_params(parse(R"({"max_tokens":null,"temperature":null})"))->max_tokens, std::nullopt);
  EXPECT_EQ(read_params(parse(R"({"temperature":-3})"))->temperature, -3.0);
}

struct RefusedCase {
  const char* name;
  const char* json;
  const char* description;
};

class RefusedRequest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedRequest, NamesTheFault) {
  auto r = read_run_request(parse(GetParam().json));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), GetParam().description);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRequest,
    testing::Values(
        RefusedCase{"empty_object", "{}", "missing field `run_id`"},
        RefusedCase{"missing_prompt", R"({"run_id":"r","variables":{},"models":[]})",
                    "missing field `prompt_text`"},
        RefusedCase{"missing_models", R"({"run_id":"r","prompt_text":"t","variables":{}})",
                    "missing field `models`"},
        RefusedCase{"type_before_missing", R"({"run_id":5})", "invalid type: integer `5`, expected a string"},
        RefusedCase{"not_an_object", R"("x")", "invalid type: string \"x\", expected struct RunRequest"},
        RefusedCase{"null_request", "null", "invalid type: null, expected struct RunRequest"},
        RefusedCase{"variable_number", R"({"run_id":"r","prompt_text":"t","variables":{"a":5},"models":[]})",
                    "invalid type: integer `5`, expected a string"},
        RefusedCase{"variables_array", R"({"run_id":"r","prompt_text":"t","variables":[],"models":[]})",
                    "invalid type: sequence, expected a map"},
        RefusedCase{"models_object", R"({"run_id":"r","prompt_text":"t","variables":{},"models":{}})",
                    "invalid type: map, expected a sequence"},
        RefusedCase{"model_number", R"({"run_id":"r","prompt_text":"t","variables":{},"models":[5]})",
                    "invalid type: integer `5`, expected struct ModelConfig"},
        RefusedCase{
            "model_without_id",
            R"({"run_id":"r","prompt_text":"t","variables":{},"models":[{"name":"n","provider":"p"}]})",
            "missing field `id`"},
        RefusedCase{"model_key_number",
                    R"({"run_id":"r","prompt_text":"t","variables":{},
                        "models":[{"key":1,"id":"i","name":"n","provider":"p"}]})",
                    "invalid type: integer `1`, expected a string"},
        RefusedCase{"params_null",
                    R"({"run_id":"r","prompt_text":"t","variables":{},"models":[],"params":null})",
                    "invalid type: null, expected struct Params"},
        RefusedCase{"quiet_null",
                    R"({"run_id":"r","prompt_text":"t","variables":{},"models":[],"quiet":null})",
                    "invalid type: null, expected a boolean"},
        RefusedCase{"quiet_string",
                    R"({"run_id":"r","prompt_text":"t","variables":{},"models":[],"quiet":"yes"})",
                    "invalid type: string \"yes\", expected a boolean"},
        RefusedCase{
            "max_tokens_fraction",
            R"({"run_id":"r","prompt_text":"t","variables":{},"models":[],"params":{"max_tokens":1.5}})",
            "invalid type: floating point `1.5`, expected u32"},
        RefusedCase{
            "max_tokens_negative",
            R"({"run_id":"r","prompt_text":"t","variables":{},"models":[],"params":{"max_tokens":-1}})",
            "invalid value: integer `-1`, expected u32"},
        RefusedCase{"max_tokens_too_large",
                    R"({"run_id":"r","prompt_text":"t","variables":{},"models":[],
                        "params":{"max_tokens":4294967296}})",
                    "invalid value: integer `4294967296`, expected u32"},
        RefusedCase{
            "temperature_string",
            R"({"run_id":"r","prompt_text":"t","variables":{},"models":[],"params":{"temperature":"hot"}})",
            "invalid type: string \"hot\", expected f64"},
        RefusedCase{
            "params_array_too_long",
            R"({"run_id":"r","prompt_text":"t","variables":{},"models":[],"params":[null,null,null,null,1]})",
            "invalid length 5, expected fewer elements in array"},
        RefusedCase{"array_too_short", R"(["r","t",{}])",
                    "invalid length 3, expected struct RunRequest with 7 elements"},
        RefusedCase{"ollama_url_number",
                    R"({"run_id":"r","prompt_text":"t","variables":{},"models":[],"ollama_url":11434})",
                    "invalid type: integer `11434`, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

ModelResult sample_result() {
  ModelConfig model{std::nullopt, "gpt-x", "GPT X", "openai", std::nullopt};
  return build_model_result(model, StreamOutcome{"Hi \"there\"\n\xC3\xA9", "stop", std::nullopt, 12, 34},
                            1500);
}

TEST(WriteRecords, ModelResultKeysInOrder) {
  EXPECT_EQ(
      dump_json(to_json(sample_result())),
      R"({"key":"gpt-x","model_id":"gpt-x","model_name":"GPT X","provider":"openai",)"
      R"("output":"Hi \"there\"\n)"
      "\xC3\xA9"
      R"(","tokens_used":34,"input_tokens":12,"output_tokens":34,"latency_ms":1500,"finish":"stop","error":null})");
}

TEST(WriteRecords, NoUsageWritesZeroAndNulls) {
  ModelConfig model{"claude:c", "c", "C", "claude", std::nullopt};
  const auto r = build_model_result(model, StreamOutcome{"", std::nullopt, "Anthropic timed out", {}, {}}, 0);
  EXPECT_EQ(
      dump_json(to_json(r)),
      R"({"key":"claude:c","model_id":"c","model_name":"C","provider":"claude","output":"","tokens_used":0,)"
      R"("input_tokens":null,"output_tokens":null,"latency_ms":0,"finish":null,"error":"Anthropic timed out"})");
}

TEST(WriteRecords, ResultEventIsFlatWithRunIdFirst) {
  const auto result = sample_result();
  OrderedJson event = to_json(ModelResultEvent{"run-1", result});
  EXPECT_EQ(event.begin().key(), "run_id");
  EXPECT_EQ(event["run_id"], "run-1");
  event.erase("run_id");
  EXPECT_EQ(dump_json(event), dump_json(to_json(result)));
}

TEST(WriteRecords, DeltaAndRunOutput) {
  EXPECT_EQ(dump_json(to_json(ModelDelta{"r", "k", "a\tb"})), R"({"run_id":"r","key":"k","text":"a\tb"})");
  EXPECT_EQ(dump_json(to_json(RunOutput{"filled", {}})), R"({"filled_prompt":"filled","results":[]})");
  const std::string two = dump_json(to_json(RunOutput{"f", {sample_result(), sample_result()}}));
  EXPECT_EQ(two, R"({"filled_prompt":"f","results":[)" + dump_json(to_json(sample_result())) + "," +
                     dump_json(to_json(sample_result())) + "]}");
}

TEST(WriteRecords, LargestCountsArePlainIntegers) {
  ModelResult r;
  r.tokens_used = 4294967295u;
  r.latency_ms = 18446744073709551615ull;
  const std::string text = dump_json(to_json(r));
  EXPECT_NE(text.find(R"("tokens_used":4294967295,)"), std::string::npos);
  EXPECT_NE(text.find(R"("latency_ms":18446744073709551615,)"), std::string::npos);
}

}  // namespace
}  // namespace vespra::providers
