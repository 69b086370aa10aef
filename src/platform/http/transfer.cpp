/*
 * Runs one HTTP exchange on a libcurl easy handle and hands its head and body to awaiting code.
 * create prepares the handle and start gives it to the curl thread, where callbacks collect header
 * lines until the blank line, complete the head waiter, then pass body bytes to a waiting reader
 * or into a bounded buffer that await_piece drains. finish, fail and close end the exchange.
 * Waiters are completed only after the mutex is released, so a completion may call back into the
 * transfer without deadlock.
 */
#include "platform/http/transfer.h"

#include <algorithm>
#include <utility>

#include "platform/http/ca_bundle.h"
#include "platform/http/curl_api.h"
#include "platform/http/curl_thread.h"
#include "platform/http/failure_class.h"

namespace vespra::http::detail {
namespace {

bool is_blank(std::string_view s) {
  return s.find_first_not_of(" \t") == std::string_view::npos;
}

std::string_view trim_blanks(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

bool has_header(const Headers& headers, std::string_view name) {
  return find_header(headers, name).has_value();
}

// An empty POST, PUT or PATCH still counts, so it goes out with a length of 0, while a DELETE
// counts only when it has bytes.
bool sends_body(const HttpRequest& r) {
  if (r.method == "GET" || r.method == "HEAD") return false;
  return !r.body.empty() || r.method == "POST" || r.method == "PUT" || r.method == "PATCH";
}

std::expected<CurlHeaderListPtr, TransferError> header_list(const HttpRequest& r) {
  CurlHeaderListPtr list;
  auto add = [&list](const std::string& line) {
    // slist_append returns the head of the grown list, or null with the old list intact. On
    // success the owner must let go before it takes the same head back, or reset would free the
    // list it is about to hold.
    curl_slist* next = curl().slist_append(list.get(), line.c_str());
    if (next == nullptr) return false;
    (void)list.release();  // the same list, one item longer
    list.reset(next);
    return true;
  };
  bool added = true;
  for (const auto& [name, value] : r.headers) {
    // "name:" with nothing after it would make libcurl drop the header; "name;" sends it empty.
    added = added && add(is_blank(value) ? name + ";" : name + ": " + value);
  }
  added = added && add("Expect:");  // never wait for 100-continue
  // libcurl would otherwise call any body a form.
  if (sends_body(r) && !has_header(r.headers, "content-type")) added = added && add("Content-Type:");
  if (!added) return std::unexpected(TransferError(TransferError::Kind::other, "out of memory"));
  return list;
}

TransferError stopped_error() {
  return TransferError(TransferError::Kind::other, "the request was stopped");
}

}  // namespace

std::expected<std::shared_ptr<Transfer>, TransferError> Transfer::create(std::shared_ptr<CurlThread> thread,
                                                                         HttpRequest request,
                                                                         const TransferSettings& settings) {
  // The request is moved in before set_up reads it, because libcurl keeps a pointer to the stored
  // body.
  auto transfer = std::shared_ptr<Transfer>(new Transfer(std::move(thread), std::move(request), settings));
  if (!transfer->easy_)
    return std::unexpected(TransferError(TransferError::Kind::other, "libcurl could not start a transfer"));
  auto headers = header_list(transfer->request_);
  if (!headers) return std::unexpected(std::move(headers.error()));
  transfer->set_up(std::move(*headers));
  return transfer;
}

Transfer::Transfer(std::shared_ptr<CurlThread> thread, HttpRequest request, const TransferSettings& settings)
    : thread_(std::move(thread)),
      request_(std::move(request)),
      settings_(settings),
      easy_(curl().easy_init()) {}

void Transfer::set_up(CurlHeaderListPtr headers) {
  CURL* e = easy_.get();
  curl().easy_setopt(e, CURLOPT_PRIVATE, this);
  curl().easy_setopt(e, CURLOPT_URL, request_.url.c_str());
  curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // a redirect would carry the keys to another host
  curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_limit.count()));
  if (settings_.total_limit) {
    // libcurl reads 0 as no limit, so a limit of 0 ms or less becomes 1 ms.
    curl().easy_setopt(e, CURLOPT_TIMEOUT_MS,
                       static_cast<long>(std::max<long long>(1, settings_.total_limit->count())));
  }
  if (settings_.user_agent) curl().easy_setopt(e, CURLOPT_USERAGENT, settings_.user_agent->c_str());
  // Always set, so libcurl's own reading of the environment adds nothing: GIO already decided.
  curl().easy_setopt(e, CURLOPT_PROXY, settings_.proxy.c_str());
  curl().easy_setopt(e, CURLOPT_NOPROXY, "");
  curl().easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (const std::string_view cas = ca_bundle(); !cas.empty()) {
    // NOCOPY makes libcurl keep a pointer to the bytes, so the bundle's storage must outlive the
    // handle; the blob struct itself is copied and may be a local.
    curl_blob blob{const_cast<char*>(cas.data()), cas.size(), CURL_BLOB_NOCOPY};
    curl().easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    curl().easy_setopt(e, CURLOPT_PROXY_CAINFO_BLOB, &blob);
    // Trust the compiled-in list alone, not also the system's files.
    curl().easy_setopt(e, CURLOPT_CAINFO, static_cast<char*>(nullptr));
    curl().easy_setopt(e, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    curl().easy_setopt(e, CURLOPT_PROXY_CAINFO, static_cast<char*>(nullptr));
    curl().easy_setopt(e, CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr));
  }
  curl().easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer_.data());
  curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl().easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl().easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl().easy_setopt(e, CURLOPT_PREREQFUNCTION, &Transfer::on_request_start);
  curl().easy_setopt(e, CURLOPT_PREREQDATA, this);

  if (request_.method == "HEAD") {
    curl().easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (request_.method != "GET") {
    // CUSTOMREQUEST changes only the method word; POSTFIELDS below is what makes libcurl send a
    // body, and it already implies POST.
    if (request_.method != "POST") curl().easy_setopt(e, CURLOPT_CUSTOMREQUEST, request_.method.c_str());
    if (sends_body(request_)) {
      // The explicit size lets a body contain NUL bytes. POSTFIELDS does not copy, so the bytes
      // must stay unchanged in request_ for as long as the handle is in use.
      curl().easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
      curl().easy_setopt(e, CURLOPT_POSTFIELDS, request_.body.data());
    }
  }
  header_list_ = std::move(headers);
  curl().easy_setopt(e, CURLOPT_HTTPHEADER, header_list_.get());
}

