#include "platform/sha.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace vespra {

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, const void* data, std::size_t size) {
  std::array<std::uint8_t, N> out{};
  unsigned int len = 0;
  // EVP_Digest only fails when the library cannot allocate; nothing sensible is left to do then.
  if (EVP_Digest(data, size, out.data(), &len, md, nullptr) != 1 || len != N)
    throw std::runtime_error("The hash could not be computed.");
  return out;
}

}  // namespace

Sha256 sha256(std::span<const std::uint8_t> bytes) {
  return digest<32>(EVP_sha256(), bytes.data(), bytes.size());
}
Sha256 sha256(std::string_view text) {
  return digest<32>(EVP_sha256(), text.data(), text.size());
}
Sha384 sha384(std::span<const std::uint8_t> bytes) {
  return digest<48>(EVP_sha384(), bytes.data(), bytes.size());
}
Sha384 sha384(std::string_view text) {
  return digest<48>(EVP_sha384(), text.data(), text.size());
}

}  // namespace vespra
