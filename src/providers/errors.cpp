/*
 * Builds the sentences shown to the user when a provider call fails. For an HTTP error, a sentence
 * chosen by status is joined with whatever detail can be drawn from the answer's body: a known
 * JSON member first, otherwise the start of the body itself. Transport failures and passed time
 * limits get their own sentences from the connection's name, address and limits. ErrorBody gathers
 * the body's bytes up to a fixed cap.
 */
#include "providers/errors.h"

#include <vector>

#include <fmt/format.h>

#include "platform/unicode.h"
#include "platform/utf8.h"
#include "providers/url.h"

namespace vespra::providers {
namespace {

// Counted in characters, not bytes. It bounds only the raw-body fallback; a message found in a
// known member is returned whole.
constexpr std::size_t kDetailChars = 300;

// Specific codes come first, then the rest of 4xx: 422 gives "rejected the request (422)".
// Everything else, 500 as well as a stray 302, ends at "is having problems".
std::string status_sentence(std::string_view name, int status) {
  switch (status) {
    case 401:
    case 403:
      return fmt::format("{} rejected the API key ({}). Check it in Settings", name, status);
    case 404:
      return fmt::format("{}: model or endpoint not found (404)", name);
    case 408:
    case 504:
      return fmt::format("{} timed out ({})", name, status);
    case 413:
      return fmt::format("{}: the prompt is too large (413)", name);
    case 429:
      return fmt::format("{}: rate limit or quota reached (429)", name);
    default:
      break;
  }
  if (status >= 400 && status <= 499) return fmt::format("{} rejected the request ({})", name, status);
  return fmt::format("{} is having problems ({})", name, status);
}

// The first of error.message, error, message, detail that holds more than white space, trimmed.
std::optional<std::string> member_detail(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  // Null, a non-string and blank text all count as absent, so the search moves on to the next
  // candidate.
  auto usable = [](const Json* v) -> std::optional<std::string> {
    if (v == nullptr || !v->is_string()) return std::nullopt;
    const std::string_view t = unicode::trim(v->get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return std::string(t);
  };
  auto member = [](const Json& obj, const char* key) -> const Json* {
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
  };
  const Json* error = member(body, "error");
  const Json* error_message = error != nullptr && error->is_object() ? member(*error, "message") : nullptr;
  // {"error":{"message":" "},"detail":"no such model"} gives "no such model": error.message is
  // blank, error is an object and not a string, and message is missing.
  for (const Json* candidate : {error_message, error, member(body, "message"), member(body, "detail")}) {
    if (auto d = usable(candidate)) return d;
  }
  return std::nullopt;
}

// Adds the ellipsis only when something was dropped: 300 characters come back unchanged, 301
// become the first 300 plus the mark.
std::string cut(std::string_view text) {
  const std::string_view head = utf8::first_chars(text, kDetailChars);
  if (head.size() == text.size()) return std::string(text);
  return fmt::format("{}\u2026", head);
}

// Compact JSON text of `value`, as dump() writes it, but written without recursion (an event may
// nest millions of levels deep) and only until it is longer than `max_chars` characters.
std::string compact_prefix(const Json& value, std::size_t max_chars) {
  // One open object or array: the node, its next child, and whether a comma is still unneeded. The
  // nodes are borrowed from `value`, which must outlive the walk.
  struct Frame {
    const Json* node;
    Json::const_iterator it;
    bool first;
  };
  std::string out;
  std::size_t chars = 0;
  auto put = [&](std::string_view s) {
    out.append(s);
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so the two bytes of "é"
    // add one character.
    for (char c : s) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  };
  auto open = [&](const Json& v, std::vector<Frame>& stack) {
    if (v.is_object() || v.is_array()) {
      put(v.is_object() ? "{" : "[");
      stack.push_back({&v, v.cbegin(), true});
    } else {
      // Only scalars get here, so dump_json doesn't recurse. A long string is written whole, which
      // may carry the output well past the limit.
      put(dump_json(v));
    }
  };
  std::vector<Frame> stack;
  open(value, stack);
  // Running until the count exceeds the limit, not just reaches it, lets cut() see that text was
  // left out and add its ellipsis.
  while (!stack.empty() && chars <= max_chars) {
    Frame& top = stack.back();
    if (top.it == top.node->cend()) {
      put(top.node->is_object() ? "}" : "]");
      stack.pop_back();
      continue;
    }
    if (!top.first) put(",");
    top.first = false;
    // The parent's iterator moves on before the child is opened, so the walk resumes at the next
    // sibling once the child's frame is popped.
    const auto it = top.it++;
    if (top.node->is_object()) {
      put(dump_json(Json(it.key())));
      put(":");
    }
    open(it.value(), stack);  // may reallocate the stack: `top` is not used after this
  }
  return out;
}

}  // namespace

// For a body already parsed, such as an error event in a stream. Without a usable member, the
// detail is the start of its compact JSON.
std::string provider_error_detail(const Json& body) {
  if (auto d = member_detail(body)) return std::move(*d);
  return cut(compact_prefix(body, kDetailChars));
}

std::string provider_error_detail(std::string_view body) {
  const std::string text = utf8::decode_lossy(body);
  // With exceptions off, text that is not JSON yields a discarded value and falls through to the
  // plain-text path.
  const Json parsed = Json::parse(text, nullptr, false);
  if (!parsed.is_discarded()) {
    if (auto d = member_detail(parsed)) return std::move(*d);
  }
  const std::string_view trimmed = unicode::trim(text);
  // A leading "<" suggests an HTML or XML page, which would tell the user nothing; the status
  // sentence then stands alone.
  if (trimmed.empty() || trimmed.front() == '<') return {};
  return cut(trimmed);
}

// Joins the two parts with a colon, as in "OpenAI: rate limit or quota reached (429): slow down".
std::string http_status_message(std::string_view provider_name, int status, std::string_view body) {
  std::string sentence = status_sentence(provider_name, status);
  const std::string detail = provider_error_detail(body);
  if (detail.empty()) return sentence;
  return fmt::format("{}: {}", sentence, detail);
}

// Addresses go through without_user_info, so a name or password typed into the base address does
// not show up in the message.
std::string transport_error_message(const ProviderConnection& connection, const http::TransferError& error) {
  using Kind = http::TransferError::Kind;
  switch (error.kind()) {
    case Kind::connect:
      if (connection.kind == ProviderKind::ollama) {
        return fmt::format("Can't reach Ollama at {}. Is it running?",
                           without_user_info(connection.base_url));
      }
      return fmt::format("Can't connect to {} ({}): {}", connection.provider_name,
                         without_user_info(connection.base_url), error.cause());
    case Kind::timeout:
      return fmt::format("{} timed out", connection.provider_name);
    case Kind::bad_header:
      // Provider headers carry nothing but the key and fixed texts.
      return fmt::format("{} request failed: the API key holds characters that cannot be sent",
                         connection.provider_name);
    case Kind::other:
      break;
  }
  return fmt::format("{} request failed: {}", connection.provider_name, error.cause());
}

// Whole units, rounded down: 120000 ms reads "120 s", 1500 ms reads "1 s" and 250 ms reads "250
// ms".
std::string duration_text(std::chrono::nanoseconds limit) {
  using namespace std::chrono;
  if (limit >= seconds(1)) return fmt::format("{} s", duration_cast<seconds>(limit).count());
  return fmt::format("{} ms", duration_cast<milliseconds>(limit).count());
}

std::string first_answer_timeout_message(const ProviderConnection& connection) {
  return fmt::format("{} did not answer within {}", connection.provider_name,
                     duration_text(connection.first_answer_limit));
}

std::string read_timeout_message(const ProviderConnection& connection) {
  return fmt::format("{} stopped sending for {}", connection.provider_name,
                     duration_text(connection.read_limit));
}

// Returns true while there is room for more. A piece that crosses the cap is cut to fit, and once
// full, further pieces add nothing.
bool ErrorBody::add(std::string_view piece) {
  // bytes_ never grows past the cap, so this unsigned subtraction can't wrap.
  const std::size_t room = kMaxErrorBodyBytes - bytes_.size();
  bytes_.append(piece.substr(0, room));
  return bytes_.size() < kMaxErrorBodyBytes;
}

}  // namespace vespra::providers