Transfer::~Transfer() = default;

void Transfer::start(async::Completer<HeadResult> head) {
  {
    std::lock_guard lock(mu_);
    // Stored before the transfer is added, since the curl thread may complete or fail the head at
    // once.
    head_waiter_.emplace(head);
  }
  thread_->add(shared_from_this());
  // The handler holds a weak pointer, so a pending cancellation does not keep the transfer alive.
  head.on_cancel([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->close();
  });
}

// Answers from the first state that applies: closed, buffered bytes, finished; otherwise the
// reader is parked. Buffered bytes come before the end or the error, so data received before a cut
// connection is still delivered and the next call reports the failure. One reader at a time: a
// second parked one would replace the first.
void Transfer::await_piece(async::Completer<PieceResult> piece) {
  std::unique_lock lock(mu_);
  if (closed_) {
    lock.unlock();
    piece.complete(std::unexpected(stopped_error()));
    return;
  }
  if (!buffer_.empty()) {
    std::string bytes;
    bytes.swap(buffer_);
    const bool resume = std::exchange(paused_, false);
    lock.unlock();
    piece.complete(std::move(bytes));
    if (resume) thread_->resume(shared_from_this());
    return;
  }
  if (finished_) {
    const std::optional<TransferError> error = error_;
    lock.unlock();
    if (error) {
      piece.complete(std::unexpected(*error));
    } else {
      piece.complete(std::optional<std::string>());
    }
    return;
  }
  piece_waiter_.emplace(piece);
  lock.unlock();
  piece.on_cancel([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->close();
  });
}

void Transfer::close() {
  std::optional<async::Completer<HeadResult>> head;
  std::optional<async::Completer<PieceResult>> piece;
  bool running = false;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    running = !finished_;
    buffer_.clear();
    head.swap(head_waiter_);
    piece.swap(piece_waiter_);
  }
  if (running) thread_->remove(shared_from_this());
}

