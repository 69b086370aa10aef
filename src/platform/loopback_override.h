#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vespra {

// "http://127.0.0.1:" and a port from 1 to 65535 written without a leading zero, nothing else.
bool is_loopback_base(std::string_view address);

// Test builds (VESPRA_TEST_HOOKS) only: the value of the environment variable `name` when it is a
// loopback base address, so a fake on this machine stands in for a compiled-in service. Always
// none in other builds, and for any other value.
std::optional<std::string> loopback_override(const char* name);

}  // namespace vespra
