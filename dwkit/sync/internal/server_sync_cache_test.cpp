/*
 * Drives the clean-up against a scripted HTTP client and checks the exact requests sent and log
 * lines written. A test starts a clean-up, answers the pending listing by hand with `respond`,
 * queues answers for the deletes with `enqueue`, and runs the loop until idle so that the handlers
 * fire. Table-style tests use a fresh runtime per case, because requests and log lines accumulate
 * within one runtime. The fixture resets the shared engine around each test and searches the
 * collected log lines for the token. The last tests go through SyncEngine itself instead of the
 * static entry point.
 */
#include "dwkit/sync/internal/server_sync_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/testing/temp_dir.h"
#include "dwkit/runtime/testing/test_runtime.h"
#include "dwkit/sync/testing/sync_engine_testing.h"
#include "dwkit/sync/sync_engine.h"
#include "dwkit/sync/sync_engine_logger.h"

namespace dw::sync::internal {
namespace {

using rt::testing::ScriptedHttpClient;
using Answer = ScriptedHttpClient::Answer;
using Headers = std::vector<std::pair<std::string, std::string>>;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* ENDPOINT = "cloud.test";
// Holds characters that encoding treats differently, and starts with "tok", the text the leak
// checks search the log lines for.
constexpr const char* TOKEN = "tok+/ en=";
// TOKEN after encoding: "+" and "/" stay as they are, the blank becomes %20 and "=" becomes %3D.
constexpr const char* BEARER = "Bearer tok+/%20en%3D";
constexpr const char* LIST_URL = "https://cloud.test/api/v1/sync/directories";
constexpr const char* ENDPOINT_UNSET =
    "The server endpoint is unset for polling the Orvell Driftwell.";

constexpr const char* DELETED = "DEBUG: The sync cache folder has been successfully deleted";

// What one clean-up on a fresh runtime did: its requests and its log lines. `script` answers
// the deletes in order.
struct Outcome {
  std::vector<ScriptedHttpClient::Recorded> requests;
  std::vector<std::string> lines;
};

// Runs one whole clean-up on a runtime of its own, so a loop over cases can expect exact request
// counts and log lines without leftovers from the case before.
Outcome cleanUpOnFreshRuntime(const std::string& listing, std::vector<Answer> script = {}) {
  rt::testing::TestRuntime rt;
  ServerSyncCache::deleteServerSyncCache(ENDPOINT, TOKEN);
  // Queued only after the list request has gone out, so the scripted answers are left for the
  // deletes; the listing itself is answered by `respond` below.
  for (Answer& answer : script) {
    rt.http().enqueue(std::move(answer));
  }
  EXPECT_TRUE(rt.http().respond(Answer::ok(listing)));
  rt.loop().runUntilIdle();
  // The vectors are copied out here because the runtime, with its client and log, is destroyed
  // when this function returns.
  Outcome outcome{rt.http().requests(), rt.debugLines()};
  for (const std::string& line : outcome.lines) {
    EXPECT_THAT(line, Not(HasSubstr("tok"))) << "the access token reached a log line";
  }
  return outcome;
}

class ServerSyncCacheTest : public ::testing::Test {
 protected:
  // The engine and the logging level are process-wide, so each test starts from a reset engine.
  // DEBUG level is needed because many expectations name DEBUG lines, which a higher level would
  // drop.
  void SetUp() override {
    resetSyncEngineForTesting();
    SyncEngine::instance().setUseNativeExtensions(false);
    SyncEngineLogger::setLoggingLevel(SyncEngineLogger::DEBUG);
  }
  void TearDown() override {
    resetSyncEngineForTesting();
    SyncEngineLogger::setLoggingLevel(SyncEngineLogger::INFO);
    // Repeats the leak check for everything logged through the fixture's runtime, so a test that
    // never looks at its log lines still fails if the token shows up in one. Runtimes made by
    // cleanUpOnFreshRuntime have their own check.
    for (const std::string& line : m_rt.debugLines()) {
      EXPECT_THAT(line, Not(HasSubstr("tok"))) << "the access token reached a log line";
    }
  }

  ScriptedHttpClient& http() { return m_rt.http(); }
  const ScriptedHttpClient::Recorded& request(std::size_t i) { return http().requests().at(i); }

