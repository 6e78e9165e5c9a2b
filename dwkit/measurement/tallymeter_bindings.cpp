// Bindings, external variables, the call bridge and the page bridge of the tracker.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <exception>
#include <unordered_map>

#include "dwkit/measurement/internal/binding_steps.h"
#include "dwkit/measurement/internal/table_builder.h"
#include "dwkit/measurement/internal/variable_lists.h"
#include "dwkit/measurement/tallymeter.h"
#include "dwkit/runtime/display/display_object_container.h"
#include "dwkit/runtime/images/loader_info.h"
#include "dwkit/runtime/loop/life_guard.h"
#include "dwkit/runtime/platform/runtime.h"

namespace dw::measurement {

using internal::BindingStep;
using internal::WalkNode;

namespace {

bool listContains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Whether `name` begins with "s_" or "s.", the mark of an external variable.
bool isExternalName(std::string_view name) {
  // Requiring more than two characters means the callers' substr(2) never yields an empty variable
  // name: "s_prop1" gives "prop1", while a bare "s_" is not external.
  return name.size() > 2 && name[0] == 's' && (name[1] == '_' || name[1] == '.');
}

// The argument number of a call-bridge member: decimal digits only, of any length; absent
// otherwise. Numbers too large to count are `SIZE_MAX` (they block the call like any other
// number past the last argument).
std::optional<std::size_t> argumentNumber(std::string_view text) {
  // Without this an empty suffix would pass the loop untouched and count as argument 0.
  if (text.empty())
    return std::nullopt;
  std::size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    const auto digit = static_cast<std::size_t>(c - '0');
    // The test divides before multiplying, so n * 10 + digit cannot wrap. Once n is SIZE_MAX it
    // stays there for every further digit, so an overlong number never comes back as a small valid
    // index.
    n = n > (SIZE_MAX - digit) / 10 ? SIZE_MAX : n * 10 + digit;
  }
  return n;
}

// The most arguments a bridged call spreads; a longer list makes no call.
constexpr std::size_t MAX_BRIDGE_ARGUMENTS = 3;

// What a walk that ends at `node` yields: a plain value as it is; an object, a module or a
// callable (returned, not called) as its text form, which a query then carries.
rt::Value valueOf(const WalkNode& node) {
  auto objectText = [](const std::string& className) {
    // Only the part after the last colon is shown: a class name "display::Sprite" gives "[object
    // Sprite]", and a name without a colon is used whole.
    std::size_t colon = className.rfind(':');
    return rt::Value("[object " +
                     (colon == std::string::npos ? className : className.substr(colon + 1)) + "]");
  };
  switch (node.kind) {
    case WalkNode::Kind::Value:
      return node.value;
    case WalkNode::Kind::Tracker:
      // The tracker leaves a walk as its marker text. nodeOf turns that text back into the
      // tracker, so a value holding it can be walked further.
      return rt::Value(Tallymeter::SELF);
    case WalkNode::Kind::Object:
      // The reference is asked for its object at this point; when it has none to give, the result
      // is absent.
      if (const rt::DisplayObject* object = node.object.get())
        return objectText(Tallymeter::getClassName(object));
      return {};
    case WalkNode::Kind::Module:
      return rt::Value("[object Object]");
    case WalkNode::Kind::Callable:
      return rt::Value("function Function() {}");
    case WalkNode::Kind::Absent:
      return {};
  }
  return {};
}

}  // namespace

// --- bindings ----------------------------------------------------------------------------------

rt::Value Tallymeter::getBoundValue(const rt::Value& value, const rt::Value& context) {
  if (!value.isString() || !internal::isBindingText(value.asString()))
    return value;
  return resolveBinding(value.asString(), context);
}

// Gives a reference to avoid copying plain values. The result refers either to `value` or to
// `holder`, so both must outlive its use, and reusing `holder` for another binding overwrites the
// earlier result.
const rt::Value& Tallymeter::boundValue(const rt::Value& value, rt::Value& holder) {
  if (!value.isString() || !internal::isBindingText(value.asString()))
    return value;
  holder = resolveBinding(value.asString(), {});
  return holder;
}

