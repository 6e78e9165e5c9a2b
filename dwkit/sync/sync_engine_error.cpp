#include "dwkit/sync/sync_engine_error.h"

#include <array>
#include <string>

namespace dw::sync {
namespace {

struct Pattern {
  std::string_view phrase;  // lower case; matched anywhere in the lower-cased message
  int code;
};

// The library's message phrases in matching order; the first one found decides. The order is not
// the numeric one: disk-full is tested right after the cloud-service codes. Two phrases need the
// blank they end with ("... is not root ", "... delete status ").
constexpr std::array<Pattern, 35> PATTERNS = {{
    {"stopped by user", SyncEngineError::USER_CANCELLED_ERROR},
    {"unexpected id", SyncEngineError::DW_UNEXPECTED_ID},
    {"root directory is not root ", SyncEngineError::DW_ROOT_DIRECTORY_IS_NOT_ROOT},
    {"empty userid", SyncEngineError::DW_EMPTY_USER_ID},
    {"couldn't parse auth response", SyncEngineError::DW_BAD_AUTH_RESPONSE},
    {"access_token not present in auth response", SyncEngineError::DW_MISSING_ACCESS_TOKEN},
    {"code 401", SyncEngineError::DW_INVALID_ACCESS_TOKEN},
    {"file not found", SyncEngineError::DW_FILE_NOT_FOUND},
    {"unexpected delete status ", SyncEngineError::DW_UNEXPECTED_DELETE},
    {"directory not empty", SyncEngineError::DW_DIRECTORY_NOT_EMPTY},
    {"cannot delete old file when uploading",
     SyncEngineError::DW_CANNOT_DELETE_EXISTING_FILE_WHILE_UPLOADING},
    {"listdir id not found", SyncEngineError::DW_LIST_DIR_ID_NOT_FOUND},
    {"cannot connect", SyncEngineError::DW_CANNOT_CONNECT_TO_HOST},
    {"error copying file: cannot download file: written less than requested for file",
     SyncEngineError::FS_DISK_FULL},
    {"no space left on device", SyncEngineError::FS_DISK_FULL},
    {"not unix file system url", SyncEngineError::UFS_INVALID_FS_URL},
    {"cannot get free space", SyncEngineError::UFS_CANNOT_DETERMINE_FREE_SPACE},
    {"cannot lstat file", SyncEngineError::UFS_CANNOT_LSTAT_FILE},
    {"cannot stat link", SyncEngineError::UFS_CANNOT_STAT_LINK},
    {"cannot set mod time of file", SyncEngineError::UFS_CANNOT_SET_FILE_MOD_TIME},
    {"cannot mod time of folder", SyncEngineError::UFS_CANNOT_SET_FOLDER_MOD_TIME},
    {"cannot read link", SyncEngineError::UFS_CANNOT_READ_LINK},
    {"link to non-file", SyncEngineError::UFS_LINK_TO_NON_FILE},
    {"cannot create link", SyncEngineError::UFS_CANNOT_CREATE_LINK},
    {"cannot open file", SyncEngineError::UFS_CANNOT_OPEN_FILE},
    {"cannot close file", SyncEngineError::UFS_CANNOT_CLOSE_FILE},
    {"error reading file", SyncEngineError::UFS_CANNOT_READ_FILE},
    {"cannot write local file", SyncEngineError::UFS_CANNOT_WRITE_FILE},
    {"cannot open folder", SyncEngineError::UFS_CANNOT_OPEN_FOLDER},
    {"cannot read folder", SyncEngineError::UFS_CANNOT_READ_FOLDER},
    {"exceeded quota", SyncEngineError::UFS_EXCEEDED_QUOTA},
    {"cannot find the file specified", SyncEngineError::FS_FILE_NOT_FOUND},
    {"cannot find the folder specified", SyncEngineError::FS_FOLDER_NOT_FOUND},
    {"cannot delete file", SyncEngineError::FS_CANNOT_DELETE_FILE},
    {"cannot rename temp file to destination file", SyncEngineError::FS_CANNOT_RENAME_FILE},
}};

// Folds ASCII letters only, as a case-insensitive match in the "C" locale does; every phrase is
// ASCII, so no other byte can fold into one of them.
std::string asciiLowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

}  // namespace

int SyncEngineError::gsMessageToCode(std::optional<std::string_view> text) {
  if (!text || text->empty()) {
    return UNKNOWN_ERROR;
  }
  const std::string lower = asciiLowerCase(*text);
  for (const Pattern& pattern : PATTERNS) {
    if (lower.find(pattern.phrase) != std::string::npos) {
      return pattern.code;
    }
  }
  return UNKNOWN_ERROR;
}

bool SyncEngineError::errorRequiresStopping(int code) {
  return code == DW_MISSING_ACCESS_TOKEN || code == DW_INVALID_ACCESS_TOKEN;
}

bool SyncEngineError::errorRequiresFailing(int code) {
  return code == DW_CANNOT_CONNECT_TO_HOST || code == UFS_EXCEEDED_QUOTA || code == FS_DISK_FULL;
}

}  // namespace dw::sync
