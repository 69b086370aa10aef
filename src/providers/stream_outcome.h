#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace vespra::providers {

// What reading one streamed answer yields for the model's result.
struct StreamOutcome {
  std::string text;
  std::optional<std::string> finish;  // normalised
  std::optional<std::string> error;   // the user-facing sentence
  std::optional<std::uint32_t> input_tokens;
  std::optional<std::uint32_t> output_tokens;
};

// An outcome that is its failure alone: nothing of the answer arrived.
inline StreamOutcome failed_outcome(std::string sentence) {
  StreamOutcome outcome;
  outcome.error = std::move(sentence);
  return outcome;
}

}  // namespace vespra::providers
