#include "shell/gtk/page_scheme.h"

#include <libsoup/soup.h>

#include <future>
#include <memory>

#include "shell/context.h"
#include "platform/handles.h"
#include "shell/page_assets.h"

namespace vespra::shell {

namespace {

// The page's answers, prepared on a thread of their own while the web process starts, so that the
// first request already finds every file decompressed and its headers made.
class PageServer {
 public:
  explicit PageServer(const AppContext& ctx) {
    if (!ctx.pages) return;
    // Without a thread to spare it is prepared at the first request instead.
    prepared_ = std::async(std::launch::async | std::launch::deferred, [&ctx] {
                  return std::make_shared<const PreparedPage>(*ctx.pages, ctx.csp);
                }).share();
  }

  std::shared_ptr<const PageResponse> serve(const char* uri) const {
    if (!prepared_.valid()) {
      return std::make_shared<const PageResponse>(
          PageResponse{500, "text/plain", {}, "the page files are missing from this build"});
    }
    return prepared_.get()->serve(uri);
  }

 private:
  std::shared_future<std::shared_ptr<const PreparedPage>> prepared_;
};

using SharedResponse = std::shared_ptr<const PageResponse>;

// The body goes to WebKit without a copy: the bytes keep the answer alive.
GBytesPtr body_bytes(const SharedResponse& r) {
  auto keep = std::make_unique<SharedResponse>(r);
  const std::string& body = (*keep)->body;
  return GBytesPtr(g_bytes_new_with_free_func(
      body.data(), body.size(), [](gpointer p) { std::unique_ptr<SharedResponse> owned(static_cast<SharedResponse*>(p)); },
      keep.release()));
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  SharedResponse r = static_cast<const PageServer*>(data)->serve(webkit_uri_scheme_request_get_uri(request));
  GBytesPtr bytes = body_bytes(r);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(r->body.size())));
  webkit_uri_scheme_response_set_status(response.get(), r->status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), r->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const AppContext& app_context) {
  // The web context owns the server from here on and ends it with the registration.
  auto server = std::make_unique<PageServer>(app_context);
  webkit_web_context_register_uri_scheme(context, "app", on_request, server.release(), [](gpointer p) {
    std::unique_ptr<PageServer> owned(static_cast<PageServer*>(p));
  });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
}

}  // namespace vespra::shell
