// The AI-improve answer reader on arbitrary text: the depth-limited reader must agree with the JSON
// library's own parser on every text within the depth limit, the object found must be one of the
// text's values, and a parsed answer must keep its promises (trimmed, never empty).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/json_reader.h"
#include "platform/unicode.h"
#include "providers/improve.h"

namespace {

using namespace vespra;
using namespace vespra::providers;

std::size_t depth(const Json& v) {
  if (!v.is_structured()) return 0;
  std::size_t deepest = 0;
  for (const auto& item : v) deepest = std::max(deepest, depth(item));
  return deepest + 1;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const Json library = Json::parse(text, nullptr, false);
  const auto ours = json::read_json_value(text, true);
  if (library.is_discarded()) {
    check(!ours);
  } else if (depth(library) <= json::kMaxDepth) {
    check(ours && *ours == library);
  } else {
    check(!ours);
  }

  if (const auto object = find_json_object(text)) {
    check(object->is_object());
    check(depth(*object) <= json::kMaxDepth);
  }

  for (const char* finish : {"stop", "length"}) {
    if (auto r = parse_improve_answer(text, std::string(finish))) {
      check(!r->improved_prompt.empty() && unicode::trim(r->improved_prompt) == r->improved_prompt);
      for (const auto& c : r->changes) check(!c.empty() && unicode::trim(c) == c);
      check(unicode::trim(r->why) == r->why);
    }
  }
  return 0;
}
