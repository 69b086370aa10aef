#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace vespra::plugins::deep_link {

// The name of the plugin's event for links that arrive while the application runs.
inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

// The event's payload: a JSON list of URL texts.
Json links_payload(std::span<const std::string> links);

// The URLs of a payload, or nothing when it is not a list of texts that each read as a URL.
std::optional<std::vector<std::string>> read_links_payload(const Json& payload);

}  // namespace vespra::plugins::deep_link
