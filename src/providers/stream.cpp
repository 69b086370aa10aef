/*
 * Turns a provider's streamed answer into text pieces and a running state. StreamReader cuts the
 * body into lines for parse_stream_event, which removes the framing, parses the JSON, checks for
 * an error event and then picks the reader for the connection's kind. These readers share one
 * StreamState: they append text, replace the finish reason and token counts, and set done, after
 * which no further line is parsed. finish_stream_result must come last, because it moves the texts
 * out of the state.
 */
#include "providers/stream.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "platform/unicode.h"
#include "providers/errors.h"
#include "shell/json_text.h"

namespace vespra::providers {
namespace {

// Kept in 64 bits so that values are capped before they are narrowed: 5000000000 becomes
// 4294967295 instead of wrapping to 705032704.
constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

// A null or non-object input answers null, so lookups chain without checks in between. The result
// points into the event and must not outlive it; a member holding JSON null still gives a non-null
// pointer.
const Json* member(const Json* v, const char* key) {
  if (v == nullptr || !v->is_object()) return nullptr;
  const auto it = v->find(key);
  return it == v->end() ? nullptr : &*it;
}

template <class... Keys>
const Json* path(const Json* v, const char* key, Keys... rest) {
  const Json* m = member(v, key);
  if constexpr (sizeof...(rest) == 0) {
    return m;
  } else {
    return path(m, rest...);
  }
}

const std::string* string_at(const Json* v) {
  return v != nullptr && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

const Json* first_element(const Json* v) {
  return v != nullptr && v->is_array() && !v->empty() ? &v->front() : nullptr;
}

// Only a non-negative integer is a count; a fraction, a sign, a string or null is not.
std::optional<std::uint32_t> token_count(const Json* v) {
  if (v == nullptr) return std::nullopt;
  // Tested first because is_number_integer() is true for unsigned values too, and a count above
  // 2^63 - 1 would turn negative when read as int64.
  if (v->is_number_unsigned())
    return static_cast<std::uint32_t>(std::min(v->get<std::uint64_t>(), kMaxCount));
  if (v->is_number_integer()) {
    const auto n = v->get<std::int64_t>();
    if (n < 0) return std::nullopt;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(n), kMaxCount));
  }
  // An integer past 2^64 - 1 reaches us as a floating-point number; it is still a count.
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // The bound is 2^64. A whole number written as 5.0 is a float too but lies below it, so it is
    // no count, while 1e20 passes and is capped.
    if (d >= 18446744073709551616.0 && std::isfinite(d) && d == std::floor(d))
      return static_cast<std::uint32_t>(kMaxCount);
  }
  return std::nullopt;
}

void set_error(StreamState& state, std::string sentence) {
  if (!state.error) state.error = std::move(sentence);
}

// Events with a null or missing reason leave the earlier one in place.
void take_finish(StreamState& state, const Json* reason) {
  if (const auto* s = string_at(reason)) state.finish = normalize_finish_reason(*s);
}

// A later count replaces the earlier one and is not added to it; a value that is no count leaves
// the slot alone.
void take_count(std::optional<std::uint32_t>& slot, const Json* v) {
  if (auto n = token_count(v)) slot = n;
}

// The text piece of one line: appended to the answer unless that would pass the answer limit.
std::optional<std::string> take_text(StreamState& state, std::string piece) {
  if (piece.empty()) return std::nullopt;
  // Reaching the limit exactly is allowed. A piece that would pass it is dropped whole, and the
  // text gathered before stays in the state beside the error.
  if (state.text.size() + piece.size() > kMaxAnswerBytes) {
    set_error(state, fmt::format("{} sent an answer longer than 32 MiB", state.provider_name));
    state.done = true;
    return std::nullopt;
  }
  state.text.append(piece);
  return piece;
}

std::optional<std::string> text_of(StreamState& state, const Json* v) {
  const auto* s = string_at(v);
  return s == nullptr ? std::nullopt : take_text(state, *s);
}

