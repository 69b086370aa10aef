#include "updates/address.h"

namespace vespra::updates {

std::expected<http::UrlParts, UpdateError> check_address(std::string_view url, AddressPolicy policy) {
  auto parts = http::url_parts(url);
  if (parts && (parts->scheme == "https" ||
                (policy.loopback_http && parts->scheme == "http" && parts->host == "127.0.0.1")))
    return std::move(*parts);
  return std::unexpected(UpdateError{UpdateError::Kind::not_https, std::string(url)});
}

}  // namespace vespra::updates
