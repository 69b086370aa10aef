/*
 * Fills the caller's buffer through one OpenSSL call.
 */
#include "platform/random.h"

#include <openssl/rand.h>

#include <climits>

namespace vespra {

bool secure_random(std::span<std::uint8_t> out) {
  // RAND_bytes takes its length as an int.
  if (out.size() > INT_MAX) return false;
  return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

}  // namespace vespra
