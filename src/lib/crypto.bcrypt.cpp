// Crypto backend for Windows: the CNG primitives of bcrypt.dll.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <climits>

#include "lib/crypto.hpp"

namespace wrenmoor::crypto {

std::expected<void, std::string> fill_random(std::span<unsigned char> bytes) {
  // An empty span may have no buffer at all, which the call refuses.
  if (bytes.empty()) return {};
  if (bytes.size() > ULONG_MAX ||
      !BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return std::unexpected(std::string("the random source gave no bytes"));
  }
  return {};
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // CNG has no comparison of its own. Every byte is read through volatile and the differences
  // are only gathered, so the compiler can neither stop at the first one nor skip a byte.
  const volatile unsigned char* left = reinterpret_cast<const unsigned char*>(a.data());
  const volatile unsigned char* right = reinterpret_cast<const unsigned char*>(b.data());
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= left[i] ^ right[i];
  return difference == 0;
}

std::expected<Sha384Digest, std::string> sha384(std::string_view data) {
  const std::unexpected<std::string> failed(std::string("SHA-384 failed"));
  if (data.size() > ULONG_MAX) return failed;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(
          BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA384_ALGORITHM, nullptr, 0))) {
    return failed;
  }
  Sha384Digest digest{};
  const NTSTATUS hashed =
      BCryptHash(algorithm, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                 static_cast<ULONG>(data.size()), digest.data(), static_cast<ULONG>(digest.size()));
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!BCRYPT_SUCCESS(hashed)) return failed;
  return digest;
}

}  // namespace wrenmoor::crypto
