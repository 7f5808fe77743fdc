#pragma once

// The application handle every command handler receives: the platform parts
// of the process that hosts the command table (the window application or the
// headless runner). Handlers reach files, the keychain and the status item only
// through what is here.

#include "base/runtime.hpp"

namespace dorv::tray {
class TrayHost;
}

namespace dorv::app {

struct App {
  Runtime& runtime;
  // Where answers of background commands are delivered.
  OwnerLoop& owner;
  // The status item, on the main thread; null when the process has none
  // (the headless runner), which makes `update_tray` a silent success.
  tray::TrayHost* tray = nullptr;
};

}  // namespace dorv::app
