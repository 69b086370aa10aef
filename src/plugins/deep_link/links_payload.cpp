/*
 * Converts links to and from the event's JSON list. Writing copies the texts unchanged, while
 * reading runs each through parse_url() and returns its serialized form. One bad item rejects the
 * whole list; an empty list yields an empty vector.
 */
#include "plugins/deep_link/links_payload.h"

#include "plugins/deep_link/url_text.h"

namespace vespra::plugins::deep_link {

Json links_payload(std::span<const std::string> links) {
  return Json(std::vector<std::string>(links.begin(), links.end()));
}

std::optional<std::vector<std::string>> read_links_payload(const Json& payload) {
  if (!payload.is_array()) return std::nullopt;
  std::vector<std::string> urls;
  urls.reserve(payload.size());
  for (const auto& item : payload) {
    if (!item.is_string()) return std::nullopt;
    auto url = parse_url(item.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    urls.push_back(std::move(url->text));
  }
  return urls;
}

}  // namespace vespra::plugins::deep_link
