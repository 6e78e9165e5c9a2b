#include "dwkit/standins/internal/folder_sync_paths.h"

#include <cstdio>

namespace dw::standins::internal {

bool isSoundFolderName(std::string_view text) {
  if (text.empty() || text == "." || text == "..") {
    return false;
  }
  return text.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool isSoundSyncPath(std::string_view path) {
  if (path.size() < 2 || path.front() != '/') {
    return false;
  }
  std::size_t begin = 1;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    if (!isSoundFolderName(path.substr(begin, end - begin))) {
      return false;
    }
    begin = end + 1;
  }
  return true;
}

bool globMatches(std::string_view pattern, std::string_view text) {
  // Table over (pattern position, text position), filled from the ends: no recursion, and the
  // work is bounded by the product of the two lengths whatever the pattern holds.
  const std::size_t P = pattern.size();
  const std::size_t T = text.size();
  std::vector<char> next(T + 1, 0);   // row p + 1
  std::vector<char> row(T + 1, 0);    // row p
  std::vector<char> after(T + 1, 0);  // row p + 2, for "**"
  next[T] = 1;                        // empty pattern matches empty text
  for (std::size_t p = P; p-- > 0;) {
    const char c = pattern[p];
    const bool doubleStar = c == '*' && p + 1 < P && pattern[p + 1] == '*';
    for (std::size_t t = T + 1; t-- > 0;) {
      bool match = false;
      if (doubleStar) {
        // "**" consumes itself (row p + 2) or one more character of any kind.
        match = after[t] || (t < T && row[t + 1]);
      } else if (c == '*') {
        match = next[t] || (t < T && text[t] != '/' && row[t + 1]);
      } else if (t < T) {
        match = (c == '?' ? text[t] != '/' : c == text[t]) && next[t + 1];
      }
      row[t] = match ? 1 : 0;
    }
    after = next;
    next = row;
  }
  return next[0] != 0;
}

std::vector<std::string> filterPatterns(std::string_view filter) {
  std::vector<std::string> patterns;
  std::size_t begin = 0;
  while (begin <= filter.size()) {
    std::size_t end = filter.find('\n', begin);
    if (end == std::string_view::npos) {
      end = filter.size();
    }
    std::string_view line = filter.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.find_first_not_of(" \t") != std::string_view::npos) {
      patterns.emplace_back(line);
    }
    begin = end + 1;
  }
  return patterns;
}

bool filterTakes(const std::vector<std::string>& patterns, std::string_view path) {
  if (patterns.empty()) {
    return true;
  }
  const std::string_view name = path.substr(path.rfind('/') + 1);
  const std::string_view relative = path.substr(1);
  for (const auto& pattern : patterns) {
    std::string_view p = pattern;
    if (p.find('/') == std::string_view::npos) {
      if (globMatches(p, name)) {
        return true;
      }
    } else {
      if (p.front() == '/') {
        p.remove_prefix(1);
      }
      if (globMatches(p, relative)) {
        return true;
      }
    }
  }
  return false;
}

namespace {
void replaceAll(std::string& text, std::string_view from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string twoDigits(int value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}
}  // namespace

std::string fillDate(std::string suffix, int year, int month, int day) {
  replaceAll(suffix, "%YYYY%", std::to_string(year));
  replaceAll(suffix, "%MM%", twoDigits(month));
  replaceAll(suffix, "%DD%", twoDigits(day));
  return suffix;
}

std::string conflictCopyPath(std::string_view path, std::string_view suffix) {
  const std::size_t nameStart = path.rfind('/') + 1;
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot <= nameStart) {
    dot = path.size();
  }
  std::string copy(path.substr(0, dot));
  copy.append(suffix);
  copy.append(path.substr(dot));
  return copy;
}

}  // namespace dw::standins::internal
