#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "platform/handles.h"
#include "platform/unicode.h"

namespace vespra::secret_store {

namespace {

using ServicePtr = GObjectPtr<SecretService>;

const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "com.holvik.vespra.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, {}}},
  };
  return &kSchema;
}

GHashTablePtr attributes_for(const std::string& entry) {
  const std::string service(kService);
  return GHashTablePtr(
      secret_attributes_build(schema(), "service", service.c_str(), "account", entry.c_str(), nullptr));
}

std::string message_of(const GError* e) {
  return e && e->message ? e->message : "unknown error";
}

// Errors that mean the Secret Service went away after we connected: the next call reconnects.
bool lost_service(const GError* e) {
  if (g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
      g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
      g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NO_SERVER) ||
      g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CLOSED))
    return true;
  if (g_dbus_error_is_remote_error(e)) {
    GCharPtr name(g_dbus_error_get_remote_error(e));
    return name && std::string_view(name.get()) == "org.freedesktop.Secret.Error.NoSession";
  }
  return false;
}

std::string unavailable(const GError* e) {
  return fmt::format("Keychain unavailable: {}", message_of(e));
}

// libsecret talks over GLib's shared session-bus connection, which by default ends the process
// with SIGTERM when the bus closes it. The store going away must never end the application, so we
// hold that connection with exit-on-close off (holding it keeps GLib from making a new one behind
// our back). Once it has closed we let it go with libsecret's service: the next call opens a new
// one, or answers "Keychain unavailable: …" while something else still holds the closed one.
// Only the keychain's own thread gets here; the lock keeps it safe for any other caller.
std::expected<void, std::string> keep_process_when_bus_closes() {
  static std::mutex mu;
  static GDBusConnection* held = nullptr;  // one reference, for the life of the process
  std::lock_guard lock(mu);
  if (held != nullptr && g_dbus_connection_is_closed(held)) {
    secret_service_disconnect();
    g_object_unref(std::exchange(held, nullptr));
  }
  if (held == nullptr) {
    ErrorSlot err;
    held = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err.out());
    if (held == nullptr) {
      auto e = err.take();
      return std::unexpected(unavailable(e.get()));
    }
    g_dbus_connection_set_exit_on_close(held, FALSE);
  }
  if (g_dbus_connection_is_closed(held)) {
    return std::unexpected(std::string("Keychain unavailable: the connection to the session bus is closed"));
  }
  return {};
}

// The shared connection with an open session; failing here means the store cannot be reached.
std::expected<ServicePtr, std::string> connect() {
  if (auto bus = keep_process_when_bus_closes(); !bus) return std::unexpected(bus.error());
  ErrorSlot err;
  ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, err.out()));
  if (!service) {
    auto e = err.take();
    return std::unexpected(unavailable(e.get()));
  }
  return service;
}

// Maps a failed call: a lost service is "unavailable" (and forgotten); anything else gets the
// caller's sentence.
template <class F>
std::string failure(const GError* e, F&& sentence) {
  if (lost_service(e)) {
    secret_service_disconnect();
    return unavailable(e);
  }
  return sentence(message_of(e));
}

SecretValuePtr text_value(std::string_view text) {
  return SecretValuePtr(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
}

std::expected<void, std::string> store(std::string_view entry_name, std::string_view value) {
  auto service = connect();
  if (!service) return std::unexpected(service.error());
  const std::string entry(entry_name);
  auto attributes = attributes_for(entry);
  auto save_failed = [&](const std::string& m) {
    return fmt::format("Could not save {} to the keychain: {}", entry, m);
  };
  auto secret = text_value(value);

  // Items written by another tool may carry extra attributes that a plain store would not
  // replace; update every matching item so no reader can see an older value.
  ErrorSlot err;
  GObjectListPtr items(secret_service_search_sync(
      service->get(), schema(), attributes.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, err.out()));
  if (auto e = err.take()) return std::unexpected(failure(e.get(), save_failed));
  if (items) {
    for (GList* l = items.get(); l; l = l->next) {
      if (!secret_item_set_secret_sync(SECRET_ITEM(l->data), secret.get(), nullptr, err.out())) {
        auto e = err.take();
        return std::unexpected(failure(e.get(), save_failed));
      }
    }
    return {};
  }
  const std::string label = fmt::format("Vespra: {}", entry);
  if (!secret_service_store_sync(service->get(), schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                 label.c_str(), secret.get(), nullptr, err.out())) {
    auto e = err.take();
    return std::unexpected(failure(e.get(), save_failed));
  }
  return {};
}

std::expected<void, std::string> clear(std::string_view entry_name) {
  auto service = connect();
  if (!service) return std::unexpected(service.error());
  const std::string entry(entry_name);
  auto attributes = attributes_for(entry);
  ErrorSlot err;
  // FALSE without an error means there was nothing to delete, which is fine.
  secret_service_clear_sync(service->get(), schema(), attributes.get(), nullptr, err.out());
  if (auto e = err.take()) {
    return std::unexpected(failure(e.get(), [&](const std::string& m) {
      return fmt::format("Could not remove {} from the keychain: {}", entry, m);
    }));
  }
  return {};
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read(std::string_view entry_name) {
  auto service = connect();
  if (!service) return std::unexpected(service.error());
  const std::string entry(entry_name);
  auto attributes = attributes_for(entry);
  auto read_failed = [&](const std::string& m) {
    return fmt::format("Could not read {} from the keychain: {}", entry, m);
  };
  ErrorSlot err;
  SecretValuePtr value(secret_service_lookup_sync(service->get(), schema(), attributes.get(), nullptr, err.out()));
  if (auto e = err.take()) return std::unexpected(failure(e.get(), read_failed));
  if (!value) return std::optional<std::string>();
  gsize size = 0;
  const gchar* bytes = secret_value_get(value.get(), &size);
  std::string text(bytes ? bytes : "", bytes ? size : 0);
  if (!unicode::is_valid_utf8(text))
    return std::unexpected(read_failed("the stored value is not UTF-8 text"));
  if (text.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text));
}

std::expected<void, std::string> write(std::string_view entry, std::string_view value) {
  // The commands cap what they store well below this; a value this large never goes on the bus.
  if (value.size() > kMaxValue) {
    return std::unexpected(fmt::format("Could not save {} to the keychain: the value is larger than {} bytes",
                                       entry, kMaxValue));
  }
  return value.empty() ? clear(entry) : store(entry, value);
}

}  // namespace vespra::secret_store
