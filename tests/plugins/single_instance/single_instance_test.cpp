/*
 * Runs a first instance in the test process and sets later starts, bare socket clients and
 * processes of another user against it. The first instance's listener works on a GLib context
 * owned by the fixture, which moves only while the test spins it, so a test must spin the loop
 * while a peer waits for an answer. Messages delivered end up in received_, and a child reports
 * its Role as its exit code. Some tests instead hold the lock or bind the socket themselves, to
 * act as an instance that does not listen or never answers.
 */
#include "plugins/single_instance/single_instance.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plugins/single_instance/instance_support.h"
#include "plugins/single_instance/forward_client.h"
#include "plugins/single_instance/instance_paths.h"
#include "plugins/single_instance/unix_address.h"

namespace vespra::plugins::single_instance {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::spin_until;

// The tests look for the guard's socket and lock under paths built from this id, so it has to
// agree with the id the guard uses.
constexpr const char* kId = "com.holvik.vespra";

// A first instance in this process whose messages arrive on a context the test runs.
class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstanceTest() : context_(g_main_context_new()) {}

  // Guards built from these options share the test's private folder, so they meet each other but
  // not an instance running on the machine.
  GuardOptions options() const {
    GuardOptions o;
    o.dir = dir_.path();
    o.listener.context = context_.get();
    return o;
  }
  InstancePaths paths() const { return instance_paths(dir_.path(), kId); }

  // The callback writes into the fixture, so the guard must not outlive it; the tests keep it as a
  // local of the test body.
  SingleInstance become_first() {
    auto guard = SingleInstance::acquire(
        std::vector<std::string>{"/usr/bin/vespra"},
        [this](Forwarded f) {
          received_.push_back(std::move(f));
          delivery_threads_.insert(std::this_thread::get_id());
        },
        options());
    EXPECT_EQ(guard.role(), Role::First);
    return guard;
  }

  // A later start in a child process; its exit code is its role.
  Child later_start(std::vector<std::string> args, std::string cwd = {}, std::string token = {}) {
    // Child forks in its constructor and ends with _exit, so the fixture's destructors do not run
    // in the child and its copy of TempDir does not remove the folder.
    const GuardOptions o = options();
    return Child([=] {
      if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) return 90;
      ::unsetenv("XDG_ACTIVATION_TOKEN");
      ::unsetenv("DESKTOP_STARTUP_ID");
      // Both variables are cleared first, so a token inherited from the session running the tests
      // cannot reach the message and upset the comparison.
      if (!token.empty()) ::setenv("XDG_ACTIVATION_TOKEN", token.c_str(), 1);
      return static_cast<int>(SingleInstance::acquire(args, {}, o).role());
    });
  }

  // A child acting as another user (nobody), with the socket open to every user, so only the
  // credential checks stand in the way; `act` gets the socket, its answer is the exit code.
  template <class Act>
  Child as_another_user(Act act) {
    ::chmod(dir_.path().c_str(), 0755);
    ::chmod(paths().socket.c_str(), 0666);
    const auto socket = paths().socket;
    return Child([socket, act] {
      // The group has to change first: once the process has given up root through setuid, it may
      // no longer call setgid.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 90;
      return act(socket);
    });
  }

  // Runs the first instance's loop until the child has ended; answers its exit code.
  int finish(Child& child) {
    // The child may be waiting for an answer that only this loop can give, so a blocking waitpid
    // here could deadlock.
    EXPECT_TRUE(spin_until(context_.get(), [&] { return child.ended(); }));
    return child.exit_code();
  }

  // Members are destroyed in reverse order, so the folder is removed last, after the context is
  // gone.
  test::TempDir dir_;
  test::ContextPtr context_;
  // Needs no lock because delivery happens on the thread that runs the context, which is the
  // test's own; delivery_threads_ is there to check that.
  std::vector<Forwarded> received_;
  std::set<std::thread::id> delivery_threads_;
};

