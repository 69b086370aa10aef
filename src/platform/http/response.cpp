/*
 * Turns a Transfer's completer interface into awaitable reads: each read hands the transfer a
 * completer and resumes when bytes, the end of the body or an error arrive. Reading a whole body
 * is a loop over single pieces with a cap on what is kept. The response closes its transfer when
 * destroyed or overwritten.
 */
#include "platform/http/response.h"

#include <utility>

#include "platform/async/external.h"
#include "platform/http/transfer.h"

namespace vespra::http {

HttpResponse::HttpResponse(std::shared_ptr<detail::Transfer> transfer, int status, Headers headers)
    : transfer_(std::move(transfer)), status_(status), headers_(std::move(headers)) {}

HttpResponse& HttpResponse::operator=(HttpResponse&& other) noexcept {
  if (this != &other) {
    // Dropping the pointer would not stop the old transfer while something else still shares it,
    // so it is closed first.
    close();
    transfer_ = std::move(other.transfer_);
    status_ = other.status_;
    headers_ = std::move(other.headers_);
  }
  return *this;
}

HttpResponse::~HttpResponse() {
  close();
}

void HttpResponse::close() {
  if (transfer_) transfer_->close();
}

namespace {

// The reads hold the transfer, not the response: they start after the call, when the response
// may have moved.
asio::awaitable<Result<Piece>> next_piece_of(std::shared_ptr<detail::Transfer> transfer) {
  if (!transfer)
    co_return std::unexpected(TransferError(TransferError::Kind::other, "the response was moved away"));
  // A named closure: g++ 12 destroys a closure written inside a co_await expression twice.
  auto start = [&transfer](async::Completer<detail::PieceResult> c) { transfer->await_piece(std::move(c)); };
  co_return co_await async::await_external<detail::PieceResult>(std::move(start));
}

asio::awaitable<Result<BodyRead>> read_body_of(std::shared_ptr<detail::Transfer> transfer, std::size_t cap) {
  BodyRead out;
  for (;;) {
    auto next = co_await next_piece_of(transfer);
    if (!next) co_return std::unexpected(std::move(next.error()));
    auto& piece = *next;
    if (!piece) break;
    // The bytes held never exceed cap, so this cannot wrap. With cap 10, 8 bytes held and a 5-byte
    // piece, room is 2: two bytes are kept and cut is set.
    const std::size_t room = cap - out.bytes.size();
    if (piece->size() > room) {
      out.bytes.append(*piece, 0, room);
      out.cut = true;
      transfer->close();
      break;
    }
    out.bytes.append(*piece);
  }
  co_return out;
}

}  // namespace

asio::awaitable<Result<Piece>> HttpResponse::next_piece() {
  return next_piece_of(transfer_);
}

asio::awaitable<Result<BodyRead>> HttpResponse::read_body(std::size_t cap) {
  return read_body_of(transfer_, cap);
}

}  // namespace vespra::http