std::optional<std::string> claude_event(StreamState& state, const Json& event) {
  const auto* type = string_at(member(&event, "type"));
  if (type == nullptr) return std::nullopt;
  if (*type == "message_start") {
    const Json* usage = path(&event, "message", "usage");
    // Cached input is counted apart from input_tokens, so the three are added: 10, 200 and 3000
    // give 3210.
    state.input_tokens =
        sum_token_counts({member(usage, "input_tokens"), member(usage, "cache_creation_input_tokens"),
                          member(usage, "cache_read_input_tokens")});
    take_count(state.output_tokens, member(usage, "output_tokens"));
  } else if (*type == "content_block_delta") {
    const Json* delta = member(&event, "delta");
    const auto* delta_type = string_at(member(delta, "type"));
    if (delta_type != nullptr && *delta_type == "text_delta") return text_of(state, member(delta, "text"));
  } else if (*type == "message_delta") {
    take_finish(state, path(&event, "delta", "stop_reason"));
    // Overrides the output count taken from message_start.
    take_count(state.output_tokens, path(&event, "usage", "output_tokens"));
  } else if (*type == "message_stop") {
    state.done = true;
  }
  return std::nullopt;
}

std::optional<std::string> openai_event(StreamState& state, const Json& event) {
  // Read before the choices, because the chunk that carries the usage can have an empty choices
  // array and would return early below.
  if (const Json* usage = member(&event, "usage"); usage != nullptr && usage->is_object()) {
    take_count(state.input_tokens, member(usage, "prompt_tokens"));
    take_count(state.output_tokens, member(usage, "completion_tokens"));
  }
  const Json* choice = first_element(member(&event, "choices"));
  if (choice == nullptr) return std::nullopt;
  // A finish reason does not set done here: the usage chunk may still follow, and "[DONE]" ends
  // the stream.
  take_finish(state, member(choice, "finish_reason"));
  return text_of(state, path(choice, "delta", "content"));
}

std::optional<std::string> gemini_event(StreamState& state, const Json& event) {
  if (const auto* reason = string_at(path(&event, "promptFeedback", "blockReason"))) {
    set_error(state, fmt::format("{} blocked the prompt ({})", state.provider_name, *reason));
    state.done = true;
    return std::nullopt;
  }
  if (const Json* usage = member(&event, "usageMetadata"); usage != nullptr && usage->is_object()) {
    take_count(state.input_tokens, member(usage, "promptTokenCount"));
    // Stored only when at least one of the two is a count, so an event without them keeps the
    // earlier sum. Thinking counts as output: 40 and 60 give 100.
    if (auto n =
            sum_token_counts({member(usage, "candidatesTokenCount"), member(usage, "thoughtsTokenCount")})) {
      state.output_tokens = n;
    }
  }
  const Json* candidate = first_element(member(&event, "candidates"));
  if (candidate == nullptr) return std::nullopt;
  take_finish(state, member(candidate, "finishReason"));
  const Json* parts = path(candidate, "content", "parts");
  if (parts == nullptr || !parts->is_array()) return std::nullopt;
  // The parts of one event are joined first, so they reach the caller as one piece and pass or
  // fail the answer limit together.
  std::string piece;
  for (const Json& part : *parts) {
    const Json* thought = member(&part, "thought");
    if (thought != nullptr && thought->is_boolean() && thought->get<bool>())
      continue;  // reasoning, not answer
    if (const auto* s = string_at(member(&part, "text"))) piece += *s;
  }
  return take_text(state, std::move(piece));
}

std::optional<std::string> ollama_event(StreamState& state, const Json& event) {
  const Json* done = member(&event, "done");
  if (done != nullptr && done->is_boolean() && done->get<bool>()) {
    const auto* reason = string_at(member(&event, "done_reason"));
    // A final line without a reason counts as a normal stop.
    state.finish = normalize_finish_reason(reason != nullptr ? std::string_view(*reason) : "stop");
    take_count(state.input_tokens, member(&event, "prompt_eval_count"));
    take_count(state.output_tokens, member(&event, "eval_count"));
    state.done = true;
  }
  // Read even after done is set above, since the final line may still carry text.
  return text_of(state, path(&event, "message", "content"));
}

}  // namespace