  // Starts a clean-up with the fixture's endpoint and token, answers the listing with `body`
  // and lets every request end.
  void cleanUpWithListing(const std::string& body) {
    // ASSERT_TRUE returns from this helper only, not from the calling test, so a test goes on to
    // its own expectations even if no listing was pending.
    ServerSyncCache::deleteServerSyncCache(ENDPOINT, TOKEN);
    ASSERT_TRUE(http().respond(Answer::ok(body)));
    m_rt.loop().runUntilIdle();
  }

  // The requests after the listing.
  std::vector<ScriptedHttpClient::Recorded> deletes() {
    // Takes the first request to be the listing, so this fits tests that start a single clean-up.
    // The size check also keeps `begin() + 1` from stepping past the end when nothing was sent.
    const auto& all = http().requests();
    return all.size() <= 1 ? std::vector<ScriptedHttpClient::Recorded>{}
                           : std::vector<ScriptedHttpClient::Recorded>(all.begin() + 1, all.end());
  }

  // Matches by case-sensitive substring and keeps log order. Searching for "ERROR:" therefore
  // leaves out the DEBUG line that carries the exception's details.
  std::vector<std::string> linesWith(const std::string& part) {
    std::vector<std::string> lines;
    for (const std::string& line : m_rt.debugLines()) {
      if (line.find(part) != std::string::npos) {
        lines.push_back(line);
      }
    }
    return lines;
  }

