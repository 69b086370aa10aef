/*
 * Turns incoming JSON into the records of a run, and results and events back into JSON. Each
 * incoming record has a table of fields; read_record walks it and calls one small reader per
 * field, which fills the record or returns a sentence about the fault. Nested records take the
 * same path: the `models` and `params` rows of a run request call the public readers again, and
 * the first fault found at any depth becomes the whole answer. On the way out, the order of the
 * assignments is the order of the keys.
 */
#include "providers/records.h"

#include <functional>
#include <span>

#include <fmt/format.h>

#include "platform/json_reader.h"

namespace vespra::providers {
namespace {

using Error = std::optional<std::string>;  // a reader's description of the fault, none when fine

std::string invalid_type(const Json& v, std::string_view expected) {
  return json::type_mismatch(v, expected);
}

// The size is checked before the copy, so a text that is too long is refused without being
// duplicated. On a fault `out` is left as it was.
Error read_text(const Json& v, std::string& out, std::size_t max = json::kAnySize) {
  if (!v.is_string()) return invalid_type(v, "a string");
  if (auto fault = json::too_long(v, max)) return fault;
  out = v.get<std::string>();
  return {};
}

// Null leaves `out` unset, while an empty string is a set value. After a fault `out` may hold an
// empty string, which does no harm because read_record then drops the whole record.
Error read_opt_text(const Json& v, std::optional<std::string>& out, std::size_t max = json::kAnySize) {
  if (v.is_null()) return {};
  out.emplace();
  return read_text(v, *out, max);
}

// Identifiers are copied into every event and result of a run: they stay short.
Error read_id(const Json& v, std::string& out) {
  return read_text(v, out, json::kMaxIdentifier);
}
Error read_opt_id(const Json& v, std::optional<std::string>& out) {
  return read_opt_text(v, out, json::kMaxIdentifier);
}

Error read_bool(const Json& v, bool& out) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  out = v.get<bool>();
  return {};
}

// Whole numbers pass as well: 1 is read as 1.0.
Error read_opt_f64(const Json& v, std::optional<double>& out) {
  if (v.is_null()) return {};
  if (!v.is_number()) return invalid_type(v, "f64");
  out = v.get<double>();
  return {};
}

// An unsigned 32-bit integer: a fraction is a wrong type, a sign or a value past the range a wrong value.
Error read_opt_u32(const Json& v, std::optional<std::uint32_t>& out) {
  if (v.is_null()) return {};
  // Tested first because is_number_integer below is also true for unsigned values, and reading a
  // very large one as int64 would turn it negative. 4294967295 passes, 4294967296 is refused.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > UINT32_MAX) return fmt::format("invalid value: integer `{}`, expected u32", n);
    out = static_cast<std::uint32_t>(n);
    return {};
  }
  // A negative number such as -1 lands here and is named in the sentence. 1.0 is stored as a
  // float, so it matches neither branch and ends as a wrong type.
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n < 0 || n > UINT32_MAX) return fmt::format("invalid value: integer `{}`, expected u32", n);
    out = static_cast<std::uint32_t>(n);
    return {};
  }
  return invalid_type(v, "u32");
}

// Values are not converted: a number or null as a value refuses the whole map.
Error read_variables(const Json& v, std::map<std::string, std::string>& out) {
  if (!v.is_object()) return invalid_type(v, "a map");
  for (const auto& [name, value] : v.items()) {
    if (!value.is_string()) return invalid_type(value, "a string");
    out.emplace(name, value.get<std::string>());
  }
  return {};
}

// One row of a record's table. Its position counts as much as its name, because it is the index of
// the value when the record comes as an array: moving a row changes what such arrays mean.
template <class T>
struct Field {
  std::string_view name;
  // Speaks of absence only; whether null will do is up to `read`. `quiet` may be left out, for
  // example, but a null there is a type fault.
  bool required;
  std::function<Error(const Json&, T&)> read;
};

