#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace vespra {

using Json = nlohmann::json;                 // sorted keys: provider bodies and general use
using OrderedJson = nlohmann::ordered_json;  // records whose key order is part of their form

// Compact text that never throws: invalid UTF-8 (a stream cut mid-character) becomes U+FFFD.
inline std::string dump_json(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }
inline std::string dump_json(const OrderedJson& j) {
  return j.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace vespra
