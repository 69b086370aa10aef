/*
 * Carries out the push and pull calls and reduces every outcome to either a decoded value or one
 * sentence of text. Both build a request, hand it to sync_exchange, which judges status and body,
 * and then decode the text it returns. A caller that gets a value can therefore rely on a 2xx
 * answer that was read whole and decoded.
 */
#include "sync/sync_request.h"

#include <fmt/format.h>

#include "auth/service_errors.h"
#include "auth/tokens.h"

namespace vespra::sync {
namespace {

// The answer's body text on a 2xx, or the sentence of the outcome. The token lock is held only
// inside valid_access_token, never while the request is on the way.
asio::awaitable<std::expected<std::string, std::string>> sync_exchange(auth::AuthState& auth,
                                                                     auth::AuthorizedRequest request) {
  auto sent = co_await auth::send_authorized(auth, std::move(request));
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  http::HttpResponse& response = *sent;
  const int status = response.status();
  // This and the 429 case are decided by status alone, before the body is read.
  if (status == 401) co_return std::unexpected(auth::signed_out_error());
  if (status == 429) co_return std::unexpected(std::string(kTooOften));
  // Read for error statuses too, because such a body may hold a message worth returning. A read
  // failure is reported only on a 2xx.
  auto body = co_await response.read_body(auth::kBodyCap);
  if (status >= 200 && status <= 299) {
    if (!body) co_return std::unexpected(auth::network_error_message(body.error()));
    // A body stopped at the cap is refused outright instead of being decoded in part.
    if (body->cut)
      co_return std::unexpected(fmt::format("error reading the response body: it is larger than {} MiB",
                                            auth::kBodyCap / (1024 * 1024)));
    co_return std::move(body->bytes);
  }
  // An unreadable or cut error body counts as no text, so the status is not hidden behind a read
  // error. Without a message, a 503 ends as "Sync error (HTTP 503)".
  const std::string text = body && !body->cut ? std::move(body->bytes) : std::string();
  if (auto message = auth::oauth_error_message(text)) co_return std::unexpected(std::move(*message));
  co_return std::unexpected(fmt::format("Sync error (HTTP {})", status));
}

}  // namespace

asio::awaitable<std::expected<PushResponse, std::string>> post_sync_push(auth::AuthState& auth,
                                                                         const PushBody& body,
                                                                         std::chrono::milliseconds limit) {
  auth::AuthorizedRequest request;
  request.method = "POST";
  request.url = auth.urls.api + "/api/sync/push";
  request.json_body = write_push_body(body);
  request.total_limit = limit;
  auto answer = co_await sync_exchange(auth, std::move(request));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto read = read_push_response(*answer);
  // This error does not tell whether the service stored the records. The caller marks nothing in
  // that case, so the same records are sent again.
  if (!read) co_return std::unexpected(auth::undecodable_body(read.error()));
  co_return std::move(*read);
}

asio::awaitable<std::expected<PullPage, std::string>> get_sync_pull(auth::AuthState& auth, std::int64_t cursor,
                                                                    std::chrono::milliseconds limit) {
  auth::AuthorizedRequest request;
  request.url = fmt::format("{}/api/sync/pull?cursor={}", auth.urls.api, cursor);
  request.total_limit = limit;
  auto answer = co_await sync_exchange(auth, std::move(request));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto read = read_pull_page(*answer);
  if (!read) co_return std::unexpected(auth::undecodable_body(read.error()));
  co_return std::move(*read);
}

}  // namespace vespra::sync
