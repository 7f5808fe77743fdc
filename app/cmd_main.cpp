// dorv-cmd: runs one command through the application's command table, with the
// same settings and runtime as the application, and prints its answer.
//
//   dorv-cmd NAME [JSON-ARGS | -]
//
// With "-" the JSON arguments are read from standard input, so that a token
// never shows in the process list or the shell's history.
//
// The commands are those the command table lists for dorv-cmd, among them
// `updater.check` (the update metadata or null) and `updater.update` (checks,
// then downloads, verifies and installs a held update in this process; the
// metadata or null).
//
// Success: the answer's JSON on standard output, exit 0. Failure: the failure
// text on standard error, exit 1. Usage error: exit 2.

#include <cstdio>
#include <exception>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "app/bridge.hpp"
#include "app/print_answer.hpp"
#include "app/process_guard.hpp"
#include "app/update_settings.hpp"
#include "store/vault.hpp"
#include "update/updater.hpp"

namespace {

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

int usage(const char* problem) {
  std::cerr << "usage: dorv-cmd NAME [JSON-ARGS | -]";
  if (problem != nullptr) std::cerr << " (" << problem << ")";
  std::cerr << "\n";
  return exit_usage;
}

// The administrator's half of a privileged update, run through pkexec by the
// application: PLACE ARCHIVE-FILE SIGNATURE VERSION, each its own argument.
int install_as_administrator(char** argv) {
  auto installed = dorv::update::install_as_administrator(dorv::app::updater_settings(), argv[2],
                                                          argv[3], argv[4], argv[5]);
  if (!installed) {
    std::cerr << installed.error() << "\n";
    return exit_failure;
  }
  return 0;
}

int run_command(int argc, char** argv) {
  dorv::app::guard_process_secrets();
  if (argc == 6 && std::string_view(argv[1]) == dorv::update::administrator_install_action) {
    return install_as_administrator(argv);
  }
  if (argc < 2 || argc > 3) return usage(nullptr);
  const std::string_view name = argv[1];
  if (name.empty()) return usage("the command name is empty");

  dorv::Json args = dorv::Json::object();
  if (argc == 3) {
    const std::string_view given = argv[2];
    std::string from_input;
    if (given == "-") {
      from_input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }
    auto parsed = dorv::parse_json(given == "-" ? std::string_view(from_input) : given);
    if (!parsed || !parsed->is_object()) return usage("JSON-ARGS must be a JSON object");
    args = std::move(*parsed);
  }

  // One command at a time, and none of them holds a worker while it waits
  // (blocking work has its own threads): one worker is enough, and a
  // second only costs its start and a hand-over between threads at every
  // network event (about half a millisecond of a chart read).
  dorv::Runtime runtime{1};
  dorv::QueueLoop loop;
  std::unique_ptr<dorv::store::TokenVault> vault = dorv::store::make_token_vault();
  dorv::app::App app{runtime, loop, *vault};
  auto updater = dorv::update::Updater::create(dorv::app::updater_settings());
  if (updater) app.updater = updater->get();
  const auto table = dorv::app::application_commands();
  // Without an update channel its commands fail with the reason it could
  // not be set up.
  if (!updater && name.starts_with("updater.") &&
      table.resolve(dorv::app::Caller::dorv_cmd, name)) {
    std::cerr << updater.error() << "\n";
    return exit_failure;
  }

  std::optional<dorv::app::Answer> answer;
  table.dispatch(app, name, args, [&](dorv::app::Answer a) { answer = std::move(a); });
  loop.run_until([&] { return answer.has_value(); });
  // The task that answered may still be ending on a worker: it is done with
  // before the vault and the loop go away.
  runtime.stop();

  if (!answer) {
    std::cerr << "the command ended without an answer\n";
    return exit_failure;
  }
  if (*answer) {
    dorv::app::print_answer(std::move((*answer)->text));
    return 0;
  }
  std::cerr << answer->error() << "\n";
  return exit_failure;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run_command(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
  } catch (...) {
    std::cerr << "the command failed with an unknown error\n";
  }
  return exit_failure;
}
