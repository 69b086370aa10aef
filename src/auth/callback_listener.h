#pragma once
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "providers/whatwg_url.h"

// The loopback HTTP listener behind the sign-in's redirect URI: one connection at a time, the
// request line only, a small page or a 404 for every request, until one brings the expected state
// with a code or an error.
namespace vespra::auth {

inline constexpr std::string_view kSignedInPage =
    "<!doctype html><meta charset=utf-8><title>Vespra</title><body style=\"font:16px system-ui,sans-serif;"
    "background:#0f1115;color:#e6e6e6;display:grid;place-items:center;height:100vh;margin:0\"><div "
    "style=\"text-align:center\"><h1 style=\"font-size:22px\">You're signed in to Vespra</h1><p "
    "style=\"color:#9aa0a6\">You can close this tab and go back to the app.</p></div>";
inline constexpr std::string_view kCancelledPage =
    "<!doctype html><meta charset=utf-8><title>Vespra</title><body style=\"font:16px system-ui,sans-serif;"
    "display:grid;place-items:center;height:100vh;margin:0\"><p>Sign-in was cancelled. You can close this "
    "tab.</p>";

// How long one connection may take to send its request line: each read, and all of them.
struct ReadLimits {
  std::chrono::steady_clock::duration per_read = std::chrono::seconds(5);
  std::chrono::steady_clock::duration per_connection = std::chrono::seconds(10);
};

// What one request is to the sign-in.
struct CallbackOutcome {
  enum class Kind { code, error, not_callback };
  Kind kind = Kind::not_callback;
  std::string text;  // the code, or the error's text
  bool operator==(const CallbackOutcome&) const = default;
};

// Classifies a request by its first line: a GET whose target, read as "http://127.0.0.1" followed
// by the target, has the path "/callback" and the expected `state`; then its `error` (described by
// `error_description` when present) or its non-empty `code`.
CallbackOutcome parse_callback_request(std::string_view request, std::string_view expected_state);

// The value of the first query pair whose name is `key`, both decoded as form data ("+" a space,
// "%XX" a byte, then UTF-8 with invalid sequences replaced); a pair without "=" has the empty value.
std::optional<std::string> query_value(const whatwg::UrlFacts& url, std::string_view key);

// Writes the head and the body, then shuts the sending side; write failures are ignored.
asio::awaitable<void> write_http_response(asio::ip::tcp::socket& connection, std::string_view status,
                                          std::string_view body);

// Serves the bound listener until a request carries the expected state with a code (the result)
// or an error ("Sign-in was cancelled ({})."); a failed accept ends it with the system's text.
// Other requests get a 404 and it waits on. Dropping it closes the connection it is serving.
asio::awaitable<std::expected<std::string, std::string>> serve_sign_in_callback(
    asio::ip::tcp::acceptor& listener, std::string expected_state, ReadLimits limits = {});

}  // namespace vespra::auth
