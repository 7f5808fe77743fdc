#pragma once

// The shell's own operations that the page may call besides the application's
// commands. Everything not listed is refused.

#include <array>
#include <string_view>

#include "base/result.hpp"

namespace dorv::app {

inline constexpr auto granted_operations = std::to_array<std::string_view>({
    // Events
    "event.listen", "event.unlisten", "event.emit", "event.emit_to",
    // Window, read-only queries
    "window.scale_factor", "window.inner_position", "window.outer_position", "window.inner_size",
    "window.outer_size", "window.is_fullscreen", "window.is_minimized", "window.is_maximized",
    "window.is_focused", "window.is_decorated", "window.is_resizable", "window.is_maximizable",
    "window.is_minimizable", "window.is_closable", "window.is_visible", "window.is_enabled",
    "window.is_always_on_top", "window.title", "window.theme", "window.current_monitor",
    "window.primary_monitor", "window.available_monitors", "window.monitor_from_point",
    "window.cursor_position", "window.get_all_windows",
    // Window, changes the page makes: appearance and the drag strip
    "window.set_theme", "window.start_dragging", "window.toggle_maximize",
    // Application
    "app.name", "app.version", "app.identifier", "app.shell_version", "app.bundle_type",
    "app.supports_multiple_windows", "app.register_listener", "app.remove_listener",
    // Webview
    "webview.get_all_webviews", "webview.position", "webview.size",
    "webview.toggle_devtools",
    // Update channel and process (ending the process is not granted)
    "updater.check", "updater.download", "updater.download_and_install", "updater.install",
    "process.restart",
});

// Succeeds for a granted operation; otherwise "Command {name} not allowed by ACL".
[[nodiscard]] Result<void> check_granted(std::string_view operation);

}  // namespace dorv::app
