// libFuzzer target: the strict reader of stored custom-endpoint records.
// Properties: no crash; whatever it accepts is also plain JSON whose fields agree, and writing
// the record back reads as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/json.h"
#include "providers/custom_endpoint_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = vespra::providers::parse_custom_endpoint_record(text);
  if (!record) return 0;

  const auto dom = vespra::Json::parse(text, nullptr, false);
  if (dom.is_discarded() || !dom.is_object() || dom.at("name") != record->name ||
      dom.at("base_url") != record->base_url || dom.value("api_key", std::string()) != record->api_key)
    std::abort();

  const auto again = vespra::providers::parse_custom_endpoint_record(
      vespra::providers::write_custom_endpoint_record(*record));
  if (again != record) std::abort();
  return 0;
}
