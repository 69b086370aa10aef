/*
 * Checks that emitted events are queued, from whichever thread, and handed over when the main loop
 * is pumped, and that a command's responder always settles its call.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/test_app.h"

namespace vespra::shell {
namespace {

TEST(Events, ReachListenersInEmitOrderInOneBatchPerTick) {
  testing::TestApp t;
  int batches = 0;
  std::vector<Json> got;
  t.events().set_sink([&](const std::string& batch) {
    ++batches;
    for (auto& e : Json::parse(batch)) got.push_back(e);
  });
  ASSERT_TRUE(t.call("plugin:event|listen", Json{{"event", "model-delta"}, {"handler", 1}}).ok);
  // A second listener on the same event must not double the entries: fifty are expected below, not
  // a hundred.
  ASSERT_TRUE(t.call("plugin:event|listen", Json{{"event", "model-delta"}, {"handler", 2}}).ok);
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) t.app().emit("model-delta", Json{{"i", i}});
  });
  // Joining before the pump puts all fifty events in the queue first, which the single batch
  // depends on.
  worker.join();
  t.app().emit("unheard", Json(1));
  t.pump();
  ASSERT_EQ(got.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i]["payload"]["i"], i);
  EXPECT_EQ(batches, 1);
}

TEST(Events, UnlistenStopsDeliveryAndBadUtf8IsReplaced) {
  testing::TestApp t;
  ASSERT_TRUE(t.call("plugin:event|listen", Json{{"event", "e"}, {"handler", 7}}).ok);
  // The two leftover bytes become one U+FFFD, not two.
  t.app().emit("e", Json(std::string("cut \xE2\x82")));  // a stream cut mid-character
  t.pump();
  ASSERT_EQ(t.delivered.size(), 1u);
  EXPECT_EQ(t.delivered[0]["payload"], Json("cut \xEF\xBF\xBD"));
  // The eventId is the handler number given to listen.
  ASSERT_TRUE(t.call("plugin:event|unlisten", Json{{"event", "e"}, {"eventId", 7}}).ok);
  t.app().emit("e", Json(2));
  t.pump();
  EXPECT_EQ(t.delivered.size(), 1u);
}

TEST(Responder, DroppedWithoutAnAnswerRejects) {
  std::optional<std::pair<bool, std::string>> got;
  {
    // Leaving this block destroys the responder unanswered, which triggers the rejection.
    Responder r([&](bool ok, std::string json) { got.emplace(ok, json); }, "slow_command");
  }
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->first);
  EXPECT_EQ(Json::parse(got->second), Json("Command slow_command ended without an answer"));
}

}  // namespace
}  // namespace vespra::shell