// Chooses where the walk starts, then leaves the rest of the path to getValue. A text that cannot
// be split into steps gives absent, not the text itself.
rt::Value Tallymeter::resolveBinding(const std::string& text, const rt::Value& context) {
  std::optional<std::vector<BindingStep>> steps = internal::splitBinding(text);
  if (!steps || steps->empty())
    return {};
  const BindingStep& first = steps->front();
  const bool named = first.kind == BindingStep::Kind::Name;
  if (steps->size() > 1 && named) {
    WalkNode start;
    // The order sets precedence: "s" always means the tracker, and "root" the movie when there is
    // one, so entries of `context` or `bindable` under those names cannot hide them. Without a
    // movie, "root" is looked up like any other name.
    if (first.name == "s") {
      start.kind = WalkNode::Kind::Tracker;
    } else if (first.name == "root" && hasMovie()) {
      start = movieNode();
    } else if (isSet(context, first.name)) {
      // The caller's context is asked before `bindable`, so a name in both is taken from the
      // context. An entry that is unset counts as missing here and lets the next source answer.
      start = nodeOf(*context.find(first.name));
    } else if (isSet(get("bindable"), first.name)) {
      start = nodeOf(*get("bindable").find(first.name));
    }
    // The first step has been used up by choosing the start, so the walk goes on at step 1. For
    // "{s.pageName}" that is `pageName`, looked up on the tracker.
    if (start.kind != WalkNode::Kind::Absent)
      return getValue(start, *steps, 1);
  } else if (steps->size() == 1 && named) {
    const internal::VariableLists& lists = internal::variableLists();
    // A lone name reads the tracker only when it is an account variable or a configuration name.
    // It then returns even an absent value, without trying the movie; any other lone name is a
    // member of the movie.
    if (listContains(lists.account, first.name) || listContains(lists.accountConfig, first.name))
      return get(first.name);
  }
  // No start name matched, so the first step itself is looked up on the movie: "{menu.title}"
  // reads `menu` of the movie, then `title` of that.
  return getValue(movieNode(), *steps, 0);
}

WalkNode Tallymeter::nodeOf(rt::DisplayObject* object) {
  WalkNode node;
  // The tracker is itself a display object. It must become a Tracker node so that its callables,
  // modules and variables are found, not its display properties. A null pointer leaves the node
  // absent.
  if (object == this) {
    node.kind = WalkNode::Kind::Tracker;
  } else if (object) {
    node.kind = WalkNode::Kind::Object;
    node.object = rt::DisplayObjectRef(object);
  }
  return node;
}

WalkNode Tallymeter::nodeOf(const rt::Value& value) {
  // The counterpart of valueOf: the marker text leads back to this tracker. Any other value, other
  // texts included, is wrapped as it stands.
  if (value.isString() && value.asString() == SELF) {
    WalkNode node;
    node.kind = WalkNode::Kind::Tracker;
    return node;
  }
  return WalkNode::ofValue(value);
}

WalkNode Tallymeter::movieNode() {
  // A movie that is a live display object takes precedence over the table form kept under "movie".
  if (rt::DisplayObject* movie = movieObject())
    return nodeOf(movie);
  return WalkNode::ofValue(get("movie"));
}

