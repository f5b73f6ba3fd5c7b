// The chat proxy over WinHTTP's TLS: HTTPS fronts started by scripts/test-windows.sh
// (tests/windows/tls-fronts.sh) forward to the plain fake OpenAI API, which records what arrived.
// While the tests run, the fronts' test CA is trusted in the current user's Root store.
#include <windows.h>

#include <wincrypt.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/fake_openai_server.hpp"
#include "host/in_memory_credential_store.hpp"
#include "lib/capability.hpp"
#include "openai_proxy/openai_proxy.hpp"
#include "secrets/provider_secret.hpp"

namespace wrenmoor {
namespace {

using testing::completion_reply;
using testing::FakeOpenAiServer;
using testing::InMemoryCredentialStore;

constexpr const char* kKey = "sk-test-tls-0123456789";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The test CA in the current user's Root store, from set-up to tear-down. The store's registry
// part is changed directly and closed after each change: Wine drops a deletion made through the
// whole system store, and writes changes through to the registry, where the certificate checks
// read them, only when the store is closed.
class TrustedTestCa {
 public:
  TrustedTestCa() {
    const std::string base64 = environment("WRENMOOR_TEST_TLS_CA");
    DWORD size = 0;
    if (base64.empty() || !CryptStringToBinaryA(base64.c_str(), 0, CRYPT_STRING_BASE64, nullptr,
                                                &size, nullptr, nullptr)) {
      return;
    }
    der_.resize(size);
    if (!CryptStringToBinaryA(base64.c_str(), 0, CRYPT_STRING_BASE64, der_.data(), &size, nullptr,
                              nullptr)) {
      return;
    }
    trusted_ = change_root_store([this](HCERTSTORE store) {
      return CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der_.data(),
                                              static_cast<DWORD>(der_.size()),
                                              CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    });
  }
  ~TrustedTestCa() {
    if (!trusted_) return;
    change_root_store([this](HCERTSTORE store) -> bool {
      PCCERT_CONTEXT ours = CertCreateCertificateContext(X509_ASN_ENCODING, der_.data(),
                                                         static_cast<DWORD>(der_.size()));
      if (ours == nullptr) return false;
      PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                        CERT_FIND_EXISTING, ours, nullptr);
      CertFreeCertificateContext(ours);
      return found != nullptr && CertDeleteCertificateFromStore(found);
    });
  }
  TrustedTestCa(const TrustedTestCa&) = delete;
  TrustedTestCa& operator=(const TrustedTestCa&) = delete;

  bool trusted() const { return trusted_; }

 private:
  template <typename Change>
  static bool change_root_store(Change change) {
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                     CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (store == nullptr) return false;
    const bool changed = change(store);
    return CertCloseStore(store, 0) && changed;
  }

  std::vector<BYTE> der_;
  bool trusted_ = false;
};

class OpenAiProxyTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ca_ = new TrustedTestCa(); }
  static void TearDownTestSuite() {
    delete ca_;
    ca_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(ca_->trusted() && !environment("WRENMOOR_TEST_TLS_TRUSTED").empty() &&
                !environment("WRENMOOR_TEST_TLS_UNTRUSTED").empty())
        << "run through scripts/test-windows.sh, which starts the TLS fronts";
    ASSERT_TRUE(store_->write(open_provider_entry("openai")->address, kKey));
  }

  // Chats through the front named by `front_variable`, reached by `host` instead of the front's
  // own host name when given.
  CommandResult chat_through(const char* front_variable, const std::string& host = "") {
    std::string front = environment(front_variable);
    if (!host.empty()) front.replace(front.find("localhost"), 9, host);
    const std::string fake_url = fake_.base_url();
    const std::string base_url = front + "/" + fake_url.substr(fake_url.rfind(':') + 1);
    CommandDispatcher dispatcher(main_window_capability(), workers_);
    OpenAiProxy(store_, make_http_transport(), base_url).register_commands(dispatcher);
    return dispatcher.call(
        "openai_chat_completions",
        {{"request",
          {{"model", "gpt-4o-mini"}, {"messages", {{{"role", "user"}, {"content", "hi"}}}}}}});
  }

  static inline TrustedTestCa* ca_ = nullptr;
  FakeOpenAiServer fake_;
  std::shared_ptr<CredentialStore> store_ = std::make_shared<InMemoryCredentialStore>();
  WorkerPool workers_{1, 1};
};

TEST_F(OpenAiProxyTls, TrustedCertificateCarriesTheKeyAndTheReply) {
  fake_.reply_with(completion_reply(R"({"ok":true})"));
  auto result = chat_through("WRENMOOR_TEST_TLS_TRUSTED");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["content"], R"({"ok":true})");
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
  EXPECT_EQ(requests[0].headers.at("authorization"), std::string("Bearer ") + kKey);
}

struct RefusedCase {
  const char* name;
  const char* front_variable;
  std::string host;
};

class RefusedCertificate : public OpenAiProxyTls,
                           public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedCertificate, IsANetworkErrorAndSendsNothing) {
  EXPECT_EQ(chat_through(GetParam().front_variable, GetParam().host),
            CommandResult(std::unexpected("openai_network_error: OpenAI network error")));
  EXPECT_TRUE(fake_.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Certificates, RefusedCertificate,
                         ::testing::Values(RefusedCase{"self_signed", "WRENMOOR_TEST_TLS_UNTRUSTED",
                                                       ""},
                                           // The trusted certificate names localhost only.
                                           RefusedCase{"trusted_but_for_another_name",
                                                       "WRENMOOR_TEST_TLS_TRUSTED", "127.0.0.1"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wrenmoor
