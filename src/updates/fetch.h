#pragma once
#include <asio/awaitable.hpp>
#include <expected>
#include <string>

#include "platform/http/client.h"
#include "updates/address.h"
#include "updates/update_error.h"

namespace vespra::updates {

// GETs `url` and follows up to five redirects itself (the HTTP layer follows none), each to an
// address the policy allows. Completes with the first answer that is no redirect, whatever its
// status. A transfer that fails comes back as `failure` with its cause; an address the policy
// refuses as not_https.
asio::awaitable<std::expected<http::HttpResponse, UpdateError>> get_following(const http::HttpClient& client,
                                                                              std::string url,
                                                                              AddressPolicy policy,
                                                                              UpdateError::Kind failure);

}  // namespace vespra::updates
