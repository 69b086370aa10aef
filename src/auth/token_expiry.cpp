#include "auth/token_expiry.h"

#include <optional>

#include "platform/base64url.h"
#include "platform/json_reader.h"

namespace vespra::auth {
namespace {

constexpr std::uint64_t kUnreadableLifetime = 300;

std::optional<std::uint64_t> read_exp(std::string_view token) {
  const auto first_dot = token.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  std::string_view payload = token.substr(first_dot + 1);
  payload = payload.substr(0, payload.find('.'));
  while (payload.ends_with('=')) payload.remove_suffix(1);
  const auto bytes = base64url::decode(payload);
  if (!bytes) return std::nullopt;
  const auto claims = json::read_value(*bytes);
  if (!claims || !claims->is_object()) return std::nullopt;
  const auto exp = claims->find("exp");
  if (exp == claims->end()) return std::nullopt;
  // Integers that fit are stored unsigned, or signed when written with a minus ("-0" is still 0);
  // fractions, exponent forms and larger numbers are floating point.
  if (exp->is_number_unsigned()) return exp->get<std::uint64_t>();
  if (exp->is_number_integer() && exp->get<std::int64_t>() == 0) return 0;
  return std::nullopt;
}

}  // namespace

std::uint64_t token_expiry(std::string_view token, std::uint64_t now) {
  return read_exp(token).value_or(now + kUnreadableLifetime);
}

}  // namespace vespra::auth
