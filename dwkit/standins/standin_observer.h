// The watch point of the stand-ins for the editing core and the interface framework. Every
// stand-in operation reports itself to one process-wide observer before it takes effect, so a
// host (or a test) can see which calls were made, in what order and with which arguments, and
// can make any one of them fail by throwing from `onCall`: the error leaves the stand-in
// operation unchanged and nothing of that operation takes effect.
//
// clang-format off
//   struct Recorder : dw::standins::StandinObserver {
//     void onCall(const dw::standins::StandinCall& call) override { calls.push_back(call.name); }
//     std::vector<std::string> calls;
//   };
//   Recorder recorder;
//   dw::standins::setStandinObserver(&recorder);
//   ...
//   dw::standins::resetStandinsForTesting();
// clang-format on
#pragma once

#include <string>

namespace dw::rt {
class Stage;
}

namespace dw::standins {

// One stand-in operation: its name as "Class.operation" (a construction is "Class.new") and
// whichever arguments it takes.
struct StandinCall {
  std::string name{};
  const rt::Stage* stage = nullptr;  // the stage argument, when the operation takes one
  std::string text{};                // the text argument (a class id, a resource root)
  bool flag = false;                 // the truth-value argument
};

class StandinObserver {
 public:
  virtual ~StandinObserver() = default;
  // Called at the start of every stand-in operation, on the caller's thread. Throwing makes the
  // operation fail with that error.
  virtual void onCall(const StandinCall& call) = 0;
};

// Installs the process-wide observer; null removes it. Not owned: it must outlive its use.
void setStandinObserver(StandinObserver* observer);

// Restores every stand-in to its state at launch: no observer, an empty class registry,
// `updateAfterEvent` true, an empty start-up error text. For tests only.
void resetStandinsForTesting();

namespace internal {
// Reports `call` to the installed observer, if any; the observer's error propagates.
void reportCall(const StandinCall& call);
}  // namespace internal

}  // namespace dw::standins
