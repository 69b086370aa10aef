#pragma once
// Owning pointers for the C handles the program holds. Each type's release function is named here
// once, so no code frees or unrefs a handle by hand; the web view's own handle types add their
// aliases with the same template (shell/gtk/web_handles.h).
#include <gio/gio.h>
#include <libsecret/secret.h>

#include <memory>
#include <utility>

#include "platform/http/curl_api.h"

namespace vespra {

// Calls `Release` on a non-null pointer.
template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* p) const noexcept {
    if (p) Release(p);
  }
};

template <class T, auto Release>
using Owned = std::unique_ptr<T, Releaser<Release>>;

namespace handles_detail {
inline void free_object_list(GList* list) { g_list_free_full(list, g_object_unref); }
inline void free_object_slist(GSList* list) { g_slist_free_full(list, g_object_unref); }
inline void destroy_source(GSource* source) {
  g_source_destroy(source);
  g_source_unref(source);
}
// libcurl's functions are reached through the table loaded on first use.
inline void curl_easy_release(CURL* easy) { http::curl().easy_cleanup(easy); }
inline void curl_multi_release(CURLM* multi) { http::curl().multi_cleanup(multi); }
inline void curl_slist_release(curl_slist* list) { http::curl().slist_free_all(list); }
inline void curl_url_release(CURLU* url) { http::curl().url_cleanup(url); }
inline void curl_text_release(char* text) { http::curl().free(text); }
}  // namespace handles_detail

// GLib, GObject and GIO.
template <class T>
using GObjectPtr = Owned<T, g_object_unref>;
using GErrorPtr = Owned<GError, g_error_free>;
using GCharPtr = Owned<gchar, g_free>;
using GStrvPtr = Owned<gchar*, g_strfreev>;
using GUriPtr = Owned<GUri, g_uri_unref>;
using GBytesPtr = Owned<GBytes, g_bytes_unref>;
using GVariantPtr = Owned<GVariant, g_variant_unref>;
using GHashTablePtr = Owned<GHashTable, g_hash_table_unref>;
using GMainLoopPtr = Owned<GMainLoop, g_main_loop_unref>;
using GMainContextPtr = Owned<GMainContext, g_main_context_unref>;
using GKeyFilePtr = Owned<GKeyFile, g_key_file_free>;
using GObjectListPtr = Owned<GList, handles_detail::free_object_list>;  // a list of objects it owns
using GObjectSListPtr = Owned<GSList, handles_detail::free_object_slist>;  // the same, singly linked
using AttachedSourcePtr = Owned<GSource, handles_detail::destroy_source>;  // detached on release

// libsecret.
using SecretValuePtr = Owned<SecretValue, secret_value_unref>;

// libcurl.
using CurlEasyPtr = Owned<CURL, handles_detail::curl_easy_release>;
using CurlMultiPtr = Owned<CURLM, handles_detail::curl_multi_release>;
using CurlHeaderListPtr = Owned<curl_slist, handles_detail::curl_slist_release>;
using CurlUrlPtr = Owned<CURLU, handles_detail::curl_url_release>;
using CurlTextPtr = Owned<char, handles_detail::curl_text_release>;  // text libcurl hands out

// A C function's GError out-parameter: `call(..., error.out())`, then `error.take()`. Whatever is
// left in it is freed with it.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() { take(); }
  GError** out() { return &raw_; }
  GErrorPtr take() { return GErrorPtr(std::exchange(raw_, nullptr)); }

 private:
  GError* raw_ = nullptr;
};

// One signal handler, disconnected when this goes (or on disconnect()). Holds a reference to the
// object, so disconnecting is safe even after a widget was destroyed.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer object, gulong id)
      : object_(G_OBJECT(g_object_ref(object))), id_(id) {}
  SignalConnection(SignalConnection&& other) noexcept
      : object_(std::move(other.object_)), id_(std::exchange(other.id_, 0)) {}
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      object_ = std::move(other.object_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    if (object_ && id_ != 0 && g_signal_handler_is_connected(object_.get(), id_))
      g_signal_handler_disconnect(object_.get(), id_);
    id_ = 0;
    object_.reset();
  }

 private:
  GObjectPtr<GObject> object_;
  gulong id_ = 0;
};

// Connects `handler` with `data` and hands back the connection that undoes it.
inline SignalConnection connect_signal(gpointer object, const char* signal, GCallback handler, gpointer data) {
  return SignalConnection(object, g_signal_connect(object, signal, handler, data));
}

}  // namespace vespra
