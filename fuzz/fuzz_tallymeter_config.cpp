// libFuzzer target for what the analytics tracker reads from outside: every input is parsed as a
// remote-configuration document and split as a binding path. Each must end in a table, an empty
// result or the parser's refusal (InvalidArgumentError), never in a crash, unbounded recursion or
// an abort.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dwkit/measurement/internal/binding_steps.h"
#include "dwkit/measurement/tallymeter_xml.h"
#include "dwkit/runtime/platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    dw::rt::Value table = dw::measurement::Tallymeter_XML::parseDocument(text);
    if (!table.isObject())
      std::abort();
  } catch (const dw::rt::InvalidArgumentError&) {
    // Refused: not well-formed, a document type, or nested too deep.
  }
  const std::string binding = "{" + text + "}";
  if (auto steps = dw::measurement::internal::splitBinding(binding)) {
    for (const auto& step : *steps)
      (void)step.asArgument();
  }
  return 0;
}
