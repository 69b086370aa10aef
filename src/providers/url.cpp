#include "providers/url.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "platform/unicode.h"
#include "providers/whatwg_url.h"

namespace vespra::providers {

std::string without_user_info(std::string_view address) {
  // As the URL parser reads it: a special scheme ("http", "https", …) is followed by the authority
  // after any slashes, any other scheme only after "//". The authority runs to the first "/",
  // "\\", "?" or "#", and its user information ends at the last "@" in it.
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return std::string(address);
  std::string scheme(address.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t start = colon + 1;
  if (whatwg::is_special_scheme(scheme)) {
    while (start < address.size() && (address[start] == '/' || address[start] == '\\')) ++start;
  } else if (address.substr(start, 2) == "//") {
    start += 2;
  } else {
    return std::string(address);
  }
  const std::size_t end = std::min(address.find_first_of("/\\?#", start), address.size());
  const std::size_t at = address.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  std::string out(address.substr(0, start));
  out.append(address.substr(start + at + 1));
  return out;
}

std::expected<std::string, std::string> validate_base_url(std::string_view typed) {
  const std::string_view t = unicode::trim(typed);
  auto url = whatwg::parse_absolute_url(t);
  if (!url) return std::unexpected(fmt::format("\"{}\" is not a valid URL", without_user_info(t)));
  if ((url->scheme != "http" && url->scheme != "https") || !url->host)
    return std::unexpected(fmt::format("\"{}\" must be an http:// or https:// URL", without_user_info(t)));
  if (url->has_query || url->has_fragment)
    return std::unexpected(fmt::format("\"{}\" must not have a query or fragment", without_user_info(t)));
  std::string_view out = t;
  while (!out.empty() && out.back() == '/') out.remove_suffix(1);
  return std::string(out);
}

}  // namespace vespra::providers
