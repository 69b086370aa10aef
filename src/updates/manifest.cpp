/*
 * Turns the text of a release manifest into a Release, into nothing, or into an error. The version
 * is judged before the platform entry, so a manifest that offers nothing newer isn't faulted for
 * its platforms, url or signature. The address is checked against the policy here, while the
 * signature text is carried along undecoded.
 */
#include "updates/manifest.h"

#include <fmt/format.h>

#include "platform/json.h"

namespace vespra::updates {

namespace {

std::unexpected<UpdateError> unreadable(std::string detail) {
  return std::unexpected(UpdateError{UpdateError::Kind::manifest_unreadable, std::move(detail)});
}

// A missing member and one of another type, null included, both give none. A required member then
// fails the manifest, while notes or pub_date are simply left out.
std::optional<std::string> text_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::expected<std::optional<Release>, UpdateError> read_manifest(std::string_view body, const SemVer& running,
                                                                 std::string_view platform,
                                                                 AddressPolicy policy) {
  // The false turns exceptions off, so broken JSON comes back as a discarded value for the next
  // line to catch.
  Json manifest = Json::parse(body, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return unreadable("it isn't a JSON object");
  auto version_text = text_member(manifest, "version");
  if (!version_text) return unreadable("it has no \"version\" text");
  auto version = parse_semver(*version_text);
  if (!version) return unreadable(fmt::format("\"{}\" isn't a semantic version", *version_text));
  // An equal version isn't newer: with 1.2.0 running, 1.2.0, 1.2.0+b2 and 1.3.0-rc.1's older
  // sibling 1.2.0-rc.1 all give none.
  if (compare(*version, running) != std::strong_ordering::greater) return std::nullopt;

  auto platforms = manifest.find("platforms");
  if (platforms != manifest.end() && !platforms->is_object())
    return unreadable("\"platforms\" isn't an object");
  const Json* entry = nullptr;
  if (platforms != manifest.end()) {
    auto it = platforms->find(std::string(platform));
    // Points into manifest, so it is valid only while manifest lives.
    if (it != platforms->end()) entry = &*it;
  }
  if (!entry) return std::unexpected(UpdateError{UpdateError::Kind::no_platform, std::string(platform)});
  auto url = entry->is_object() ? text_member(*entry, "url") : std::nullopt;
  auto signature = entry->is_object() ? text_member(*entry, "signature") : std::nullopt;
  if (!url || !signature)
    return unreadable(fmt::format("the entry for {} needs a \"url\" and a \"signature\"", platform));
  if (auto address = check_address(*url, policy); !address) return std::unexpected(address.error());

  std::string shown = version_text->starts_with('v') ? version_text->substr(1) : *version_text;
  return Release{std::move(shown), text_member(manifest, "notes"), text_member(manifest, "pub_date"),
                 std::move(*url), std::move(*signature)};
}

}  // namespace vespra::updates
