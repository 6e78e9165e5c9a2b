#include "dwkit/measurement/internal/binding_steps.h"

#include <cstdint>

namespace dw::measurement::internal {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Appends the names of `text` less one leading ".", split at ".".
void appendNames(std::vector<BindingStep>& steps, std::string_view text) {
  if (!text.empty() && text.front() == '.')
    text.remove_prefix(1);
  for (std::string& name : splitText(text, '.')) {
    BindingStep step;
    step.name = std::move(name);
    steps.push_back(std::move(step));
  }
}

}  // namespace

rt::Value BindingStep::asArgument() const {
  switch (kind) {
    case Kind::Name:
      return rt::Value(name);
    case Kind::Index:
      return rt::Value(static_cast<double>(index));
    case Kind::Arguments: {
      rt::Value list = rt::Value::array();
      for (const std::string& arg : args)
        list.push(rt::Value(arg));
      return list;
    }
  }
  return {};
}

bool isBindingText(std::string_view text) {
  return text.size() > 2 && text.front() == '{' && text.back() == '}';
}

std::vector<std::string> splitText(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::optional<std::vector<BindingStep>> splitBinding(std::string_view text) {
  std::string_view inner = text.substr(1, text.size() - 2);
  std::vector<BindingStep> raw;
  if (inner.find('(') == std::string_view::npos) {
    appendNames(raw, inner);
  } else {
    for (const std::string& piece : splitText(inner, '(')) {
      std::size_t close = piece.find(')');
      if (close == std::string::npos) {
        appendNames(raw, piece);
        continue;
      }
      BindingStep args;
      args.kind = BindingStep::Kind::Arguments;
      args.args = splitText(std::string_view(piece).substr(0, close), ',');
      raw.push_back(std::move(args));
      if (close + 1 < piece.size())
        appendNames(raw, std::string_view(piece).substr(close + 1));
    }
  }

  std::vector<BindingStep> steps;
  for (BindingStep& step : raw) {
    std::size_t bracket =
        step.kind == BindingStep::Kind::Name ? step.name.find('[') : std::string::npos;
    if (bracket == std::string::npos) {
      steps.push_back(std::move(step));
      continue;
    }
    if (bracket + 1 >= step.name.size() || !isDigit(step.name[bracket + 1]))
      return std::nullopt;
    std::size_t index = 0;
    for (std::size_t i = bracket + 1; i < step.name.size() && isDigit(step.name[i]); ++i) {
      if (index > (SIZE_MAX - 9) / 10)
        return std::nullopt;  // no list is that long
      index = index * 10 + static_cast<std::size_t>(step.name[i] - '0');
    }
    if (bracket > 0) {
      BindingStep name;
      name.name = step.name.substr(0, bracket);
      steps.push_back(std::move(name));
    }
    BindingStep number;
    number.kind = BindingStep::Kind::Index;
    number.index = index;
    steps.push_back(std::move(number));
  }
  return steps;
}

WalkNode WalkNode::ofValue(rt::Value v) {
  WalkNode node;
  node.kind = Kind::Value;
  node.value = std::move(v);
  return node;
}

}  // namespace dw::measurement::internal
