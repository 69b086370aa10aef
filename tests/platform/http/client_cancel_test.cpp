#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <future>

#include "fakes/fake_http_server.h"
#include "http_test_support.h"
#include "platform/async/sleep.h"
#include "providers/provider_client.h"

namespace vespra::http {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using fakes::FakeHttpServer;
using fakes::FakeResponse;
using fakes::Gate;

// One piece, then a hold the test may never open.
FakeResponse first_then_hold(std::shared_ptr<Gate> gate) {
  FakeResponse r;
  r.framing = FakeResponse::Framing::chunked;
  r.piece("first").piece("second", {}, std::move(gate));
  return r;
}

// With a single worker, A's body comes only after B's first piece reached B's task: a read that
// blocked its worker would never let B run.
TEST(HttpCancel, OneWorkerServesInterleavedTransfers) {
  auto release_a = std::make_shared<Gate>();
  FakeHttpServer fake([release_a](const fakes::RecordedRequest& r) {
    if (r.target == "/a") return first_then_hold(release_a);
    return FakeResponse::text(200, "b-body");
  });
  Runtime rt(1);
  const auto client = providers::build_provider_client();
  std::promise<std::string> a_done, b_done;
  auto a_sent = std::make_shared<std::promise<void>>();
  rt.spawn([&, a_sent]() -> asio::awaitable<void> {
    auto response = test::must(co_await client.send(get_request(fake.base_url() + "/a")));
    a_sent->set_value();
    auto body = test::must(co_await response.read_body(1 << 20));
    a_done.set_value(body.bytes);
  });
  ASSERT_EQ(a_sent->get_future().wait_for(test::kFailSafe), std::future_status::ready);
  rt.spawn([&]() -> asio::awaitable<void> {
    auto response = test::must(co_await client.send(get_request(fake.base_url() + "/b")));
    auto first = test::must(co_await response.next_piece());
    release_a->open();  // B's first piece is in B's task
    std::string text = first.value_or("");
    while (auto piece = test::must(co_await response.next_piece())) text += *piece;
    b_done.set_value(text);
  });
  auto a = a_done.get_future();
  auto b = b_done.get_future();
  ASSERT_EQ(b.wait_for(test::kFailSafe), std::future_status::ready);
  ASSERT_EQ(a.wait_for(test::kFailSafe), std::future_status::ready);
  EXPECT_EQ(a.get(), "firstsecond");
  EXPECT_EQ(b.get(), "b-body");
}

// A timer that beats the read ends the transfer: the server sees the connection go, and the
// response reads as stopped afterwards.
TEST(HttpCancel, TimerBeatingAReadEndsTheTransfer) {
  auto hold = std::make_shared<Gate>();
  FakeHttpServer fake([hold](const fakes::RecordedRequest&) { return first_then_hold(hold); });
  Runtime rt(2);
  const auto client = providers::build_provider_client();
  struct Seen {
    std::string first;
    std::size_t winner;
    bool later_read_failed;
  };
  const auto seen = test::run_on<Seen>(rt, [&]() -> asio::awaitable<Seen> {
    auto response = test::must(co_await client.send(get_request(fake.base_url() + "/s")));
    auto first = test::must(co_await response.next_piece());
    auto race = co_await (async::sleep_for(50ms) || response.next_piece());
    auto later = co_await response.next_piece();
    co_return Seen{first.value_or(""), race.index(), !later.has_value()};
  });
  EXPECT_EQ(seen.first, "first");
  EXPECT_EQ(seen.winner, 0u);
  EXPECT_TRUE(seen.later_read_failed);
  EXPECT_TRUE(fake.wait_for_abandoned(1));
}

// The other way round: the piece wins, and a failure wins too (it is a value, so the race does
// not wait for the timer).
TEST(HttpCancel, ReadBeatingATimerKeepsTheTransfer) {
  FakeHttpServer fake([](const fakes::RecordedRequest&) {
    FakeResponse r;
    r.framing = FakeResponse::Framing::chunked;
    r.cut = true;
    r.piece("first").piece("second", 20ms).piece("third", 200ms);
    return r;
  });
  Runtime rt(2);
  const auto client = providers::build_provider_client();
  struct Seen {
    std::string text;
    bool failed = false;
  };
  const auto seen = test::run_on<Seen>(rt, [&]() -> asio::awaitable<Seen> {
    auto response = test::must(co_await client.send(get_request(fake.base_url() + "/s")));
    Seen out;
    for (;;) {
      auto race = co_await (async::sleep_for(60s) || response.next_piece());
      auto& next = std::get<1>(race);
      if (!next) {
        out.failed = true;
        co_return out;
      }
      if (!*next) co_return out;
      out.text += **next;
    }
  });
  EXPECT_EQ(seen.text, "firstsecondthird");
  EXPECT_TRUE(seen.failed);
}

// Cancelled before the response headers arrived (a run stopped while the provider thinks).
TEST(HttpCancel, CancelledSendEndsTheTransfer) {
  auto hold = std::make_shared<Gate>();
  FakeHttpServer fake([hold](const fakes::RecordedRequest&) {
    auto r = FakeResponse::text(200, "late");
    r.head_gate = hold;
    return r;
  });
  Runtime rt(2);
  const auto client = providers::build_provider_client();
  const auto winner = test::run_on<std::size_t>(rt, [&]() -> asio::awaitable<std::size_t> {
    auto race = co_await (async::sleep_for(50ms) || client.send(get_request(fake.base_url() + "/slow")));
    co_return race.index();
  });
  EXPECT_EQ(winner, 0u);
  EXPECT_TRUE(fake.wait_for_abandoned(1));
}

// Dropping a response mid-body (the run task's "close the response") lets the connection go.
TEST(HttpCancel, DroppedResponseClosesTheConnection) {
  auto hold = std::make_shared<Gate>();
  FakeHttpServer fake([hold](const fakes::RecordedRequest&) { return first_then_hold(hold); });
  Runtime rt(2);
  const auto client = providers::build_provider_client();
  test::run_on<void>(rt, [&]() -> asio::awaitable<void> {
    auto response = test::must(co_await client.send(get_request(fake.base_url() + "/s")));
    test::must(co_await response.next_piece());
  });
  EXPECT_TRUE(fake.wait_for_abandoned(1));
}

// Terminal cancellation from the runtime (shutdown) ends an awaited read the same way.
TEST(HttpCancel, RuntimeShutdownEndsRunningTransfers) {
  auto hold = std::make_shared<Gate>();
  FakeHttpServer fake([hold](const fakes::RecordedRequest&) { return first_then_hold(hold); });
  Runtime rt(2);
  const auto client = providers::build_provider_client();
  std::promise<void> reading;
  rt.spawn([&]() -> asio::awaitable<void> {
    auto response = test::must(co_await client.send(get_request(fake.base_url() + "/s")));
    test::must(co_await response.next_piece());
    reading.set_value();
    co_await response.next_piece();
  });
  ASSERT_EQ(reading.get_future().wait_for(test::kFailSafe), std::future_status::ready);
  EXPECT_TRUE(rt.shutdown(std::chrono::seconds(5)));
  EXPECT_TRUE(fake.wait_for_abandoned(1));
}

}  // namespace
}  // namespace vespra::http
