/*
 * Answers the editor's request to improve a prompt. The command checks its arguments, resolves a
 * Claude connection with the keychain's help, builds the instruction and leaves the asking to
 * providers::improve_prompt. Every failure on the way returns as the sentence the page shows, and
 * the cheap checks come before the keychain and the network are touched.
 */
#include "lib/improve.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/keychain.h"
#include "platform/unicode.h"
#include "providers/catalogue.h"
#include "providers/improve_request.h"
#include "providers/provider_client.h"
#include "shell/app.h"

namespace vespra::improve {

using shell::ArgReader;
using shell::Reply;
namespace arg = shell::arg;

namespace {

// A goal of blanks counts as none and gets the default. Returns a copy, since the trimmed view
// points into `goal`.
std::string goal_or_default(std::string_view goal) {
  const std::string_view trimmed = unicode::trim(goal);
  return std::string(trimmed.empty() ? providers::kDefaultImproveGoal : trimmed);
}

}  // namespace

asio::awaitable<Reply> ai_improve_prompt(shell::App& app, const ArgReader& args) {
  auto read = args.read(arg::text("promptText"), arg::text("goal"));
  if (!read) co_return std::unexpected(read.error());
  auto& [prompt_text, goal] = *read;
  if (unicode::is_blank(prompt_text)) co_return std::unexpected("Write a prompt first.");

  std::string provider(providers::provider_id(providers::ProviderKind::claude));
  // Both stay empty, as the provider is always Claude here.
  std::optional<std::string> no_endpoint;
  std::optional<std::string> no_ollama;
  auto connection = co_await providers::resolve_provider(app.state<Keychain>(), std::move(provider),
                                                         std::move(no_endpoint), std::move(no_ollama));
  // Whatever stopped the resolution, the way out is the same: a usable Anthropic key.
  if (!connection) co_return std::unexpected("AI Improve uses Claude: add an Anthropic API key in Settings.");

  // The goal goes in trimmed, the prompt text exactly as written.
  std::string instruction = providers::improve_instruction(goal_or_default(goal), prompt_text);
  http::HttpClient client = providers::build_provider_client();
  auto result = co_await providers::improve_prompt(std::move(client), std::move(*connection), std::move(instruction));
  if (!result) co_return std::unexpected(std::move(result.error()));
  co_return providers::to_json(*result);
}

}  // namespace vespra::improve
