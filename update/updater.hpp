#pragma once

// The update channel: asks the release host for a newer signed release,
// holds it, and on request downloads, verifies and installs it in place of
// the application folder. Running outside an application folder (a system
// package) it never offers an update: the package manager updates Dorv.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

#include "base/json.hpp"
#include "update/manifest.hpp"

namespace dorv::update {

struct UpdaterSettings {
  // Manifest addresses, tried in order; each must be https.
  std::vector<std::string> endpoints;
  // The base64 text of the minisign public-key file updates are signed with;
  // empty in a build that receives no updates.
  std::string pubkey;
  // Trusted in place of the system's certificate store when set.
  std::optional<std::filesystem::path> ca_file;
  std::string current_version;
  // The folder that an update replaces; none outside an application folder.
  std::optional<std::filesystem::path> app_folder;
  // Runs a program as the administrator when the folder's parent is not
  // writable by the user.
  std::filesystem::path privileged_runner = "/usr/bin/pkexec";
  // A download that receives nothing for this long fails.
  std::chrono::seconds stall_limit{60};
};

// The check's and the download's failure in a build without an update key.
inline constexpr std::string_view no_updates_in_this_build = "this build receives no updates";

// This build's settings: the compiled-in endpoint, key and trust, and the
// application folder of the running program.
[[nodiscard]] UpdaterSettings updater_settings_of_this_build();

// "dorv-updater/{version}"
[[nodiscard]] std::string updater_user_agent();

// The largest update archive accepted.
inline constexpr std::uint64_t archive_size_limit = std::uint64_t{256} << 20;
// A release manifest is a few hundred bytes; a body past this is not one.
inline constexpr std::size_t manifest_size_limit = std::size_t{1} << 20;

// One download progress message, as the page receives it:
// {"event":"Started","data":{"contentLength":…}}, {"event":"Progress",
// "data":{"chunkLength":…}}, {"event":"Finished"}.
using ProgressSink = std::function<void(const Json& message)>;

class Updater {
 public:
  // Fails when the settings cannot be used (an endpoint that is not https,
  // a key that is neither empty nor a minisign public key).
  [[nodiscard]] static Result<std::unique_ptr<Updater>> create(UpdaterSettings settings);
  ~Updater();

  // The update metadata ({rid, currentVersion, version, date, body,
  // rawJson}) when a newer release is available, null when none is.
  asio::awaitable<Result<Json>> check(asio::any_io_executor executor);

  // Downloads, verifies and installs the held update with handle `rid`.
  asio::awaitable<Result<void>> download_and_install(asio::any_io_executor executor,
                                                     std::int64_t rid, ProgressSink progress);

  // The program a restart starts: the application folder's bin/dorv, or the
  // program that is running now.
  [[nodiscard]] std::filesystem::path restart_program() const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  explicit Updater(UpdaterSettings settings);

  struct Held {
    std::int64_t rid;
    ReleaseManifest manifest;
    PlatformEntry entry;
  };

  UpdaterSettings settings_;
  std::optional<std::filesystem::path> running_program_;
  std::mutex mutex_;
  std::optional<Held> held_;
  std::int64_t next_rid_ = 1;
  std::atomic<bool> installing_{false};
  // Unpacking and the swap block: they run here, not on the shared runtime.
  asio::thread_pool& blocking_pool();
  std::once_flag blocking_started_;
  std::unique_ptr<asio::thread_pool> blocking_;
};

// The endpoint with its placeholders ({{current_version}}, {{target}},
// {{arch}}, {{bundle_type}}, also percent-encoded) filled in.
[[nodiscard]] std::string fill_endpoint(std::string_view endpoint,
                                        std::string_view current_version);

// The administrator's half of a privileged install, run by dorv-cmd under
// pkexec: reads the archive file (a plain file, not through a link, at most
// the archive limit), checks it against `signature` and `version` with this
// build's key and against this build's own version, and swaps it in for
// `place`, which must be the folder this program itself runs from.
[[nodiscard]] Result<void> install_as_administrator(const UpdaterSettings& settings,
                                                    const std::filesystem::path& place,
                                                    const std::filesystem::path& archive_file,
                                                    std::string_view signature,
                                                    std::string_view version);

// Runs `runner` (pkexec) on `place`/bin/dorv-cmd's internal install action,
// once the folder is known to hold only what root put there.
[[nodiscard]] Result<void> install_with_privileges(const std::filesystem::path& runner,
                                                   const std::filesystem::path& place,
                                                   std::string_view archive,
                                                   std::string_view signature,
                                                   std::string_view version);

// The internal action's name in dorv-cmd.
inline constexpr std::string_view administrator_install_action = "updater.install_as_administrator";

}  // namespace dorv::update
