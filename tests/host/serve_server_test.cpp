/*
 * Drives a real server over loopback HTTP and checks what it serves, what it refuses and with
 * which words. The fixture binds a free port, runs the blocking listen() on a second thread and
 * sends requests from the test thread, so each test gets a fresh server, token and temporary
 * folder. Ordinary requests go through an httplib client; a raw socket is used where a request
 * must stay incomplete. The last two tests do without the fixture: one needs a server that is
 * bound but not accepting, the other needs only the host.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "host/raw_client.hpp"
#include "host/test_support.hpp"
#include "lib/app_config.hpp"
#include "lib/asset_table.hpp"
#include "serve/serve_server.hpp"

namespace wrenmoor {
namespace {

using testing::RawClient;
using testing::TempDir;

// Member order matters: the server is built from the host and the token, so both come before it,
// and the temporary folder is destroyed after the host that works in it.
class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system choose; the returned number is the one the client and the expected
    // URLs need.
    port_ = server_.bind(0).value();
    // listen() blocks until stop(), hence the thread. The loop after it holds back the first
    // request until the server is listening.
    thread_ = std::thread([this] { server_.listen(); });
    while (!server_.listening()) std::this_thread::yield();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_connection_timeout(5);
    client_->set_read_timeout(10);
  }
  // stop() makes listen() return, so the join can finish. Without the join, destroying the running
  // thread object would terminate the whole test program.
  void TearDown() override {
    server_.stop();
    thread_.join();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  httplib::Headers with_token(httplib::Headers headers = {}) const {
    headers.emplace("X-Wrenmoor-Token", token_);
    return headers;
  }

  TempDir temp_;
  Host host_{{.config_dir = testing::fixed_config_dir(temp_.path())}};
  std::string token_ = random_token();
  ServeServer server_{host_, token_};
  int port_ = 0;
  std::thread thread_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(ServeTest, PageUrlCarriesTheLoopbackOriginAndToken) {
  EXPECT_EQ(server_.page_url(), origin() + "/?token=" + token_);
  // A random value has no expected text, so its length and its difference from a second draw are
  // checked instead.
  EXPECT_EQ(token_.size(), 64u);
  EXPECT_NE(random_token(), token_);
}

// One request that must get 403. A null `extra_header` adds nothing. Cases with `give_token` set
// carry the right token, so their refusal can only come from the extra header. `name` becomes part
// of the test's name and may hold just letters, digits and underscores.
struct RefusalCase {
  const char* name;
  const char* path;
  bool give_token;
  const char* extra_header;
  const char* extra_value;
};
class ServeRefusalTest : public ServeTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ServeRefusalTest, RequestIsForbidden) {
  const auto& c = GetParam();
  httplib::Headers headers = c.give_token ? with_token() : httplib::Headers{};
  if (c.extra_header != nullptr) headers.emplace(c.extra_header, c.extra_value);
  auto response = client_->Get(c.path, headers);
  // The result is empty when no answer arrived, so a dropped connection does not pass as a
  // refusal.
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 403);
}

INSTANTIATE_TEST_SUITE_P(
    Guards, ServeRefusalTest,
    ::testing::Values(RefusalCase{"no_token", "/", false, nullptr, nullptr},
                      RefusalCase{"wrong_token_in_query", "/?token=abc", false, nullptr, nullptr},
                      RefusalCase{"wrong_token_header", "/", false, "X-Wrenmoor-Token", "nope"},
                      RefusalCase{"wrong_cookie", "/", false, "Cookie", "wrenmoor_token_1=x"},
                      RefusalCase{"foreign_host", "/", true, "Host", "evil.example:80"},
                      RefusalCase{"localhost_name_is_not_the_origin", "/", true, "Host",
                                  "localhost"},
                      RefusalCase{"foreign_origin", "/", true, "Origin", "http://evil.example"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServeTest, FirstLoadByQueryTokenSetsACookieThatLaterRequestsUse) {
  auto page = client_->Get("/?token=" + token_);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>Wrenmoor</title>"), std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"),
            std::string::npos);
  const std::string cookie = page->get_header_value("Set-Cookie");
  ASSERT_NE(cookie.find("HttpOnly"), std::string::npos);
  // Keeps the name and value and drops the attributes: "a=b; HttpOnly" becomes "a=b", the form a
  // browser sends back.
  const std::string pair = cookie.substr(0, cookie.find(';'));

  // No token header or query here, so the 200 rests on the cookie alone. The unrelated cookie in
  // front makes the server search the list rather than compare the whole header.
  auto icon = client_->Get("/favicon.svg", {{"Cookie", "other=1; " + pair}});
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 200);
  EXPECT_EQ(icon->get_header_value("Content-Type"), "image/svg+xml");
}

TEST_F(ServeTest, UnknownAssetIsNotFound) {
  // The token is given so that the request gets past the guards; without it the answer would be
  // 403, not 404.
  auto response = client_->Get("/nothing-here.js", with_token());
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 404);
}

// The main script, named with its content hash by the page's build.
std::string main_script_path(httplib::Client& client, const httplib::Headers& headers) {
  const auto page = client.Get("/", headers);
  // Finds the first script's closing quote, then searches backwards for the start of its path. In
  // `src="/assets/a.js"` end is 14 and start is 5, so 14 + 3 - 5 = 12 characters are taken: the
  // path with ".js" but without the quote.
  const auto end = page->body.find(".js\"");
  const auto start = page->body.rfind("/assets/", end);
  return page->body.substr(start, end + 3 - start);
}

// Stored Brotli bytes go out as they are to a client that takes Brotli, plain bytes to any other:
// the server never compresses a page file again (a second compression of the main script cost
// over a second per load).
TEST_F(ServeTest, PageFilesAreSentInTheirStoredFormNeverCompressedAgain_LinuxOnlyBrotliDecoder) {
  // The client would otherwise unpack the body itself, and the comparison with the stored bytes
  // would fail.
  client_->set_decompress(false);
  const auto script = main_script_path(*client_, with_token());
  const auto plain = client_->Get(script, with_token({{"Accept-Encoding", "identity"}}));
  ASSERT_EQ(plain->status, 200);
  // "br;q=0" names Brotli only to rule it out, so looking for the letters "br" in the header is
  // not enough.
  for (const char* accepted : {"gzip, deflate", "br;q=0, gzip", ""}) {
    const auto reply = client_->Get(script, with_token({{"Accept-Encoding", accepted}}));
    EXPECT_FALSE(reply->has_header("Content-Encoding")) << accepted;
    EXPECT_EQ(reply->body, plain->body) << accepted;
  }
  const auto brotli = client_->Get(script, with_token({{"Accept-Encoding", "gzip, deflate, br"}}));
  EXPECT_EQ(brotli->get_header_value("Content-Encoding"), "br");
  EXPECT_EQ(brotli->body, page_assets().find(script, AcceptedEncoding::kBrotli)->body);
  EXPECT_LT(brotli->body.size(), plain->body.size() / 2);
  // Two forms share one URL, so a cache has to be told which request header selects between them.
  EXPECT_EQ(brotli->get_header_value("Vary"), "Accept-Encoding");
}

TEST_F(ServeTest, HashedFilesAreKeptForGoodAndTheEntryPageIsRevalidated) {
  const auto script = client_->Get(main_script_path(*client_, with_token()), with_token());
  // One year in seconds (365 * 24 * 3600). A changed script gets a new hash and so a new URL,
  // which is why a stored copy never goes stale.
  EXPECT_EQ(script->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
  for (const char* unhashed : {"/", "/favicon.svg"}) {
    const auto first = client_->Get(unhashed, with_token());
    EXPECT_EQ(first->get_header_value("Cache-Control"), "no-cache") << unhashed;
    const auto tag = first->get_header_value("ETag");
    ASSERT_FALSE(tag.empty()) << unhashed;
    // The server's own tag brings 304 without a body; a tag it did not issue, below, brings the
    // full page again. The inner quotes in that one belong to the ETag syntax.
    const auto again = client_->Get(unhashed, with_token({{"If-None-Match", tag}}));
    EXPECT_EQ(again->status, 304) << unhashed;
    EXPECT_TRUE(again->body.empty()) << unhashed;
    const auto changed = client_->Get(unhashed, with_token({{"If-None-Match", "\"old\""}}));
    EXPECT_EQ(changed->status, 200) << unhashed;
  }
}

TEST_F(ServeTest, CommandsAnswerTheirResultOrTheRejectionText) {
  // An Origin header equal to the server's own is accepted, unlike the foreign one in the refusal
  // cases.
  auto init = client_->Post("/ipc/app_sql_init", with_token({{"Origin", origin()}}), "{}",
                            "application/json");
  ASSERT_TRUE(init);
  EXPECT_EQ(init->status, 200);
  EXPECT_EQ(init->body, "1");

  auto rows =
      client_->Post("/ipc/sql_select", with_token(),
                    R"({"db":"sqlite:wrenmoor_company.db","query":"SELECT $1 AS x","values":[7]})",
                    "application/json");
  ASSERT_TRUE(rows);
  // The bound 7 comes back as a JSON number, not as text.
  EXPECT_EQ(rows->body, R"([{"x":7}])");

  // Text that is not UTF-8 still answers as JSON, with U+FFFD for the bad bytes.
  auto bad_text = client_->Post(
      "/ipc/sql_select", with_token(),
      R"({"db":"sqlite:wrenmoor_company.db","query":"SELECT CAST(x'61ff' AS TEXT) AS t"})",
      "application/json");
  ASSERT_TRUE(bad_text);
  EXPECT_EQ(bad_text->status, 200);
  // Byte 61 is "a"; ff cannot occur in UTF-8, so exactly one replacement character follows.
  EXPECT_EQ(bad_text->body, "[{\"t\":\"a\uFFFD\"}]");

  auto unknown = client_->Post("/ipc/no_such_command", with_token(), "{}", "application/json");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(Json::parse(unknown->body), Json({{"error", "command no_such_command not found"}}));

  // Sent as raw text, because a Json object built here could not hold `db` twice.
  auto repeated =
      client_->Post("/ipc/sql_load", with_token(), R"({"db":"a","db":"b"})", "application/json");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(Json::parse(repeated->body)["error"], "invalid args: repeated key `db`");
}

TEST_F(ServeTest, MisnamedArgumentIsRefusedByTheBridge) {
  // The argument is called `apiKey`, so `api_key` leaves it missing. The error names the expected
  // spelling.
  auto response = client_->Post("/ipc/provider_secret_set", with_token(),
                                R"({"provider":"openai","api_key":"sk-test"})", "application/json");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 400);
  EXPECT_EQ(Json::parse(response->body)["error"],
            "invalid args `apiKey` for command `provider_secret_set`: missing required argument");
}

TEST_F(ServeTest, CommandsNeedTheTokenHeaderOrCookieNotTheQuery) {
  // The token is right, but in the query, where only the page load may bring it.
  auto response = client_->Post("/ipc/app_sql_init?token=" + token_, "{}", "application/json");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 403);
}

TEST_F(ServeTest, SqlLoadRefusesPathsOutsideTheConfigDirectory) {
  auto response = client_->Post("/ipc/sql_load", with_token(), R"({"db":"sqlite:../escape.db"})",
                                "application/json");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 400);
  // The status alone would not show that nothing was created before the refusal, so the disk is
  // checked too.
  EXPECT_FALSE(std::filesystem::exists(temp_.path().parent_path() / "escape.db"));
}

// A backup file crosses the bridge whole: only its restore may bring a body past 16 MiB.
TEST_F(ServeTest, OnlyARestoreTakesABodyPastTheCommonLimit) {
  // 20 MiB of data lies above the common limit of 16 MiB.
  const std::string body = Json{{"data", std::string(20 * 1024 * 1024, 'A')}}.dump();
  auto restore = client_->Post("/ipc/backup_restore", with_token(), body, "application/json");
  ASSERT_TRUE(restore);
  // The prefix shows that the body was read and judged as a backup; a refusal for size would be
  // 413.
  EXPECT_EQ(restore->status, 400);
  EXPECT_TRUE(
      Json::parse(restore->body)["error"].get<std::string>().starts_with("backup_not_database: "))
      << restore->body;

  // Any other command is refused from the announced length, before its body is read.
  RawClient raw(port_);
  ASSERT_TRUE(raw.connected());
  // Only "{" follows the headers, so a server that waited for the announced length could not
  // answer yet.
  ASSERT_TRUE(raw.send("POST /ipc/sql_load HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                       "\r\nX-Wrenmoor-Token: " + token_ +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n{"));
  EXPECT_TRUE(raw.read_until_closed().starts_with("HTTP/1.1 413"));
}

constexpr const char* kGigabyte = "Content-Length: 1000000000\r\n";

// `extra_headers` goes into the raw request as it is, so each header in it must end with its own
// line break. `status_line` is compared as a prefix, `error` as the exact text in the JSON body.
struct UnreadBodyCase {
  const char* name;
  bool give_token;
  const char* extra_headers;
  const char* status_line;
  const char* error;
};
class ServeUnreadBodyTest : public ServeTest,
                            public ::testing::WithParamInterface<UnreadBodyCase> {};

// A large body announced and a few bytes sent: the refusal comes at once, without the server
// waiting for (or storing) the body, and the connection ends so no byte of it is read as a
// request of its own.
TEST_P(ServeUnreadBodyTest, IsRefusedFromTheHeadersAndTheConnectionCloses) {
  const auto& c = GetParam();
  RawClient raw(port_);
  ASSERT_TRUE(raw.connected());
  // The bytes after the blank line look like a second request. If the server went on reading the
  // connection, they would draw a second response.
  ASSERT_TRUE(
      raw.send("POST /ipc/app_sql_init HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
               "\r\n" + (c.give_token ? "X-Wrenmoor-Token: " + token_ + "\r\n" : "") +
               c.extra_headers + "Content-Length: 1000000000\r\n\r\nGET / HTTP/1.1\r\n\r\n"));
  const std::string reply = raw.read_until_closed();
  EXPECT_TRUE(reply.starts_with(c.status_line)) << reply;
  // The error must be the very last thing received, so a further response behind it fails the
  // test.
  EXPECT_TRUE(reply.ends_with(Json({{"error", c.error}}).dump())) << reply;
}

// The first two cases announce a body far over the limit and still expect 403: the token and
// origin checks come before the size check.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ServeUnreadBodyTest,
    ::testing::Values(
        UnreadBodyCase{"no_token", false, kGigabyte, "HTTP/1.1 403",
                       "forbidden: missing or wrong token"},
        UnreadBodyCase{"foreign_origin", true,
                       "Origin: http://evil.example\r\nContent-Length: 1000000000\r\n",
                       "HTTP/1.1 403", "forbidden: foreign host or origin"},
        UnreadBodyCase{"body_over_the_limit", true, kGigabyte, "HTTP/1.1 413",
                       "request body too large: at most 16 MiB"},
        // Without a length the body could only be capped while it is read, which the library
        // does not do; the page never sends one.
        UnreadBodyCase{"chunked_body", true, "Transfer-Encoding: chunked\r\n", "HTTP/1.1 411",
                       "length required: send the body with a Content-Length"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServeTest, DeeplyNestedValuesAreRefusedAndTheServerKeepsServing) {
  // 100,000 characters stay well below the body limit, so it is the depth that gets refused. They
  // are joined as text, with no nested value built on the test's side.
  const std::string deep = std::string(50000, '[') + std::string(50000, ']');
  auto refused = client_->Post(
      "/ipc/sql_execute", with_token(),
      R"({"db":"sqlite:wrenmoor_company.db","query":"SELECT $1","values":[)" + deep + "]}",
      "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(Json::parse(refused->body)["error"], "invalid args: nested more than 256 levels deep");
  // Running out of stack would end the whole process, so a normal answer afterwards is part of the
  // check.
  auto after = client_->Post("/ipc/app_sql_init", with_token(), "{}", "application/json");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, "1");
}

TEST_F(ServeTest, ThePageWithoutItsTokenExplainsWhichUrlToOpen) {
  // The Accept header marks a browser opening the page. The raw requests above send none and get
  // their 403 as JSON.
  auto page = client_->Get("/", {{"Accept", "text/html,application/xhtml+xml"}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("/?token="), std::string::npos);
}

TEST_F(ServeTest, ASecondServerOnTheSamePortIsRefusedWithAPlainReason) {
  // A folder of its own leaves the port as the only thing the two servers compete for.
  Host other_host{{.config_dir = testing::fixed_config_dir(temp_.path() / "other")}};
  ServeServer other(other_host, random_token());
  auto bound = other.bind(port_);
  ASSERT_FALSE(bound);
  EXPECT_NE(bound.error().find("already taken: Wrenmoor (or another program)"), std::string::npos)
      << bound.error();
  EXPECT_NE(bound.error().find("--port"), std::string::npos);
}

TEST(ServeBacklog, ABurstOfClientsIsQueuedNotDropped) {
  TempDir temp;
  Host host{{.config_dir = testing::fixed_config_dir(temp.path())}};
  ServeServer server(host, random_token());
  // bind() without listen() is the point here, which is why the fixture is not used.
  const int port = server.bind(0).value();
  // Nobody accepts yet: every connection must wait in the listen queue.
  std::vector<std::unique_ptr<RawClient>> clients;
  // All 200 clients exist before the first is checked, so their connections are pending together.
  for (int i = 0; i < 200; ++i) clients.push_back(std::make_unique<RawClient>(port, false));
  // One deadline for the whole burst, not 1.5 s for each client.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  int connected = 0;
  for (const auto& client : clients) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Adds 1 for each connected client. Once the deadline has passed the wait is clamped to zero,
    // so the remaining clients are still asked, but without waiting.
    connected += client->connects_within(std::max(left, std::chrono::milliseconds(0)));
  }
  EXPECT_EQ(connected, 200);
}

TEST(HostStartup, FreshProfileGetsTheFolderAndAMigratedDatabaseBeforeThePageLoads) {
  TempDir temp;
  // Two folder levels below the temporary one, so creating only the last would not be enough.
  const auto config = temp.path() / "new-profile" / std::string(app_config::kIdentifier);
  Host host({.config_dir = testing::fixed_config_dir(config)});
  // No server or page is involved: preload() alone must leave the database file behind.
  ASSERT_TRUE(host.preload()) << host.preload().error();
  EXPECT_TRUE(std::filesystem::exists(config / "wrenmoor_company.db"));
}

}  // namespace
}  // namespace wrenmoor
