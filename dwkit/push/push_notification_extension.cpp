#include "dwkit/push/push_notification_extension.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "dwkit/push/internal/held_failure.h"
#include "dwkit/push/internal/push_log_route.h"
#include "dwkit/push/native_push_interface.h"
#include "dwkit/push/notification_protocol.h"
#include "dwkit/push/notifiers/c2dm_notifier.h"
#include "dwkit/push/notifiers/long_polling_notifier.h"
#include "dwkit/push/push_notification_events.h"
#include "dwkit/push/push_notification_logger.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/loop/life_guard.h"
#include "dwkit/runtime/events/property_update_event.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/events/status_report_event.h"

namespace dw::push {

namespace {

constexpr const char* ENDPOINT_UNSET =
    "The server endpoint is unset in the Push Notification Extension.";
// The build's version-control keyword; its digits end the version text.
constexpr const char* CHANGE_KEYWORD = "$Change: 26836 $";

std::string lowerCase(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

}  // namespace

static_assert(PushNotificationExtension::HTTP_STATUS_OK == NotificationProtocol::HTTP_STATUS_OK);
static_assert(PushNotificationExtension::HTTP_STATUS_CREATED ==
              NotificationProtocol::HTTP_STATUS_CREATED);
static_assert(PushNotificationExtension::HTTP_STATUS_BAD_REQUEST ==
              NotificationProtocol::HTTP_STATUS_BAD_REQUEST);
static_assert(PushNotificationExtension::HTTP_STATUS_NOT_AUTHENTICATED ==
              NotificationProtocol::HTTP_STATUS_NOT_AUTHENTICATED);
static_assert(PushNotificationExtension::HTTP_STATUS_NOT_FOUND ==
              NotificationProtocol::HTTP_STATUS_NOT_FOUND);

std::shared_ptr<PushNotificationExtension> PushNotificationExtension::s_instance;

PushNotificationExtension& PushNotificationExtension::instance() {
  if (!s_instance) {
    const PushNotificationExtensionSingletonEnforcer enforcer;
    s_instance = std::make_shared<PushNotificationExtension>(&enforcer);
  }
  return *s_instance;
}

std::string PushNotificationExtension::version() {
  std::string change;
  for (const char* c = CHANGE_KEYWORD; *c != '\0'; ++c) {
    if (std::isdigit(static_cast<unsigned char>(*c))) {
      change += *c;
    }
  }
  return std::to_string(VERSION_MAJOR) + "." + std::to_string(VERSION_MINOR) + "." +
         std::to_string(VERSION_REVISION) + "." + change;
}

PushNotificationExtension::PushNotificationExtension(
    const PushNotificationExtensionSingletonEnforcer* enforcer)
    : m_pushPattern(NotificationProtocol::DEFAULT_PUSH_PATTERN),
      m_requests(&internal::logPushError) {
  if (enforcer == nullptr) {
    throw rt::InvalidOperationError("Invalid singleton access. Please use instance method.");
  }
  // The logger reads the notifier of whichever facade is the singleton at the time.
  internal::setCurrentNotifierSource(
      []() -> PushNotifier* { return s_instance ? s_instance->nativePushImpl() : nullptr; });
  // Registered only on the notifier the facade owns, which dies before the facade. A failure
  // (an unset endpoint) reaches whoever made the notifier send its notice.
  m_registerListener = rt::makeListener([this](const rt::EventPtr&) { onRegisterNotice(); });
  m_unregisterListener =
      rt::makeListener([this](const rt::EventPtr&) { unregisterFromOrvellDriftwell(); });
}

PushNotificationExtension::~PushNotificationExtension() {
  // The facade may go inside a call of its notifier (a listener that resets the singleton): the
  // notifier is detached now and destroyed later, holding the context it listens to till then.
  // The guard and the requests end with their members.
  releaseNotifier(std::move(m_nativePushImpl));
}

void PushNotificationExtension::detach() {
  m_life.renew();
  m_requests.cancelAll();
  releaseNotifier(std::move(m_nativePushImpl));
}

std::shared_ptr<PushNotificationExtension> PushNotificationExtension::keepAlive() const {
  return s_instance.get() == this ? s_instance : nullptr;
}

void PushNotificationExtension::releaseNotifier(std::unique_ptr<PushNotifier> notifier) {
  if (!notifier) {
    return;
  }
  notifier->removeEventListener(PushNotificationRegistrationEvent::REGISTER, m_registerListener);
  notifier->removeEventListener(PushNotificationRegistrationEvent::UNREGISTER,
                                m_unregisterListener);
  notifier->detach();
  rt::releaseLater(std::move(notifier));
}

bool PushNotificationExtension::isAvailable() const {
  const std::string& manufacturer = rt::Runtime::current().device().manufacturer();
  return manufacturer == MANUFACTURER_ANDROID || manufacturer == MANUFACTURER_IOS;
}

std::shared_ptr<rt::ExtensionContext> PushNotificationExtension::nativeContext() {
  if (!m_ext) {
    m_ext = rt::Runtime::current().extensions().open(NativePushInterface::EXTENSION_ID,
                                                     NativePushInterface::CONTEXT_TYPE);
  }
  return m_ext;
}

// --- notifier ----------------------------------------------------------------------------------

void PushNotificationExtension::setNotificationType(int pushType) {
  if (!isAvailable()) {
    return;
  }
  const std::shared_ptr<PushNotificationExtension> keep = keepAlive();
  if (std::shared_ptr<rt::ExtensionContext> context = nativeContext()) {
    const bool platformPush =
        rt::Runtime::current().device().manufacturer() == MANUFACTURER_ANDROID;
    std::unique_ptr<PushNotifier> made;
    if (pushType == PUSH_TYPE_NATIVE && platformPush) {
      made = std::make_unique<C2DMNotifier>(this, context);
    } else if (pushType == PUSH_TYPE_NATIVE || pushType == PUSH_TYPE_LONG_POLLING) {
      made = std::make_unique<LongPollingNotifier>(this, context);
    }
    if (made) {
      // This may run inside a call of the current notifier (a listener of its notice): it is
      // detached now and destroyed on a later loop turn.
      releaseNotifier(std::exchange(m_nativePushImpl, std::move(made)));
    }
  }
  if (!m_nativePushImpl) {
    return;
  }
  PushNotifier& notifier = *m_nativePushImpl;
  notifier.addEventListener(PushNotificationRegistrationEvent::REGISTER, m_registerListener);
  notifier.addEventListener(PushNotificationRegistrationEvent::UNREGISTER, m_unregisterListener);
  notifier.setDebug(m_debug);
  notifier.setPushPattern(m_pushPattern);
  notifier.setServerEndpoint(m_serverEndpoint);
  notifier.setAccessToken(m_accessToken);
  setPushAvailabilityInterval(600);
}

void PushNotificationExtension::registerNotifier(int sleepTime) {
  if (!isAvailable()) {
    return;
  }
  if (!m_nativePushImpl) {
    setNotificationType(PUSH_TYPE_NATIVE);
  }
  if (!m_nativePushImpl) {
    return;
  }
  // A listener of the notifier's change may end the facade (the test reset) or replace the
  // notifier: the facade stays whole till this returns, and a notifier it no longer holds is
  // not asked to register.
  const std::shared_ptr<PushNotificationExtension> keep = keepAlive();
  PushNotifier* notifier = m_nativePushImpl.get();
  notifier->setSenderEmail(m_senderEmail);
  if (m_nativePushImpl.get() == notifier) {
    notifier->registerNotifier(sleepTime);
  }
}

void PushNotificationExtension::unregister() {
  if (!isRegistered()) {
    return;
  }
  unregisterFromOrvellDriftwell();
  if (m_nativePushImpl) {
    m_nativePushImpl->unregister();
  }
}

void PushNotificationExtension::checkAvailability() {
  if (m_nativePushImpl && m_nativePushImpl->isRegistered()) {
    m_nativePushImpl->checkAvailability();
  }
}

// --- subscription ------------------------------------------------------------------------------

void PushNotificationExtension::onRegisterNotice() {
  m_registrationAttempts = 0;
  registerWithOrvellDriftwell();
}

std::string PushNotificationExtension::subscriptionBody() const {
  const PushNotifier& notifier = *m_nativePushImpl;
  const std::string type = lowerCase(notifier.type());
  if (notifier.mode() == PushNotifier::MODE_POLL) {
    return NotificationProtocol::subscriptionBody(PollChannel{type, 50, false}, m_pushPattern);
  }
  PushChannel channel;
  channel.type = type;
  channel.appName = rt::Runtime::current().application().applicationId();
  channel.deviceId = notifier.deviceId();
  channel.registrationId = notifier.registrationId();
  if (!m_userId.empty()) {
    channel.userId = m_userId;
  }
  return NotificationProtocol::subscriptionBody(channel, m_pushPattern);
}

void PushNotificationExtension::registerWithOrvellDriftwell() {
  if (!m_nativePushImpl) {
    return;
  }
  PushNotificationLogger::debug("Register with Orvell Driftwell");
  const std::string body = subscriptionBody();
  if (m_serverEndpoint.empty()) {
    throw rt::GeneralError(ENDPOINT_UNSET);
  }
  const rt::HttpRequest request =
      NotificationProtocol::subscribeRequest(m_serverEndpoint, m_accessToken, body);
  PushNotificationLogger::debug("Registration URL: " + request.url);
  PushNotificationLogger::debug("Registration Data: " + body);
  // An unsubscription that succeeds after this was sent undoes it: its answer is not heard then
  // (it would register the device again, or subscribe again after a failure).
  const std::uint64_t serial = ++m_subscribeSerial;
  const auto current = [this, serial] { return serial > m_unsubscribedThrough; };
  try {
    m_requests.start(request,
                     {.onStatus =
                          [this, current, sentToken = m_accessToken](int status) {
                            if (current()) {
                              onSubscribeStatus(status, sentToken);
                            }
                          },
                      .onComplete =
                          [this, current](const std::string& b) {
                            if (current()) {
                              onSubscribeComplete(b);
                            }
                          },
                      .onIoError =
                          [this, current](const std::string& t) {
                            if (current()) {
                              onSubscribeIoError(t);
                            }
                          }});
  } catch (const std::exception& e) {
    PushNotificationLogger::error(std::string("Unable to register for push notifications: ") +
                                  e.what());
    PushNotificationLogger::debug(std::current_exception());
  }
}

void PushNotificationExtension::onSubscribeStatus(int status, const std::string& sentToken) {
  PushNotificationLogger::debug("Orvell Driftwell registration status: " + std::to_string(status));
  if (!m_nativePushImpl) {
    return;
  }
  switch (NotificationProtocol::subscribeStatus(status)) {
    case SubscribeStatus::SUBSCRIBED: {
      // The digest of the token this subscription carried, not of one set since.
      m_nativePushImpl->setPreference(PREFS_ACCESS_TOKEN_KEY, accessTokenDigest(sentToken));
      // Each notice below may reach a listener that ends the facade (the test reset), and a
      // listener that throws skips none of the steps: its failure comes after them.
      const rt::LifeToken life = m_life.token();
      internal::HeldFailure failure;
      failure.run([this] { setIsRegistered(true); });
      if (life.alive()) {
        failure.run([this] {
          dispatchStatus("Registration", "Successfully registered with Orvell Driftwell");
        });
      }
      if (life.alive()) {
        failure.run([this] { checkAvailability(); });
      }
      failure.rethrow();
      break;
    }
    case SubscribeStatus::NOT_AUTHENTICATED:
      PushNotificationLogger::debug("Orvell Driftwell registration failed: not authenticated");
      setIsRegistered(false);
      break;
    case SubscribeStatus::BAD_REQUEST:
      PushNotificationLogger::debug("Orvell Driftwell registration failed: bad request");
      setIsRegistered(false);
      break;
    case SubscribeStatus::UNCHANGED:
      break;
  }
}

void PushNotificationExtension::onSubscribeComplete(const std::string& body) {
  PushNotificationLogger::debug("Orvell Driftwell registration complete");
  const AnswerReading answer =
      body.empty() ? AnswerReading{} : NotificationProtocol::readSubscribeAnswer(body, IdKinds::ANY);
  if (!answer.ok) {
    PushNotificationLogger::error("JSON Parse Error: " + body);
    return;
  }
  // The notifier's "propertyChange" may reach a listener that ends the facade, or one that
  // throws: the notifier still hears the completion, and the failure follows.
  const rt::LifeToken life = m_life.token();
  internal::HeldFailure failure;
  if (answer.id && m_nativePushImpl) {
    failure.run([this, &answer] { m_nativePushImpl->setRegistrationId(*answer.id); });
    if (!life.alive()) {
      failure.rethrow();
      return;
    }
    PushNotificationLogger::debug("Registration id = " + *answer.id);
  }
  if (m_nativePushImpl) {
    failure.run([this] { m_nativePushImpl->registrationComplete(m_nativePushImpl->isRegistered()); });
  }
  failure.rethrow();
}

void PushNotificationExtension::onSubscribeIoError(const std::string& text) {
  PushNotificationLogger::debug("Unable to register with Orvell Driftwell: " + text);
  // A listener of the change may end the facade (the test reset), or throw: the retry or the
  // error notice still follows, then the failure.
  const rt::LifeToken life = m_life.token();
  internal::HeldFailure failure;
  failure.run([this] { setIsRegistered(false); });
  if (!life.alive()) {
    failure.rethrow();
    return;
  }
  const bool retry = m_registrationAttempts < 2;
  // Counted before the retry goes out, so that a retry that throws still uses up its attempt.
  ++m_registrationAttempts;
  if (retry) {
    failure.run([this] { registerWithOrvellDriftwell(); });
  } else {
    failure.run([this] {
      dispatchEvent(std::make_shared<PushNotificationErrorEvent>(
          PushNotificationErrorEvent::ERROR, false, false,
          PushNotificationErrorEvent::ORVELL_DRIFTWELL_FAILED_TO_REGISTER,
          "Failed to register with Orvell Driftwell for push notification events"));
    });
  }
  failure.rethrow();
}

void PushNotificationExtension::unregisterFromOrvellDriftwell() {
  PushNotificationLogger::debug("Unregister from Orvell Driftwell");
  if (m_serverEndpoint.empty()) {
    throw rt::GeneralError(ENDPOINT_UNSET);
  }
  const rt::HttpRequest request =
      NotificationProtocol::unsubscribeRequest(m_serverEndpoint, m_accessToken);
  PushNotificationLogger::debug("Unregistration URL: " + request.url);
  try {
    m_requests.start(request,
                     {.onStatus = [this, through = m_subscribeSerial](
                                      int status) { onUnsubscribeStatus(status, through); },
                      .onComplete = [this](const std::string&) { onUnsubscribeComplete(); },
                      .onIoError = [this](const std::string& t) { onUnsubscribeIoError(t); }});
  } catch (const std::exception& e) {
    PushNotificationLogger::error(std::string("Unable to unregister for push notifications: ") +
                                  e.what());
    PushNotificationLogger::debug(std::current_exception());
  }
}

void PushNotificationExtension::onUnsubscribeStatus(int status, std::uint64_t subscribedThrough) {
  PushNotificationLogger::debug("Orvell Driftwell unregistration status: " +
                                std::to_string(status));
  switch (NotificationProtocol::unsubscribeStatus(status)) {
    case UnsubscribeStatus::UNSUBSCRIBED:
      m_unsubscribedThrough = std::max(m_unsubscribedThrough, subscribedThrough);
      if (m_nativePushImpl) {
        m_nativePushImpl->setPreference(PREFS_ACCESS_TOKEN_KEY, "");
      }
      {
        // A listener of the change may end the facade (the test reset), or throw: the notice
        // still follows, then the failure.
        const rt::LifeToken life = m_life.token();
        internal::HeldFailure failure;
        failure.run([this] { setIsRegistered(false); });
        if (life.alive()) {
          failure.run([this] {
            dispatchStatus("Unregistration", "Successfully unregistered with Orvell Driftwell");
          });
        }
        failure.rethrow();
      }
      break;
    case UnsubscribeStatus::NOT_AUTHENTICATED:
      PushNotificationLogger::debug("Orvell Driftwell unregistration failed: not authenticated");
      break;
    case UnsubscribeStatus::NOT_FOUND:
      PushNotificationLogger::debug("Orvell Driftwell unregistration failed: token not found");
      break;
    case UnsubscribeStatus::UNCHANGED:
      break;
  }
}

void PushNotificationExtension::onUnsubscribeComplete() {
  PushNotificationLogger::debug("Orvell Driftwell unregistration complete");
  if (m_nativePushImpl) {
    m_nativePushImpl->unregistrationComplete(!m_nativePushImpl->isRegistered());
  }
}

void PushNotificationExtension::onUnsubscribeIoError(const std::string& text) {
  PushNotificationLogger::debug("Unable to unregister with Orvell Driftwell: " + text);
  dispatchEvent(std::make_shared<PushNotificationErrorEvent>(
      PushNotificationErrorEvent::ERROR, false, false,
      PushNotificationErrorEvent::ORVELL_DRIFTWELL_FAILED_TO_UNREGISTER,
      "Orvell Driftwell unregistration error"));
}

void PushNotificationExtension::dispatchStatus(const std::string& code, const std::string& level) {
  dispatchEvent(std::make_shared<rt::StatusReportEvent>(rt::StatusReportEvent::STATUS, false, false,
                                                        code, level));
}

// --- properties --------------------------------------------------------------------------------

void PushNotificationExtension::setDebug(bool value) {
  const std::shared_ptr<PushNotificationExtension> keep = keepAlive();
  rt::setObservable(*this, "debug", m_debug, value, [this](bool v) {
    m_debug = v;
    if (m_nativePushImpl) {
      m_nativePushImpl->setDebug(v);
    }
    PushNotificationLogger::setLoggingLevel(v ? PushNotificationLogger::DEBUG
                                              : PushNotificationLogger::INFO);
  });
}

void PushNotificationExtension::setServerEndpoint(std::string value) {
  const std::shared_ptr<PushNotificationExtension> keep = keepAlive();
  rt::setObservable(*this, "serverEndpoint", m_serverEndpoint, std::move(value),
                    [this](const std::string& v) {
                      NotificationProtocol::checkEndpoint(v);
                      if (m_nativePushImpl) {
                        m_nativePushImpl->setServerEndpoint(v);
                      }
                      m_serverEndpoint = v;
                    });
}

void PushNotificationExtension::setAccessToken(std::string value) {
  const std::shared_ptr<PushNotificationExtension> keep = keepAlive();
  rt::setSecretObservable(*this, "accessToken", m_accessToken, std::move(value),
                          [this](const std::string& v) {
                            m_accessToken = v;
                            if (m_nativePushImpl) {
                              m_nativePushImpl->setAccessToken(v);
                            }
                          });
}

void PushNotificationExtension::setUserId(std::string value) {
  rt::setObservable(*this, "userId", m_userId, std::move(value),
                    [this](const std::string& v) { m_userId = v; });
}

void PushNotificationExtension::setPushPattern(std::string value) {
  const std::shared_ptr<PushNotificationExtension> keep = keepAlive();
  rt::setObservable(*this, "pushPattern", m_pushPattern, std::move(value),
                    [this](const std::string& v) {
                      m_pushPattern = v;
                      if (m_nativePushImpl) {
                        m_nativePushImpl->setPushPattern(v);
                      }
                    });
}

void PushNotificationExtension::setSenderEmail(std::string value) {
  const std::shared_ptr<PushNotificationExtension> keep = keepAlive();
  rt::setObservable(*this, "senderEmail", m_senderEmail, std::move(value),
                    [this](const std::string& v) {
                      PushNotificationLogger::debug("Sender email: " + v);
                      if (m_nativePushImpl) {
                        m_nativePushImpl->setSenderEmail(v);
                      }
                      m_senderEmail = v;
                    });
}

std::int32_t PushNotificationExtension::pushAvailabilityInterval() const {
  return m_nativePushImpl ? m_nativePushImpl->availabilityInterval() : 0;
}

void PushNotificationExtension::setPushAvailabilityInterval(std::int32_t seconds) {
  const std::shared_ptr<PushNotificationExtension> keep = keepAlive();
  rt::setObservable(*this, "pushAvailabilityInterval", pushAvailabilityInterval(), seconds,
                    [this](std::int32_t v) {
                      if (m_nativePushImpl) {
                        m_nativePushImpl->setAvailabilityInterval(v);
                      }
                    });
}

bool PushNotificationExtension::isRegistered() const {
  return m_nativePushImpl && m_nativePushImpl->isRegistered();
}

void PushNotificationExtension::setIsRegistered(bool value) {
  const std::shared_ptr<PushNotificationExtension> keep = keepAlive();
  rt::setObservable(*this, "isRegistered", isRegistered(), value, [this](bool v) {
    if (m_nativePushImpl) {
      m_nativePushImpl->setIsRegistered(v);
    }
  });
}

std::string PushNotificationExtension::deviceId() const {
  return m_nativePushImpl ? m_nativePushImpl->deviceId() : std::string();
}

const PushNetworkState& PushNotificationExtension::networkState() const {
  return m_nativePushImpl ? m_nativePushImpl->networkState() : PushNetworkState::UNKNOWN;
}

std::string PushNotificationExtension::registrationId() const {
  return m_nativePushImpl ? m_nativePushImpl->registrationId() : std::string();
}

namespace internal {

void resetPushNotificationExtensionForTesting() {
  setCurrentNotifierSource({});
  // Moved out first: the facade's going must not find itself still the singleton.
  std::shared_ptr<PushNotificationExtension> facade = std::move(PushNotificationExtension::s_instance);
  if (facade) {
    // Detached at once; destroyed here, or when a setter of it that is running returns.
    facade->detach();
  }
  facade.reset();
}

}  // namespace internal

}  // namespace dw::push