// Connects to the first instance's socket as a bare client.
int connect_raw(const std::filesystem::path& socket) {
  auto address = unix_address(socket);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A missing address, a failed socket call and a failed connect all give -1, and a descriptor
  // already opened is closed first. On success the caller owns the descriptor.
  if (!address || fd < 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address->addr), address->length) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `bytes`, ends the writing side and reads what comes back until the end.
std::string exchange_raw(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a peer that has
    // closed into an error return; otherwise SIGPIPE could end the test process.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::shutdown(fd, SHUT_WR);
  // Only the writing side is closed, so the listener sees the end of the message and can still
  // answer. An empty result means that it closed without answering.
  std::string answer;
  char buf[16];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<std::size_t>(n));
  return answer;
}

TEST_F(SingleInstanceTest, LaterStartsHandTheirCommandLineOverAndEnd) {
  auto guard = become_first();
  const std::string cwd = (dir_.path() / "work").string();
  std::filesystem::create_directory(cwd);
  struct Case {
    std::vector<std::string> args;
    std::string token;
    std::vector<std::string> expected_args;
  };
  const std::vector<Case> cases = {
      {{"/usr/bin/vespra"}, "", {"/usr/bin/vespra"}},
      {{"/usr/bin/vespra", "vespra://p/abcDEF1234"}, "", {"/usr/bin/vespra", "vespra://p/abcDEF1234"}},
      {{"vespra", "a|b", "vespra://fork/abcDEF1234"}, "", {"vespra", "a", "b", "vespra://fork/abcDEF1234"}},
      {{"/usr/bin/vespra"}, "wayland-token-42", {"/usr/bin/vespra"}},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the size check below counts this child's message alone.
    received_.clear();
    Child child = later_start(c.args, cwd, c.token);
    EXPECT_EQ(finish(child), static_cast<int>(Role::ForwardedAndMustExit));
    ASSERT_EQ(received_.size(), 1u);
    // Compares folder and token too: the child changed into cwd before it started, and a case
    // without a token must deliver an empty one.
    EXPECT_EQ(received_[0], (Forwarded{c.expected_args, cwd, c.token}));
  }
  // Delivered on the thread that runs the first instance's loop.
  EXPECT_EQ(delivery_threads_, std::set{std::this_thread::get_id()});
}

TEST_F(SingleInstanceTest, TheLaterStartLearnsThatItsMessageArrived) {
  auto guard = become_first();
  ForwardResult result = ForwardResult::NoListener;
  // forward_to waits for the listener's answer, which comes from the loop on this thread, so
  // sending from here would block both sides.
  std::thread sender([&] {
    result = forward_to(paths().socket, encode_message("/w", std::vector<std::string>{"p"}, ""), 10s);
  });
  EXPECT_TRUE(spin_until(context_.get(), [&] { return received_.size() == 1; }));
  sender.join();
  // Read only after the join, which makes the other thread's plain write visible here.
  EXPECT_EQ(result, ForwardResult::Delivered);
}

TEST_F(SingleInstanceTest, ASlowPeerDoesNotHoldUpOtherStarts) {
  auto guard = become_first();
  // Connected before the child starts, so a listener that served one peer at a time would be stuck
  // on these two bytes.
  int slow = connect_raw(paths().socket);
  ASSERT_GE(slow, 0);
  ASSERT_EQ(::send(slow, "\x06\x06", 2, MSG_NOSIGNAL), 2);  // half a header, then nothing
  Child child = later_start({"/usr/bin/vespra", "vespra://p/abcDEF1234"});
  EXPECT_EQ(finish(child), static_cast<int>(Role::ForwardedAndMustExit));
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].args.back(), "vespra://p/abcDEF1234");
  ::close(slow);
}

