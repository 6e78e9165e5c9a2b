#include "dwkit/runtime/events/event_sender.h"

#include <algorithm>

namespace dw::rt {

// One registration. `strong` holds the listener unless the registration is weak; `weak` always
// refers to it and gives its identity (the owner, which stays unique while the weak_ptr lives).
struct EventSender::Registration {
  ListenerHandle strong;
  std::weak_ptr<EventListener> weak;
  int priority;
  bool capture;
  bool removed = false;

  bool is(const ListenerHandle& listener, bool useCapture) const noexcept {
    return capture == useCapture && !weak.owner_before(listener) && !listener.owner_before(weak);
  }
};

// The registrations of one type, in call order. The vector is replaced, never changed in place,
// so a dispatch can walk the one it started with while listeners change the list.
struct EventSender::TypeList {
  std::string type;
  std::shared_ptr<const std::vector<std::shared_ptr<Registration>>> entries;
};

struct EventSender::Registry {
  std::vector<TypeList> lists;

  TypeList* find(const std::string& type) noexcept {
    for (TypeList& list : lists) {
      if (list.type == type)
        return &list;
    }
    return nullptr;
  }

  // Drops registrations that were removed or whose weak listener is gone.
  void prune(const std::string& type) {
    TypeList* list = find(type);
    if (!list)
      return;
    auto next = std::make_shared<std::vector<std::shared_ptr<Registration>>>();
    next->reserve(list->entries->size());
    for (const auto& r : *list->entries) {
      if (!r->removed && !r->weak.expired())
        next->push_back(r);
    }
    if (next->empty()) {
      lists.erase(lists.begin() + (list - lists.data()));
    } else {
      list->entries = std::move(next);
    }
  }
};

ListenerHandle makeListener(EventListener fn) {
  return std::make_shared<EventListener>(std::move(fn));
}

EventSender::TypeList* EventSender::findList(const std::string& type) const noexcept {
  return m_registry ? m_registry->find(type) : nullptr;
}

void EventSender::addEventListener(const std::string& type, const ListenerHandle& listener,
                                   bool useCapture, int priority, bool useWeakReference) {
  if (!listener)
    return;
  if (!m_registry)
    m_registry = std::make_shared<Registry>();
  TypeList* list = m_registry->find(type);
  if (!list) {
    m_registry->lists.push_back(
        {type, std::make_shared<const std::vector<std::shared_ptr<Registration>>>()});
    list = &m_registry->lists.back();
  }
  const auto& old = *list->entries;
  auto next = std::make_shared<std::vector<std::shared_ptr<Registration>>>();
  next->reserve(old.size() + 1);
  for (const auto& r : old) {
    if (r->weak.expired())
      continue;  // dead weak listeners go whenever the list changes
    if (r->is(listener, useCapture))
      return;
    next->push_back(r);
  }
  auto reg = std::make_shared<Registration>();
  if (!useWeakReference)
    reg->strong = listener;
  reg->weak = listener;
  reg->priority = priority;
  reg->capture = useCapture;
  // After every registration of the same or a higher priority.
  auto at = std::find_if(next->begin(), next->end(),
                         [priority](const auto& r) { return r->priority < priority; });
  next->insert(at, std::move(reg));
  list->entries = std::move(next);
}

void EventSender::removeEventListener(const std::string& type, const ListenerHandle& listener,
                                      bool useCapture) {
  TypeList* list = findList(type);
  if (!list || !listener)
    return;
  bool found = false;
  for (const auto& r : *list->entries) {
    if (r->is(listener, useCapture)) {
      r->removed = true;
      found = true;
    }
  }
  if (found)
    m_registry->prune(type);
}

bool EventSender::hasEventListener(const std::string& type) const {
  const TypeList* list = findList(type);
  if (!list)
    return false;
  return std::any_of(list->entries->begin(), list->entries->end(),
                     [](const auto& r) { return !r->removed && !r->weak.expired(); });
}

bool EventSender::willTrigger(const std::string& type) const {
  return hasEventListener(type);
}

bool EventSender::dispatchEvent(const EventPtr& event) {
  if (!event)
    return true;
  EventPtr sent = event->m_target ? event->clone() : event;
  sent->m_target = this;
  notifyListeners(sent, ListenerPhase::ALL);
  return !sent->isDefaultPrevented();
}

void EventSender::notifyListeners(const EventPtr& sent, ListenerPhase phase) {
  TypeList* list = findList(sent->type());
  if (!list || list->entries->empty())
    return;

  // The registry and the snapshot stay alive even if a listener destroys this sender.
  std::shared_ptr<Registry> registry = m_registry;
  const auto snapshot = list->entries;
  bool sawDead = false;
  for (const auto& r : *snapshot) {
    if (r->removed || (phase == ListenerPhase::CAPTURE_ONLY && !r->capture) ||
        (phase == ListenerPhase::NON_CAPTURE_ONLY && r->capture))
      continue;
    ListenerHandle fn = r->strong ? r->strong : r->weak.lock();
    if (!fn) {
      sawDead = true;
      continue;
    }
    (*fn)(sent);
  }
  if (sawDead)
    registry->prune(sent->type());
}

}  // namespace dw::rt
