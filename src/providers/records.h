#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "providers/stream_outcome.h"

namespace vespra::providers {

// One model of a run, as the page sends it. Provider ids are not checked here.
struct ModelConfig {
  std::optional<std::string> key;  // the model's key within the run; the id serves when none
  std::string id;
  std::string name;
  std::string provider;
  std::optional<std::string> endpoint_id;
};

// Run parameters; each is unset when absent or null.
struct Params {
  std::optional<std::string> system;
  std::optional<double> temperature;
  std::optional<double> top_p;
  std::optional<std::uint32_t> max_tokens;
};

struct RunRequest {
  std::string run_id;
  std::string prompt_text;
  std::map<std::string, std::string> variables;
  std::vector<ModelConfig> models;
  Params params;
  std::optional<std::string> ollama_url;
  bool quiet = false;
};

struct ModelResult {
  std::string key;
  std::string model_id;
  std::string model_name;
  std::string provider;
  std::string output;
  std::uint32_t tokens_used = 0;
  std::optional<std::uint32_t> input_tokens;
  std::optional<std::uint32_t> output_tokens;
  std::uint64_t latency_ms = 0;
  std::optional<std::string> finish;
  std::optional<std::string> error;
};

struct ModelDelta {
  std::string run_id;
  std::string key;
  std::string text;
};

struct ModelResultEvent {
  std::string run_id;
  ModelResult result;
};

struct RunOutput {
  std::string filled_prompt;
  std::vector<ModelResult> results;
};

// Readers of what the page sends. They accept an object (keys in any order, unknown keys skipped)
// or an array of the values in declared order; the error is the reader's description, such as
// "missing field `run_id`" or "invalid type: null, expected struct Params".
std::expected<RunRequest, std::string> read_run_request(const Json& value);
std::expected<ModelConfig, std::string> read_model_config(const Json& value);
std::expected<Params, std::string> read_params(const Json& value);

// The records the core sends, with their keys in their fixed order; unset values are null.
OrderedJson to_json(const ModelResult& result);
OrderedJson to_json(const ModelDelta& delta);
OrderedJson to_json(const ModelResultEvent& event);
OrderedJson to_json(const RunOutput& output);

// The key a model's results and events carry: its key, else its id.
const std::string& result_key(const ModelConfig& model);

// The one place a ModelResult is made, whatever way the model ended.
ModelResult build_model_result(const ModelConfig& model, StreamOutcome outcome, std::uint64_t latency_ms);

}  // namespace vespra::providers
