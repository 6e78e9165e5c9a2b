/*
 * Syncs a local folder with a folder under a cloud root on disk, in both directions. A job
 * compares both trees with the state the last job saved, plans an item per difference and runs one
 * item per loop turn, so `start` returns before any file is compared and a stop takes hold between
 * items. `start` checks its arguments and makes the job, `step` analyses and then runs items, and
 * `finish` saves the state. A set `m_job` means a job is running. A file's record is renewed only
 * after its item succeeds, so the next job retries the rest.
 */
#include "dwkit/standins/folder_sync_library.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "dwkit/runtime/platform/debug_output.h"
#include "dwkit/runtime/text/json.h"
#include "dwkit/standins/internal/folder_sync_paths.h"

namespace fs = std::filesystem;

namespace dw::standins {

namespace internal {

namespace {

constexpr const char* STATE_FILE = "state.json";
// Names of the library's half-written files; never synced, and swept away by the next write.
constexpr std::string_view PART_PREFIX = "._dwsync_";

// The action numbers go out in the item notices, while `Work` decides what is done. A copy is
// COPYNEW when its target did not hold the file and OVERWRITE when it did.
constexpr std::uint32_t ACTION_UNKNOWN = 0;
constexpr std::uint32_t ACTION_COPYNEW = 1;
constexpr std::uint32_t ACTION_OVERWRITE = 2;
constexpr std::uint32_t ACTION_DELETE = 3;
constexpr std::uint32_t ACTION_CONFLICT_RENAME = 4;
// The side an item's notices name: remote for uploads, cloud deletions and `Same`, local for
// downloads, local deletions and conflicts.
constexpr std::uint32_t SIDE_LOCAL = 0;
constexpr std::uint32_t SIDE_REMOTE = 1;

// What a file looked like: its size and modification time (nanoseconds of the file clock).
struct Signature {
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  // This comparison is the change test. Any difference counts, so a file that got an older time is
  // changed too.
  friend bool operator==(const Signature&, const Signature&) = default;
};

// Both sides of a file after the last job.
struct Record {
  // A side is empty when it did not hold the file. A record with both sides empty is dropped when
  // the state is loaded.
  std::optional<Signature> local;
  std::optional<Signature> cloud;
};

// `Same`: a file both sides hold with the same bytes although the state did not know them so
// (a first job, or both sides changed alike): nothing moves, and the item tells the engine that
// the file is in the cloud as it is here.
enum class Work { Upload, Download, DeleteLocal, DeleteCloud, Conflict, Same };

// One planned step. `work` selects the operation, and `action` is the number reported for it.
struct Item {
  Work work;
  std::string path;
  std::uint32_t action;
};

}  // namespace

// Everything one job knows. `items` is filled by the analysis and can grow while it is worked
// through, because a conflict adds two follow-up items; `next` is the index of the item to run.
struct FolderSyncJob {
  fs::path local;
  fs::path cloud;
  std::vector<std::string> patterns;
  std::string suffix;
  bool analysed = false;
  bool stopRequested = false;
  std::map<std::string, Record> state;
  std::vector<Item> items;
  std::size_t next = 0;
  double lastPercent = 0;
};

namespace {

// Gives nothing for a missing file, a link, a folder or a file whose size or time cannot be read.
// The link itself is examined, not its target.
std::optional<Signature> signatureOf(const fs::path& file) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(file, ec);
  if (ec || !fs::is_regular_file(status)) {
    return std::nullopt;
  }
  Signature sig;
  sig.size = static_cast<std::int64_t>(fs::file_size(file, ec));
  if (ec) {
    return std::nullopt;
  }
  sig.mtime = static_cast<std::int64_t>(fs::last_write_time(file, ec).time_since_epoch().count());
  if (ec) {
    return std::nullopt;
  }
  return sig;
}

// Whether a sync-relative path lies in the library's state folder, which is never synced.
bool isStatePath(const std::string& path) {
  const std::string folder = std::string("/") + FolderSyncLibrary::STATE_FOLDER;
  // The "/" after the folder name keeps a sibling whose name merely starts the same from matching.
  return path == folder || path.starts_with(folder + "/");
}

// Removes a leftover half-written file (or a link planted under its name) before writing it.
void clearPart(const fs::path& part) {
  const fs::file_status status = fs::symlink_status(part);
  if (fs::is_directory(status)) {
    throw std::runtime_error("a folder is in the way of " + part.filename().string());
  }
  // Removing a link takes away the link and leaves its target alone. If it stayed, opening the
  // part for writing would follow it and overwrite that target.
  if (fs::exists(status) || fs::is_symlink(status)) {
    fs::remove(part);
  }
}

// Every regular file of a tree the filter takes, by sync-relative path. Symbolic links are
// neither followed nor listed; the state folder atop the tree and half-written files are left.
std::map<std::string, Signature> scan(const fs::path& root,
                                      const std::vector<std::string>& patterns) {
  std::map<std::string, Signature> files;
  // With no options set, a folder that cannot be read throws and the analysis fails. Skipping it
  // instead would make its files look deleted, and the other side's copies would be planned for
  // deletion.
  fs::recursive_directory_iterator it(root, fs::directory_options::none);
  for (const fs::recursive_directory_iterator end; it != end; ++it) {
    const fs::file_status status = it->symlink_status();
    const std::string name = it->path().filename().string();
    if (fs::is_directory(status)) {
      // Applies at the top level alone; a folder of the same name deeper down is walked like any
      // other.
      if (it.depth() == 0 && name == FolderSyncLibrary::STATE_FOLDER) {
        it.disable_recursion_pending();
      }
      continue;
    }
    if (!fs::is_regular_file(status) || name.starts_with(PART_PREFIX)) {
      continue;
    }
    // For root "/home/a" the file "/home/a/x/y.txt" becomes "/x/y.txt", the form used as key in
    // the state and in every item.
    const std::string path = "/" + it->path().lexically_relative(root).generic_string();
    if (!isSoundSyncPath(path) || isStatePath(path) || !filterTakes(patterns, path)) {
      continue;
    }
    if (auto sig = signatureOf(it->path())) {
      files.emplace(path, *sig);
    }
  }
  return files;
}

// The file of a sound sync-relative path under `root`. Each folder on the way must be a real
// folder (not a link); with `makeFolders` missing ones are made. The file itself must not be a
// link. Throws std::runtime_error otherwise.
fs::path placeInside(const fs::path& root, const std::string& path, bool makeFolders) {
  if (!isSoundSyncPath(path)) {
    throw std::runtime_error("unsound path " + path);
  }
  fs::path at = root;
  // The leading "/" must go: appending an absolute path to `root` would replace `root` altogether.
  // For "/a/b.txt" the loop checks "a" as a folder and then "b.txt" for being a link.
  const fs::path relative = fs::path(path.substr(1));
  auto last = std::prev(relative.end());
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    at /= *part;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(at, ec);
    if (fs::is_symlink(status)) {
      throw std::runtime_error("refusing the link at " + path);
    }
    // The file itself may be missing or of another kind; callers check that for themselves.
    if (part == last) {
      break;
    }
    if (!fs::exists(status)) {
      if (!makeFolders) {
        throw std::runtime_error("no folder for " + path);
      }
      fs::create_directory(at);
    } else if (!fs::is_directory(status)) {
      throw std::runtime_error("not a folder on the way to " + path);
    }
  }
  return at;
}

// Compares in blocks of 64 KiB. A file that cannot be opened counts as different, so the analysis
// plans a conflict, which keeps both versions.
bool sameBytes(const fs::path& a, const fs::path& b) {
  std::ifstream fa(a, std::ios::binary);
  std::ifstream fb(b, std::ios::binary);
  if (!fa || !fb) {
    return false;
  }
  char ba[65536];
  char bb[65536];
  while (true) {
    fa.read(ba, sizeof ba);
    fb.read(bb, sizeof bb);
    if (fa.gcount() != fb.gcount() || !std::equal(ba, ba + fa.gcount(), bb)) {
      return false;
    }
    // A short or empty read ends a stream. Two empty files, or two of exactly 65536 bytes, end
    // together on a read of zero bytes and are equal.
    if (!fa || !fb) {
      return !fa && !fb;
    }
  }
}

// Writes `bytes` whole to `target`: a temporary file beside it, flushed, then renamed over it.
void writeWhole(const fs::path& target, const std::string& bytes) {
  const fs::path part =
      target.parent_path() / (std::string(PART_PREFIX) + target.filename().string());
  clearPart(part);
  {
    // The stream is scoped so that it is closed before the rename. A failed write removes the part
    // and leaves the old target untouched.
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      fs::remove(part, ignored);
      throw std::runtime_error("cannot write " + target.filename().string());
    }
  }
  fs::rename(part, target);
}

