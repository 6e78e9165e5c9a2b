// The "propertyChange" event of an observable property, and `setObservable`, the one way an
// observable property's public setter works:
//
// clang-format off
//   void Notifier::setDebug(bool value) {
//     dw::rt::setObservable(*this, "debug", debug(), value, [&](bool v) { setDebugInner(v); });
//   }
// clang-format on
//
// The new value is compared with the value the property reads now (by identity for objects
// such as network states and dates, by value for texts, numbers and truth values). An equal value
// does nothing at all. Otherwise the inner setter runs its checks and effects; if it throws, the
// error leaves `setObservable` and nothing is announced. Then, only if the source has a
// "propertyChange" listener, a PropertyUpdateEvent with the old and new values is dispatched on
// the source before `setObservable` returns.
//
// `setSecretObservable` does the same for a property that holds a secret (a token, a password):
// its event carries the values for its listeners, but its printed form never shows them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/events/property_value.h"

namespace dw::rt {

class PropertyUpdateEvent : public EventBase {
 public:
  static constexpr const char* PROPERTY_CHANGE = "propertyChange";

  // `source` is the object whose property changed (non-owning, may be null). A `secret`
  // event keeps its values out of its printed form.
  PropertyUpdateEvent(std::string type, bool bubbles, bool cancelable, EventSender* source,
                      std::string property, PropertyValue oldValue, PropertyValue newValue,
                      bool secret = false);

  EventSender* source() const noexcept { return m_source; }
  const std::string& property() const noexcept { return m_property; }
  const PropertyValue& oldValue() const noexcept { return m_oldValue; }
  const PropertyValue& newValue() const noexcept { return m_newValue; }
  // Whether the values are secrets that the printed form hides.
  bool secret() const noexcept { return m_secret; }

  // A new PropertyUpdateEvent with the same type, flags, source, property, values and secrecy.
  std::shared_ptr<EventBase> clone() const override;
  // [PropertyUpdateEvent type=... property=... oldValue=... newValue=...]; a secret event shows
  // each value as "***".
  std::string toString() const override;

 private:
  EventSender* m_source;
  std::string m_property;
  PropertyValue m_oldValue;
  PropertyValue m_newValue;
  bool m_secret;
};

namespace internal {

template <class T, class InnerSet>
bool setObservableProperty(EventSender& source, std::string_view property, const T& current,
                           T value, InnerSet&& innerSet, bool secret) {
  if (current == value)
    return false;
  T old = current;  // `current` may refer to the stored value that innerSet replaces
  std::forward<InnerSet>(innerSet)(std::as_const(value));
  if (source.hasEventListener(PropertyUpdateEvent::PROPERTY_CHANGE)) {
    source.dispatchEvent(std::make_shared<PropertyUpdateEvent>(
        PropertyUpdateEvent::PROPERTY_CHANGE, false, false, &source, std::string(property),
        PropertyValue(std::move(old)), PropertyValue(std::move(value)), secret));
  }
  return true;
}

}  // namespace internal

// Applies the observable-property rule above. `current` is what the property reads now;
// `innerSet` is called with the new value and holds the property's checks and effects. Returns
// whether the value differed (and the inner setter ran). T needs == and conversion to
// PropertyValue (texts, numbers, truth values, pointers and shared pointers to objects).
template <class T, class InnerSet>
bool setObservable(EventSender& source, std::string_view property, const T& current, T value,
                   InnerSet&& innerSet) {
  return internal::setObservableProperty(source, property, current, std::move(value),
                                         std::forward<InnerSet>(innerSet), false);
}

// `setObservable` for a property that holds a secret: the same rule, with a secret event.
template <class T, class InnerSet>
bool setSecretObservable(EventSender& source, std::string_view property, const T& current, T value,
                         InnerSet&& innerSet) {
  return internal::setObservableProperty(source, property, current, std::move(value),
                                         std::forward<InnerSet>(innerSet), true);
}

}  // namespace dw::rt