// Reads a record given as an object (any key order, unknown keys skipped) or as an array of its
// values in declared order. Type faults come first, then the first missing required field.
template <class T>
std::expected<T, std::string> read_record(const Json& value, std::string_view record,
                                          std::span<const Field<T>> fields) {
  // Value-initialised, so an optional field that is absent keeps its default, such as `quiet` =
  // false.
  T out{};
  if (value.is_array()) {
    if (value.size() > fields.size()) {
      return std::unexpected(
          fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    }
    // Runs over the table rather than the array, to notice values missing at the end. For a model,
    // [null, "m1"] fills `key` and `id`, then fails at i = 2 with "invalid length 2, expected
    // struct ModelConfig with 5 elements". Four values are enough, since `endpoint_id` is
    // optional.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= value.size()) {
        if (fields[i].required) {
          return std::unexpected(
              fmt::format("invalid length {}, expected {} with {} elements", i, record, fields.size()));
        }
        continue;
      }
      if (auto e = fields[i].read(value[i], out)) return std::unexpected(std::move(*e));
    }
    return out;
  }
  if (!value.is_object()) return std::unexpected(invalid_type(value, record));
  // Follows the table, not the input: of several type faults the first in declared order is
  // reported, however the object's keys are arranged.
  for (const auto& f : fields) {
    const auto it = value.find(f.name);
    if (it == value.end()) continue;
    if (auto e = f.read(*it, out)) return std::unexpected(std::move(*e));
  }
  // Needs its own pass. Given {"name": 5}, a single loop would report the missing `id` before it
  // reached the wrong type of `name`.
  for (const auto& f : fields) {
    if (f.required && !value.contains(f.name))
      return std::unexpected(fmt::format("missing field `{}`", f.name));
  }
  return out;
}

// The optional `key` comes first, so a model written as an array needs a null in that place when
// it has no key.
const Field<ModelConfig> kModelConfigFields[] = {
    {"key", false, [](const Json& v, ModelConfig& m) { return read_opt_id(v, m.key); }},
    {"id", true, [](const Json& v, ModelConfig& m) { return read_id(v, m.id); }},
    {"name", true, [](const Json& v, ModelConfig& m) { return read_id(v, m.name); }},
    {"provider", true, [](const Json& v, ModelConfig& m) { return read_id(v, m.provider); }},
    {"endpoint_id", false, [](const Json& v, ModelConfig& m) { return read_opt_id(v, m.endpoint_id); }},
};

const Field<Params> kParamsFields[] = {
    {"system", false, [](const Json& v, Params& p) { return read_opt_text(v, p.system); }},
    {"temperature", false, [](const Json& v, Params& p) { return read_opt_f64(v, p.temperature); }},
    {"top_p", false, [](const Json& v, Params& p) { return read_opt_f64(v, p.top_p); }},
    {"max_tokens", false, [](const Json& v, Params& p) { return read_opt_u32(v, p.max_tokens); }},
};

// The first bad entry refuses the whole list, and its sentence does not say which entry it was. An
// empty list is accepted.
Error read_models(const Json& v, std::vector<ModelConfig>& out) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  out.reserve(v.size());
  for (const auto& entry : v) {
    auto model = read_model_config(entry);
    if (!model) return std::move(model.error());
    out.push_back(std::move(*model));
  }
  return {};
}

// A null is refused by read_params; to run with no parameters set, the page leaves `params` out or
// sends an empty object.
Error read_params_field(const Json& v, Params& out) {
  auto params = read_params(v);
  if (!params) return std::move(params.error());
  out = std::move(*params);
  return {};
}

