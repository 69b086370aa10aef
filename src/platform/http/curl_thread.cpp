/*
 * Callers queue commands under mu_; the loop swaps them out, applies them to the multi handle,
 * lets libcurl make progress, reports finished transfers and sleeps until a socket, timeout or
 * wakeup. running_ mirrors the multi handle's contents and holds a reference to each transfer in
 * it, so both change together. Once stopping_ is set no command is accepted, and the loop fails
 * whatever is still running or waiting to be added before it ends.
 */
#include "platform/http/curl_thread.h"

#include <pthread.h>

#include <utility>

#include "platform/http/curl_api.h"
#include "platform/http/transfer.h"
#include "platform/http/transfer_error.h"

namespace vespra::http::detail {
namespace {

using namespace std::chrono_literals;

// How long the thread sleeps when libcurl names no earlier deadline; work wakes it sooner.
constexpr int kPollMs = 1000;

TransferError stopping_error() {
  return TransferError(TransferError::Kind::other, "the HTTP client is shutting down");
}

// Stops the thread when the process exits; transfers still holding it keep the object alive.
struct SharedThread {
  std::shared_ptr<CurlThread> thread = std::make_shared<CurlThread>();
  ~SharedThread() { thread->stop(); }
};

}  // namespace

std::shared_ptr<CurlThread> CurlThread::shared() {
  static SharedThread instance;
  return instance.thread;
}

// The loop uses multi_, so the thread starts only after it exists. On either early return
// stopping_ is already true and no thread is joinable, so post() never touches the null multi_ and
// stop() has nothing to join.
CurlThread::CurlThread() {
  if (const auto& library = load_curl(); !library) {
    refusal_ = library.error();
    stopping_ = true;
    return;
  }
  multi_.reset(curl().multi_init());
  if (!multi_) {
    // Every transfer then fails at once, as after a shutdown.
    refusal_ = "libcurl could not start";
    stopping_ = true;
    return;
  }
  thread_ = std::thread([this] { loop(); });
  pthread_setname_np(thread_.native_handle(), "http-curl");
}

CurlThread::~CurlThread() {
  stop();
}

void CurlThread::add(std::shared_ptr<Transfer> transfer) {
  post(Op::add, std::move(transfer));
}
void CurlThread::remove(std::shared_ptr<Transfer> transfer) {
  post(Op::remove, std::move(transfer));
}
void CurlThread::resume(std::shared_ptr<Transfer> transfer) {
  post(Op::resume, std::move(transfer));
}

void CurlThread::post(Op op, std::shared_ptr<Transfer> transfer) {
  {
    std::lock_guard lock(mu_);
    if (!stopping_) {
      queue_.push_back(Command{op, std::move(transfer)});
      transfer.reset();
    }
  }
  // A null transfer here means the queue took it. fail() runs on the caller's thread after mu_ is
  // released, so it cannot deadlock on mu_ if it posts again.
  if (!transfer) {
    curl().multi_wakeup(multi_.get());
  } else if (op == Op::add) {
    transfer->fail(TransferError(TransferError::Kind::other, std::string(refusal_)));
  }
}

void CurlThread::stop() {
  // join_mu_ lets concurrent stop() calls take turns, and the later one finds nothing joinable.
  // mu_ is released before the join because the loop needs it to see stopping_.
  std::lock_guard join_lock(join_mu_);
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  if (multi_) curl().multi_wakeup(multi_.get());
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // the last holder let go on the thread itself, which is leaving anyway
  } else {
    thread_.join();
  }
}

void CurlThread::loop() {
  std::vector<Command> work;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) break;
      work.swap(queue_);
    }
    for (auto& command : work) run(command);
    // Drops the command references before the sleep, so a removed transfer is not kept alive for
    // up to a second.
    work.clear();
    int still_running = 0;
    curl().multi_perform(multi_.get(), &still_running);
    collect_finished();
    curl().multi_poll(multi_.get(), nullptr, 0, kPollMs, nullptr);
  }
  {
    std::lock_guard lock(mu_);
    work.swap(queue_);
  }
  for (auto& command : work) {
    if (command.op == Op::add) command.transfer->fail(stopping_error());
  }
  work.clear();
  auto running = std::move(running_);
  running_.clear();
  for (auto& [easy, transfer] : running) {
    curl().multi_remove_handle(multi_.get(), easy);
    transfer->fail(stopping_error());
  }
}

void CurlThread::run(Command& command) {
  CURL* easy = command.transfer->easy();
  switch (command.op) {
    case Op::add:
      if (CURLMcode rc = curl().multi_add_handle(multi_.get(), easy); rc != CURLM_OK) {
        command.transfer->fail(TransferError(TransferError::Kind::other, curl().multi_strerror(rc)));
        return;
      }
      running_.emplace(easy, command.transfer);
      return;
    case Op::remove:
      detach(easy);  // an unfinished transfer loses its connection: the server sees it close
      return;
    case Op::resume:
      if (running_.contains(easy)) curl().easy_pause(easy, CURLPAUSE_CONT);
      return;
  }
}

void CurlThread::detach(CURL* easy) {
  // A transfer that already finished or was never added is not in the map, so a late remove does
  // nothing.
  auto it = running_.find(easy);
  if (it == running_.end()) return;
  curl().multi_remove_handle(multi_.get(), easy);
  running_.erase(it);
}

void CurlThread::collect_finished() {
  int left = 0;
  while (CURLMsg* message = curl().multi_info_read(multi_.get(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;  // the message dies with the removal below
    const CURLcode code = message->data.result;
    auto it = running_.find(easy);
    if (it == running_.end()) continue;
    // Keeps the transfer alive past the erase, so finish() runs once the map and the multi handle
    // have both let go of it.
    std::shared_ptr<Transfer> transfer = std::move(it->second);
    curl().multi_remove_handle(multi_.get(), easy);
    running_.erase(it);
    transfer->finish(code);
  }
}

}  // namespace vespra::http::detail