// Copies one file between the trees, whole: the bytes go to a temporary file beside the target,
// which takes the source's modification time and is then renamed over the target.
void copyWhole(const fs::path& fromRoot, const fs::path& toRoot, const std::string& path) {
  // The source is checked before the target's folders are made, so a vanished source leaves no new
  // folders behind.
  const fs::path source = placeInside(fromRoot, path, false);
  if (!fs::is_regular_file(fs::symlink_status(source))) {
    throw std::runtime_error("no file at " + path);
  }
  const fs::path target = placeInside(toRoot, path, true);
  if (fs::is_directory(fs::symlink_status(target))) {
    throw std::runtime_error("a folder is in the way of " + path);
  }
  const fs::path part =
      target.parent_path() / (std::string(PART_PREFIX) + target.filename().string());
  clearPart(part);
  try {
    fs::copy_file(source, part, fs::copy_options::overwrite_existing);
    // Set before the rename, so the target never appears under its own name with the time of the
    // copying.
    fs::last_write_time(part, fs::last_write_time(source));
    fs::rename(part, target);
  } catch (...) {
    std::error_code ignored;
    fs::remove(part, ignored);
    throw;
  }
}

// A file that is already gone counts as deleted, as long as its folder is there. Folders left
// empty by this stay.
void deleteFile(const fs::path& root, const std::string& path) {
  const fs::path target = placeInside(root, path, false);
  const fs::file_status status = fs::symlink_status(target);
  if (fs::is_regular_file(status)) {
    fs::remove(target);
  } else if (fs::exists(status)) {
    throw std::runtime_error("not a file at " + path);
  }
}

