// Runs the dw-sync-demo program on a temporary sync root and a seeded cloud folder: the real
// loop, the real engine and the folder-backed library, end to end.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

TEST(DwSyncDemo, BothSidesEndInSyncThroughTheFollowUpJobAndTheTokenStaysHidden) {
  dw::rt::testing::TempDir dir;
  const fs::path root = fs::path(dir.path()) / "root";
  const fs::path local = root / "files";
  const fs::path cloud = fs::path(dir.path()) / "cloud" / "localhost";
  writeFile(cloud / "a.txt", "cloud a");           // only in the cloud
  writeFile(local / "sub" / "b.psd", "local b");   // only here
  writeFile(cloud / "same.txt", "alike");          // the same on both sides
  writeFile(local / "same.txt", "alike");
  writeFile(cloud / "p.psd", "cloud edit");        // edited on both sides
  writeFile(local / "p.psd", "local edit");
  const std::string token = "tok-s3cr3t-42";

  const Outcome outcome =
      runCommand("DW_SYNC_ACCESS_TOKEN=" + token + " '" DW_SYNC_DEMO_TOOL "' --root '" +
                 root.string() + "' --cloud-root '" + cloud.parent_path().string() +
                 "' --once --debug --timeout 20");

  EXPECT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_EQ(outcome.output.find(token), std::string::npos) << outcome.output;
  // The conflict asks for a follow-up job, which runs to its end before the demo stops.
  const std::string& out = outcome.output;
  const std::size_t conflict = out.find("type=syncFileConflictCompleted");
  const std::size_t firstEnd = out.find("[SyncEngineEvent type=syncCompleted]", conflict);
  const std::size_t secondEnd = out.find("[SyncEngineEvent type=syncCompleted]", firstEnd + 1);
  ASSERT_NE(conflict, std::string::npos) << out;
  ASSERT_NE(secondEnd, std::string::npos) << out;
  EXPECT_EQ(out.find("syncAborted"), std::string::npos) << out;
  EXPECT_LT(secondEnd, out.find("[SyncEngineEvent type=engineStopped]"));

  // Both trees hold the same files, the local edit kept as the conflict copy on both sides.
  std::string copy;
  for (const auto& entry : fs::directory_iterator(local)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("p (Conflicted copy from ")) {
      copy = name;
    }
  }
  ASSERT_FALSE(copy.empty()) << out;
  for (const fs::path& side : {local, cloud}) {
    SCOPED_TRACE(side.string());
    EXPECT_EQ(dw::rt::testing::contentOf(dw::rt::File((side / "a.txt").string())), "cloud a");
    EXPECT_EQ(dw::rt::testing::contentOf(dw::rt::File((side / "sub" / "b.psd").string())),
              "local b");
    EXPECT_EQ(dw::rt::testing::contentOf(dw::rt::File((side / "p.psd").string())),
              "cloud edit");
    EXPECT_EQ(dw::rt::testing::contentOf(dw::rt::File((side / copy).string())), "local edit");
  }
  // Every file's final status, as the demo prints it.
  for (const std::string& path :
       std::vector<std::string>{"/a.txt", "/sub/b.psd", "/same.txt", "/p.psd", "/" + copy}) {
    EXPECT_NE(out.find("  " + path + "  synchronized\n"), std::string::npos) << path << "\n"
                                                                              << out;
  }
  const std::size_t result = out.find("local tree:");
  ASSERT_NE(result, std::string::npos) << out;
  EXPECT_EQ(out.find("unsynchronized", result), std::string::npos) << out.substr(result);
  EXPECT_NE(out.find("in sync: every file synchronized on both sides"), std::string::npos);
}

TEST(DwSyncDemo, ItemsThatFailEveryJobEndTheRunAtOnceAsNotInSync) {
  dw::rt::testing::TempDir dir;
  const fs::path root = fs::path(dir.path()) / "root";
  const fs::path cloud = fs::path(dir.path()) / "cloud" / "localhost";
  // A file here where the cloud has a folder of the same name: neither side can take the other's.
  writeFile(root / "files" / "x", "a file");
  writeFile(cloud / "x" / "y", "in a folder");

  const Outcome outcome =
      runCommand("DW_SYNC_ACCESS_TOKEN=t '" DW_SYNC_DEMO_TOOL "' --root '" + root.string() +
                 "' --cloud-root '" + cloud.parent_path().string() + "' --once --timeout 20");

  const std::string& out = outcome.output;
  EXPECT_EQ(outcome.status, 1) << out;
  EXPECT_NE(out.find("item(s) failed in the last job"), std::string::npos) << out;
  EXPECT_EQ(out.find("no job ended"), std::string::npos) << out;
  EXPECT_NE(out.find("NOT in sync"), std::string::npos) << out;
  // The first job and at most the follow-up it had already begun, not a job after a job.
  std::size_t jobs = 0;
  for (std::size_t at = out.find("type=syncStarted"); at != std::string::npos;
       at = out.find("type=syncStarted", at + 1)) {
    ++jobs;
  }
  EXPECT_LE(jobs, 2u) << out;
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
