#include "shell/app.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vespra::shell {
namespace {

// A multi-megabyte answer waiting for the main thread must not hold up the small ones posted
// after it; within a lane, work runs in the order it was posted.
TEST(PostMain, BulkWorkWaitsWhileNormalWorkIsReady) {
  std::vector<std::string> ran;
  App::post_main([&] { ran.push_back("bulk 1"); }, App::Lane::bulk);
  App::post_main([&] { ran.push_back("normal 1"); });
  App::post_main([&] { ran.push_back("bulk 2"); }, App::Lane::bulk);
  App::post_main([&] { ran.push_back("normal 2"); }, App::Lane::normal);
  for (int i = 0; i < 100 && ran.size() < 4; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(ran, (std::vector<std::string>{"normal 1", "normal 2", "bulk 1", "bulk 2"}));
}

// ...but normal work that never stops coming doesn't hold it back for good.
TEST(PostMain, BulkWorkRunsWhileNormalWorkKeepsComing) {
  bool bulk_ran = false;
  int normal_ran = 0;
  App::post_main([&] { bulk_ran = true; }, App::Lane::bulk);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!bulk_ran && std::chrono::steady_clock::now() < give_up) {
    App::post_main([&] { ++normal_ran; });
    g_main_context_iteration(nullptr, FALSE);
  }
  EXPECT_TRUE(bulk_ran);
  EXPECT_GT(normal_ran, 0);
}

}  // namespace
}  // namespace vespra::shell
