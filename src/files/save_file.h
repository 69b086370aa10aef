#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace vespra::files {

// Writes `contents` as the whole file at `path`, so that a failure at any point leaves an
// existing file exactly as it was: the bytes go to a new file beside it, reach the disk, and
// then take its place. A replaced file keeps its permission bits and owner; a symbolic link stays
// a link and its target gets the contents. What can't be replaced that way (a device, a FIFO, a
// folder that refuses new files while the file itself is writable) is written in place.
// Fails with the system's error text.
std::expected<void, std::string> save_text_file(const std::string& path, std::string_view contents);

}  // namespace vespra::files
