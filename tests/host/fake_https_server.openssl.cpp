// The fake API's HTTPS server on OpenSSL.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <stdexcept>

#include <httplib.h>

#include "host/fake_https_server.hpp"

namespace wrenmoor::testing {
namespace {

// Writes a new key and a certificate for 127.0.0.1 signed by that key alone.
void write_self_signed_certificate(const std::filesystem::path& cert_path,
                                   const std::filesystem::path& key_path) {
  // The smart pointers hand both objects back to OpenSSL on each way out, including the throws
  // below.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) throw std::runtime_error("cannot make a test certificate");
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Valid from now for 3600 seconds, one hour.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  // This name belongs to the certificate and must not be freed here.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same name, and the key that signs is the one certified, which makes
  // the certificate self-signed.
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  // Signing comes last because the signature covers the fields set above.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
    throw std::runtime_error("cannot sign a test certificate");
  }
  std::unique_ptr<FILE, decltype(&fclose)> cert_file(fopen(cert_path.c_str(), "w"), fclose);
  std::unique_ptr<FILE, decltype(&fclose)> key_file(fopen(key_path.c_str(), "w"), fclose);
  // No cipher or password is given, so the key is written unencrypted and the server can load it
  // without a prompt.
  if (!cert_file || !key_file || PEM_write_X509(cert_file.get(), cert.get()) != 1 ||
      PEM_write_PrivateKey(key_file.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    throw std::runtime_error("cannot write a test certificate");
  }
}

}  // namespace

std::unique_ptr<httplib::Server> make_self_signed_https_server(
    const std::filesystem::path& certificate_dir) {
  const auto cert = certificate_dir / "cert.pem";
  const auto key = certificate_dir / "key.pem";
  // Both files must be complete before SSLServer is constructed, as it loads them then; they are
  // closed when this call returns.
  write_self_signed_certificate(cert, key);
  return std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
}

}  // namespace wrenmoor::testing
