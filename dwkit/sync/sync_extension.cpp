/*
 * Carries typed calls to the native sync library and turns its loosely typed answers back into
 * codes, texts and flags. The singleton opens the context in its constructor; initialize() then
 * remembers the root directory, puts the CA bundle there and calls the library, and start() relies
 * on that root. Calls that return an answer go through callNative(), which gives a null value when
 * there is no context. The converters read that null as a failure, so the callers need no check of
 * their own.
 */
#include "dwkit/sync/sync_extension.h"

#include <cmath>
#include <limits>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/text/internal/utf8.h"
#include "dwkit/runtime/text/log_text.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/files/safe_file_write.h"
#include "dwkit/sync/testing/sync_extension_testing.h"
#include "dwkit/sync/root_certificates.h"
#include "dwkit/sync/sync_engine_logger.h"

namespace dw::sync {

namespace {

// The integer an answer holds, if it holds one that fits an int.
std::optional<int> integerAnswer(const rt::Value& answer) {
  double number = 0;
  if (answer.isInt()) {
    // Each numeric form is brought to a double, so that a single range check below serves them
    // all.
    number = static_cast<double>(answer.toInt());
  } else if (answer.isUnsigned()) {
    number = answer.toUnsigned();
  } else if (answer.isNumber()) {
    number = answer.toNumber();
    // Infinities, NaN and fractions are refused instead of rounded: 0.5 would otherwise be cut to
    // 0, which is RET_OK.
    if (!std::isfinite(number) || std::trunc(number) != number) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  // The range is checked before the cast, because converting a double outside the range of int is
  // undefined. An answer of 1e12 ends here.
  if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(number);
}

// Keeps absent and empty apart: an absent text becomes a null value, an empty one stays an empty
// string.
rt::Value textOrNull(const std::optional<std::string>& text) {
  return text ? rt::Value(*text) : rt::Value();
}

bool isFilterSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::unique_ptr<SyncExtension> SyncExtension::s_instance;

SyncExtension& SyncExtension::instance() {
  if (!s_instance) {
    // The constructor only tests the pointer and does not keep it, so a token on the stack is
    // enough.
    const SyncExtensionSingletonEnforcer enforcer;
    s_instance = std::make_unique<SyncExtension>(&enforcer);
  }
  return *s_instance;
}

SyncExtension::SyncExtension(const SyncExtensionSingletonEnforcer* enforcer) {
  if (enforcer == nullptr) {
    throw rt::InvalidOperationError("Invalid singleton access. Please use instance method.");
  }
  m_context = rt::Runtime::current().extensions().open(EXTENSION_ID, "");
}

SyncExtension::~SyncExtension() = default;

bool SyncExtension::initialize(const std::shared_ptr<rt::File>& rootSyncDirectory, bool debug) {
  if (!rootSyncDirectory) {
    throw rt::InvalidArgumentError("Root sync directory is null.");
  }
  if (!rootSyncDirectory->exists()) {
    throw rt::InvalidArgumentError("Root sync directory does not exist.");
  }
  const std::string applicationId = rt::Runtime::current().application().applicationId();
  const std::string dataPath = "/data/data/ezo." + applicationId;
  // Must come before installCertificates(), which takes the root from this member.
  m_rootSyncDirectory = rootSyncDirectory;
  // Runs before the native call, so an exception from here leaves the library uncalled.
  installCertificates();
  const rt::Value answer = callNative("initialize", {debug, applicationId, dataPath});
  // An answer that is no integer gives an empty optional, which never equals RET_OK, so it counts
  // as a failure.
  return integerAnswer(answer) == RET_OK;
}

void SyncExtension::installCertificates() const {
  const auto cacert = m_rootSyncDirectory->resolvePath(CACERT_FILE_NAME);
  if (cacert->exists()) {
    return;
  }
  // Latin-1 gives one byte per character, so the ASCII text of a PEM file goes out unchanged.
  rt::writeFileSafely(*cacert, rt::internal::encodeLatin1(RootCertificates::toPEMEncodedString()));
}

int SyncExtension::start(const std::string& serverEndpoint, const std::string& tempPath,
                         const std::string& filesPath,
                         const std::optional<std::string>& accessToken,
                         const std::optional<std::string>& includeFilter,
                         std::uint32_t uploadBandwidthLimit, std::uint32_t downloadBandwidthLimit,
                         const std::optional<std::string>& proxyHost, std::uint32_t proxyPort,
                         const std::optional<std::string>& proxyUsername,
                         const std::optional<std::string>& proxyPassword,
                         const std::optional<std::string>& conflictResolutionSuffix) {
  // The remembered root is the mark of initialization, and it is dereferenced below to find the CA
  // bundle.
  if (!m_rootSyncDirectory) {
    throw rt::InvalidOperationError("SyncExtension is not initialized.");
  }
  const std::optional<std::string> filter = convertIncludeFilter(includeFilter);
  const std::string cacertPath = m_rootSyncDirectory->resolvePath(CACERT_FILE_NAME)->nativePath();
  // The token and the proxy password stay out of the log line.
  SyncEngineLogger::debug("SyncExtension", "start", serverEndpoint, tempPath, filesPath, cacertPath,
                          filter, uploadBandwidthLimit, downloadBandwidthLimit, proxyHost,
                          proxyPort, proxyUsername, conflictResolutionSuffix);
  const rt::Value answer = callNative(
      "start", {"dwsy://" + serverEndpoint, tempPath, "file://" + filesPath, cacertPath,
                textOrNull(accessToken), textOrNull(filter), uploadBandwidthLimit,
                downloadBandwidthLimit, textOrNull(proxyHost), proxyPort, textOrNull(proxyUsername),
                textOrNull(proxyPassword), textOrNull(conflictResolutionSuffix)});
  return returnCodeOf(answer);
}

int SyncExtension::stop() {
  return returnCodeOf(callNative("stop", {rt::Value()}));
}

std::optional<std::string> SyncExtension::getReturnCodeText(int code) {
  return textAnswer(callNative("getReturnCodeText", {code}));
}

void SyncExtension::setBandwidthLimit(std::uint32_t uploadBandwidthLimit,
                                      std::uint32_t downloadBandwidthLimit) {
  callNative("setBandwidthLimit", {uploadBandwidthLimit, downloadBandwidthLimit});
}

std::optional<std::string> SyncExtension::getDeviceManufacturer() {
  return textAnswer(callNative("getDeviceManufacturer", {rt::Value()}));
}

std::optional<std::string> SyncExtension::getDeviceModel() {
  return textAnswer(callNative("getDeviceModel", {rt::Value()}));
}

void SyncExtension::logParts(int level, const std::string& tag,
                             const std::vector<std::string>& parts) {
  // Stays absent when there are no parts, so the library receives null and not an empty string.
  std::optional<std::string> text;
  if (!parts.empty()) {
    text = rt::joinTexts(parts, " ");
  }
  if (!m_context) {
    // The fallback line holds tag, level and text: tag "app:SyncEngine", level 2 and the parts "x"
    // and 5 give "app:SyncEngine 2 x 5".
    rt::Runtime::current().debug().write(tag + " " + std::to_string(level) + " " +
                                         text.value_or(""));
    return;
  }
  m_context->call("log", {level, tag, textOrNull(text)});
}

std::optional<std::string> SyncExtension::convertIncludeFilter(
    const std::optional<std::string>& filter) {
  if (!filter || filter->empty()) {
    return filter;
  }
  std::string converted;
  converted.reserve(filter->size());
  for (std::size_t at = 0; at < filter->size(); ++at) {
    const char c = (*filter)[at];
    if (c != ',') {
      converted.push_back(c);
      continue;
    }
    converted.push_back('\n');
    // Skips the white space after the comma only; blanks before a comma belong to the pattern and
    // stay. The run ends at the next comma, so "a,,b" gives two line feeds, and "trailing, " ends
    // in one.
    while (at + 1 < filter->size() && isFilterSpace((*filter)[at + 1])) {
      ++at;
    }
  }
  return converted;
}

void SyncExtension::addEventListener(const std::string& type, const rt::ListenerHandle& listener,
                                     bool useCapture, int priority, bool useWeakReference) {
  if (m_context) {
    m_context->addEventListener(type, listener, useCapture, priority, useWeakReference);
  }
}

void SyncExtension::removeEventListener(const std::string& type, const rt::ListenerHandle& listener,
                                        bool useCapture) {
  if (m_context) {
    m_context->removeEventListener(type, listener, useCapture);
  }
}

bool SyncExtension::hasEventListener(const std::string& type) const {
  return m_context && m_context->hasEventListener(type);
}

bool SyncExtension::dispatchEvent(const rt::EventPtr& event) {
  // Without a context no listener can cancel the event, so the answer is true.
  return m_context ? m_context->dispatchEvent(event) : true;
}

bool SyncExtension::willTrigger(const std::string& type) const {
  return m_context && m_context->willTrigger(type);
}

rt::Value SyncExtension::callNative(const std::string& function,
                                    const std::vector<rt::Value>& args) {
  // The null value stands for a missing context; returnCodeOf() reads it as RET_ERR_UNKNOWN and
  // textAnswer() as no text.
  return m_context ? m_context->call(function, args) : rt::Value();
}

int SyncExtension::returnCodeOf(const rt::Value& answer) const {
  return integerAnswer(answer).value_or(RET_ERR_UNKNOWN);
}

std::optional<std::string> SyncExtension::textAnswer(const rt::Value& answer) const {
  // Other types are not converted: a number such as 7 counts as no text.
  if (!answer.isString()) {
    return std::nullopt;
  }
  return answer.asString();
}

namespace internal {

// References obtained from instance() dangle after this. The next access builds a new bridge,
// which opens a context again and has no root.
void resetSyncExtensionForTesting() {
  SyncExtension::s_instance.reset();
}

}  // namespace internal

}  // namespace dw::sync
