#pragma once

// Putting a new application folder in place of the installed one.
//
// The installed folder is replaced only when it holds nothing but what its
// marker lists. The archive is unpacked into a fresh folder beside it (so on
// the same filesystem), checked (release_check.hpp), given the installed
// folder's mode, and swapped with it in one atomic step (renameat2 with
// RENAME_EXCHANGE). At every moment the place holds the old folder or the new
// one, whole: it is never empty, as it would be between two plain renames.
// Of the old folder, now beside, what its marker lists is then removed; what
// cannot be is written to the log and swept at the next start.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "update/release_check.hpp"

namespace dorv::update {

inline constexpr std::string_view move_failed = "Failed to move the new app into place";

struct InstallFailure {
  std::string text;
  // The folder beside the installed one could not be made for lack of
  // permission: a privileged install may succeed where this one failed.
  bool lacks_permission = false;
};

// The atomic swap of two paths; replaceable in tests to simulate a
// filesystem that cannot exchange.
using ExchangeFolders =
    std::function<int(const std::filesystem::path&, const std::filesystem::path&)>;

// renameat2(RENAME_EXCHANGE); 0 or an errno value.
int exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b);

// Unpacks `archive` beside `place`, checks it against `expected` and swaps
// it in. On any failure before the swap nothing remains beside `place` and
// `place` is untouched.
[[nodiscard]] std::expected<void, InstallFailure> install_archive(
    std::string_view archive, const std::filesystem::path& place, const ExpectedRelease& expected,
    const ExchangeFolders& exchange = exchange_folders);

}  // namespace dorv::update
