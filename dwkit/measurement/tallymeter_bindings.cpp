// Bindings, external variables, the call bridge and the page bridge of the tracker.
#include <algorithm>
#include <exception>

#include "dwkit/measurement/internal/binding_steps.h"
#include "dwkit/measurement/internal/variable_lists.h"
#include "dwkit/measurement/tallymeter.h"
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
  return name.size() > 2 && name[0] == 's' && (name[1] == '_' || name[1] == '.');
}

// A text for the page's console inside a script string: line breaks as "\n", double quotes
// behind a backslash.
std::string consoleText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

// The argument number of a call-bridge member: decimal digits only; absent otherwise.
std::optional<std::size_t> argumentNumber(std::string_view text) {
  if (text.empty() || text.size() > 6)
    return std::nullopt;
  std::size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

// The most arguments a bridged call spreads; a longer list makes no call.
constexpr std::size_t MAX_BRIDGE_ARGUMENTS = 3;

}  // namespace

// --- bindings ----------------------------------------------------------------------------------

rt::Value Tallymeter::getBoundValue(const rt::Value& value, const rt::Value& context) {
  if (!value.isString() || !internal::isBindingText(value.asString()))
    return value;
  return resolveBinding(value.asString(), context);
}

const rt::Value& Tallymeter::boundValue(const rt::Value& value, rt::Value& holder) {
  if (!value.isString() || !internal::isBindingText(value.asString()))
    return value;
  holder = resolveBinding(value.asString(), {});
  return holder;
}

rt::Value Tallymeter::resolveBinding(const std::string& text, const rt::Value& context) {
  std::optional<std::vector<BindingStep>> steps = internal::splitBinding(text);
  if (!steps || steps->empty())
    return {};
  const BindingStep& first = steps->front();
  const bool named = first.kind == BindingStep::Kind::Name;
  if (steps->size() > 1 && named) {
    WalkNode start;
    if (first.name == "s") {
      start.kind = WalkNode::Kind::Tracker;
    } else if (first.name == "root" && isSet(get("movie"))) {
      start = WalkNode::ofValue(get("movie"));
    } else if (isSet(context, first.name)) {
      start = WalkNode::ofValue(*context.find(first.name));
    } else if (isSet(get("bindable"), first.name)) {
      start = WalkNode::ofValue(*get("bindable").find(first.name));
    }
    if (start.kind != WalkNode::Kind::Absent)
      return getValue(start, *steps, 1);
  } else if (steps->size() == 1 && named) {
    const internal::VariableLists& lists = internal::variableLists();
    if (listContains(lists.account, first.name) || listContains(lists.accountConfig, first.name))
      return get(first.name);
  }
  return getValue(WalkNode::ofValue(get("movie")), *steps, 0);
}

WalkNode Tallymeter::memberOf(const WalkNode& object, const BindingStep& step) {
  WalkNode member;
  if (step.kind == BindingStep::Kind::Arguments)
    return member;
  switch (object.kind) {
    case WalkNode::Kind::Tracker:
      if (step.kind != BindingStep::Kind::Name)
        return member;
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
          member.object = ref;
          member.method = step.name;
        } else {
          member = WalkNode::ofValue(ref->member(step.name));
        }
      } else if (step.kind == BindingStep::Kind::Index) {
        if (object.value.isArray() && step.index < object.value.asArray().size())
          member = WalkNode::ofValue(object.value.asArray()[step.index]);
      } else if (const rt::Value* found = object.value.find(step.name)) {
        member = WalkNode::ofValue(*found);
      }
      return member;
    case WalkNode::Kind::Absent:
    case WalkNode::Kind::Callable:
      return member;
  }
  return member;
}

