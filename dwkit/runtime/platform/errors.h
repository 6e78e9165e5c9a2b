// The error kinds that the whole system throws for synchronous misuse, and the one helper that
// turns any caught error into its stack-trace text for loggers and start-up error records.
//
// clang-format off
//   throw dw::rt::InvalidOperationError("SyncEngine is not initialized.");
//   ...
//   catch (...) { log(dw::rt::stackTraceText(std::current_exception())); }
// clang-format on
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace dw::rt {

// Base of the system's own error kinds. `name()` is the kind's class name as printed in
// stack-trace texts ("InvalidOperationError" and so on).
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
  virtual const char* name() const noexcept { return "Error"; }
  std::string message() const { return what(); }
};

// A call made in the wrong state.
class InvalidOperationError : public Error {
 public:
  using Error::Error;
  const char* name() const noexcept override { return "InvalidOperationError"; }
};

// A bad argument.
class InvalidArgumentError : public Error {
 public:
  using Error::Error;
  const char* name() const noexcept override { return "InvalidArgumentError"; }
};

// A file-system or native-bridge failure.
class IoError : public Error {
 public:
  using Error::Error;
  const char* name() const noexcept override { return "IoError"; }
};

// A request made while a required setting (such as the server endpoint) is unset.
class GeneralError : public Error {
 public:
  using Error::Error;
  const char* name() const noexcept override { return "GeneralError"; }
};

// The stack-trace text of an error: its class name, ": ", its message. The runtime offers no
// call stack, so nothing follows. Our own kinds print their `name()`; other standard exceptions
// print "Error"; anything that is not a std::exception prints "Error: unknown error". A null
// pointer gives the empty text.
std::string stackTraceText(const std::exception_ptr& error);
std::string stackTraceText(const std::exception& error);

}  // namespace dw::rt