// A signature in the state file: "size mtime" as text, since JSON numbers are doubles and
// nanosecond times need all 64 bits.
rt::Value signatureValue(const std::optional<Signature>& sig) {
  // An absent side is written as an empty value, which `signatureFrom` reads back as nothing.
  if (!sig) {
    return rt::Value();
  }
  return std::to_string(sig->size) + " " + std::to_string(sig->mtime);
}

std::optional<Signature> signatureFrom(const rt::Value* value) {
  if (value == nullptr || !value->isString()) {
    return std::nullopt;
  }
  const std::string& text = value->asString();
  Signature sig;
  const char* end = text.data() + text.size();
  // Reads "120 -5" as size 120 and time -5. The first number must stop exactly at the space and
  // the second at the end of the text, so "120" and "120 5x" are refused.
  auto [afterSize, sizeError] = std::from_chars(text.data(), end, sig.size);
  if (sizeError != std::errc() || afterSize == end || *afterSize != ' ') {
    return std::nullopt;
  }
  auto [afterTime, timeError] = std::from_chars(afterSize + 1, end, sig.mtime);
  // A negative time is accepted, since the file clock may count from a later date than the file's;
  // a negative size is not.
  if (timeError != std::errc() || afterTime != end || sig.size < 0) {
    return std::nullopt;
  }
  return sig;
}

