#pragma once
// Share links on the API service: publish, list and turn off the user's links with the account's
// token, and fetch anyone's shared prompt without one.
#include <asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_state.h"
#include "platform/http/response.h"
#include "share/share_records.h"

namespace vespra::share {

inline constexpr std::string_view kNotAShareLink = "That isn't a share link.";

// None for a success (200 to 299); else the sentence: 401 signed out, 404, 410 and 429 their own,
// any other status the service's error_description or error text, else "Vespra server error (HTTP
// {})". Other statuses have their body read (a body that cannot be read counts as empty).
asio::awaitable<std::optional<std::string>> share_status_error(http::HttpResponse& response);

// POST /api/shares with the request as body, through send_authorized: the new link.
asio::awaitable<std::expected<ShareInfo, std::string>> create_share(auth::AuthState& auth,
                                                                    const ShareCreate& request);

// GET /api/shares through send_authorized: the user's links, in the service's order.
asio::awaitable<std::expected<std::vector<ShareInfo>, std::string>> list_shares(auth::AuthState& auth);

// DELETE /api/shares/{slug} through send_authorized. A slug that is not exactly 10 ASCII letters
// or digits fails with kNotAShareLink before any token is asked for.
asio::awaitable<std::expected<void, std::string>> revoke_share(auth::AuthState& auth, std::string_view slug);

// GET /api/public/shares/{slug}: one plain request, no token even when signed in, no renewal and no
// resend. The same slug rule first.
asio::awaitable<std::expected<PublicShare, std::string>> fetch_share(auth::AuthState& auth,
                                                                     std::string_view slug);

}  // namespace vespra::share
