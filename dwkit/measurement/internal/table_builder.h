// A table of named values under construction with its keys' positions, so that setting a key
// again replaces its value without a search through every key: documents, addresses and start
// parameters from outside may hold very many. Not API.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>

#include "dwkit/runtime/text/value.h"

namespace dw::measurement::internal {

struct TableBuilder {
  rt::Value table = rt::Value::object();
  std::unordered_map<std::string, std::size_t> positions;

  // Stores `value` under `key`, replacing an earlier value there (which keeps its place).
  void set(std::string key, rt::Value value) {
    rt::Value::Object& members = table.asObject();
    auto [at, added] = positions.try_emplace(key, members.size());
    if (added)
      members.emplace_back(std::move(key), std::move(value));
    else
      members[at->second].second = std::move(value);
  }
};

}  // namespace dw::measurement::internal
