// The three provider_secret_ commands through the dispatcher, against the real Secret Service.

#include <fmt/format.h>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "host/in_memory_credential_store.hpp"
#include "lib/capability.hpp"
#include "secrets/provider_secret_commands.hpp"

namespace wrenmoor {
namespace {

// Test processes run in parallel against one store; each uses provider ids of its own.
std::string own_provider(std::string_view name) {
  // The tag is drawn once per process, so the same name gives the same id within a test. A tag of
  // 0x1a2b and the name "mixed" give "t00001a2b-mixed". The result is lower case and under 64
  // characters, so the commands hand it back unchanged.
  static const auto process_tag = std::random_device{}();
  return fmt::format("t{:08x}-{}", process_tag, name);
}

// The reply expected from all three commands. A null hint stands for "nothing stored", so
// `configured` follows from it, and `provider_id` has to be passed in its normalised form.
Json secret_status(const std::string& provider_id, const Json& hint) {
  return {{"providerId", provider_id}, {"configured", !hint.is_null()}, {"maskedHint", hint}};
}

class ProviderSecretCommandsTest {
 protected:
  // The derived fixture picks the store. Fields are built in declaration order before this body
  // runs: `workers_` ahead of the dispatcher that is given it, `store_` ahead of `commands_`.
  // Reordering them would pass on objects that are not built yet.
  explicit ProviderSecretCommandsTest(std::shared_ptr<CredentialStore> store)
      : store_(std::move(store)), dispatcher_(main_window_capability(), workers_) {
    commands_.register_commands(dispatcher_);
  }

  CommandResult call(std::string_view command, Json args) {
    return dispatcher_.call(command, std::move(args));
  }
  CommandResult set(std::string_view provider, std::string_view key) {
    return call("provider_secret_set", {{"provider", provider}, {"apiKey", key}});
  }
  CommandResult status(std::string_view provider) {
    return call("provider_secret_status", {{"provider", provider}});
  }
  CommandResult remove(std::string_view provider) {
    return call("provider_secret_delete", {{"provider", provider}});
  }

