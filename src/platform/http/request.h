#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/headers.h"

namespace vespra::http {

// One request as the caller wants it on the wire: the headers are written in this order, after
// the Host line and libcurl's "Accept: */*" (left out when the caller gives its own Accept).
struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;  // sent with Content-Length when the method is not GET or HEAD
  // Replaces the client's overall limit for this request (the connect limit stays).
  std::optional<std::chrono::milliseconds> total_limit;
};

HttpRequest get_request(std::string url);

// A POST whose body is JSON text; "content-type: application/json" comes before `headers`.
HttpRequest json_request(std::string url, std::string json_text, Headers headers = {});

// A POST of an HTML form: the fields encoded as application/x-www-form-urlencoded, in order.
HttpRequest form_request(std::string url, const std::vector<std::pair<std::string, std::string>>& fields,
                         Headers headers = {});

// application/x-www-form-urlencoded text of the fields (UTF-8 bytes; blanks as "+").
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace vespra::http
