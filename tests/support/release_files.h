#pragma once
// Release artefacts as the release script makes them: gzip-compressed files signed by the
// minisign program, with keys it generates. For the updater's tests and benchmarks.
#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace vespra::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// gzip of `bytes`, as `gzip` writes it.
inline std::string gzip(std::string_view bytes, int level = Z_DEFAULT_COMPRESSION) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

// Runs a program with stdin from /dev/null and its output discarded; throws unless it exits 0.
inline void run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
}

// A key pair made by `minisign -G` without a password.
struct MinisignKey {
  std::filesystem::path secret;
  std::string pubkey;  // base64 of the public key file, as the updater's setting holds it
};

inline MinisignKey make_minisign_key(const std::filesystem::path& folder, const std::string& name) {
  const auto pub = folder / (name + ".pub");
  const auto secret = folder / (name + ".key");
  run_program({"minisign", "-G", "-f", "-W", "-p", pub.string(), "-s", secret.string()});
  return {secret, base64(read_file(pub))};
}

// Signs `file` with `minisign -S` (the hashed form unless `legacy`) and answers the base64 form
// of the signature file, as the manifest carries it.
inline std::string minisign_sign(const MinisignKey& key, const std::filesystem::path& file,
                                 bool legacy = false) {
  const auto sig = std::filesystem::path(file.string() + ".minisig");
  std::vector<std::string> argv{"minisign", "-S",          "-s", key.secret.string(),
                                "-m",       file.string(), "-x", sig.string()};
  if (legacy) argv.push_back("-l");
  run_program(argv);
  return base64(read_file(sig));
}

}  // namespace vespra::testing
