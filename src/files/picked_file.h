#pragma once
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

namespace vespra::files {

// The largest file an import takes: 32 MiB, that size itself included.
inline constexpr std::size_t kMaxPickedBytes = 33'554'432;

// One picked file as the page receives it.
struct PickedFile {
  std::string name;     // the path's last component, U+FFFD for bytes that aren't UTF-8
  std::string content;  // UTF-8, without a leading byte-order mark
};

// Reads one file for an import. Never reads more than the limit and one byte, and never waits
// for a writer: a FIFO or device that delivers without end is cut off, one with no writer reads
// as empty. Fails with the sentence the user reads.
std::expected<PickedFile, std::string> read_picked_file(const std::string& path);

// The page's list: [{"name", "content"}, …] with the keys in that order.
std::string picked_files_json(const std::vector<PickedFile>& files);

}  // namespace vespra::files
