#pragma once
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/json.h"

namespace vespra::fakes {

// The fake account and API services of account_service.mjs, run by Node in a process of its own
// and driven through its stdin and stdout: the same fake the page and end-to-end tests use.
class FakeAccountService {
 public:
  // Starts it; throws when Node or the fake does not come up. `script` names a fake built on this
  // one in the same folder (sync_service.mjs).
  explicit FakeAccountService(const char* script = "account_service.mjs");
  virtual ~FakeAccountService();
  FakeAccountService(const FakeAccountService&) = delete;
  FakeAccountService& operator=(const FakeAccountService&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:<port>"

  // Answers for the next requests to a route (authorize, token, refresh, logout, me, shareCreate,
  // shareList, shareRevoke, shareFetch): objects
  // with status/body/headers, delayMs, hang or close (see the .mjs).
  void script(const std::string& route, const Json& answers);
  // Drops the answers still scripted for a route.
  void unscript(const std::string& route);
  // Sets one of the fake's settings: account, accessTtlSeconds, exp, authorizeError, sharePageBase.
  void set(const std::string& key, const Json& value);
  // A new live refresh token, as a sign-in would have left in the credential store; of the given
  // account, or of the fake's `account`.
  std::string issue_refresh_token(const std::optional<std::string>& account = std::nullopt);
  // "live", "retired" or "unknown".
  std::string refresh_token_state(const std::string& token);
  // Every request so far: {route, method, target, query, headers, body, at, answeredAt}.
  Json requests();
  // The requests to one route.
  Json requests(const std::string& route);
  // What the fake found wrong in authorize and token requests.
  Json problems();
  // Stores a link of the account as the service would have made it (fields not given get
  // defaults); returns the stored share.
  Json add_share(const Json& fields);
  // Every stored link, turned off ones included.
  Json shares();
  // Ends every held answer.
  void release();
  // Forgets the requests recorded so far.
  void clear_requests();

 protected:
  Json call(Json message);

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
  std::uint16_t port_ = 0;
  int next_id_ = 0;
};

// Points the test build's service addresses (VESPRA_TEST_CORE_URL and VESPRA_TEST_API_URL) at
// the fake while it lives; applications made meanwhile talk to the fake.
class FakeServiceUrls {
 public:
  explicit FakeServiceUrls(const FakeAccountService& fake);
  ~FakeServiceUrls();
  FakeServiceUrls(const FakeServiceUrls&) = delete;
  FakeServiceUrls& operator=(const FakeServiceUrls&) = delete;
};

}  // namespace vespra::fakes
