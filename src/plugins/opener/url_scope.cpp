#include "plugins/opener/url_scope.h"

#include <fmt/format.h>

namespace vespra::plugins::opener {

namespace {

std::vector<std::string> url_patterns(const std::vector<Json>& entries) {
  std::vector<std::string> patterns;
  for (const auto& e : entries) {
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

bool UrlScope::allows(std::string_view url) const {
  return !any_match(deny_, url) && any_match(allow_, url);
}

std::optional<std::string> UrlScope::refusal(std::string_view url,
                                             std::optional<std::string_view> with) const {
  if (!with && allows(url)) return std::nullopt;
  return fmt::format("Not allowed to open url {}{}", url,
                     with ? fmt::format(" with {}", *with) : std::string());
}

}  // namespace vespra::plugins::opener
