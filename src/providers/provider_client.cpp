#include "providers/provider_client.h"

#include <chrono>

namespace vespra::providers {

http::HttpClient build_provider_client() {
  http::HttpClient client;
  client.connect_limit = std::chrono::seconds(10);
  return client;
}

http::HttpRequest chat_http_request(const ChatRequest& request) {
  return http::json_request(request.url, body_text(request), request.headers);
}

TransportError transport_error(const http::TransferError& error) {
  using In = http::TransferError::Kind;
  using Out = TransportError::Kind;
  switch (error.kind()) {
    case In::connect:
      return {Out::connect, error.cause()};
    case In::timeout:
      return {Out::timeout, error.cause()};
    case In::bad_header:
      // Provider headers carry nothing but the key and fixed texts.
      return {Out::other, "the API key holds characters that cannot be sent"};
    case In::other:
      break;
  }
  return {Out::other, error.cause()};
}

}  // namespace vespra::providers