// The state left by the last job. A missing or unreadable state reads as none: every file is
// then new on both sides, which never deletes anything.
std::map<std::string, Record> loadState(const fs::path& local) {
  std::map<std::string, Record> state;
  const fs::path file = local / FolderSyncLibrary::STATE_FOLDER / STATE_FILE;
  if (!fs::is_regular_file(fs::symlink_status(file))) {
    return state;
  }
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    const rt::Value root = rt::parseJson(text);
    const rt::Value* files = root.isObject() ? root.find("files") : nullptr;
    if (files == nullptr || !files->isObject()) {
      return state;
    }
    for (const auto& [path, entry] : files->asObject()) {
      // Bad entries are dropped one by one. Their files then count as unknown, while the rest of
      // the state stays in use.
      if (!isSoundSyncPath(path) || isStatePath(path) || !entry.isObject()) {
        continue;
      }
      Record record{signatureFrom(entry.find("local")), signatureFrom(entry.find("cloud"))};
      if (record.local || record.cloud) {
        state[path] = record;
      }
    }
  } catch (const rt::JsonError&) {
    state.clear();
  }
  return state;
}

void saveState(const fs::path& local, const std::map<std::string, Record>& state) {
  const fs::path folder = local / FolderSyncLibrary::STATE_FOLDER;
  const fs::file_status status = fs::symlink_status(folder);
  // A link here would put the state outside the local tree, so it is refused before anything is
  // made.
  if (fs::is_symlink(status) || (fs::exists(status) && !fs::is_directory(status))) {
    throw std::runtime_error("the state folder is not a folder");
  }
  fs::create_directories(folder);
  rt::Value files = rt::Value::object();
  for (const auto& [path, record] : state) {
    rt::Value entry = rt::Value::object();
    entry.set("local", signatureValue(record.local));
    entry.set("cloud", signatureValue(record.cloud));
    files.set(path, std::move(entry));
  }
  rt::Value root = rt::Value::object();
  root.set("version", 1);
  root.set("files", std::move(files));
  writeWhole(folder / STATE_FILE, rt::toJson(root));
}

// Plans the job: one item per difference, in path order.
void analyse(FolderSyncJob& job) {
  // The state is loaded first, since it decides what a missing file means: deleted since the last
  // job when its record holds both sides, or new on the side that has it.
  job.state = loadState(job.local);
  const auto localFiles = scan(job.local, job.patterns);
  const auto cloudFiles = scan(job.cloud, job.patterns);
  // Serves as a sorted set of the paths seen on either side or in the state; the numbers are not
  // used.
  std::map<std::string, int> paths;
  for (const auto& entry : localFiles)
    paths[entry.first] = 0;
  for (const auto& entry : cloudFiles)
    paths[entry.first] = 0;
  for (const auto& entry : job.state) {
    // Records outside the filter are left as they are. Without this check a narrower filter would
    // make them look gone from both sides and erase them below.
    if (filterTakes(job.patterns, entry.first))
      paths[entry.first] = 0;
  }
  for (const auto& [path, unused] : paths) {
    (void)unused;
    const auto l = localFiles.find(path);
    const auto c = cloudFiles.find(path);
    const auto b = job.state.find(path);
    const std::optional<Signature> local =
        l == localFiles.end() ? std::nullopt : std::optional<Signature>(l->second);
    const std::optional<Signature> cloud =
        c == cloudFiles.end() ? std::nullopt : std::optional<Signature>(c->second);
    const bool known = b != job.state.end();
    // Vanishing counts as a change too, since an empty signature differs from a recorded one. With
    // a record of size 10 and a file now of size 12, the local side has changed; if the cloud
    // still matches, the file goes up as an overwrite.
    const bool localChanged = known ? local != b->second.local : local.has_value();
    const bool cloudChanged = known ? cloud != b->second.cloud : cloud.has_value();
    // Gone from both sides, so there is nothing left to sync or to remember.
    if (!local && !cloud) {
      job.state.erase(path);
    } else if (local && !cloud) {
      // Gone from the cloud: deleted here too unless changed here since (then it goes back up).
      if (known && b->second.cloud && !localChanged) {
        job.items.push_back({Work::DeleteLocal, path, ACTION_DELETE});
      } else {
        job.items.push_back({Work::Upload, path, ACTION_COPYNEW});
      }
    } else if (!local && cloud) {
      // The mirror of the case above: deleted here, so deleted in the cloud, unless the cloud's
      // version changed since and comes back down. A record without a local side is no sign of a
      // deletion here, so it downloads.
      if (known && b->second.local && !cloudChanged) {
        job.items.push_back({Work::DeleteCloud, path, ACTION_DELETE});
      } else {
        job.items.push_back({Work::Download, path, ACTION_COPYNEW});
      }
    } else if (localChanged && !cloudChanged) {
      job.items.push_back({Work::Upload, path, ACTION_OVERWRITE});
    } else if (cloudChanged && !localChanged) {
      job.items.push_back({Work::Download, path, ACTION_OVERWRITE});
    } else if (localChanged && cloudChanged) {
      // The bytes are read only when both signatures changed. On a first job this holds for every
      // file present on both sides, so identical trees yield `Same` items instead of conflict
      // copies.
      if (sameBytes(job.local / path.substr(1), job.cloud / path.substr(1))) {
        job.items.push_back({Work::Same, path, ACTION_UNKNOWN});
      } else {
        job.items.push_back({Work::Conflict, path, ACTION_CONFLICT_RENAME});
      }
    }
  }
}