TEST_F(SingleInstanceTest, MessagesThatAreTooLongOrCutOffAreDroppedUnanswered) {
  auto guard = become_first();
  // The data alone is over the limit by four bytes: the three of "/w|" and the closing NUL come on
  // top of kMaxMessageBytes.
  const std::string too_long = record(kForwardKind, "/w|" + std::string(kMaxMessageBytes, 'x') + '\0');
  // The explicit length 5 keeps the NUL in the data; cutting the finished record to 10 bytes then
  // ends it before its data is complete.
  const std::string cut_off = record(kForwardKind, std::string("/w|p\0", 5)).substr(0, 10);
  for (const std::string* bytes : {&too_long, &cut_off}) {
    int fd = connect_raw(paths().socket);
    ASSERT_GE(fd, 0);
    std::string answer;
    // Atomic because the loop polls it while the client thread runs; the answer itself is read
    // only after the join.
    std::atomic<bool> done{false};
    std::thread client([&] {
      answer = exchange_raw(fd, *bytes);
      done = true;
    });
    EXPECT_TRUE(spin_until(context_.get(), [&] { return done.load(); }));
    client.join();
    ::close(fd);
    EXPECT_EQ(answer, "");
  }
  EXPECT_TRUE(received_.empty());

  // The listener still takes well-formed messages.
  Child child = later_start({"/usr/bin/vespra"});
  // Shows that the two dropped messages did not stop the listener, and that received_ holds this
  // message alone.
  EXPECT_EQ(finish(child), static_cast<int>(Role::ForwardedAndMustExit));
  EXPECT_EQ(received_.size(), 1u);
}

TEST_F(SingleInstanceTest, APeerOfAnotherUserIsRefused) {
  // Only root may switch to another user, so without it the test is skipped rather than failed.
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  auto guard = become_first();
  // Exit codes tell the outcomes apart: 90 for a failed change of user, 91 for no connection, 1
  // for an answer received and 0 for none, which is the expected one.
  Child child = as_another_user([](const std::filesystem::path& socket) {
    int fd = connect_raw(socket);
    if (fd < 0) return 91;
    return exchange_raw(fd, encode_message("/w", std::vector<std::string>{"/usr/bin/vespra"}, "")).empty()
               ? 0
               : 1;
  });
  EXPECT_EQ(finish(child), 0);
  EXPECT_TRUE(received_.empty());
}

TEST_F(SingleInstanceTest, AStartDoesNotHandItsCommandLineToAnotherUsersListener) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  auto guard = become_first();
  // The reverse of the test above: here the sender must notice that the listener belongs to
  // another user. It reports NoListener, as if nobody were there.
  Child child = as_another_user([](const std::filesystem::path& socket) {
    auto r = forward_to(socket, encode_message("/w", std::vector<std::string>{"/usr/bin/vespra"}, ""), 10s);
    return r == ForwardResult::NoListener ? 0 : 1;
  });
  EXPECT_EQ(finish(child), 0);
  EXPECT_TRUE(received_.empty());
}

