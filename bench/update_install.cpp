// Installing an update: a 64 MiB release artefact (gzip of a program, signed by the minisign
// program) verified (BLAKE2b-512, Ed25519 and the global signature), unpacked, written, synced
// and renamed over an installed program on disk. Target: at most 1 s.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "../tests/support/release_files.h"
#include "../tests/support/temp_dir.h"
#include "updates/install.h"
#include "updates/minisign.h"

namespace {

namespace fs = std::filesystem;
using namespace vespra;

constexpr std::size_t kArtefactBytes = std::size_t{64} << 20;
constexpr int kRounds = 3;
constexpr double kTargetSeconds = 1.0;

// A program to release: this executable (code and debug information, as a release holds them)
// repeated until its gzip form is about 64 MiB. Repeats lie further apart than deflate's window,
// so each compresses like the original.
std::string make_program() {
  const std::string self = testing::read_file("/proc/self/exe");
  const double ratio = static_cast<double>(testing::gzip(self).size()) / static_cast<double>(self.size());
  const auto size = static_cast<std::size_t>(static_cast<double>(kArtefactBytes) / ratio);
  std::string program;
  program.reserve(size);
  while (program.size() < size) program.append(self, 0, std::min(self.size(), size - program.size()));
  return program;
}

}  // namespace

int main() {
  testing::TempDir dir("vespra-bench-install-");
  const std::string program = make_program();
  const std::string artefact = testing::gzip(program);
  testing::write_file(dir / "vespra.gz", artefact);
  const auto key_pair = testing::make_minisign_key(dir.path(), "release");
  const std::string signature_text = testing::minisign_sign(key_pair, dir / "vespra.gz");
  const auto key = *updates::parse_public_key(key_pair.pubkey);
  fs::create_directory(dir / "installed");
  const fs::path installed = dir / "installed" / "vespra";
  fs::copy_file("/proc/self/exe", installed);

  std::vector<double> seconds;
  for (int round = 1; round <= kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    auto signature = updates::parse_signature(signature_text);
    bool ok = signature && updates::verify(key, *signature, artefact);
    const auto verified = std::chrono::steady_clock::now();
    ok = ok && updates::install_executable(artefact, installed);
    const auto end = std::chrono::steady_clock::now();
    if (!ok || fs::file_size(installed) != program.size()) {
      fmt::print("update_install: round {} failed\n", round);
      return 1;
    }
    const std::chrono::duration<double> verify_s = verified - start, total_s = end - start;
    seconds.push_back(total_s.count());
    fmt::print("round {}: verify {:.3f} s, unpack + write + fsync + rename {:.3f} s, total {:.3f} s\n", round,
               verify_s.count(), total_s.count() - verify_s.count(), total_s.count());
  }
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];
  fmt::print(
      "update_install: {:.1f} MiB artefact ({:.1f} MiB program) verified and installed: median {:.3f} s, "
      "worst "
      "{:.3f} s (target <= {:.1f} s) {}\n",
      static_cast<double>(artefact.size()) / (1 << 20), static_cast<double>(program.size()) / (1 << 20),
      median, seconds.back(), kTargetSeconds, median <= kTargetSeconds ? "PASS" : "FAIL");
  return 0;
}
