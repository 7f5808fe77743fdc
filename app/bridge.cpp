#include "app/bridge.hpp"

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

namespace detail {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(detail);
}

const Json* member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace detail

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
    respond(fail("Command " + std::string(name) + " not found"));
    return false;
  }
  if (const auto* body = std::get_if<ImmediateBody>(&command->body)) {
    respond(run_immediate(*body, app, args));
    return true;
  }
  asio::co_spawn(
      app.runtime.executor(),
      run_background(std::get<BackgroundBody>(command->body), app, args, std::move(respond)),
      asio::detached);
  return true;
}

}  // namespace dorv::app
