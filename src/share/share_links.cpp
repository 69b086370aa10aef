/*
 * Recognises share links and keeps the latest one until the page asks for it. handle_share_args
 * and handle_share_links run each text through parse_share_link and put the first match into a
 * ShareState; take_pending_share later empties it. The mutex in ShareState guards the only data
 * shared between callers, and parsing happens outside the lock.
 */
#include "share/share_links.h"

#include <utility>

#include "build_config.h"
#include "platform/utf8.h"

namespace vespra {

namespace {

constexpr std::string_view kOpenPrefix = "vespra://p/";
constexpr std::string_view kForkPrefix = "vespra://fork/";
constexpr std::size_t kSlugLength = 10;

// Plain comparisons do not depend on the locale and are well defined for negative char values.
bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

OrderedJson to_json(const PendingShare& share) {
  OrderedJson j = OrderedJson::object();
  j["slug"] = share.slug;
  j["fork"] = share.fork;
  return j;
}

bool is_share_slug(std::string_view slug) {
  if (slug.size() != kSlugLength) return false;
  for (char c : slug)
    if (!is_ascii_alnum(c)) return false;
  return true;
}

std::string share_page_prefix() {
  std::string_view base = VESPRA_SHARE_PAGE_BASE;
  while (base.ends_with('/')) base.remove_suffix(1);
  // With its trailing slashes removed, the base gives the same prefix whether or not it was
  // configured with one.
  return std::string(base) + "/p/";
}

std::optional<PendingShare> parse_share_link(std::string_view text, std::string_view page_prefix) {
  // Arguments are bytes; trimming needs valid UTF-8, and a slug is ASCII either way.
  const std::string valid = utf8::decode_lossy(text);
  std::string_view link = utf8::trim(valid);

  bool fork = false;
  if (link.starts_with(kOpenPrefix)) {
    link.remove_prefix(kOpenPrefix.size());
  } else if (link.starts_with(kForkPrefix)) {
    link.remove_prefix(kForkPrefix.size());
    fork = true;
  } else if (!page_prefix.empty() && link.starts_with(page_prefix)) {
    // An empty prefix would match any text, which is why it is ruled out first.
    link.remove_prefix(page_prefix.size());
  } else {
    return std::nullopt;
  }

  const std::string_view slug = link.substr(0, link.find_first_of("/?#"));
  if (!is_share_slug(slug)) return std::nullopt;
  return PendingShare{std::string(slug), fork};
}

std::optional<PendingShare> parse_share_link(std::string_view text) {
  // Built on the first call and reused after that.
  static const std::string prefix = share_page_prefix();
  return parse_share_link(text, prefix);
}

void ShareState::put(PendingShare share) {
  std::lock_guard lock(mu_);
  pending_ = std::move(share);
}

std::optional<PendingShare> ShareState::take() {
  std::lock_guard lock(mu_);
  // Reading and clearing under one lock means that two callers cannot both get the same share.
  return std::exchange(pending_, std::nullopt);
}

std::optional<PendingShare> take_pending_share(ShareState& state) {
  return state.take();
}

std::optional<PendingShare> handle_share_links(ShareState& state, std::span<const std::string> links) {
  for (const auto& link : links) {
    if (auto share = parse_share_link(link)) {
      // Stores a copy, because the share is also returned; later links are not looked at.
      state.put(*share);
      return share;
    }
  }
  return std::nullopt;
}

std::optional<PendingShare> handle_share_args(ShareState& state, std::span<const std::string> args) {
  return handle_share_links(state, args);
}

}  // namespace vespra
