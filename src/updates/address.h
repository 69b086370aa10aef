#pragma once
#include <expected>
#include <string_view>

#include "platform/http/url_parts.h"
#include "updates/update_error.h"

namespace vespra::updates {

// Which addresses the updater may fetch: https only, plus http on 127.0.0.1 where a test build
// points the updater at a fake.
struct AddressPolicy {
  bool loopback_http = false;
};

// The address as parsed, or not_https naming it.
std::expected<http::UrlParts, UpdateError> check_address(std::string_view url, AddressPolicy policy);

}  // namespace vespra::updates
