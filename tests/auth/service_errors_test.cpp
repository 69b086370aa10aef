/*
 * Checks the sentences a user sees when sign-in or the service fails, and how they are drawn from
 * HTTP statuses, OAuth error bodies and transfer errors. Each function is a plain mapping, so the
 * tests compare whole strings.
 */
#include "auth/service_errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vespra::auth {
namespace {

TEST(ServiceErrors, SignedOutSentenceIsFixed) {
  EXPECT_EQ(signed_out_error(), "You're signed out. Sign in again in Settings \xE2\x86\x92 Account.");
  // Counts bytes, not characters: the arrow takes three in UTF-8.
  EXPECT_EQ(signed_out_error().size(), 57u);
  EXPECT_EQ(sign_in_service_error(503), "Holvik sign-in service error (HTTP 503)");
}

// A description counts only if it is a string; null or 7 falls back to "error", which must be a
// string too. An empty description still wins, and spaces are kept. nullopt means that the body
// held no usable text, which sign-in turns into a sentence with the HTTP status.
TEST(ServiceErrors, OAuthErrorTextPrefersTheDescription) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"error":"invalid_grant","error_description":"Code expired"})", "Code expired"},
      {R"({"error":"invalid_grant"})", "invalid_grant"},
      {R"({"error":"invalid_grant","error_description":null})", "invalid_grant"},
      {R"({"error":"invalid_grant","error_description":7})", "invalid_grant"},
      {R"({"error_description":"  spaced  "})", "  spaced  "},
      {R"({"error_description":""})", ""},
      {R"({"error":{"code":1}})", std::nullopt},
      {R"({"message":"nope"})", std::nullopt},
      {R"(["invalid_grant"])", std::nullopt},
      {R"("invalid_grant")", std::nullopt},
      {"<html><body>502 Bad Gateway</body></html>", std::nullopt},
      {"", std::nullopt},
      // Repeated keys are no reason to lose the error: the last one counts.
      {R"({"error":"a","error":"b"})", "b"},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(oauth_error_message(body), expected) << body;
}

TEST(ServiceErrors, ConnectionFailuresAndTimeOutsAreOffline) {
  using Kind = http::TransferError::Kind;
  const std::string offline = "Can't reach Holvik. Check your connection and try again.";
  EXPECT_EQ(network_error_message(http::TransferError(Kind::connect, "Could not connect to server")),
            offline);
  EXPECT_EQ(network_error_message(http::TransferError(Kind::timeout, "Operation timed out")), offline);
  // Other failures keep the transfer's own text, while connection failures and time-outs drop it
  // for the one offline sentence.
  EXPECT_EQ(network_error_message(http::TransferError(Kind::other, "Empty reply from server")),
            "Empty reply from server");
}

}  // namespace
}  // namespace vespra::auth
