/*
 * Looks names up by `string_view` without building a string, and keeps a stored value at its place
 * when it is set again.
 */
#include "dwkit/measurement/value_table.h"

namespace dw::measurement {

namespace {
// `get` returns a reference, so absent names need a null that outlives the call.
const rt::Value s_absent;
}

const rt::Value& ValueTable::get(std::string_view name) const {
  auto it = m_values.find(name);
  return it == m_values.end() ? s_absent : it->second;
}

rt::Value* ValueTable::find(std::string_view name) {
  auto it = m_values.find(name);
  return it == m_values.end() ? nullptr : &it->second;
}

void ValueTable::set(std::string_view name, rt::Value value) {
  auto it = m_values.find(name);
  if (it != m_values.end()) {
    it->second = std::move(value);
  } else {
    // Only a new name is copied into a key.
    m_values.emplace(std::string(name), std::move(value));
  }
}

bool ValueTable::erase(std::string_view name) {
  auto it = m_values.find(name);
  if (it == m_values.end())
    return false;
  m_values.erase(it);
  return true;
}

bool ValueTable::contains(std::string_view name) const {
  return m_values.find(name) != m_values.end();
}

}  // namespace dw::measurement
