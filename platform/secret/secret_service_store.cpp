#include "platform/secret/secret_service_store.h"

#include <libsecret/secret.h>

#include <cstdlib>

namespace kl {
namespace {

// The program's own schema: an item is found by its account alone.
const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "de.kostenlupe.Router";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

}  // namespace

// A session bus with a secret service on it; without a bus libsecret would try to start one.
bool SecretServiceStore::Available() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if ((!bus || !*bus) && (!runtime || !*runtime)) return false;
  GError* error = nullptr;
  // A session opened: a bus without the service answers no, at once.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  if (!service) return false;
  g_object_unref(service);
  return true;
}

std::optional<std::string> SecretServiceStore::Lookup(const std::string& account) {
  if (!Available()) return std::nullopt;
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(Schema(), nullptr, &error, "account", account.c_str(), nullptr);
  if (error) g_error_free(error);
  if (!secret) return std::nullopt;
  std::string value = secret;
  secret_password_free(secret);  // clears the memory before it is freed
  return value;
}

bool SecretServiceStore::Store(const std::string& account, const std::string& label, const std::string& secret) {
  if (!Available()) return false;
  GError* error = nullptr;
  const gboolean stored = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                                     nullptr, &error, "account", account.c_str(), nullptr);
  if (error) g_error_free(error);
  return stored;
}

bool SecretServiceStore::Forget(const std::string& account) {
  if (!Available()) return false;
  GError* error = nullptr;
  const gboolean cleared = secret_password_clear_sync(Schema(), nullptr, &error, "account", account.c_str(), nullptr);
  if (error) g_error_free(error);
  return cleared;
}

}  // namespace kl