// What the host has put on the object is asked first, so a host member called "x" or "parent"
// hides the built-in property. A host member holding null does not hide it. Children by name come
// last, after all built-in names.
WalkNode Tallymeter::displayMember(rt::DisplayObject& object, const std::string& name) {
  if (rt::DisplayObject* referenced = object.memberObject(name))
    return nodeOf(referenced);
  if (const rt::Value& value = object.member(name); !value.isNull())
    return nodeOf(value);
  if (name == "name")
    return WalkNode::ofValue(object.name());
  if (name == "x")
    return WalkNode::ofValue(object.x());
  if (name == "y")
    return WalkNode::ofValue(object.y());
  if (name == "width")
    return WalkNode::ofValue(object.width());
  if (name == "height")
    return WalkNode::ofValue(object.height());
  if (name == "visible")
    return WalkNode::ofValue(object.visible());
  if (name == "loaderInfo") {
    const rt::LoaderInfo* info = object.loaderInfo();
    if (!info)
      return {};
    // The loading information is offered as a table built for this step, so that later steps such
    // as "url" or "parameters" are plain table lookups.
    return WalkNode::ofValue(
        rt::Value(rt::Value::Object{{"url", info->url()}, {"parameters", info->parameters()}}));
  }
  if (name == "parent")
    return nodeOf(object.parent());
  if (name == "root")
    return nodeOf(object.root());
  if (name == "stage")
    return nodeOf(object.stage());
  // Only containers have children, so for any other object an unknown name ends the walk as
  // absent.
  if (const auto* container = dynamic_cast<const rt::DisplayObjectContainer*>(&object))
    return nodeOf(container->getChildByName(name).get());
  return {};
}

// Takes one step from a node without calling anything: a method is only described, by its name and
// owner, and getValue makes the call. A step that does not fit the node's kind gives absent.
WalkNode Tallymeter::memberOf(const WalkNode& object, const BindingStep& step) {
  WalkNode member;
  // An argument step is no member. getValue uses it up together with the callable before it, so
  // one met here has nothing to be applied to.
  if (step.kind == BindingStep::Kind::Arguments)
    return member;
  switch (object.kind) {
    case WalkNode::Kind::Tracker:
      if (step.kind != BindingStep::Kind::Name)
        return member;
      // Callables hide modules, and modules hide variables of the same name. The variable table is
      // therefore read last.
      if (hasCallable(step.name)) {
        member.kind = WalkNode::Kind::Callable;
        member.method = step.name;
      } else if (TallymeterModule* owned = module(step.name)) {
        member.kind = WalkNode::Kind::Module;
        member.module = owned;
      } else {
        member = WalkNode::ofValue(get(step.name));
      }
      return member;
    case WalkNode::Kind::Module:
      if (step.kind != BindingStep::Kind::Name)
        return member;
      if (object.module->hasMethod(step.name)) {
        member.kind = WalkNode::Kind::Callable;
        member.module = object.module;
        member.method = step.name;
      } else {
        member = WalkNode::ofValue(object.module->member(step.name));
      }
      return member;
    case WalkNode::Kind::Value:
      if (object.value.isRef()) {
        // An outside object (a stream's player data, say): its members and methods by name.
        const std::shared_ptr<rt::ValueObject>& ref = object.value.asRef();
        if (step.kind != BindingStep::Kind::Name)
          return member;
        if (ref->hasMethod(step.name)) {
          member.kind = WalkNode::Kind::Callable;
          member.owner = ref;
          member.method = step.name;
        } else {
          member = WalkNode::ofValue(ref->member(step.name));
        }
      } else if (step.kind == BindingStep::Kind::Index) {
        // An index works on lists only and must lie inside: index 2 of a two-entry list gives
        // absent.
        if (object.value.isArray() && step.index < object.value.asArray().size())
          member = nodeOf(object.value.asArray()[step.index]);
      } else if (const rt::Value* found = object.value.find(step.name)) {
        // nodeOf is used here rather than a plain wrap, so that a table entry holding the
        // tracker's marker text continues on the tracker.
        member = nodeOf(*found);
      }
      return member;
    case WalkNode::Kind::Object:
      if (rt::DisplayObject* target = object.object.get(); target && step.kind == BindingStep::Kind::Name)
        return displayMember(*target, step.name);
      return member;
    case WalkNode::Kind::Absent:
    case WalkNode::Kind::Callable:
      return member;
  }
  return member;
}

