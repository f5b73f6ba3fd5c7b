// How the Credential Manager backend lays out its credentials: other builds and the user's own
// tools (Control Panel, cmdkey) see exactly this.
#include <windows.h>
// windows.h first: wincred.h needs its types.
#include <wincred.h>

#include <string>

#include <gtest/gtest.h>

#include "lib/crypto.hpp"
#include "secrets/credential_store.hpp"

namespace wrenmoor {
namespace {

// The account names of these tests are ASCII, so widening each byte is their UTF-16.
std::wstring widened(const std::string& ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

class WincredLayoutTest : public ::testing::Test {
 protected:
  void TearDown() override { CredDeleteW(target_.c_str(), CRED_TYPE_GENERIC, 0); }

  std::shared_ptr<CredentialStore> store_ = make_system_credential_store();
  CredentialAddress address_{"wrenmoor-company-os",
                             "provider:layout-" + crypto::random_hex(6).value()};
  std::wstring target_ = widened(address_.service + "/" + address_.account);
};

TEST_F(WincredLayoutTest, StoresAGenericCredentialNamedServiceSlashAccountHoldingUtf8Bytes) {
  ASSERT_TRUE(store_->write(address_, "sk-鍵🔑"));
  PCREDENTIALW credential = nullptr;
  ASSERT_TRUE(CredReadW(target_.c_str(), CRED_TYPE_GENERIC, 0, &credential));
  const std::string blob(reinterpret_cast<const char*>(credential->CredentialBlob),
                         credential->CredentialBlobSize);
  const std::wstring user = credential->UserName ? credential->UserName : L"";
  const DWORD persist = credential->Persist;
  CredFree(credential);
  EXPECT_EQ(blob, "sk-鍵🔑");
  EXPECT_EQ(user, widened(address_.account));
  EXPECT_EQ(persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
}

// A credential at the same target name, written by anything else.
void write_directly(const std::wstring& target, const std::string& blob) {
  std::wstring name = target;
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = name.data();
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(blob.data()));
  ASSERT_TRUE(CredWriteW(&credential, 0));
}

TEST_F(WincredLayoutTest, ReadsWhatAnotherWriterLeftAtTheSameTargetName) {
  write_directly(target_, "sk-from-elsewhere");
  EXPECT_EQ(store_->read(address_).value(), "sk-from-elsewhere");
}

TEST_F(WincredLayoutTest, RefusesABlobThatIsNotUtf8Text) {
  write_directly(target_, "sk-\xff\xfe");
  EXPECT_EQ(store_->read(address_).error(), CredentialError::kFailed);
}

// ("a/b", "c") and ("a", "b/c") would share one target name.
TEST_F(WincredLayoutTest, RefusesAServiceHoldingTheSeparator) {
  const CredentialAddress ambiguous{"wrenmoor/company-os", address_.account};
  EXPECT_EQ(store_->write(ambiguous, "sk-x").error(), CredentialError::kFailed);
  EXPECT_EQ(store_->read(ambiguous).error(), CredentialError::kFailed);
  EXPECT_EQ(store_->remove(ambiguous).error(), CredentialError::kFailed);
}

}  // namespace
}  // namespace wrenmoor
