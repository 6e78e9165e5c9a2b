/*
 * Runs SyncRoot against real files in a temporary directory and compares the bytes on disk, the
 * state in memory and the logged errors with what each case expects. A test lays out fixture files
 * with `put`, calls `initialize`, which sets the root and runs the file steps, and then reads back
 * raw bytes so that length prefixes stay visible. Several tests start a second SyncRoot on the
 * same directory to show that the files alone carry the state. Failure tests also check whether
 * the underlying cause reached the error log, which the fixture collects in a vector.
 */
#include "dwkit/sync/internal/sync_root.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/files/file_stream.h"
#include "dwkit/runtime/text/json.h"
#include "dwkit/runtime/files/safe_file_write.h"
#include "dwkit/runtime/testing/safe_write_fault.h"
#include "dwkit/runtime/testing/temp_dir.h"

namespace dw::sync::internal {
namespace {

using rt::File;

// The explicit length of 5 (two prefix bytes and three characters) is needed because the first
// byte is zero and would end a C string at once. The literal is split because "\x03" followed
// directly by "2" would be read as one longer hex escape.
const std::string VERSION_2_0(
    "\x00\x03"
    "2.0",
    5);

// Builds the prefix independently of the code under test: "1.0" becomes 00 03 and then the text.
// The two count bytes only hold sizes up to 65535.
std::string lengthPrefixed(const std::string& text) {
  std::string bytes;
  bytes.push_back(static_cast<char>(text.size() >> 8));
  bytes.push_back(static_cast<char>(text.size() & 0xFF));
  return bytes + text;
}

// A temporary root with helpers to lay out fixture files and read back what was written.
class SyncRootTest : public ::testing::Test {
 public:
  SyncRootTest()
      : m_rootPath(m_dir.path() + "/root"),
        m_root([this](const std::exception_ptr& e) { m_logged.push_back(rt::stackTraceText(e)); }) {
  }

  // An empty name yields the root itself with a trailing slash, and a name starting with "../"
  // reaches beside the root.
  std::shared_ptr<File> file(const std::string& relative) const {
    return std::make_shared<File>(m_rootPath + "/" + relative);
  }
  void put(const std::string& relative, const std::string& bytes) const {
    // Lets a test lay out files before `initialize` has made the root.
    File(m_rootPath).createDirectory();
    rt::writeFileSafely(*file(relative), bytes);
  }
  std::string bytesOf(const std::string& relative) const {
    rt::FileStream stream;
    stream.open(*file(relative), rt::FileMode::READ);
    return stream.readBytes(stream.bytesAvailable());
  }
  void initialize() {
    // The path is read here, not at construction, so a test may change m_rootPath first.
    m_root.setRoot(std::make_shared<File>(m_rootPath));
    m_root.initializeFiles();
  }

