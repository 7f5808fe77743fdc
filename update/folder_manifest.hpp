#pragma once

// The application folder's marker file, dorv-app-folder, is its manifest:
// what release the folder holds and every file and folder that release put
// there. The updater replaces only folders that hold nothing else, and
// removes only what a manifest lists.
//
//   app.dorv.desktop          the application identifier
//   version 0.4.1
//   platform linux-x86_64
//   folder bin
//   file bin/dorv
//   file bin/dorv-cmd
//
// Paths are relative to the folder, one per line; the marker itself and the
// folders above a listed path are always part of the release. A marker of an
// earlier release holds the identifier alone: that release installed
// bin/dorv and bin/dorv-cmd, and those are what it lists.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace dorv::update {

struct FolderManifest {
  std::string identifier;
  std::string version;   // empty in an earlier release's marker
  std::string platform;  // empty in an earlier release's marker
  std::set<std::string, std::less<>> files;
  std::set<std::string, std::less<>> folders;

  // Whether `relative` is the marker, a listed file or folder, or a folder
  // above one.
  [[nodiscard]] bool lists(std::string_view relative) const;
};

// The largest marker read.
inline constexpr std::size_t folder_manifest_size_limit = std::size_t{1} << 20;

[[nodiscard]] Result<FolderManifest> parse_folder_manifest(std::string_view text);

// Reads FOLDER/dorv-app-folder: a plain file, never through a link.
[[nodiscard]] Result<FolderManifest> read_folder_manifest(const std::filesystem::path& folder);

// Fails, naming the first one, when `folder` holds an entry the manifest
// does not list (links are entries, never followed).
[[nodiscard]] Result<void> holds_only_listed(const std::filesystem::path& folder,
                                             const FolderManifest& manifest);

// Removes what the manifest lists, files first and then folders deepest
// first, and then `folder` itself. Anything else stays, and the folders
// holding it: the failure names what could not be removed.
[[nodiscard]] Result<void> remove_listed(const std::filesystem::path& folder,
                                         const FolderManifest& manifest);

}  // namespace dorv::update
