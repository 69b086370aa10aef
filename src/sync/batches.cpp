/*
 * Groups records greedily in one pass, without reordering: sizes of 4, 3 and 2 million bytes give
 * [0, 1) and [1, 3).
 */
#include "sync/batches.h"

namespace vespra::sync {

std::vector<Batch> text_batches(std::span<const std::size_t> content_bytes) {
  std::vector<Batch> out;
  std::size_t i = 0;
  while (i < content_bytes.size()) {
    // Taking the first record unconditionally guarantees progress, even when it alone exceeds
    // kMaxTextBytes.
    Batch batch{i, i + 1};
    std::size_t bytes = content_bytes[i];
    while (batch.end < content_bytes.size() && batch.end - batch.begin < kMaxTextRecords &&
           bytes + content_bytes[batch.end] <= kMaxTextBytes) {
      bytes += content_bytes[batch.end];
      ++batch.end;
    }
    out.push_back(batch);
    i = batch.end;
  }
  return out;
}

}  // namespace vespra::sync
