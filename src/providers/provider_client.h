#pragma once
#include <asio/awaitable.hpp>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/async/watch.h"
#include "platform/http/client.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "providers/connection.h"
#include "providers/requests.h"

namespace vespra::providers {

// The client for provider calls: a connect limit of 10 s, no overall limit (the run task bounds
// each wait itself), no user agent of its own, no redirects followed. One per run, model listing
// or AI improvement, shared by that call's tasks.
http::HttpClient build_provider_client();

// The chat request as sent: POST, "content-type: application/json", then the provider headers,
// the compact body with sorted keys.
http::HttpRequest chat_http_request(const ChatRequest& request);

// A body read as it arrives: sent under the connection's first-answer limit, each piece of a
// successful answer handed to `on_piece` (true once it wants no more) under the read limit, and
// the Stop ending the call at any point.
struct StreamedBody {
  async::WatchReceiver<bool> stop;
  std::function<bool(std::string_view piece)> on_piece;
};
// A body read whole, up to `max_bytes`, within the request's own limit and before the status is
// looked at: a failure status's sentence is made from it.
struct WholeBody {
  std::size_t max_bytes = 0;
};

// How a provider call ended.
struct CallEnd {
  enum class Kind {
    ended,                  // the body was read to its end
    enough,                 // `on_piece` wanted no more
    stopped_before_answer,  // the Stop came before the response
    failed_before_answer,   // no answer to read (limit, transport, status): `sentence` says why
    stopped_while_reading,  // the Stop came while the body was read
    failed_while_reading,   // the body broke off (read limit, transport): `sentence` says why
  };
  Kind kind = Kind::ended;
  std::string sentence;
  http::BodyRead body;  // a whole body
};

// One request to a provider, every way it can end in words: sends it, puts a transport failure in
// the connection's sentence, checks the status (a failure status reads its explanation) and reads
// the body as `body` asks. Only the task's own cancellation escapes.
asio::awaitable<CallEnd> call_provider(const http::HttpClient& client, const ProviderConnection& connection,
                                       http::HttpRequest request, std::variant<StreamedBody, WholeBody> body);

}  // namespace vespra::providers
