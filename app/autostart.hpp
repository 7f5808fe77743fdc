#pragma once

// Starting Dorv when the user logs in. Outside a sandbox that is an XDG
// autostart entry, $XDG_CONFIG_HOME/autostart/<identifier>.desktop, whose
// Exec starts the `dorv` beside the running program (the application
// folder's bin/dorv, or the installed one) with --hidden: the status item
// comes up, the window stays hidden. A sandboxed Dorv cannot write the
// host's entries; it asks the desktop portal's Background interface, which
// writes one for it, and keeps the portal's last answer beside its store.
//
// The state is read afresh each time; nothing is kept in memory.

#include <filesystem>
#include <string>

#include <asio/awaitable.hpp>

#include "base/result.hpp"

namespace dorv::app {

// The option the entry starts Dorv with.
inline constexpr std::string_view hidden_start_option = "--hidden";

struct AutostartPlace {
  // The XDG autostart entry.
  std::filesystem::path entry;
  // The program the entry starts.
  std::filesystem::path program;
  // A file whose presence says the program runs in a sandbox
  // (/.flatpak-info for Flatpak).
  std::filesystem::path sandbox_marker;
  // In a sandbox: the portal's last answer ("true" or "false").
  std::filesystem::path portal_answer;
};

// The place for the running program and this user.
[[nodiscard]] Result<AutostartPlace> autostart_place();

// The entry's text for `program`.
[[nodiscard]] std::string autostart_entry_text(const std::filesystem::path& program);

// Whether Dorv starts at login: the entry is there and neither hidden nor
// disabled; in a sandbox, the portal's last answer. Never fails: what
// cannot be read counts as off.
[[nodiscard]] bool autostart_enabled(const AutostartPlace& place);

// Writes or removes the entry (or asks the portal); the new state. Blocks
// while a sandbox's portal asks the user.
[[nodiscard]] Result<bool> set_autostart(const AutostartPlace& place, bool enabled);

// set_autostart for the running program, off the runtime's threads.
[[nodiscard]] asio::awaitable<Result<bool>> set_autostart_in_background(bool enabled);

}  // namespace dorv::app
