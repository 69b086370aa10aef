#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace vespra::http {

// The proxy for `url` from the desktop's settings and the environment (GIO's default proxy
// resolver), as CURLOPT_PROXY takes it: the empty text for a direct connection. Blocks (the
// resolver may read desktop settings or fetch a PAC file): never call it on a runtime worker.
// The error is the resolver's message.
std::expected<std::string, std::string> lookup_proxy(const std::string& url);

// One GIO proxy URI in libcurl's spelling; empty for "direct://" and for kinds libcurl lacks.
std::string curl_proxy_from_gio(std::string_view uri);

}  // namespace vespra::http
