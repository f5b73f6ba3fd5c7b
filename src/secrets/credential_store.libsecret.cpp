// Credential store backend for Linux desktops: the freedesktop Secret Service through libsecret.
#include <libsecret/secret.h>

#include <fmt/format.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "secrets/bounded_call.hpp"
#include "secrets/credential_store.hpp"

namespace wrenmoor {
namespace {

template <typename T>
using Outcome = std::expected<T, CredentialError>;

// Items are found by their two attributes alone, whichever schema name wrote them.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = {"local.wrenmoor.companyos.Credential",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Without a session bus address GDBus autolaunches a bus, and under a display the keyring it
// starts can wait forever on a prompt nobody sees; such a machine has no usable store.
bool session_bus_known() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return true;
  }
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir == nullptr || *runtime_dir == '\0') return false;
  std::error_code ignored;
  return std::filesystem::is_socket(std::filesystem::path(runtime_dir) / "bus", ignored);
}

// The attribute table of an address; it borrows the address's strings.
GHashTable* attributes_of(const CredentialAddress& address) {
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"),
                      const_cast<char*>(address.service.c_str()));
  g_hash_table_insert(attributes, const_cast<char*>("account"),
                      const_cast<char*>(address.account.c_str()));
  return attributes;
}

// Runs one libsecret call within `limit`; an abandoned call is cancelled and ends on its own.
template <typename T>
Outcome<T> run_bounded_call(std::chrono::milliseconds limit,
                            std::function<Outcome<T>(GCancellable*)> call) {
  if (!session_bus_known()) return std::unexpected(CredentialError::kFailed);
  // Shared by the caller and the call, so whichever ends last releases it.
  const std::shared_ptr<GCancellable> cancellable(g_cancellable_new(), g_object_unref);
  return run_bounded<T>(
      limit, [call = std::move(call), cancellable] { return call(cancellable.get()); },
      [&cancellable] { g_cancellable_cancel(cancellable.get()); });
}

// Reports whether a libsecret call failed, and frees its error; the store's own error text is
// never passed on.
bool failed(GError* error) {
  if (error == nullptr) return false;
  g_error_free(error);
  return true;
}

class LibsecretCredentialStore final : public CredentialStore {
 public:
  explicit LibsecretCredentialStore(std::chrono::milliseconds call_limit)
      : call_limit_(call_limit) {}

  Outcome<void> write(const CredentialAddress& address, std::string_view secret) override {
    return run_bounded_call<void>(
        call_limit_,
        [address, secret = std::string(secret)](GCancellable* cancellable) -> Outcome<void> {
          GHashTable* attributes = attributes_of(address);
          const std::string label = fmt::format("{} {}", address.service, address.account);
          GError* error = nullptr;
          secret_password_storev_sync(credential_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                      label.c_str(), secret.c_str(), cancellable, &error);
          g_hash_table_unref(attributes);
          if (failed(error)) return std::unexpected(CredentialError::kFailed);
          return {};
        });
  }

  Outcome<std::string> read(const CredentialAddress& address) override {
    return run_bounded_call<std::string>(
        call_limit_, [address](GCancellable* cancellable) -> Outcome<std::string> {
          GHashTable* attributes = attributes_of(address);
          GError* error = nullptr;
          gchar* secret =
              secret_password_lookupv_sync(credential_schema(), attributes, cancellable, &error);
          g_hash_table_unref(attributes);
          if (failed(error)) return std::unexpected(CredentialError::kFailed);
          // libsecret answers a missing item with no secret and no error.
          if (secret == nullptr) return std::unexpected(CredentialError::kNotFound);
          // Only text written by this program is a key; anything else cannot be shown or sent.
          const bool text = g_utf8_validate(secret, -1, nullptr);
          std::string value = text ? std::string(secret) : std::string();
          secret_password_free(secret);
          if (!text) return std::unexpected(CredentialError::kFailed);
          return value;
        });
  }

  Outcome<void> remove(const CredentialAddress& address) override {
    return run_bounded_call<void>(
        call_limit_, [address](GCancellable* cancellable) -> Outcome<void> {
          GHashTable* attributes = attributes_of(address);
          GError* error = nullptr;
          const gboolean removed =
              secret_password_clearv_sync(credential_schema(), attributes, cancellable, &error);
          g_hash_table_unref(attributes);
          if (failed(error)) return std::unexpected(CredentialError::kFailed);
          if (!removed) return std::unexpected(CredentialError::kNotFound);
          return {};
        });
  }

 private:
  std::chrono::milliseconds call_limit_;
};

}  // namespace

std::shared_ptr<CredentialStore> make_system_credential_store(
    std::chrono::milliseconds call_limit) {
  return std::make_shared<LibsecretCredentialStore>(call_limit);
}

}  // namespace wrenmoor
