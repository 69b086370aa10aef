#pragma once
#include "platform/http/client.h"
#include "platform/http/request.h"
#include "platform/http/transfer_error.h"
#include "providers/requests.h"
#include "providers/transport_error.h"

namespace vespra::providers {

// The client for provider calls: a connect limit of 10 s, no overall limit (the run task bounds
// each wait itself), no user agent of its own, no redirects followed. One per run, model listing
// or AI improvement, shared by that call's tasks.
http::HttpClient build_provider_client();

// The chat request as sent: POST, "content-type: application/json", then the provider headers,
// the compact body with sorted keys.
http::HttpRequest chat_http_request(const ChatRequest& request);

// A provider call's failure in the classes the error sentences need. A key that cannot be carried
// in a header reads as such (nothing was sent).
TransportError transport_error(const http::TransferError& error);

}  // namespace vespra::providers
