#pragma once

// The self-contained application folder the running program lives in, if it
// lives in one: DIR/bin/dorv and DIR/bin/dorv-cmd with the marker file
// DIR/dorv-app-folder (the folder's manifest, folder_manifest.hpp).
// Installed any other way (a system package, files under /usr) the program
// has none and never replaces itself.

#include <filesystem>
#include <optional>
#include <string_view>

namespace dorv::update {

inline constexpr std::string_view app_folder_marker = "dorv-app-folder";

// The folder two levels above `executable` when it holds the marker.
[[nodiscard]] std::optional<std::filesystem::path> app_folder_of(
    const std::filesystem::path& executable);

// The running program's own file (/proc/self/exe), resolved.
[[nodiscard]] std::optional<std::filesystem::path> running_executable();

// app_folder_of(running_executable()).
[[nodiscard]] std::optional<std::filesystem::path> running_app_folder();

}  // namespace dorv::update
