// Stand-ins for the interface framework's switches (`KilnFramework`) and for its runtime driver
// (`KilnDriverEZO`), which takes the app over at the end of start-up. Both report every
// operation to the stand-in observer (see standin_observer.h) before it takes effect.
#pragma once

#include <string>

namespace dw::rt {
class Stage;
}

namespace dw::standins {

class KilnFramework {
 public:
  // Whether the framework forces a screen update after each input event; true until set.
  static bool updateAfterEvent() { return s_updateAfterEvent; }
  // Reports "KilnFramework.setUpdateAfterEvent" with the value as flag, then stores it.
  static void setUpdateAfterEvent(bool value);

 private:
  static bool s_updateAfterEvent;
};

class KilnDriverEZO {
 public:
  // Hands the app to the framework: the framework drives `stage` and reads its resource files
  // below `resourceRoot` (a relative path with its trailing slash). Reports "KilnDriverEZO.start"
  // with both. The stand-in keeps neither.
  static void start(rt::Stage& stage, const std::string& resourceRoot);
};

}  // namespace dw::standins
