/*
 * Checks read_picked_file on real files, folders and FIFOs, and the exact text of
 * picked_files_json. Each reading test builds its input in its own TempDir and compares either the
 * content and name or the full error text. Errors name the file without its folder.
 */
#include "files/picked_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "files_test_support.h"

namespace vespra::files {
namespace {

using test::read_bytes;
using test::TempDir;
using test::write_bytes;

// Gives the error text, or for a file that was read only its size, so an unexpected success shows
// as a short mismatch and not as megabytes of content.
std::string read_error(const std::string& path) {
  auto r = read_picked_file(path);
  return r ? "read " + std::to_string(r->content.size()) + " bytes" : r.error();
}

TEST(ReadPickedFile, TakesExactly32MiBAndRefusesOneByteMoreNamingTheFileNotItsFolder) {
  TempDir dir;
  write_bytes(dir.file("fits.txt"), std::string(kMaxPickedBytes, 'a'));
  auto fits = read_picked_file(dir.file("fits.txt"));
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(fits->content.size(), kMaxPickedBytes);
  EXPECT_EQ(fits->name, "fits.txt");

  write_bytes(dir.file("big.txt"), std::string(kMaxPickedBytes + 1, 'a'));
  EXPECT_EQ(read_error(dir.file("big.txt")), "big.txt is larger than 32 MB.");
}

// A FIFO's size reads 0, so only the read itself can stop it.
TEST(ReadPickedFile, StopsAFifoThatDeliversMoreThanTheLimit) {
  TempDir dir;
  const std::string fifo = dir.file("stream.md");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::signal(SIGPIPE, SIG_IGN);
  // A reader held open lets the writer open at once; it reads nothing itself.
  UniqueFd holder(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  UniqueFd writer(::open(fifo.c_str(), O_WRONLY));
  ASSERT_TRUE(holder && writer);
  std::size_t written = 0;
  std::thread feed([&] {
    const std::string chunk(1 << 16, 'x');
    // 40 MiB lies well above the limit of 32, so the writer gets this far only if the reader
    // failed to stop.
    while (written < 40u * 1024 * 1024) {
      const ssize_t n = ::write(writer.get(), chunk.data(), chunk.size());
      // With SIGPIPE ignored, a write without a reader returns -1 and doesn't kill the process.
      if (n <= 0) break;  // the reader is gone
      written += static_cast<std::size_t>(n);
    }
  });
  // Reading happens on this thread while feed writes; a pipe holds far less than the limit, so
  // neither could finish alone.
  EXPECT_EQ(read_error(fifo), "stream.md is larger than 32 MB.");
  // While holder stays open, a write to the full pipe would block for good and join would never
  // return.
  holder.reset();  // the writer's next write fails and it stops
  feed.join();
  EXPECT_LT(written, 40u * 1024 * 1024);
}

TEST(ReadPickedFile, AFifoWithoutAWriterReadsAsEmpty) {
  TempDir dir;
  const std::string fifo = dir.file("quiet.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A plain blocking open would wait here for a writer; the call must return by itself.
  auto r = read_picked_file(fifo);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->content, "");
}

TEST(ReadPickedFile, RemovesTheByteOrderMarkAndKeepsLineEnds) {
  TempDir dir;
  // Only the mark at the very start goes. The one at the end is content and stays, as do all three
  // kinds of line end.
  write_bytes(dir.file("bom.md"), "\xEF\xBB\xBF# T\r\nline\rlast\n\xEF\xBB\xBF");
  auto r = read_picked_file(dir.file("bom.md"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->content, "# T\r\nline\rlast\n\xEF\xBB\xBF");
}

TEST(ReadPickedFile, RefusesWhatIsNoUtf8TextAndWhatCannotBeRead) {
  TempDir dir;
  // The length is given because the text holds zero bytes: FF FE, h, 0, i, 0 make 6.
  write_bytes(dir.file("utf16.txt"), std::string("\xFF\xFEh\0i\0", 6));
  // E9 opens a three-byte sequence in UTF-8, and here the file ends right after it.
  write_bytes(dir.file("latin1.md"), "caf\xE9");
  ::mkdir(dir.file("folder.json").c_str(), 0700);
  EXPECT_EQ(read_error(dir.file("utf16.txt")), "utf16.txt isn't a UTF-8 text file.");
  EXPECT_EQ(read_error(dir.file("latin1.md")), "latin1.md isn't a UTF-8 text file.");
  EXPECT_EQ(read_error(dir.file("folder.json")), "Couldn't read folder.json: Is a directory");
  EXPECT_EQ(read_error(dir.file("gone.txt")), "Couldn't read gone.txt: No such file or directory");
}

TEST(ReadPickedFile, NamesAFileWhoseNameIsNoUtf8WithTheReplacementCharacter) {
  TempDir dir;
  write_bytes(dir.file("bad\xFFname.txt"), "ok");
  // The file is opened by its raw bytes; only the name handed back has the replacement character.
  auto r = read_picked_file(dir.file("bad\xFFname.txt"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, "bad\xEF\xBF\xBDname.txt");
  write_bytes(dir.file("bad\xFF.txt"), "\xFF");
  EXPECT_EQ(read_error(dir.file("bad\xFF.txt")), "bad\xEF\xBF\xBD.txt isn't a UTF-8 text file.");
}

TEST(PickedFilesJson, WritesNameThenContent) {
  // The comparison is on text, so the order of the keys counts as well as the escaping.
  EXPECT_EQ(picked_files_json({{"a.md", "x\n\"y\""}, {"b.txt", ""}}),
            R"([{"name":"a.md","content":"x\n\"y\""},{"name":"b.txt","content":""}])");
  EXPECT_EQ(picked_files_json({}), "[]");
}

}  // namespace
}  // namespace vespra::files
