#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

// Blocking access to the desktop's Secret Service (libsecret). Every entry is one item in the
// default collection with the attributes service = "com.holvik.vespra" and account = the entry
// name, matched on those attributes alone, so an item another tool wrote with them is the same
// entry. These calls block; the Keychain runs them on a thread of its own.
namespace vespra::secret_store {

inline constexpr std::string_view kService = "com.holvik.vespra";

// The largest value write() passes to the store.
inline constexpr std::size_t kMaxValue = 8 * 1024 * 1024;

// The stored text; nullopt when there is no entry or it holds the empty text.
std::expected<std::optional<std::string>, std::string> read(std::string_view entry);

// Stores a non-empty value (replacing any earlier one); the empty value deletes the entry, and
// deleting an absent entry succeeds.
std::expected<void, std::string> write(std::string_view entry, std::string_view value);

}  // namespace vespra::secret_store
