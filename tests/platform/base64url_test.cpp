#include "platform/base64url.h"

#include <gtest/gtest.h>

#include <string>

namespace vespra::base64url {
namespace {

std::string enc(std::string_view text) {
  return encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(Base64Url, EncodesWithoutPaddingAndDecodesBack) {
  // RFC 4648 test vectors, unpadded; bytes that map to "-" and "_".
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "-_-_"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(enc(plain), encoded);
    EXPECT_EQ(decode(encoded), plain);
  }
}

TEST(Base64Url, DecodingRefusesWhatIsNotStrictBase64Url) {
  // Padding, a length of 1 mod 4, "+" and "/", a blank, and bits left over after the last byte.
  for (std::string_view bad : {"Zg==", "Zm9v=", "Z", "Zm9vY", "Zm+v", "Zm/v", "Zm9 v", "Zh"})
    EXPECT_EQ(decode(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace vespra::base64url
