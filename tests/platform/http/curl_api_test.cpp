#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fakes/fake_http_server.h"
#include "http_test_support.h"
#include "platform/http/curl_api.h"
#include "platform/http/url_parts.h"
#include "updates/fetch.h"

namespace vespra::http {
namespace {

// Without a usable libcurl every request fails with the sentence naming the library, as a value,
// and nothing crashes; the URL helpers then read no URL, and the updater says so rather than
// calling its https address refused. One fresh process per case, as the library is loaded once
// per process: one that isn't there, and one that lacks curl's functions.
TEST(CurlLibraryDeathTest, WithoutTheLibraryEveryRequestFailsWithASentence) {
#ifndef VESPRA_TEST_HOOKS
  GTEST_SKIP() << "needs a build with VESPRA_TEST_HOOKS";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  using Fetched = std::expected<HttpResponse, updates::UpdateError>;
  struct Case {
    const char* library;
    const char* expected;
  };
  for (const auto& c : {
           Case{"libvespra-absent.so.4",
                "kind=other\\|The HTTP library \\(libvespra-absent\\.so\\.4\\) could not be loaded: "
                "libvespra-absent\\.so\\.4: cannot open shared object file[^|]*\\."
                "\\|same=1\\|sent=0\\|url=none\\|"
                "update=Could not reach the update server: The HTTP library \\(libvespra-absent\\.so\\.4\\) "
                "could not be loaded: [^|]*\\|"},
           Case{"libz.so.1",
                "kind=other\\|The HTTP library \\(libz\\.so\\.1\\) could not be loaded: "
                "[^|]*libz\\.so\\.1: undefined symbol: curl_global_init\\.\\|same=1\\|sent=0\\|url=none\\|"
                "update=Could not reach the update server: The HTTP library \\(libz\\.so\\.1\\) "
                "could not be loaded: [^|]*\\|"},
       }) {
    SCOPED_TRACE(c.library);
    EXPECT_EXIT(
        {
          use_curl_library_for_tests(c.library);
          fakes::FakeHttpServer fake;
          Runtime rt(2);
          const HttpClient client;
          auto send = [&] {
            return test::run_on<Result<HttpResponse>>(
                rt, [&] { return client.send(get_request(fake.base_url() + "/v1/models")); });
          };
          const auto first = send();
          const auto second = send();
          if (first || second) std::exit(2);
          const auto update = test::run_on<Fetched>(rt, [&] {
            return updates::get_following(client, "https://updates.example.com/manifest.json", {},
                                          updates::UpdateError::Kind::unreachable);
          });
          if (update) std::exit(3);
          std::fprintf(stderr, "kind=%s|%s|same=%d|sent=%zu|url=%s|update=%s|\n",
                       first.error().kind() == TransferError::Kind::other ? "other" : "not other",
                       first.error().cause().c_str(), first.error().cause() == second.error().cause(),
                       fake.requests().size(), url_parts("https://example.com/") ? "read" : "none",
                       updates::sentence(update.error()).c_str());
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), c.expected);
  }
#endif
}

}  // namespace
}  // namespace vespra::http
