/*
 * Checks how the expiry time is read from an access token without verifying it. token_expiry
 * decodes the second dot-separated part as base64url JSON and takes its "exp"; where that fails,
 * the answer is a time shortly after the given clock. The tables build tokens from plain text and
 * compare the number.
 */
#include "auth/token_expiry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base64url.h"

namespace vespra::auth {
namespace {

constexpr std::uint64_t kNow = 1'800'000'000;
// What an unreadable expiry gives: five minutes after the time passed in.
constexpr std::uint64_t kFallback = kNow + 300;

std::string b64(std::string_view text) {
  return base64url::encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}
// The last part is fixed text and not a real signature, which the expiry does not depend on.
std::string jwt(std::string_view payload) {
  return b64(R"({"alg":"none"})") + "." + b64(payload) + ".sig";
}

struct Case {
  std::string token;
  std::uint64_t expected;
};

// Only an integer literal from 0 to 2^64-1 counts. "1800003600.0" and "1.8e9" are whole numbers
// but not written as integers, so they fall back, while "-0" is read as 0. An "exp" of 0 is
// returned as it is and not taken for a missing one.
TEST(TokenExpiry, ReadsOnlyAnIntegerExpClaim) {
  const Case cases[] = {
      {jwt(R"({"exp":1800003600})"), 1'800'003'600},
      {jwt(R"({"sub":"a","exp":0})"), 0},
      {jwt(R"({"exp":-0})"), 0},
      {jwt(R"({"exp":18446744073709551615})"), UINT64_MAX},
      {jwt(R"({"exp":18446744073709551616})"), kFallback},  // above 2^64-1
      {jwt(R"({"exp":-1})"), kFallback},
      {jwt(R"({"exp":1800003600.0})"), kFallback},
      {jwt(R"({"exp":1.8e9})"), kFallback},
      {jwt(R"({"exp":"1800003600"})"), kFallback},
      {jwt(R"({"exp":null})"), kFallback},
      {jwt(R"({"sub":"no exp"})"), kFallback},
      {jwt(R"([1800003600])"), kFallback},
      {jwt(R"({"exp":1,"exp":2})"), kFallback},  // a repeated key makes the payload unreadable
      {jwt("not json"), kFallback},
      {b64(R"({"alg":"none"})"), kFallback},  // no second part
      {"", kFallback},
      {b64(R"({"alg":"none"})") + "." + b64(R"({"exp":42})"), 42},  // no signature part needed
  };
  for (const auto& c : cases) EXPECT_EQ(token_expiry(c.token, kNow), c.expected) << c.token;
}

// Trailing "=" signs are dropped however many there are, but one inside the text is an error, as
// are "+" and "/" from the ordinary base64 alphabet. In the spare-bits case the right last
// character is "0" (110100), whose two unused bits are zero; "x" (110001) sets one of them.
TEST(TokenExpiry, PayloadIsStrictBase64Url) {
  const std::string payload = b64(R"({"exp":77})");  // 15 bytes: no padding needed
  const std::string padded = b64(R"({"exp":777})");  // 16 bytes: "==" when padded
  const Case cases[] = {
      {"h." + padded, 777},
      {"h." + padded + "==", 777},  // trailing padding is removed first
      {"h." + padded + "=" + ".s", 777},
      {"h." + padded.substr(0, 4) + "=" + padded.substr(4), kFallback},  // padding inside
      {"h." + payload + "+", kFallback},                                 // length 1 mod 4
      {"h." + std::string(payload).replace(2, 1, "+"), kFallback},
      {"h." + std::string(payload).replace(2, 1, "/"), kFallback},
      {"h." + padded.substr(0, padded.size() - 1) + "x", kFallback},  // non-zero trailing bits
      {"h." + payload + "!", kFallback},
  };
  for (const auto& c : cases) EXPECT_EQ(token_expiry(c.token, kNow), c.expected) << c.token;
}

}  // namespace
}  // namespace vespra::auth
