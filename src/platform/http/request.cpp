/*
 * Builds requests from a URL alone, or POSTs whose body is JSON text taken as given or form fields
 * encoded here.
 */
#include "platform/http/request.h"

namespace vespra::http {
namespace {

// Encoding works on bytes, so é in UTF-8 (C3 A9) becomes %C3%A9 and a space becomes +. The
// unsigned cast keeps c >> 4 within 0 to 15, the range of kHex.
void append_form_text(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0f]);
    }
  }
}

HttpRequest post_with_type(std::string url, std::string_view type, std::string body, Headers headers) {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers.reserve(headers.size() + 1);
  // The caller's headers follow this one in their own order; a content-type among them stays a
  // second field, and find_header() would return this first one.
  r.headers.emplace_back("content-type", type);
  for (auto& h : headers) r.headers.push_back(std::move(h));
  r.body = std::move(body);
  return r;
}

}  // namespace

HttpRequest get_request(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

HttpRequest json_request(std::string url, std::string json_text, Headers headers) {
  return post_with_type(std::move(url), "application/json", std::move(json_text), std::move(headers));
}

HttpRequest form_request(std::string url, const std::vector<std::pair<std::string, std::string>>& fields,
                         Headers headers) {
  return post_with_type(std::move(url), "application/x-www-form-urlencoded", form_encode(fields),
                        std::move(headers));
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    // Each pair writes at least =, so an empty out means the first pair: (a, 1 2) and (b, nothing)
    // give a=1+2&b=.
    if (!out.empty()) out.push_back('&');
    append_form_text(out, name);
    out.push_back('=');
    append_form_text(out, value);
  }
  return out;
}

}  // namespace vespra::http
