#include "shell/gtk/page_scheme.h"

#include <libsoup/soup.h>

#include "shell/context.h"
#include "platform/handles.h"
#include "shell/page_assets.h"

namespace vespra::shell {

namespace {

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& ctx = *static_cast<const AppContext*>(data);
  PageResponse r;
  if (ctx.pages) {
    r = serve_page(*ctx.pages, webkit_uri_scheme_request_get_uri(request), ctx.csp);
  } else {
    r.status = 500;
    r.content_type = "text/plain";
    r.body = "the page files are missing from this build";
  }
  GBytesPtr bytes(g_bytes_new(r.body.data(), r.body.size()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(r.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), r.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const AppContext& app_context) {
  webkit_web_context_register_uri_scheme(context, "app", on_request, const_cast<AppContext*>(&app_context),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
}

}  // namespace vespra::shell
