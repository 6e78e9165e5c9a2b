// The numeric codes of sync failures, and the classification of the native sync library's
// English message texts into them. The engine puts these codes into its error events and asks
// here whether a code stops the engine or fails the running job.
//
// clang-format off
//   int code = SyncEngineError::gsMessageToCode(message);
//   if (SyncEngineError::errorRequiresStopping(code)) { ... stop the engine ... }
// clang-format on
//
// The codes and the order in which messages are matched are part of the engine's interface.
// Static members only; never instantiated.
#pragma once

#include <optional>
#include <string_view>

namespace dw::sync {

class SyncEngineError final {
 public:
  SyncEngineError() = delete;

  // General.
  static constexpr int UNKNOWN_ERROR = 1;         // no message pattern matched
  static constexpr int USER_CANCELLED_ERROR = 2;  // the job was stopped by the user

  // The engine's own (never derived from a message).
  static constexpr int DWE_INTERNAL_ERROR = 10;  // the engine failed to start or stop the library
  static constexpr int DWE_ASYNC_ERROR = 11;     // the library's asynchronous job error

  // Cloud service.
  static constexpr int DW_UNEXPECTED_ID = 100;
  static constexpr int DW_ROOT_DIRECTORY_IS_NOT_ROOT = 101;
  static constexpr int DW_EMPTY_USER_ID = 102;
  static constexpr int DW_BAD_AUTH_RESPONSE = 103;
  static constexpr int DW_MISSING_ACCESS_TOKEN = 104;
  static constexpr int DW_INVALID_ACCESS_TOKEN = 105;
  static constexpr int DW_FILE_NOT_FOUND = 106;
  static constexpr int DW_UNEXPECTED_DELETE = 107;
  static constexpr int DW_DIRECTORY_NOT_EMPTY = 108;
  static constexpr int DW_CANNOT_DELETE_EXISTING_FILE_WHILE_UPLOADING = 109;
  static constexpr int DW_LIST_DIR_ID_NOT_FOUND = 110;
  static constexpr int DW_CANNOT_CONNECT_TO_HOST = 111;

  // Local Unix file system.
  static constexpr int UFS_INVALID_FS_URL = 200;
  static constexpr int UFS_CANNOT_DETERMINE_FREE_SPACE = 201;
  static constexpr int UFS_CANNOT_LSTAT_FILE = 202;
  static constexpr int UFS_CANNOT_STAT_LINK = 203;
  static constexpr int UFS_CANNOT_SET_FILE_MOD_TIME = 204;
  static constexpr int UFS_CANNOT_SET_FOLDER_MOD_TIME = 205;
  static constexpr int UFS_CANNOT_READ_LINK = 206;
  static constexpr int UFS_LINK_TO_NON_FILE = 207;
  static constexpr int UFS_CANNOT_CREATE_LINK = 208;
  static constexpr int UFS_CANNOT_OPEN_FILE = 209;
  static constexpr int UFS_CANNOT_CLOSE_FILE = 210;
  static constexpr int UFS_CANNOT_READ_FILE = 211;
  static constexpr int UFS_CANNOT_WRITE_FILE = 212;
  static constexpr int UFS_CANNOT_OPEN_FOLDER = 213;
  static constexpr int UFS_CANNOT_READ_FOLDER = 214;
  static constexpr int UFS_EXCEEDED_QUOTA = 215;

  // File system.
  static constexpr int FS_FILE_NOT_FOUND = 300;
  static constexpr int FS_FOLDER_NOT_FOUND = 301;
  static constexpr int FS_CANNOT_DELETE_FILE = 302;
  static constexpr int FS_CANNOT_RENAME_FILE = 303;
  static constexpr int FS_DISK_FULL = 304;

  // The code of a library message: the code of the first of the library's known phrases that the
  // text contains, ignoring case (ASCII letters), or UNKNOWN_ERROR when none is found or the text
  // is missing or empty. Never fails; keeps no state between calls.
  static int gsMessageToCode(std::optional<std::string_view> text);

  // Whether `code` makes the engine stop as a whole: DW_MISSING_ACCESS_TOKEN and
  // DW_INVALID_ACCESS_TOKEN only.
  static bool errorRequiresStopping(int code);

  // Whether `code` aborts the running job with no new job at once: DW_CANNOT_CONNECT_TO_HOST,
  // UFS_EXCEEDED_QUOTA and FS_DISK_FULL only.
  static bool errorRequiresFailing(int code);
};

}  // namespace dw::sync
