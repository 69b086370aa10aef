#pragma once
#include <string>

namespace vespra::shell {

// The page's JSON.stringify writes a lone UTF-16 surrogate (text cut inside an emoji) as a
// "\uD8xx" escape that a strict parser refuses. Replaces each such escape with "\uFFFD", the
// same replacement our own JSON writer makes, and leaves every other byte as it is.
std::string replace_lone_surrogates(const std::string& json_text);

}  // namespace vespra::shell
