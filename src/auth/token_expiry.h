#pragma once
#include <cstdint>
#include <string_view>

namespace vespra::auth {

// When an access token (a JSON Web Token) expires, in seconds since the Unix epoch: the `exp`
// claim of its payload when that is a JSON integer from 0 to 2^64-1. Any other token (no payload,
// bad base64url, not JSON, no such claim, a negative, fractional or written-out number) counts as
// expiring 300 seconds after `now`. The signature is not checked.
std::uint64_t token_expiry(std::string_view token, std::uint64_t now);

}  // namespace vespra::auth
