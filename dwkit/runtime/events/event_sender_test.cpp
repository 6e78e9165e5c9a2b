#include "dwkit/runtime/events/event_sender.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dwkit/runtime/extensions/extension_error_event.h"
#include "dwkit/runtime/events/io_events.h"
#include "dwkit/runtime/events/status_report_event.h"

namespace dw::rt {
namespace {

EventPtr makeEvent(const std::string& type = "ping", bool cancelable = false) {
  return std::make_shared<EventBase>(type, false, cancelable);
}

struct Recorder {
  std::vector<std::string> calls;
  ListenerHandle listener(const std::string& name) {
    return makeListener([this, name](const EventPtr&) { calls.push_back(name); });
  }
};

TEST(EventSender, CallsByPriorityThenRegistrationOrder) {
  EventSender sender;
  Recorder rec;
  auto a = rec.listener("a"), b = rec.listener("b"), c = rec.listener("c"), d = rec.listener("d");
  sender.addEventListener("ping", a, false, 0);
  sender.addEventListener("ping", b, false, 5);
  sender.addEventListener("ping", c, false, 0);
  sender.addEventListener("ping", d, false, -1);
  sender.addEventListener("ping", a, false, 9);  // already registered: keeps its first place
  sender.addEventListener("other", rec.listener("x"));
  EXPECT_TRUE(sender.dispatchEvent(makeEvent()));
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"b", "a", "c", "d"}));
}

TEST(EventSender, CaptureFlagKeysASeparateRegistration) {
  EventSender sender;
  Recorder rec;
  auto a = rec.listener("a");
  sender.addEventListener("ping", a, false);
  sender.addEventListener("ping", a, true);
  sender.dispatchEvent(makeEvent());
  EXPECT_EQ(rec.calls.size(), 2u);

  sender.removeEventListener("ping", a, true);
  EXPECT_TRUE(sender.hasEventListener("ping"));
  rec.calls.clear();
  sender.dispatchEvent(makeEvent());
  EXPECT_EQ(rec.calls.size(), 1u);

  sender.removeEventListener("ping", a, false);
  EXPECT_FALSE(sender.hasEventListener("ping"));
  EXPECT_FALSE(sender.willTrigger("ping"));
}

TEST(EventSender, ReentrantChangesDuringDispatch) {
  EventSender sender;
  std::vector<std::string> calls;
  ListenerHandle self, other, added;
  int depth = 0;
  added = makeListener([&](const EventPtr&) { calls.push_back("added"); });
  self = makeListener([&](const EventPtr& e) {
    calls.push_back("self:" + e->type());
    sender.removeEventListener("ping", self);
    sender.removeEventListener("ping", other);
    sender.addEventListener("ping", added);
    if (depth++ == 0)
      sender.dispatchEvent(makeEvent("ping"));
  });
  other = makeListener([&](const EventPtr&) { calls.push_back("other"); });
  auto last = makeListener([&](const EventPtr&) { calls.push_back("last"); });
  sender.addEventListener("ping", self, false, 2);
  sender.addEventListener("ping", other, false, 1);
  sender.addEventListener("ping", last, false, 0);

  sender.dispatchEvent(makeEvent("ping"));
  // The nested dispatch sees the new list (last, added); the outer one skips the removed
  // "other" and does not call "added", which came after it began.
  EXPECT_EQ(calls, (std::vector<std::string>{"self:ping", "last", "added", "last"}));

  calls.clear();
  sender.dispatchEvent(makeEvent("ping"));
  EXPECT_EQ(calls, (std::vector<std::string>{"last", "added"}));
}

TEST(EventSender, ListenerMayDestroyItsSender) {
  auto sender = std::make_unique<EventSender>();
  int after = 0;
  sender->addEventListener("ping", makeListener([&](const EventPtr&) { sender.reset(); }), false,
                           1);
  sender->addEventListener("ping", makeListener([&](const EventPtr&) { ++after; }));
  sender->dispatchEvent(makeEvent());
  EXPECT_EQ(sender, nullptr);
  EXPECT_EQ(after, 1);  // the snapshot outlives the sender
}

