/*
 * Reads minisign keys and signatures and checks data against them with libsodium. Both inputs are
 * base64 twice over: once around the whole file, then again on the lines inside it that carry
 * binary data. The parse functions check each decoded length before cutting the bytes into fixed
 * arrays, and verify() works on those arrays alone. It needs both of its checks to pass, one over
 * the data and one over the signature with its trusted comment.
 */
#include "updates/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace vespra::updates {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Decodes standard base64 with padding; `ignore` lists characters skipped between groups.
std::optional<std::string> decode_base64(std::string_view text, const char* ignore = nullptr) {
  // Four characters carry three bytes, and the extra 3 covers what the division rounds away. A key
  // line of 56 characters reserves 45 bytes and decodes to 42; the resize cuts off the rest.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // When given an end pointer, libsodium reports success even if it stopped at a character it
  // can't read, so end must also be compared with the end of the text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        ignore, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// The file's lines without their line ends; a final line end adds no empty line.
std::vector<std::string_view> lines_of(std::string_view file) {
  std::vector<std::string_view> lines;
  while (!file.empty()) {
    auto end = file.find('\n');
    std::string_view line = file.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    file.remove_prefix(end + 1);
  }
  return lines;
}

// Reads exactly N bytes without a check, so callers must have tested the length of the source
// first.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& to, std::string_view from) {
  std::copy_n(reinterpret_cast<const std::uint8_t*>(from.data()), N, to.begin());
}

constexpr const char* kWhitespace = " \t\r\n";

}  // namespace

std::optional<PublicKey> parse_public_key(std::string_view text) {
  // Whitespace is skipped only in this outer layer, so wrapped text or a final newline is
  // accepted; the lines inside are decoded strictly.
  auto file = decode_base64(text, kWhitespace);
  if (!file) return std::nullopt;
  auto lines = lines_of(*file);
  if (lines.size() < 2) return std::nullopt;
  auto line = decode_base64(lines[1]);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key.
  if (!line || line->size() != 42 || !line->starts_with("Ed")) return std::nullopt;
  PublicKey key;
  copy_into(key.key_id, std::string_view(*line).substr(2, 8));
  copy_into(key.key, std::string_view(*line).substr(10, 32));
  return key;
}

std::expected<Signature, UpdateError> parse_signature(std::string_view text) {
  const auto unreadable = std::unexpected(UpdateError{UpdateError::Kind::bad_signature});
  auto file = decode_base64(text, kWhitespace);
  if (!file) return unreadable;
  auto lines = lines_of(*file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return unreadable;
  auto line = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
  if (!line || line->size() != 74 || !global || global->size() != 64) return unreadable;
  Signature s;
  const std::string_view algorithm = std::string_view(*line).substr(0, 2);
  if (algorithm == "ED")
    s.hashed = true;
  else if (algorithm == "Ed")
    s.hashed = false;
  else
    return unreadable;
  copy_into(s.key_id, std::string_view(*line).substr(2, 8));
  copy_into(s.signature, std::string_view(*line).substr(10, 64));
  // Kept byte for byte after the prefix, because the global signature covers exactly this text.
  s.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_into(s.global_signature, *global);
  return s;
}

std::expected<void, UpdateError> verify(const PublicKey& key, const Signature& s, std::string_view data) {
  // Returns 1 when the library is already initialised, so only a negative result is a failure and
  // repeated calls are fine.
  if (sodium_init() < 0) return std::unexpected(UpdateError{UpdateError::Kind::bad_signature});
  // The id only gives a clearer error for a different key; the signature checks below decide.
  if (s.key_id != key.key_id) return std::unexpected(UpdateError{UpdateError::Kind::other_key});
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t length = data.size();
  unsigned char hash[crypto_generichash_BYTES_MAX];
  if (s.hashed) {
    crypto_generichash(hash, sizeof hash, bytes, length, nullptr, 0);
    bytes = hash;
    length = sizeof hash;
  }
  if (crypto_sign_verify_detached(s.signature.data(), bytes, length, key.key.data()) != 0)
    return std::unexpected(UpdateError{UpdateError::Kind::bad_signature});
  // The trusted comment is signed together with the signature, so it can't be swapped.
  std::string global(s.signature.begin(), s.signature.end());
  global += s.trusted_comment;
  if (crypto_sign_verify_detached(s.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                  key.key.data()) != 0)
    return std::unexpected(UpdateError{UpdateError::Kind::bad_signature});
  return {};
}

}  // namespace vespra::updates