// Walks the steps from `index` on. The start node is borrowed from the caller, while each later
// node lives in `current`, with `node` pointing at the one in use.
rt::Value Tallymeter::getValue(const WalkNode& object, const std::vector<BindingStep>& steps,
                               std::size_t index) {
  // A called member may destroy the tracker: the walk then ends without touching it.
  const rt::LifeToken life = m_life.token();
  const WalkNode* node = &object;
  WalkNode current;
  while (index < steps.size()) {
    // Nothing can be read from an unset value, so a path through 0, false or the empty text ends
    // as absent. The test covers only nodes still to be walked through; a last step may well yield
    // 0 or the empty text.
    if (node->kind == WalkNode::Kind::Absent || node->kind == WalkNode::Kind::Callable ||
        (node->kind == WalkNode::Kind::Value && !isSet(node->value))) {
      return {};
    }
    // Kept apart from `current`, because `node` may point at `current` while the member is being
    // looked up.
    WalkNode member = memberOf(*node, steps[index]);
    // Must come before the call below: a callable in last place is given as text and never run,
    // and past this point a step at index + 1 is certain to exist.
    if (index + 1 == steps.size())
      return valueOf(member);
    if (member.kind == WalkNode::Kind::Callable) {
      // The step after a callable becomes its single argument, whatever kind of step it is. With
      // the method at step 1, the argument is step 2 and the walk goes on at step 3.
      rt::Value::Array args{steps[index + 1].asArgument()};
      rt::Value result;
      try {
        // An outside object comes first, then a module; with neither set the method is one of the
        // tracker's own callables.
        if (member.owner)
          result = member.owner->callMethod(member.method, args);
        else if (member.module)
          result = member.module->callMethod(member.method, args);
        else
          result = callMember(member.method, args).value_or(rt::Value());
      } catch (const std::exception&) {
        return {};  // a failing call yields absent
      }
      if (!life.alive())
        return {};
      // When the argument was the last step, the call's result is the value of the binding, passed
      // on without valueOf.
      if (index + 2 == steps.size())
        return result;
      current = WalkNode::ofValue(std::move(result));
      index += 2;
    } else {
      current = std::move(member);
      index += 1;
    }
    node = &current;
  }
  // Reached only when `index` starts at or past the end. resolveBinding starts inside the steps,
  // and the loop then returns before running out.
  return {};
}

void Tallymeter::bindData(std::string_view name, rt::Value object) {
  // The entry is changed in place, so binding a further name keeps those already bound. Anything
  // in `bindable` that is not a table is replaced and lost.
  rt::Value* bindable = m_values.find("bindable");
  if (!bindable || !bindable->isObject()) {
    store("bindable", rt::Value::object());
    // Looked up again because the earlier pointer may be null.
    bindable = m_values.find("bindable");
  }
  bindable->set(name, std::move(object));
}

// --- addresses and external variables ----------------------------------------------------------

bool Tallymeter::legacyGeneration() const {
  // Only a value of number type counts: a generation that is absent or given as text is not
  // legacy.
  const rt::Value& generation = get("zorvaQSVersion");
  return generation.isNumber() && generation.toNumber() < 3;
}

std::string Tallymeter::objectAddress(const rt::Value& object) const {
  if (!object.isObject())
    return {};
  const rt::Value& generation = get("zorvaQSVersion");
  // The loading information is consulted only for a numeric generation above 2, and only when it
  // has a set "url". In every other case the "_url" member decides.
  if (generation.isNumber() && generation.toNumber() > 2) {
    const rt::Value* info = object.find("loaderInfo");
    if (info && isSet(*info, "url"))
      return info->find("url")->toString();
  }
  if (isSet(object, "_url"))
    return object.find("_url")->toString();
  return {};
}

// The same rule for a live display object; a null one, such as a missing parent, gives the empty
// text.
std::string Tallymeter::objectAddress(const rt::DisplayObject* object) const {
  if (!object)
    return {};
  const rt::Value& generation = get("zorvaQSVersion");
  if (generation.isNumber() && generation.toNumber() > 2) {
    if (const rt::LoaderInfo* info = object->loaderInfo(); info && !info->url().empty())
      return info->url();
  }
  if (const rt::Value& url = object->member("_url"); isSet(url))
    return url.toString();
  return {};
}

