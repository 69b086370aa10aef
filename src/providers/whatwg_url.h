#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The basic URL parser of the WHATWG URL Standard for an absolute URL (no base).
namespace vespra::whatwg {

struct UrlFacts {
  std::string scheme;                 // lower case
  std::optional<std::string> host;    // serialised; nullopt when the URL has no host
  std::optional<std::uint16_t> port;  // nullopt when absent or the scheme's default
  bool has_query = false;             // a query, even an empty one ("?" at the end)
  bool has_fragment = false;          // a fragment, even an empty one ("#" at the end)
  // Serialised as the standard writes them: the path with its dot segments resolved and the
  // percent-encoding the standard adds ("%" itself is left alone, so "%61" stays three bytes),
  // "/" between segments (or an opaque path as it stands); query and fragment without their "?"
  // and "#".
  std::string path;
  std::string query;
  std::string fragment;
};

// Parses `input` (UTF-8; ill-formed bytes count as U+FFFD). nullopt when the standard's parser
// returns failure.
std::optional<UrlFacts> parse_absolute_url(std::string_view input);

bool is_special_scheme(std::string_view scheme);

}  // namespace vespra::whatwg
