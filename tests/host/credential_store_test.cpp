// The platform's credential store against the real system store (on Linux a Secret Service that
// scripts/with-secret-service.sh starts, on Windows Credential Manager).
#include <string>

#include <gtest/gtest.h>

#include "lib/crypto.hpp"
#include "secrets/credential_store.hpp"

namespace wrenmoor {
namespace {

// Test processes run in parallel against one store; each uses accounts of its own.
CredentialAddress address_of(std::string_view name) {
  static const std::string run = crypto::random_hex(6).value();
  return {"wrenmoor-company-os", "provider:test-" + run + "-" + std::string(name)};
}

TEST(SystemCredentialStore, KeepsOneSecretPerAddressAndTellsMissingFromFailure) {
  auto store = make_system_credential_store();
  const auto first = address_of("first");
  const auto second = address_of("second");

  EXPECT_EQ(store->read(first).error(), CredentialError::kNotFound);
  EXPECT_EQ(store->remove(first).error(), CredentialError::kNotFound);

  ASSERT_TRUE(store->write(first, "sk-old"));
  ASSERT_TRUE(store->write(first, "sk-new"));
  ASSERT_TRUE(store->write(second, "sk-鍵あいう🔑"));
  EXPECT_EQ(store->read(first).value(), "sk-new");
  EXPECT_EQ(store->read(second).value(), "sk-鍵あいう🔑");

  EXPECT_TRUE(store->remove(first));
  EXPECT_EQ(store->read(first).error(), CredentialError::kNotFound);
  EXPECT_EQ(store->remove(first).error(), CredentialError::kNotFound);
  EXPECT_EQ(store->read(second).value(), "sk-鍵あいう🔑");
  EXPECT_TRUE(store->remove(second));
}

TEST(SystemCredentialStore, TheSameServiceAndAccountAddressTheSameItem) {
  auto writer = make_system_credential_store();
  auto reader = make_system_credential_store();
  const auto address = address_of("shared");
  ASSERT_TRUE(writer->write(address, "sk-shared"));
  EXPECT_EQ(reader->read(address).value(), "sk-shared");
  EXPECT_EQ(reader->read({"another-service", address.account}).error(), CredentialError::kNotFound);
  EXPECT_EQ(reader->read({address.service, address.account + "x"}).error(),
            CredentialError::kNotFound);
  EXPECT_TRUE(reader->remove(address));
}

}  // namespace
}  // namespace wrenmoor
