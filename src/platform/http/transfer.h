#pragma once
#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/async/external.h"
#include "platform/handles.h"
#include "platform/http/headers.h"
#include "platform/http/request.h"
#include "platform/http/transfer_error.h"

namespace vespra::http::detail {

class CurlThread;

struct ResponseHead {
  int status = 0;
  Headers headers;
};

// Failures are values, so a race of `||` ends on them (it waits for a success otherwise).
using HeadResult = std::expected<ResponseHead, TransferError>;
using PieceResult = std::expected<std::optional<std::string>, TransferError>;

struct TransferSettings {
  std::chrono::milliseconds connect_limit{10'000};
  std::optional<std::chrono::milliseconds> total_limit;
  std::optional<std::string> user_agent;
  std::string proxy;  // CURLOPT_PROXY: empty for a direct connection
};

// One request and its response, shared by the awaiting side and the curl thread. The easy handle
// and the header parsing belong to the curl thread once the transfer was added; everything under
// `mu_` is the hand-over between the two.
class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  // Buffered body bytes past which the transfer pauses until the reader takes them.
  static constexpr std::size_t kBufferLimit = 256 * 1024;

  // Sets up the easy handle (the request was checked before); fails only when libcurl runs out of
  // memory.
  static std::expected<std::shared_ptr<Transfer>, TransferError> create(std::shared_ptr<CurlThread> thread,
                                                                        HttpRequest request,
                                                                        const TransferSettings& settings);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Awaiting side, any thread.
  void start(async::Completer<HeadResult> head);
  void await_piece(async::Completer<PieceResult> piece);
  // Stops the transfer at once (the connection is closed); later reads fail.
  void close();

  // Curl thread.
  CURL* easy() const { return easy_.get(); }
  void finish(CURLcode code);
  void fail(TransferError error);  // never added, or dropped at shutdown

 private:
  Transfer(std::shared_ptr<CurlThread> thread, HttpRequest request, const TransferSettings& settings);
  void set_up(CurlHeaderListPtr headers);
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  static int on_request_start(void* self, char*, char*, int, int);
  void header_line(std::string_view line);
  void head_complete(int status);
  void deliver_end(std::unique_lock<std::mutex>& lock);

  const std::shared_ptr<CurlThread> thread_;
  const HttpRequest request_;
  const TransferSettings settings_;
  // Declared before the easy handle, which points into them until it is cleaned up.
  CurlHeaderListPtr header_list_;
  std::array<char, CURL_ERROR_SIZE> error_buffer_{};
  CurlEasyPtr easy_;

  // Curl thread only.
  Headers incoming_;  // the header block being read
  bool request_started_ = false;

  std::mutex mu_;
  bool head_done_ = false;
  bool finished_ = false;  // the body ended, or the transfer failed
  bool closed_ = false;    // the reader stopped it
  bool paused_ = false;    // the curl thread holds back body bytes until the reader takes some
  std::optional<TransferError> error_;
  std::string buffer_;  // body bytes not yet taken
  std::optional<async::Completer<HeadResult>> head_waiter_;
  std::optional<async::Completer<PieceResult>> piece_waiter_;
};

}  // namespace vespra::http::detail
