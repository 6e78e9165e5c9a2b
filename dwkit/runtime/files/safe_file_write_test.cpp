/*
 * Exercises safe writes on a temporary directory, reading the target back and counting entries: a
 * count of one means only the target is left. Scoped fault objects make a write fail partway or
 * its folder flush fail.
 */
#include "dwkit/runtime/files/safe_file_write.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/files/file_stream.h"
#include "dwkit/runtime/testing/safe_write_fault.h"
#include "dwkit/runtime/testing/temp_dir.h"

namespace dw::rt {
namespace {

using testing::contentOf;

TEST(WriteFileSafely, ReplacesTheWholeContent) {
  testing::TempDir tmp;
  File file(tmp.path() + "/config");
  writeFileSafely(file, "{\"userId\":\"u1\"}");
  EXPECT_EQ(contentOf(file), "{\"userId\":\"u1\"}");
  // Shorter than the first content, so leftover bytes of the old text would show.
  writeFileSafely(file, "{}");
  EXPECT_EQ(contentOf(file), "{}");
  EXPECT_EQ(File(tmp.path()).getDirectoryListing()->size(), 1u) << "no temporary file left";
  EXPECT_THROW(writeFileSafely(File(tmp.path() + "/no/such/dir/config"), "x"), IoError);
}

TEST(WriteFileSafely, AFailureMidwayLeavesTheOldContent) {
  testing::TempDir tmp;
  File file(tmp.path() + "/config");
  writeFileSafely(file, "old content");
  const std::string big(200 * 1024, 'n');  // several chunks
  // Fault points within the 204800-byte write: at the start, a few bytes in, and halfway.
  for (std::size_t failAfter : {std::size_t{0}, std::size_t{3}, std::size_t{100 * 1024}}) {
    SCOPED_TRACE(failAfter);
    testing::SafeWriteFault diskFull(failAfter);
    EXPECT_THROW(writeFileSafely(file, big), IoError);
    EXPECT_EQ(contentOf(file), "old content");
    EXPECT_EQ(File(tmp.path()).getDirectoryListing()->size(), 1u) << "temporary file removed";
  }
  // Each fault ended with its loop round, so the same write now succeeds.
  writeFileSafely(file, big);
  EXPECT_EQ(file.size(), big.size());
}

TEST(WriteFileSafely, AFailedFolderFlushIsReportedAsAFailure) {
  testing::TempDir tmp;
  File file(tmp.path() + "/config");
  writeFileSafely(file, "old");
  {
    testing::DirectorySyncFault failingDisk(EIO);
    // A try block instead of EXPECT_THROW, because the message must also carry the system's reason
    // for EIO.
    try {
      writeFileSafely(file, "new");
      ADD_FAILURE() << "reported as success";
    } catch (const IoError& e) {
      EXPECT_NE(std::string(e.what()).find(std::strerror(EIO)), std::string::npos) << e.what();
    }
  }
  // Unlike a failure midway, this one comes after the rename, so the old content is gone.
  EXPECT_EQ(contentOf(file), "new") << "renamed before the flush";
  EXPECT_EQ(File(tmp.path()).getDirectoryListing()->size(), 1u) << "no temporary file left";
}

}  // namespace
}  // namespace dw::rt
