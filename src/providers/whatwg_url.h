#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The basic URL parser of the WHATWG URL Standard for an absolute URL (no base), keeping the
// facts callers decide on rather than the whole record.
namespace vespra::whatwg {

struct UrlFacts {
  std::string scheme;                 // lower case
  std::optional<std::string> host;    // serialised; nullopt when the URL has no host
  std::optional<std::uint16_t> port;  // nullopt when absent or the scheme's default
  bool has_query = false;             // a query, even an empty one ("?" at the end)
  bool has_fragment = false;          // a fragment, even an empty one ("#" at the end)
};

// Parses `input` (UTF-8; ill-formed bytes count as U+FFFD). nullopt when the standard's parser
// returns failure.
std::optional<UrlFacts> parse_absolute_url(std::string_view input);

bool is_special_scheme(std::string_view scheme);

}  // namespace vespra::whatwg
