/*
 * Fetches an address in a loop, one request per turn, until an answer is no redirect. The starting
 * address and every redirect target pass check_address before they are requested, so a redirect
 * can't lead outside the policy. The client is used by reference across suspensions and must
 * outlive the coroutine.
 */
#include "updates/fetch.h"

#include "platform/http/curl_api.h"

namespace vespra::updates {

namespace {

constexpr int kMaxRedirects = 5;

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

asio::awaitable<std::expected<http::HttpResponse, UpdateError>> get_following(const http::HttpClient& client,
                                                                              std::string url,
                                                                              AddressPolicy policy,
                                                                              UpdateError::Kind failure) {
  // Without libcurl no address can be read: report that, not a refused address.
  if (const auto& library = http::load_curl(); !library)
    co_return std::unexpected(UpdateError{failure, library.error()});
  auto address = check_address(url, policy);
  if (!address) co_return std::unexpected(address.error());
  for (int redirects = 0;; ++redirects) {
    // Named first: g++ 12 destroys an aggregate made inside a co_await expression twice.
    auto request = http::get_request(address->url);
    auto response = co_await client.send(std::move(request));
    if (!response) co_return std::unexpected(UpdateError{failure, response.error().cause()});
    auto location = response->header("location");
    // A redirect status without a location header has nowhere to go, so it's returned as the final
    // answer.
    if (!is_redirect(response->status()) || !location) co_return std::move(*response);
    // The limit counts redirects followed, not requests: the sixth request may still succeed, but
    // a sixth redirect fails.
    if (redirects == kMaxRedirects) co_return std::unexpected(UpdateError{failure, "too many redirects"});
    auto next = http::resolve_url(address->url, *location);
    // A location that can't be resolved is checked as raw text, so a refusal names what the server
    // sent.
    address = check_address(next ? next->url : std::string(*location), policy);
    if (!address) co_return std::unexpected(address.error());
  }
}

}  // namespace vespra::updates
