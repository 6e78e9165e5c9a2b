// Path and name rules of the folder-backed sync library: which sync-relative paths are sound,
// which files an include filter takes, and how the copy of a file in conflict is named.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dw::standins::internal {

// Whether `path` is a sound sync-relative path: it begins with "/", and none of its components
// is empty, ".", ".." or holds a NUL or "\". Paths read from disk pass through this before any
// file is touched, so nothing reaches outside the tree it belongs to.
bool isSoundSyncPath(std::string_view path);

// Whether `text` may name one folder: not empty, ".", "..", and without "/", "\" or a NUL.
bool isSoundFolderName(std::string_view text);

// Glob match: "*" any run of characters but "/", "?" one character but "/", "**" any run.
bool globMatches(std::string_view pattern, std::string_view text);

// The include filter's patterns, one per line; blank lines and a trailing "\r" are dropped.
std::vector<std::string> filterPatterns(std::string_view filter);

// Whether the sync-relative `path` is taken by `patterns` (all paths when there are none). A
// pattern without "/" is matched against the name, one with "/" against the whole path.
bool filterTakes(const std::vector<std::string>& patterns, std::string_view path);

// The suffix with %YYYY%, %MM% and %DD% filled in from the date given.
std::string fillDate(std::string suffix, int year, int month, int day);

// `path` with `suffix` put before the name's extension ("/a/b.psd" -> "/a/b<suffix>.psd"; a
// leading dot does not start an extension).
std::string conflictCopyPath(std::string_view path, std::string_view suffix);

}  // namespace dw::standins::internal
