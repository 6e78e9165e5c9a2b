/*
 * Builds the notification service's requests and turns its answers into ids and status enums. Each
 * request goes through baseRequest, which checks the endpoint with isPlainHost before it attaches
 * the bearer header. Both subscriptionBody overloads fill only the "notification" object and leave
 * the rest of the JSON to bodyWith, and both answer readers are readId with another member name.
 * No state is kept between calls, so a client must itself carry the registration id and the last
 * uid into pollRequest.
 */
#include "dwkit/push/notification_protocol.h"

#include <algorithm>
#include <utility>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/text/json.h"
#include "dwkit/runtime/text/text.h"
#include "dwkit/runtime/text/value.h"

namespace dw::push {
namespace {

constexpr const char* ENDPOINT_NOT_A_HOST =
    "The server endpoint must be a host name, optionally with a port.";

rt::Value optionalText(const std::optional<std::string>& text) {
  return text ? rt::Value(*text) : rt::Value();
}

// Works from the inside out: each part is moved into its parent, so it must be complete by then.
std::string bodyWith(rt::Value notification, std::string_view uri) {
  rt::Value events = rt::Value::array();
  events.push("create");
  events.push("update");
  events.push("delete");
  rt::Value resource = rt::Value::object();
  resource.set("uri", uri);
  resource.set("events", std::move(events));
  rt::Value resources = rt::Value::array();
  resources.push(std::move(resource));
  rt::Value body = rt::Value::object();
  body.set("notification", std::move(notification));
  body.set("resources", std::move(resources));
  return rt::toJson(body);
}

rt::HttpRequest baseRequest(std::string_view endpoint, std::string_view accessToken,
                            rt::HttpMethod method) {
  // The bearer token goes only to the host named: every client's requests are built here.
  if (!NotificationProtocol::isPlainHost(endpoint)) {
    throw rt::InvalidArgumentError(ENDPOINT_NOT_A_HOST);
  }
  rt::HttpRequest request;
  request.url = NotificationProtocol::url(endpoint);
  request.method = method;
  request.headers.emplace_back("Authorization", NotificationProtocol::authorization(accessToken));
  request.dataFormat = rt::HttpDataFormat::TEXT;
  return request;
}

// With the member "uid", {"uid":7} gives the id "7" and {"uid":null} gives ok without an id.
// {"uid":true} is not ok under TEXT_OR_NUMBER but gives "true" under ANY.
AnswerReading readId(std::string_view body, std::string_view member, IdKinds kinds) {
  AnswerReading reading;
  rt::Value answer;
  try {
    answer = rt::parseJson(body);
  } catch (const rt::JsonError& e) {
    reading.ok = false;
    reading.error = e.message();
    return reading;
  }
  const rt::Value* id = answer.find(member);  // null for an answer that is not an object
  if (!id || id->isNull()) {
    return reading;
  }
  if (id->isString()) {
    reading.id = id->asString();
  } else if (id->isNumber() || kinds == IdKinds::ANY) {
    reading.id = id->toString();
  } else {
    reading.ok = false;
    // Names the member but not its value, so the unexpected value stays out of the error text.
    reading.error = "\"" + std::string(member) + "\" is neither a text nor a number";
  }
  return reading;
}

}  // namespace

std::string NotificationProtocol::url(std::string_view endpoint) {
  return "https://" + std::string(endpoint) + PATH;
}

// Splits off the port, checks the host as a bracketed address or as labels, then checks the port
// in one block for both forms. An empty port there means that no colon was given, because both
// branches have already refused a colon with nothing after it.
bool NotificationProtocol::isPlainHost(std::string_view endpoint) noexcept {
  std::string_view host = endpoint;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    // The shortest address accepted has two characters: in "[::]" the closing bracket is at index
    // 3, in "[:]" at 2.
    if (close == std::string_view::npos || close < 3) {
      return false;
    }
    const std::string_view address = host.substr(1, close - 1);
    if (address.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos ||
        address.find(':') == std::string_view::npos) {
      return false;
    }
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        return false;
      }
      port = rest.substr(1);
      if (port.empty()) {
        return false;
      }
    }
  } else {
    // Splitting at the first colon leaves any later one in the port, where the digit check refuses
    // it: "a:1@b" has the port "1@b". An IPv6 address without brackets, such as "::1", leaves the
    // host empty and fails too.
    if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
      if (port.empty()) {
        return false;
      }
    }
    // DNS limits a name to 253 characters in text form and a label to 63.
    if (host.empty() || host.size() > 253) {
      return false;
    }
    std::size_t start = 0;
    // The loop must also run when start equals the size: for "a." that last pass sees an empty
    // label and refuses the trailing dot. For "a.b", start goes 0, 2, 4 and the loop ends.
    while (start <= host.size()) {
      const std::size_t dot = std::min(host.find('.', start), host.size());
      const std::string_view label = host.substr(start, dot - start);
      if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
        return false;
      }
      for (const char c : label) {
        // Plain ASCII ranges do not depend on the locale and refuse every byte of a non-ASCII
        // name.
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && c != '-') {
          return false;
        }
      }
      start = dot + 1;
    }
  }
  if (!port.empty()) {
    // Five digits at most keep the sum below at 99999 or less, so it cannot overflow. Leading
    // zeros are accepted: "00080" counts as 80.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
    int number = 0;
    for (const char c : port) {
      number = number * 10 + (c - '0');
    }
    if (number < 1 || number > 65535) {
      return false;
    }
  }
  return true;
}

