#pragma once
#include <string>

namespace vespra::providers {

// A failed provider request as the HTTP layer reports it: no response, or a body that could not be
// read. `cause` is the text of the innermost cause (the error's own text when it has none).
struct TransportError {
  enum class Kind {
    connect,  // resolving, refused, the connect limit, the TLS handshake or verification, the proxy
    timeout,  // the request's own time limit
    other,
  };
  Kind kind = Kind::other;
  std::string cause;
};

}  // namespace vespra::providers
