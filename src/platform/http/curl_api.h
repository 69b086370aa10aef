#pragma once
#include <curl/curl.h>

#include <expected>
#include <string>

namespace vespra::http {

// The libcurl functions the program calls, resolved from the library at run time. Linking it
// would load libcurl and its chain of TLS, SSH and directory libraries before main(), although
// nothing is fetched before the window shows.
struct CurlApi {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_pause) easy_pause;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_strerror) multi_strerror;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_free) free;
};

// The library the process uses: loaded, and curl_global_init run, by the first call from any
// thread (the others wait for it); blocks that long, so never on the GTK thread. The error is the
// sentence every HTTP request fails with when the library or one of its functions is missing.
const std::expected<CurlApi, std::string>& load_curl();

// The loaded functions: only where load_curl() succeeded, which holding any libcurl handle shows.
const CurlApi& curl();

#ifdef VESPRA_TEST_HOOKS
// Loads `library` instead of libcurl.so.4; takes effect only before the first load_curl().
void use_curl_library_for_tests(std::string library);
#endif

}  // namespace vespra::http
