// Test-only fixture for the sync-file tests: a test runtime, an engine without native
// extensions initialized on a temporary root, a count of the jobs asked for, and helpers that
// build the tree on disk and read the configuration back. Not part of the engine's interface.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/files/file_stream.h"
#include "dwkit/runtime/text/json.h"
#include "dwkit/runtime/events/property_update_event.h"
#include "dwkit/runtime/testing/temp_dir.h"
#include "dwkit/runtime/testing/test_runtime.h"
#include "dwkit/sync/testing/sync_engine_test_access.h"
#include "dwkit/sync/testing/sync_engine_testing.h"
#include "dwkit/sync/sync_engine.h"
#include "dwkit/sync/sync_file.h"

namespace dw::sync::internal {

// Writes `content` to the native file `nativePath`, making its folders.
inline void writeTreeFile(const std::string& nativePath, std::string_view content = "x") {
  rt::File file(nativePath);
  file.parent()->createDirectory();
  rt::FileStream stream;
  stream.open(file, rt::FileMode::WRITE);
  stream.writeUTFBytes(content);
  stream.close();
}

// The "fileStatus" object of the configuration file in the root `root`, as JSON text ("" when
// absent).
inline std::string storedFileStatuses(const std::string& root) {
  rt::FileStream stream;
  stream.open(rt::File(root + "/config"), rt::FileMode::READ);
  const rt::Value config = rt::parseJson(stream.readBytes(stream.bytesAvailable()));
  const rt::Value* statuses = config.find("fileStatus");
  return statuses ? rt::toJson(*statuses) : std::string();
}

class SyncFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSyncEngineForTesting();
    engine().setUseNativeExtensions(false);
    SyncEngineTestAccess::traceStubs(engine(), [this](std::string_view op) {
      if (op == "synchronize") {
        ++m_jobRequests;
      }
    });
    engine().initialize(std::make_shared<rt::File>(root()));
  }
  void TearDown() override { resetSyncEngineForTesting(); }

  static SyncEngine& engine() { return SyncEngine::instance(); }
  std::string root() const { return m_dir.path() + "/root"; }
  std::string files() const { return root() + "/files"; }

  // Writes `content` to the tree file at the sync-relative `path`, making its folders.
  void put(const std::string& path, std::string_view content = "x") const {
    writeTreeFile(files() + path, content);
  }

  // The "fileStatus" object of the configuration file on disk, as JSON text ("" when absent).
  std::string storedStatuses() const { return storedFileStatuses(root()); }
  // Deletes the configuration file, so that a test sees whether anything writes it again.
  void dropConfigFile() const { rt::File(root() + "/config").deleteFile(); }
  bool configFileExists() const { return rt::File(root() + "/config").exists(); }

  // Records "<tag>:<property>=<new value>" for each announcement of `file` in `log`.
  void watch(const SyncFilePtr& file, std::string tag) {
    auto listener = rt::makeListener([this, tag](const rt::EventPtr& e) {
      const auto& change = static_cast<const rt::PropertyUpdateEvent&>(*e);
      m_log.push_back(tag + ":" + change.property() + "=" + change.newValue().toString());
    });
    m_listeners.push_back(listener);
    file->addEventListener(rt::PropertyUpdateEvent::PROPERTY_CHANGE, listener);
  }
  std::vector<std::string> takeLog() { return std::exchange(m_log, {}); }

  rt::testing::TestRuntime m_rt;
  rt::testing::TempDir m_dir;
  int m_jobRequests = 0;
  std::vector<std::string> m_log;
  std::vector<rt::ListenerHandle> m_listeners;
};

}  // namespace dw::sync::internal
