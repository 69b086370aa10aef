#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "providers/stream.h"

namespace vespra::providers::testing_support {

// What a reading loop gets out of a body fed in the given pieces.
struct StreamRun {
  StreamOutcome outcome;
  std::string emitted;  // every text piece handed out, in order
};

inline ProviderConnection test_connection(ProviderKind kind, std::string name) {
  return ProviderConnection{std::move(name),          "http://127.0.0.1:1",      std::nullopt,
                            std::chrono::seconds(60), std::chrono::seconds(120), kind};
}

inline StreamRun read_stream(ProviderKind kind, const std::string& name,
                             const std::vector<std::string_view>& pieces) {
  StreamReader reader(test_connection(kind, name));
  std::string emitted;
  auto on_text = [&](std::string_view t) { emitted += t; };
  bool stopped = false;
  for (auto piece : pieces) {
    if (reader.feed(piece, on_text)) {
      stopped = true;
      break;
    }
  }
  if (!stopped) reader.end(on_text);
  return {std::move(reader).finish(), std::move(emitted)};
}

// The body whole, in 1-byte pieces, and cut in two at every byte boundary.
inline std::vector<std::vector<std::string_view>> splits(std::string_view body) {
  std::vector<std::vector<std::string_view>> out;
  out.push_back({body});
  std::vector<std::string_view> bytes;
  for (std::size_t i = 0; i < body.size(); ++i) bytes.push_back(body.substr(i, 1));
  out.push_back(bytes);
  for (std::size_t cut = 1; cut < body.size(); ++cut) out.push_back({body.substr(0, cut), body.substr(cut)});
  return out;
}

// The same body with CRLF line ends, and with CRLF and LF alternating.
inline std::vector<std::string> line_end_variants(const std::string& body) {
  std::string crlf, mixed;
  bool alt = false;
  for (char c : body) {
    if (c == '\n') {
      crlf += "\r\n";
      mixed += alt ? "\r\n" : "\n";
      alt = !alt;
    } else {
      crlf += c;
      mixed += c;
    }
  }
  return {body, crlf, mixed};
}

}  // namespace vespra::providers::testing_support
