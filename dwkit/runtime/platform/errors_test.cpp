#include "dwkit/runtime/platform/errors.h"

#include <gtest/gtest.h>

namespace dw::rt {
namespace {

TEST(StackTraceText, NamesTheKindAndMessage) {
  struct Case {
    std::exception_ptr error;
    std::string expected;
  };
  const Case cases[] = {
      {std::make_exception_ptr(InvalidOperationError("SyncEngine is not initialized.")),
       "InvalidOperationError: SyncEngine is not initialized."},
      {std::make_exception_ptr(InvalidArgumentError("Path is null.")),
       "InvalidArgumentError: Path is null."},
      {std::make_exception_ptr(IoError("SyncEngine failed to write config.")),
       "IoError: SyncEngine failed to write config."},
      {std::make_exception_ptr(GeneralError("no endpoint")), "GeneralError: no endpoint"},
      {std::make_exception_ptr(std::runtime_error("boom")), "Error: boom"},
      {std::make_exception_ptr(42), "Error: unknown error"},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(stackTraceText(c.error), c.expected);
  }
}

}  // namespace
}  // namespace dw::rt
