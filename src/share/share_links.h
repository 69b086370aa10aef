#pragma once
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace vespra {

// The event that tells the page a share link arrived from outside.
inline constexpr std::string_view kOpenShareEvent = "open-share";

// A share link opened from outside the page, waiting for the page to take it.
struct PendingShare {
  std::string slug;   // exactly 10 ASCII letters or digits
  bool fork = false;  // "vespra://fork/": fork into the library without asking

  bool operator==(const PendingShare&) const = default;
};

// {"slug": ..., "fork": ...}: the "open-share" payload and the answer of share_take_pending.
OrderedJson to_json(const PendingShare& share);  // {"slug", "fork"} in that order

// A share slug: exactly 10 bytes, each an ASCII letter or digit (no trimming).
bool is_share_slug(std::string_view slug);

// The https prefix of share pages: the compiled-in share page origin followed by "/p/".
std::string share_page_prefix();

// The share a link names, or nothing. The text is trimmed of white space, then must start,
// case-sensitively, with "vespra://p/", "vespra://fork/" or `page_prefix`; the slug runs to the
// first "/", "?" or "#" and must be exactly 10 ASCII letters or digits.
std::optional<PendingShare> parse_share_link(std::string_view text, std::string_view page_prefix);
std::optional<PendingShare> parse_share_link(std::string_view text);

// Holds at most one pending share; a newer link replaces one not yet taken.
class ShareState {
 public:
  void put(PendingShare share);
  std::optional<PendingShare> take();

 private:
  std::mutex mu_;
  std::optional<PendingShare> pending_;
};

// Moves the pending share out, leaving none.
std::optional<PendingShare> take_pending_share(ShareState& state);

// Stores the first share link among `links` (URL texts) as the pending share and returns it; with
// none, stores nothing and returns nothing. The caller then brings window "main" forward and emits
// kOpenShareEvent with the share, after this has released the lock.
std::optional<PendingShare> handle_share_links(ShareState& state, std::span<const std::string> links);
// The same over a forwarded argument list, program path included.
std::optional<PendingShare> handle_share_args(ShareState& state, std::span<const std::string> args);

}  // namespace vespra
