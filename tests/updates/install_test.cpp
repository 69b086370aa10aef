/*
 * Installs gzip-packed programs over a file in a temporary folder and checks that the result is
 * all or nothing: the new program in place, or the old file untouched, with no temporary file left
 * in either case. /bin/true and /bin/false serve as the old and new version because they are real
 * executables for the machine the tests run on. File contents, inode number and folder listing are
 * compared after an attempt; together they show whether the file was swapped, rewritten or left
 * alone.
 */
#include "updates/install.h"

#include <elf.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "support/release_files.h"
#include "support/temp_dir.h"

namespace vespra::updates {
namespace {

namespace fs = std::filesystem;
using testing::gzip;
using testing::read_file;

// Tells a swapped file from one rewritten in place, which would keep its number. It uses EXPECT
// because gtest's ASSERT works only in functions that return void.
ino_t inode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_ino;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = read_file("/bin/true");
    new_ = read_file("/bin/false");
    // Where both commands are the same binary, old and new couldn't be told apart and the tests
    // would prove nothing.
    ASSERT_NE(old_, new_);
    fs::copy_file("/bin/true", target_);
  }

  testing::TempDir dir_{"vespra-install-"};
  fs::path target_ = dir_ / "vespra";
  std::string old_, new_;
};

TEST_F(InstallTest, ReplacesTheFileByRename) {
  const ino_t before = inode_of(target_);
  ASSERT_TRUE(install_executable(gzip(new_), target_));
  EXPECT_EQ(read_file(target_), new_);
  // Until the rename the old and the new file exist side by side, so they can't share an inode
  // number.
  EXPECT_NE(inode_of(target_), before);
  EXPECT_EQ((fs::status(target_).permissions() & fs::perms::all),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                fs::perms::others_exec);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"vespra"});
  // And the replaced file runs.
  EXPECT_NE(std::system(target_.c_str()), 0);
}

TEST_F(InstallTest, AReaderBesideItSeesTheOldOrTheNewBytesOnly) {
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, torn{0};
  std::thread reader([&] {
    while (!done) {
      std::string seen = read_file(target_);
      // A file that is already open keeps its inode when another is renamed over its name, so a
      // read begun before the swap still ends with the complete old bytes.
      if (seen != old_ && seen != new_) ++torn;
      ++reads;
    }
  });
  // Even rounds install the new program and odd ones the old, so the contents change in each
  // round.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(install_executable(gzip(i % 2 ? old_ : new_), target_));
  done = true;
  reader.join();
  // With no read at all, a count of zero torn reads would mean nothing.
  EXPECT_GT(reads, 0);
  EXPECT_EQ(torn, 0);
}

TEST_F(InstallTest, ConcatenatedMembersUnpackAsGunzipDoes) {
  const auto half = new_.size() / 2;
  // The gzip format allows several members in a row, and unpacking gives their contents joined.
  // Stopping after the first would install only half a program.
  ASSERT_TRUE(install_executable(gzip(new_.substr(0, half)) + gzip(new_.substr(half)), target_));
  EXPECT_EQ(read_file(target_), new_);
}

TEST_F(InstallTest, EveryFailureLeavesTheFileAsItWasWithNoTemporaryFile) {
  std::string other_machine = new_;
  // Only this header field changes and the rest stays a valid program, so it alone must cause the
  // refusal. The same goes for the file type below.
  reinterpret_cast<Elf64_Ehdr*>(other_machine.data())->e_machine = EM_RISCV;
  std::string library = new_;
  reinterpret_cast<Elf64_Ehdr*>(library.data())->e_type = ET_REL;
  const std::string packed = gzip(new_);
  const std::string not_executable =
      "The update isn't a Vespra program for this computer; nothing was installed.";
  struct Case {
    const char* what;
    std::string gz;
    std::uint64_t limit = kUnpackedLimit;
  };
  // A gzip trailer is 8 bytes, a checksum and then the length. Without the last 4 the contents are
  // complete but the stream isn't, and that must fail too. The 40 bytes are fewer than the 64 of a
  // 64-bit ELF header, and the last case allows one byte less than the program unpacks to.
  const Case cases[] = {
      {"not gzip", new_},
      {"empty", ""},
      {"truncated", packed.substr(0, packed.size() / 2)},
      {"cut before its trailer", packed.substr(0, packed.size() - 4)},
      {"garbage after the member", packed + "garbage"},
      {"text", gzip("#!/bin/sh\necho not a program\n")},
      {"another machine", gzip(other_machine)},
      {"an object file", gzip(library)},
      {"shorter than a header", gzip(new_.substr(0, 40))},
      {"larger than the limit", packed, new_.size() - 1},
  };
  const ino_t before = inode_of(target_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = install_executable(c.gz, target_, c.limit);
    ASSERT_FALSE(result);
    EXPECT_EQ(sentence(result.error()), not_executable);
    EXPECT_EQ(read_file(target_), old_);
    EXPECT_EQ(inode_of(target_), before);
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"vespra"});
  }
  // At the limit exactly it fits.
  EXPECT_TRUE(install_executable(packed, target_, new_.size()));
}

// The folder can't take a new file: as a user without write access to it.
TEST_F(InstallTest, AnUnwritableFolderGivesItsSentence) {
  const std::string expected =
      "Vespra can't replace " + target_.string() + ": Permission denied. Update it the way you installed it.";
  if (::geteuid() != 0) {
    // Creating or renaming a file needs write access to its folder, whatever the mode of the file
    // itself.
    fs::permissions(dir_.path(), fs::perms::owner_write, fs::perm_options::remove);
    auto result = install_executable(gzip(new_), target_);
    // Given back before the checks, since a failed ASSERT leaves the test at once and the folder
    // would stay locked.
    fs::permissions(dir_.path(), fs::perms::owner_write, fs::perm_options::add);
    ASSERT_FALSE(result);
    EXPECT_EQ(sentence(result.error()), expected);
  } else {
    // Root writes anywhere: try it as "nobody" in a child process, through a folder it may enter.
    fs::permissions(dir_.path(), fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
    const std::string packed = gzip(new_);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      // The group goes first: once the user is no longer root, the process may not change its
      // group. The child leaves through _exit on each path, so the fixture's teardown and the
      // remaining tests don't run a second time in it.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      auto result = install_executable(packed, target_);
      std::string text = result ? "installed" : sentence(result.error());
      ssize_t ignored = ::write(pipe_fds[1], text.data(), text.size());
      (void)ignored;
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // With the parent's write end closed, the child's exit ends the stream. Were it open, the read
    // below would never return 0 and the loop would hang.
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;)
      text.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    // Waited for only after the pipe is drained, so the child can't be stuck writing while the
    // parent waits.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not become nobody";
    EXPECT_EQ(text, expected);
  }
  EXPECT_EQ(read_file(target_), old_);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"vespra"});
}

}  // namespace
}  // namespace vespra::updates