std::string todaysSuffix(const std::string& suffix) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // The C library counts years from 1900 and months from 0, so year 124 and month 0 are passed on
  // as 2024 and 1. The date is that of the local time zone.
  localtime_r(&now, &parts);
  return fillDate(suffix, parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
}

// A name for the conflict copy that neither side holds yet.
std::string freeCopyPath(const FolderSyncJob& job, const std::string& path) {
  const std::string suffix = todaysSuffix(job.suffix);
  // Tries the plain suffix first, then the suffix followed by " 2", " 3" and so on.
  for (int n = 1;; ++n) {
    const std::string candidate =
        conflictCopyPath(path, n == 1 ? suffix : suffix + " " + std::to_string(n));
    std::error_code ec;
    // The cloud is checked as well because the copy is uploaded under this name next and would
    // overwrite a file already there. A link also counts as taken.
    if (!fs::exists(fs::symlink_status(job.local / candidate.substr(1), ec)) &&
        !fs::exists(fs::symlink_status(job.cloud / candidate.substr(1), ec))) {
      return candidate;
    }
  }
}

}  // namespace
}  // namespace internal

using internal::FolderSyncJob;

FolderSyncLibrary::FolderSyncLibrary(rt::Loop& loop, std::string cloudRoot)
    : m_loop(loop), m_cloudRoot(std::move(cloudRoot)) {}

FolderSyncLibrary::~FolderSyncLibrary() = default;

std::shared_ptr<FolderSyncLibrary> FolderSyncLibrary::install(rt::ExtensionRegistry& registry,
                                                              rt::Loop& loop,
                                                              std::string cloudRoot) {
  auto library = std::make_shared<FolderSyncLibrary>(loop, std::move(cloudRoot));
  registry.add(EXTENSION_ID, library);
  return library;
}

void FolderSyncLibrary::setDeviceNames(std::string manufacturer, std::string model) {
  m_manufacturer = std::move(manufacturer);
  m_model = std::move(model);
}

bool FolderSyncLibrary::isRunning() const noexcept {
  return m_job != nullptr;
}

std::string FolderSyncLibrary::cloudFolderFor(const std::string& endpointValue) const {
  constexpr std::string_view SCHEME = "dwsy://";
  if (!endpointValue.starts_with(SCHEME) || m_cloudRoot.empty()) {
    return {};
  }
  const std::string host = endpointValue.substr(SCHEME.size());
  if (!internal::isSoundFolderName(host)) {
    return {};
  }
  return (fs::path(m_cloudRoot) / host).string();
}

// Keeps the notifier that `sendStatus` sends through.
void FolderSyncLibrary::opened(const std::string&, rt::ExtensionNotifier notifier) {
  m_notifier = std::move(notifier);
}

