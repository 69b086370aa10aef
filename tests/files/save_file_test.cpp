/*
 * Checks save_text_file on real files, links and FIFOs, by the bytes, the permission bits and the
 * names left in the folder, where a stray temporary file would show. Regular files are replaced
 * whole, while targets that can't be replaced are written in place. Tests that need a file-size
 * limit or another user fork a child, so that the test process keeps its own; the child reports
 * through a pipe or its exit status.
 */
#include "files/save_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "files_test_support.h"

namespace vespra::files {
namespace {

using test::read_bytes;
using test::TempDir;
using test::write_bytes;

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. st starts
// zeroed, so a failed stat gives 0.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(SaveTextFile, ReplacesAllOfALongerFileAndLeavesNothingElseBehind) {
  TempDir dir;
  const auto path = dir.file("export.json");
  // Far longer than the 9 new bytes, so any old tail left behind would show.
  write_bytes(path, std::string(10'000, 'x'));
  ASSERT_TRUE(save_text_file(path, "short ✓"));
  EXPECT_EQ(read_bytes(path), "short ✓");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"export.json"});
}

TEST(SaveTextFile, CreatesANewFileWithTheUsualPermissions) {
  TempDir dir;
  // The mask belongs to the whole process, so it is fixed for the save and put back before an
  // assertion can leave the test. A mode of 0666 less 022 gives 0644.
  const mode_t old = ::umask(022);
  auto saved = save_text_file(dir.file("new.md"), "");
  ::umask(old);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_bytes(dir.file("new.md")), "");
  EXPECT_EQ(mode_of(dir.file("new.md")), 0644u);
}

TEST(SaveTextFile, AReplacedFileKeepsItsPermissionBits) {
  TempDir dir;
  const auto path = dir.file("private.json");
  write_bytes(path, "old");
  ::chmod(path.c_str(), 0640);
  // 0640 differs from the 0644 that a new file gets under the usual mask, so a fresh file that
  // didn't take over the old mode would fail here.
  ASSERT_TRUE(save_text_file(path, "new"));
  EXPECT_EQ(mode_of(path), 0640u);
  EXPECT_EQ(read_bytes(path), "new");
}

TEST(SaveTextFile, ASymbolicLinkStaysALinkAndItsTargetGetsTheContents) {
  TempDir dir;
  ::mkdir(dir.file("real").c_str(), 0700);
  write_bytes(dir.file("real/target.md"), "old target");
  // A relative target counts from the link's own folder, not from the working directory, so the
  // save has to resolve it there.
  ASSERT_EQ(::symlink("real/target.md", dir.file("link.md").c_str()), 0);
  // This target doesn't exist yet; saving must create it inside real and not put a file in the
  // link's place.
  ASSERT_EQ(::symlink("real/missing.md", dir.file("dangling.md").c_str()), 0);

  ASSERT_TRUE(save_text_file(dir.file("link.md"), "through the link"));
  ASSERT_TRUE(save_text_file(dir.file("dangling.md"), "made through the link"));

  struct stat st {};
  // lstat looks at the link itself, where stat would follow it and report the target.
  ASSERT_EQ(::lstat(dir.file("link.md").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_bytes(dir.file("real/target.md")), "through the link");
  EXPECT_EQ(read_bytes(dir.file("real/missing.md")), "made through the link");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"dangling.md", "link.md", "real"}));
}

// Root ignores permissions, so the full disk is a file-size limit in a child process: the write
// fails part-way, as on a full disk or a removed device.
TEST(SaveTextFile, AWriteThatFailsPartWayLeavesTheOldFileAsItWasAndNoTemporaryFile) {
  TempDir dir;
  const auto path = dir.file("backup.json");
  const std::string before = "the earlier backup, byte for byte\n";
  write_bytes(path, before);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Of the 100,000 bytes only 4096 fit. With SIGXFSZ ignored, the write past them fails with
    // "File too large"; by default the signal would kill the child.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto saved = save_text_file(path, std::string(100'000, 'n'));
    // A failed expectation in the child would not reach the parent's test result, so the outcome
    // goes back as text.
    const std::string answer = saved ? "saved" : saved.error();
    (void)!::write(out[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string answer;
  char buf[256];
  // read returns 0 only when every write end is closed, which is why the parent closed its own
  // copy first.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(answer, "File too large");
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"backup.json"});
}

// The plain in-place write of what can't be replaced: a folder that refuses new files while the
// file itself is writable (checked as an unprivileged user), and a FIFO.
TEST(SaveTextFile, WritesInPlaceWhereTheFolderRefusesANewFile) {
  TempDir dir;
  ::mkdir(dir.file("shared").c_str(), 0755);
  const auto path = dir.file("shared/notes.md");
  write_bytes(path, "old and longer");
  ::chmod(path.c_str(), 0666);
  ::chmod(dir.path().c_str(), 0755);
  // An ordinary user owns the folder and must lose its write bit. Root would ignore that, so there
  // the child becomes another user, for whom 0755 already forbids new files; the 0755 on the outer
  // folder lets that user reach it.
  if (::geteuid() != 0) ::chmod(dir.file("shared").c_str(), 0555);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, since after setuid the process may no longer change it. Exit status 2
    // marks a failed setup, 1 a failed save.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(save_text_file(path, "new") ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(dir.file("shared").c_str(), 0755);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_bytes(path), "new");
}

TEST(SaveTextFile, WritesAFifoInPlaceAndFailsAtOnceWhenNoOneReadsIt) {
  TempDir dir;
  const auto fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A blocking open for writing would wait for a reader; this error is what a non-blocking one
  // gives when there is none.
  auto unread = save_text_file(fifo, "nobody");
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error(), "No such device or address");

  // Opened without blocking, as no writer exists yet. The short text fits in the pipe, so the save
  // can finish before anything is read.
  UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(save_text_file(fifo, "to the reader"));
  char buf[64];
  const ssize_t n = ::read(reader.get(), buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "to the reader");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"pipe"});
}

TEST(SaveTextFile, FailsWithTheSystemsTextWhereNothingCanBeWritten) {
  TempDir dir;
  ::mkdir(dir.file("folder.json").c_str(), 0700);
  // The error is the system's bare reason; the path appears only in the answer of the export_save
  // command.
  EXPECT_EQ(save_text_file(dir.file("folder.json"), "x").error(), "Is a directory");
  EXPECT_EQ(save_text_file(dir.file("no/such/folder.json"), "x").error(), "No such file or directory");
}

}  // namespace
}  // namespace vespra::files