void NotificationProtocol::checkEndpoint(std::string_view endpoint) {
  // An empty endpoint passes here, but baseRequest still refuses it once a request is built.
  if (!endpoint.empty() && !isPlainHost(endpoint)) {
    throw rt::InvalidArgumentError(ENDPOINT_NOT_A_HOST);
  }
}

std::string NotificationProtocol::authorization(std::string_view accessToken) {
  // Escaping turns a line break in the token into %0D or %0A, so the token cannot end the header
  // early.
  return "Bearer " + rt::escape(accessToken);
}

std::string NotificationProtocol::subscriptionBody(const PushChannel& channel,
                                                   std::string_view uri) {
  rt::Value notification = rt::Value::object();
  notification.set("type", channel.type);
  notification.set("app_name", optionalText(channel.appName));
  notification.set("device_id", optionalText(channel.deviceId));
  notification.set("registration_id", optionalText(channel.registrationId));
  notification.set("user_id", optionalText(channel.userId));
  return bodyWith(std::move(notification), uri);
}

std::string NotificationProtocol::subscriptionBody(const PollChannel& channel,
                                                   std::string_view uri) {
  rt::Value notification = rt::Value::object();
  notification.set("type", channel.type);
  notification.set("timeout", channel.timeout);
  notification.set("verbose", channel.verbose);
  return bodyWith(std::move(notification), uri);
}

rt::HttpRequest NotificationProtocol::subscribeRequest(std::string_view endpoint,
                                                       std::string_view accessToken,
                                                       std::string body) {
  rt::HttpRequest request = baseRequest(endpoint, accessToken, rt::HttpMethod::POST);
  request.contentType = "application/json";
  request.body = std::move(body);
  return request;
}

rt::HttpRequest NotificationProtocol::unsubscribeRequest(std::string_view endpoint,
                                                         std::string_view accessToken) {
  return baseRequest(endpoint, accessToken, rt::HttpMethod::DEL);
}

rt::HttpRequest NotificationProtocol::pollRequest(
    std::string_view endpoint, std::string_view accessToken,
    const std::optional<std::string>& registrationId,
    const std::optional<std::string>& lastNotification) {
  rt::HttpRequest request = baseRequest(endpoint, accessToken, rt::HttpMethod::GET);
  // Only an unset value leaves its key out; an empty text still adds the key, with an empty value.
  if (registrationId) {
    request.variables.emplace_back(REGISTRATION_ID, *registrationId);
  }
  if (lastNotification) {
    request.variables.emplace_back(LAST_NOTIFICATION, *lastNotification);
  }
  return request;
}

// Only 201 counts as subscribed; a 200 answer is UNCHANGED here, although it is the success status
// for unsubscribing and polling.
SubscribeStatus NotificationProtocol::subscribeStatus(int status) noexcept {
  switch (status) {
    case HTTP_STATUS_CREATED:
      return SubscribeStatus::SUBSCRIBED;
    case HTTP_STATUS_BAD_REQUEST:
      return SubscribeStatus::BAD_REQUEST;
    case HTTP_STATUS_NOT_AUTHENTICATED:
      return SubscribeStatus::NOT_AUTHENTICATED;
    default:
      return SubscribeStatus::UNCHANGED;
  }
}

// A 404 has its own result here but is UNCHANGED for a subscribe; with 400 it is the other way
// round.
UnsubscribeStatus NotificationProtocol::unsubscribeStatus(int status) noexcept {
  switch (status) {
    case HTTP_STATUS_OK:
      return UnsubscribeStatus::UNSUBSCRIBED;
    case HTTP_STATUS_NOT_AUTHENTICATED:
      return UnsubscribeStatus::NOT_AUTHENTICATED;
    case HTTP_STATUS_NOT_FOUND:
      return UnsubscribeStatus::NOT_FOUND;
    default:
      return UnsubscribeStatus::UNCHANGED;
  }
}

AnswerReading NotificationProtocol::readSubscribeAnswer(std::string_view body, IdKinds kinds) {
  return readId(body, REGISTRATION_ID, kinds);
}

// The id read here is what the client passes as lastNotification in its next poll.
AnswerReading NotificationProtocol::readPollAnswer(std::string_view body, IdKinds kinds) {
  return readId(body, UID, kinds);
}

}  // namespace dw::push
