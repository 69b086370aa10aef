#pragma once
#include <cstddef>
#include <span>
#include <vector>

namespace vespra::sync {

inline constexpr std::size_t kMaxTextRecords = 500;          // prompts or versions per request
inline constexpr std::size_t kMaxTextBytes = 6'000'000;      // their content, in UTF-8 bytes
inline constexpr std::size_t kMaxSentChars = 1'000'000;      // longest prompt or version sent
inline constexpr std::size_t kMaxListRecords = 1'000;        // folders, and tombstones, per request

// Records [begin, end) of one request.
struct Batch {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const Batch&) const = default;
};

// Cuts records of the given content sizes into requests, in order: a batch always takes its first
// record, then each next one while the batch stays within kMaxTextBytes and under kMaxTextRecords.
std::vector<Batch> text_batches(std::span<const std::size_t> content_bytes);

}  // namespace vespra::sync
