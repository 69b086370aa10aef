#include "updates/install.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace vespra::updates {

namespace {

#if defined(__x86_64__)
constexpr Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half kMachine = EM_AARCH64;
#endif

constexpr std::size_t kOutChunk = 1 << 20;

// A file descriptor closed on every path.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int reset() {
    int rc = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// The new file until it has been renamed into place; removed if it never is.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

class Inflater {
 public:
  Inflater() { ok_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK; }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    if (ok_) inflateEnd(&z_);
  }
  bool ok() const { return ok_; }
  z_stream& stream() { return z_; }

 private:
  z_stream z_{};
  bool ok_ = false;
};

std::unexpected<UpdateError> cannot_replace(const std::filesystem::path& executable, int error) {
  return std::unexpected(
      UpdateError{UpdateError::Kind::cannot_replace, executable.string(), std::strerror(error)});
}

std::unexpected<UpdateError> not_executable() {
  return std::unexpected(UpdateError{UpdateError::Kind::not_executable});
}

bool is_executable_here(const unsigned char* bytes, std::size_t size) {
  if (size < sizeof(Elf64_Ehdr)) return false;
  Elf64_Ehdr header;
  std::memcpy(&header, bytes, sizeof header);
  return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
         header.e_ident[EI_DATA] == ELFDATA2LSB && header.e_ident[EI_VERSION] == EV_CURRENT &&
         (header.e_type == ET_EXEC || header.e_type == ET_DYN) && header.e_machine == kMachine &&
         header.e_entry != 0;
}

bool write_all(int fd, const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Inflates every gzip member of `gz` into `fd`, checking the ELF header before anything is
// written and the size as it grows.
std::expected<void, UpdateError> unpack(std::string_view gz, int fd, std::uint64_t limit,
                                        const std::filesystem::path& executable) {
  Inflater inflater;
  if (!inflater.ok()) return not_executable();
  z_stream& z = inflater.stream();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  std::size_t left = gz.size();
  std::vector<unsigned char> out(kOutChunk);
  std::uint64_t written = 0;
  for (;;) {
    // avail_in is 32 bits wide: a large artefact goes in slices.
    if (z.avail_in == 0 && left > 0) {
      z.avail_in = static_cast<uInt>(std::min<std::size_t>(left, std::size_t{1} << 30));
      left -= z.avail_in;
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_NO_FLUSH);
    const bool input_done = z.avail_in == 0 && left == 0;
    // Z_BUF_ERROR: no progress without more input, which is an error once there is none.
    if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && !input_done && z.avail_in == 0))
      return not_executable();
    const std::size_t produced = out.size() - z.avail_out;
    if (produced > 0) {
      if (written == 0 && !is_executable_here(out.data(), produced)) return not_executable();
      written += produced;
      if (written > limit) return not_executable();
      if (!write_all(fd, out.data(), produced)) return cannot_replace(executable, errno);
    }
    if (rc == Z_STREAM_END) {
      if (input_done) break;
      // Members follow one another, as gunzip reads them.
      if (inflateReset(&z) != Z_OK) return not_executable();
    } else if (input_done && produced == 0) {
      return not_executable();  // the stream stops before its end
    }
  }
  if (written == 0) return not_executable();
  return {};
}

}  // namespace

std::expected<void, UpdateError> install_executable(std::string_view gz,
                                                    const std::filesystem::path& executable,
                                                    std::uint64_t unpacked_limit) {
  const std::filesystem::path folder = executable.parent_path();
  std::string pattern = (folder / ("." + executable.filename().string() + ".update-XXXXXX")).string();
  Fd file(::mkostemp(pattern.data(), O_CLOEXEC));
  if (file.get() < 0) return cannot_replace(executable, errno);
  TempFile temp(pattern);
  if (::fchmod(file.get(), 0755) != 0) return cannot_replace(executable, errno);

  if (auto unpacked = unpack(gz, file.get(), unpacked_limit, executable); !unpacked) return unpacked;
  if (::fsync(file.get()) != 0) return cannot_replace(executable, errno);
  if (file.reset() != 0) return cannot_replace(executable, errno);
  if (::rename(temp.path().c_str(), executable.c_str()) != 0) return cannot_replace(executable, errno);
  temp.keep();

  // The new file is in place; syncing the folder makes its name durable too. A file system that
  // can't sync a folder leaves that to the kernel.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

}  // namespace vespra::updates
