/*
 * Opens libcurl with dlopen, fills a table of function pointers by symbol name and runs
 * global_init, all inside one call_once. load_curl() keeps either the table or an error sentence
 * for the life of the process, so a failed load is not tried again. curl() goes through the same
 * gate and hands out the table itself.
 */
#include "platform/http/curl_api.h"

#include <dlfcn.h>

#include <mutex>
#include <utility>

namespace vespra::http {
namespace {

std::string& library_name() {
  static std::string name = "libcurl.so.4";
  return name;
}

// Must run straight after the failing dlopen or dlsym: dlerror() returns the latest message and
// clears it, and gives null when there is none.
std::string load_failure(const std::string& library) {
  const char* reason = dlerror();
  return "The HTTP library (" + library + ") could not be loaded: " +
         std::string(reason ? reason : "unknown error") + ".";
}

std::expected<CurlApi, std::string> load(const std::string& library) {
  // Never closed: handles and libcurl's own threads may outlive every static.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::unexpected(load_failure(library));
  CurlApi api{};
  bool found = true;
  // After the first missing symbol the rest are skipped, so dlerror() still describes that one
  // when load_failure() reads it below. The dlerror() call before each dlsym drops any older
  // message.
  auto resolve = [&]<class Fn>(Fn& slot, const char* symbol) {
    if (!found) return;
    dlerror();
    slot = reinterpret_cast<Fn>(dlsym(handle, symbol));
    found = slot != nullptr;
  };
  resolve(api.global_init, "curl_global_init");
  resolve(api.easy_init, "curl_easy_init");
  resolve(api.easy_setopt, "curl_easy_setopt");
  resolve(api.easy_getinfo, "curl_easy_getinfo");
  resolve(api.easy_pause, "curl_easy_pause");
  resolve(api.easy_strerror, "curl_easy_strerror");
  resolve(api.easy_cleanup, "curl_easy_cleanup");
  resolve(api.multi_init, "curl_multi_init");
  resolve(api.multi_add_handle, "curl_multi_add_handle");
  resolve(api.multi_remove_handle, "curl_multi_remove_handle");
  resolve(api.multi_perform, "curl_multi_perform");
  resolve(api.multi_poll, "curl_multi_poll");
  resolve(api.multi_wakeup, "curl_multi_wakeup");
  resolve(api.multi_info_read, "curl_multi_info_read");
  resolve(api.multi_strerror, "curl_multi_strerror");
  resolve(api.multi_cleanup, "curl_multi_cleanup");
  resolve(api.slist_append, "curl_slist_append");
  resolve(api.slist_free_all, "curl_slist_free_all");
  resolve(api.url, "curl_url");
  resolve(api.url_set, "curl_url_set");
  resolve(api.url_get, "curl_url_get");
  resolve(api.url_cleanup, "curl_url_cleanup");
  resolve(api.free, "curl_free");
  if (!found) return std::unexpected(load_failure(library));
  // Thread-safe in the libcurl we build against; never cleaned up, as handles may outlive statics.
  api.global_init(CURL_GLOBAL_DEFAULT);
  return api;
}

}  // namespace

const std::expected<CurlApi, std::string>& load_curl() {
  static std::once_flag once;
  static std::expected<CurlApi, std::string> loaded = std::unexpected(std::string());
  // call_once makes the write to loaded visible to every caller that returns from it, so reading
  // it afterwards needs no lock.
  std::call_once(once, [] { loaded = load(library_name()); });
  return loaded;
}

const CurlApi& curl() {
  return *load_curl();
}

#ifdef VESPRA_TEST_HOOKS
void use_curl_library_for_tests(std::string library) {
  library_name() = std::move(library);
}
#endif

}  // namespace vespra::http
