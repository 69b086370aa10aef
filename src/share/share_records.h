#pragma once
// The records of share links, between the page, the core and the API service. Keys are camelCase
// everywhere; timestamps pass through as the service wrote them.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace vespra::share {

// What the page asks to publish; also the body of the create request.
struct ShareCreate {
  std::string prompt_id;  // "promptId"
  std::string title;
  std::string description;
  std::string content;
  std::vector<std::string> tags;
  std::optional<std::uint32_t> expires_in_days;  // "expiresInDays"; none: never expires
  bool operator==(const ShareCreate&) const = default;
};

// One of the user's links as the service describes it.
struct ShareInfo {
  std::string slug;
  std::string url;
  std::string prompt_id;  // "promptId"
  std::string title;
  std::string created_at;                 // "createdAt"
  std::string updated_at;                 // "updatedAt"
  std::optional<std::string> expires_at;  // "expiresAt"; none: never expires
  bool operator==(const ShareInfo&) const = default;
};

// A shared prompt as anyone can fetch it.
struct PublicShare {
  std::string slug;
  std::string title;
  std::string description;
  std::string content;
  std::vector<std::string> tags;
  std::string updated_at;
  std::optional<std::string> expires_at;
  bool operator==(const PublicShare&) const = default;
};

// The page's `request`: the first five keys required with their types, `expiresInDays` absent,
// null or a whole number from 0 to 4,294,967,295 written without fraction or exponent; other keys
// are ignored. A fault comes back as its description ("missing field `tags`").
std::expected<ShareCreate, std::string> read_share_create(const Json& request);

// The create request's body: compact JSON with all six keys in order, `expiresInDays` null for
// none.
std::string share_create_body(const ShareCreate& request);

// Strict readers of the service's answers (one JSON value, no key twice, every key with its type;
// `expiresAt` absent or null is none, a missing `tags` an empty list; other keys ignored). A body
// that does not read gives the HTTP client's text naming the fault, never quoting the body.
std::expected<ShareInfo, std::string> read_share_info(std::string_view body);
std::expected<std::vector<ShareInfo>, std::string> read_share_list(std::string_view body);
std::expected<PublicShare, std::string> read_public_share(std::string_view body);

// Every key in the record's order; a missing `expiresAt` is null.
OrderedJson to_json(const ShareInfo& share);
OrderedJson to_json(const std::vector<ShareInfo>& shares);
OrderedJson to_json(const PublicShare& share);

}  // namespace vespra::share
