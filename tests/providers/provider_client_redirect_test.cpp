// A provider that answers with a redirect gets no second request: the redirect is the answer, and
// neither the key nor the prompt reaches the address it names.
#include <gtest/gtest.h>

#include <string>

#include "providers/wire_support.h"

namespace vespra::wire {
namespace {

struct RedirectCase {
  std::string provider;
  std::string sentence;  // with the status filled in for each redirect
};

TEST_F(WireTest, RedirectsAreAnswersAndTheSecondServerHearsNothing) {
  const RedirectCase cases[] = {
      {"claude", "Anthropic is having problems ({}): moved"},
      {"openai", "OpenAI is having problems ({}): moved"},
      {"gemini", "Google is having problems ({}): moved"},
      {"custom", "Gateway is having problems ({}): moved"},
      {"ollama", "Ollama is having problems ({}): moved"},
  };
  for (const auto& c : cases) {
    // 302 is the common one; 307 and 308 would make a following client send the body again.
    for (int status : {302, 307, 308}) {
      SCOPED_TRACE(c.provider + " " + std::to_string(status));
      if (!reaches_fake(c.provider)) continue;
      fakes::FakeHttpServer elsewhere;
      fakes::FakeHttpServer provider([&](const fakes::RecordedRequest& r) {
        auto answer = fakes::FakeResponse::text(status, "moved");
        answer.headers.emplace_back("Location", elsewhere.base_url() + r.target);
        return answer;
      });
      point_cloud_providers_at(provider);
      if (is_cloud(c.provider)) {
        ASSERT_EQ(secret_set(c.provider + "_api_key", "sk-redirect"), "null");
      }
      if (c.provider == "custom") {
        ASSERT_EQ(save_endpoint(provider, " Gateway ", "sk-redirect"), "null");
      }

      auto connection = resolve(c.provider, provider);
      ASSERT_TRUE(connection) << connection.error();
      const Sent sent = send(*connection, "m", "hello", {});
      EXPECT_EQ(sent.status, status);
      EXPECT_EQ(sent.sentence, fmt::format(fmt::runtime(c.sentence), status));
      EXPECT_EQ(provider.requests().size(), 1u);
      EXPECT_EQ(elsewhere.connections(), 0u);
    }
  }
}

}  // namespace
}  // namespace vespra::wire