  std::shared_ptr<CredentialStore> store_;
  WorkerPool workers_{1, 1};
  CommandDispatcher dispatcher_;
  ProviderSecretCommands commands_{store_};
};

class SecretServiceCommands : public ProviderSecretCommandsTest, public ::testing::Test {
 protected:
  SecretServiceCommands() : ProviderSecretCommandsTest(make_system_credential_store()) {}
};

// The id goes in upper-cased between an ideographic space, blanks and a tab. Reading `store_`
// directly, past the commands, shows that the account holds the normalised id and the full key.
// The delete also clears the entry from the real store.
TEST_F(SecretServiceCommands, ProviderIsTrimmedAndLowerCasedIntoTheAccountName) {
  const std::string id = own_provider("mixed");
  std::string shouted = id;
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  EXPECT_EQ(set("\u3000 " + shouted + " \t", "sk-abcdef").value(), secret_status(id, "****cdef"));
  EXPECT_EQ(store_->read({"wrenmoor-company-os", "provider:" + id}).value(), "sk-abcdef");
  EXPECT_EQ(status(id).value(), secret_status(id, "****cdef"));
  EXPECT_EQ(remove(" " + shouted).value(), secret_status(id, nullptr));
  EXPECT_EQ(status(id).value(), secret_status(id, nullptr));
}

// Deleting what was never stored gets the same reply as a delete that removed something, so a
// repeated delete is no error.
TEST_F(SecretServiceCommands, NothingStoredIsNotConfiguredForStatusAndDelete) {
  const std::string id = own_provider("never-set");
  EXPECT_EQ(status(id).value(), secret_status(id, nullptr));
  EXPECT_EQ(remove(id).value(), secret_status(id, nullptr));
}

// The first two calls break both rules and get the key's error; the third, with a valid key, shows
// that the provider was refused all along. 513 bytes is one above the limit.
TEST_F(SecretServiceCommands, KeyIsCheckedBeforeTheProvider) {
  EXPECT_EQ(set("open ai", " \t ").error(), "secret_empty: API key is empty");
  EXPECT_EQ(set("open ai", std::string(513, 'k')).error(), "secret_too_long: API key too long");
  EXPECT_EQ(set("open ai", "sk-valid").error(), "invalid_provider_id: Invalid provider id");
}

struct KeyCase {
  // Becomes part of the provider id as well as the test name, so it may hold nothing but
  // lower-case letters, digits and underscores.
  const char* name;
  std::string api_key;
  // The rejection, or empty when the key is stored.
  std::string error;
  // What is stored and the hint of it.
  std::string stored = {};
  std::string hint = {};
};

class SecretServiceKeyRules : public SecretServiceCommands,
                              public ::testing::WithParamInterface<KeyCase> {};

TEST_P(SecretServiceKeyRules, SetStoresTheTrimmedKeyAndStatusRepeatsItsHint) {
  const auto& c = GetParam();
  const std::string id = own_provider(c.name);
  auto result = set(id, c.api_key);
  // A refused key must leave nothing behind, which the status call confirms; there is then no
  // entry to delete.
  if (!c.error.empty()) {
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(status(id).value(), secret_status(id, nullptr));
    return;
  }
  EXPECT_EQ(result.value(), secret_status(id, c.hint));
  EXPECT_EQ(store_->read({"wrenmoor-company-os", "provider:" + id}).value(), c.stored);
  EXPECT_EQ(status(id).value(), secret_status(id, c.hint));
  EXPECT_EQ(remove(id).value(), secret_status(id, nullptr));
}

const std::string k512 = std::string(508, 'a') + "wxyz";

// The limit counts bytes after trimming: 510 letters plus one three-byte character make 513 and
// are refused, while 512 bytes inside blanks pass. The hint counts characters instead, and shows
// the last four when there are more than four: "abcd" gives "****", "abcde" gives "****bcde", and
// four Japanese characters, 12 bytes, give "****". The key with a NUL is built with its length of
// 11, because a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Keys, SecretServiceKeyRules,
    ::testing::Values(KeyCase{"blank", "   ", "secret_empty: API key is empty"},
                      KeyCase{"unicode_blanks_only", "\u3000\u00a0\u2028",
                              "secret_empty: API key is empty"},
                      KeyCase{"bytes_512", k512, "", k512, "****wxyz"},
                      KeyCase{"bytes_512_inside_blanks", "  " + k512 + "\n", "", k512, "****wxyz"},
                      KeyCase{"bytes_513", k512 + "z", "secret_too_long: API key too long"},
                      KeyCase{"multibyte_over_512_bytes", std::string(510, 'a') + "あ",
                              "secret_too_long: API key too long"},
                      // The store would keep the key cut at the NUL while the hint showed its end.
                      KeyCase{"nul_inside", std::string("sk-abc\0defg", 11),
                              "secret_invalid: API key contains control characters"},
                      KeyCase{"line_break_inside", "sk-abc\r\nX-Other: 1",
                              "secret_invalid: API key contains control characters"},
                      KeyCase{"tab_inside", "sk-abc\tdefg",
                              "secret_invalid: API key contains control characters"},
                      KeyCase{"c1_control_inside", "sk-abc\u0085defg",
                              "secret_invalid: API key contains control characters"},
                      KeyCase{"latin1_letter_is_no_control", "sk-abc\u00e9defg", "",
                              "sk-abc\u00e9defg", "****defg"},
                      KeyCase{"four_characters", "abcd", "", "abcd", "****"},
                      KeyCase{"five_characters", "abcde", "", "abcde", "****bcde"},
                      KeyCase{"four_japanese_characters_only", "あいうえ", "", "あいうえ", "****"},
                      KeyCase{"ends_in_four_japanese_characters", "sk-proj-鍵あいうえ", "",
                              "sk-proj-鍵あいうえ", "****あいうえ"},
                      KeyCase{"ends_in_astral_characters", "sk-😀😁😂🤣", "",
                              "sk-😀😁😂🤣", "****😀😁😂🤣"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ProviderCase {
  const char* name;
  std::string provider;
  // The normalised id, or empty when the provider is refused.
  std::string id;
};

class SecretServiceProviderRules : public SecretServiceCommands,
                                   public ::testing::WithParamInterface<ProviderCase> {};

// The accepted ids are fixed and not the process's own, and the test expects nothing stored under
// them. `set` is therefore sent for refused providers alone; storing a key here would disturb
// parallel runs on the same store.
TEST_P(SecretServiceProviderRules, EveryCommandNormalisesOrRefusesTheProviderAlike) {
  const auto& c = GetParam();
  const auto expected =
      c.id.empty() ? CommandResult(std::unexpected("invalid_provider_id: Invalid provider id"))
                   : CommandResult(secret_status(c.id, nullptr));
  EXPECT_EQ(status(c.provider), expected);
  EXPECT_EQ(remove(c.provider), expected);
  if (c.id.empty()) {
    EXPECT_EQ(set(c.provider, "sk-valid").error(), "invalid_provider_id: Invalid provider id");
  }
}

// 64 letters are accepted and 65 refused. Blanks around the id are trimmed, but one inside it is
// an error, as are a dot and full-width letters.
INSTANTIATE_TEST_SUITE_P(
    Providers, SecretServiceProviderRules,
    ::testing::Values(ProviderCase{"empty", "", ""}, ProviderCase{"blank", " \u3000 ", ""},
                      ProviderCase{"inner_blank", "open ai", ""},
                      ProviderCase{"dot", "open.ai", ""},
                      ProviderCase{"full_width_letters", "ｏｐｅｎａｉ", ""},
                      ProviderCase{"letters_65", std::string(65, 'q'), ""},
                      ProviderCase{"letters_64", std::string(64, 'Q'), std::string(64, 'q')},
                      ProviderCase{"digits_dash_underscore", " Az-09_ ", "az-09_"},
                      // KELVIN SIGN lower-cases to the ASCII letter k.
                      ProviderCase{"kelvin_sign", "\u212Aelvin", "kelvin"}),
    [](const auto& info) { return std::string(info.param.name); });

class FailingStoreCommands : public ProviderSecretCommandsTest, public ::testing::Test {
 protected:
  FailingStoreCommands()
      : ProviderSecretCommandsTest(std::make_shared<testing::InMemoryCredentialStore>(true)) {}
};

// The store is built to fail, so the three commands must each turn its error into the same text.
TEST_F(FailingStoreCommands, EveryStoreFailureIsTheOneStoreFailedText) {
  const std::string failed = "secret_store_failed: Credential store operation failed";
  EXPECT_EQ(set("openai", "sk-abcdef").error(), failed);
  EXPECT_EQ(status("openai").error(), failed);
  EXPECT_EQ(remove("openai").error(), failed);
}

// The misspelt argument is reported although the store would fail too, so arguments are checked
// before the store is used.
TEST_F(FailingStoreCommands, ApiKeyArgumentIsCamelCase) {
  EXPECT_EQ(call("provider_secret_set", {{"provider", "openai"}, {"api_key", "sk-abcdef"}}).error(),
            "invalid args `apiKey` for command `provider_secret_set`: missing required argument");
}

}  // namespace
}  // namespace wrenmoor
