// The base of every class that sends events. Listeners register per event type with a priority
// (higher first, ties in registration order) and optionally by weak reference; `dispatchEvent`
// calls them synchronously, in the caller's thread.
//
// clang-format off
//   auto onDone = dw::rt::makeListener([](const dw::rt::EventPtr& e) { ... });
//   sender.addEventListener("complete", onDone);
//   sender.dispatchEvent(std::make_shared<dw::rt::EventBase>("complete"));
//   sender.removeEventListener("complete", onDone);
// clang-format on
//
// A listener's identity is its handle: registering the same handle again for the same type and
// capture flag does nothing. Dispatch is re-entrant: a listener may add or remove listeners or
// dispatch again. Each dispatch calls the listeners registered when it began, skipping those
// removed meanwhile; listeners added meanwhile wait for the next dispatch. `dispatchEvent` is a
// direct dispatch: capture and non-capture registrations are both called, in one priority order.
// The display tree's propagating dispatch (a click travelling down to the clicked object and back
// up) calls them by phase through `notifyListeners`. A listener's exception leaves
// `dispatchEvent` and stops that dispatch. The listener operations are virtual so that bridges
// can hand them to another sender. Single-threaded: use from the loop thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwkit/runtime/events/event_base.h"

namespace dw::rt {

using EventListener = std::function<void(const EventPtr&)>;
using ListenerHandle = std::shared_ptr<EventListener>;

// Wraps a callable in a listener handle; keep the handle to remove the listener later.
ListenerHandle makeListener(EventListener fn);

class EventSender {
 public:
  EventSender() = default;
  virtual ~EventSender() = default;
  EventSender(const EventSender&) = delete;
  EventSender& operator=(const EventSender&) = delete;

  // Registers `listener` for `type`. With `useWeakReference` the sender keeps only a weak
  // reference: once the caller drops the last handle the listener is no longer called and its
  // registration is dropped. A null listener is ignored; a listener already registered for this
  // type and capture flag keeps its first registration. Never calls back.
  virtual void addEventListener(const std::string& type, const ListenerHandle& listener,
                                bool useCapture = false, int priority = 0,
                                bool useWeakReference = false);

  // Removes the registration of `listener` for `type` and the capture flag; nothing if absent.
  // A dispatch under way does not call it any more.
  virtual void removeEventListener(const std::string& type, const ListenerHandle& listener,
                                   bool useCapture = false);

  // Whether a live listener is registered for `type`.
  virtual bool hasEventListener(const std::string& type) const;

  // Sends `event` to this sender's listeners for its type, in order, before returning. An event
  // that already has a target goes out as its clone with this sender as target. Returns false
  // when a listener prevented the default of the event that went out, true otherwise.
  virtual bool dispatchEvent(const EventPtr& event);

  // Whether dispatching `type` here would reach a listener; without a display tree the same as
  // hasEventListener.
  virtual bool willTrigger(const std::string& type) const;

 protected:
  // Which registrations a propagating dispatch calls at one step of its path.
  enum class ListenerPhase { ALL, CAPTURE_ONLY, NON_CAPTURE_ONLY };

  // Calls the listeners of `event`'s type whose capture flag fits `phase`, in order, without
  // changing the event's target (a propagating dispatch sets it once, to the object the event
  // is about). Same re-entrancy rules as `dispatchEvent`.
  void notifyListeners(const EventPtr& event, ListenerPhase phase);

  // Sets the target of an event that a propagating dispatch sends.
  static void setEventTarget(EventBase& event, EventSender* target) noexcept {
    event.m_target = target;
  }

 private:
  struct Registration;
  struct TypeList;
  struct Registry;

  TypeList* findList(const std::string& type) const noexcept;

  // Created on the first registration, so senders nobody listens to cost nothing. Shared with
  // running dispatches, which keep it alive should a listener destroy this sender.
  std::shared_ptr<Registry> m_registry;
};

}  // namespace dw::rt
