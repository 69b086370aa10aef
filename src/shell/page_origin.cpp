#include "shell/page_origin.h"

#include <glib.h>

#include <memory>
#include <string>

namespace vespra::shell {

bool is_embedded_page_uri(std::string_view uri) {
  std::string text(uri);
  std::unique_ptr<GUri, decltype(&g_uri_unref)> parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr),
                                                        &g_uri_unref);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed.get());
  const char* host = g_uri_get_host(parsed.get());
  return scheme && std::string_view(scheme) == "app" && host && std::string_view(host) == "localhost" &&
         g_uri_get_port(parsed.get()) == -1 && g_uri_get_userinfo(parsed.get()) == nullptr;
}

}  // namespace vespra::shell
