#include "plugins/deep_link/url_text.h"

#include <glib.h>

#include <memory>

namespace vespra::plugins::deep_link {

namespace {

struct UriUnref {
  void operator()(GUri* u) const { g_uri_unref(u); }
};
struct GFree {
  void operator()(char* p) const { g_free(p); }
};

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

  std::unique_ptr<GUri, UriUnref> uri(
      g_uri_parse(cleaned.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr));
  if (!uri) return std::nullopt;
  std::unique_ptr<char, GFree> serialized(g_uri_to_string(uri.get()));
  const char* scheme = g_uri_get_scheme(uri.get());
  if (!serialized || !scheme) return std::nullopt;
  return ParsedUrl{serialized.get(), scheme};
}

}  // namespace vespra::plugins::deep_link