// The error is kept for reads that come later, while a waiter already parked gets it now. The
// buffer is left alone, so bytes received earlier can still be read first.
void Transfer::fail(TransferError error) {
  std::optional<async::Completer<HeadResult>> head;
  std::optional<async::Completer<PieceResult>> piece;
  {
    std::lock_guard lock(mu_);
    finished_ = true;
    error_ = error;
    head.swap(head_waiter_);
    piece.swap(piece_waiter_);
  }
  if (head) head->complete(std::unexpected(error));
  if (piece) piece->complete(std::unexpected(error));
}

void Transfer::finish(CURLcode code) {
  if (code != CURLE_OK) {
    fail(classify_failure(code, error_buffer_.data(),
                          FailureContext{request_started_, settings_.connect_limit, settings_.total_limit}));
    return;
  }
  bool answered = false;
  std::optional<async::Completer<PieceResult>> piece;
  {
    std::lock_guard lock(mu_);
    answered = head_done_;
    if (answered) {
      finished_ = true;
      piece.swap(piece_waiter_);
    }
  }
  // A success code from libcurl without a completed head is still a failure for whoever awaits the
  // head.
  if (!answered) {
    fail(TransferError(TransferError::Kind::other, "the server sent no response"));
    return;
  }
  if (piece) piece->complete(std::optional<std::string>());  // a waiting reader means every byte was taken
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  static_cast<Transfer*>(self)->header_line(std::string_view(data, size * count));
  return size * count;
}

// Takes one header line per call and collects a block in incoming_, which the blank line ends. A
// line with the name Content-Type, a colon, two blanks, text/html and a trailing blank is stored
// as Content-Type and text/html.
void Transfer::header_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    long code = 0;
    curl().easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    // A proxy's tunnel answer (no response code yet) and interim 1xx answers are not the response.
    if (code < 200) {
      incoming_.clear();
      return;
    }
    head_complete(static_cast<int>(code));
    return;
  }
  if (line.starts_with("HTTP/")) {
    incoming_.clear();
    return;
  }
  if (line.front() == ' ' || line.front() == '\t') {  // an obsolete folded continuation
    if (!incoming_.empty()) incoming_.back().second.append(" ").append(trim_blanks(line));
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  incoming_.emplace_back(std::string(line.substr(0, colon)),
                         std::string(trim_blanks(line.substr(colon + 1))));
}

void Transfer::head_complete(int status) {
  ResponseHead head{status, std::move(incoming_)};
  incoming_.clear();
  std::optional<async::Completer<HeadResult>> waiter;
  {
    std::lock_guard lock(mu_);
    // The awaiting side gets one head per transfer; a later block that ends here is dropped.
    if (head_done_) return;
    head_done_ = true;
    waiter.swap(head_waiter_);
  }
  if (waiter) waiter->complete(std::move(head));
}

std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count, void* raw) {
  auto* self = static_cast<Transfer*>(raw);
  const std::size_t n = size * count;
  std::optional<async::Completer<PieceResult>> waiter;
  {
    std::lock_guard lock(self->mu_);
    if (self->closed_) return 0;  // ends it now; the removal is on its way
    // Bytes ahead of a final head are taken and discarded; returning less than n would abort the
    // transfer.
    if (!self->head_done_) return n;
    // A reader is parked only when the buffer is empty, so handing it these bytes directly keeps
    // the body in order.
    if (self->piece_waiter_) {
      waiter.swap(self->piece_waiter_);
    } else if (self->buffer_.size() >= kBufferLimit) {
      // The limit is tested before the append, so the buffer can pass it by one chunk: at 262,143
      // bytes another chunk is still taken, at 262,144 the transfer pauses.
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;  // libcurl keeps these bytes and hands them over again on resume
    } else {
      self->buffer_.append(data, n);
      return n;
    }
  }
  waiter->complete(std::optional<std::string>(std::in_place, data, n));
  return n;
}

// libcurl calls this once the connection is ready and before the request goes out; the flag tells
// classify_failure on which side of that point a failure fell.
int Transfer::on_request_start(void* self, char*, char*, int, int) {
  static_cast<Transfer*>(self)->request_started_ = true;
  return CURL_PREREQFUNC_OK;
}

}  // namespace vespra::http::detail
