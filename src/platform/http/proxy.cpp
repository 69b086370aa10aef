#include "platform/http/proxy.h"

#include <gio/gio.h>

#include "platform/handles.h"

namespace vespra::http {
namespace {

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string curl_proxy_from_gio(std::string_view uri) {
  struct Mapping {
    std::string_view gio;
    std::string_view curl;
  };
  // GIO's socks proxies resolve names at the proxy; socks5h and socks4a are libcurl's forms of that.
  static constexpr Mapping kSchemes[] = {
      {"http://", "http://"},       {"https://", "https://"},   {"socks5://", "socks5h://"},
      {"socks4a://", "socks4a://"}, {"socks4://", "socks4://"}, {"socks://", "socks5h://"},
  };
  for (const auto& m : kSchemes) {
    if (starts_with_ci(uri, m.gio)) return std::string(m.curl).append(uri.substr(m.gio.size()));
  }
  return {};
}

std::expected<std::string, std::string> lookup_proxy(const std::string& url) {
  GProxyResolver* resolver = g_proxy_resolver_get_default();  // not owned
  ErrorSlot slot;
  GStrvPtr proxies(g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, slot.out()));
  GErrorPtr error = slot.take();
  if (!proxies)
    return std::unexpected(error ? std::string(error->message) : std::string("proxy lookup failed"));
  // The list is in order of preference; take the first one libcurl can use.
  for (gchar** p = proxies.get(); *p != nullptr; ++p) {
    const std::string_view uri(*p);
    if (starts_with_ci(uri, "direct://")) return std::string();
    if (std::string mapped = curl_proxy_from_gio(uri); !mapped.empty()) return mapped;
  }
  return std::string();
}

}  // namespace vespra::http
