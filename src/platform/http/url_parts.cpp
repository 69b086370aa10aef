/*
 * Parses URLs with libcurl's own parser and copies out the normalised text, the scheme and the
 * host. A fresh handle takes the URL, or a base and then a reference, and a failure at any step
 * gives none.
 */
#include "platform/http/url_parts.h"

#include "platform/handles.h"

namespace vespra::http {

namespace {

// Schemes libcurl cannot transfer are accepted too, so a result does not mean the URL can be
// fetched.
constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME;

std::optional<std::string> part(CURLU* h, CURLUPart which) {
  char* text = nullptr;
  if (curl().url_get(h, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  CurlTextPtr owned(text);
  return std::string(owned.get());
}

std::optional<UrlParts> parts_of(CURLU* h) {
  auto url = part(h, CURLUPART_URL);
  auto scheme = part(h, CURLUPART_SCHEME);
  auto host = part(h, CURLUPART_HOST);
  if (!url || !scheme || !host || host->empty()) return std::nullopt;
  return UrlParts{std::move(*url), std::move(*scheme), std::move(*host)};
}

bool set_url(CURLU* h, std::string_view text) {
  // The parser reads a C string: text with a NUL inside is no URL.
  if (text.find('\0') != std::string_view::npos) return false;
  return curl().url_set(h, CURLUPART_URL, std::string(text).c_str(), kFlags) == CURLUE_OK;
}

}  // namespace

std::optional<UrlParts> url_parts(std::string_view url) {
  if (!load_curl()) return std::nullopt;
  CurlUrlPtr h(curl().url());
  if (!h || !set_url(h.get(), url)) return std::nullopt;
  return parts_of(h.get());
}

std::optional<UrlParts> resolve_url(std::string_view base, std::string_view reference) {
  if (!load_curl()) return std::nullopt;
  CurlUrlPtr h(curl().url());
  // The base must be set first: libcurl resolves a relative reference against the URL the handle
  // already holds, so path /a/b and reference c give /a/c.
  if (!h || !set_url(h.get(), base) || !set_url(h.get(), reference)) return std::nullopt;
  return parts_of(h.get());
}

}  // namespace vespra::http
