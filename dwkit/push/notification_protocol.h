// The cloud notification service's protocol, shared by every client of the service: the push
// facade (subscribe, unsubscribe), the long-polling notifier (poll) and the sync engine's
// fallback poller (subscribe, poll). It builds the requests and reads the answers; when to send,
// how to retry and what to log stay with each client.
//
// clang-format off
//   HttpRequest post = NotificationProtocol::subscribeRequest(
//       endpoint, token, NotificationProtocol::subscriptionBody(PollChannel{}, pattern));
//   ...
//   if (NotificationProtocol::subscribeStatus(status) == SubscribeStatus::SUBSCRIBED) ...
//   AnswerReading r = NotificationProtocol::readPollAnswer(body);
//   if (!r.ok) log("JSON Parse Error: " + body); else if (r.id) notify(*r.id);
// clang-format on
//
// Answers come from the network and are untrusted: the readers never throw and never crash on
// a malformed body; they say what is wrong instead. Pure functions; nothing calls back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dwkit/runtime/net/http_request.h"

namespace dw::push {

// The "notification" members of a subscription from a push-mode notifier (platform messaging).
// An unset member is sent as JSON null.
struct PushChannel {
  std::string type;  // the notifier's type name in lower case: "c2dm", "apn"
  std::optional<std::string> appName;
  std::optional<std::string> deviceId;
  std::optional<std::string> registrationId;
  std::optional<std::string> userId;
};

// The "notification" members of a subscription from a long-polling client.
struct PollChannel {
  std::string type = "longpolling";
  std::int32_t timeout = 0;  // the service's own unit; the clients send fixed values
  bool verbose = false;
};

// What a subscribe answer's status means for the subscription.
enum class SubscribeStatus { SUBSCRIBED, BAD_REQUEST, NOT_AUTHENTICATED, UNCHANGED };

// What an unsubscribe answer's status means.
enum class UnsubscribeStatus { UNSUBSCRIBED, NOT_AUTHENTICATED, NOT_FOUND, UNCHANGED };

// The outcome of reading an answer body for the one id it may carry.
struct AnswerReading {
  bool ok = true;                 // false: the body is not JSON or the id has a wrong type
  std::optional<std::string> id;  // the id, when present and not null
  std::string error;              // why `ok` is false; never holds request secrets
};

// Which JSON kinds an answer's id may have.
enum class IdKinds {
  TEXT_OR_NUMBER,  // a text, or a number taken as its text form; any other kind is not ok
  ANY,             // any value but null, taken as its text form ("true", "[object Object]")
};

class NotificationProtocol final {
 public:
  NotificationProtocol() = delete;

  static constexpr const char* PATH = "/api/notification";

  static constexpr int HTTP_STATUS_OK = 200;
  static constexpr int HTTP_STATUS_CREATED = 201;
  static constexpr int HTTP_STATUS_BAD_REQUEST = 400;
  static constexpr int HTTP_STATUS_NOT_AUTHENTICATED = 401;
  static constexpr int HTTP_STATUS_NOT_FOUND = 404;

  // The resource pattern a client subscribes to unless told otherwise: collections and assets,
  // alone, with one id segment, or with one id segment and a metadata name. The clients never
  // evaluate it; the service does.
  static constexpr const char* DEFAULT_PUSH_PATTERN =
      "^/api/(collections|assets)((/[\\w\\-]+)|(/[\\w\\-]+/metadata/(name|modified|trashed)))?$";

  // Query keys of the poll and members of the answers.
  static constexpr const char* REGISTRATION_ID = "registration_id";
  static constexpr const char* LAST_NOTIFICATION = "last_notification";
  static constexpr const char* UID = "uid";

  // "https://" + `endpoint` (a host, optionally with ":port") + "/api/notification".
  static std::string url(std::string_view endpoint);

  // Whether `endpoint` is a plain host, optionally followed by ":" and a port from 1 to 65535:
  // a host name of letters, digits and "-" in dot-separated labels (an IPv4 address is one),
  // or an IPv6 address in brackets. Nothing else: no user part ("a@b"), path, query or blank,
  // so the bearer token can only go to the host the endpoint names.
  static bool isPlainHost(std::string_view endpoint) noexcept;
  // Throws InvalidArgumentError "The server endpoint must be a host name, optionally with a
  // port." unless `endpoint` is empty (unset) or a plain host. The message never repeats the
  // value, which may hold credentials.
  static void checkEndpoint(std::string_view endpoint);

  // The "Authorization" header value: "Bearer " and the token passed through ECMAScript
  // `escape`. The result holds the token: never log it.
  static std::string authorization(std::string_view accessToken);

  // The JSON text of a subscription: {"notification":{...},"resources":[{"uri":`uri`,
  // "events":["create","update","delete"]}]}, with the channel's members in "notification".
  static std::string subscriptionBody(const PushChannel& channel, std::string_view uri);
  static std::string subscriptionBody(const PollChannel& channel, std::string_view uri);

  // Each request below throws InvalidArgumentError "The server endpoint must be a host name,
  // optionally with a port." for an `endpoint` that `isPlainHost` refuses (the empty one
  // included), so that the bearer token never goes to another host.
  // The subscribe request: POST of `body` as "application/json" with the bearer header.
  static rt::HttpRequest subscribeRequest(std::string_view endpoint, std::string_view accessToken,
                                          std::string body);
  // The unsubscribe request: DELETE with the bearer header, no body.
  static rt::HttpRequest unsubscribeRequest(std::string_view endpoint,
                                            std::string_view accessToken);
  // The poll request: GET with the bearer header and the query "registration_id" (left out
  // while the client has none) and, once the client received a uid, "last_notification".
  static rt::HttpRequest pollRequest(std::string_view endpoint, std::string_view accessToken,
                                     const std::optional<std::string>& registrationId,
                                     const std::optional<std::string>& lastNotification);

  static SubscribeStatus subscribeStatus(int status) noexcept;
  static UnsubscribeStatus unsubscribeStatus(int status) noexcept;
  // Only a 200 answer to a poll holds a result.
  static bool pollSucceeded(int status) noexcept { return status == HTTP_STATUS_OK; }

  // Reads "registration_id" from a subscribe answer's body. Not JSON: not ok. A JSON value that
  // is not an object, or an object without the member or with null: ok, no id. Otherwise the
  // member's kind decides, by `kinds`: a text is the id; a number, and with IdKinds::ANY any
  // other value, is taken as its text form; with TEXT_OR_NUMBER another kind is not ok.
  static AnswerReading readSubscribeAnswer(std::string_view body,
                                           IdKinds kinds = IdKinds::TEXT_OR_NUMBER);
  // Reads "uid" from a poll answer's body, by the same rules.
  static AnswerReading readPollAnswer(std::string_view body,
                                      IdKinds kinds = IdKinds::TEXT_OR_NUMBER);
};

}  // namespace dw::push
