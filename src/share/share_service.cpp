/*
 * Talks to the share endpoints of the API service and turns each outcome into a record or a
 * sentence for the user. A call builds its request, sends it, has the status checked, and only
 * then reads the body and passes it to the strict readers; the first fault ends the call. The
 * account's own links go through the authorized sender, while the public fetch uses the plain
 * client.
 */
#include "share/share_service.h"

#include <fmt/format.h>

#include "auth/service_errors.h"
#include "auth/tokens.h"
#include "platform/http/request.h"
#include "share/share_links.h"

namespace vespra::share {
namespace {

template <class T>
using Result = std::expected<T, std::string>;

// A failed send, a status that is not a success, or the answer's whole body.
asio::awaitable<Result<std::string>> successful_body(Result<http::HttpResponse> sent) {
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  // The status check comes before the read because it may consume the body itself, to find the
  // service's error text. On a success it leaves the body for the next line.
  if (auto refused = co_await share_status_error(*sent)) co_return std::unexpected(std::move(*refused));
  co_return co_await auth::read_whole_body(*sent);
}

// Plain joining: no slash is added, so `path` has to begin with one.
std::string api(const auth::AuthState& auth, std::string_view path) {
  return auth.urls.api + std::string(path);
}

}  // namespace

asio::awaitable<std::optional<std::string>> share_status_error(http::HttpResponse& response) {
  const int status = response.status();
  if (status >= 200 && status <= 299) co_return std::nullopt;
  switch (status) {
    case 401:
      co_return auth::signed_out_error();
    case 404:
      co_return "That link doesn't exist.";
    case 410:
      co_return "This link has expired or was turned off by its owner.";
    case 429:
      co_return "Too many requests. Wait a minute and try again.";
    default:
      break;
  }
  // Reached only for statuses without a fixed sentence. A 500 whose body holds no usable
  // description ends as "Vespra server error (HTTP 500)".
  auto body = co_await auth::read_whole_body(response);
  if (auto described = auth::oauth_error_message(body ? *body : std::string()))
    co_return std::move(*described);
  co_return fmt::format("Vespra server error (HTTP {})", status);
}

// The coroutine starts when it is awaited and holds references, so `auth` and `request` must still
// exist at that point, and `auth` until the send is over.
asio::awaitable<Result<ShareInfo>> create_share(auth::AuthState& auth, const ShareCreate& request) {
  auth::AuthorizedRequest post;
  post.method = "POST";
  post.url = api(auth, "/api/shares");
  post.json_body = share_create_body(request);
  auto body = co_await successful_body(co_await auth::send_authorized(auth, std::move(post)));
  if (!body) co_return std::unexpected(std::move(body.error()));
  // A body that does not read is an error even after a success status, so an error from here does
  // not prove that no link was made.
  co_return read_share_info(*body);
}

asio::awaitable<Result<std::vector<ShareInfo>>> list_shares(auth::AuthState& auth) {
  auth::AuthorizedRequest get;
  get.url = api(auth, "/api/shares");
  auto body = co_await successful_body(co_await auth::send_authorized(auth, std::move(get)));
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return read_share_list(*body);
}

asio::awaitable<Result<void>> revoke_share(auth::AuthState& auth, std::string_view slug) {
  // The slug is put into the path unescaped, so this check must come first: a `/` or `?` in it
  // would change which resource the request names.
  if (!is_share_slug(slug)) co_return std::unexpected(std::string(kNotAShareLink));
  auth::AuthorizedRequest del;
  del.method = "DELETE";
  del.url = api(auth, fmt::format("/api/shares/{}", slug));
  // The steps of successful_body are repeated here because that function would go on to read the
  // body, and turning off a link needs only the status.
  auto sent = co_await auth::send_authorized(auth, std::move(del));
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  if (auto refused = co_await share_status_error(*sent)) co_return std::unexpected(std::move(*refused));
  sent->close();  // the answer's body is not read
  co_return Result<void>();
}

asio::awaitable<Result<PublicShare>> fetch_share(auth::AuthState& auth, std::string_view slug) {
  if (!is_share_slug(slug)) co_return std::unexpected(std::string(kNotAShareLink));
  auto sent =
      co_await auth.client.send(http::get_request(api(auth, fmt::format("/api/public/shares/{}", slug))));
  // The plain client reports its own error type, which is worded here; send_authorized already
  // answers with text.
  if (!sent) co_return std::unexpected(auth::network_error_message(sent.error()));
  auto body = co_await successful_body(std::move(*sent));
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return read_public_share(*body);
}

}  // namespace vespra::share
