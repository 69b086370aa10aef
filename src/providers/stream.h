#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "providers/connection.h"
#include "providers/line_buffer.h"
#include "providers/stream_outcome.h"

namespace vespra::providers {

// The answer text of one request may grow to this many bytes; past it reading stops.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{32} << 20;

// What has been read of one streamed answer so far.
struct StreamState {
  std::string provider_name;
  std::string text;
  std::optional<std::string> finish;  // the last finish reason seen, normalised
  std::optional<std::string> error;   // the first error; later ones never replace it
  std::optional<std::uint32_t> input_tokens;
  std::optional<std::uint32_t> output_tokens;
  bool done = false;  // the answer ended (or failed): stop reading
  ProviderKind kind = ProviderKind::claude;
};

StreamState make_stream_state(const ProviderConnection& connection);

// Reads one line of the body in the provider's format. Answers the line's text piece when it has a
// non-empty one (already appended to state.text). Lines it does not understand are skipped.
std::optional<std::string> parse_stream_event(StreamState& state, std::string_view line);

// When `event` is a provider error event, records "{} stopped with an error: {}", ends the stream
// and answers true.
bool stream_error_message(StreamState& state, const Json& event);

// "stop" for stop, end_turn, stop_sequence; "length" for length, max_tokens; else the lower case.
std::string normalize_finish_reason(std::string_view reason);

// Adds the values that are token counts (non-negative integers, each and the sum capped at the
// largest 32-bit value); none when no value is one. A null pointer stands for a missing member.
std::optional<std::uint32_t> sum_token_counts(std::initializer_list<const Json*> values);

// Closes the state: a stream that ended without an end signal, a finish reason or an error gets
// "The connection closed before {} finished".
StreamOutcome finish_stream_result(StreamState&& state);

// The reading loop's core: body pieces in, text pieces out to `on_text`, the state updated.
class StreamReader {
 public:
  explicit StreamReader(const ProviderConnection& connection) : state_(make_stream_state(connection)) {}

  // Feeds one piece of the body; answers true when reading should stop (the rest is not wanted).
  template <class OnText>
  bool feed(std::string_view piece, OnText&& on_text) {
    if (state_.done) return true;
    lines_.push(piece);
    while (auto line = lines_.next()) {
      if (auto text = parse_stream_event(state_, *line)) on_text(std::string_view(*text));
      if (state_.done) return true;
    }
    return check_overflow();
  }

  // The body ended: reads its last line when it did not end with a line feed.
  template <class OnText>
  void end(OnText&& on_text) {
    if (state_.done) return;
    if (auto line = lines_.take_rest()) {
      if (auto text = parse_stream_event(state_, *line)) on_text(std::string_view(*text));
    }
  }

  const StreamState& state() const { return state_; }
  StreamOutcome finish() && { return finish_stream_result(std::move(state_)); }

 private:
  bool check_overflow();

  StreamState state_;
  LineBuffer lines_;
};

}  // namespace vespra::providers
