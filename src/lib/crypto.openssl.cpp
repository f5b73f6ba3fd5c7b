// Crypto backend for Linux: OpenSSL's libcrypto.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

#include "lib/crypto.hpp"

namespace wrenmoor::crypto {

std::expected<void, std::string> fill_random(std::span<unsigned char> bytes) {
  // RAND_bytes takes an int count; the host asks for a few dozen bytes at a time.
  if (bytes.size() > INT_MAX || RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return std::unexpected(std::string("the random source gave no bytes"));
  }
  return {};
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::expected<Sha384Digest, std::string> sha384(std::string_view data) {
  Sha384Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha384(), nullptr) != 1 ||
      length != digest.size()) {
    return std::unexpected(std::string("SHA-384 failed"));
  }
  return digest;
}

}  // namespace wrenmoor::crypto
