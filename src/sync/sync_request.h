#pragma once
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "auth/auth_state.h"
#include "sync/wire_records.h"

// The two requests of sync to the API service: push and pull. Both take a token first, renew it
// once after a 401 and send once more, and turn every other outcome into the sentence the page
// shows or reads.
namespace vespra::sync {

// For the whole exchange, from connecting to the end of the answer.
inline constexpr std::chrono::milliseconds kSyncRequestLimit = std::chrono::seconds(120);

inline constexpr std::string_view kTooOften = "Syncing too often. Vespra will try again in a minute.";

// POST {api}/api/sync/push with the body as compact JSON: the service's answer, or the sentence.
asio::awaitable<std::expected<PushResponse, std::string>> post_sync_push(
    auth::AuthState& auth, const PushBody& body, std::chrono::milliseconds limit = kSyncRequestLimit);

// GET {api}/api/sync/pull?cursor={cursor}: one page, or the sentence.
asio::awaitable<std::expected<PullPage, std::string>> get_sync_pull(
    auth::AuthState& auth, std::int64_t cursor, std::chrono::milliseconds limit = kSyncRequestLimit);

}  // namespace vespra::sync
