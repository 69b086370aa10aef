/*
 * Checks SHA-256 and SHA-384 against fixed hex digests, and the data folder's path against four
 * settings of XDG_DATA_HOME. The path test changes the process environment through a scope object
 * that puts the old values back, so later tests in the same process are not affected.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/paths.h"
#include "platform/sha.h"

namespace vespra {
namespace {

template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& d) {
  // High half first: the byte 0xba becomes "ba".
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : d) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(Sha, KnownDigests) {
  EXPECT_EQ(
      hex(sha384("abc")),
      "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
  EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(
      hex(sha384("")),
      "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b");
}

// Sets an environment variable for one scope.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    // Copied before the change below, because setenv may invalidate the pointer getenv gave. A
    // null value unsets the variable.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Not copied, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Paths, DataFolderFollowsXdgDataHome) {
  EnvVar home("HOME", "/home/someone");
  struct Case {
    const char* xdg;
    const char* expected;
  };
  // Empty and relative values must act like an unset one.
  const Case cases[] = {
      {"/data/xdg", "/data/xdg/com.holvik.vespra"},
      {nullptr, "/home/someone/.local/share/com.holvik.vespra"},
      {"", "/home/someone/.local/share/com.holvik.vespra"},
      {"relative/path", "/home/someone/.local/share/com.holvik.vespra"},  // invalid by the XDG rules
  };
  for (const auto& k : cases) {
    EnvVar xdg("XDG_DATA_HOME", k.xdg);
    auto dir = app_data_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(dir->string(), k.expected) << (k.xdg ? k.xdg : "unset");
  }
}

}  // namespace
}  // namespace vespra
