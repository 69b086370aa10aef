#include "providers/template.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vespra::providers {

namespace {

// Walks `text` once, handing each stretch of plain text and each filled value to `put` in order.
// Where several placeholders begin at one opening (names may hold "}}", as in "{{a}}b}}"), the
// longest known one wins; checking lengths rather than every later "}}" keeps long templates linear.
template <class Put>
void walk_template(std::string_view text, const std::map<std::string, std::string>& variables, Put&& put) {
  std::unordered_map<std::string_view, const std::string*> by_name;
  std::vector<std::size_t> lengths;
  for (const auto& [name, value] : variables) {
    by_name.emplace(name, &value);
    lengths.push_back(name.size());
  }
  std::sort(lengths.begin(), lengths.end(), std::greater<>());
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());

  std::size_t copied = 0;  // text before this offset is already handed out
  std::size_t at = text.find("{{");
  while (at != std::string_view::npos) {
    const std::string_view after = text.substr(at + 2);
    const std::string* value = nullptr;
    std::size_t name_len = 0;
    for (const std::size_t len : lengths) {
      if (after.size() < len + 2 || after.compare(len, 2, "}}") != 0) continue;
      const auto it = by_name.find(after.substr(0, len));
      if (it != by_name.end()) {
        value = it->second;
        name_len = len;
        break;
      }
    }
    if (value == nullptr) {
      at = text.find("{{", at + 1);
      continue;
    }
    put(text.substr(copied, at - copied));
    put(std::string_view(*value));
    copied = at + 2 + name_len + 2;
    at = text.find("{{", copied);
  }
  put(text.substr(copied));
}

}  // namespace

std::size_t filled_size(std::string_view text, const std::map<std::string, std::string>& variables) {
  if (variables.empty()) return text.size();
  std::size_t size = 0;
  walk_template(text, variables, [&](std::string_view piece) { size += piece.size(); });
  return size;
}

std::string fill_template(std::string_view text, const std::map<std::string, std::string>& variables) {
  if (variables.empty()) return std::string(text);
  // One buffer of the final size: a thousand copies of a large value never regrow it.
  std::string out;
  out.reserve(filled_size(text, variables));
  walk_template(text, variables, [&](std::string_view piece) { out.append(piece); });
  return out;
}

std::vector<std::string> extract_prompt_variables(std::string_view t) {
  std::vector<std::string> names;
  std::unordered_set<std::string_view> seen;  // beside the list, so each name costs one lookup
  const std::size_t n = t.size();
  std::size_t i = 0;
  while (i + 1 < n) {
    if (t[i] != '{' || t[i + 1] != '{') {
      ++i;
      continue;
    }
    std::size_t j = i + 2;
    while (j < n && !(t[j] == '}' && j + 1 < n && t[j + 1] == '}')) ++j;
    const std::string_view name = t.substr(i + 2, j - (i + 2));
    if (!name.empty() && seen.insert(name).second) names.emplace_back(name);
    i = j + 2;
  }
  return names;
}

}  // namespace vespra::providers