void FolderSyncLibrary::sendStatus(std::string code, std::string level) const {
  m_notifier.status(std::move(code), std::move(level));
}

namespace {

// The position in the table is the return code, so entries cannot be reordered or removed without
// changing the text of other codes.
const char* returnCodeText(std::int64_t code) {
  static const char* const TEXTS[] = {
      "OK",
      "Unknown error",
      "Failed to initialize the log",
      "Failed to initialize the temporary folder",
      "Failed to initialize the profile",
      "Failed to initialize the library",
      "Failed to read the system information",
      "Invalid proxy host",
      "Invalid proxy port",
      "Proxy user id required",
      "Proxy password required",
      "Job folder error",
      "Invalid local connection",
      "Invalid remote connection",
      "No job is running",
      "Unable to stop the job",
      "Invalid callback",
      "Job stopped",
      "Analysing",
      "Synchronising",
      "Complete",
      "A job is already running",
  };
  if (code < 0 || code >= static_cast<std::int64_t>(std::size(TEXTS))) {
    return "Unknown return code";
  }
  return TEXTS[code];
}

// A missing argument and one that is not text both read as empty, so `start` needs a single check
// for each.
std::string textArg(const std::vector<rt::Value>& args, std::size_t index) {
  return index < args.size() && args[index].isString() ? args[index].asString() : std::string();
}

}  // namespace

// Dispatches by function name. `start` and `stop` answer with a return code at once, and the
// outcome of a job follows in notices. An unknown name gives an empty value rather than an error.
rt::Value FolderSyncLibrary::call(const std::string& function, const std::vector<rt::Value>& args) {
  if (function == "initialize") {
    m_debug = !args.empty() && args[0].isBool() && args[0].toBool();
    return RET_OK;
  }
  if (function == "start") {
    return start(args);
  }
  if (function == "stop") {
    return stop();
  }
  if (function == "getReturnCodeText") {
    // Anything but a number becomes -1, which lies outside the table and gives "Unknown return
    // code".
    return std::string(returnCodeText(!args.empty() && args[0].isNumber() ? args[0].toInt() : -1));
  }
  if (function == "setBandwidthLimit") {
    return rt::Value();  // accepted; the folder copy runs at full speed
  }
  if (function == "getDeviceManufacturer") {
    return m_manufacturer;
  }
  if (function == "getDeviceModel") {
    return m_model;
  }
  if (function == "log") {
    // The third argument is the message and must be text; the second is put in front of it and may
    // be missing its text.
    if (args.size() >= 3 && args[2].isString()) {
      m_loop.debug().write(textArg(args, 1) + ": " + args[2].asString());
    }
    return rt::Value();
  }
  return rt::Value();
}

// Makes a job or returns an error code without one. Of the 13 arguments, those at 0 (cloud
// endpoint), 2 (local folder), 5 (filter) and 12 (conflict suffix) are used.
int FolderSyncLibrary::start(const std::vector<rt::Value>& args) {
  if (m_job) {
    return RET_ERR_JOB_RUNNING;
  }
  if (args.size() != 13) {
    return RET_ERR_UNKNOWN;
  }
  const std::string cloud = cloudFolderFor(textArg(args, 0));
  if (cloud.empty()) {
    return RET_ERR_JOB_INVLD_RCONNECTOID;
  }
  constexpr std::string_view FILE_SCHEME = "file://";
  const std::string localValue = textArg(args, 2);
  std::error_code ec;
  if (!localValue.starts_with(FILE_SCHEME) ||
      !fs::is_directory(fs::symlink_status(localValue.substr(FILE_SCHEME.size()), ec))) {
    return RET_ERR_JOB_INVLD_LCONNECTOID;
  }
  const fs::file_status cloudStatus = fs::symlink_status(cloud, ec);
  // The cloud root has to exist already. Only the job's own folder beneath it is made below.
  if (fs::is_symlink(cloudStatus) || !fs::is_directory(fs::symlink_status(m_cloudRoot, ec))) {
    return RET_ERR_JOB_INVLD_RCONNECTOID;
  }
  if (!fs::exists(cloudStatus) && !fs::create_directory(cloud, ec)) {
    return RET_ERR_JOB_DIR;
  }
  // Catches a plain file that stands under the folder's name.
  if (!fs::is_directory(fs::symlink_status(cloud, ec))) {
    return RET_ERR_JOB_INVLD_RCONNECTOID;
  }
  auto job = std::make_shared<FolderSyncJob>();
  job->local = fs::path(localValue.substr(FILE_SCHEME.size()));
  job->cloud = fs::path(cloud);
  job->patterns = internal::filterPatterns(textArg(args, 5));
  job->suffix = textArg(args, 12);
  // Set before the first notice, so `isRunning` is already true when listeners hear of the job.
  m_job = job;
  emitJobStarted();
  emitJobProgress(0, "Analysing");
  scheduleStep();
  return RET_OK;
}