TEST_F(SingleInstanceTest, AKilledFirstInstanceLeavesNothingThatStopsTheNextStart) {
  // The pipe tells the parent when the child has become first; a kill before that would leave no
  // socket file to test with.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const GuardOptions o = options();
  Child crashed([&] {
    // The child stays in pause() with the guard alive, and SIGKILL ends it without running
    // destructors, so nothing is tidied up.
    auto guard = SingleInstance::acquire(std::vector<std::string>{"/usr/bin/vespra"}, {}, o);
    char r = guard.role() == Role::First ? 'F' : 'x';
    if (::write(ready[1], &r, 1) != 1) return 91;
    ::pause();
    return 0;
  });
  char r = 0;
  ASSERT_EQ(::read(ready[0], &r, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(r, 'F');
  ::kill(crashed.pid(), SIGKILL);
  // Waits until the child is reaped, as the kernel frees its lock only when the process ends.
  ASSERT_TRUE(spin_until(context_.get(), [&] { return crashed.ended(); }));
  ASSERT_TRUE(std::filesystem::exists(paths().socket));  // left behind

  // Being first depends on the lock, which went with the killed process, and not on the socket
  // file that is still there.
  auto guard = become_first();
  Child child = later_start({"/usr/bin/vespra", "vespra://p/abcDEF1234"});
  EXPECT_EQ(finish(child), static_cast<int>(Role::ForwardedAndMustExit));
  EXPECT_EQ(received_.size(), 1u);
}

TEST_F(SingleInstanceTest, AfterTheFirstInstanceEndsTheNextStartIsFirst) {
  {
    auto guard = become_first();
    // Released explicitly while the guard still exists, so the socket file must be gone before the
    // destructor runs at the end of the block.
    guard.release();
    EXPECT_FALSE(std::filesystem::exists(paths().socket));
  }
  auto guard = become_first();
  Child child = later_start({"/usr/bin/vespra"});
  EXPECT_EQ(finish(child), static_cast<int>(Role::ForwardedAndMustExit));
  EXPECT_EQ(received_.size(), 1u);
}

// The lock is held by someone who is not listening: a start in that gap runs on its own.
TEST_F(SingleInstanceTest, WhileTheLockHolderIsNotListeningAStartRunsAsAnOrdinaryInstance) {
  const auto p = paths();
  int lock = ::open(p.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // An flock lock belongs to the open file description, so the guard's own open of the same file
  // conflicts with this one even within one process.
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const std::vector<std::string> args = {"/usr/bin/vespra"};

  // The lock is taken and there is no socket file yet, so the start can neither be first nor hand
  // anything over.
  EXPECT_EQ(SingleInstance::acquire(args, {}, options()).role(), Role::Ordinary);

  // A socket file that nothing listens on anymore.
  auto address = unix_address(p.socket);
  // Binding creates the socket file, and closing the descriptor does not remove it, so a connect
  // finds the file but is refused.
  int dead = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(dead, reinterpret_cast<const sockaddr*>(&address->addr), address->length), 0);
  ::close(dead);
  EXPECT_EQ(SingleInstance::acquire(args, {}, options()).role(), Role::Ordinary);
  ::close(lock);
}

TEST_F(SingleInstanceTest, ASendThatIsNeverTakenEndsAtTheLimit) {
  const auto p = paths();
  int lock = ::open(p.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  // Listens but never accepts or reads: a small message sits in the buffer waiting for an answer,
  // a large one cannot even be written.
  auto address = unix_address(p.socket);
  int stuck = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(stuck, reinterpret_cast<const sockaddr*>(&address->addr), address->length), 0);
  // The kernel completes connections into the backlog without an accept, so the sender gets
  // through and then waits for an answer that never comes.
  ASSERT_EQ(::listen(stuck, 4), 0);

  GuardOptions o = options();
  // A short limit, as each of the two sends below is expected to use it up.
  o.send_limit = 200ms;
  for (const auto& args : {std::vector<std::string>{"/usr/bin/vespra"},
                           std::vector<std::string>{"/usr/bin/vespra", std::string(900 * 1024, 'a')}}) {
    // Running out of time still means ending: a holder that is merely slow must not lead to a
    // second running instance.
    EXPECT_EQ(SingleInstance::acquire(args, {}, o).role(), Role::ForwardedAndMustExit);
  }
  ::close(stuck);
  ::close(lock);
}

std::set<int> open_descriptors() {
  std::set<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  // Leaves out the descriptor that opendir itself opened, which is listed too but is gone after
  // closedir.
  while (dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.' && std::atoi(e->d_name) != ::dirfd(dir)) fds.insert(std::atoi(e->d_name));
  ::closedir(dir);
  return fds;
}

TEST_F(SingleInstanceTest, LockAndSocketsAreCloseOnExec) {
  // Taken before the guard exists, so descriptors of the test runner and the fixture are not
  // checked.
  const auto before = open_descriptors();
  auto guard = become_first();
  int peer = connect_raw(paths().socket);
  ASSERT_GE(peer, 0);
  // The lock, the listening socket, our end and the accepted end.
  ASSERT_TRUE(spin_until(context_.get(), [&] { return open_descriptors().size() >= before.size() + 4; }));
  std::size_t checked = 0;
  for (int fd : open_descriptors()) {
    // The peer is the test's own end of the connection and says nothing about the guard.
    if (before.contains(fd) || fd == peer) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC)) << "descriptor " << fd;
    ++checked;
  }
  // Four new descriptors less the peer leave three, so the loop cannot pass by having found
  // nothing to check.
  EXPECT_GE(checked, 3u);
  ::close(peer);
}

}  // namespace
}  // namespace vespra::plugins::single_instance