std::string Tallymeter::movieAddress() const {
  if (const rt::DisplayObject* movie = movieObject())
    return objectAddress(movie);
  return objectAddress(get("movie"));
}

std::string Tallymeter::getMovieURL() {
  // The shared pointer keeps the bridge alive during the call, even if the call leads to its
  // replacement.
  if (std::shared_ptr<rt::PageBridge> page = pageBridge()) {
    try {
      std::optional<std::string> location = page->location();
      if (location && !location->empty())
        return *location;
    } catch (const std::exception&) {
      // The page could not answer: fall back to the movie.
    }
  }
  return movieAddress();
}

void Tallymeter::updateExternalVariables() {
  // Addresses and start parameters may hold very many names.
  internal::TableBuilder collected;
  auto put = [&collected](std::string name, rt::Value value) {
    collected.set(std::move(name), std::move(value));
  };

  // The tracker's own address, its parent's and the movie's, by the movie-address rule. A host
  // that keeps the tracker outside a display tree may give the first two as members.
  std::string own = objectAddress(static_cast<const rt::DisplayObject*>(this));
  if (own.empty()) {
    // Only the two members the address rule reads are copied into a table, so that the table form
    // of objectAddress can judge them.
    rt::Value self = rt::Value::object();
    self.set("loaderInfo", get("loaderInfo"));
    self.set("_url", get("_url"));
    own = objectAddress(self);
  }
  std::string parentAddress;
  // A display parent decides alone: if it has no address, the "parent" and "_parent" members are
  // still not consulted.
  if (parent()) {
    parentAddress = objectAddress(parent());
  } else {
    parentAddress = objectAddress(isSet(get("parent")) ? get("parent") : get("_parent"));
  }
  std::string query;
  // The three addresses are gathered into one query text, with the movie's parameters last.
  for (const std::string& address : {own, parentAddress, movieAddress()}) {
    std::size_t mark = address.find('?');
    if (mark == std::string::npos)
      continue;
    // Only the text between the first and second question mark counts. In "a.swf?s_x=1?y" the
    // marks are at 5 and 11, so 11 - 5 - 1 = 5 characters, "s_x=1", are taken.
    std::size_t end = address.find('?', mark + 1);
    // Keeps the last pair of one address from running into the first of the next. The empty piece
    // this puts in front is dropped by isExternalName.
    query += '&';
    query += address.substr(mark + 1, end == std::string::npos ? end : end - mark - 1);
  }
  for (const std::string& piece : internal::splitText(query, '&')) {
    std::size_t equals = piece.find('=');
    // Without an equals sign the whole piece is the name, and the variable is collected with the
    // empty text. Names are taken as written; only values are unescaped.
    std::string name = piece.substr(0, equals);
    if (!isExternalName(name))
      continue;
    std::string value;
    if (equals != std::string::npos) {
      // The value ends at a second equals sign: "s_prop1=a=b" collects "a". An equals sign
      // belonging to the value must therefore arrive escaped.
      std::size_t second = piece.find('=', equals + 1);
      value = piece.substr(equals + 1, second == std::string::npos ? second : second - equals - 1);
    }
    put(name.substr(2), rt::Value(epa(rt::Value(value))));
  }

  // Start parameters replace address parameters of the same name.
  auto collect = [&put](const std::string& name, const rt::Value& value) {
    // Only texts and truth values are taken over. This matters when the movie's ordinary members
    // are walked, as they may hold numbers, lists or tables under such names.
    if (isExternalName(name) && (value.isString() || value.isBool()))
      put(name.substr(2), value);
  };
  const bool current = !legacyGeneration();
  if (const rt::DisplayObject* movie = movieObject()) {
    // A legacy generation, or a movie without loading information, has its start parameters among
    // the movie's own members.
    const rt::LoaderInfo* info = current ? movie->loaderInfo() : nullptr;
    if (info) {
      for (const auto& [name, value] : info->parameters().asObject())
        collect(name, value);
    } else {
      for (const auto& [name, value] : movie->members())
        collect(name, value);
    }
  } else if (const rt::Value& movie = get("movie"); movie.isObject()) {
    const rt::Value* parameters = &movie;
    if (current) {
      const rt::Value* info = movie.find("loaderInfo");
      // Falls back to the movie table itself unless "parameters" is really a table, so asObject
      // below is called on tables only.
      if (const rt::Value* p = info ? info->find("parameters") : nullptr; p && p->isObject())
        parameters = p;
    }
    for (const auto& [name, value] : parameters->asObject())
      collect(name, value);
  }

  // The collection is replaced as a whole, so names missing from the new addresses disappear from
  // it. Values applied to the tracker earlier are not unset here.
  m_externalVariables = std::move(collected.table);
  if (isSet(get("useExternalVariables"))) {
    // variableOverridesApply changes its table in place, so it gets a separate value and
    // externalVariables() keeps what was collected.
    rt::Value table = m_externalVariables;
    variableOverridesApply(table);
  }
}