  // The order of these members matters: m_rootPath is built from m_dir, and m_root logs into
  // m_logged, so m_root comes last and is destroyed first.
  rt::testing::TempDir m_dir;
  std::string m_rootPath;
  std::vector<std::string> m_logged;
  SyncRoot m_root;
};

TEST_F(SyncRootTest, InitializeLaysOutAnEmptyRoot) {
  // None of the three levels exists, so the root's missing parents have to be made too.
  m_rootPath += "/not/yet/there";
  initialize();
  EXPECT_EQ(bytesOf("config"), "{}");
  EXPECT_EQ(bytesOf("version"), VERSION_2_0);
  EXPECT_TRUE(file("tmp")->isDirectory());
  EXPECT_TRUE(file("files")->isDirectory());
  // "_gsdata_" is only a resolved location; `initializeFiles` doesn't create it, so "files" stays
  // empty.
  EXPECT_EQ(file("files")->getDirectoryListing()->size(), 0u);
  EXPECT_EQ(m_root.internalVersion(), "2.0");
  EXPECT_EQ(m_root.gsDataDirectory()->nativePath(), m_rootPath + "/files/_gsdata_");
  EXPECT_TRUE(m_logged.empty());
}

TEST_F(SyncRootTest, InitializeRemovesWhatAnInterruptedSafeWriteLeft) {
  put("config", "{}");
  const std::vector<std::string> leftovers = {".dwtmp-0123456789abcdef", ".config.tmp-12345",
                                              ".version.tmp-9", ".cacert.pem.tmp-42"};
  // Each name misses the pattern: a suffix that isn't the safe write's, a letter among the digits,
  // no ".tmp-" part, and no leading dot with one of the engine's own file names.
  const std::vector<std::string> kept = {".dwtmp-notours", ".config.tmp-x1", ".config.old",
                                         "notes.tmp-1"};
  for (const std::string& name : leftovers) {
    put(name, "partial");
  }
  for (const std::string& name : kept) {
    put(name, "someone's");
  }
  initialize();
  for (const std::string& name : leftovers) {
    EXPECT_FALSE(file(name)->exists()) << name;
  }
  for (const std::string& name : kept) {
    EXPECT_TRUE(file(name)->exists()) << name;
  }
  EXPECT_EQ(bytesOf("config"), "{}");
}

TEST_F(SyncRootTest, RootIsMadeCanonical) {
  File(m_dir.path() + "/real").createDirectory();
  ASSERT_EQ(::symlink((m_dir.path() + "/real").c_str(), m_rootPath.c_str()), 0);
  initialize();
  EXPECT_EQ(m_root.rootSyncDirectory()->nativePath(), m_dir.path() + "/real");
  // The canonical root replaces the link through `setRoot`, which drops cached locations, so the
  // config path resolves under the target.
  EXPECT_EQ(m_root.configFile()->nativePath(), m_dir.path() + "/real/config");
}

TEST_F(SyncRootTest, UpgradesFromVersion10) {
  const std::string json = R"({"userId":"u1","fileStatus":{"/a":"unsynchronized_upload"},"x":[1]})";
  put("version", lengthPrefixed("1.0"));
  put("config", lengthPrefixed(json));
  initialize();
  // The rewrite drops the two prefix bytes but keeps key order and content. "fileStatus" passes
  // through unchanged because nothing has taken the status store out of the object.
  EXPECT_EQ(bytesOf("config"), json);
  EXPECT_EQ(bytesOf("version"), VERSION_2_0);

  // A second start reads the current form.
  SyncRoot again;
  again.setRoot(file(""));
  again.initializeFiles();
  EXPECT_EQ(rt::toJson(*again.config()), json);
}

TEST_F(SyncRootTest, ReadsCurrentFormWhereTheVersionSaysOtherwise) {
  // No version file; an unknown version text; and an upgrade cut short after the configuration
  // was rewritten but before the version file was.
  const std::string json = R"({"userId":"u1"})";
  // The empty entry stands for no version file. With "1.0" the config is first read as
  // length-prefixed: its opening bytes 7B 22 announce 31522 bytes, the 15-byte file is too short,
  // and the whole-file form is tried next.
  const std::vector<std::string> versions = {"", "3.7", "1.0"};
  for (const std::string& version : versions) {
    SCOPED_TRACE(version);
    if (File(m_rootPath).exists()) {
      File(m_rootPath).deleteDirectory(true);
    }
    if (!version.empty()) {
      put("version", lengthPrefixed(version));
    }
    put("config", json);
    SyncRoot root;
    root.setRoot(file(""));
    root.initializeFiles();
    EXPECT_EQ(rt::toJson(*root.config()), json);
    EXPECT_EQ(bytesOf("config"), json);
    EXPECT_EQ(bytesOf("version"), VERSION_2_0);
  }
}

TEST_F(SyncRootTest, UnknownKeysSurviveARewrite) {
  put("version", VERSION_2_0);
  put("config", R"({"z":{"deep":[true,null]},"userId":"u1"})");
  initialize();
  // The new key goes last, and the whole-numbered double is written without a fraction.
  m_root.config()->set(SyncRoot::SYNC_PROPERTY_LAST_SUCCESSFUL_SYNC, 1700000000000.0);
  m_root.writeConfig();
  EXPECT_EQ(bytesOf("config"),
            R"({"z":{"deep":[true,null]},"userId":"u1","lastSuccessfulSync":1700000000000})");
}

TEST_F(SyncRootTest, FailuresCarryTheirMessages) {
  struct Case {
    const char* name;
    std::function<void(const SyncRootTest&)> layout;
    const char* kind;
    const char* message;
    // True where the error passes through `fail`, which logs the cause first; false for the checks
    // that throw directly.
    bool logged;
  };
  const Case cases[] = {
      {"root is a file",
       [](const SyncRootTest& t) { rt::writeFileSafely(File(t.m_rootPath), "x"); },
       "InvalidArgumentError", "The rootSyncDirectory is not a directory.", false},
      {"tmp is a file", [](const SyncRootTest& t) { t.put("tmp", "x"); }, "IoError",
       "The rootSyncDirectory does not contain an expected temporary directory.", false},
      {"files is a file", [](const SyncRootTest& t) { t.put("files", "x"); }, "IoError",
       "The rootSyncDirectory does not contain an expected files directory.", false},
      {"empty version", [](const SyncRootTest& t) { t.put("version", ""); }, "IoError",
       "SyncEngine failed to read version.", true},
      {"version is a directory",
       [](const SyncRootTest& t) { t.file("version/inner")->createDirectory(); }, "IoError",
       "SyncEngine failed to read version.", true},
      {"config not JSON", [](const SyncRootTest& t) { t.put("config", "{userId:1}"); }, "IoError",
       "SyncEngine config is invalid.", true},
      {"config not an object", [](const SyncRootTest& t) { t.put("config", "[1,2]"); }, "IoError",
       "SyncEngine config is invalid.", true},
      {"config with invalid UTF-8",
       [](const SyncRootTest& t) { t.put("config", "{\"a\":\"\xff\"}"); }, "IoError",
       "SyncEngine config is invalid.", true},
      {"config is a directory",
       [](const SyncRootTest& t) { t.file("config/inner")->createDirectory(); }, "IoError",
       "SyncEngine failed to read config.", true},
      {"1.0 config too short",
       [](const SyncRootTest& t) {
         t.put("version", lengthPrefixed("1.0"));
         // The prefix announces nine bytes but two follow. The retry as plain JSON fails as well,
         // and the message of the first failure is the one reported.
         t.put("config", std::string("\x00\x09{}", 4));
       },
       "IoError", "SyncEngine failed to read config.", true},
      {"1.0 config not JSON",
       [](const SyncRootTest& t) {
         t.put("version", lengthPrefixed("1.0"));
         t.put("config", lengthPrefixed("nope"));
       },
       "IoError", "SyncEngine config is invalid.", true},
  };
  // All cases share m_root, and `setRoot` forgets only locations, not the internal version. A case
  // without a version file placed after the "1.0" cases would therefore start with "1.0" still in
  // memory.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have left either a directory or a plain file at this path.
    const File root(m_rootPath);
    if (root.isDirectory()) {
      root.deleteDirectory(true);
    } else if (root.exists()) {
      root.deleteFile();
    }
    c.layout(*this);
    m_logged.clear();
    try {
      initialize();
      ADD_FAILURE() << "no error";
    } catch (const rt::Error& e) {
      EXPECT_STREQ(e.name(), c.kind);
      EXPECT_EQ(e.message(), c.message);
    }
    EXPECT_EQ(m_logged.empty(), !c.logged);
  }
}

TEST_F(SyncRootTest, MissingFilesAndRoot) {
  // The inner catch checks the text and rethrows, so the outer macro still sees the type and fails
  // if nothing was thrown.
  EXPECT_THROW(
      {
        try {
          m_root.rootSyncDirectory();
        } catch (const rt::InvalidOperationError& e) {
          EXPECT_STREQ(e.what(), "SyncEngine is not initialized.");
          throw;
        }
      },
      rt::InvalidOperationError);
  File(m_rootPath).createDirectory();
  m_root.setRoot(file(""));
  try {
    // Called directly, because `initializeFiles` reads a file only after finding that it exists.
    m_root.readVersion();
    ADD_FAILURE();
  } catch (const rt::IoError& e) {
    EXPECT_STREQ(e.what(), "SyncEngine version does not exist.");
  }
  try {
    m_root.readConfig();
    ADD_FAILURE();
  } catch (const rt::IoError& e) {
    EXPECT_STREQ(e.what(), "SyncEngine config does not exist.");
  }
  m_root.clear();
  EXPECT_FALSE(m_root.hasRoot());
  EXPECT_EQ(m_root.config(), nullptr);
  EXPECT_FALSE(m_root.internalVersion());
}

TEST_F(SyncRootTest, WriteFailingMidwayKeepsThePreviousFiles) {
  initialize();
  m_root.config()->set("userId", "someone with a long name");
  {
    // The fault covers both writes in this block and ends with it.
    rt::testing::SafeWriteFault diskFull(4);
    try {
      m_root.writeConfig();
      ADD_FAILURE();
    } catch (const rt::IoError& e) {
      EXPECT_STREQ(e.what(), "SyncEngine failed to write config.");
    }
    m_root.setInternalVersion("2.0.1");
    try {
      m_root.writeVersion();
      ADD_FAILURE();
    } catch (const rt::IoError& e) {
      EXPECT_STREQ(e.what(), "SyncEngine failed to write internal version.");
    }
  }
  EXPECT_EQ(m_logged.size(), 2u);
  // The object in memory keeps its change; the files are whole and readable as before.
  EXPECT_NE(m_root.config()->find("userId"), nullptr);
  EXPECT_EQ(bytesOf("config"), "{}");
  EXPECT_EQ(bytesOf("version"), VERSION_2_0);
  // A fresh root sees only the disk, so the unsaved "userId" is absent.
  SyncRoot again;
  again.setRoot(file(""));
  again.initializeFiles();
  EXPECT_EQ(rt::toJson(*again.config()), "{}");
}

TEST_F(SyncRootTest, AFailedConfigWriteStaysDueUntilAWriteTakes) {
  initialize();
  m_root.config()->set("userId", "u1");
  {
    rt::testing::SafeWriteFault diskFull(0);
    EXPECT_THROW(m_root.writeConfig(), rt::IoError);
  }
  // Nothing was scheduled here: the failed write itself set the flag, which is what makes the
  // flush below write again.
  EXPECT_TRUE(m_root.configWriteDue());
  m_root.flushConfig();
  EXPECT_FALSE(m_root.configWriteDue());
  EXPECT_EQ(rt::parseJson(bytesOf("config")), rt::parseJson(R"({"userId":"u1"})"));
}

TEST_F(SyncRootTest, InitializeRemovesWhatInterruptedWritesLeft) {
  // A process killed between a safe write and its rename leaves the temporary file behind.
  put("config", "{}");
  put(".config.tmp-31415926", "{\"userId\":");
  put(".version.tmp-2718", "");
  put(".config.tmp-notes.txt", "x");
  put("config.tmp-kept", "x");
  put(".other.tmp-kept", "x");
  // The suffix isn't all digits, so the name alone already keeps this directory.
  file(".config.tmp-folder")->createDirectory();
  put("../outside", "kept");
  // The link's name matches the pattern, so it must go, while the file it points to outside the
  // root must keep its content.
  ASSERT_EQ(
      ::symlink((m_dir.path() + "/outside").c_str(), (m_rootPath + "/.config.tmp-4242").c_str()),
      0);
  initialize();
  for (const char* name :
       {".config.tmp-31415926", ".version.tmp-2718", ".config.tmp-4242"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(file(name)->exists() || file(name)->isSymbolicLink());
  }
  // Only the names the safe write gave: a name of another form may be the user's own file.
  for (const char* name :
       {"config.tmp-kept", ".other.tmp-kept", ".config.tmp-folder", ".config.tmp-notes.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(file(name)->exists());
  }
  EXPECT_EQ(bytesOf("../outside"), "kept");
  EXPECT_EQ(bytesOf("config"), "{}");
}

}  // namespace
}  // namespace dw::sync::internal
