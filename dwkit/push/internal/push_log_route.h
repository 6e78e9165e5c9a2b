// Where the push logger finds the facade's current notifier. The facade installs its source when
// it is made; without a source, or while the source gives null, lines go to the debug output.
//
// clang-format off
//   internal::setCurrentNotifierSource([] { return facade.nativePushImpl(); });
// clang-format on
//
// Loop thread only. The source is called for every line written.
#pragma once

#include <exception>
#include <functional>

namespace dw::push {
class PushNotifier;
}

namespace dw::push::internal {

using NotifierSource = std::function<PushNotifier*()>;

// Replaces the source (an empty function removes it).
void setCurrentNotifierSource(NotifierSource source);

// The notifier that the push logger writes through now, or null.
PushNotifier* currentNotifier();

// Writes an error that a loop callback of the push client threw, at ERROR (its stack trace):
// the error log of the push client's request trackers and listeners.
void logPushError(const std::exception_ptr& error);

}  // namespace dw::push::internal
