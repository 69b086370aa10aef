#pragma once
#include <string>

namespace vespra::http {

// Why a transfer gave no response, or its body could not be read: a value, never thrown.
class TransferError {
 public:
  enum class Kind {
    connect,     // resolving, refused, the connect limit, TLS handshake or verification, the proxy
    timeout,     // the overall limit of the request
    other,       // anything else, the connection cut mid-answer among them
    bad_header,  // a header value that cannot be written; nothing was sent
  };

  TransferError(Kind kind, std::string cause, std::string header_name = {})
      : kind_(kind), cause_(std::move(cause)), header_name_(std::move(header_name)) {}

  Kind kind() const { return kind_; }
  const std::string& cause() const { return cause_; }
  // For bad_header: the name of the offending header.
  const std::string& header_name() const { return header_name_; }

 private:
  Kind kind_;
  std::string cause_;
  std::string header_name_;
};

}  // namespace vespra::http