TEST(EventSender, WeakListenerDoesNotKeepItsOwnerAlive) {
  struct Owner {
    int calls = 0;
    ListenerHandle listener;
  };
  EventSender sender;
  auto owner = std::make_shared<Owner>();
  std::weak_ptr<Owner> watch = owner;
  owner->listener = makeListener([raw = owner.get()](const EventPtr&) { ++raw->calls; });
  sender.addEventListener("ping", owner->listener, false, 0, true);
  sender.dispatchEvent(makeEvent());
  EXPECT_EQ(owner->calls, 1);

  owner.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(sender.hasEventListener("ping"));
  EXPECT_TRUE(sender.dispatchEvent(makeEvent()));  // skipped, no use of the dead owner

  // Dropped: a new listener at possibly the same address is a registration of its own.
  Recorder rec;
  auto fresh = rec.listener("fresh");
  sender.addEventListener("ping", fresh, false, 0, true);
  sender.dispatchEvent(makeEvent());
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"fresh"}));
}

TEST(EventSender, RedispatchSendsACloneWithTheNewTarget) {
  EventSender first, second;
  std::vector<EventPtr> seen;
  auto keep = makeListener([&](const EventPtr& e) { seen.push_back(e); });
  first.addEventListener("status", keep);
  second.addEventListener("status", keep);

  auto event = std::make_shared<StatusReportEvent>("status", false, false, "Code", "{\"a\":1}");
  first.dispatchEvent(event);
  second.dispatchEvent(event);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], event);
  EXPECT_EQ(event->target(), &first);
  EXPECT_NE(seen[1], event);
  EXPECT_EQ(seen[1]->target(), &second);
  auto copy = std::dynamic_pointer_cast<StatusReportEvent>(seen[1]);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->code(), "Code");
  EXPECT_EQ(copy->level(), "{\"a\":1}");
  EXPECT_EQ(copy->toString(), event->toString());
}

TEST(EventSender, PreventDefaultOnlyOnCancelableEvents) {
  EventSender sender;
  sender.addEventListener("ping", makeListener([](const EventPtr& e) { e->preventDefault(); }));
  auto plain = makeEvent("ping", false);
  EXPECT_TRUE(sender.dispatchEvent(plain));
  EXPECT_FALSE(plain->isDefaultPrevented());
  auto cancelable = makeEvent("ping", true);
  EXPECT_FALSE(sender.dispatchEvent(cancelable));
  EXPECT_TRUE(cancelable->isDefaultPrevented());
  // The clone of a prevented event starts afresh.
  EXPECT_FALSE(cancelable->clone()->isDefaultPrevented());
}

TEST(EventBase, PrintedForms) {
  EXPECT_EQ(EventBase("complete").toString(),
            "[EventBase type=complete bubbles=false cancelable=false]");
  StatusReportEvent status("status", false, true, "Registration", "ok");
  EXPECT_EQ(status.toString(),
            "[StatusReportEvent type=status bubbles=false cancelable=true code=Registration "
            "level=ok]");
  auto copy = status.clone();
  EXPECT_TRUE(copy->cancelable());
  EXPECT_EQ(copy->target(), nullptr);
}

TEST(ErrorTextEvent, EachKindPrintsItsOwnNameAndClonesAsItself) {
  const IoErrorEvent io(IoErrorEvent::IO_ERROR, false, false, "disk full");
  const SecurityErrorEvent security(SecurityErrorEvent::SECURITY_ERROR, false, true, "denied");
  const ExtensionErrorEvent extension(ExtensionErrorEvent::ERROR, true, false, "native failed");
  struct Case {
    const ErrorTextEvent& event;
    const char* printed;
  };
  const Case cases[] = {
      {io, "[IoErrorEvent type=ioError bubbles=false cancelable=false text=disk full]"},
      {security,
       "[SecurityErrorEvent type=securityError bubbles=false cancelable=true text=denied]"},
      {extension,
       "[ExtensionErrorEvent type=error bubbles=true cancelable=false text=native "
       "failed]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(c.event.toString(), c.printed);
    EventPtr copy = c.event.clone();
    EXPECT_EQ(copy->toString(), c.printed) << "the clone is of the same kind";
    ASSERT_NE(dynamic_cast<const ErrorTextEvent*>(copy.get()), nullptr);
    EXPECT_EQ(static_cast<const ErrorTextEvent&>(*copy).text(), c.event.text());
  }
}

}  // namespace
}  // namespace dw::rt
