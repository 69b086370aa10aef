#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/acl.h"

namespace vespra::plugins::opener {

// Which URLs `open_url` may open: allowed and denied "url" glob patterns, matched against the
// whole URL as sent, case-sensitively, "*" standing for any run of characters ("/" included).
class UrlScope {
 public:
  UrlScope(std::vector<std::string> allow, std::vector<std::string> deny);

  // The patterns of a scope's {"url": pattern} entries; other entries are not URL rules.
  static UrlScope from_rules(const shell::ScopeRules& rules);

  bool allows(std::string_view url) const;

  // Nothing when the URL may open; otherwise the refusal sentence. A request that names a program
  // to open it with is always refused.
  std::optional<std::string> refusal(std::string_view url, std::optional<std::string_view> with) const;

 private:
  std::vector<std::string> allow_;
  std::vector<std::string> deny_;
};

}  // namespace vespra::plugins::opener
