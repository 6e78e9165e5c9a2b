/*
 * Pins down the numeric codes of sync failures and of the native library, and the rules that work
 * on them. One test feeds message texts to gsMessageToCode, one runs every SyncEngineError code
 * through the stopping and failing checks, and one compares each constant with a literal number.
 * All three loop over a hand-written table and use SCOPED_TRACE to name the failing row. The tests
 * share no state, so they can run in any order or alone.
 */
#include "dwkit/sync/sync_engine_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "dwkit/sync/sync_extension.h"

namespace dw::sync {
namespace {

using E = SyncEngineError;

// Covers both what matches and which match wins. gsMessageToCode walks its patterns in order and
// returns at the first phrase found anywhere in the text, so a message holding two phrases shows
// their order. In "cannot connect: code 401" the phrase "code 401" is seventh in the list and
// "cannot connect" thirteenth, so the result is 105 and not 111, although "cannot connect" stands
// first in the text.
TEST(SyncEngineError, MessageToCode) {
  // One message and the code it must give. The text is optional so that a missing message and an
  // empty one are separate rows; both must end in UNKNOWN_ERROR.
  struct Case {
    std::optional<std::string> text;
    int code;
  };
  // Three rows hold two phrases each and so guard the order: the "cannot connect: code 401" row
  // and the two "cannot open file" rows that end in "file not found" and "No space left on
  // device". In those last two, "cannot open file" comes later in the pattern list, so 106 and 304
  // win over 209. The last group has 35 rows, one for each pattern, but a row with a single phrase
  // passes wherever its pattern stands. A new pattern that overlaps an old one therefore needs a
  // row with both phrases. DWE_INTERNAL_ERROR and DWE_ASYNC_ERROR are absent because no pattern
  // yields them.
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
    // A missing text stays nullopt instead of turning into an empty view, so both halves of the
    // function's first check are exercised. The view borrows the string held in cases, which
    // outlives the call.
    if (c.text) {
      text = *c.text;
    }
    // EXPECT and not ASSERT, so one wrong row does not hide the results of the rows after it.
    EXPECT_EQ(E::gsMessageToCode(text), c.code);
  }
}

// Checks both predicates against every code, so a code wrongly added to a condition fails just as
// one wrongly removed does. For 104 the stopping set counts 1 and the failing set 0, so
// errorRequiresStopping must be true and errorRequiresFailing false; for 304 it is the other way
// round, and for 106 both must be false.
TEST(SyncEngineError, StoppingAndFailingCodes) {
  // Kept by hand: a new constant in SyncEngineError has to be added here, and the count below
  // raised with it. Nothing detects a constant that is left out of this list.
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
  // The set drops duplicates, so two constants sharing a value, or one entry listed twice in place
  // of another, would leave 36 and fail. ASSERT ends the test here, before the loop runs on a list
  // that is not complete and distinct.
  ASSERT_EQ(std::set<int>(std::begin(all), std::end(all)).size(), 37u);
  // Written as numbers and not as constants, so the test also fails if one of these codes changes
  // its value. These are the missing and the invalid access token.
  const std::set<int> stopping = {104, 105};
  // No connection to the host, exceeded quota and full disk. The two sets have no code in common:
  // a code either stops the engine, fails the job or does neither.
  const std::set<int> failing = {111, 215, 304};
  for (int code : all) {
    SCOPED_TRACE(code);
    // count() on a set is 0 or 1, so the comparison gives the expected bool, and a wrong true is
    // caught as well as a wrong false.
    EXPECT_EQ(E::errorRequiresStopping(code), stopping.count(code) == 1);
    EXPECT_EQ(E::errorRequiresFailing(code), failing.count(code) == 1);
  }
}

// The values callers and the library rely on, written out as numbers: a constant whose value
// moved would still pass every test that compares against the constant itself.
TEST(SyncCodes, EveryCodeHasItsFixedValue) {
  // The name serves only the failure trace. Both numbers are 64 bits wide so that the int
  // constants and the SyncExtension values fit the same row type.
  struct Case {
    const char* name;
    std::int64_t value;
    std::int64_t fixed;
  };
  // Numbers repeat between groups: EVENT_ERROR, ACTION_UNKNOWN, SIDE_LOCAL, LOG_FATAL and RET_OK
  // are all 0, so there is no check for distinct values here as there is for the SyncEngineError
  // codes alone. Within each SyncExtension prefix the values run on from 0 without a gap, for
  // example RET_ from 0 to 21, so a constant inserted in the middle of a group that numbers itself
  // would shift the later ones and fail their rows. The explicit casts work for integer and enum
  // types alike.
  const Case cases[] = {
      {"UNKNOWN_ERROR", SyncEngineError::UNKNOWN_ERROR, 1},
      {"USER_CANCELLED_ERROR", SyncEngineError::USER_CANCELLED_ERROR, 2},
      {"DWE_INTERNAL_ERROR", SyncEngineError::DWE_INTERNAL_ERROR, 10},
      {"DWE_ASYNC_ERROR", SyncEngineError::DWE_ASYNC_ERROR, 11},
      {"DW_UNEXPECTED_ID", SyncEngineError::DW_UNEXPECTED_ID, 100},
      {"DW_ROOT_DIRECTORY_IS_NOT_ROOT", SyncEngineError::DW_ROOT_DIRECTORY_IS_NOT_ROOT, 101},
      {"DW_EMPTY_USER_ID", SyncEngineError::DW_EMPTY_USER_ID, 102},
      {"DW_BAD_AUTH_RESPONSE", SyncEngineError::DW_BAD_AUTH_RESPONSE, 103},
      {"DW_MISSING_ACCESS_TOKEN", SyncEngineError::DW_MISSING_ACCESS_TOKEN, 104},
      {"DW_INVALID_ACCESS_TOKEN", SyncEngineError::DW_INVALID_ACCESS_TOKEN, 105},
      {"DW_FILE_NOT_FOUND", SyncEngineError::DW_FILE_NOT_FOUND, 106},
      {"DW_UNEXPECTED_DELETE", SyncEngineError::DW_UNEXPECTED_DELETE, 107},
      {"DW_DIRECTORY_NOT_EMPTY", SyncEngineError::DW_DIRECTORY_NOT_EMPTY, 108},
      {"DW_CANNOT_DELETE_EXISTING_FILE_WHILE_UPLOADING", SyncEngineError::DW_CANNOT_DELETE_EXISTING_FILE_WHILE_UPLOADING, 109},
      {"DW_LIST_DIR_ID_NOT_FOUND", SyncEngineError::DW_LIST_DIR_ID_NOT_FOUND, 110},
      {"DW_CANNOT_CONNECT_TO_HOST", SyncEngineError::DW_CANNOT_CONNECT_TO_HOST, 111},
      {"UFS_INVALID_FS_URL", SyncEngineError::UFS_INVALID_FS_URL, 200},
      {"UFS_CANNOT_DETERMINE_FREE_SPACE", SyncEngineError::UFS_CANNOT_DETERMINE_FREE_SPACE, 201},
      {"UFS_CANNOT_LSTAT_FILE", SyncEngineError::UFS_CANNOT_LSTAT_FILE, 202},
      {"UFS_CANNOT_STAT_LINK", SyncEngineError::UFS_CANNOT_STAT_LINK, 203},
      {"UFS_CANNOT_SET_FILE_MOD_TIME", SyncEngineError::UFS_CANNOT_SET_FILE_MOD_TIME, 204},
      {"UFS_CANNOT_SET_FOLDER_MOD_TIME", SyncEngineError::UFS_CANNOT_SET_FOLDER_MOD_TIME, 205},
      {"UFS_CANNOT_READ_LINK", SyncEngineError::UFS_CANNOT_READ_LINK, 206},
      {"UFS_LINK_TO_NON_FILE", SyncEngineError::UFS_LINK_TO_NON_FILE, 207},
      {"UFS_CANNOT_CREATE_LINK", SyncEngineError::UFS_CANNOT_CREATE_LINK, 208},
      {"UFS_CANNOT_OPEN_FILE", SyncEngineError::UFS_CANNOT_OPEN_FILE, 209},
      {"UFS_CANNOT_CLOSE_FILE", SyncEngineError::UFS_CANNOT_CLOSE_FILE, 210},
      {"UFS_CANNOT_READ_FILE", SyncEngineError::UFS_CANNOT_READ_FILE, 211},
      {"UFS_CANNOT_WRITE_FILE", SyncEngineError::UFS_CANNOT_WRITE_FILE, 212},
      {"UFS_CANNOT_OPEN_FOLDER", SyncEngineError::UFS_CANNOT_OPEN_FOLDER, 213},
      {"UFS_CANNOT_READ_FOLDER", SyncEngineError::UFS_CANNOT_READ_FOLDER, 214},
      {"UFS_EXCEEDED_QUOTA", SyncEngineError::UFS_EXCEEDED_QUOTA, 215},
      {"FS_FILE_NOT_FOUND", SyncEngineError::FS_FILE_NOT_FOUND, 300},
      {"FS_FOLDER_NOT_FOUND", SyncEngineError::FS_FOLDER_NOT_FOUND, 301},
      {"FS_CANNOT_DELETE_FILE", SyncEngineError::FS_CANNOT_DELETE_FILE, 302},
      {"FS_CANNOT_RENAME_FILE", SyncEngineError::FS_CANNOT_RENAME_FILE, 303},
      {"FS_DISK_FULL", SyncEngineError::FS_DISK_FULL, 304},
      {"EVENT_ERROR", static_cast<std::int64_t>(SyncExtension::EVENT_ERROR), 0},
      {"EVENT_JOB_STARTED", static_cast<std::int64_t>(SyncExtension::EVENT_JOB_STARTED), 1},
      {"EVENT_JOB_PROGRESS", static_cast<std::int64_t>(SyncExtension::EVENT_JOB_PROGRESS), 2},
      {"EVENT_JOB_FINISHED", static_cast<std::int64_t>(SyncExtension::EVENT_JOB_FINISHED), 3},
      {"EVENT_ITEM_STARTED", static_cast<std::int64_t>(SyncExtension::EVENT_ITEM_STARTED), 4},
      {"EVENT_ITEM_PROGRESS", static_cast<std::int64_t>(SyncExtension::EVENT_ITEM_PROGRESS), 5},
      {"EVENT_ITEM_FINISHED", static_cast<std::int64_t>(SyncExtension::EVENT_ITEM_FINISHED), 6},
      {"EVENT_LIST_CHANGED_FILES", static_cast<std::int64_t>(SyncExtension::EVENT_LIST_CHANGED_FILES), 7},
      {"ACTION_UNKNOWN", static_cast<std::int64_t>(SyncExtension::ACTION_UNKNOWN), 0},
      {"ACTION_COPYNEW", static_cast<std::int64_t>(SyncExtension::ACTION_COPYNEW), 1},
      {"ACTION_OVERWRITE", static_cast<std::int64_t>(SyncExtension::ACTION_OVERWRITE), 2},
      {"ACTION_DELETE", static_cast<std::int64_t>(SyncExtension::ACTION_DELETE), 3},
      {"ACTION_CONFLICT_RENAME", static_cast<std::int64_t>(SyncExtension::ACTION_CONFLICT_RENAME), 4},
      {"ACTION_MOVE", static_cast<std::int64_t>(SyncExtension::ACTION_MOVE), 5},
      {"SIDE_LOCAL", static_cast<std::int64_t>(SyncExtension::SIDE_LOCAL), 0},
      {"SIDE_REMOTE", static_cast<std::int64_t>(SyncExtension::SIDE_REMOTE), 1},
      {"LOG_FATAL", static_cast<std::int64_t>(SyncExtension::LOG_FATAL), 0},
      {"LOG_ERROR", static_cast<std::int64_t>(SyncExtension::LOG_ERROR), 1},
      {"LOG_WARN", static_cast<std::int64_t>(SyncExtension::LOG_WARN), 2},
      {"LOG_INFO", static_cast<std::int64_t>(SyncExtension::LOG_INFO), 3},
      {"LOG_DEBUG", static_cast<std::int64_t>(SyncExtension::LOG_DEBUG), 4},
      {"LOG_VERBOSE", static_cast<std::int64_t>(SyncExtension::LOG_VERBOSE), 5},
      {"RET_OK", static_cast<std::int64_t>(SyncExtension::RET_OK), 0},
      {"RET_ERR_UNKNOWN", static_cast<std::int64_t>(SyncExtension::RET_ERR_UNKNOWN), 1},
      {"RET_ERR_INITLOG", static_cast<std::int64_t>(SyncExtension::RET_ERR_INITLOG), 2},
      {"RET_ERR_INITTMP", static_cast<std::int64_t>(SyncExtension::RET_ERR_INITTMP), 3},
      {"RET_ERR_INITPROFILE", static_cast<std::int64_t>(SyncExtension::RET_ERR_INITPROFILE), 4},
      {"RET_ERR_INITLIB", static_cast<std::int64_t>(SyncExtension::RET_ERR_INITLIB), 5},
      {"RET_ERR_INITOSINFO", static_cast<std::int64_t>(SyncExtension::RET_ERR_INITOSINFO), 6},
      {"RET_ERR_PRXY_INVLDHOST", static_cast<std::int64_t>(SyncExtension::RET_ERR_PRXY_INVLDHOST), 7},
      {"RET_ERR_PRXY_INVLDPORT", static_cast<std::int64_t>(SyncExtension::RET_ERR_PRXY_INVLDPORT), 8},
      {"RET_ERR_PRXY_REQUSERID", static_cast<std::int64_t>(SyncExtension::RET_ERR_PRXY_REQUSERID), 9},
      {"RET_ERR_PRXY_REQPASSWD", static_cast<std::int64_t>(SyncExtension::RET_ERR_PRXY_REQPASSWD), 10},
      {"RET_ERR_JOB_DIR", static_cast<std::int64_t>(SyncExtension::RET_ERR_JOB_DIR), 11},
      {"RET_ERR_JOB_INVLD_LCONNECTOID", static_cast<std::int64_t>(SyncExtension::RET_ERR_JOB_INVLD_LCONNECTOID), 12},
      {"RET_ERR_JOB_INVLD_RCONNECTOID", static_cast<std::int64_t>(SyncExtension::RET_ERR_JOB_INVLD_RCONNECTOID), 13},
      {"RET_ERR_JOB_NOT_RUNNING", static_cast<std::int64_t>(SyncExtension::RET_ERR_JOB_NOT_RUNNING), 14},
      {"RET_ERR_JOB_UNABLETOSTOP", static_cast<std::int64_t>(SyncExtension::RET_ERR_JOB_UNABLETOSTOP), 15},
      {"RET_ERR_CB_INVALID", static_cast<std::int64_t>(SyncExtension::RET_ERR_CB_INVALID), 16},
      {"RET_JOB_STOPPED_OK", static_cast<std::int64_t>(SyncExtension::RET_JOB_STOPPED_OK), 17},
      {"RET_STATUS_ANALYZE", static_cast<std::int64_t>(SyncExtension::RET_STATUS_ANALYZE), 18},
      {"RET_STATUS_SYNC", static_cast<std::int64_t>(SyncExtension::RET_STATUS_SYNC), 19},
      {"RET_STATUS_COMPLETE", static_cast<std::int64_t>(SyncExtension::RET_STATUS_COMPLETE), 20},
      {"RET_ERR_JOB_RUNNING", static_cast<std::int64_t>(SyncExtension::RET_ERR_JOB_RUNNING), 21},
  };
  for (const Case& c : cases) {
    // Without the name a failure would show only c.value, c.fixed and two numbers, and a number
    // such as 1 occurs in several groups.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value, c.fixed);
  }
}

}  // namespace
}  // namespace dw::sync
