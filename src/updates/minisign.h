#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "updates/update_error.h"

namespace vespra::updates {

using KeyId = std::array<std::uint8_t, 8>;

// A minisign public key: the key line of the key file holds "Ed", the key id and the Ed25519 key.
struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

// A minisign signature file: the signature line ("Ed" over the file itself, "ED" over its
// BLAKE2b-512 hash), the trusted comment and the global signature over both.
struct Signature {
  bool hashed = true;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// `text` is the base64 form of the whole key file. None when it isn't one.
std::optional<PublicKey> parse_public_key(std::string_view text);

// `text` is the base64 form of the whole signature file; bad_signature when it can't be read.
std::expected<Signature, UpdateError> parse_signature(std::string_view text);

// other_key when another key made the signature; bad_signature when either signature fails.
std::expected<void, UpdateError> verify(const PublicKey& key, const Signature& signature,
                                        std::string_view data);

}  // namespace vespra::updates
