/*
 * Runs chats, a connection test and a model listing against a chat-completions server on this
 * computer, and turns each failure into a fixed text for the page. Every call first asks for the
 * settings and checks the address, so nothing is sent before the address has passed as loopback.
 * The reply then goes through three stages: transport failure, HTTP status, body. The connection
 * test is an ordinary chat with a prepared request, so both fail with the same texts. The
 * registered commands work on copies of the proxy.
 */
#include "openai_proxy/local_ai_proxy.hpp"

#include "lib/json_text.hpp"
#include "openai_proxy/chat_reply.hpp"
#include "openai_proxy/local_ai_address.hpp"
#include "openai_proxy/openai_proxy.hpp"

namespace wrenmoor {
namespace {

// Both paths carry "/v1" themselves because the checked base URL has had a trailing "/v1" removed;
// otherwise it would appear twice.
constexpr std::string_view kChatCompletionsPath = "/v1/chat/completions";
constexpr std::string_view kModelsPath = "/v1/models";
// Listing models is quick on any server that is up; the owner waits for it on the settings page.
constexpr auto kModelListTimeLimit = std::chrono::seconds(5);

// The code, a colon, a blank and the message, like the OpenAI proxy's texts; the page tells each
// in Japanese with what to do.
constexpr std::string_view kSettingsUnreadable =
    "local_ai_settings_unreadable: Local AI settings could not be read";
constexpr std::string_view kAddressRefused =
    "local_ai_address_refused: Local AI address must be http to this computer";
constexpr std::string_view kModelNotChosen = "local_ai_model_not_chosen: Local AI model not chosen";
constexpr std::string_view kNotRunning = "local_ai_not_running: Local AI server is not running";
constexpr std::string_view kTimeout = "local_ai_timeout: Local AI request timed out";
// Also used for a chat reply that was probably cut off when the connection closed.
constexpr std::string_view kNetwork = "local_ai_network_error: Local AI network error";
constexpr std::string_view kNoClient = "http_client_error: Failed to create HTTP client";
// Covers error replies whose body is not JSON as well as successful replies of the wrong shape.
constexpr std::string_view kNotCompatible =
    "local_ai_not_compatible: Local AI address answered something other than the chat API";
constexpr std::string_view kRedirectRefused =
    "local_ai_redirect_refused: Local AI server redirected elsewhere";
constexpr std::string_view kModelMissing = "local_ai_model_missing: Local AI model is not loaded";
constexpr std::string_view kNoModels = "local_ai_no_models: Local AI server lists no models";
constexpr std::string_view kServerError = "local_ai_server_error: Local AI server error";
constexpr std::string_view kRejected = "local_ai_request_rejected: Local AI rejected the request";
constexpr std::string_view kEmptyContent =
    "local_ai_empty_content: Local AI returned empty content";
constexpr std::string_view kTooLarge = "local_ai_response_too_large: Local AI response too large";

// Copies the constant into the owned string that a failed CommandResult holds.
CommandResult reject(std::string_view text) {
  return std::unexpected(std::string(text));
}

// Names every failure without a default, so a compiler can warn when a new one is added. kNetwork
// leaves the switch and shares the last return.
std::string_view text_for_failure(TransportFailure failure) {
  switch (failure) {
    case TransportFailure::kNoClient:
      return kNoClient;
    case TransportFailure::kTimedOut:
      return kTimeout;
    case TransportFailure::kCannotConnect:
      return kNotRunning;
    case TransportFailure::kTooLarge:
      return kTooLarge;
    case TransportFailure::kNetwork:
      break;
  }
  return kNetwork;
}

// Local servers answer an unknown model with 404 and a JSON error; a 404 page of HTML means the
// port belongs to something else. Redirects are never followed: the text stays on this machine.
std::optional<std::string_view> text_for_status(const HttpReply& reply) {
  // No text means the status is a success and the caller goes on to read the body.
  if (reply.status >= 200 && reply.status <= 299) return std::nullopt;
  if (reply.status >= 300 && reply.status <= 399) return kRedirectRefused;
  // The body is tested before the status: a 500 with an HTML page counts as something other than
  // the chat API, while a 500 with a JSON body is a server error.
  const bool json_error = parse_json_text(reply.body).has_value();
  if (!json_error) return kNotCompatible;
  // Fits a chat, which names a model; models() handles its own 404 before coming here.
  if (reply.status == 404) return kModelMissing;
  if (reply.status == 408 || reply.status == 504) return kTimeout;
  if (reply.status >= 500 && reply.status <= 599) return kServerError;
  // What is left, such as a 400 or 401 with a JSON body.
  return kRejected;
}

}  // namespace

// Replaces the detailed reason with the one text the page knows. The check runs again on every
// call, so "localhost" is resolved anew each time and the address used is the one just checked.
std::expected<std::string, std::string> LocalAiProxy::checked_base_url(
    const LocalAiSettings& settings) const {
  auto base = checked_local_ai_base_url(settings.base_url, resolve_);
  if (!base) return std::unexpected(std::string(kAddressRefused));
  return base;
}

// Takes only the address from the settings; the model and time limit come from the request. The
// address is checked before the request, so when both are wrong the address is reported.
CommandResult LocalAiProxy::chat(const OpenAiChatRequest& request) const {
  auto settings = settings_();
  if (!settings) return reject(kSettingsUnreadable);
  auto base = checked_base_url(*settings);
  if (!base) return std::unexpected(base.error());
  auto call = prepare_chat_call(request);
  if (!call) {
    // A bad model id here means that none was chosen, so it gets this proxy's own text; the other
    // refusal, missing messages, keeps the OpenAI proxy's wording.
    return reject(call.error() == OpenAiError::kInvalidModelId ? kModelNotChosen
                                                               : openai_error_text(call.error()));
  }

  // The empty token makes the transport leave out the Authorization header.
  auto reply = transport_->post_json({.url = *base + std::string(kChatCompletionsPath),
                                      .bearer_token = {},
                                      .body = call->body.dump(),
                                      .time_limit = call->time_limit,
                                      .max_body_bytes = kMaxReplyBodyBytes});
  if (!reply) return reject(text_for_failure(reply.error()));
  // Must come before the body is read, since read_chat_reply expects the body of a 2xx reply.
  if (auto refused = text_for_status(*reply)) return reject(*refused);
  auto response = read_chat_reply(reply->body, call->model);
  // Without a length, a connection lost mid-body leaves a body cut short.
  if (!response && response.error() == OpenAiError::kInvalidResponse && reply->body_ends_at_close) {
    // Only an unreadable body is put down to the connection. One that parsed but has no content
    // arrived whole and is reported as empty below.
    return reject(kNetwork);
  }
  if (!response) {
    return reject(response.error() == OpenAiError::kEmptyContent ? kEmptyContent : kNotCompatible);
  }
  // Moves the JSON out of the local result instead of copying the whole reply.
  return std::move(*response);
}

CommandResult LocalAiProxy::connection_test() const {
  auto settings = settings_();
  if (!settings) return reject(kSettingsUnreadable);
  // The fixed small request, to the chosen model, waiting as long as the owner allows: a local
  // model may first have to be loaded into memory.
  OpenAiChatRequest request = connection_test_request();
  // Only the model and the time limit are replaced. chat() asks for the settings itself to get the
  // address, and prepare_chat_call still checks the model and clamps the limit, so an empty model
  // ends as "not chosen".
  request.model = settings->model_id;
  request.timeout_ms = settings->timeout_ms;
  return chat(request);
}

// Needs an address but no chosen model, so the list can be fetched before a model is picked.
CommandResult LocalAiProxy::models() const {
  auto settings = settings_();
  if (!settings) return reject(kSettingsUnreadable);
  auto base = checked_base_url(*settings);
  if (!base) return std::unexpected(base.error());
  auto reply = transport_->post_json({.url = *base + std::string(kModelsPath),
                                      .bearer_token = {},
                                      .body = {},
                                      .time_limit = kModelListTimeLimit,
                                      .max_body_bytes = kMaxReplyBodyBytes,
                                      .method = "GET"});
  if (!reply) return reject(text_for_failure(reply.error()));
  // Comes before text_for_status, which would read a 404 with a JSON body as a missing model. This
  // request names no model, so a 404 means the path itself is unknown.
  if (reply->status == 404) return reject(kNotCompatible);
  if (auto refused = text_for_status(*reply)) return reject(*refused);
  const auto parsed = parse_json_text(reply->body);
  if (!parsed || !parsed->is_object()) return reject(kNotCompatible);
  // The expected shape is an object with a "data" array of objects, each with a string "id".
  const auto data = parsed->find("data");
  if (data == parsed->end() || !data->is_array()) return reject(kNotCompatible);
  Json ids = Json::array();
  for (const Json& model : *data) {
    // An entry that is not an object gets end(), the same as one without an "id", so a single test
    // below skips both. For example [{"id":"a"},{"id":""},7] leaves only "a".
    const auto id = model.is_object() ? model.find("id") : model.end();
    if (id != model.end() && id->is_string() && !id->get_ref<const std::string&>().empty()) {
      ids.push_back(*id);
    }
  }
  // Reached both for an empty "data" and for one whose entries were all skipped, so a success
  // lists at least one model.
  if (ids.empty()) return reject(kNoModels);
  // The ids keep the server's order, and repeated ones are not merged.
  return Json{{"models", std::move(ids)}};
}

void LocalAiProxy::register_commands(CommandDispatcher& dispatcher) const {
  // Each task holds its own copy, so a call still running at shut-down touches nothing that has
  // been destroyed.
  dispatcher.add({"local_ai_chat_completions", CommandMode::kAsync,
                  [proxy = *this](const Json& args) -> CommandResult {
                    // A malformed request is refused here with the decoder's own text, before
                    // settings are read or anything is sent.
                    auto request = decode_chat_request(args, "local_ai_chat_completions");
                    if (!request) return std::unexpected(request.error());
                    return proxy.chat(*request);
                  }});
  // This command and the next ignore their arguments; all they need comes from the settings.
  dispatcher.add({"local_ai_connection_test", CommandMode::kAsync,
                  [proxy = *this](const Json&) { return proxy.connection_test(); }});
  dispatcher.add({"local_ai_models", CommandMode::kAsync,
                  [proxy = *this](const Json&) { return proxy.models(); }});
}

}  // namespace wrenmoor