int FolderSyncLibrary::stop() {
  if (!m_job) {
    return RET_ERR_JOB_NOT_RUNNING;
  }
  // Only a flag: `step` reads it between items, so a file being copied is finished first and the
  // end is announced by a later step.
  m_job->stopRequested = true;
  return RET_OK;
}

void FolderSyncLibrary::scheduleStep() {
  // Held weakly, so a waiting step does not keep a finished job alive. The comparison with `m_job`
  // makes a step left over from an earlier job do nothing.
  std::weak_ptr<FolderSyncJob> weakJob = m_job;
  m_loop.post(m_life.bind([this, weakJob] {
    const auto job = weakJob.lock();
    if (job && m_job == job) {
      step();
    }
  }));
}

void FolderSyncLibrary::finish(bool completed) {
  // Moving the job out empties `m_job`, so `isRunning` is false before any closing notice goes
  // out. The local pointer keeps the job alive until the end of this method.
  const std::shared_ptr<FolderSyncJob> job = std::move(m_job);
  try {
    // A job stopped before its analysis has learnt nothing, and the old state stays.
    if (job->analysed) {
      internal::saveState(job->local, job->state);
    }
  } catch (const std::exception& e) {
    emitJobError(RET_ERR_JOB_DIR, "Failed to save the sync state", e.what());
    return;
  }
  // Needed when nothing had to be done: the percentage then still stands at 50. After a last item
  // it is 100 already, and no second notice is sent.
  if (completed && job->lastPercent < 100) {
    emitJobProgress(100, "Complete");
  }
  emitJobFinished();
}

// Does one piece of work and posts the next: first the whole analysis, then one item per call,
// then `finish`. The posted callback holds the job, so `job` stays valid even after `m_job` is
// cleared.
void FolderSyncLibrary::step() {
  FolderSyncJob& job = *m_job;
  if (!job.analysed) {
    try {
      internal::analyse(job);
    } catch (const std::exception& e) {
      // A failed analysis ends the job here with an error notice and saves nothing, so the state
      // of the last job stays.
      m_job.reset();
      emitJobError(RET_ERR_JOB_DIR, "Failed to analyse the folders", e.what());
      return;
    }
    job.analysed = true;
    emitJobProgress(49, "Analysed");
    std::vector<std::string> cloudChanges;
    for (const auto& item : job.items) {
      // These are the items that stem from a change in the cloud, a conflict included. Uploads,
      // cloud deletions and `Same` are left out.
      if (item.work == internal::Work::Download || item.work == internal::Work::DeleteLocal ||
          item.work == internal::Work::Conflict) {
        cloudChanges.push_back(item.path);
      }
    }
    if (!cloudChanges.empty()) {
      emitChangedFiles(cloudChanges);
    }
    emitJobProgress(50, "Transferring");
    job.lastPercent = 50;
    scheduleStep();
    return;
  }
  if (job.stopRequested || job.next >= job.items.size()) {
    finish(!job.stopRequested);
    return;
  }
  runItem(job, job.next);
  ++job.next;
  const double percent =
      50.0 + 50.0 * static_cast<double>(job.next) / static_cast<double>(job.items.size());
  // A conflict adds two items, which can lower the quotient. With 3 of 4 items done the job is at
  // 87.5; if the fourth is a conflict, 4 of 6 gives 83.3, and the maximum keeps 87.5.
  job.lastPercent = std::max(job.lastPercent, percent);
  emitJobProgress(job.lastPercent, "Transferring");
  scheduleStep();
}