// --- page bridge -------------------------------------------------------------------------------

void Tallymeter::setPageBridge(std::shared_ptr<rt::PageBridge> bridge) {
  // Setting null does not silence the page: pageBridge() then falls back to the runtime's bridge,
  // if there is one.
  m_pageBridge = std::move(bridge);
}

std::shared_ptr<rt::PageBridge> Tallymeter::pageBridge() const {
  if (m_pageBridge)
    return m_pageBridge;
  return rt::Runtime::isInstalled() ? rt::Runtime::current().pageBridge() : nullptr;
}

void Tallymeter::logDebug(const std::string& text) {
  // The debug output comes first, so the text is recorded there even when the page's console
  // fails.
  rt::Runtime::current().debug().write(text);
  if (std::shared_ptr<rt::PageBridge> page = pageBridge()) {
    try {
      page->consoleLog(text);
    } catch (const std::exception&) {
      // A failure in the page is ignored.
    }
  }
}

// --- callables and modules ---------------------------------------------------------------------

void Tallymeter::setCallable(std::string name, Callable fn) {
  // Replacing an operation such as "track" changes what bindings and the call bridge reach, not
  // what a direct call of the C++ method does.
  if (fn) {
    m_callables[std::move(name)] = std::move(fn);
  } else {
    m_callables.erase(name);
  }
}

bool Tallymeter::hasCallable(std::string_view name) const {
  return m_callables.find(name) != m_callables.end();
}

std::optional<rt::Value> Tallymeter::callMember(std::string_view name,
                                                const rt::Value::Array& args) {
  auto it = m_callables.find(name);
  if (it == m_callables.end())
    return std::nullopt;
  Callable fn = it->second;  // a copy: the call may replace the member
  return fn(*this, args);
}

void Tallymeter::setModule(std::string name, std::unique_ptr<TallymeterModule> module) {
  std::unique_ptr<TallymeterModule> previous;
  if (auto it = m_modules.find(name); it != m_modules.end()) {
    // The old module is held here until the new one is in place, so a lookup by name during its
    // retirement already finds the new one, or none after a removal.
    previous = std::move(it->second);
    m_modules.erase(it);
  }
  if (module)
    m_modules[std::move(name)] = std::move(module);
  if (previous) {
    // The caller may be running inside the module it replaces: it goes on a later loop turn,
    // and nothing of the tracker's reaches it meanwhile.
    for (auto it = m_intervals.begin(); it != m_intervals.end();) {
      // Intervals started for the old module hold a pointer to it, so they are stopped before it
      // is retired.
      if (it->second->module == previous.get()) {
        retire(std::move(it->second));
        it = m_intervals.erase(it);
      } else {
        ++it;
      }
    }
    previous->retire();
    m_retiredModules.push_back(std::move(previous));
    scheduleRetiredRelease();
  }
}

void Tallymeter::retire(std::unique_ptr<Interval> interval) {
  // The timer stops at once but the interval object is kept, since the caller may be running
  // inside that interval's own callback.
  interval->timer->stop();
  m_retiredIntervals.push_back(std::move(interval));
  scheduleRetiredRelease();
}

