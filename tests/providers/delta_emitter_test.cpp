/*
 * Feeds pieces of text to a DeltaEmitter at chosen moments and checks which joined deltas come
 * out. The clock is a lambda over a local variable, so no test sleeps and limits can be tried to
 * the nanosecond. Calls go in the order start, add for each piece, flush. A piece is sent at once
 * if 50 ms have passed since start or the last send; otherwise it is held and joined to later
 * ones.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "providers/delta_emitter.h"

namespace vespra::providers {
namespace {

using namespace std::chrono_literals;
using Clock = DeltaEmitter::Clock;

struct Arrival {
  std::chrono::nanoseconds at;  // after the provider was resolved
  std::string text;
};

struct Case {
  const char* name;
  std::vector<Arrival> pieces;
  bool quiet;
  std::vector<std::string> deltas;  // what the page gets, the final flush included
};

TEST(DeltaEmitter, SendsAtMostOneDeltaPer50Ms) {
  // In the fourth case a goes at 60 ms, so b at 70 and c at 90 are held. At 110 exactly 50 ms have
  // passed and d takes them along as bcd; e at 111 is left to the final flush.
  const std::vector<Case> cases = {
      {"a first piece within 50 ms of resolution is held", {{10ms, "a"}, {30ms, "b"}}, false, {"ab"}},
      {"a first piece 50 ms after resolution goes at once", {{50ms, "a"}}, false, {"a"}},
      {"49.999999 ms is still within the interval", {{49'999'999ns, "a"}, {50ms, "b"}}, false, {"ab"}},
      {"held pieces go with the next piece 50 ms after the flush",
       {{60ms, "a"}, {70ms, "b"}, {90ms, "c"}, {110ms, "d"}, {111ms, "e"}},
       false,
       {"a", "bcd", "e"}},
      {"a long silence does not send held text without a piece",
       {{60ms, "a"}, {61ms, "b"}, {5s, "c"}},
       false,
       {"a", "bc"}},
      {"pieces every 50 ms each go alone", {{50ms, "a"}, {100ms, "b"}, {150ms, "c"}}, false, {"a", "b", "c"}},
      {"no pieces, no delta", {}, false, {}},
      {"quiet sends none", {{10ms, "a"}, {60ms, "b"}, {200ms, "c"}, {201ms, "d"}}, true, {}},
  };
  for (const auto& c : cases) {
    // Not the clock's zero: an emitter counting from zero would send the first piece at once
    // instead of holding it.
    const Clock::time_point resolved{10s};
    Clock::time_point now = resolved;
    std::vector<std::string> sent;
    DeltaEmitter deltas(
        c.quiet, [&](std::string text) { sent.push_back(std::move(text)); }, [&] { return now; });
    deltas.start();
    for (const auto& p : c.pieces) {
      // The emitter reads this variable by reference, so it must move before add is called.
      now = resolved + p.at;
      deltas.add(p.text);
    }
    now += 1h;  // the final flush sends what is left, however late
    deltas.flush();
    EXPECT_EQ(sent, c.deltas) << c.name;
  }
}

// Before the provider is resolved nothing is pending, and a second flush sends nothing twice.
TEST(DeltaEmitter, FlushSendsPendingTextOnce) {
  Clock::time_point now{};
  std::vector<std::string> sent;
  DeltaEmitter deltas(
      false, [&](std::string text) { sent.push_back(std::move(text)); }, [&] { return now; });
  deltas.flush();
  deltas.start();
  // Time stands still in this test, so add holds the text and only a flush can send it.
  deltas.add("x");
  deltas.flush();
  deltas.flush();
  EXPECT_EQ(sent, std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace vespra::providers
