/*
 * Collects the distinct double-brace names of a prompt in one forward scan.
 */
#include "lib/prompt_variables.h"

#include <algorithm>

namespace vespra {

std::vector<std::string> extract_prompt_variables(std::string_view t) {
  std::vector<std::string> names;
  const std::size_t n = t.size();
  std::size_t i = 0;
  while (i + 1 < n) {
    if (t[i] != '{' || t[i + 1] != '{') {
      ++i;
      continue;
    }
    std::size_t j = i + 2;
    std::string name;
    while (j < n && !(t[j] == '}' && j + 1 < n && t[j + 1] == '}')) name += t[j++];
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    // For "{{a}}b", j stops at 3 and the scan resumes at 5; unclosed, j equals n and the loop
    // ends.
    i = j + 2;
  }
  return names;
}

}  // namespace vespra
