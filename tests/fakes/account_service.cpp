/*
 * Runs a Node script as a child process and controls it over two pipes, one JSON line out and one
 * JSON line back. The constructor waits for a first line that gives the port; after that the
 * operations go through call(), which blocks until the answer arrives. The streams and the message
 * counter have no lock, so calls must come from one thread at a time. A second class publishes the
 * fake's address through environment variables for as long as it lives.
 */
#include "account_service.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace vespra::fakes {
namespace {

// At end of file this returns what was read so far, possibly nothing; the callers then fail to
// parse it and throw.
std::string read_line(FILE* in) {
  std::string line;
  for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) line += static_cast<char>(c);
  return line;
}

}  // namespace

FakeAccountService::FakeAccountService(const char* script_name) {
  std::array<int, 2> in{}, out{};
  // Close-on-exec, so no other child keeps the fake's stdin open after we close it.
  if (pipe2(in.data(), O_CLOEXEC) != 0 || pipe2(out.data(), O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 are not close-on-exec, so the child keeps these two while the original
  // pipe ends close.
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string script = std::string(VESPRA_FAKES_DIR "/") + script_name;
  std::vector<char*> argv = {const_cast<char*>("node"), const_cast<char*>(script.c_str()), nullptr};
  const int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop the child's ends: with out[1] still open here, reading would not see end
  // of file when Node exits.
  close(in[0]);
  close(out[1]);
  to_ = fdopen(in[1], "w");
  from_ = fdopen(out[0], "r");
  if (rc != 0) throw std::runtime_error("could not start node for the fake account service");
  // Parsing without exceptions turns an empty or broken line into a value that is not an object,
  // so a failed start reaches the throw below.
  const Json hello = Json::parse(read_line(from_), nullptr, false);
  if (!hello.is_object() || !hello.contains("port"))
    throw std::runtime_error("the fake account service did not start");
  port_ = hello["port"].get<std::uint16_t>();
}

FakeAccountService::~FakeAccountService() {
  if (to_) std::fclose(to_);  // the fake ends when its stdin closes
  if (from_) std::fclose(from_);
  if (pid_ > 0) {
    // Polls 200 times, 10 ms apart, so the fake has about two seconds to end by itself. After that
    // it is killed, and the blocking waitpid reaps it so no zombie remains.
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      usleep(10'000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string FakeAccountService::base_url() const {
  return fmt::format("http://127.0.0.1:{}", port_);
}

Json FakeAccountService::call(Json message) {
  message["id"] = ++next_id_;
  // dump() without indentation escapes line breaks inside strings, so the newline added here is
  // the only one and marks the end of the message.
  const std::string line = message.dump() + "\n";
  std::fwrite(line.data(), 1, line.size(), to_);
  // Without the flush the message could stay in the buffer while the next line waits for its
  // answer.
  std::fflush(to_);
  const Json answer = Json::parse(read_line(from_), nullptr, false);
  // A missing "ok" counts as a failure, just like false.
  if (!answer.is_object() || !answer.value("ok", false))
    throw std::runtime_error("fake account service: " + answer.dump());
  return answer["value"];
}

void FakeAccountService::script(const std::string& route, const Json& answers) {
  call({{"op", "script"}, {"route", route}, {"answers", answers}});
}

void FakeAccountService::unscript(const std::string& route) {
  call({{"op", "unscript"}, {"route", route}});
}

void FakeAccountService::set(const std::string& key, const Json& value) {
  call({{"op", "set"}, {"key", key}, {"value", value}});
}

std::string FakeAccountService::issue_refresh_token(const std::optional<std::string>& account) {
  Json message = {{"op", "issue_refresh_token"}};
  // The key is sent in either case, with null standing for the fake's own account.
  message["account"] = account ? Json(*account) : Json(nullptr);
  return call(std::move(message)).get<std::string>();
}

std::string FakeAccountService::refresh_token_state(const std::string& token) {
  return call({{"op", "refresh_token_state"}, {"token", token}}).get<std::string>();
}

Json FakeAccountService::requests() {
  return call({{"op", "requests"}});
}

Json FakeAccountService::requests(const std::string& route) {
  // Filters the full list on this side; a route without requests gives an empty array, so its size
  // is 0.
  Json out = Json::array();
  for (const Json& r : requests()) {
    if (r["route"] == route) out.push_back(r);
  }
  return out;
}

Json FakeAccountService::problems() {
  return call({{"op", "problems"}});
}

Json FakeAccountService::add_share(const Json& fields) {
  return call({{"op", "add_share"}, {"share", fields}});
}

Json FakeAccountService::shares() {
  return call({{"op", "shares"}});
}

void FakeAccountService::release() {
  call({{"op", "release"}});
}

void FakeAccountService::clear_requests() {
  call({{"op", "clear_requests"}});
}

FakeServiceUrls::FakeServiceUrls(const FakeAccountService& fake) {
  // The last argument replaces a value that is already set.
  setenv("VESPRA_TEST_CORE_URL", fake.base_url().c_str(), 1);
  setenv("VESPRA_TEST_API_URL", fake.base_url().c_str(), 1);
}

FakeServiceUrls::~FakeServiceUrls() {
  unsetenv("VESPRA_TEST_CORE_URL");
  unsetenv("VESPRA_TEST_API_URL");
}

}  // namespace vespra::fakes
