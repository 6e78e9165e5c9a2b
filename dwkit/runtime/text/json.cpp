/*
 * Converts between JSON text and Value. For parsing, nlohmann's event parser drives a ValueBuilder
 * that keeps a stack of open containers: a finished value joins the container on top, and one that
 * finds the stack empty becomes the root. A handler that returns false stops the parse, and the
 * message it stored becomes the JsonError. For writing, a recursive walk appends to a single
 * string, replacing ill-formed UTF-8 and writing null for values without a JSON form.
 */
#include "dwkit/runtime/text/json.h"

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <vector>

#include "dwkit/runtime/text/internal/utf8.h"

namespace dw::rt {

namespace {

// Builds a Value straight from the parser's events, without an intermediate document.
class ValueBuilder {
 public:
  using json = nlohmann::json;
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  bool null() { return add(Value()); }
  bool boolean(bool b) { return add(Value(b)); }
  // Integers are stored as doubles, so beyond 2^53 they may be rounded: 9007199254740993 becomes
  // 9007199254740992.
  bool number_integer(number_integer_t i) { return add(Value(static_cast<double>(i))); }
  bool number_unsigned(number_unsigned_t u) { return add(Value(static_cast<double>(u))); }
  bool number_float(number_float_t d, const string_t&) { return add(Value(d)); }
  bool string(string_t& s) { return add(Value(std::move(s))); }
  bool binary(binary_t&) { return false; }  // not produced by the JSON text parser

  bool start_object(std::size_t) { return open(Value::object()); }
  bool key(string_t& k) {
    // The name waits in the object's own frame until its value is complete. If that value is a
    // container, the names inside it go to frames above this one.
    m_frames.back().key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_array() { return close(); }

  // The message names the fault and its place but never quotes the input, which may hold
  // secrets such as tokens.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& e) {
    std::string what = e.what();
    // The library's own text for this error quotes the number, so it is replaced altogether.
    if (dynamic_cast<const nlohmann::json::out_of_range*>(&e)) {
      what = "number out of range";
    } else {
      // The tail is cut first because it quotes the input, which may itself contain ": " and
      // mislead the search below. From "...column 2: syntax error while parsing value - invalid
      // literal; last read: 'x'" there remains "syntax error while parsing value - invalid
      // literal".
      if (std::size_t cut = what.find("; last read"); cut != std::string::npos)
        what.resize(cut);
      if (std::size_t colon = what.rfind(": "); colon != std::string::npos)
        what.erase(0, colon + 2);
    }
    m_error = "Invalid JSON at byte " + std::to_string(position) + ": " + what + ".";
    return false;
  }

  // Moves the root out, so it is meant to be called once, after a successful parse.
  Value take() { return std::move(m_root); }
  const std::string& error() const { return m_error; }

 private:
  // One open container. `key` and `index` are used only when it is an object.
  struct Frame {
    Value container;
    std::string key;
    // Member positions by name, built once an object grows large, so repeated names are found
    // without a linear search per member.
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
  };
  static constexpr std::size_t INDEX_THRESHOLD = 16;

  bool open(Value container) {
    // Checked before the push, so exactly MAX_JSON_DEPTH nested containers are accepted and the
    // next one ends the parse. The limit also bounds how deep appendJson recurses for a parsed
    // value.
    if (m_frames.size() >= static_cast<std::size_t>(MAX_JSON_DEPTH)) {
      m_error = "Invalid JSON: nesting deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels.";
      return false;
    }
    m_frames.push_back(Frame{std::move(container), {}, nullptr});
    return true;
  }

  bool close() {
    // The container has to leave the stack before add() runs, so that add() finds its parent on
    // top, or an empty stack for the root.
    Value done = std::move(m_frames.back().container);
    m_frames.pop_back();
    return add(std::move(done));
  }

  bool add(Value v) {
    if (m_frames.empty()) {
      m_root = std::move(v);
      return true;
    }
    Frame& f = m_frames.back();
    if (f.container.isArray()) {
      f.container.asArray().push_back(std::move(v));
      return true;
    }
    Value::Object& members = f.container.asObject();
    // The first 16 members are added without an index; the 17th builds it from those already
    // there.
    if (!f.index && members.size() >= INDEX_THRESHOLD) {
      f.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
      for (std::size_t i = 0; i < members.size(); ++i)
        f.index->emplace(members[i].first, i);
    }
    if (f.index) {
      // Offers the position the member would get at the end. If the name is already known, say at
      // position 3 of 20, only the value at 3 is replaced: the last value wins, the first place is
      // kept and the size stays 20.
      auto [it, inserted] = f.index->emplace(f.key, members.size());
      if (!inserted) {
        members[it->second].second = std::move(v);
        return true;
      }
      // The index holds its own copy of the name, and key() assigns a new one before the next
      // member, so the frame's string can be moved from.
      members.emplace_back(std::move(f.key), std::move(v));
    } else {
      f.container.set(f.key, std::move(v));
    }
    return true;
  }

  std::vector<Frame> m_frames;
  Value m_root;
  std::string m_error;
};

void appendJsonString(std::string& out, std::string_view s) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto c = static_cast<unsigned char>(s[pos]);
    // Bytes from 80 up are taken a whole sequence at a time. C3 A9 is copied unchanged, while a
    // cut E2 82 before a quote becomes one U+FFFD and the quote is still escaped on the next
    // round.
    if (c >= 0x80) {
      const internal::Utf8Sequence sequence = internal::decodeUtf8Sequence(s, pos);
      if (sequence.wellFormed) {
        out.append(s, pos, sequence.length);
      } else {
        internal::appendUtf8(out, internal::REPLACEMENT_CHARACTER);
      }
      pos += sequence.length;
      continue;
    }
    ++pos;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(HEX[c >> 4]);
          out.push_back(HEX[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

void appendJson(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      out += "null";
      break;
    case Value::Kind::Bool:
      out += v.toBool() ? "true" : "false";
      break;
    case Value::Kind::Int:
    case Value::Kind::Unsigned:
      out += v.toString();
      break;
    case Value::Kind::Number: {
      const double d = v.toNumber();
      // JSON has no notation for NaN or the infinities, so they are written as null and do not
      // survive a round trip.
      out += std::isfinite(d) ? numberToString(d) : "null";
      break;
    }
    case Value::Kind::String:
      appendJsonString(out, v.asString());
      break;
    case Value::Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Value& e : v.asArray()) {
        if (!first)
          out.push_back(',');
        first = false;
        appendJson(out, e);
      }
      out.push_back(']');
      break;
    }
    case Value::Kind::Ref:
      out += "null";  // an outside object has no JSON form
      break;
    case Value::Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [name, member] : v.asObject()) {
        if (!first)
          out.push_back(',');
        first = false;
        appendJsonString(out, name);
        out.push_back(':');
        appendJson(out, member);
      }
      out.push_back('}');
      break;
    }
  }
}

}  // namespace

Value parseJson(std::string_view text) {
  ValueBuilder builder;
  // With `strict` on, anything but whitespace after the first value is an error, so "1 2" fails;
  // comments are errors as well.
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                            nlohmann::json::input_format_t::json,
                                            /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) {
    // The general message covers a handler that stops the parse without storing one, as binary()
    // does.
    throw JsonError(builder.error().empty() ? std::string("Invalid JSON.") : builder.error());
  }
  return builder.take();
}

std::string toJson(const Value& value) {
  std::string out;
  appendJson(out, value);
  return out;
}

}  // namespace dw::rt
