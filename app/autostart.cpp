#include "app/autostart.hpp"

#include <unistd.h>

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "app/background_portal.hpp"
#include "dorv/settings.hpp"
#include "store/config_dir.hpp"
#include "store/store_file.hpp"
#include "update/app_folder.hpp"

namespace dorv::app {
namespace {

constexpr std::string_view program_name = "dorv";
constexpr std::string_view sandbox_marker = "/.flatpak-info";
constexpr std::string_view portal_answer_name = "start-at-login";
constexpr std::string_view portal_reason =
    "Dorv keeps its readings in the tray from the moment you log in.";

// One argument of an Exec line: quoted when it holds a character the
// desktop entry rules reserve, with the four characters that stay special
// inside quotes escaped; "%" doubled, as it starts a field code.
std::string exec_argument(std::string_view argument) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string plain;
  for (const char c : argument) {
    plain += c;
    if (c == '%') plain += '%';
  }
  if (!plain.empty() && plain.find_first_of(reserved) == std::string::npos) return plain;
  std::string quoted = "\"";
  for (const char c : plain) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

// A string value of a desktop entry: backslashes and control characters escaped.
std::string entry_value(std::string_view text) {
  std::string value;
  for (const char c : text) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  return value;
}

// The keys of the entry's [Desktop Entry] group that decide whether it runs.
bool entry_runs(const std::filesystem::path& entry) {
  std::ifstream file(entry);
  if (!file) return false;
  bool in_main_group = false;
  bool runs = true;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with('[')) {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    auto trim = [](std::string_view s) {
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
      return s;
    };
    const auto key = trim(std::string_view(line).substr(0, equals));
    const auto value = trim(std::string_view(line).substr(equals + 1));
    if (key == "Hidden" && value == "true") runs = false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") runs = false;
  }
  return runs;
}

std::string system_text(int error) { return std::generic_category().message(error); }

Result<bool> write_entry(const AutostartPlace& place) {
  std::error_code error;
  std::filesystem::create_directories(place.entry.parent_path(), error);
  if (error) {
    return fail("could not make the folder " + place.entry.parent_path().string() + ": " +
                error.message());
  }
  if (auto written = store::replace_file(place.entry, autostart_entry_text(place.program));
      !written) {
    return fail("could not write " + place.entry.string() + ": " + written.error());
  }
  return true;
}

Result<bool> remove_entry(const AutostartPlace& place) {
  if (::unlink(place.entry.c_str()) != 0 && errno != ENOENT) {
    return fail("could not remove " + place.entry.string() + ": " + system_text(errno));
  }
  return false;
}

Result<bool> ask_portal(const AutostartPlace& place, bool enabled) {
  auto granted = request_background(BackgroundRequest{
      .reason = std::string(portal_reason),
      .autostart = enabled,
      .commandline = {std::string(program_name), std::string(hidden_start_option)}});
  if (!granted) return fail(std::move(granted.error()));
  std::error_code error;
  std::filesystem::create_directories(place.portal_answer.parent_path(), error);
  // The portal has the entry now; the record only tells the sheet, so a
  // failure to write it is not the user's concern.
  (void)store::replace_file(place.portal_answer, *granted ? "true\n" : "false\n");
  return *granted;
}

}  // namespace

Result<AutostartPlace> autostart_place() {
  auto config = store::config_dir();  // $XDG_CONFIG_HOME/<identifier>
  if (!config) return fail(std::move(config.error()));
  const auto executable = update::running_executable();
  const std::filesystem::path folder =
      executable ? executable->parent_path() : std::filesystem::path("/usr/bin");
  const std::string identifier(settings::identifier);
  return AutostartPlace{
      .entry = config->parent_path() / "autostart" / (identifier + ".desktop"),
      .program = folder / program_name,
      .sandbox_marker = std::filesystem::path(sandbox_marker),
      .portal_answer = *config / portal_answer_name,
  };
}

std::string autostart_entry_text(const std::filesystem::path& program) {
  std::ostringstream text;
  text << "[Desktop Entry]\n"
       << "Type=Application\n"
       << "Version=1.4\n"
       << "Name=" << entry_value(settings::product_name) << "\n"
       << "Comment=" << entry_value(settings::description) << "\n"
       << "Exec="
       << entry_value(exec_argument(program.string()) + " " + exec_argument(hidden_start_option))
       << "\n"
       << "Icon=" << entry_value(settings::identifier) << "\n"
       << "Terminal=false\n"
       << "X-GNOME-Autostart-enabled=true\n";
  return text.str();
}

bool autostart_enabled(const AutostartPlace& place) {
  std::error_code error;
  if (std::filesystem::exists(place.sandbox_marker, error)) {
    std::ifstream answer(place.portal_answer);
    std::string word;
    return answer >> word && word == "true";
  }
  return entry_runs(place.entry);
}

Result<bool> set_autostart(const AutostartPlace& place, bool enabled) {
  std::error_code error;
  if (std::filesystem::exists(place.sandbox_marker, error)) return ask_portal(place, enabled);
  return enabled ? write_entry(place) : remove_entry(place);
}

asio::awaitable<Result<bool>> set_autostart_in_background(bool enabled) {
  // The portal may wait for the user: a thread of its own, not a runtime's.
  // Never joined, so that quitting while the portal asks does not wait for it.
  // The pool is posted to, so not const; it is leaked on purpose.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
  static auto* const waiting = new asio::thread_pool(1);
  const auto executor = co_await asio::this_coro::executor;
  co_await asio::post(waiting->get_executor(), asio::use_awaitable);
  Result<bool> outcome = fail("");
  if (auto place = autostart_place(); place) {
    outcome = set_autostart(*place, enabled);
  } else {
    outcome = fail(std::move(place.error()));
  }
  co_await asio::post(executor, asio::use_awaitable);
  co_return outcome;
}

}  // namespace dorv::app