void Tallymeter::scheduleRetiredRelease() {
  // Kept by the tracker rather than handed to the loop: a retired module refers to its tracker,
  // so it must not outlive it when the tracker goes first.
  if (m_releaseScheduled || !rt::Runtime::isInstalled())
    return;
  // One posted release serves everything retired until it runs; the flag prevents a post for each
  // item. Without a runtime, retired items simply stay with the tracker.
  m_releaseScheduled = true;
  rt::Runtime::current().loop().post(m_life.bind([this] {
    // Cleared before anything is destroyed, so that a destructor which retires something more can
    // schedule another release.
    m_releaseScheduled = false;
    // Moved into locals so that destructors adding to the member lists do not touch a list being
    // destroyed. Locals go in reverse order: the intervals first, then the modules they point to.
    std::vector<std::unique_ptr<TallymeterModule>> modules = std::move(m_retiredModules);
    std::vector<std::unique_ptr<Interval>> intervals = std::move(m_retiredIntervals);
    m_retiredModules.clear();
    m_retiredIntervals.clear();
  }));
}

// The pointer is borrowed. After a replacement or removal it must not be kept past the current
// loop turn.
TallymeterModule* Tallymeter::module(std::string_view name) const {
  auto it = m_modules.find(name);
  return it == m_modules.end() ? nullptr : it->second.get();
}

void Tallymeter::registerOwnCallables() {
  // Callers by name may pass fewer arguments than an operation takes; a missing one reads as
  // absent.
  auto arg = [](const rt::Value::Array& args, std::size_t i) {
    return i < args.size() ? args[i] : rt::Value();
  };
  setCallable("track", [arg](Tallymeter& s, const rt::Value::Array& args) {
    s.track(arg(args, 0));
    return rt::Value();
  });
  setCallable("trackLink", [arg](Tallymeter& s, const rt::Value::Array& args) {
    s.trackLink(arg(args, 0), arg(args, 1), arg(args, 2), arg(args, 3));
    return rt::Value();
  });
  setCallable("trackLight", [arg](Tallymeter& s, const rt::Value::Array& args) {
    // Missing numbers become 0, matching the defaults of trackLight. An argument passed as null
    // stays null.
    s.trackLight(arg(args, 0), args.size() > 1 ? args[1] : rt::Value(0),
                 args.size() > 2 ? args[2] : rt::Value(0), arg(args, 3));
    return rt::Value();
  });
  setCallable("clearVars", [](Tallymeter& s, const rt::Value::Array&) {
    s.clearVars();
    return rt::Value();
  });
  setCallable("variableOverridesApply", [arg](Tallymeter& s, const rt::Value::Array& args) {
    // The operation needs a table it can change. The changed table is not handed back, so a caller
    // by name sees only the effect on the tracker.
    rt::Value table = arg(args, 0);
    s.variableOverridesApply(table);
    return rt::Value();
  });
  setCallable("getBoundValue", [arg](Tallymeter& s, const rt::Value::Array& args) {
    return s.getBoundValue(arg(args, 0), arg(args, 1));
  });
  setCallable("bindData", [arg](Tallymeter& s, const rt::Value::Array& args) {
    // An absent name becomes the empty text instead of the text form of null.
    s.bindData(arg(args, 0).isNull() ? std::string() : arg(args, 0).toString(), arg(args, 1));
    return rt::Value();
  });
  setCallable("logDebug", [arg](Tallymeter& s, const rt::Value::Array& args) {
    s.logDebug(arg(args, 0).isNull() ? std::string() : arg(args, 0).toString());
    return rt::Value();
  });
}

// --- call bridge -------------------------------------------------------------------------------

