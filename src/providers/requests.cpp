/*
 * Builds the address, headers and JSON body of a chat call in the shape each kind of provider
 * expects. build_chat_request takes the headers from provider_headers, then chooses by connection
 * kind a path under the base URL and one of the body builders. Every body asks for the system text
 * through counting_system, so a blank one is dropped alike for all kinds. Parameters that are
 * unset stay out of the body, except the token limit for Claude. Nothing is sent here.
 */
#include "providers/requests.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/unicode.h"

namespace vespra::providers {
namespace {

// Claude's API requires `max_tokens`, so a limit has to go out even when the run sets none.
constexpr std::uint32_t kClaudeDefaultMaxTokens = 8192;

// A system text counts when it has a character other than white space; it is then sent as given.
const std::string* counting_system(const Params& params) {
  // Points into `params`, so the result is valid only as long as that record.
  if (params.system && !unicode::is_blank(*params.system)) return &*params.system;
  return nullptr;
}

Json text_part(std::string_view text) {
  return Json::array({Json{{"text", text}}});
}

// Gemini accepts "models/<id>" as well as the bare id; the id goes into the URL path, so only a
// plain id is let through.
std::expected<std::string_view, std::string> gemini_model_id(std::string_view given) {
  // "models/" is seven characters long: "models/abc" becomes "abc", and a bare "models/" becomes
  // empty and is refused below. The returned view still refers to the caller's text.
  std::string_view id = given;
  if (id.size() > 6 && id.starts_with("models/")) id.remove_prefix(7);
  auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == ':';
  };
  // A slash or question mark would change the path or start a query, so one character outside the
  // set refuses the id. The sentence quotes the id as given, prefix included.
  if (id.empty() || !std::all_of(id.begin(), id.end(), allowed)) {
    return std::unexpected(fmt::format("\"{}\" is not a valid model id", given));
  }
  return id;
}

// Claude takes the system text as a field of the body rather than as a message, which is why
// build_chat_messages is not used.
Json claude_body(std::string_view model, std::string_view prompt, const Params& p) {
  Json body = Json::object();
  body["model"] = model;
  body["max_tokens"] = p.max_tokens.value_or(kClaudeDefaultMaxTokens);
  body["stream"] = true;
  body["messages"] = Json::array({Json{{"role", "user"}, {"content", prompt}}});
  if (const auto* system = counting_system(p)) body["system"] = *system;
  if (p.temperature) body["temperature"] = *p.temperature;
  if (p.top_p) body["top_p"] = *p.top_p;
  return body;
}

// Serves both OpenAI and custom connections, whose bodies differ only in the name of the token
// limit; the caller passes that name.
Json openai_body(std::string_view model, std::string_view prompt, const Params& p,
                 const char* max_tokens_key) {
  Json body = Json::object();
  body["model"] = model;
  body["stream"] = true;
  // A streamed OpenAI answer reports its token counts only when asked to.
  body["stream_options"] = Json{{"include_usage", true}};
  body["messages"] = build_chat_messages(prompt, p);
  if (p.temperature) body["temperature"] = *p.temperature;
  if (p.top_p) body["top_p"] = *p.top_p;
  if (p.max_tokens) body[max_tokens_key] = *p.max_tokens;
  return body;
}

// Names neither the model nor streaming, as both are part of the URL for Gemini.
Json gemini_body(std::string_view prompt, const Params& p) {
  Json body = Json::object();
  body["contents"] = Json::array({Json{{"role", "user"}, {"parts", text_part(prompt)}}});
  if (const auto* system = counting_system(p))
    body["systemInstruction"] = Json{{"parts", text_part(*system)}};
  Json config = Json::object();
  if (p.temperature) config["temperature"] = *p.temperature;
  if (p.top_p) config["topP"] = *p.top_p;
  if (p.max_tokens) config["maxOutputTokens"] = *p.max_tokens;
  // Left out when no parameter is set, unlike Ollama's `options`, which goes out even when empty.
  if (!config.empty()) body["generationConfig"] = std::move(config);
  return body;
}

Json ollama_body(std::string_view model, std::string_view prompt, const Params& p) {
  Json body = Json::object();
  body["model"] = model;
  body["stream"] = true;
  body["messages"] = build_chat_messages(prompt, p);
  Json options = Json::object();
  if (p.temperature) options["temperature"] = *p.temperature;
  if (p.top_p) options["top_p"] = *p.top_p;
  if (p.max_tokens) options["num_predict"] = *p.max_tokens;
  body["options"] = std::move(options);
  return body;
}

}  // namespace

Headers provider_headers(const ProviderConnection& connection) {
  Headers headers;
  // An empty key counts as none; otherwise a header such as "Bearer " with nothing after it would
  // be sent.
  const bool has_key = connection.api_key && !connection.api_key->empty();
  switch (connection.kind) {
    case ProviderKind::claude:
      if (has_key) headers.emplace_back("x-api-key", *connection.api_key);
      headers.emplace_back("anthropic-version", "2023-06-01");
      break;
    case ProviderKind::gemini:
      if (has_key) headers.emplace_back("x-goog-api-key", *connection.api_key);
      break;
    case ProviderKind::openai:
    case ProviderKind::custom:
    case ProviderKind::ollama:
      if (has_key) headers.emplace_back("authorization", fmt::format("Bearer {}", *connection.api_key));
      break;
  }
  return headers;
}

Json build_chat_messages(std::string_view prompt, const Params& params) {
  Json messages = Json::array();
  if (const auto* system = counting_system(params)) {
    messages.push_back(Json{{"role", "system"}, {"content", *system}});
  }
  messages.push_back(Json{{"role", "user"}, {"content", prompt}});
  return messages;
}

std::expected<ChatRequest, std::string> build_chat_request(const ProviderConnection& connection,
                                                           std::string_view model_id, std::string_view prompt,
                                                           const Params& params) {
  ChatRequest request;
  request.headers = provider_headers(connection);
  // Used as it stands: a base ending in a slash would give a double slash in the URL.
  const std::string& base = connection.base_url;
  switch (connection.kind) {
    case ProviderKind::claude:
      request.url = fmt::format("{}/v1/messages", base);
      request.body = claude_body(model_id, prompt, params);
      break;
    case ProviderKind::openai:
      request.url = fmt::format("{}/v1/chat/completions", base);
      request.body = openai_body(model_id, prompt, params, "max_completion_tokens");
      break;
    case ProviderKind::custom:
      // No version segment is added for a custom connection, so its base has to contain one if the
      // server wants it.
      request.url = fmt::format("{}/chat/completions", base);
      request.body = openai_body(model_id, prompt, params, "max_tokens");
      break;
    case ProviderKind::gemini: {
      const auto id = gemini_model_id(model_id);
      if (!id) return std::unexpected(id.error());
      // `alt=sse` makes Gemini stream server-sent events instead of one JSON array.
      request.url = fmt::format("{}/v1beta/models/{}:streamGenerateContent?alt=sse", base, *id);
      request.body = gemini_body(prompt, params);
      break;
    }
    case ProviderKind::ollama:
      request.url = fmt::format("{}/api/chat", base);
      request.body = ollama_body(model_id, prompt, params);
      break;
  }
  return request;
}

std::string body_text(const ChatRequest& request) {
  return dump_json(request.body);
}

}  // namespace vespra::providers
