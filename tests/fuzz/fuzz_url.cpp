// libFuzzer target: the base-address check and the URL parser under it.
// Properties: no crash; an accepted address is the trimmed input less its trailing "/"s and
// parses as http(s) with a host and neither query nor fragment; a serialised special host
// parses back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/unicode.h"
#include "providers/url.h"
#include "providers/whatwg_url.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto facts = vespra::whatwg::parse_absolute_url(input);
  const auto checked = vespra::providers::validate_base_url(input);

  if (checked) {
    const std::string_view t = vespra::unicode::trim(input);
    check(t.starts_with(*checked) && !checked->ends_with('/'));
    check(t.substr(checked->size()).find_first_not_of('/') == std::string_view::npos);
    const auto again = vespra::whatwg::parse_absolute_url(t);
    check(again && (again->scheme == "http" || again->scheme == "https") && again->host &&
          !again->has_query && !again->has_fragment);
  }

  if (facts && facts->host && !facts->host->empty() && vespra::whatwg::is_special_scheme(facts->scheme) &&
      facts->scheme != "file") {
    const auto round = vespra::whatwg::parse_absolute_url(facts->scheme + "://" + *facts->host + "/");
    check(round && round->host == facts->host);
  }
  return 0;
}
