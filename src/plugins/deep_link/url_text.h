#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vespra::plugins::deep_link {

// An absolute URL read from text, kept as its serialized form and its lower-case scheme.
struct ParsedUrl {
  std::string text;
  std::string scheme;
};

// Leading and trailing controls and spaces are dropped and tabs and line breaks removed, as URL
// parsers in browsers do; the rest must be an absolute URL. Its text form lower-cases the scheme,
// percent-encodes spaces, controls and bytes beyond ASCII, and keeps every escape as written.
// Nothing when the text is not a URL.
std::optional<ParsedUrl> parse_url(std::string_view text);

}  // namespace vespra::plugins::deep_link
