// The stream reader on arbitrary bodies: the outcome must not depend on how the body is cut into
// pieces, the emitted text must be the answer text, and the answer must be valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8.h"
#include "providers/stream.h"

namespace {

using namespace vespra::providers;

// What one pass over a body gave: the finished outcome, and the text handed to the callback along
// the way.
struct Run {
  StreamOutcome outcome;
  std::string emitted;
};

// Feeds the body in pieces of the given size until feed reports a stop, and calls end only if it
// never did. piece must be at least 1, or the loop would not advance.
Run read(ProviderKind kind, std::string_view body, std::size_t piece) {
  StreamReader reader(ProviderConnection{"P", "http://127.0.0.1", std::nullopt, std::chrono::seconds(1),
                                         std::chrono::seconds(1), kind});
  std::string emitted;
  auto on_text = [&](std::string_view t) { emitted += t; };
  bool stopped = false;
  for (std::size_t at = 0; at < body.size() && !stopped; at += piece)
    stopped = reader.feed(body.substr(at, piece), on_text);
  if (!stopped) reader.end(on_text);
  return {std::move(reader).finish(), std::move(emitted)};
}

void check(bool ok) {
  // abort also works in builds without assertions, and libFuzzer reports it as a crash.
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto kind = static_cast<ProviderKind>(data[0] % 5);
  // The second byte picks a piece size from 1 to 17, small enough to cut inside lines and
  // characters.
  const std::size_t piece = 1 + data[1] % 17;
  const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);

  // One more than the size keeps the piece above 0 for an empty body and takes any other in a
  // single feed.
  const Run whole = read(kind, body, body.size() + 1);
  const Run cut = read(kind, body, piece);
  check(whole.emitted == whole.outcome.text && cut.emitted == cut.outcome.text);
  check(whole.outcome.text == cut.outcome.text);
  check(whole.outcome.finish == cut.outcome.finish && whole.outcome.error == cut.outcome.error);
  check(whole.outcome.input_tokens == cut.outcome.input_tokens);
  check(whole.outcome.output_tokens == cut.outcome.output_tokens);
  check(vespra::utf8::is_valid(whole.outcome.text));
  // Ending with neither a finish nor an error is accepted only if DONE occurs somewhere in the
  // body, or for claude.
  check(whole.outcome.finish || whole.outcome.error || body.find("DONE") != std::string_view::npos ||
        kind == ProviderKind::claude);
  return 0;
}
