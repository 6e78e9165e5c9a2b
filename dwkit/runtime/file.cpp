/*
 * Wraps one normalized path string and answers questions about it. Name, extension, parent,
 * resolving and containment are worked out from the text alone, while attributes, listings and
 * changes go to the helpers in `internal` on every call, with nothing cached in between. Methods
 * that lead to another path return a new `File`.
 */
#include "dwkit/runtime/file.h"

#include "dwkit/runtime/errors.h"
#include "dwkit/runtime/internal/file_ops.h"

namespace dw::rt {

namespace {

// The existence check and the attribute come from one `pathInfo` result, so the caller reads a
// field of the same snapshot that was checked. An entry that doesn't exist throws with ENOENT.
internal::PathInfo existingInfo(const std::string& path) {
  internal::PathInfo info = internal::pathInfo(path);
  if (!info.exists) {
    internal::throwFileError("Cannot read attributes of", path, ENOENT);
  }
  return info;
}

}  // namespace

File::File(std::string_view path) : m_path(internal::normalizePath(path)) {}

File::~File() = default;

std::string File::name() const {
  // "/a/b.txt" has its last slash at 2 and gives "b.txt"; the root gives an empty name.
  return m_path.substr(m_path.rfind('/') + 1);
}

std::optional<std::string> File::extension() const {
  std::string n = name();
  // The last dot counts: "a.tar.gz" gives "gz" and ".profile" gives "profile". A name ending in a
  // dot gives an empty string, not `nullopt`.
  std::size_t dot = n.rfind('.');
  if (dot == std::string::npos) {
    return std::nullopt;
  }
  return n.substr(dot + 1);
}

std::shared_ptr<File> File::parent() const {
  if (m_path == "/") {
    return nullptr;
  }
  std::size_t slash = m_path.rfind('/');
  // For "/a" the slash is at 0 and the cut would be empty, hence the explicit "/"; "/a/b" gives
  // "/a".
  return std::make_shared<File>(slash == 0 ? std::string("/") : m_path.substr(0, slash));
}

std::shared_ptr<File> File::resolvePath(std::string_view relative) const {
  if (!relative.empty() && relative[0] == '/') {
    return std::make_shared<File>(relative);
  }
  return std::make_shared<File>(m_path + "/" + std::string(relative));
}

std::shared_ptr<File> File::resolveInside(std::string_view relative) const {
  // A leading slash has no special meaning here: "/x" is joined below this path, where
  // `resolvePath` would take it as absolute.
  std::shared_ptr<File> result = std::make_shared<File>(m_path + "/" + std::string(relative));
  if (!contains(*result)) {
    throw InvalidArgumentError("Path leaves its directory.");
  }
  return result;
}

bool File::contains(const File& other) const {
  const std::string& p = other.m_path;
  if (m_path == "/" || p == m_path) {
    return true;
  }
  // The slash test keeps siblings out: "/a/bc" starts with "/a/b", but its character at 4 is 'c'.
  // The size test comes first so that this index is in range. The root is handled above because
  // its own slash is already the separator.
  return p.size() > m_path.size() && p.starts_with(m_path) && p[m_path.size()] == '/';
}

bool File::exists() const {
  return internal::pathInfo(m_path).exists;
}

bool File::isDirectory() const {
  return internal::pathInfo(m_path).isDirectory;
}

bool File::isSymbolicLink() const {
  return internal::pathInfo(m_path).isSymbolicLink;
}

std::uint64_t File::size() const {
  return existingInfo(m_path).size;
}

std::int64_t File::creationDate() const {
  return existingInfo(m_path).creationMs;
}

std::int64_t File::modificationDate() const {
  return existingInfo(m_path).modificationMs;
}

void File::canonicalize() {
  m_path = internal::canonicalPath(m_path);
}

void File::createDirectory() const {
  internal::createDirectories(m_path);
}

void File::deleteFile() const {
  internal::deleteFile(m_path);
}

void File::deleteDirectory(bool deleteContents) const {
  internal::deleteDirectory(m_path, deleteContents);
}

std::optional<std::vector<std::shared_ptr<File>>> File::getDirectoryListing() const {
  // `nullopt` means not a directory; an empty directory gives an empty vector.
  if (!isDirectory()) {
    return std::nullopt;
  }
  std::vector<std::shared_ptr<File>> result;
  for (const std::string& entry : internal::listDirectory(m_path)) {
    result.push_back(std::make_shared<File>(entry));
  }
  return result;
}

void File::copyTo(const File& destination, bool overwrite) const {
  internal::copyPath(m_path, destination.m_path, overwrite);
}

void File::moveTo(const File& destination, bool overwrite) const {
  internal::movePath(m_path, destination.m_path, overwrite);
}

}  // namespace dw::rt
