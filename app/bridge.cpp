#include "app/bridge.hpp"

#include <algorithm>
#include <exception>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

namespace dorv::app {
namespace {

std::string failure_of(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unexpected internal error occurred";
  }
}

Answer run_immediate(const ImmediateBody& body, App& app, const Json& args) {
  try {
    return body(app, args);
  } catch (...) {
    return fail(failure_of(std::current_exception()));
  }
}

// One background request as a task: the answer is posted to the owner loop,
// whether the handler finished or threw.
asio::awaitable<void> run_background(BackgroundBody body, App& app, Json args, Responder respond) {
  Answer answer = fail("");
  try {
    answer = co_await body(app, std::move(args));
  } catch (...) {
    answer = fail(failure_of(std::current_exception()));
  }
  app.owner.post([respond = std::move(respond), answer = std::move(answer)]() mutable {
    respond(std::move(answer));
  });
}

}  // namespace

std::string bridge_failure(BridgeFailure failure, std::string_view name, std::string_view key,
                           std::string_view detail) {
  const std::string command(name);
  switch (failure) {
    case BridgeFailure::not_found: return "Command " + command + " not found";
    case BridgeFailure::not_allowed: return "Command " + command + " not allowed by ACL";
    case BridgeFailure::missing_key:
      return bridge_failure(BridgeFailure::invalid_args, name, key,
                            "command " + command + " missing required key " + std::string(key));
    case BridgeFailure::invalid_args:
      return "invalid args `" + std::string(key) + "` for command `" + command +
             "`: " + std::string(detail);
  }
  return {};
}

namespace detail {

const Json* member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace detail

CommandTable::CommandTable(std::vector<Command> commands) : commands_(std::move(commands)) {
  if (std::ranges::any_of(commands_, [](const Command& c) { return c.where == RunsAs::serial; })) {
    serial_worker_ = std::make_shared<SerialWorker>();
  }
}

void CommandTable::stop_serial_work() const {
  if (serial_worker_) serial_worker_->stop();
}

const Command* CommandTable::find(std::string_view name) const {
  for (const auto& command : commands_) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

bool CommandTable::dispatch(App& app, std::string_view name, const Json& args,
                            Responder respond) const {
  const Command* command = find(name);
  if (command == nullptr) {
    respond(fail(bridge_failure(BridgeFailure::not_found, name)));
    return false;
  }
  if (command->where == RunsAs::immediate) {
    respond(run_immediate(std::get<ImmediateBody>(command->body), app, args));
    return true;
  }
  if (command->where == RunsAs::serial) {
    serial_worker_->post([body = std::get<ImmediateBody>(command->body), &app, args,
                          respond = std::move(respond)]() mutable {
      Answer answer = run_immediate(body, app, args);
      app.owner.post([respond = std::move(respond), answer = std::move(answer)]() mutable {
        respond(std::move(answer));
      });
    });
    return true;
  }
  asio::co_spawn(
      app.runtime.executor(),
      run_background(std::get<BackgroundBody>(command->body), app, args, std::move(respond)),
      asio::detached);
  return true;
}

}  // namespace dorv::app
