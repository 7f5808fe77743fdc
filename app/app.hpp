#pragma once

// The application handle every command handler receives: the platform parts
// of the process that hosts the command table (the window application or the
// headless runner). Handlers reach files, the keychain and the status item only
// through what is here.

#include "base/runtime.hpp"
#include "store/vault.hpp"

namespace dorv::tray {
class TrayHost;
}

namespace dorv::update {
class Updater;
}

namespace dorv::app {

class Shell;

struct App {
  Runtime& runtime;
  // Where answers of background commands are delivered.
  OwnerLoop& owner;
  // The keychain holding instance tokens.
  store::TokenVault& vault;
  // The window shell; null in dorv-cmd, which has no window.
  Shell* shell = nullptr;
  // The status item, on the main thread; null when the process has none
  // (the headless runner), which makes `update_tray` a silent success.
  tray::TrayHost* tray = nullptr;
  // The update channel; null when it could not be set up.
  update::Updater* updater = nullptr;
};

}  // namespace dorv::app
