#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace vespra::providers {

// AI improve always asks this Anthropic model, with this token limit and nothing else set.
inline constexpr std::string_view kImproveModel = "claude-haiku-5-5";
inline constexpr std::uint32_t kImproveMaxTokens = 8192;
inline constexpr std::string_view kDefaultImproveGoal = "Make it clearer and more effective";
// A parse failure is asked once more; a provider error never.
inline constexpr int kImproveAttempts = 2;

// How far the search for the answer object goes: "{" tried per answer (nesting is bounded by the
// JSON reader's json::kMaxDepth).
inline constexpr std::size_t kMaxObjectStarts = 50;

// The command's answer; written with its keys in this order.
struct ImproveResult {
  std::string improved_prompt;       // trimmed, never empty
  std::vector<std::string> changes;  // each trimmed, none empty
  std::string why;                   // trimmed; empty when the model gave none
};

OrderedJson to_json(const ImproveResult& result);

// The one user message sent to the model: the goal (already trimmed or defaulted) and the prompt
// text exactly as the page sent it.
std::string improve_instruction(std::string_view goal, std::string_view prompt_text);

// The first JSON object in the answer: tries each "{" in turn (at most kMaxObjectStarts), so an
// object nested inside a broken one is still found.
std::optional<Json> find_json_object(std::string_view answer);

// The ImproveResult in the model's answer, or the sentence saying why there is none.
std::expected<ImproveResult, std::string> parse_improve_answer(std::string_view answer,
                                                               const std::optional<std::string>& finish);

}  // namespace vespra::providers