rt::Value Tallymeter::getValue(const WalkNode& object, const std::vector<BindingStep>& steps,
                               std::size_t index) {
  const WalkNode* node = &object;
  WalkNode current;
  while (index < steps.size()) {
    if (node->kind == WalkNode::Kind::Absent || node->kind == WalkNode::Kind::Callable ||
        (node->kind == WalkNode::Kind::Value && !isSet(node->value))) {
      return {};
    }
    WalkNode member = memberOf(*node, steps[index]);
    if (index + 1 == steps.size()) {
      // A callable or a module at the end has no value form: absent.
      return member.kind == WalkNode::Kind::Value ? member.value : rt::Value();
    }
    if (member.kind == WalkNode::Kind::Callable) {
      rt::Value::Array args{steps[index + 1].asArgument()};
      rt::Value result;
      try {
        if (member.object)
          result = member.object->callMethod(member.method, args);
        else if (member.module)
          result = member.module->callMethod(member.method, args);
        else
          result = callMember(member.method, args).value_or(rt::Value());
      } catch (const std::exception&) {
        return {};  // a failing call yields absent
      }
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
  return {};
}

void Tallymeter::bindData(std::string_view name, rt::Value object) {
  rt::Value* bindable = m_values.find("bindable");
  if (!bindable || !bindable->isObject()) {
    store("bindable", rt::Value::object());
    bindable = m_values.find("bindable");
  }
  bindable->set(name, std::move(object));
}

// --- addresses and external variables ----------------------------------------------------------

std::string Tallymeter::objectAddress(const rt::Value& object) const {
  if (!object.isObject())
    return {};
  const rt::Value& generation = get("zorvaQSVersion");
  if (generation.isNumber() && generation.toNumber() > 2) {
    const rt::Value* info = object.find("loaderInfo");
    if (info && isSet(*info, "url"))
      return info->find("url")->toString();
  }
  if (isSet(object, "_url"))
    return object.find("_url")->toString();
  return {};
}

std::string Tallymeter::getMovieURL() {
  if (m_pageBridge) {
    try {
      std::optional<std::string> location = m_pageBridge->location();
      if (location && !location->empty())
        return *location;
    } catch (const std::exception&) {
      // The page could not answer: fall back to the movie.
    }
  }
  return objectAddress(get("movie"));
}

void Tallymeter::updateExternalVariables() {
  m_externalVariables = rt::Value::object();

  // The tracker's own address, its parent's and the movie's, by the movie-address rule.
  rt::Value self = rt::Value::object();
  self.set("loaderInfo", get("loaderInfo"));
  self.set("_url", get("_url"));
  const rt::Value& parent = isSet(get("parent")) ? get("parent") : get("_parent");
  std::string query;
  for (const std::string& address :
       {objectAddress(self), objectAddress(parent), objectAddress(get("movie"))}) {
    std::size_t mark = address.find('?');
    if (mark == std::string::npos)
      continue;
    std::size_t end = address.find('?', mark + 1);
    query += '&';
    query += address.substr(mark + 1, end == std::string::npos ? end : end - mark - 1);
  }
  for (const std::string& piece : internal::splitText(query, '&')) {
    std::size_t equals = piece.find('=');
    std::string name = piece.substr(0, equals);
    if (!isExternalName(name))
      continue;
    std::string value;
    if (equals != std::string::npos) {
      std::size_t second = piece.find('=', equals + 1);
      value = piece.substr(equals + 1, second == std::string::npos ? second : second - equals - 1);
    }
    m_externalVariables.set(name.substr(2), epa(rt::Value(value)));
  }

  // Start parameters replace address parameters of the same name.
  const rt::Value& movie = get("movie");
  if (movie.isObject()) {
    const rt::Value* parameters = &movie;
    const rt::Value& generation = get("zorvaQSVersion");
    if (generation.isNumber() && generation.toNumber() >= 3) {
      const rt::Value* info = movie.find("loaderInfo");
      if (const rt::Value* p = info ? info->find("parameters") : nullptr; p && p->isObject())
        parameters = p;
    }
    for (const auto& [name, value] : parameters->asObject()) {
      if (isExternalName(name) && (value.isString() || value.isBool()))
        m_externalVariables.set(name.substr(2), value);
    }
  }

  if (isSet(get("useExternalVariables"))) {
    rt::Value table = m_externalVariables;
    variableOverridesApply(table);
  }
}

// --- page bridge -------------------------------------------------------------------------------

void Tallymeter::setPageBridge(std::shared_ptr<TallymeterPageBridge> bridge) {
  m_pageBridge = std::move(bridge);
}

void Tallymeter::logDebug(const std::string& text) {
  rt::Runtime::current().debug().write(text);
  if (m_pageBridge) {
    try {
      m_pageBridge->consoleLog(consoleText(text));
    } catch (const std::exception&) {
      // A failure in the page is ignored.
    }
  }
}

// --- callables and modules ---------------------------------------------------------------------

void Tallymeter::setCallable(std::string name, Callable fn) {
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
  // The module let go may be the one whose callback runs this: it is detached now and dies
  // on a later loop turn.
  auto it = m_modules.find(name);
  if (it != m_modules.end()) {
    std::unique_ptr<TallymeterModule> old = std::move(it->second);
    m_modules.erase(it);
    old->detach();
    rt::releaseLater(std::move(old));
  }
  if (module)
    m_modules[std::move(name)] = std::move(module);
}

TallymeterModule* Tallymeter::module(std::string_view name) const {
  auto it = m_modules.find(name);
  return it == m_modules.end() ? nullptr : it->second.get();
}

void Tallymeter::registerOwnCallables() {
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
    s.trackLight(arg(args, 0), args.size() > 1 ? args[1] : rt::Value(0),
                 args.size() > 2 ? args[2] : rt::Value(0), arg(args, 3));
    return rt::Value();
  });
  setCallable("clearVars", [](Tallymeter& s, const rt::Value::Array&) {
    s.clearVars();
    return rt::Value();
  });
  setCallable("variableOverridesApply", [arg](Tallymeter& s, const rt::Value::Array& args) {
    rt::Value table = arg(args, 0);
    s.variableOverridesApply(table);
    return rt::Value();
  });
  setCallable("getBoundValue", [arg](Tallymeter& s, const rt::Value::Array& args) {
    return s.getBoundValue(arg(args, 0), arg(args, 1));
  });
  setCallable("bindData", [arg](Tallymeter& s, const rt::Value::Array& args) {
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
  std::vector<std::pair<std::string, rt::Value>> members;
  m_values.forEach([&](const std::string& name, const rt::Value& value) {
    if (name.starts_with("_svc_"))
      members.emplace_back(name, value);
  });

  std::vector<Record> records;
  for (const auto& [name, value] : members) {
    std::vector<std::string> pieces = internal::splitText(name, '_');
    if (pieces.size() < 4)
      continue;
    std::string method;
    std::size_t kindAt = 3;
    if (pieces[3] == "dot" && pieces.size() > 4) {
      method = pieces[2] + "_dot_" + pieces[4];
      kindAt = 5;
    } else {
      method = pieces[2];
    }
    const std::string kind = kindAt < pieces.size() ? pieces[kindAt] : std::string();
    auto it = std::find_if(records.begin(), records.end(),
                           [&](const Record& r) { return r.method == method; });
    if (it == records.end()) {
      records.push_back(Record{method, false, false, {}});
      it = records.end() - 1;
    }
    if (kind == "call") {
      if (isSet(value))
        it->call = true;
      unset(name);
    } else if (kind == "param" && kindAt + 1 < pieces.size()) {
      std::optional<std::size_t> n = argumentNumber(pieces[kindAt + 1]);
      if (!n)
        continue;
      if (*n >= MAX_BRIDGE_ARGUMENTS) {
        it->tooManyArguments = true;
        continue;
      }
      if (it->args.size() <= *n)
        it->args.resize(*n + 1);
      it->args[*n] = value;
    }
  }

  for (const Record& record : records) {
    if (record.method.empty() || !record.call || record.tooManyArguments)
      continue;
    std::optional<rt::Value> result;
    try {
      std::size_t dot = record.method.find("_dot_");
      if (dot != std::string::npos) {
        std::string target = record.method.substr(0, dot);
        std::string method = record.method.substr(dot + 5);
        if (TallymeterModule* owned = module(target); owned && owned->hasMethod(method))
          result = owned->callMethod(method, record.args);
      } else {
        result = callMember(record.method, record.args);
      }
    } catch (const std::exception& e) {
      rt::Runtime::current().debug().write("Tallymeter: bridged call of " + record.method +
                                           " failed: " + e.what());
      continue;
    }
    if (!result)
      continue;
    std::string name = "_svc_" + record.method + "_result";
    store(name, std::move(*result));
    mirror(name);
  }
}

}  // namespace dw::measurement
