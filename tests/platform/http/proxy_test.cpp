/*
 * Checks how a proxy chosen through GIO reaches curl: first the translation of proxy URIs into
 * curl's spelling, then a whole request through a proxy found by lookup_proxy. There a fake server
 * plays the proxy and the upstream name can't resolve, so an answer shows that the proxy was used.
 * The environment has to be set before the lookup and stay set until the request is done.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "fakes/fake_http_server.h"
#include "http_test_support.h"
#include "platform/http/proxy.h"
#include "providers/provider_client.h"

namespace vespra::http {
namespace {

using fakes::FakeHttpServer;
using fakes::FakeResponse;

TEST(HttpProxy, GioUrisInCurlSpelling) {
  struct Case {
    const char* gio;
    const char* curl;
  };
  for (const Case& c :
       {Case{"direct://", ""}, Case{"http://proxy:3128", "http://proxy:3128"},
        Case{"HTTP://user:pw@proxy:3128", "http://user:pw@proxy:3128"},
        Case{"https://proxy:443", "https://proxy:443"}, Case{"socks5://s:1080", "socks5h://s:1080"},
        Case{"socks://s:1080", "socks5h://s:1080"}, Case{"socks4a://s:1080", "socks4a://s:1080"},
        Case{"socks4://s:1080", "socks4://s:1080"}, Case{"ftp://p:21", ""}}) {
    EXPECT_EQ(curl_proxy_from_gio(c.gio), c.curl) << c.gio;
  }
}

// Sets environment variables for one test and puts back what was there.
class ScopedEnv {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // Copied into a string at once, as the setenv or unsetenv below may invalidate the pointer
    // from getenv.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // Newest first, so that a name set twice ends with its oldest saved value.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// With no desktop settings GIO's resolver reads the environment; the request then goes through the
// proxy named there, though libcurl is never left to read the environment itself.
TEST(HttpProxy, EnvironmentProxyIsHonouredThroughGio) {
  FakeHttpServer proxy([](const fakes::RecordedRequest&) { return FakeResponse::text(200, "via proxy"); });
  ScopedEnv env;
  env.set("http_proxy", proxy.base_url().c_str());
  env.set("HTTP_PROXY", nullptr);
  env.set("no_proxy", nullptr);
  env.set("NO_PROXY", nullptr);
  const std::string url = "http://upstream.invalid/v1/models";
  if (lookup_proxy(url).value_or("") != proxy.base_url()) {
    GTEST_SKIP() << "GIO's proxy resolver here does not read the environment (no libproxy module)";
  }

  Runtime rt(2);
  const auto got = test::run_on<test::Fetched>(
      rt, [&] { return test::fetch(providers::build_provider_client(), get_request(url)); });
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "via proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  const auto seen = proxy.requests()[0];
  EXPECT_EQ(seen.method, "GET");
  // A plain HTTP request to a proxy carries the whole URL as its target, not just the path.
  EXPECT_EQ(seen.target, url);
  EXPECT_EQ(seen.header("host"), "upstream.invalid");
}

}  // namespace
}  // namespace vespra::http