StreamState make_stream_state(const ProviderConnection& connection) {
  StreamState state;
  state.provider_name = connection.provider_name;
  state.kind = connection.kind;
  return state;
}

std::optional<std::string> parse_stream_event(StreamState& state, std::string_view line) {
  if (state.done) return std::nullopt;
  std::string_view payload = line;
  // Ollama sends bare JSON lines; the other kinds send server-sent events, where only "data:"
  // lines matter.
  if (state.kind != ProviderKind::ollama) {
    if (!payload.starts_with("data:")) return std::nullopt;  // event names, comments, blank lines
    payload.remove_prefix(5);
  }
  payload = unicode::trim(payload);
  if (payload.empty()) return std::nullopt;
  if (payload == "[DONE]") {
    state.done = true;
    return std::nullopt;
  }
  // The last argument turns exceptions off, so malformed JSON comes back as a discarded value.
  Json event = Json::parse(payload.begin(), payload.end(), nullptr, false);
  // An escaped lone surrogate makes the event invalid JSON; read it as U+FFFD, as raw invalid
  // text already is, rather than losing the whole delta.
  if (event.is_discarded() && payload.find("\\u") != std::string_view::npos)
    event = Json::parse(shell::replace_lone_surrogates(std::string(payload)), nullptr, false);
  if (event.is_discarded()) return std::nullopt;
  if (stream_error_message(state, event)) return std::nullopt;
  switch (state.kind) {
    case ProviderKind::claude:
      return claude_event(state, event);
    case ProviderKind::openai:
    case ProviderKind::custom:
      return openai_event(state, event);
    case ProviderKind::gemini:
      return gemini_event(state, event);
    case ProviderKind::ollama:
      return ollama_event(state, event);
  }
  return std::nullopt;
}

bool stream_error_message(StreamState& state, const Json& event) {
  if (!event.is_object()) return false;
  const Json* error = member(&event, "error");
  const auto* type = string_at(member(&event, "type"));
  // An "error" member that is null does not count, so ordinary events may carry one; the type
  // "error" suffices alone.
  const bool is_error = (error != nullptr && !error->is_null()) || (type != nullptr && *type == "error");
  if (!is_error) return false;
  std::string detail = provider_error_detail(event);
  if (detail.empty()) detail = "unknown error";
  set_error(state, fmt::format("{} stopped with an error: {}", state.provider_name, detail));
  state.done = true;
  return true;
}

std::string normalize_finish_reason(std::string_view reason) {
  std::string lower(reason);
  // Lowers ASCII letters only, so "MAX_TOKENS" becomes "length" and "SAFETY" becomes "safety".
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "stop" || lower == "end_turn" || lower == "stop_sequence") return "stop";
  if (lower == "length" || lower == "max_tokens") return "length";
  return lower;
}

std::optional<std::uint32_t> sum_token_counts(std::initializer_list<const Json*> values) {
  // Stays empty until a count is found, which keeps "no counts" distinct from a sum of 0.
  std::optional<std::uint32_t> sum;
  for (const Json* v : values) {
    if (auto n = token_count(v))
      sum = static_cast<std::uint32_t>(std::min(kMaxCount, std::uint64_t{sum.value_or(0)} + *n));
  }
  return sum;
}

StreamOutcome finish_stream_result(StreamState&& state) {
  // A finish reason alone is enough, as some streams simply close after it. Text received before a
  // broken connection is still returned with the error.
  if (!state.done && !state.finish && !state.error) {
    state.error = fmt::format("The connection closed before {} finished", state.provider_name);
  }
  return StreamOutcome{std::move(state.text), std::move(state.finish), std::move(state.error),
                       state.input_tokens, state.output_tokens};
}

// feed() calls this after parsing the complete lines, so their text is delivered before the error
// ends the stream.
bool StreamReader::check_overflow() {
  if (!lines_.overflowed()) return false;
  set_error(state_, fmt::format("{} sent a line longer than 8 MiB", state_.provider_name));
  state_.done = true;
  return true;
}

}  // namespace vespra::providers
