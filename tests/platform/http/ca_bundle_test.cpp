#include "platform/http/ca_bundle.h"

#include <gtest/gtest.h>

#include <string>

namespace vespra::http {
namespace {

// The list compiled in is a whole PEM bundle: every certificate that begins also ends.
TEST(HttpCaBundle, CompiledInListIsWholePem) {
  const std::string_view pem = ca_bundle();
  if (pem.empty()) GTEST_SKIP() << "this build did not embed a CA bundle (cmake/CaBundle.cmake)";
  EXPECT_TRUE(pem.starts_with("-----BEGIN CERTIFICATE-----"));
  std::size_t begins = 0, ends = 0;
  for (auto at = pem.find("-----BEGIN CERTIFICATE-----"); at != pem.npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at + 1))
    ++begins;
  for (auto at = pem.find("-----END CERTIFICATE-----"); at != pem.npos;
       at = pem.find("-----END CERTIFICATE-----", at + 1))
    ++ends;
  EXPECT_GT(begins, 20u);
  EXPECT_EQ(begins, ends);
  EXPECT_EQ(pem.find('\0'), pem.npos);
}

}  // namespace
}  // namespace vespra::http