// Runs one item between its started and finished notices. An exception becomes an error code in
// the finished notice, and the job goes on with the next item.
void FolderSyncLibrary::runItem(FolderSyncJob& job, std::size_t index) {
  using internal::Work;
  // A copy, not a reference: the conflict case inserts into `job.items`, which may move its
  // storage.
  const internal::Item item = job.items[index];
  const bool toCloud =
      item.work == Work::Upload || item.work == Work::DeleteCloud || item.work == Work::Same;
  const std::uint32_t side = toCloud ? internal::SIDE_REMOTE : internal::SIDE_LOCAL;
  emitItemStarted(item.path, item.action, side);
  std::string finishedPath = item.path;
  int errorCode = RET_OK;
  std::string errorMessage;
  try {
    const fs::path localFile = job.local / item.path.substr(1);
    const fs::path cloudFile = job.cloud / item.path.substr(1);
    switch (item.work) {
      case Work::Upload:
        internal::copyWhole(job.local, job.cloud, item.path);
        break;
      case Work::Download:
        internal::copyWhole(job.cloud, job.local, item.path);
        break;
      case Work::DeleteLocal:
        internal::deleteFile(job.local, item.path);
        break;
      case Work::DeleteCloud:
        internal::deleteFile(job.cloud, item.path);
        break;
      case Work::Conflict: {
        // The local version keeps its bytes under the copy name. Next, as items of their own,
        // the cloud's version comes down under the original name and the copy goes up.
        finishedPath = internal::freeCopyPath(job, item.path);
        const fs::path copy = internal::placeInside(job.local, finishedPath, false);
        fs::rename(internal::placeInside(job.local, item.path, false), copy);
        // The empty record marks the copy as not yet synced. If the job stops before the upload,
        // loading drops the record and the next job uploads the copy as a new local file.
        job.state[finishedPath] = internal::Record{};
        // Right behind the current item, so that `step`, which adds one to `next` afterwards, runs
        // the two follow-ups before the rest.
        const auto after = job.items.begin() + static_cast<std::ptrdiff_t>(index) + 1;
        job.items.insert(
            after, {internal::Item{Work::Download, item.path, internal::ACTION_COPYNEW},
                    internal::Item{Work::Upload, finishedPath, internal::ACTION_COPYNEW}});
        break;
      }
      case Work::Same:
        break;
    }
    // Both sides are read from the disk again, as the work has just changed one of them. After a
    // conflict the local side is empty and the cloud side is set, so even if the job stops here
    // the next one downloads the cloud's version.
    internal::Record& updated = job.state[item.path];
    updated.local = internal::signatureOf(localFile);
    updated.cloud = internal::signatureOf(cloudFile);
    if (!updated.local && !updated.cloud) {
      job.state.erase(item.path);
    }
    if (item.work == Work::Upload || item.work == Work::Download) {
      const auto sig = toCloud ? updated.cloud : updated.local;
      const double bytes = sig ? static_cast<double>(sig->size) : 0.0;
      // Sent once after the copy, with the file's full size as both values.
      emitItemProgress(item.path, bytes, bytes);
    }
  } catch (const std::exception& e) {
    // A failed copy or deletion skips the record update above, so the next job finds the same
    // difference and plans it again.
    errorCode = RET_ERR_UNKNOWN;
    errorMessage = e.what();
  }
  // For a conflict this names the copy, while the started notice named the original file.
  emitItemFinished(finishedPath, item.action, side, errorCode, errorMessage);
}

}  // namespace dw::standins
