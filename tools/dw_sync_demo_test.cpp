// Runs the dw-sync-demo program on a temporary sync root and a seeded cloud folder: the real
// loop, the real engine and the folder-backed library, end to end.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string output;  // stdout and stderr together
};

// Runs a shell command line (its arguments are temporary paths and fixed words only).
Outcome runCommand(const std::string& command) {
  Outcome outcome;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return outcome;
  }
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    outcome.output.append(buffer, n);
  }
  const int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

void writeFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

TEST(DwSyncDemo, OneJobBringsTheCloudFolderDownAndNeverPrintsTheToken) {
  dw::rt::testing::TempDir dir;
  const fs::path root = fs::path(dir.path()) / "root";
  const fs::path cloud = fs::path(dir.path()) / "cloud";
  writeFile(cloud / "localhost" / "a.txt", "cloud a");
  writeFile(cloud / "localhost" / "sub" / "b.psd", "cloud b");
  const std::string token = "tok-s3cr3t-42";

  const Outcome outcome = runCommand(
      "DW_SYNC_ACCESS_TOKEN=" + token + " '" DW_SYNC_DEMO_TOOL "' --root '" + root.string() +
      "' --cloud-root '" + cloud.string() + "' --once --debug --timeout 20");

  EXPECT_EQ(outcome.status, 0) << outcome.output;
  for (const char* line :
       {"[SyncEngineEvent type=engineStarted]", "[SyncEngineEvent type=syncStarted]",
        "[SyncFileEvent type=syncFileCreated file=\"/sub/b.psd\"]",
        "[SyncEngineEvent type=syncCompleted]", "[SyncEngineEvent type=engineStopped]"}) {
    EXPECT_NE(outcome.output.find(line), std::string::npos) << line << "\n" << outcome.output;
  }
  EXPECT_EQ(outcome.output.find(token), std::string::npos) << outcome.output;
  EXPECT_EQ(dw::rt::testing::contentOf(dw::rt::File((root / "files" / "a.txt").string())),
            "cloud a");
  EXPECT_EQ(dw::rt::testing::contentOf(dw::rt::File((root / "files" / "sub" / "b.psd").string())),
            "cloud b");
}

TEST(DwSyncDemo, WrongUsageExitsWithStatusTwo) {
  const char* const cases[] = {"", "--root /tmp", "--root /tmp --cloud-root /tmp --timeout 0",
                               "--bogus"};
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    EXPECT_EQ(
        runCommand(std::string("DW_SYNC_ACCESS_TOKEN=t '" DW_SYNC_DEMO_TOOL "' ") + args).status,
        2);
  }
}

}  // namespace
