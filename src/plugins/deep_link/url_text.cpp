#include "plugins/deep_link/url_text.h"

#include <glib.h>

#include <fmt/format.h>

#include "platform/handles.h"

namespace vespra::plugins::deep_link {

namespace {

bool is_control_or_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text) {
  while (!text.empty() && is_control_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_control_or_space(text.back())) text.remove_suffix(1);
  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  // GUri stops at an embedded NUL; such text is no URL.
  if (cleaned.find('\0') != std::string::npos) return std::nullopt;

  // GUri only decides whether this is an absolute URL and reads its scheme: its own text form
  // decodes escapes ("%41" becomes "A") and, unless relaxed, refuses a stray "%", where a URL
  // keeps both as written.
  GUriPtr uri(g_uri_parse(
      cleaned.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS | G_URI_FLAGS_PARSE_RELAXED), nullptr));
  if (!uri) return std::nullopt;
  const char* scheme = g_uri_get_scheme(uri.get());
  if (!scheme) return std::nullopt;
  const std::size_t scheme_end = cleaned.find(':');
  if (scheme_end == std::string::npos) return std::nullopt;

  std::string serialized = scheme;
  for (char c : std::string_view(cleaned).substr(scheme_end)) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F)
      serialized += fmt::format("%{:02X}", b);
    else
      serialized += c;
  }
  return ParsedUrl{std::move(serialized), scheme};
}

}  // namespace vespra::plugins::deep_link
