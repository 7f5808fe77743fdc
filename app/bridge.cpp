/*
 * Looks a request up by name, checks that its sender may call it, and runs the entry's body on the
 * calling thread, the serial worker or the runtime. Both public dispatch methods meet in
 * dispatch_as and differ only in the caller and page they pass. Refusals and immediate answers
 * reach the responder before dispatch returns; the others are posted to the owner loop. Work in
 * flight refers to the app and page without owning them, so both must outlive it.
 */
#include "app/bridge.hpp"

#include <algorithm>
#include <exception>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

namespace dorv::app {
namespace {

// The pointer must not be null, which std::rethrow_exception does not allow; both callers pass
// std::current_exception() from inside a catch block.
std::string failure_of(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unexpected internal error occurred";
  }
}

Answer run_immediate(const ImmediateBody& body, App& app, PageScope* page, const Json& args) {
  try {
    return body(app, page, args);
  } catch (...) {
    return fail(failure_of(std::current_exception()));
  }
}

// One background request as a task: the answer is posted to the owner loop,
// whether the handler finished or threw.
asio::awaitable<void> run_background(BackgroundBody body, App& app, PageScope* page, Json args,
                                     Responder respond) {
  // Declared outside the try so that both outcomes share the one post below; either path
  // overwrites the empty failure.
  Answer answer = fail("");
  try {
    answer = co_await body(app, page, std::move(args));
  } catch (...) {
    answer = fail(failure_of(std::current_exception()));
  }
  app.owner.post([respond = std::move(respond), answer = std::move(answer)]() mutable {
    respond(std::move(answer));
  });
}

std::string invalid_args_failure(const std::string& command, std::string_view key,
                                 std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + command +
         "`: " + std::string(detail);
}

}  // namespace

std::string bridge_failure(BridgeFailure failure, std::string_view name, std::string_view key,
                           std::string_view detail) {
  const std::string command(name);
  switch (failure) {
    case BridgeFailure::not_found: return "Command " + command + " not found";
    case BridgeFailure::not_allowed: return "Command " + command + " not allowed by ACL";
    case BridgeFailure::missing_key:
      return invalid_args_failure(
          command, key, "command " + command + " missing required key " + std::string(key));
    case BridgeFailure::invalid_args: return invalid_args_failure(command, key, detail);
    case BridgeFailure::malformed_request: return "the page sent a malformed request";
    case BridgeFailure::unnamed_request: return "the page sent a request without a command name";
  }
  return {};
}

namespace detail {

// The result points into `args` and lives no longer than it. A key holding JSON null still yields
// a pointer, which lets Optional treat null as absent while Required passes it to decode.
const Json* member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace detail

CommandTable::CommandTable(std::vector<Command> commands) : commands_(std::move(commands)) {
  // Reads the member, since the parameter has been moved from. dispatch_as relies on this test
  // when it uses serial_worker_ unchecked.
  if (std::ranges::any_of(commands_, [](const Command& c) { return c.where == RunsAs::serial; })) {
    serial_worker_ = std::make_shared<SerialWorker>();
  }
}

void CommandTable::stop_serial_work() const {
  if (serial_worker_) serial_worker_->stop();
}

// With duplicate names the first entry wins. The pointer refers into commands_, so it must not
// outlive the table.
const Command* CommandTable::find(std::string_view name) const {
  for (const auto& command : commands_) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

Result<const Command*> CommandTable::resolve(Caller caller, std::string_view name) const {
  const Command* command = find(name);
  if (command == nullptr || !may_call(command->callers, caller)) {
    // The page's dotted names are its platform operations, refused unless
    // listed for it; any other name it may not call is simply not there.
    const bool operation = caller == Caller::page && name.find('.') != std::string_view::npos;
    return fail(
        bridge_failure(operation ? BridgeFailure::not_allowed : BridgeFailure::not_found, name));
  }
  // Checked after permission, so a dotted name listed for the page without a handler gets "not
  // found", not "not allowed by ACL".
  if (!command->has_handler()) return fail(bridge_failure(BridgeFailure::not_found, name));
  return command;
}

bool CommandTable::dispatch(App& app, std::string_view name, const Json& args,
                            Responder respond) const {
  return dispatch_as(Caller::dorv_cmd, app, nullptr, name, args, std::move(respond));
}

bool CommandTable::dispatch_from_page(App& app, PageScope& page, std::string_view name,
                                      const Json& args, Responder respond) const {
  return dispatch_as(Caller::page, app, &page, name, args, std::move(respond));
}

bool CommandTable::dispatch_as(Caller caller, App& app, PageScope* page, std::string_view name,
                               const Json& args, Responder respond) const {
  auto resolved = resolve(caller, name);
  // call_handler dereferences the page for such handlers, so an entry opened to dorv-cmd must be
  // stopped here.
  if (resolved && (*resolved)->needs_page && page == nullptr) {
    resolved = fail(bridge_failure(BridgeFailure::not_found, name));
  }
  if (!resolved) {
    respond(fail(std::move(resolved.error())));
    // False means refused only; a handler that fails still gives true.
    return false;
  }
  const Command* command = *resolved;
  if (command->where == RunsAs::immediate) {
    respond(run_immediate(std::get<ImmediateBody>(command->body), app, page, args));
    return true;
  }
  if (command->where == RunsAs::serial) {
    // The job outlives this call, so it copies the body and arguments.
    serial_worker_->post([body = std::get<ImmediateBody>(command->body), &app, page, args,
                          respond = std::move(respond)]() mutable {
      Answer answer = run_immediate(body, app, page, args);
      app.owner.post([respond = std::move(respond), answer = std::move(answer)]() mutable {
        respond(std::move(answer));
      });
    });
    return true;
  }
  // Arguments are taken by value into the coroutine's frame. The detached token discards the
  // outcome, so handler failures travel through the responder.
  asio::co_spawn(
      app.runtime.executor(),
      run_background(std::get<BackgroundBody>(command->body), app, page, args, std::move(respond)),
      asio::detached);
  return true;
}

}  // namespace dorv::app
