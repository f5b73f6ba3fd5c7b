#include "host/fake_openai_server.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fmt/format.h>
#include <cstdio>
#include <stdexcept>

#include <httplib.h>

namespace wrenmoor::testing {
namespace {

// Writes a new key and a certificate for 127.0.0.1 signed by that key alone.
void write_self_signed_certificate(const std::filesystem::path& cert_path,
                                   const std::filesystem::path& key_path) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) throw std::runtime_error("cannot make a test certificate");
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
    throw std::runtime_error("cannot sign a test certificate");
  }
  std::unique_ptr<FILE, decltype(&fclose)> cert_file(fopen(cert_path.c_str(), "w"), fclose);
  std::unique_ptr<FILE, decltype(&fclose)> key_file(fopen(key_path.c_str(), "w"), fclose);
  if (!cert_file || !key_file || PEM_write_X509(cert_file.get(), cert.get()) != 1 ||
      PEM_write_PrivateKey(key_file.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    throw std::runtime_error("cannot write a test certificate");
  }
}

std::unique_ptr<httplib::Server> make_server(FakeTransport transport,
                                             const std::filesystem::path& certificate_dir) {
  if (transport == FakeTransport::kPlainHttp) return std::make_unique<httplib::Server>();
  const auto cert = certificate_dir / "cert.pem";
  const auto key = certificate_dir / "key.pem";
  write_self_signed_certificate(cert, key);
  return std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
}

}  // namespace

ScriptedReply completion_reply(std::string_view content) {
  const Json body = {
      {"id", "chatcmpl-test"},
      {"object", "chat.completion"},
      {"model", "gpt-4o-mini-2024-07-18"},
      {"choices",
       {{{"index", 0},
         {"message", {{"role", "assistant"}, {"content", content}}},
         {"finish_reason", "stop"}}}},
      {"usage", {{"prompt_tokens", 12}, {"completion_tokens", 5}, {"total_tokens", 17}}}};
  return {.status = 200, .body = body.dump()};
}

FakeOpenAiServer::FakeOpenAiServer(FakeTransport transport)
    : scheme_(transport == FakeTransport::kPlainHttp ? "http" : "https"),
      server_(make_server(transport, certificate_dir_.path())) {
  const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded{request.method, request.path, {}, request.body};
    for (const auto& [name, value] : request.headers) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      recorded.headers[lower] = value;
    }
    std::string body;
    std::string location;
    answer(std::move(recorded), response.status, body, location);
    if (!location.empty()) response.set_header("Location", location);
    response.set_content(body, "application/json");
  };
  server_->Get(".*", handle);
  server_->Post(".*", handle);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the fake OpenAI server cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop() before the accept loop runs would be lost, and the loop would never end.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeOpenAiServer::~FakeOpenAiServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_signal_.notify_all();
  server_->stop();
  thread_.join();
}

std::string FakeOpenAiServer::base_url() const {
  return fmt::format("{}://127.0.0.1:{}", scheme_, port_);
}

void FakeOpenAiServer::reply_with(ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
}

std::vector<RecordedRequest> FakeOpenAiServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeOpenAiServer::answer(RecordedRequest request, int& status, std::string& body,
                              std::string& location) {
  std::unique_lock lock(mutex_);
  requests_.push_back(std::move(request));
  const ScriptedReply reply = reply_;
  stopping_signal_.wait_for(lock, reply.delay, [this] { return stopping_; });
  status = reply.status;
  body = reply.body;
  location = reply.location;
}

}  // namespace wrenmoor::testing
