#pragma once
#include <string_view>

namespace vespra::http {

// The PEM list of root authorities compiled into the program, the only ones TLS trusts. Empty in a
// build that did not embed it (cmake/CaBundle.cmake); libcurl's own default list applies then.
std::string_view ca_bundle();

}  // namespace vespra::http
