/*
 * Decides whether an address may be opened, from allow and deny lists of glob patterns taken out
 * of JSON rules. from_rules() extracts the patterns, allows() judges the address, and refusal()
 * turns the verdict into an error text or nothing.
 */
#include "plugins/opener/url_scope.h"

#include <fmt/format.h>

namespace vespra::plugins::opener {

namespace {

std::vector<std::string> url_patterns(const std::vector<Json>& entries) {
  std::vector<std::string> patterns;
  for (const auto& e : entries) {
    // Entries that are not objects with a text url are skipped, so they neither allow nor deny
    // anything.
    if (!e.is_object()) continue;
    auto url = e.find("url");
    if (url != e.end() && url->is_string()) patterns.push_back(url->get<std::string>());
  }
  return patterns;
}

bool any_match(const std::vector<std::string>& patterns, std::string_view url) {
  for (const auto& p : patterns)
    if (shell::glob_match(p, url)) return true;
  return false;
}

}  // namespace

UrlScope::UrlScope(std::vector<std::string> allow, std::vector<std::string> deny)
    : allow_(std::move(allow)), deny_(std::move(deny)) {}

UrlScope UrlScope::from_rules(const shell::ScopeRules& rules) {
  return UrlScope(url_patterns(rules.allow), url_patterns(rules.deny));
}

namespace {

// A control character (C0, DEL or C1) has no place in an address; "*" would let a line feed
// through to whatever opens the address.
bool has_control_character(std::string_view url) {
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // C1 controls take two bytes in UTF-8, C2 80 to C2 9F: C2 85 is caught here, while C2 A0
    // (no-break space) passes.
    if (c == 0xC2 && i + 1 < url.size() && static_cast<unsigned char>(url[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(url[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

}  // namespace

bool UrlScope::allows(std::string_view url) const {
  // A deny match wins over any allow match, and with no allow patterns every address is refused.
  return !has_control_character(url) && !any_match(deny_, url) && any_match(allow_, url);
}

std::optional<std::string> UrlScope::refusal(std::string_view url,
                                             std::optional<std::string_view> with) const {
  // A given with is refused whatever the url; no allow pattern can permit it.
  if (!with && allows(url)) return std::nullopt;
  return fmt::format("Not allowed to open url {}{}", url,
                     with ? fmt::format(" with {}", *with) : std::string());
}

}  // namespace vespra::plugins::opener
