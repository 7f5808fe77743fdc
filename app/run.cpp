/*
 * Builds the services and the command table, creates the shell over them, runs the start-up steps
 * and stays in GTK's main loop until it ends. An error or exception on the way becomes a message
 * on standard error and the failure status.
 */
#include "app/run.hpp"

#include <exception>
#include <iostream>

#include <gtk/gtk.h>

#include "app/glib_owner_loop.hpp"
#include "dorv/settings.hpp"
#include "store/vault_libsecret.hpp"

namespace dorv::app {
namespace {

Result<void> run_shell(const RunOptions& options) {
  const std::string identifier(settings::identifier);
  g_set_prgname(identifier.c_str());
  g_set_application_name(std::string(settings::product_name).c_str());
  // No command-line options: GTK gets no arguments to read.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = gdk_get_display_arg_name();
    return fail("cannot open display: " + std::string(display != nullptr ? display : ""));
  }

  // Locals are destroyed in reverse order, so the shell goes before the commands, the app, the
  // vault, the owner loop and the runtime.
  Runtime runtime;
  GlibOwnerLoop owner;
  store::SecretServiceVault vault;
  App app{runtime, owner, vault};
  const CommandTable commands = application_commands();

  auto shell = create_gtk_shell(app, commands, options.shell);
  if (!shell) return fail(std::move(shell.error()));
  app.shell = shell->get();

  // A given list replaces the default steps, even when it is empty.
  const auto steps = options.startup ? *options.startup : startup_steps();
  if (auto started = start_up(app, steps); !started) return started;
  if (options.on_started) options.on_started(app);

  gtk_main();
  return {};
}

}  // namespace

int run(const RunOptions& options) {
  Result<void> outcome;
  try {
    outcome = run_shell(options);
  } catch (const std::exception& e) {
    outcome = fail(e.what());
  } catch (...) {
    outcome = fail("an unexpected internal error occurred");
  }
  if (!outcome) {
    std::cerr << run_failure_message(outcome.error()) << std::endl;
    return exit_status_run_failure;
  }
  return 0;
}

}  // namespace dorv::app
