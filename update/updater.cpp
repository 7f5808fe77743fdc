/*
 * Finds, downloads and installs new releases. check asks the endpoints in turn and holds the first
 * newer release under a numbered handle; download_and_install takes that handle, fetches the
 * archive, verifies its signature and hands it to install_archive on a separate thread. When the
 * folder is not writable, install_with_privileges starts a helper program as administrator, whose
 * side of the work is install_as_administrator, and that verifies the archive again. A mutex
 * guards the held release, and an atomic flag admits one install at a time.
 */
#include "update/updater.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <compare>
#include <cstdlib>
#include <cstring>

#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "base/handle.hpp"
#include "dorv/settings.hpp"
#include "net/http_client.hpp"
#include "net/url.hpp"
#include "update/app_folder.hpp"
#include "update/install.hpp"
#include "update/minisign.hpp"
#include "update/release_check.hpp"
#include "update/root_owned.hpp"

namespace dorv::update {
namespace {

#if defined(__x86_64__)
constexpr std::string_view arch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view arch = "aarch64";
#else
constexpr std::string_view arch = "unknown";
#endif

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a value that contains the placeholder is not
  // replaced again without end. The placeholder itself must not be empty, as an empty text is
  // found everywhere.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string describe(const net::TransportFailure& failure) {
  return "could not reach the release host: " + failure.detail;
}

net::HttpRequest request_for(net::Url url, std::string_view accept) {
  net::HttpRequest request;
  request.url = std::move(url);
  request.headers = {"Accept: " + std::string(accept)};
  request.user_agent = updater_user_agent();
  return request;
}

Result<net::HttpClient> client_for(const asio::any_io_executor& executor,
                                   const UpdaterSettings& settings) {
  net::ClientOptions options;
  options.test_ca_file = settings.ca_file;
  return net::HttpClient::create(executor, std::move(options));
}

// A shift by 20 divides by 1048576 and rounds down, so a limit that is not a whole number of MiB
// is shown slightly too small.
std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// The archive the user's half wrote, read by the administrator's half: a
// plain file reached without a link, read no further than the limit allows
// (a device or a pipe in its place would never end).
Result<std::string> read_archive_file(const std::filesystem::path& path) {
  const auto refused = [&] { return fail("could not read the update archive " + path.string()); };
  // Without O_NONBLOCK, opening a pipe would wait for a writer before the check below could refuse
  // it.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return refused();
  const int fd = file.get();
  struct stat info {};
  // Examines the open descriptor and not the path, so the file that was checked is the file that
  // is read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return refused();
  // One byte more than the limit: a file of exactly the limit still fits, and a filled last byte
  // shows that the file is larger.
  std::string bytes(archive_size_limit + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refused();
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > archive_size_limit) {
    return fail("the update archive is larger than " + mib(archive_size_limit));
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

std::string updater_user_agent() { return "dorv-updater/" + std::string(settings::version); }

UpdaterSettings updater_settings_of_this_build() {
  UpdaterSettings settings;
  settings.endpoints = {std::string(settings::update_endpoint)};
  settings.pubkey = std::string(settings::update_pubkey);
  // With no certificate file configured, ca_file stays unset rather than holding an empty path.
  if (!settings::update_ca_file.empty()) settings.ca_file = std::string(settings::update_ca_file);
  settings.current_version = std::string(settings::version);
  // Stays unset when the program does not run from an application folder; check and
  // download_and_install both depend on that.
  settings.app_folder = running_app_folder();
  return settings;
}

// Fills in each placeholder in its plain form, "{{arch}}", and with the braces percent-encoded, as
// they appear when an address has already been encoded. The hex digits may be upper or lower case,
// also differently on the two sides. Unknown placeholders stay as they are.
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version) {
  std::string out(endpoint);
  const std::array<std::pair<std::string_view, std::string_view>, 4> values = {{
      {"current_version", current_version},
      {"target", "linux"},
      {"arch", arch},
      {"bundle_type", "app"},
  }};
  for (const auto& [name, value] : values) {
    const std::string plain = "{{" + std::string(name) + "}}";
    replace_all(out, plain, value);
    for (const auto* open : {"%7B%7B", "%7b%7b"}) {
      for (const auto* close : {"%7D%7D", "%7d%7d"}) {
        replace_all(out, std::string(open) + std::string(name) + close, value);
      }
    }
  }
  return out;
}

// The program's path is looked up here, before an install can replace the folder it was started
// from.
Updater::Updater(UpdaterSettings settings)
    : settings_(std::move(settings)), running_program_(running_executable()) {}

// Waits for an install that is still running on the pool, so the folder swap is not cut off. If no
// install was started there is no pool to join.
Updater::~Updater() {
  if (blocking_) blocking_->join();
}

asio::thread_pool& Updater::blocking_pool() {
  // Started by the first install: most runs never install, and a thread
  // that only waits is still a thread to start and join.
  std::call_once(blocking_started_, [this] { blocking_ = std::make_unique<asio::thread_pool>(1); });
  return *blocking_;
}

// Checks settings that could not work before any request is made. Endpoints are tested with their
// placeholders still in them. An empty key is let through, so that a build without updates still
// gets an Updater; check and download_and_install then refuse inside an application folder.
Result<std::unique_ptr<Updater>> Updater::create(UpdaterSettings settings) {
  for (const auto& endpoint : settings.endpoints) {
    auto url = net::parse_url(endpoint);
    if (!url || url->scheme() != "https") {
      return fail("the update endpoint " + endpoint +
                  " is refused: only https addresses are allowed");
    }
  }
  const auto key = decode_base64(settings.pubkey);
  if (!settings.pubkey.empty() && (!key || !key->starts_with("untrusted comment:"))) {
    return fail("the update public key is not the base64 text of a minisign public key");
  }
  return std::unique_ptr<Updater>(new Updater(std::move(settings)));
}

std::filesystem::path Updater::restart_program() const {
  // A path inside the folder, so after an install it leads to the new release's program. Outside
  // an application folder the program's own path is used, or /proc/self/exe when that could not be
  // found.
  if (settings_.app_folder) return *settings_.app_folder / "bin" / "dorv";
  return running_program_.value_or("/proc/self/exe");
}

// A JSON null means there is nothing to install, an object describes a newer release, and an error
// means that no endpoint gave a usable answer. A failing endpoint only leads on to the next; the
// first usable answer ends the search, also when it says there is nothing new.
asio::awaitable<Result<Json>> Updater::check(asio::any_io_executor executor) {
  // Outside an application folder the package manager keeps Dorv current.
  if (!settings_.app_folder) co_return Json(nullptr);
  if (settings_.pubkey.empty()) co_return fail(std::string(no_updates_in_this_build));
  auto client = client_for(executor, settings_);
  if (!client) co_return fail(std::move(client.error()));

  const auto current = parse_version(settings_.current_version);
  if (!current) co_return fail("the running version " + current.error());

  // This text is what the caller sees when the list of endpoints is empty. Otherwise each failure
  // overwrites the one before, and the last is reported.
  std::string last_failure = "no update endpoint is configured";
  for (const auto& endpoint : settings_.endpoints) {
    auto url = net::parse_url(fill_endpoint(endpoint, settings_.current_version));
    if (!url) {
      last_failure = "the update endpoint is not an address: " + endpoint;
      continue;
    }
    auto request = request_for(std::move(*url), "application/json");
    request.max_body_bytes = manifest_size_limit;
    auto response = co_await client->send(std::move(request));
    if (!response && response.error().kind == net::TransportFailureKind::body_unreadable) {
      last_failure = "the release manifest could not be read: " + response.error().detail;
      continue;
    }
    if (!response) {
      last_failure = describe(response.error());
      continue;
    }
    // Status 204 is the host's way to say there is no update. It is an answer and not a failure,
    // so later endpoints are not asked.
    if (response->status == 204) co_return Json(nullptr);
    if (response->status < 200 || response->status > 299) {
      last_failure = "the release host answered with status " + std::to_string(response->status);
      continue;
    }
    auto manifest = parse_manifest(response->body);
    if (!manifest) {
      last_failure = std::move(manifest.error());
      continue;
    }
    const PlatformEntry* entry = find_platform(*manifest, platform_keys());
    if (entry == nullptr) {
      last_failure = "the release manifest has no entry for " +
                     std::string(platform_keys().front()) + " or " +
                     std::string(platform_keys().back());
      continue;
    }
    // Equal counts as nothing new, and build metadata is ignored: running 0.4.1, an offered
    // 0.4.1+b2 gives null. An older release is not offered either.
    if (std::is_lteq(compare(manifest->version, *current))) co_return Json(nullptr);

    // Held to the end of this pass. There is no co_await below it, so the lock is not carried
    // across a suspension.
    std::lock_guard lock(mutex_);
    // Numbers are not reused, so a handle from an earlier check stops matching once held_ is
    // replaced and cannot start the wrong release.
    const std::int64_t rid = next_rid_++;
    Json metadata = Json::object();
    metadata["rid"] = rid;
    metadata["currentVersion"] = settings_.current_version;
    metadata["version"] = manifest->version.text();
    const std::optional<std::string>& date = manifest->pub_date;
    const std::optional<std::string>& notes = manifest->notes;
    metadata["date"] = date ? Json(*date) : Json(nullptr);
    metadata["body"] = notes ? Json(*notes) : Json(nullptr);
    metadata["rawJson"] = manifest->raw;
    // entry points into the manifest, so it is copied before the manifest is moved on the next
    // line.
    PlatformEntry chosen = *entry;
    held_ = Held{rid, std::move(*manifest), std::move(chosen)};
    co_return metadata;
  }
  co_return fail(std::move(last_failure));
}

asio::awaitable<Result<void>> Updater::download_and_install(asio::any_io_executor executor,
                                                            std::int64_t rid,
                                                            ProgressSink progress) {
  std::optional<Held> held;
  {
    std::lock_guard lock(mutex_);
    // Works on a copy, so a check that runs during the download may replace held_ without changing
    // the release being installed.
    if (held_ && held_->rid == rid) held = held_;
  }
  if (settings_.pubkey.empty()) co_return fail(std::string(no_updates_in_this_build));
  if (!held) co_return fail("no update is held under the handle " + std::to_string(rid));
  if (!settings_.app_folder) co_return fail("Dorv is not installed in an application folder");
  // exchange sets the flag and returns its old value in one step, so of two simultaneous calls
  // just one goes on.
  if (installing_.exchange(true)) co_return fail("an update is already being installed");
  // Clears the flag however the coroutine ends, by a co_return, an exception or its destruction.
  class Release {
   public:
    explicit Release(std::atomic<bool>& flag) : flag_(&flag) {}
    ~Release() { *flag_ = false; }
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;
    Release(Release&&) = delete;
    Release& operator=(Release&&) = delete;

   private:
    std::atomic<bool>* flag_;
  };
  // Created only after the flag was won. Any earlier, a refused second call would clear the flag
  // of the install still running.
  const Release release{installing_};

  auto client = client_for(executor, settings_);
  if (!client) co_return fail(std::move(client.error()));
  auto url = net::parse_url(held->entry.url);
  if (!url) co_return fail("the update archive's address is not an address: " + held->entry.url);

  auto request = request_for(std::move(*url), "application/octet-stream");
  // The page sent along with an error status is not needed, since the status alone is reported
  // below.
  request.skip_body_unless_success = true;
  request.max_body_bytes = archive_size_limit;
  request.stall_limit = settings_.stall_limit;
  std::uint64_t received = 0;
  bool too_large = false;
  const auto send = [&](const Json& message) {
    if (progress) progress(message);
  };
  request.watch_body = net::BodyWatcher{
      [&](std::optional<std::uint64_t> length) {
        // This callback has no result with which to stop the download. It records the excess, and
        // the first part that arrives then ends it.
        if (length && *length > archive_size_limit) too_large = true;
        send(Json{{"event", "Started"},
                  {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
      },
      [&](std::size_t part) {
        received += part;
        // Counts what really arrives, because the announced length may be absent or wrong.
        // Returning false stops the download.
        if (too_large || received > archive_size_limit) {
          too_large = true;
          return false;
        }
        send(Json{{"event", "Progress"}, {"data", {{"chunkLength", part}}}});
        return true;
      }};
  auto response = co_await client->send(std::move(request));
  // Asked before the response is looked at: whatever the client reports for a download that the
  // watcher cut short, the size is the reason to name.
  if (too_large) co_return fail("the update archive is larger than " + mib(archive_size_limit));
  if (!response && response.error().stalled) {
    co_return fail("the download of the update stalled: nothing arrived for " +
                   std::to_string(settings_.stall_limit.count()) + " seconds");
  }
  if (!response) co_return fail(describe(response.error()));
  if (response->status < 200 || response->status > 299) {
    co_return fail("Download request failed with status: " + std::to_string(response->status));
  }
  // Sent when the download is complete. The signature check and the install come after it and can
  // still fail.
  send(Json{{"event", "Finished"}});

  const std::string version = held->manifest.version.text();
  // The manifest's version goes into the check, so an archive signed for one version cannot be
  // offered under another.
  if (auto verified =
          verify_update(settings_.pubkey, held->entry.signature, response->body, version);
      !verified) {
    co_return fail(std::move(verified.error()));
  }

  auto running = parse_version(settings_.current_version);
  if (!running) co_return fail("the running version " + running.error());
  const ExpectedRelease expected{std::string(settings::identifier), held->manifest.version,
                                 *running};
  // Unpacking and the swap block: leave the shared runtime for them.
  co_await asio::post(blocking_pool().get_executor(), asio::use_awaitable);
  Result<void> outcome;
  auto installed = install_archive(response->body, *settings_.app_folder, expected);
  // Only missing permission leads to the administrator's helper; a refused or damaged archive
  // fails directly, without asking the user for rights.
  if (!installed && installed.error().lacks_permission) {
    outcome = install_with_privileges(settings_.privileged_runner, *settings_.app_folder,
                                      response->body, held->entry.signature, version);
  } else if (!installed) {
    outcome = fail(std::move(installed.error().text));
  }
  // Goes back to the caller's executor before returning, so the caller does not carry on running
  // on the single install thread.
  co_await asio::post(executor, asio::use_awaitable);
  co_return outcome;
}

// Runs in the helper process with administrator rights. The paths, signature and version come from
// the user's half, so nothing that half checked is relied on: the folder, signature and version
// are all tested again against this program's own settings.
Result<void> install_as_administrator(const UpdaterSettings& settings,
                                      const std::filesystem::path& place,
                                      const std::filesystem::path& archive_file,
                                      std::string_view signature, std::string_view version) {
  // Only the folder this very program runs from is ever replaced.
  std::error_code error;
  // equivalent compares the folders themselves and not their spelling, so another path to the same
  // folder passes. A path that cannot be examined sets error and is refused.
  if (!settings.app_folder || !std::filesystem::equivalent(*settings.app_folder, place, error) ||
      error) {
    return fail(std::string(move_failed));
  }
  // Read once into memory. The same bytes are verified and then installed, so a change to the file
  // in between has no effect.
  auto archive = read_archive_file(archive_file);
  if (!archive) return fail(std::move(archive.error()));
  if (auto verified = verify_update(settings.pubkey, signature, *archive, version); !verified) {
    return verified;
  }
  const auto release = parse_version(version);
  if (!release) return fail("the update's version " + release.error());
  // Compared with this program's own version, whatever the caller says.
  const auto running = parse_version(settings::version);
  if (!running) return fail("the running version " + running.error());
  auto installed = install_archive(*archive, *settings.app_folder,
                                   {std::string(settings::identifier), *release, *running});
  if (!installed) return fail(std::move(installed.error().text));
  return {};
}

Result<void> install_with_privileges(const std::filesystem::path& runner,
                                     const std::filesystem::path& place, std::string_view archive,
                                     std::string_view signature, std::string_view version) {
  // Whoever could change the folder could change what runs as root.
  if (auto owned = check_root_owned(place); !owned) return owned;
  // The administrator's half reads the archive from a private file of ours.
  std::string pattern = (std::filesystem::temp_directory_path() / "dorv-update-XXXXXX").string();
  // mkstemp writes the chosen name over the X's in pattern, so archive_file must not be taken from
  // it before this call.
  FileDescriptor file(::mkstemp(pattern.data()));
  if (!file) return fail(std::string(move_failed));
  const int fd = file.get();
  const std::filesystem::path archive_file = pattern;
  // Deletes the temporary archive on each way out of the function. It keeps a pointer to
  // archive_file, which is declared earlier and therefore outlives it.
  class Remove {
   public:
    explicit Remove(const std::filesystem::path& path) : path_(&path) {}
    ~Remove() {
      std::error_code ignored;
      std::filesystem::remove(*path_, ignored);
    }
    Remove(const Remove&) = delete;
    Remove& operator=(const Remove&) = delete;
    Remove(Remove&&) = delete;
    Remove& operator=(Remove&&) = delete;

   private:
    const std::filesystem::path* path_;
  };
  const Remove remove{archive_file};
  std::size_t written = 0;
  while (written < archive.size()) {
    const auto n = ::write(fd, archive.data() + written, archive.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too; otherwise a write that makes no progress would repeat for ever.
    if (n <= 0) return fail(std::string(move_failed));
    written += static_cast<std::size_t>(n);
  }
  // Readable by the administrator only through its path; not by other users.
  ::fchmod(fd, 0600);
  // Closed before the spawn, as a descriptor from mkstemp would be inherited by the new program.
  file.reset();

  // A fixed program with every path as its own argument: nothing passes
  // through a shell. The spawn call takes the arguments as writable strings.
  std::string program = runner.string();
  // Taken from inside the folder whose ownership was checked above, since this is the program that
  // gets administrator rights.
  std::string helper = (place / "bin" / "dorv-cmd").string();
  std::string action(administrator_install_action);
  std::string place_text = place.string();
  std::string archive_text = archive_file.string();
  std::string signature_text(signature);
  std::string version_text(version);
  // The helper receives the action, the folder, the archive file, the signature and the version,
  // in that order. The pointers lead into the strings above, which stay alive until the call
  // returns; the closing null ends the list.
  std::array<char*, 8> argv = {
      program.data(),      helper.data(),         action.data(),       place_text.data(),
      archive_text.data(), signature_text.data(), version_text.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns an error number instead of setting errno, and it takes the runner's path
  // as given without searching PATH.
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return fail(std::string(move_failed));
  }
  int status = 0;
  // Blocks until the helper has ended, for as long as the user takes to answer a password prompt,
  // so call it from the install thread. It also keeps the temporary archive in place until the
  // helper is done with it.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(std::string(move_failed));
  }
  // A helper ended by a signal has no exit code, so WIFEXITED is asked first. Both cases give the
  // same general error, as the helper's own message is not passed back.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(std::string(move_failed));
  return {};
}

}  // namespace dorv::update
