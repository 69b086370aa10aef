#pragma once
#include <string>

namespace vespra::auth {

// Base addresses of the maker's two services, https origins without a trailing slash.
struct ServiceUrls {
  std::string core;  // the account service: sign-in, token renewal, logout
  std::string api;   // the API service: account details, share links, sync
};

// The compiled-in addresses. Test builds take VESPRA_TEST_CORE_URL and VESPRA_TEST_API_URL instead
// when they are exactly "http://127.0.0.1:<port>"; any other value is ignored.
ServiceUrls service_urls();

}  // namespace vespra::auth
