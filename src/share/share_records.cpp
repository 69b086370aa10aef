/*
 * Converts share-link records to and from JSON. The create request starts as an already parsed
 * value, while the service's answers start as raw body text; in both cases a shared reader calls a
 * fill function that pairs keys with record fields, and the caller gets a record or a description
 * of the fault. Writing goes through ordered objects, so the order of the assignments is the order
 * of the keys in the output.
 */
#include "share/share_records.h"

#include <limits>

#include <fmt/format.h>

#include "auth/service_errors.h"
#include "platform/json_reader.h"

namespace vespra::share {
namespace {

using Fault = std::optional<std::string>;

// A whole number that fits in 32 bits; a sign, a fraction or an exponent is refused.
Fault read_days(const Json& v, std::optional<std::uint32_t>& out) {
  // Null leaves `out` as it was, so the field stays none just as it does for an absent key.
  if (v.is_null()) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // The parser stores whole numbers without a sign as unsigned, so ordinary input lands here:
  // 4294967295 is taken, 4294967296 is refused with the number in the text.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > kMax) return fmt::format("invalid value: integer `{}`, expected u32", n);
    out = static_cast<std::uint32_t>(n);
    return std::nullopt;
  }
  // This test is also true for unsigned values, so it has to follow the one above. What is left is
  // stored as signed, such as -1, which is refused.
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n < 0) return fmt::format("invalid value: integer `{}`, expected u32", n);
    out = static_cast<std::uint32_t>(n);
    return std::nullopt;
  }
  // Numbers like 7.0 or 1e2 are parsed as floating point and end here, together with strings,
  // booleans and containers.
  return json::invalid_type(v, "u32");
}

// Only none becomes null; an empty text stays an empty JSON string.
OrderedJson text_or_null(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

void fill_share_info(json::ObjectReader& r, ShareInfo& s) {
  r.text("slug", s.slug);
  r.text("url", s.url);
  r.text("promptId", s.prompt_id);
  r.text("title", s.title);
  r.text("createdAt", s.created_at);
  r.text("updatedAt", s.updated_at);
  r.opt_text("expiresAt", s.expires_at);
}

void fill_public_share(json::ObjectReader& r, PublicShare& s) {
  r.text("slug", s.slug);
  r.text("title", s.title);
  r.text("description", s.description);
  r.text("content", s.content);
  // The `false` makes the key optional: without it `tags` keeps the empty list it was created
  // with. The create request passes `true` for the same key.
  r.field("tags", false, [&s](const Json& v) { return json::read_text_list(v, s.tags); });
  r.text("updatedAt", s.updated_at);
  r.opt_text("expiresAt", s.expires_at);
}

}  // namespace

std::expected<ShareCreate, std::string> read_share_create(const Json& request) {
  auto fill = [](json::ObjectReader& r, ShareCreate& c) {
    r.text("promptId", c.prompt_id);
    r.text("title", c.title);
    r.text("description", c.description);
    r.text("content", c.content);
    r.field("tags", true, [&c](const Json& v) { return json::read_text_list(v, c.tags); });
    r.field("expiresInDays", false, [&c](const Json& v) { return read_days(v, c.expires_in_days); });
  };
  return json::read_record_value<ShareCreate>(request, "struct ShareCreate", fill);
}

std::string share_create_body(const ShareCreate& request) {
  OrderedJson body = OrderedJson::object();
  body["promptId"] = request.prompt_id;
  body["title"] = request.title;
  body["description"] = request.description;
  body["content"] = request.content;
  body["tags"] = request.tags;
  // The test asks whether a value is present, not whether it is nonzero: 0 days is sent as 0 and
  // only none is sent as null. Both branches are wrapped because the conditional needs one common
  // type.
  body["expiresInDays"] =
      request.expires_in_days ? OrderedJson(*request.expires_in_days) : OrderedJson(nullptr);
  return dump_json(body);
}

std::expected<ShareInfo, std::string> read_share_info(std::string_view body) {
  return auth::read_service_record<ShareInfo>(body, "struct ShareInfo", fill_share_info);
}

std::expected<std::vector<ShareInfo>, std::string> read_share_list(std::string_view body) {
  // Uses the same fill function as the single record, so a key added there is read in both
  // answers.
  return auth::read_service_record_list<ShareInfo>(body, "struct ShareInfo", fill_share_info);
}

std::expected<PublicShare, std::string> read_public_share(std::string_view body) {
  return auth::read_service_record<PublicShare>(body, "struct PublicShare", fill_public_share);
}

OrderedJson to_json(const ShareInfo& share) {
  OrderedJson out = OrderedJson::object();
  out["slug"] = share.slug;
  out["url"] = share.url;
  out["promptId"] = share.prompt_id;
  out["title"] = share.title;
  out["createdAt"] = share.created_at;
  out["updatedAt"] = share.updated_at;
  out["expiresAt"] = text_or_null(share.expires_at);
  return out;
}

OrderedJson to_json(const std::vector<ShareInfo>& shares) {
  // Starting from an array makes an empty list come out as [] instead of null.
  OrderedJson out = OrderedJson::array();
  for (const auto& share : shares) out.push_back(to_json(share));
  return out;
}

OrderedJson to_json(const PublicShare& share) {
  OrderedJson out = OrderedJson::object();
  out["slug"] = share.slug;
  out["title"] = share.title;
  out["description"] = share.description;
  out["content"] = share.content;
  out["tags"] = share.tags;
  out["updatedAt"] = share.updated_at;
  out["expiresAt"] = text_or_null(share.expires_at);
  return out;
}

}  // namespace vespra::share
