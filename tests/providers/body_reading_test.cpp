#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_http_server.h"
#include "platform/async/watch.h"
#include "platform/async_test_support.h"
#include "platform/runtime.h"
#include "providers/body_reading.h"
#include "providers/provider_client.h"

namespace vespra::providers {
namespace {

using namespace std::chrono_literals;
using fakes::FakeResponse;
using fakes::Gate;
using Kind = BodyEnd::Kind;

struct ReadCase {
  const char* name;
  std::vector<std::pair<std::string, std::chrono::milliseconds>> pieces;  // written after their delay
  bool held = false;  // then the fake holds until the test ends
  bool cut = false;   // or closes before the promised end
  std::chrono::milliseconds read_limit = 5s;
  bool stop_first = false;  // the stop is set before reading starts
  std::string stop_after;   // the stop is set once this much text was read
  std::string enough_at;    // the consumer wants no more once it read this
  Kind kind;
  std::string read;  // what the consumer got
  bool cut_seen;     // the fake saw the client leave before the end
};

// The reading loop's races on their own: the stop, the read limit counted afresh for every wait,
// the end of the body, a failed read, and a consumer that has had enough.
TEST(ReadBody, EndsOnWhicheverComesFirst) {
  const std::vector<ReadCase> cases = {
      {.name = "the body ends",
       .pieces = {{"a", 0ms}, {"b", 20ms}},
       .kind = Kind::ended,
       .read = "ab",
       .cut_seen = false},
      {.name = "each wait has the whole limit",
       .pieces = {{"a", 0ms}, {"b", 120ms}, {"c", 120ms}, {"d", 120ms}},
       .read_limit = 250ms,
       .kind = Kind::ended,
       .read = "abcd",
       .cut_seen = false},
      {.name = "a wait longer than the limit",
       .pieces = {{"a", 0ms}, {"b", 100ms}},
       .held = true,
       .read_limit = 250ms,
       .kind = Kind::timeout,
       .read = "ab",
       .cut_seen = true},
      {.name = "a stop mid-body",
       .pieces = {{"a", 0ms}},
       .held = true,
       .stop_after = "a",
       .kind = Kind::cancelled,
       .read = "a",
       .cut_seen = true},
      {.name = "a stop set before reading starts",
       .pieces = {{"a", 0ms}},
       .held = true,
       .stop_first = true,
       .kind = Kind::cancelled,
       .read = "",
       .cut_seen = true},
      {.name = "the consumer has had enough",
       .pieces = {{"a", 0ms}, {"b", 30ms}},
       .held = true,
       .enough_at = "ab",
       .kind = Kind::enough,
       .read = "ab",
       .cut_seen = false},
      {.name = "a failed read",
       .pieces = {{"a", 0ms}},
       .cut = true,
       .kind = Kind::failed,
       .read = "a",
       .cut_seen = false},
  };
  Runtime rt(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto hold = std::make_shared<Gate>();
    fakes::FakeHttpServer fake([&](const fakes::RecordedRequest&) {
      FakeResponse r;
      r.framing = c.cut ? FakeResponse::Framing::content_length : FakeResponse::Framing::chunked;
      r.cut = c.cut;
      for (const auto& [bytes, delay] : c.pieces) r.piece(bytes, delay);
      if (c.held) r.piece("never", 0ms, hold);
      return r;
    });
    auto flag = async::make_watch(false);
    if (c.stop_first) flag.tx.send(true);
    auto tx = std::make_shared<async::WatchSender<bool>>(std::move(flag.tx));
    auto rx = std::make_shared<async::WatchReceiver<bool>>(std::move(flag.rx));
    std::string read;
    const auto end = test::run_on<BodyEnd>(rt, [&]() -> asio::awaitable<BodyEnd> {
      auto client = build_provider_client();
      auto response = co_await client.send(http::get_request(fake.base_url() + "/body"));
      if (!response) throw std::runtime_error(response.error().cause());
      auto consume = [&](std::string_view piece) {
        read += piece;
        if (!c.stop_after.empty() && read == c.stop_after) tx->send(true);
        return !c.enough_at.empty() && read == c.enough_at;
      };
      auto reading = read_body(*response, std::move(*rx), c.read_limit, consume);
      co_return co_await std::move(reading);
    });
    EXPECT_EQ(static_cast<int>(end.kind), static_cast<int>(c.kind));
    EXPECT_EQ(end.error.has_value(), c.kind == Kind::failed);
    EXPECT_EQ(read, c.read);
    if (c.cut_seen) {
      EXPECT_TRUE(fake.wait_for_abandoned(1, 5s));
    }
    hold->open();
  }
}

}  // namespace
}  // namespace vespra::providers
