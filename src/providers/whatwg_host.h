#pragma once
#include <optional>
#include <string>
#include <string_view>

// Host parsing of the WHATWG URL Standard: IPv6 in brackets, opaque hosts of non-special URLs,
// and domains (percent-decoded, UTS #46 to ASCII, then IPv4 when the name ends in a number).
namespace vespra::whatwg {

// The serialised host ("example.com", "127.0.0.1", "[::1]", an opaque host, or "" for the empty
// opaque host), or nullopt when the standard calls the input a failure.
std::optional<std::string> parse_host(std::u32string_view input, bool is_opaque);

// Domain to ASCII with beStrict false, including the empty and forbidden-code-point checks.
std::optional<std::string> domain_to_ascii(std::u32string_view domain);

}  // namespace vespra::whatwg
