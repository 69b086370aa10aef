#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "providers/connection.h"
#include "providers/records.h"

namespace vespra::providers {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One streaming chat request: POST `url` with the content type "application/json" set first, then
// `headers`, and `body` written compactly with sorted keys (body_text).
struct ChatRequest {
  std::string url;
  Headers headers;
  Json body;
};

// The provider's authentication and version headers, names in lower case. Also used for model lists.
Headers provider_headers(const ProviderConnection& connection);

// The message list of the OpenAI, custom and Ollama bodies: the system text when it counts, then
// the prompt.
Json build_chat_messages(std::string_view prompt, const Params& params);

// Fails only for a Gemini model id that cannot go into the URL: "\"{}\" is not a valid model id".
std::expected<ChatRequest, std::string> build_chat_request(const ProviderConnection& connection,
                                                           std::string_view model_id, std::string_view prompt,
                                                           const Params& params);

// The body as sent: compact, keys sorted, whole floats with their fraction ("1.0").
std::string body_text(const ChatRequest& request);

}  // namespace vespra::providers
