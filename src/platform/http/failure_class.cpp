#include "platform/http/failure_class.h"

#include <string>

#include "platform/http/curl_api.h"

namespace vespra::http::detail {
namespace {

bool is_connect_code(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
    case CURLE_PROXY:
      return true;
    default:
      return false;
  }
}

}  // namespace

TransferError classify_failure(CURLcode code, std::string_view error_buffer, const FailureContext& context) {
  std::string cause(error_buffer);
  if (cause.empty()) cause = curl().easy_strerror(code);

  using Kind = TransferError::Kind;
  Kind kind = Kind::other;
  if (is_connect_code(code)) {
    kind = Kind::connect;
  } else if (code == CURLE_OPERATION_TIMEDOUT) {
    // Before the request went out only the connect limit can have passed, unless the overall
    // limit is the shorter of the two.
    const bool overall_first = context.total_limit && *context.total_limit <= context.connect_limit;
    kind = (!context.request_started && !overall_first) ? Kind::connect : Kind::timeout;
  } else if (!context.request_started && (code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR)) {
    kind = Kind::connect;  // the peer went away during the TLS handshake or the proxy's tunnel
  }
  return TransferError(kind, std::move(cause));
}

}  // namespace vespra::http::detail
