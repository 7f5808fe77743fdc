#pragma once

// Unpacking an update archive (a gzip-compressed tar whose single top-level
// folder is the application folder) into a fresh folder. The top-level folder
// is dropped, so the target becomes the new application folder.
//
// Nothing is ever written outside the target: entries with ".." or an
// absolute path, links that lead outside the folder, hard links, device
// files, FIFOs and set-user-ID or set-group-ID bits are refused, and files
// are created component by component without following any symbolic link.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace dorv::update {

struct UnpackLimits {
  std::uint64_t total_bytes = std::uint64_t{2} << 30;  // of all files together
  std::uint64_t entries = 100'000;
};

// Unpacks `archive` into the existing, empty folder `target`. On failure the
// folder may hold part of the archive: the caller removes it.
[[nodiscard]] Result<void> unpack_archive(std::string_view archive,
                                          const std::filesystem::path& target,
                                          UnpackLimits limits = {});

}  // namespace dorv::update