  rt::testing::TestRuntime m_rt;
};

TEST_F(ServerSyncCacheTest, SendsTheListRequestAndReturnsBeforeAnyAnswer) {
  ServerSyncCache::deleteServerSyncCache(ENDPOINT, TOKEN);

  // The loop has not run yet, so the request seen here was started inside the call itself and is
  // still waiting for its answer.
  ASSERT_EQ(http().requests().size(), 1U);
  const rt::HttpRequest& list = request(0).request;
  EXPECT_EQ(list.method, "GET");
  EXPECT_EQ(list.url, LIST_URL);
  EXPECT_EQ(request(0).fullUrl, LIST_URL);
  EXPECT_EQ(list.headers, (Headers{{"Authorization", BEARER}}));
  EXPECT_TRUE(list.body.empty());
  EXPECT_TRUE(list.contentType.empty());
  EXPECT_TRUE(list.variables.empty());
  EXPECT_EQ(list.dataFormat, rt::HttpDataFormat::TEXT);
  EXPECT_EQ(http().pendingCount(), 1U);
  EXPECT_THAT(m_rt.debugLines(),
              ElementsAre("DEBUG: Delete the sync cache on the Orvell Driftwell"));
}

TEST_F(ServerSyncCacheTest, DeletesEachNamedFolderAndLogsEachStatus) {
  ServerSyncCache::deleteServerSyncCache(ENDPOINT, TOKEN);
  // Answers for the two deletes, in the order they are sent.
  http().enqueue(Answer::ok());
  http().enqueue(Answer::withStatus(404, "{\"error\":\"gone\"}"));
  // The middle entry has no "gsdata" and must be skipped without using up a queued answer: cache-a
  // gets the 200 and cache-b the 404.
  ASSERT_TRUE(http().respond(
      Answer::ok(R"([{"gsdata":"cache-a","name":"x"},{"name":"y"},{"id":3,"gsdata":"cache-b"}])")));
  m_rt.loop().runUntilIdle();

  const auto sent = deletes();
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(sent[0].request.url, std::string(LIST_URL) + "/cache-a");
  EXPECT_EQ(sent[1].request.url, std::string(LIST_URL) + "/cache-b");
  for (const auto& del : sent) {
    SCOPED_TRACE(del.request.url);
    EXPECT_EQ(del.request.method, "DELETE");
    EXPECT_EQ(del.request.headers, (Headers{{"Authorization", BEARER}}));
    EXPECT_TRUE(del.request.body.empty());
    EXPECT_TRUE(del.request.variables.empty());
  }
  EXPECT_THAT(linesWith("Sync cache folder = "), ElementsAre("DEBUG: Sync cache folder = cache-a",
                                                             "DEBUG: Sync cache folder = cache-b"));
  // The capital "The" keeps the "Sync cache folder = " lines out of this match, leaving one
  // outcome line per delete.
  EXPECT_THAT(linesWith("The sync cache folder"),
              ElementsAre(DELETED, "ERROR: The sync cache folder failed to delete: 404"));
  EXPECT_EQ(http().pendingCount(), 0U);
}

TEST_F(ServerSyncCacheTest, ListingsThatNameNoFolderSendNothingAndLogNothing) {
  // Covers three ways to name no folder: a body that is not an array, even an object with the
  // right member; entries that are not objects, including a nested array, which is not searched;
  // and a member that is empty, not a string or spelled in another case.
  const char* const bodies[] = {
      "[]",
      "{}",
      R"({"gsdata":"cache-a"})",
      R"("cache-a")",
      "42",
      "true",
      "null",
      R"([1,"cache-a",null,true,[],[{"gsdata":"nested"}]])",
      R"([{"gsdata":""},{"gsdata":null},{"gsdata":7},{"gsdata":false}])",
      R"([{"gsdata":["cache-a"]},{"gsdata":{"name":"cache-a"}},{"GSDATA":"cache-a"}])",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    const Outcome outcome = cleanUpOnFreshRuntime(body);
    EXPECT_EQ(outcome.requests.size(), 1U);
    EXPECT_THAT(outcome.lines, ElementsAre("DEBUG: Delete the sync cache on the Orvell Driftwell"));
  }
}

TEST_F(ServerSyncCacheTest, AnAnswerThatIsNotJsonIsLoggedWholeAndSendsNothing) {
  // Besides plain HTML, these are an array that is never closed, a complete array followed by
  // extra text, and an empty body. The second and third contain a folder name, yet nothing may be
  // deleted from a body that does not parse as a whole.
  const char* const bodies[] = {
      "<html><body>Service unavailable</body></html>",
      R"([{"gsdata":"cache-a"})",
      R"([{"gsdata":"cache-a"}] trailing)",
      "",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    const Outcome outcome = cleanUpOnFreshRuntime(body);
    EXPECT_EQ(outcome.requests.size(), 1U);
    EXPECT_THAT(outcome.lines, ElementsAre("DEBUG: Delete the sync cache on the Orvell Driftwell",
                                           std::string("ERROR: JSON Parse Error: ") + body));
  }
}

TEST_F(ServerSyncCacheTest, AFolderNameIsSentAsOneEncodedPathSegment) {
  struct Case {
    const char* name;
    const char* segment;
  };
  // "%2F" must become "%252F": a name that already looks encoded is still encoded, or the server
  // would read it as a slash. The accented letter is two UTF-8 bytes and gives two escapes. "..."
  // passes unchanged, since only one or two dots have a special meaning in a URL path.
  const Case cases[] = {
      {"a/b", "a%2Fb"},
      {"100%", "100%25"},
      {"x/../y", "x%2F..%2Fy"},
      {"%2F", "%252F"},
      {"q?x=1#f", "q%3Fx%3D1%23f"},
      {"with space", "with%20space"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"keep-._~", "keep-._~"},
      {"...", "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = cleanUpOnFreshRuntime("[{\"gsdata\":\"" + std::string(c.name) + "\"}]");
    ASSERT_EQ(outcome.requests.size(), 2U);
    // Compares the full URL the client recorded, so a "?" or "#" left unencoded in the name would
    // show up as a difference.
    EXPECT_EQ(outcome.requests[1].fullUrl, std::string(LIST_URL) + "/" + c.segment);
  }
}

TEST_F(ServerSyncCacheTest, DotSegmentNamesAreRefusedAndTheOthersStillDeleted) {
  // The refused names stand on both sides of a good one, which shows that a refusal neither stops
  // the loop nor affects the folder after it.
  cleanUpWithListing(R"([{"gsdata":".."},{"gsdata":"cache-a"},{"gsdata":"."}])");

  const auto sent = deletes();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].request.url, std::string(LIST_URL) + "/cache-a");
  EXPECT_THAT(
      linesWith("ERROR:"),
      ElementsAre(
          "ERROR: Unable to delete the sync cache folder: The sync cache folder name \"..\" is not "
          "a path segment.",
          "ERROR: Unable to delete the sync cache folder: The sync cache folder name \".\" is not "
          "a path segment."));
}

TEST_F(ServerSyncCacheTest, OnlyStatus200CountsAsDeleted) {
  struct Case {
    int status;
    const char* line;
  };
  // 201 and 204 are successes in HTTP terms, yet they are expected as failures here, because the
  // handler compares with 200 alone.
  const Case cases[] = {
      {200, DELETED},
      {204, "ERROR: The sync cache folder failed to delete: 204"},
      {201, "ERROR: The sync cache folder failed to delete: 201"},
      {401, "ERROR: The sync cache folder failed to delete: 401"},
      {404, "ERROR: The sync cache folder failed to delete: 404"},
      {500, "ERROR: The sync cache folder failed to delete: 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // The delete's answer carries text that would fail to parse, so any attempt to read it as JSON
    // would add an error line.
    const Outcome outcome = cleanUpOnFreshRuntime(
        R"([{"gsdata":"cache-a"}])", {Answer::withStatus(c.status, "not json at all")});
    ASSERT_EQ(outcome.requests.size(), 2U);
    // The delete's body is never read: a status line is its only log line.
    EXPECT_THAT(outcome.lines, ElementsAre("DEBUG: Delete the sync cache on the Orvell Driftwell",
                                           "DEBUG: Sync cache folder = cache-a", c.line));
  }
}

TEST_F(ServerSyncCacheTest, IoErrorsAreLoggedAndEndTheirBranch) {
  ServerSyncCache::deleteServerSyncCache(ENDPOINT, TOKEN);
  // First branch: the listing itself fails, so no delete may follow and the request count stays at
  // one.
  ASSERT_TRUE(http().respond(Answer::failure("Connection refused")));
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(http().requests().size(), 1U);
  EXPECT_THAT(linesWith("ERROR:"),
              ElementsAre("ERROR: Unable to get directory listing from the Orvell Driftwell: "
                          "Connection refused"));

  // The second clean-up shares the runtime with the first, so the counts and log lines below
  // include both. This time a delete fails: cache-a gets the reset and cache-b the 200, showing
  // that one failed delete leaves the other alone.
  ServerSyncCache::deleteServerSyncCache(ENDPOINT, TOKEN);
  http().enqueue(Answer::failure("Connection reset"));  // for the deletes, in order
  http().enqueue(Answer::ok());
  ASSERT_TRUE(http().respond(Answer::ok(R"([{"gsdata":"cache-a"},{"gsdata":"cache-b"}])")));
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(http().requests().size(), 4U);  // two listings, two deletes
  EXPECT_THAT(linesWith("ERROR:"),
              ElementsAre("ERROR: Unable to get directory listing from the Orvell Driftwell: "
                          "Connection refused",
                          "ERROR: Unable to delete the sync cache folder from the Orvell "
                          "Driftwell: Connection reset"));
  EXPECT_THAT(linesWith("successfully"), ElementsAre(DELETED));
}

TEST_F(ServerSyncCacheTest, AListRequestThatCannotStartIsLogged) {
  // Makes `start` itself throw, unlike Answer::failure, which reports an error after the request
  // has gone out. The refused request is not recorded, so the request list stays empty.
  http().failNextStart("Unsupported URL.");
  EXPECT_NO_THROW(ServerSyncCache::deleteServerSyncCache(ENDPOINT, TOKEN));
  m_rt.loop().runUntilIdle();
  EXPECT_TRUE(http().requests().empty());
  // The catch block logs twice: an ERROR line with the message, then a DEBUG line that also names
  // the exception's type.
  EXPECT_THAT(m_rt.debugLines(),
              ElementsAre("DEBUG: Delete the sync cache on the Orvell Driftwell",
                          "ERROR: Unable to delete the sync cache: Unsupported URL.",
                          "DEBUG: InvalidArgumentError: Unsupported URL."));
}

TEST_F(ServerSyncCacheTest, AnEndpointThatIsNotAPlainHostGetsNoRequest) {
  // A user part or a path would send the bearer token to another host: nothing goes out.
  for (const char* endpoint : {"cloud.test@evil.test", "cloud.test/x"}) {
    SCOPED_TRACE(endpoint);
    // Unlike an unset endpoint, a malformed one does not throw: the host check runs inside the try
    // block, so the refusal is only logged.
    EXPECT_NO_THROW(ServerSyncCache::deleteServerSyncCache(std::string(endpoint), TOKEN));
    m_rt.loop().runUntilIdle();
    // Contains rather than ElementsAre, because the second round still sees the error line of the
    // first.
    EXPECT_THAT(linesWith("ERROR:"),
                Contains("ERROR: Unable to delete the sync cache: The server endpoint must be a "
                         "host name, optionally with a port."));
  }
  EXPECT_TRUE(http().requests().empty());
}

TEST_F(ServerSyncCacheTest, ADeleteThatCannotStartIsLoggedAndTheNextIsSent) {
  ServerSyncCache::deleteServerSyncCache(ENDPOINT, TOKEN);
  // Set after the list request has started, so the failure hits the next start, the delete of
  // cache-a.
  http().failNextStart("Unsupported URL.");
  ASSERT_TRUE(http().respond(Answer::ok(R"([{"gsdata":"cache-a"},{"gsdata":"cache-b"}])")));
  m_rt.loop().runUntilIdle();

  const auto sent = deletes();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].request.url, std::string(LIST_URL) + "/cache-b");
  // The text "cache folder:" with its colon picks out the start failure and leaves out the "Sync
  // cache folder = " lines.
  EXPECT_THAT(linesWith("cache folder:"),
              ElementsAre("ERROR: Unable to delete the sync cache folder: Unsupported URL."));
  EXPECT_THAT(linesWith("InvalidArgumentError"),
              ElementsAre("DEBUG: InvalidArgumentError: Unsupported URL."));
}

TEST_F(ServerSyncCacheTest, AnUnsetEndpointThrowsBeforeAnyRequest) {
  // Null and empty are separate states of the optional, and both must be refused with the same
  // message.
  const ServerSyncCache::Text endpoints[] = {std::nullopt, std::string()};
  for (const auto& endpoint : endpoints) {
    SCOPED_TRACE(endpoint ? "empty" : "null");
    try {
      ServerSyncCache::deleteServerSyncCache(endpoint, TOKEN);
      // Reached only when the call returns normally; without it, a missing exception would let the
      // test pass.
      ADD_FAILURE() << "no error";
    } catch (const rt::GeneralError& e) {
      EXPECT_STREQ(e.what(), ENDPOINT_UNSET);
    }
    // Running the loop shows that nothing was left queued to send a request later.
    m_rt.loop().runUntilIdle();
    EXPECT_TRUE(http().requests().empty());
  }
}

TEST_F(ServerSyncCacheTest, ANullTokenIsSentEmpty) {
  ServerSyncCache::deleteServerSyncCache(ENDPOINT, std::nullopt);
  ASSERT_EQ(http().requests().size(), 1U);
  // The header is still sent, with nothing after "Bearer " and its blank.
  EXPECT_EQ(request(0).request.headers, (Headers{{"Authorization", "Bearer "}}));
}

TEST_F(ServerSyncCacheTest, OverlappingCallsRunIndependently) {
  ServerSyncCache::deleteServerSyncCache("one.test", TOKEN);
  ServerSyncCache::deleteServerSyncCache("two.test:8443", "other");
  // Each `respond` answers the oldest pending request: the first goes to one.test and the second
  // to two.test, whose list requests were started in that order.
  ASSERT_TRUE(http().respond(Answer::ok(R"([{"gsdata":"a"}])")));
  ASSERT_TRUE(http().respond(Answer::ok(R"([{"gsdata":"b"}])")));
  m_rt.loop().runUntilIdle();

  std::vector<std::pair<std::string, std::string>> sent;
  for (const auto& r : http().requests()) {
    sent.emplace_back(std::string(rt::methodName(r.request.method)) + " " + r.request.url,
                      r.request.headers.at(0).second);
  }
  // Each delete must carry the host and token of its own clean-up. State shared between calls
  // would send folder "a" to two.test or with the "other" token. The port in "two.test:8443" has
  // to survive into both URLs.
  EXPECT_THAT(
      sent,
      ElementsAre(std::pair<std::string, std::string>(
                      "GET https://one.test/api/v1/sync/directories", BEARER),
                  std::pair<std::string, std::string>(
                      "GET https://two.test:8443/api/v1/sync/directories", "Bearer other"),
                  std::pair<std::string, std::string>(
                      "DELETE https://one.test/api/v1/sync/directories/a", BEARER),
                  std::pair<std::string, std::string>(
                      "DELETE https://two.test:8443/api/v1/sync/directories/b", "Bearer other")));
}

TEST_F(ServerSyncCacheTest, ALongListingSendsOneDeletePerFolder) {
  constexpr int FOLDERS = 5000;
  std::string body = "[";
  for (int i = 0; i < FOLDERS; ++i) {
    // The comma goes before every entry but the first, giving [{"gsdata":"c0"},{"gsdata":"c1"},
    // and so on up to c4999.
    body += (i ? "," : "") + std::string("{\"gsdata\":\"c") + std::to_string(i) + "\"}";
  }
  body += "]";
  // Turns off the DEBUG line per folder, which would otherwise add 5000 lines to the log; TearDown
  // sets the same level again.
  SyncEngineLogger::setLoggingLevel(SyncEngineLogger::INFO);
  cleanUpWithListing(body);
  // One listing plus 5000 deletes makes 5001 requests, all started while the listing's completion
  // handler runs.
  ASSERT_EQ(http().requests().size(), static_cast<std::size_t>(FOLDERS) + 1);
  EXPECT_EQ(http().requests().back().request.url, std::string(LIST_URL) + "/c4999");
  EXPECT_EQ(http().pendingCount(), static_cast<std::size_t>(FOLDERS));  // no answers scripted
}

TEST_F(ServerSyncCacheTest, RequestsInFlightOutliveTheEngine) {
  ServerSyncCache::deleteServerSyncCache(ENDPOINT, TOKEN);
  // The engine is reset twice, once while the listing is pending and once while the delete is.
  // Both answers must still reach their handlers, which hold the operation and not the engine.
  resetSyncEngineForTesting();
  ASSERT_TRUE(http().respond(Answer::ok(R"([{"gsdata":"cache-a"}])")));
  m_rt.loop().runUntilIdle();
  resetSyncEngineForTesting();
  ASSERT_TRUE(http().respond(Answer::ok()));
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(http().requests().size(), 2U);
  EXPECT_EQ(http().pendingCount(), 0U);
}

// The engine's operation hands over its endpoint and token as they are at the call.
class SyncEngineDeleteServerSyncCacheTest : public ServerSyncCacheTest {
 protected:
  SyncEngine& engine() { return SyncEngine::instance(); }
  rt::testing::TempDir m_dir;
};

TEST_F(SyncEngineDeleteServerSyncCacheTest, NeedsNeitherInitializeNorStart) {
  engine().setServerEndpoint(std::string(ENDPOINT));
  engine().deleteServerSyncCache();
  ASSERT_EQ(http().requests().size(), 1U);
  EXPECT_EQ(request(0).request.url, LIST_URL);
  // No access token has been set on the reset engine, so the header carries an empty one.
  EXPECT_EQ(request(0).request.headers, (Headers{{"Authorization", "Bearer "}}));
}

TEST_F(SyncEngineDeleteServerSyncCacheTest, UsesTheEndpointAndTokenOfTheCall) {
  engine().initialize(std::make_shared<rt::File>(m_dir.path() + "/root"));
  engine().setServerEndpoint(std::string(ENDPOINT));
  engine().setAccessToken(std::string(TOKEN));
  engine().deleteServerSyncCache();
  // Changed while the listing is still pending. The delete is built only after the answer arrives,
  // so it would go to later.test if the operation read the engine's settings again instead of its
  // own copies.
  engine().setServerEndpoint(std::string("later.test"));
  engine().setAccessToken(std::string("later"));
  ASSERT_TRUE(http().respond(Answer::ok(R"([{"gsdata":"cache-a"}])")));
  m_rt.loop().runUntilIdle();

  const auto& all = http().requests();
  ASSERT_EQ(all.size(), 2U);
  EXPECT_EQ(all[0].request.url, LIST_URL);
  EXPECT_EQ(all[0].request.headers, (Headers{{"Authorization", BEARER}}));
  EXPECT_EQ(all[1].request.url, std::string(LIST_URL) + "/cache-a");
  EXPECT_EQ(all[1].request.headers, (Headers{{"Authorization", BEARER}}));
  // Ends the engine before the fixture's TearDown resets it and m_dir, which holds its root
  // folder, is destroyed.
  engine().terminate();
}

TEST_F(SyncEngineDeleteServerSyncCacheTest, ThrowsWithoutAnEndpoint) {
  engine().setServerEndpoint(std::nullopt);
  // The inner catch checks the message and then rethrows, so that EXPECT_THROW can still check the
  // type; swallowing the exception there would make the outer check fail.
  EXPECT_THROW(
      {
        try {
          engine().deleteServerSyncCache();
        } catch (const rt::GeneralError& e) {
          EXPECT_STREQ(e.what(), ENDPOINT_UNSET);
          throw;
        }
      },
      rt::GeneralError);
  EXPECT_TRUE(http().requests().empty());
}

}  // namespace
}  // namespace dw::sync::internal
