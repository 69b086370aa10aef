#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vespra::http {

// An absolute URL as libcurl reads it: the whole text normalised, its scheme in lower case and
// its host.
struct UrlParts {
  std::string url;
  std::string scheme;
  std::string host;
};

// None when `url` isn't an absolute URL with a host.
std::optional<UrlParts> url_parts(std::string_view url);

// `reference` (a redirect's Location: absolute, or relative to `base`) as an absolute URL.
std::optional<UrlParts> resolve_url(std::string_view base, std::string_view reference);

}  // namespace vespra::http
