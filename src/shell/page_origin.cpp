/*
 * Parses the address with GLib and compares its parts; text that does not parse, or lacks a scheme
 * or host, gives false.
 */
#include "shell/page_origin.h"

#include <string>

#include "platform/handles.h"

namespace vespra::shell {

bool is_embedded_page_uri(std::string_view uri) {
  // g_uri_parse needs a terminated string, which a string_view does not promise.
  std::string text(uri);
  GUriPtr parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed.get());
  const char* host = g_uri_get_host(parsed.get());
  return scheme && std::string_view(scheme) == "app" && host && std::string_view(host) == "localhost" &&
         g_uri_get_port(parsed.get()) == -1 && g_uri_get_userinfo(parsed.get()) == nullptr;
}

}  // namespace vespra::shell