const Field<RunRequest> kRunRequestFields[] = {
    {"run_id", true, [](const Json& v, RunRequest& r) { return read_id(v, r.run_id); }},
    {"prompt_text", true, [](const Json& v, RunRequest& r) { return read_text(v, r.prompt_text); }},
    {"variables", true, [](const Json& v, RunRequest& r) { return read_variables(v, r.variables); }},
    {"models", true, [](const Json& v, RunRequest& r) { return read_models(v, r.models); }},
    {"params", false, [](const Json& v, RunRequest& r) { return read_params_field(v, r.params); }},
    {"ollama_url", false,
     [](const Json& v, RunRequest& r) { return read_opt_text(v, r.ollama_url, json::kMaxSecretText); }},
    {"quiet", false, [](const Json& v, RunRequest& r) { return read_bool(v, r.quiet); }},
};

// Writes into the caller's object, so the same fields can stand alone or follow a `run_id` on the
// same level. Every key is written on each call, which lets a reader rely on the full set.
void put_result(OrderedJson& out, const ModelResult& r) {
  out["key"] = r.key;
  out["model_id"] = r.model_id;
  out["model_name"] = r.model_name;
  out["provider"] = r.provider;
  out["output"] = r.output;
  out["tokens_used"] = r.tokens_used;
  out["input_tokens"] = r.input_tokens ? OrderedJson(*r.input_tokens) : OrderedJson(nullptr);
  out["output_tokens"] = r.output_tokens ? OrderedJson(*r.output_tokens) : OrderedJson(nullptr);
  out["latency_ms"] = r.latency_ms;
  out["finish"] = r.finish ? OrderedJson(*r.finish) : OrderedJson(nullptr);
  out["error"] = r.error ? OrderedJson(*r.error) : OrderedJson(nullptr);
}

}  // namespace

std::expected<ModelConfig, std::string> read_model_config(const Json& value) {
  return read_record<ModelConfig>(value, "struct ModelConfig", kModelConfigFields);
}

std::expected<Params, std::string> read_params(const Json& value) {
  return read_record<Params>(value, "struct Params", kParamsFields);
}

std::expected<RunRequest, std::string> read_run_request(const Json& value) {
  return read_record<RunRequest>(value, "struct RunRequest", kRunRequestFields);
}

OrderedJson to_json(const ModelResult& result) {
  OrderedJson out = OrderedJson::object();
  put_result(out, result);
  return out;
}

OrderedJson to_json(const ModelDelta& delta) {
  OrderedJson out = OrderedJson::object();
  out["run_id"] = delta.run_id;
  out["key"] = delta.key;
  out["text"] = delta.text;
  return out;
}

OrderedJson to_json(const ModelResultEvent& event) {
  OrderedJson out = OrderedJson::object();
  out["run_id"] = event.run_id;
  put_result(out, event.result);
  return out;
}

OrderedJson to_json(const RunOutput& output) {
  OrderedJson out = OrderedJson::object();
  out["filled_prompt"] = output.filled_prompt;
  OrderedJson results = OrderedJson::array();
  for (const auto& r : output.results) results.push_back(to_json(r));
  out["results"] = std::move(results);
  return out;
}

// The reference points into `model`, which must outlive it, so don't pass a temporary. A key that
// is present but empty still wins over the id.
const std::string& result_key(const ModelConfig& model) {
  return model.key ? *model.key : model.id;
}

ModelResult build_model_result(const ModelConfig& model, StreamOutcome outcome, std::uint64_t latency_ms) {
  ModelResult r;
  r.key = result_key(model);
  r.model_id = model.id;
  r.model_name = model.name;
  r.provider = model.provider;
  r.output = std::move(outcome.text);
  // Counts output only: 12 tokens in and 30 out give 30. An unreported count becomes 0 here, while
  // `output_tokens` keeps the difference between zero and unknown.
  r.tokens_used = outcome.output_tokens.value_or(0);
  r.input_tokens = outcome.input_tokens;
  r.output_tokens = outcome.output_tokens;
  r.latency_ms = latency_ms;
  r.finish = std::move(outcome.finish);
  r.error = std::move(outcome.error);
  return r;
}

}  // namespace vespra::providers
