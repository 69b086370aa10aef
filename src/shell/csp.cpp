/*
 * Turns the configured content security policy into the one served with a page. The text is split
 * into a list of directives, sources are added to that list, and it is joined back into text.
 * Nothing is kept between calls, so each page gets its own hashes and nonces from the same
 * configured policy.
 */
#include "shell/csp.h"

#include <algorithm>

namespace vespra::shell {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Folds ASCII letters only, so unlike std::tolower the result does not depend on the locale.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Directive names and keywords such as 'self' are case-insensitive.
bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    // Whitespace at the end of the text leaves start at the end with no word, which this check
    // drops.
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// A browser obeys the first of repeated directives, so that is the one to extend.
CspDirective* find_directive(std::vector<CspDirective>& directives, std::string_view name) {
  auto it = std::find_if(directives.begin(), directives.end(),
                         [&](const CspDirective& d) { return same_text(d.name, name); });
  return it == directives.end() ? nullptr : &*it;
}

bool kept_as_written(std::string_view name) {
  return std::any_of(kCspKeptAsWritten.begin(), kCspKeptAsWritten.end(),
                     [&](std::string_view kept) { return same_text(kept, name); });
}

void add_source(CspDirective& directive, std::string_view source) {
  auto present = std::any_of(directive.sources.begin(), directive.sources.end(),
                             [&](const std::string& s) { return same_text(s, source); });
  if (!present) directive.sources.emplace_back(source);
}

}  // namespace

std::vector<CspDirective> parse_csp(std::string_view policy) {
  std::vector<CspDirective> directives;
  while (!policy.empty()) {
    // Without a further semicolon, end is npos: substr then takes all that is left, and policy
    // becomes empty, which ends the loop.
    auto end = policy.find(';');
    auto words = split_words(policy.substr(0, end));
    policy = end == std::string_view::npos ? std::string_view{} : policy.substr(end + 1);
    if (words.empty()) continue;
    // The first word is the name and the rest are sources: "img-src 'self' data:" gives img-src
    // with two. The words are known not to be empty here, so front() and begin() + 1 are valid.
    CspDirective d{std::move(words.front()), {}};
    d.sources.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
    directives.push_back(std::move(d));
  }
  return directives;
}

std::string render_csp(const std::vector<CspDirective>& directives) {
  std::string text;
  for (const auto& d : directives) {
    // The separator goes before each directive but the first, so the text does not end in one.
    if (!text.empty()) text += "; ";
    text += d.name;
    for (const auto& s : d.sources) {
      text += ' ';
      text += s;
    }
  }
  return text;
}

// For example, "img-src data:" with the nonce N and no hashes becomes "img-src data:; script-src
// 'self' 'nonce-N'".
std::string served_csp(std::string_view configured, std::span<const HashSource> hashes,
                       std::span<const std::string> nonces) {
  auto directives = parse_csp(configured);
  // Ensures that the lookup below finds a directive, so script is not null.
  if (!find_directive(directives, "script-src")) directives.push_back({"script-src", {}});

  // Not to be used after the nonces: adding a directive in the hash loop can reallocate the vector
  // and leave this pointer dangling. That loop looks its target up anew for each hash.
  auto* script = find_directive(directives, "script-src");
  if (!kept_as_written(script->name)) {
    add_source(*script, "'self'");
    for (const auto& nonce : nonces) add_source(*script, "'nonce-" + nonce + "'");
  }
  for (const auto& hash : hashes) {
    auto name = hash.kind == HashKind::script ? "script-src" : "style-src";
    // Drops the hash altogether; with style-src on the kept list, that means each style hash.
    if (kept_as_written(name)) continue;
    auto* target = find_directive(directives, name);
    if (!target) target = &directives.emplace_back(CspDirective{name, {}});
    add_source(*target, hash.source);
  }
  return render_csp(directives);
}

}  // namespace vespra::shell
