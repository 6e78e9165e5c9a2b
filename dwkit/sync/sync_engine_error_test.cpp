#include "dwkit/sync/sync_engine_error.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace dw::sync {
namespace {

using E = SyncEngineError;

TEST(SyncEngineError, MessageToCode) {
  struct Case {
    std::optional<std::string> text;
    int code;
  };
  const Case cases[] = {
      // Missing, empty and unknown texts.
      {std::nullopt, E::UNKNOWN_ERROR},
      {"", E::UNKNOWN_ERROR},
      {"something else went wrong", E::UNKNOWN_ERROR},
      // Case is ignored, and the earlier pattern wins.
      {"HTTP error CODE 401 Unauthorized", E::DW_INVALID_ACCESS_TOKEN},
      {"cannot connect: code 401", E::DW_INVALID_ACCESS_TOKEN},
      {"cannot open file /a/b: file not found", E::DW_FILE_NOT_FOUND},
      {"cannot delete old file when uploading /a",
       E::DW_CANNOT_DELETE_EXISTING_FILE_WHILE_UPLOADING},
      {"cannot delete file /a/b.psd", E::FS_CANNOT_DELETE_FILE},
      {"cannot open file /a: No space left on device", E::FS_DISK_FULL},
      // Phrases that need their trailing blank.
      {"root directory is not root", E::UNKNOWN_ERROR},
      {"root directory is not root /x", E::DW_ROOT_DIRECTORY_IS_NOT_ROOT},
      {"unexpected delete status", E::UNKNOWN_ERROR},
      {"unexpected delete status 500", E::DW_UNEXPECTED_DELETE},
      // The folder phrase has no "set" in it.
      {"cannot set mod time of folder /a", E::UNKNOWN_ERROR},
      {"cannot mod time of folder /a", E::UFS_CANNOT_SET_FOLDER_MOD_TIME},
      // One hit per phrase, in matching order.
      {"job stopped by user", E::USER_CANCELLED_ERROR},
      {"Unexpected ID 42", E::DW_UNEXPECTED_ID},
      {"root directory is not root ", E::DW_ROOT_DIRECTORY_IS_NOT_ROOT},
      {"empty userid", E::DW_EMPTY_USER_ID},
      {"Couldn't parse auth response", E::DW_BAD_AUTH_RESPONSE},
      {"access_token not present in auth response", E::DW_MISSING_ACCESS_TOKEN},
      {"failed with code 401", E::DW_INVALID_ACCESS_TOKEN},
      {"file not found", E::DW_FILE_NOT_FOUND},
      {"unexpected delete status 404", E::DW_UNEXPECTED_DELETE},
      {"directory not empty", E::DW_DIRECTORY_NOT_EMPTY},
      {"cannot delete old file when uploading", E::DW_CANNOT_DELETE_EXISTING_FILE_WHILE_UPLOADING},
      {"listdir id not found", E::DW_LIST_DIR_ID_NOT_FOUND},
      {"cannot connect to host", E::DW_CANNOT_CONNECT_TO_HOST},
      {"error copying file: cannot download file: written less than requested for file /a",
       E::FS_DISK_FULL},
      {"write: no space left on device", E::FS_DISK_FULL},
      {"not unix file system url", E::UFS_INVALID_FS_URL},
      {"cannot get free space", E::UFS_CANNOT_DETERMINE_FREE_SPACE},
      {"cannot lstat file /a", E::UFS_CANNOT_LSTAT_FILE},
      {"cannot stat link /a", E::UFS_CANNOT_STAT_LINK},
      {"cannot set mod time of file /a", E::UFS_CANNOT_SET_FILE_MOD_TIME},
      {"cannot mod time of folder /a", E::UFS_CANNOT_SET_FOLDER_MOD_TIME},
      {"cannot read link /a", E::UFS_CANNOT_READ_LINK},
      {"link to non-file /a", E::UFS_LINK_TO_NON_FILE},
      {"cannot create link /a", E::UFS_CANNOT_CREATE_LINK},
      {"cannot open file /a", E::UFS_CANNOT_OPEN_FILE},
      {"cannot close file /a", E::UFS_CANNOT_CLOSE_FILE},
      {"error reading file /a", E::UFS_CANNOT_READ_FILE},
      {"cannot write local file /a", E::UFS_CANNOT_WRITE_FILE},
      {"cannot open folder /a", E::UFS_CANNOT_OPEN_FOLDER},
      {"cannot read folder /a", E::UFS_CANNOT_READ_FOLDER},
      {"you have EXCEEDED QUOTA", E::UFS_EXCEEDED_QUOTA},
      {"The system cannot find the file specified.", E::FS_FILE_NOT_FOUND},
      {"The system cannot find the folder specified.", E::FS_FOLDER_NOT_FOUND},
      {"cannot delete file /a", E::FS_CANNOT_DELETE_FILE},
      {"cannot rename temp file to destination file", E::FS_CANNOT_RENAME_FILE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("<missing>"));
    std::optional<std::string_view> text;
    if (c.text) {
      text = *c.text;
    }
    EXPECT_EQ(E::gsMessageToCode(text), c.code);
  }
}

TEST(SyncEngineError, StoppingAndFailingCodes) {
  const int all[] = {E::UNKNOWN_ERROR,
                     E::USER_CANCELLED_ERROR,
                     E::DWE_INTERNAL_ERROR,
                     E::DWE_ASYNC_ERROR,
                     E::DW_UNEXPECTED_ID,
                     E::DW_ROOT_DIRECTORY_IS_NOT_ROOT,
                     E::DW_EMPTY_USER_ID,
                     E::DW_BAD_AUTH_RESPONSE,
                     E::DW_MISSING_ACCESS_TOKEN,
                     E::DW_INVALID_ACCESS_TOKEN,
                     E::DW_FILE_NOT_FOUND,
                     E::DW_UNEXPECTED_DELETE,
                     E::DW_DIRECTORY_NOT_EMPTY,
                     E::DW_CANNOT_DELETE_EXISTING_FILE_WHILE_UPLOADING,
                     E::DW_LIST_DIR_ID_NOT_FOUND,
                     E::DW_CANNOT_CONNECT_TO_HOST,
                     E::UFS_INVALID_FS_URL,
                     E::UFS_CANNOT_DETERMINE_FREE_SPACE,
                     E::UFS_CANNOT_LSTAT_FILE,
                     E::UFS_CANNOT_STAT_LINK,
                     E::UFS_CANNOT_SET_FILE_MOD_TIME,
                     E::UFS_CANNOT_SET_FOLDER_MOD_TIME,
                     E::UFS_CANNOT_READ_LINK,
                     E::UFS_LINK_TO_NON_FILE,
                     E::UFS_CANNOT_CREATE_LINK,
                     E::UFS_CANNOT_OPEN_FILE,
                     E::UFS_CANNOT_CLOSE_FILE,
                     E::UFS_CANNOT_READ_FILE,
                     E::UFS_CANNOT_WRITE_FILE,
                     E::UFS_CANNOT_OPEN_FOLDER,
                     E::UFS_CANNOT_READ_FOLDER,
                     E::UFS_EXCEEDED_QUOTA,
                     E::FS_FILE_NOT_FOUND,
                     E::FS_FOLDER_NOT_FOUND,
                     E::FS_CANNOT_DELETE_FILE,
                     E::FS_CANNOT_RENAME_FILE,
                     E::FS_DISK_FULL};
  ASSERT_EQ(std::set<int>(std::begin(all), std::end(all)).size(), 37u);
  const std::set<int> stopping = {104, 105};
  const std::set<int> failing = {111, 215, 304};
  for (int code : all) {
    SCOPED_TRACE(code);
    EXPECT_EQ(E::errorRequiresStopping(code), stopping.count(code) == 1);
    EXPECT_EQ(E::errorRequiresFailing(code), failing.count(code) == 1);
  }
}

}  // namespace
}  // namespace dw::sync