void Tallymeter::setVariableCallHandler() {
  struct Record {
    std::string method;
    bool call = false;
    bool tooManyArguments = false;
    rt::Value::Array args;
  };
  // Copies, because the grouping pass unsets members and the called methods may set new ones while
  // the list is still needed.
  std::vector<std::pair<std::string, rt::Value>> members;
  // A member made absent (a removed argument) reads as never set.
  m_values.forEach([&](const std::string& name, const rt::Value& value) {
    if (name.starts_with("_svc_") && !value.isNull())
      members.emplace_back(name, value);
  });

  std::vector<Record> records;
  // Each method's record by name: a host may set members for very many methods.
  std::unordered_map<std::string, std::size_t> recordOf;
  for (const auto& [name, value] : members) {
    // "_svc_track_call" splits into "", "svc", "track", "call", so the method is piece 2 and the
    // kind piece 3. As the underscore separates the pieces, a method name cannot contain one.
    std::vector<std::string> pieces = internal::splitText(name, '_');
    if (pieces.size() < 4)
      continue;
    std::string method;
    std::size_t kindAt = 3;
    if (pieces[3] == "dot" && pieces.size() > 4) {
      // "_svc_Media_dot_open_param_0" gives the method "Media_dot_open", with the kind at piece 5
      // and the argument number at piece 6.
      method = pieces[2] + "_dot_" + pieces[4];
      kindAt = 5;
    } else {
      method = pieces[2];
    }
    const std::string kind = kindAt < pieces.size() ? pieces[kindAt] : std::string();
    // Records are found by position, not by pointer, because adding one may move the others.
    auto [at, added] = recordOf.try_emplace(method, records.size());
    if (added)
      records.push_back(Record{method, false, false, {}});
    Record* it = &records[at->second];
    if (kind == "call") {
      if (isSet(value))
        it->call = true;
      // The request is cleared before the call is made, and also when it is not set or will be
      // blocked, so it is served at most once. A method may set it again for the next turn.
      unset(name);
    } else if (kind == "param" && kindAt + 1 < pieces.size()) {
      std::optional<std::size_t> n = argumentNumber(pieces[kindAt + 1]);
      if (!n)
        continue;
      // Numbers 0 to 2 are accepted. A larger one blocks the whole call, so the method never runs
      // with some of its arguments dropped.
      if (*n >= MAX_BRIDGE_ARGUMENTS) {
        it->tooManyArguments = true;
        continue;
      }
      // Arguments may arrive in any order and with gaps: "param_2" alone gives three arguments,
      // the first two absent. The members stay set, so a later call uses them again unless the
      // host changes them.
      if (it->args.size() <= *n)
        it->args.resize(*n + 1);
      it->args[*n] = value;
    }
  }

  // A bridged method may destroy the tracker (a host's callable): nothing is touched after.
  const rt::LifeToken life = m_life.token();
  for (const Record& record : records) {
    // The name can be empty, as in "_svc__call". Records without a call come from members that
    // only hold arguments or an earlier result.
    if (record.method.empty() || !record.call || record.tooManyArguments)
      continue;
    std::optional<rt::Value> result;
    try {
      std::size_t dot = record.method.find("_dot_");
      if (dot != std::string::npos) {
        std::string target = record.method.substr(0, dot);
        // Skips the five characters of "_dot_": in "Media_dot_open" it is found at 5, and the
        // method name starts at 10.
        std::string method = record.method.substr(dot + 5);
        // An unknown module or method is no failure: there is no result, and an earlier result
        // member stays as it was.
        if (TallymeterModule* owned = module(target); owned && owned->hasMethod(method))
          result = owned->callMethod(method, record.args);
      } else {
        result = callMember(record.method, record.args);
      }
    } catch (const std::exception& e) {
      // The method may have destroyed the tracker before throwing, so this is checked before going
      // on with the next record.
      if (!life.alive())
        return;
      rt::Runtime::current().debug().write("Tallymeter: bridged call of " + record.method +
                                           " failed: " + e.what());
      continue;
    }
    if (!life.alive())
      return;
    // Only a call that was not made is skipped here. A method that ran and gave nothing still
    // stores an absent result, replacing the previous one.
    if (!result)
      continue;
    std::string name = "_svc_" + record.method + "_result";
    // Stored without the effects of `set`, so `mirror` has to be called separately, once the value
    // is in place.
    store(name, std::move(*result));
    mirror(name);
  }
}

}  // namespace dw::measurement
