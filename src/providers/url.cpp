#include "providers/url.h"

#include <fmt/format.h>

#include "platform/unicode.h"
#include "providers/whatwg_url.h"

namespace vespra::providers {

std::expected<std::string, std::string> validate_base_url(std::string_view typed) {
  const std::string_view t = unicode::trim(typed);
  auto url = whatwg::parse_absolute_url(t);
  if (!url) return std::unexpected(fmt::format("\"{}\" is not a valid URL", t));
  if ((url->scheme != "http" && url->scheme != "https") || !url->host)
    return std::unexpected(fmt::format("\"{}\" must be an http:// or https:// URL", t));
  if (url->has_query || url->has_fragment)
    return std::unexpected(fmt::format("\"{}\" must not have a query or fragment", t));
  std::string_view out = t;
  while (!out.empty() && out.back() == '/') out.remove_suffix(1);
  return std::string(out);
}

}  // namespace vespra::providers
