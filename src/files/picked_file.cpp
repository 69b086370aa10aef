/*
 * Reads a picked file into memory as UTF-8 text within a size limit, and writes such files out as
 * a JSON array. A regular file's reported size allows an early refusal and a fitting buffer, but
 * the read loop enforces the limit itself, since a file can grow and a pipe reports no useful
 * size. Text is checked only once the whole file is in.
 */
#include "files/picked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "platform/json_text_writer.h"
#include "platform/unique_fd.h"
#include "platform/utf8.h"

namespace vespra::files {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kChunk = 1 << 20;

std::string too_large(const std::string& name) { return fmt::format("{} is larger than 32 MB.", name); }
std::string unreadable(const std::string& name, int error) {
  return fmt::format("Couldn't read {}: {}", name, std::generic_category().message(error));
}

}  // namespace

std::expected<PickedFile, std::string> read_picked_file(const std::string& path) {
  PickedFile file;
  // Just the last path component, made valid UTF-8 for messages and JSON; opening uses the
  // original bytes.
  file.name = utf8::decode_lossy(std::filesystem::path(path).filename().string());

  // O_NONBLOCK keeps the open of a pipe without a writer from hanging, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return std::unexpected(unreadable(file.name, errno));
  // Opened without waiting for a writer; from here on reads wait for data as usual.
  if (const int flags = ::fcntl(fd.get(), F_GETFL); flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

  struct stat st {};
  std::size_t expected_size = 0;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxPickedBytes) return std::unexpected(too_large(file.name));
    expected_size = static_cast<std::size_t>(st.st_size);
  }

  // One byte past the limit is enough to know the file is too large.
  std::string& bytes = file.content;
  bytes.reserve(expected_size + 1);
  for (;;) {
    // At least 1 here, because a size above the limit has already returned. A read of 0 therefore
    // means end of file, not an empty request.
    const std::size_t room = kMaxPickedBytes + 1 - bytes.size();
    // A known large size is asked for in one read: 5 MiB reserves a byte more and requests at
    // least that much. Otherwise it goes by 1 MiB chunks.
    const std::size_t want = std::min(room, std::max(kChunk, bytes.capacity() - bytes.size()));
    const std::size_t old = bytes.size();
    bytes.resize(old + want);
    const ssize_t n = ::read(fd.get(), bytes.data() + old, want);
    if (n < 0) {
      bytes.resize(old);
      if (errno == EINTR) continue;
      return std::unexpected(unreadable(file.name, errno));
    }
    // A read may return less than asked, so the unfilled tail is cut before the next round
    // appends.
    bytes.resize(old + static_cast<std::size_t>(n));
    if (n == 0) break;
    if (bytes.size() > kMaxPickedBytes) return std::unexpected(too_large(file.name));
  }

  if (!utf8::is_valid(bytes)) return std::unexpected(fmt::format("{} isn't a UTF-8 text file.", file.name));
  // Removed after validation, as the mark is itself valid UTF-8; one further in stays as text.
  if (bytes.starts_with(kByteOrderMark)) bytes.erase(0, kByteOrderMark.size());
  return file;
}

std::string picked_files_json(const std::vector<PickedFile>& files) {
  std::size_t size = 2;
  // The 32 covers the keys, quotes, braces and comma, 25 bytes per file. Escapes can exceed the
  // estimate, and the string then grows.
  for (const auto& f : files) size += f.name.size() + f.content.size() + 32;
  std::string out;
  out.reserve(size);
  out += '[';
  for (const auto& f : files) {
    if (out.size() > 1) out += ',';
    out += "{\"name\":";
    append_json_string(out, f.name);
    out += ",\"content\":";
    append_json_string(out, f.content);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace vespra::files
