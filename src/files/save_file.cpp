#include "files/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "platform/unique_fd.h"

namespace vespra::files {

namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, int> close_checked(UniqueFd fd) {
  if (::close(fd.release()) != 0 && errno != EINTR) return std::unexpected(errno);
  return {};
}

// The plain write: create or truncate, then write. Opened without blocking, so a FIFO nobody
// reads fails at once instead of holding the command forever.
std::expected<void, std::string> write_in_place(const std::string& path, std::string_view contents) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
  if (!fd) return std::unexpected(system_text(errno));
  if (const int flags = ::fcntl(fd.get(), F_GETFL); flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  if (auto w = write_all(fd.get(), contents); !w) return std::unexpected(system_text(w.error()));
  if (auto c = close_checked(std::move(fd)); !c) return std::unexpected(system_text(c.error()));
  return {};
}

struct TempFile {
  std::string path;
  UniqueFd fd;
};

// A new file in `folder` that no one else has; `mode` before the umask, as open(2) takes it.
std::expected<TempFile, int> create_temp(const std::filesystem::path& folder, mode_t mode) {
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto name = fmt::format(".vespra-save-{:08x}{:08x}.tmp", random(), random());
    std::string path = (folder / name).string();
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (fd) return TempFile{std::move(path), std::move(fd)};
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

bool refuses_new_files(int error) { return error == EACCES || error == EPERM; }

// Where the contents go: the final target of a link chain, else the path itself; empty when
// the link's target doesn't exist yet (the in-place write then creates it through the link).
std::string replaced_path(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

std::expected<void, std::string> save_text_file(const std::string& path, std::string_view contents) {
  const std::string target = replaced_path(path);
  if (target.empty()) return write_in_place(path, contents);

  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) return write_in_place(target, contents);

  std::filesystem::path folder = std::filesystem::path(target).parent_path();
  if (folder.empty()) folder = ".";
  auto temp = create_temp(folder, exists ? (existing.st_mode & 07777) : 0666);
  if (!temp) {
    if (exists && refuses_new_files(temp.error())) return write_in_place(target, contents);
    return std::unexpected(system_text(temp.error()));
  }
  auto fail = [&](int error) -> std::expected<void, std::string> {
    ::unlink(temp->path.c_str());
    return std::unexpected(system_text(error));
  };
  if (exists) {
    // The replaced file's owner and permission bits, in this order: a change of owner clears
    // set-id bits. Only root may give a file away; anyone else keeps their own.
    (void)::fchown(temp->fd.get(), existing.st_uid, existing.st_gid);
    if (::fchmod(temp->fd.get(), existing.st_mode & 07777) != 0) return fail(errno);
  }
  if (auto w = write_all(temp->fd.get(), contents); !w) return fail(w.error());
  if (::fsync(temp->fd.get()) != 0) return fail(errno);
  if (auto c = close_checked(std::move(temp->fd)); !c) return fail(c.error());
  if (::rename(temp->path.c_str(), target.c_str()) != 0) return fail(errno);
  // The new name reaches the disk too; the file is complete whatever this answers.
  if (UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) ::fsync(dir.get());
  return {};
}

}  // namespace vespra::files
