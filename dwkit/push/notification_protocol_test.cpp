/*
 * Pins down what NotificationProtocol builds and reads, without any network: request objects,
 * subscription bodies, status codes, endpoint checks and answer bodies. Bodies are built, parsed
 * back and compared as exact JSON text, so a changed member order or value type fails as surely as
 * a missing member. Requests are compared field by field. Wherever many inputs share one rule, a
 * table of cases runs through one loop, with a trace naming the failing case. The tests share no
 * state, and each calls the protocol's static functions directly.
 */
#include "dwkit/push/notification_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/text/json.h"
#include "dwkit/runtime/text/value.h"

namespace dw::push {
namespace {

using Variables = std::vector<std::pair<std::string, std::string>>;

// The "notification" object of a subscription body, and a check of the fixed rest.
rt::Value notificationOf(const std::string& body, const std::string& uri) {
  // Callers get only the notification part back, so the fixed resources part is checked here for
  // both channel kinds.
  rt::Value parsed = rt::parseJson(body);
  const rt::Value* resources = parsed.find("resources");
  EXPECT_TRUE(resources && resources->isArray());
  // EXPECT_TRUE records a failure and carries on, so the pointer is tested again before it is
  // dereferenced.
  if (resources && resources->isArray()) {
    // Comparing text also fixes the order of uri before events and the order of the three event
    // names. The uri goes through toJson so that its backslashes are escaped the same way on both
    // sides.
    EXPECT_EQ(rt::toJson(*resources), "[{\"uri\":" + rt::toJson(rt::Value(uri)) +
                                          ",\"events\":[\"create\",\"update\",\"delete\"]}]");
  }
  const rt::Value* notification = parsed.find("notification");
  EXPECT_TRUE(notification && notification->isObject());
  return notification ? *notification : rt::Value();
}

// Names come in the order the object iterates them. The expected lists are not alphabetical (type,
// timeout, verbose), so the tests depend on parsing keeping the order of the body text.
std::vector<std::string> memberNames(const rt::Value& object) {
  std::vector<std::string> names;
  for (const auto& member : object.asObject()) {
    names.push_back(member.first);
  }
  return names;
}

TEST(NotificationProtocol, RequestsHaveTheirMethodUrlAndBearerHeader) {
  const rt::HttpRequest post = NotificationProtocol::subscribeRequest("cloud.test", "t", "{}");
  const rt::HttpRequest del = NotificationProtocol::unsubscribeRequest("cloud.test", "t");
  const rt::HttpRequest get =
      NotificationProtocol::pollRequest("cloud.test", "t", std::string("r1"), std::nullopt);
  // Cases point at the three requests above, which are locals of the test and outlive the loop. An
  // empty contentType or body means that the request must carry none.
  struct Case {
    const rt::HttpRequest* request;
    std::string method;
    std::string contentType;
    std::string body;
  };
  for (const Case& c : {Case{&post, "POST", "application/json", "{}"}, Case{&del, "DELETE", "", ""},
                        Case{&get, "GET", "", ""}}) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(c.request->url, "https://cloud.test/api/notification");
    EXPECT_EQ(c.request->method, c.method);
    // Equality with a one-element list also rules out extra headers; the content type is expected
    // in its own field and not among the headers.
    EXPECT_EQ(c.request->headers, (Variables{{"Authorization", "Bearer t"}}));
    EXPECT_EQ(c.request->contentType, c.contentType);
    EXPECT_EQ(c.request->body, c.body);
    EXPECT_EQ(c.request->dataFormat, rt::HttpDataFormat::TEXT);
  }
  // The poll request is left out here because its registration id travels as a variable.
  EXPECT_TRUE(post.variables.empty());
  EXPECT_TRUE(del.variables.empty());
}

// The token follows the rules of ECMAScript's escape function, not plain percent-encoding of
// UTF-8. Letters, digits and @*_+-./ stay as they are, and other code units below 256 become %XX.
// Larger ones become %uXXXX. So the UTF-8 bytes C3 BC decode to U+00FC and give %FC, while E2 82
// AC decode to U+20AC and give %u20AC. An empty token still leaves the "Bearer " prefix with its
// trailing space.
TEST(NotificationProtocol, BearerTokenIsEscaped) {
  const struct {
    std::string token;
    std::string header;
  } cases[] = {
      {"abc+/-_.*@XYZ09", "Bearer abc+/-_.*@XYZ09"},
      {"a b=c&d%", "Bearer a%20b%3Dc%26d%25"},
      {"t\xC3\xBC\xE2\x82\xAC", "Bearer t%FC%u20AC"},
      {"", "Bearer "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(NotificationProtocol::authorization(c.token), c.header);
  }
}

TEST(NotificationProtocol, PollQueryCarriesLastNotificationOnlyOnceKnown) {
  // An absent last notification must leave its variable out altogether instead of sending it
  // empty.
  EXPECT_EQ(NotificationProtocol::pollRequest("h", "t", std::string("r1"), std::nullopt).variables,
            (Variables{{"registration_id", "r1"}}));
  EXPECT_EQ(
      NotificationProtocol::pollRequest("h", "t", std::string("r1"), std::string("u9")).variables,
      (Variables{{"registration_id", "r1"}, {"last_notification", "u9"}}));
  // With neither id known the poll goes out with no variables; it is not refused.
  EXPECT_EQ(NotificationProtocol::pollRequest("h", "t", std::nullopt, std::nullopt).variables,
            Variables{});
}

TEST(NotificationProtocol, PollModeSubscriptionHasExactlyItsMembers) {
  const std::string body = NotificationProtocol::subscriptionBody(
      PollChannel{"longpolling", 50, false}, NotificationProtocol::DEFAULT_PUSH_PATTERN);
  const rt::Value notification = notificationOf(body, NotificationProtocol::DEFAULT_PUSH_PATTERN);
  // The name list catches added, missing or reordered members; the text comparison after it also
  // fixes the value types, such as 50 as a number and false as a boolean.
  EXPECT_EQ(memberNames(notification), (std::vector<std::string>{"type", "timeout", "verbose"}));
  EXPECT_EQ(rt::toJson(notification),
            "{\"type\":\"longpolling\",\"timeout\":50,\"verbose\":false}");
  // The pattern's backslashes are escaped in the body text.
  EXPECT_NE(body.find("[\\\\w\\\\-]+"), std::string::npos) << body;
}

TEST(NotificationProtocol, PushModeSubscriptionHasExactlyItsMembers) {
  // The registration id is left unset on purpose: it must appear as an explicit null, not vanish
  // from the object.
  PushChannel channel{"c2dm", "app.id", "dev-1", std::nullopt, "user-7"};
  const rt::Value notification = notificationOf(
      NotificationProtocol::subscriptionBody(channel, "^/api/assets$"), "^/api/assets$");
  EXPECT_EQ(memberNames(notification), (std::vector<std::string>{"type", "app_name", "device_id",
                                                                 "registration_id", "user_id"}));
  EXPECT_EQ(rt::toJson(notification),
            "{\"type\":\"c2dm\",\"app_name\":\"app.id\",\"device_id\":\"dev-1\","
            "\"registration_id\":null,\"user_id\":\"user-7\"}");
}

// The same code differs by call: 201 is success for subscribing but UNCHANGED for unsubscribing,
// and 200 is the reverse. A poll takes 200 as success but not 204, although both are 2xx codes.
TEST(NotificationProtocol, StatusesMeanWhatTheServiceSays) {
  EXPECT_EQ(NotificationProtocol::subscribeStatus(201), SubscribeStatus::SUBSCRIBED);
  EXPECT_EQ(NotificationProtocol::subscribeStatus(400), SubscribeStatus::BAD_REQUEST);
  EXPECT_EQ(NotificationProtocol::subscribeStatus(401), SubscribeStatus::NOT_AUTHENTICATED);
  EXPECT_EQ(NotificationProtocol::subscribeStatus(200), SubscribeStatus::UNCHANGED);
  EXPECT_EQ(NotificationProtocol::unsubscribeStatus(200), UnsubscribeStatus::UNSUBSCRIBED);
  EXPECT_EQ(NotificationProtocol::unsubscribeStatus(401), UnsubscribeStatus::NOT_AUTHENTICATED);
  EXPECT_EQ(NotificationProtocol::unsubscribeStatus(404), UnsubscribeStatus::NOT_FOUND);
  EXPECT_EQ(NotificationProtocol::unsubscribeStatus(201), UnsubscribeStatus::UNCHANGED);
  EXPECT_TRUE(NotificationProtocol::pollSucceeded(200));
  EXPECT_FALSE(NotificationProtocol::pollSucceeded(204));
}

TEST(NotificationProtocol, EndpointIsAPlainHostWithAnOptionalPort) {
  const struct {
    const char* endpoint;
    bool plain;
  } cases[] = {
      {"push.example.test", true},
      {"localhost", true},
      {"a-b.c1.test:443", true},
      {"127.0.0.1:8443", true},
      {"[::1]:8443", true},
      {"[fe80::1]", true},
      {"good.test@evil.test", false},
      {"user:pw@good.test", false},
      {"good.test:pw@evil.test", false},
      {"good.test/api", false},
      {"good.test?x", false},
      {"good.test#x", false},
      {"https://good.test", false},
      {"good test", false},
      {" good.test", false},
      {"good..test", false},
      {".good.test", false},
      {"good.test.", false},
      {"-good.test", false},
      {"good-.test", false},
      {"good.test:", false},
      {"good.test:0", false},
      {"good.test:65536", false},
      {"good.test:123456", false},
      {"good.test:8a", false},
      {"[::1", false},
      {"[]", false},
      {"[::1]x", false},
      {"[good.test]", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    EXPECT_EQ(NotificationProtocol::isPlainHost(c.endpoint), c.plain);
  }
  // A DNS label holds at most 63 characters, so the pair tests both sides of that limit.
  EXPECT_FALSE(NotificationProtocol::isPlainHost(std::string(64, 'a') + ".test"));
  EXPECT_TRUE(NotificationProtocol::isPlainHost(std::string(63, 'a') + ".test"));
  // An empty endpoint passes checkEndpoint although isPlainHost refuses it, so a setting can stay
  // unset. The request builders in the next test do refuse it.
  EXPECT_NO_THROW(NotificationProtocol::checkEndpoint(""));  // unset
  EXPECT_THROW(NotificationProtocol::checkEndpoint("a@b"), rt::InvalidArgumentError);
}

TEST(NotificationProtocol, RequestsGoOnlyToAPlainHost) {
  // Every client builds its requests here, so none can carry the bearer token to another host.
  for (const char* endpoint : {"good.test@evil.test", "good.test/x", "[::1]@evil.test", ""}) {
    SCOPED_TRACE(endpoint);
    EXPECT_THROW(NotificationProtocol::subscribeRequest(endpoint, "tok", "{}"),
                 rt::InvalidArgumentError);
    EXPECT_THROW(NotificationProtocol::unsubscribeRequest(endpoint, "tok"),
                 rt::InvalidArgumentError);
    EXPECT_THROW(NotificationProtocol::pollRequest(endpoint, "tok", "r", std::nullopt),
                 rt::InvalidArgumentError);
  }
}

TEST(NotificationProtocol, AnswerBodiesAreReadDefensively) {
  // `ok`/`id`: read with TEXT_OR_NUMBER; `anyId`: the id read with ANY (always ok where JSON).
  const struct {
    // Under ANY, other values turn into text as in ECMAScript: an object gives "[object Object]",
    // and an array joins its elements with commas, so ["u1",2] gives "u1,2". Valid JSON without a
    // usable member is still ok with no id. The body of 100000 opening brackets must come back as
    // a failed reading rather than exhaust the stack.
    std::string body;
    bool ok;
    std::optional<std::string> id;
    std::optional<std::string> anyId = std::nullopt;
  } cases[] = {
      {"{\"uid\":\"u1\",\"other\":[1]}", true, "u1", "u1"},
      {"{\"uid\":42}", true, "42", "42"},
      {"{\"uid\":1.5}", true, "1.5", "1.5"},
      {"{\"uid\":null}", true, std::nullopt},
      {"{}", true, std::nullopt},
      {"null", true, std::nullopt},
      {"[\"uid\"]", true, std::nullopt},
      {"\"uid\"", true, std::nullopt},
      {"{\"uid\":true}", false, std::nullopt, "true"},
      {"{\"uid\":{\"a\":1}}", false, std::nullopt, "[object Object]"},
      {"{\"uid\":[\"u1\",2]}", false, std::nullopt, "u1,2"},
      {"", false, std::nullopt},
      {"{\"uid\":\"u1\"", false, std::nullopt},
      {"<html>502</html>", false, std::nullopt},
      {std::string(100000, '['), false, std::nullopt},
  };
  for (const auto& c : cases) {
    // Cutting the trace to 40 characters keeps the 100000-character case from flooding the output.
    SCOPED_TRACE(c.body.substr(0, 40));
    const AnswerReading poll = NotificationProtocol::readPollAnswer(c.body);
    EXPECT_EQ(poll.ok, c.ok);
    EXPECT_EQ(poll.id, c.id);
    // An error text must be present exactly when the reading failed.
    EXPECT_EQ(poll.error.empty(), c.ok);
    const AnswerReading any = NotificationProtocol::readPollAnswer(c.body, IdKinds::ANY);
    // Whether the body was JSON is derived from the row: it was if the strict reading succeeded or
    // ANY found an id. For {"uid":true} ok is false but anyId is "true", so ANY must succeed; for
    // the empty body both are missing, so it must fail.
    const bool json = c.ok || c.anyId.has_value();
    EXPECT_EQ(any.ok, json);
    EXPECT_EQ(any.id, c.anyId);
  }
  // A subscribe answer takes its id from registration_id, even when a uid stands beside it.
  const AnswerReading sub =
      NotificationProtocol::readSubscribeAnswer("{\"registration_id\":\"r-5\",\"uid\":\"x\"}");
  EXPECT_TRUE(sub.ok);
  EXPECT_EQ(sub.id, "r-5");
  EXPECT_FALSE(NotificationProtocol::readSubscribeAnswer("{\"registration_id\":false}").ok);
  EXPECT_EQ(
      NotificationProtocol::readSubscribeAnswer("{\"registration_id\":false}", IdKinds::ANY).id,
      "false");
  // The uid is no fallback for a missing registration_id.
  EXPECT_EQ(NotificationProtocol::readSubscribeAnswer("{\"uid\":\"x\"}").id, std::nullopt);
}

}  // namespace
}  // namespace dw::push
