#pragma once
#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace vespra {

// A failure whose what() is the sentence the user reads, thrown by the SQL plugin's calls; whoever
// calls them turns it into a value (the command boundary rejects with any std::exception left).
class Failure : public std::runtime_error {
 public:
  explicit Failure(std::string sentence) : std::runtime_error(std::move(sentence)) {}
  template <class... A>
  Failure(fmt::format_string<A...> f, A&&... a) : std::runtime_error(fmt::format(f, std::forward<A>(a)...)) {}
};

}  // namespace vespra
